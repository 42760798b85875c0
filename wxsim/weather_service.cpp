#include "wxsim/weather_service.h"

#include <algorithm>

#include "console/kit.h"

namespace cirra::wxsim {
namespace {

std::string Key(std::string_view type, std::string_view city) {
  return UpperString(type) + "/" + UpperString(city);
}

// A caller's line is kept up to this length; the rest is dropped.
constexpr std::size_t kMaxLineLength = 4096;
constexpr std::int64_t kMsPerSecond = 1000;

// The menus and questions; each ends in its one "?".
constexpr std::string_view kBanner =
    "\r\n"
    "SKYLINE AVIATION WEATHER NETWORK\r\n"
    "Flight weather for registered planes, 24 hours a day.\r\n"
    "\r\n"
    "Press RETURN to continue?";
constexpr std::string_view kWidthQuestion = "\r\nColumns on your screen (40, 70 or 80)?";
constexpr std::string_view kTerminalQuestion =
    "\r\nTerminal: 0 plain text, 1 ANSI colour. Your choice?";
constexpr std::string_view kSignInQuestion =
    "\r\n1  Sign in with your plane id\r\n2  Visitor tour\r\nYour choice?";
constexpr std::string_view kPlaneIdQuestion = "\r\nPlane id?";
constexpr std::string_view kClearedQuestion = "\r\nCleared, {}. E enters the weather desk, X logs off. Your choice?";
constexpr std::string_view kDeskMenu =
    "\r\n"
    "WEATHER DESK\r\n"
    "4  Report for a city\r\n"
    "M  Main menu\r\n"
    "Selection?";
constexpr std::string_view kCityQuestion = "\r\nCity code?";
constexpr std::string_view kSpeedQuestion = "\r\nYour line speed (300, 1200 or 2400)?";
constexpr std::string_view kTypeQuestion = "\r\nReport type?";
constexpr std::string_view kMainMenu =
    "\r\n"
    "MAIN MENU\r\n"
    "W  Weather desk\r\n"
    "X  Log off\r\n"
    "Selection?";
constexpr std::string_view kCommentQuestion = "\r\nLeave a comment for the duty forecaster (Y/N)?";
constexpr std::string_view kGoodbye = "\r\nThank you for flying with us. Goodbye.\r\n";

// A caller's word as the service writes it back: in upper case, and with
// no "?" that would end the caller's capture early.
std::string Echoed(std::string_view s) {
  std::string u = UpperString(s);
  std::replace(u.begin(), u.end(), '?', '_');
  return u;
}

// A report made up for a type and city the shelf does not hold, framed as
// a stored one: seven header lines, the body, the segment end.
std::string NoDataReport(const std::string& type, const std::string& city) {
  return "NOUS00 KSKY 000000\r\n"
         "NODATA\r\n"
         "\r\n"
         "SKYLINE AVIATION WEATHER NETWORK\r\n"
         "REPORT DESK\r\n"
         "ISSUED ON REQUEST\r\n"
         "\r\n"
         "NO DATA AVAILABLE FOR REPORT TYPE " +
         type + " AT " + city + ".\r\n$$";
}

// A report with a long body of forecast-like lines and no "?".
std::string LongReport(const std::string& type, const std::string& city, std::size_t body) {
  std::string r =
      "FXUS00 KSKY 000000\r\nLONG" + type + "\r\n\r\nEXTENDED DISCUSSION FOR " + city +
      "\r\nSKYLINE AVIATION WEATHER NETWORK\r\n1200 PM EST MON JAN 1 2027\r\n\r\n";
  static constexpr std::string_view kLine =
      ".DAY...PARTLY CLOUDY. HIGHS IN THE LOWER 70S. EAST WINDS 10 MPH.\r\n";
  std::size_t start = r.size();
  while (r.size() - start < body) r += kLine;
  r.resize(start + body);
  r += "\r\n$$";
  return r;
}

// An answer among the choices of a step ("|" between them).
bool OneOf(std::string_view answer, std::string_view choices) {
  for (;;) {
    std::size_t bar = choices.find('|');
    if (answer == choices.substr(0, bar)) return true;
    if (bar == std::string_view::npos) return false;
    choices.remove_prefix(bar + 1);
  }
}

// A text of the dialogue with the caller's line put in for its "{}".
std::string WithLine(std::string_view text, std::string_view line) {
  std::string out(text);
  std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, line);
  return out;
}

}  // namespace

