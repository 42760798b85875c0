/*
 * Plays the far end of a call as a menu-driven weather service. Incoming bytes are cut into lines,
 * and each line moves a state machine that queues its reply with the time it becomes ready.
 * Pumping then hands over what is ready, in order, at the line's speed if one is set. A wrong
 * answer is logged with a leading "! " and the dialogue goes on as if it had been right, so one
 * run can show several departures. Faults chosen in the options can cut the line, silence the
 * service or alter a report.
 */
#include "sim/weather_service.h"

#include <algorithm>
#include <cctype>

namespace cirra::sim {
namespace {

std::string Upper(std::string_view s) {
  std::string u(s);
  // The cast matters: toupper is undefined for a negative char, which a byte from 80h up can be.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Storing and finding both build their key here, so case does not matter: "fcst" and "mia" give
// "FCST/MIA".
std::string Key(std::string_view type, std::string_view city) {
  return Upper(type) + "/" + Upper(city);
}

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
  // For example "mia?" comes back as "MIA_".
  std::string u = Upper(s);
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
  // The seven header lines match those of the no-data report and do not count towards the body
  // size.
  std::string r =
      "FXUS00 KSKY 000000\r\nLONG" + type + "\r\n\r\nEXTENDED DISCUSSION FOR " + city +
      "\r\nSKYLINE AVIATION WEATHER NETWORK\r\n1200 PM EST MON JAN 1 2027\r\n\r\n";
  static constexpr std::string_view kLine =
      ".DAY...PARTLY CLOUDY. HIGHS IN THE LOWER 70S. EAST WINDS 10 MPH.\r\n";
  std::size_t start = r.size();
  while (r.size() - start < body) r += kLine;
  // Cuts the body to the exact size, if need be in mid-line: for 100, two lines of 66 characters
  // make 132 and lose 32. The line end added next keeps the "$$" on a line of its own.
  r.resize(start + body);
  r += "\r\n$$";
  return r;
}

}  // namespace

void ReportShelf::Put(std::string_view type, std::string_view city, std::string text) {
  // A later report for the same type and city replaces the earlier one.
  reports_[Key(type, city)] = std::move(text);
}

const std::string* ReportShelf::Find(std::string_view type, std::string_view city) const {
  auto it = reports_.find(Key(type, city));
  return it == reports_.end() ? nullptr : &it->second;
}

std::optional<std::string> ReportShelf::Lookup(std::string_view type, std::string_view city) const {
  // The source, if set, is asked before the stored reports. An empty text from it means there is
  // no report and ends the search; no value at all falls through to the shelf.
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
  // The callback runs first because the next step moves the text away.
  if (log_fn_) log_fn_(line);
  log_.push_back(std::move(line));
}

void WeatherService::Depart(const std::string& what) { Log("! " + what); }

void WeatherService::Send(std::string text, std::int64_t now_ms) {
  // Once silent or hung up, replies are dropped here, so the state machine need not check for
  // either. With a delay of 200 ms, a reply made at 5000 is ready at 5200.
  if (silent_ || hung_up_) return;
  out_.push_back({now_ms + options_.reply_delay_ms, std::move(text), false});
}

void WeatherService::HangUp(std::int64_t now_ms) {
  // The end of the call is queued behind earlier text, so a goodbye gets out before the line
  // drops. It does not go through Send, so a service gone silent still hangs up.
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
    // The flag outlives the call, so a CR and its LF arriving in separate pieces still end just
    // one line.
    if (after_cr_ && (c == '\n' || c == '\0')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      std::string line;
      line.swap(partial_);
      OnLine(line, now_ms);
    } else if (partial_.size() < 4096) {
      // Beyond 4096 characters the rest of a line is dropped until its end arrives.
      partial_ += c;
    }
  }
}

