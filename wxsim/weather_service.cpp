#include "wxsim/weather_service.h"

#include <algorithm>

#include "console/kit.h"

namespace cirra::wxsim {
namespace {

std::string Key(std::string_view type, std::string_view city) { return UpperString(type) + "/" + UpperString(city); }

constexpr std::int64_t kMsPerSecond = 1000;
// Input held while a lookup is pending: a few lines' worth.
constexpr std::size_t kMaxHeldInput = 1024;

// The menus and questions; each ends in its one "?".
constexpr std::string_view kBanner =
    "\r\n"
    "SKYLINE AVIATION WEATHER NETWORK\r\n"
    "Flight weather for registered planes, 24 hours a day.\r\n"
    "\r\n"
    "Press RETURN to continue?";
constexpr std::string_view kWidthQuestion = "\r\nColumns on your screen (40, 70 or 80)?";
constexpr std::string_view kTerminalQuestion = "\r\nTerminal: 0 plain text, 1 ANSI colour. Your choice?";
constexpr std::string_view kSignInQuestion = "\r\n1  Sign in with your plane id\r\n2  Visitor tour\r\nYour choice?";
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
constexpr std::string_view kIdleGoodbye = "\r\nNo answer. The line is needed: goodbye.\r\n";
constexpr std::string_view kLongCallGoodbye = "\r\nThe call has reached its time limit. Goodbye.\r\n";
constexpr std::string_view kReportLimitGoodbye =
    "\r\nThat is the last report this call may have. Call again for more. Goodbye.\r\n";

std::string Minutes(std::int64_t ms) {
  std::int64_t s = ms / kMsPerSecond;
  return s % 60 == 0 ? std::to_string(s / 60) + " min" : std::to_string(s) + " s";
}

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
  std::string r = "FXUS00 KSKY 000000\r\nLONG" + type + "\r\n\r\nEXTENDED DISCUSSION FOR " + city +
                  "\r\nSKYLINE AVIATION WEATHER NETWORK\r\n1200 PM EST MON JAN 1 2027\r\n\r\n";
  static constexpr std::string_view kLine = ".DAY...PARTLY CLOUDY. HIGHS IN THE LOWER 70S. EAST WINDS 10 MPH.\r\n";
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
    {State::kSpeed, "300|1200|2400", Takes::kTheseElseDepart, "speed \"{}\" is not 300, 1200 or 2400", Action::kNone,
     kTypeQuestion, State::kType},
    {State::kType, "", Takes::kAnything, "", Action::kSendReport, "", State::kAnother},
    {State::kAnother, "Y", Takes::kOnlyThese, "", Action::kNone, kCityQuestion, State::kCity},
    {State::kAnother, "N", Takes::kTheseElseDepart, "", Action::kNone, kDeskMenu, State::kDesk},
    {State::kMainMenu, "W", Takes::kOnlyThese, "", Action::kNone, kDeskMenu, State::kDesk},
    {State::kMainMenu, "X", Takes::kTheseElseDepart, "", Action::kNone, kCommentQuestion, State::kComment},
    {State::kComment, "N", Takes::kTheseElseDepart, "", Action::kLogOff, kGoodbye, State::kGone},
};

void ReportShelf::Put(std::string_view type, std::string_view city, std::string text, std::string origin) {
  reports_[Key(type, city)] = Stored{std::move(text), origin.empty() ? "report file" : std::move(origin)};
}

const std::string* ReportShelf::Find(std::string_view type, std::string_view city) const {
  auto it = reports_.find(Key(type, city));
  return it == reports_.end() ? nullptr : &it->second.text;
}

std::optional<std::string> ReportShelf::Lookup(std::string_view type, std::string_view city,
                                               std::string* origin) const {
  std::string from;
  if (source_) {
    if (std::optional<std::string> r = source_(type, city, from)) {
      if (origin != nullptr) *origin = std::move(from);
      if (r->empty()) return std::nullopt;
      return r;
    }
  }
  auto it = reports_.find(Key(type, city));
  if (it != reports_.end()) {
    if (origin != nullptr) *origin = it->second.origin;
    return it->second.text;
  }
  if (origin != nullptr) *origin = source_ ? "neither the map nor a report file has it" : "no report file has it";
  return std::nullopt;
}

WeatherService::WeatherService(const ReportShelf& shelf, ServiceOptions options, LogFn log)
    : shelf_(shelf), options_(options), log_fn_(std::move(log)) {}

void WeatherService::Log(std::string line) {
  if (log_fn_) log_fn_(line);
  if (options_.keep_record) log_.push_back(std::move(line));
}

void WeatherService::Depart(const std::string& what) { Log("! " + what); }

void WeatherService::Send(std::string text, std::int64_t now_ms) {
  if (silent_ || hung_up_ || text.empty()) return;
  queued_bytes_ += text.size();
  out_.push_back({now_ms + options_.reply_delay_ms, std::move(text), false});
}

void WeatherService::HangUp(std::int64_t now_ms) {
  out_.push_back({now_ms + options_.reply_delay_ms, {}, true});
  state_ = State::kGone;
}

// A bound has run out: what is queued goes first, then the goodbye, then
// the line is dropped.
void WeatherService::SayGoodbye(const std::string& why, std::string_view text, std::int64_t now_ms) {
  NoteEmptyRun();
  Log("* " + why + ": goodbye");
  pending_.reset();
  Send(std::string(text), now_ms);
  HangUp(now_ms);
}

void WeatherService::OnConnect(std::int64_t now_ms) {
  Log("* call answered");
  line_clock_ms_ = now_ms;
  connected_ms_ = now_ms;
  last_activity_ms_ = now_ms;
  state_ = State::kBanner;
  Send(std::string(kBanner), now_ms);
}

void WeatherService::OnData(std::string_view bytes, std::int64_t now_ms) {
  // A line ends at CR or LF; an LF or NUL right after a CR belongs to it.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (pending_) {  // the rest waits for the lookup's answer
      held_.append(bytes.substr(i, kMaxHeldInput - std::min(kMaxHeldInput, held_.size())));
      return;
    }
    const char c = bytes[i];
    if (after_cr_ && (c == '\n' || c == '\0')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      std::string line;
      line.swap(partial_);
      OnLine(line, now_ms);
    } else if (partial_.size() < options_.limits.max_line) {
      partial_ += c;
    }
  }
}