// The dialogue as the service leads it: for each state, the steps an
// answer may take, tried in order. A kOnlyThese step is taken only by its
// answers (a branch of a menu); the other kinds take any answer and log a
// departure from the expected dialogue when it does not fit. A step's
// action comes first, then its text is sent ("{}" is the caller's line),
// then the dialogue moves to its next state.
const WeatherService::DialogueStep WeatherService::kDialogue[] = {
    {State::kBanner, "", Takes::kTheseElseDepart, "", Action::kNone, kWidthQuestion, State::kWidth},
    {State::kWidth, "40|70|80", Takes::kTheseElseDepart, "width \"{}\" is not 40, 70 or 80", Action::kNone,
     kTerminalQuestion, State::kTerminal},
    {State::kTerminal, "0", Takes::kTheseElseDepart, "", Action::kNone, kSignInQuestion, State::kSignIn},
    {State::kSignIn, "1", Takes::kTheseElseDepart, "", Action::kNone, kPlaneIdQuestion, State::kPlaneId},
    {State::kPlaneId, "", Takes::kAnyNonEmpty, "empty plane id", Action::kSignIn, kClearedQuestion, State::kEnter},
    {State::kEnter, "E", Takes::kTheseElseDepart, "", Action::kNone, kDeskMenu, State::kDesk},
    {State::kDesk, "M", Takes::kOnlyThese, "", Action::kNone, kMainMenu, State::kMainMenu},
    {State::kDesk, "4", Takes::kTheseElseDepart, "", Action::kNone, kCityQuestion, State::kCity},
    {State::kCity, "", Takes::kAnyNonEmpty, "empty city code", Action::kTakeCity, kSpeedQuestion, State::kSpeed},
    {State::kSpeed, "300|1200|2400", Takes::kTheseElseDepart, "speed \"{}\" is not 300, 1200 or 2400",
     Action::kNone, kTypeQuestion, State::kType},
    {State::kType, "", Takes::kAnything, "", Action::kSendReport, "", State::kAnother},
    {State::kAnother, "Y", Takes::kOnlyThese, "", Action::kNone, kCityQuestion, State::kCity},
    {State::kAnother, "N", Takes::kTheseElseDepart, "", Action::kNone, kDeskMenu, State::kDesk},
    {State::kMainMenu, "W", Takes::kOnlyThese, "", Action::kNone, kDeskMenu, State::kDesk},
    {State::kMainMenu, "X", Takes::kTheseElseDepart, "", Action::kNone, kCommentQuestion, State::kComment},
    {State::kComment, "N", Takes::kTheseElseDepart, "", Action::kLogOff, kGoodbye, State::kGone},
};

void ReportShelf::Put(std::string_view type, std::string_view city, std::string text) {
  reports_[Key(type, city)] = std::move(text);
}

const std::string* ReportShelf::Find(std::string_view type, std::string_view city) const {
  auto it = reports_.find(Key(type, city));
  return it == reports_.end() ? nullptr : &it->second;
}

std::optional<std::string> ReportShelf::Lookup(std::string_view type, std::string_view city) const {
  if (source_) {
    if (std::optional<std::string> r = source_(type, city)) {
      if (r->empty()) return std::nullopt;
      return r;
    }
  }
  if (const std::string* stored = Find(type, city)) return *stored;
  return std::nullopt;
}

WeatherService::WeatherService(const ReportShelf& shelf, ServiceOptions options, LogFn log)
    : shelf_(shelf), options_(options), log_fn_(std::move(log)) {}

void WeatherService::Log(std::string line) {
  if (log_fn_) log_fn_(line);
  log_.push_back(std::move(line));
}

void WeatherService::Depart(const std::string& what) { Log("! " + what); }

void WeatherService::Send(std::string text, std::int64_t now_ms) {
  if (silent_ || hung_up_) return;
  out_.push_back({now_ms + options_.reply_delay_ms, std::move(text), false});
}

void WeatherService::HangUp(std::int64_t now_ms) {
  out_.push_back({now_ms + options_.reply_delay_ms, {}, true});
  state_ = State::kGone;
}

void WeatherService::OnConnect(std::int64_t now_ms) {
  Log("* call answered");
  line_clock_ms_ = now_ms;
  state_ = State::kBanner;
  Send(std::string(kBanner), now_ms);
}

void WeatherService::OnData(std::string_view bytes, std::int64_t now_ms) {
  // A line ends at CR or LF; an LF or NUL right after a CR belongs to it.
  for (char c : bytes) {
    if (after_cr_ && (c == '\n' || c == '\0')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      std::string line;
      line.swap(partial_);
      OnLine(line, now_ms);
    } else if (partial_.size() < kMaxLineLength) {
      partial_ += c;
    }
  }
}