void WeatherService::OnLine(const std::string& line, std::int64_t now_ms) {
  if (state_ == State::kGone) return;
  lines_.push_back(line);
  Log("< " + line);
  // Lines count from 1 with the current one included, so a fault set to 3 strikes on the third
  // line, before it is answered.
  const int n = static_cast<int>(lines_.size());
  const ServiceFaults& f = options_.faults;
  if (f.drop_after_line == n) {
    Log("* fault: dropping the line after line " + std::to_string(n));
    // Replies still waiting are lost too, unlike in a normal hang-up.
    out_.clear();
    hung_up_ = true;
    state_ = State::kGone;
    return;
  }
  if (f.silent_after_line == n) {
    Log("* fault: silent from line " + std::to_string(n));
    // The state still moves on with each line; just the replies, this line's included, are held
    // back.
    silent_ = true;
  }
  // Choices are compared in upper case, so "e" passes for "E"; the line itself stays as typed for
  // the log and the plane id.
  const std::string answer = Upper(line);
  auto expect = [&](std::string_view what) {
    // Logs the departure and changes nothing else; the caller's case carries on to the next
    // question.
    if (answer != what) Depart("expected \"" + std::string(what) + "\", got \"" + line + "\"");
  };

  switch (state_) {
    case State::kBanner:
      expect("");
      Send(std::string(kWidthQuestion), now_ms);
      state_ = State::kWidth;
      break;
    case State::kWidth:
      if (answer != "40" && answer != "70" && answer != "80")
        Depart("width \"" + line + "\" is not 40, 70 or 80");
      Send(std::string(kTerminalQuestion), now_ms);
      state_ = State::kTerminal;
      break;
    case State::kTerminal:
      expect("0");
      Send(std::string(kSignInQuestion), now_ms);
      state_ = State::kSignIn;
      break;
    case State::kSignIn:
      expect("1");
      Send(std::string(kPlaneIdQuestion), now_ms);
      state_ = State::kPlaneId;
      break;
    case State::kPlaneId:
      if (line.empty()) Depart("empty plane id");
      Log("* signed in as " + line);
      Send("\r\nCleared, " + line + ". E enters the weather desk, X logs off. Your choice?", now_ms);
      state_ = State::kEnter;
      break;
    case State::kEnter:
      expect("E");
      Send(std::string(kDeskMenu), now_ms);
      state_ = State::kDesk;
      break;
    case State::kDesk:
      // Any answer but "M" is treated as "4", with a departure logged if it was something else.
      if (answer == "M") {
        Send(std::string(kMainMenu), now_ms);
        state_ = State::kMainMenu;
      } else {
        expect("4");
        Send(std::string(kCityQuestion), now_ms);
        state_ = State::kCity;
      }
      break;
    case State::kCity:
      if (line.empty()) Depart("empty city code");
      // Kept until the report type arrives two questions later, since a report is looked up by
      // both.
      city_ = line;
      Send(std::string(kSpeedQuestion), now_ms);
      state_ = State::kSpeed;
      break;
    case State::kSpeed:
      if (answer != "300" && answer != "1200" && answer != "2400")
        Depart("speed \"" + line + "\" is not 300, 1200 or 2400");
      Send(std::string(kTypeQuestion), now_ms);
      state_ = State::kType;
      break;
    case State::kType:
      SendReport(line, now_ms);
      state_ = State::kAnother;
      break;
    case State::kAnother:
      if (answer == "Y") {
        Send(std::string(kCityQuestion), now_ms);
        state_ = State::kCity;
      } else {
        expect("N");
        Send(std::string(kDeskMenu), now_ms);
        state_ = State::kDesk;
      }
      break;
    case State::kMainMenu:
      if (answer == "W") {
        Send(std::string(kDeskMenu), now_ms);
        state_ = State::kDesk;
      } else {
        expect("X");
        Send(std::string(kCommentQuestion), now_ms);
        state_ = State::kComment;
      }
      break;
    case State::kComment:
      expect("N");
      Log("* logged off");
      Send(std::string(kGoodbye), now_ms);
      HangUp(now_ms);
      break;
    case State::kGone:
      break;
  }
}

void WeatherService::SendReport(const std::string& type, std::int64_t now_ms) {
  ++reports_;
  const ServiceFaults& f = options_.faults;
  std::string body;
  // A long report takes the place of whatever the shelf holds for this type and city.
  if (f.long_report > 0) {
    body = LongReport(Echoed(type), Echoed(city_), f.long_report);
  } else if (std::optional<std::string> stored = shelf_.Lookup(type, city_)) {
    body = std::move(*stored);
  } else {
    Depart("no report \"" + type + "\" for city \"" + city_ + "\"");
    body = NoDataReport(Echoed(type), Echoed(city_));
  }
  // A question mark ahead of the text looks like a prompt to a caller that captures up to the next
  // "?".
  if (f.early_prompt) body.insert(0, "?");
  std::string report = body + "\r\n" + std::string(kClosingLine);
  Log("* report " + std::to_string(reports_) + ": " + Upper(type) + " for " + Upper(city_) + ", " +
      std::to_string(report.size()) + " characters");
  if (f.drop_in_report == reports_) {
    report.resize(report.size() / 2);
    Log("* fault: dropping the line in report " + std::to_string(reports_));
    // Recorded as cut, before the text is moved into the queue, and not at all when silent, since
    // nothing is then sent.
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
    // Chunks leave in the order queued, so one that is not ready holds back those behind it.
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
    // At 240 characters a second, 10 ms allow 2 characters. With 4 ms the result is 0 and the
    // clock stays put, so short waits add up.
    std::int64_t may = (now_ms - line_clock_ms_) * options_.chars_per_second / 1000;
    if (may <= 0) break;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(may), c.data.size());
    out.append(c.data, 0, n);
    c.data.erase(0, n);
    // Moves on just by the time the characters took: 2 at 240 a second take 8 ms, and the other 2
    // of 10 ms count towards the next.
    line_clock_ms_ += static_cast<std::int64_t>(n) * 1000 / options_.chars_per_second;
    if (!c.data.empty()) break;
    out_.pop_front();
    // With nothing left to send, unused time is given up and not saved for the next reply.
    if (out_.empty()) line_clock_ms_ = now_ms;
  }
  // False tells the modem that the far end has closed the line.
  return !hung_up_;
}

}  // namespace cirra::sim
