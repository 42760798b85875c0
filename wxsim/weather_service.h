// The weather information service of the simulator, as I/O-free logic.
//
// It speaks the dialogue that a caller expects of the service: a banner,
// then menus and questions that each end in "?" and nothing else with a
// "?" in it, the width question, the log-in with a plane id, the report
// desk ("4" asks for a report: city, speed, report type), the report with
// its closing question, and the log-out ("M", "X", "N"), after which it
// hangs up. A report as sent is the report's text (its seven header lines
// and its body) with CR LF line ends, then the closing line
// "Select Other reports (Y/N)?"; an unknown type or city gets a "no data"
// report of the same framing.
//
// Every line received and every departure from the expected dialogue goes
// to the log. Faults can be injected for tests (ServiceFaults).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wxsim/remote_end.h"

namespace cirra::wxsim {

// The reports the service knows: text by report type and city, both kept
// in upper case. A text is a report's lines joined by CR LF, without a
// line end after its last line.
class ReportShelf {
 public:
  void Put(std::string_view type, std::string_view city, std::string text);
  // Nullptr when the shelf has no such report (type and city in any case).
  const std::string* Find(std::string_view type, std::string_view city) const;
  std::size_t size() const { return reports_.size(); }

  // Reports from elsewhere (the live products), asked before the shelf's
  // own: nullopt leaves the type and city to the shelf; an empty text
  // means the source owns the report but has nothing to serve.
  using Source = std::function<std::optional<std::string>(std::string_view type, std::string_view city)>;
  void SetSource(Source source) { source_ = std::move(source); }
  // The report as the source or the shelf has it; nullopt for none.
  std::optional<std::string> Lookup(std::string_view type, std::string_view city) const;

 private:
  std::map<std::string, std::string> reports_;
  Source source_;
};

// Faults to inject; a value of 0 leaves that fault out. Lines are counted
// from 1 over the whole call, the empty line that answers the banner
// included; reports are counted from 1 in the order requested.
struct ServiceFaults {
  // Hang up as soon as this line has arrived, without answering it.
  int drop_after_line = 0;
  // From this line on, stay on line but send nothing more.
  int silent_after_line = 0;
  // Send half of this report, then hang up.
  int drop_in_report = 0;
  // Begin each report with a "?" among its first characters.
  bool early_prompt = false;
  // Serve every report with a body this long (characters, no "?") in place
  // of the stored one.
  std::size_t long_report = 0;
};

struct ServiceOptions {
  ServiceFaults faults;
  // Pause between a line's arrival and the answer.
  int reply_delay_ms = 0;
  // Sending speed in characters per second; 0 sends each answer at once.
  int chars_per_second = 0;
};

class WeatherService : public RemoteEnd {
 public:
  using LogFn = std::function<void(std::string_view line)>;

  // The shelf must outlive the service. log receives each log line as it
  // is made (they are also kept, see log()).
  WeatherService(const ReportShelf& shelf, ServiceOptions options, LogFn log = {});

  void OnConnect(std::int64_t now_ms) override;
  void OnData(std::string_view bytes, std::int64_t now_ms) override;
  bool Pump(std::int64_t now_ms, std::string& out) override;

  // The lines received so far, in order, without their line ends.
  const std::vector<std::string>& lines() const { return lines_; }
  // Log lines: "< text" for a line received, "! text" for a departure,
  // "* text" for an event of the call.
  const std::vector<std::string>& log() const { return log_; }
  // Every report as sent, from the first character after the report-type
  // line to the closing "?", in request order.
  const std::vector<std::string>& reports_sent() const { return reports_sent_; }
  bool hung_up() const { return hung_up_; }

 private:
  enum class State {
    kBanner,
    kWidth,
    kTerminal,
    kSignIn,
    kPlaneId,
    kEnter,
    kDesk,
    kCity,
    kSpeed,
    kType,
    kAnother,
    kMainMenu,
    kComment,
    kGone,
  };
  // How a step of the dialogue takes an answer (see kDialogue).
  enum class Takes { kOnlyThese, kTheseElseDepart, kAnyNonEmpty, kAnything };
  // What a step does besides sending its text.
  enum class Action { kNone, kSignIn, kTakeCity, kSendReport, kLogOff };
  struct DialogueStep {
    State at;
    std::string_view answers;    // upper case, "|" between choices
    Takes takes;
    std::string_view departure;  // empty: "expected ..., got ..."
    Action action;
    std::string_view send;
    State next;
  };
  static const DialogueStep kDialogue[];

  struct Chunk {
    std::int64_t ready_ms = 0;
    std::string data;
    bool hang_up = false;
  };

  void OnLine(const std::string& line, std::int64_t now_ms);
  void Send(std::string text, std::int64_t now_ms);
  void HangUp(std::int64_t now_ms);
  void Depart(const std::string& what);
  void Log(std::string line);
  void SendReport(const std::string& type, std::int64_t now_ms);

  const ReportShelf& shelf_;
  ServiceOptions options_;
  LogFn log_fn_;

  State state_ = State::kBanner;
  std::string partial_;
  bool after_cr_ = false;
  std::string city_;
  int reports_ = 0;

  std::deque<Chunk> out_;
  std::int64_t line_clock_ms_ = 0;  // when the next character may go (paced sending)
  bool silent_ = false;
  bool hung_up_ = false;

  std::vector<std::string> lines_;
  std::vector<std::string> log_;
  std::vector<std::string> reports_sent_;
};

// The closing line that ends every report.
inline constexpr std::string_view kClosingLine = "Select Other reports (Y/N)?";

}  // namespace cirra::wxsim