// The empty lines that followed an empty line, as one log line.
void WeatherService::NoteEmptyRun() {
  if (empty_run_ == 0) return;
  Depart(std::to_string(empty_run_) + " more empty line" + (empty_run_ == 1 ? "" : "s") +
         " after an empty line: taken as one answer");
  empty_run_ = 0;
}

void WeatherService::OnCallEnd() { NoteEmptyRun(); }

void WeatherService::OnLine(const std::string& line, std::int64_t now_ms) {
  if (state_ == State::kGone) return;
  last_activity_ms_ = now_ms;
  // No answer of the dialogue is two empty lines in a row: a run of them
  // is one answer, however long.
  if (line.empty() && last_line_empty_) {
    ++empty_run_;
    return;
  }
  last_line_empty_ = line.empty();
  NoteEmptyRun();
  if (options_.keep_record) lines_.push_back(line);
  Log("< " + line);
  const int n = ++line_count_;
  const ServiceFaults& f = options_.faults;
  if (f.drop_after_line == n) {
    Log("* fault: dropping the line after line " + std::to_string(n));
    out_.clear();
    queued_bytes_ = 0;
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
  const bool fits = step->takes == Takes::kTheseElseDepart ? OneOf(answer, step->answers)
                    : step->takes == Takes::kAnyNonEmpty   ? !line.empty()
                                                           : true;
  if (!fits) {
    Depart(step->departure.empty() ? "expected \"" + std::string(step->answers) + "\", got \"" + line + "\""
                                   : WithLine(step->departure, line));
  }
  switch (step->action) {
    case Action::kNone: break;
    case Action::kSignIn: Log("* signed in as " + line); break;
    case Action::kTakeCity: city_ = line; break;
    case Action::kSendReport:
      if (options_.limits.max_reports > 0 && reports_ >= options_.limits.max_reports) {
        SayGoodbye("a request past the limit of " + std::to_string(options_.limits.max_reports) + " reports a call",
                   kReportLimitGoodbye, now_ms);
        return;
      }
      SendReport(line, now_ms);
      break;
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
  if (options_.faults.long_report > 0) {
    FrameReport(type, std::nullopt, now_ms, "a long report made up for a test");
  } else if (options_.defer_lookups) {
    pending_ = ReportLookup{type, city_};
  } else {
    std::string origin;
    std::optional<std::string> stored = shelf_.Lookup(type, city_, &origin);
    FrameReport(type, std::move(stored), now_ms, origin);
  }
}

void WeatherService::FinishLookup(std::optional<std::string> text, std::int64_t now_ms, std::string origin) {
  if (!pending_) return;
  const std::string type = pending_->type;
  pending_.reset();
  FrameReport(type, std::move(text), now_ms, origin);
  std::string held;
  held.swap(held_);
  OnData(held, now_ms);
}

// The report as sent: the stored text (or the long report of the fault,
// or "no data"), CR LF and the closing line.
void WeatherService::FrameReport(const std::string& type, std::optional<std::string> stored, std::int64_t now_ms,
                                 const std::string& origin) {
  const ServiceFaults& f = options_.faults;
  const bool found = stored.has_value() || f.long_report > 0;
  std::string body;
  if (f.long_report > 0) {
    body = LongReport(Echoed(type), Echoed(city_), f.long_report);
  } else if (stored) {
    body = std::move(*stored);
  } else {
    Depart("no report \"" + type + "\" for city \"" + city_ + "\"");
    body = NoDataReport(Echoed(type), Echoed(city_));
  }
  if (f.early_prompt) body.insert(0, "?");
  std::string report = body + "\r\n" + std::string(kClosingLine);
  // Where each report came from, so a log tells tonight's live text from
  // a cached copy, a report file or a "no data" answer.
  const std::string from = origin.empty() ? std::string() : (found ? ", " : ", no data: ") + origin;
  Log("* report " + std::to_string(reports_) + ": " + UpperString(type) + " for " + UpperString(city_) + ", " +
      std::to_string(report.size()) + " characters" + from);
  const bool drop = f.drop_in_report == reports_;
  if (drop) {
    report.resize(report.size() / 2);
    Log("* fault: dropping the line in report " + std::to_string(reports_));
  }
  if (!silent_) {
    if (on_report_) on_report_(report);
    if (options_.keep_record) reports_sent_.push_back(report);
  }
  Send(std::move(report), now_ms);
  if (drop) HangUp(now_ms);
}

std::int64_t WeatherService::NextEventMs() const {
  std::int64_t next = INT64_MAX;
  if (hung_up_) return next;
  if (!out_.empty()) {
    const Chunk& c = out_.front();
    next = options_.chars_per_second > 0 && !c.hang_up
               ? std::max(c.ready_ms,
                          line_clock_ms_ + (kMsPerSecond + options_.chars_per_second - 1) / options_.chars_per_second)
               : c.ready_ms;
  }
  const ServiceLimits& l = options_.limits;
  if (l.call_ms > 0 && state_ != State::kGone) next = std::min(next, connected_ms_ + l.call_ms);
  if (l.idle_ms > 0 && state_ != State::kGone && out_.empty() && !pending_)
    next = std::min(next, last_activity_ms_ + l.idle_ms);
  return next;
}

bool WeatherService::Pump(std::int64_t now_ms, std::string& out) { return Pump(now_ms, out, SIZE_MAX); }

bool WeatherService::Pump(std::int64_t now_ms, std::string& out, std::size_t max_bytes) {
  const ServiceLimits& l = options_.limits;
  if (state_ != State::kGone && !hung_up_) {
    if (l.call_ms > 0 && now_ms - connected_ms_ >= l.call_ms) {
      out_.clear();
      queued_bytes_ = 0;
      SayGoodbye("the call reached its limit of " + Minutes(l.call_ms), kLongCallGoodbye, now_ms);
    } else if (l.idle_ms > 0 && out_.empty() && !pending_ && now_ms - last_activity_ms_ >= l.idle_ms) {
      SayGoodbye("no answer for " + Minutes(l.idle_ms), kIdleGoodbye, now_ms);
    }
  }
  const std::size_t start = out.size();
  while (!out_.empty() && !hung_up_ && out.size() - start < max_bytes) {
    Chunk& c = out_.front();
    if (c.ready_ms > now_ms) break;
    if (c.hang_up) {
      hung_up_ = true;
      Log("* hung up");
      out_.clear();
      queued_bytes_ = 0;
      break;
    }
    std::size_t room = max_bytes - (out.size() - start);
    if (options_.chars_per_second > 0) {
      // Paced: characters go at the line's speed, never before they are ready.
      line_clock_ms_ = std::max(line_clock_ms_, c.ready_ms);
      std::int64_t may = (now_ms - line_clock_ms_) * options_.chars_per_second / kMsPerSecond;
      if (may <= 0) break;
      room = std::min(room, static_cast<std::size_t>(may));
    }
    const std::size_t n = std::min(room, c.data.size() - c.sent);
    out.append(c.data, c.sent, n);
    c.sent += n;
    queued_bytes_ -= n;
    if (options_.chars_per_second > 0)
      line_clock_ms_ += static_cast<std::int64_t>(n) * kMsPerSecond / options_.chars_per_second;
    if (c.sent < c.data.size()) break;
    out_.pop_front();
    if (out_.empty() && options_.chars_per_second > 0) line_clock_ms_ = now_ms;
  }
  if (out.size() > start) last_activity_ms_ = now_ms;
  return !hung_up_;
}

}  // namespace cirra::wxsim