void WeatherService::OnLine(const std::string& line, std::int64_t now_ms) {
  if (state_ == State::kGone) return;
  lines_.push_back(line);
  Log("< " + line);
  const int n = static_cast<int>(lines_.size());
  const ServiceFaults& f = options_.faults;
  if (f.drop_after_line == n) {
    Log("* fault: dropping the line after line " + std::to_string(n));
    out_.clear();
    hung_up_ = true;
    state_ = State::kGone;
    return;
  }
  if (f.silent_after_line == n) {
    Log("* fault: silent from line " + std::to_string(n));
    silent_ = true;
  }
  const std::string answer = UpperString(line);
  const DialogueStep* step = nullptr;
  for (const DialogueStep& candidate : kDialogue) {
    if (candidate.at != state_) continue;
    if (candidate.takes == Takes::kOnlyThese && !OneOf(answer, candidate.answers)) continue;
    step = &candidate;
    break;
  }
  if (step == nullptr) return;
  const bool fits = step->takes == Takes::kTheseElseDepart  ? OneOf(answer, step->answers)
                    : step->takes == Takes::kAnyNonEmpty ? !line.empty()
                                                          : true;
  if (!fits) {
    Depart(step->departure.empty()
               ? "expected \"" + std::string(step->answers) + "\", got \"" + line + "\""
               : WithLine(step->departure, line));
  }
  switch (step->action) {
    case Action::kNone: break;
    case Action::kSignIn: Log("* signed in as " + line); break;
    case Action::kTakeCity: city_ = line; break;
    case Action::kSendReport: SendReport(line, now_ms); break;
    case Action::kLogOff: Log("* logged off"); break;
  }
  if (!step->send.empty()) Send(WithLine(step->send, line), now_ms);
  if (step->action == Action::kLogOff) {
    HangUp(now_ms);
    return;
  }
  state_ = step->next;
}

void WeatherService::SendReport(const std::string& type, std::int64_t now_ms) {
  ++reports_;
  const ServiceFaults& f = options_.faults;
  std::string body;
  if (f.long_report > 0) {
    body = LongReport(Echoed(type), Echoed(city_), f.long_report);
  } else if (std::optional<std::string> stored = shelf_.Lookup(type, city_)) {
    body = std::move(*stored);
  } else {
    Depart("no report \"" + type + "\" for city \"" + city_ + "\"");
    body = NoDataReport(Echoed(type), Echoed(city_));
  }
  if (f.early_prompt) body.insert(0, "?");
  std::string report = body + "\r\n" + std::string(kClosingLine);
  Log("* report " + std::to_string(reports_) + ": " + UpperString(type) + " for " + UpperString(city_) + ", " +
      std::to_string(report.size()) + " characters");
  if (f.drop_in_report == reports_) {
    report.resize(report.size() / 2);
    Log("* fault: dropping the line in report " + std::to_string(reports_));
    if (!silent_) reports_sent_.push_back(report);
    Send(std::move(report), now_ms);
    HangUp(now_ms);
    return;
  }
  if (!silent_) reports_sent_.push_back(report);
  Send(std::move(report), now_ms);
}

bool WeatherService::Pump(std::int64_t now_ms, std::string& out) {
  while (!out_.empty() && !hung_up_) {
    Chunk& c = out_.front();
    if (c.ready_ms > now_ms) break;
    if (c.hang_up) {
      hung_up_ = true;
      Log("* hung up");
      out_.clear();
      break;
    }
    if (options_.chars_per_second <= 0) {
      out += c.data;
      out_.pop_front();
      continue;
    }
    // Paced: characters go at the line's speed, never before they are ready.
    line_clock_ms_ = std::max(line_clock_ms_, c.ready_ms);
    std::int64_t may = (now_ms - line_clock_ms_) * options_.chars_per_second / kMsPerSecond;
    if (may <= 0) break;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(may), c.data.size());
    out.append(c.data, 0, n);
    c.data.erase(0, n);
    line_clock_ms_ += static_cast<std::int64_t>(n) * kMsPerSecond / options_.chars_per_second;
    if (!c.data.empty()) break;
    out_.pop_front();
    if (out_.empty()) line_clock_ms_ = now_ms;
  }
  return !hung_up_;
}

}  // namespace cirra::wxsim
