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
//
// A call is bounded whatever the caller does (ServiceLimits): a line is
// cut at a length, a run of empty lines is one answer (logged once, with
// its count), a call has at most so many reports, and a caller who leaves
// a prompt unanswered, or stays too long, is told goodbye and hung up.
#pragma once

#include <cstddef>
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
  // origin says where the text came from, for the log ("report file
  // /usr/share/cirra/reports/FCST/MIA.TXT"); empty: "report file".
  void Put(std::string_view type, std::string_view city, std::string text, std::string origin = {});
  // Nullptr when the shelf has no such report (type and city in any case).
  const std::string* Find(std::string_view type, std::string_view city) const;
  std::size_t size() const { return reports_.size(); }

  // Reports from elsewhere (the live products), asked before the shelf's
  // own: nullopt leaves the type and city to the shelf; an empty text
  // means the source owns the report but has nothing to serve. origin is
  // set to where the text came from (a live fetch, a cached copy and its
  // age), or to why there is none.
  using Source =
      std::function<std::optional<std::string>(std::string_view type, std::string_view city, std::string& origin)>;
  void SetSource(Source source) { source_ = std::move(source); }
  bool HasSource() const { return static_cast<bool>(source_); }
  // The report as the source or the shelf has it; nullopt for none. With
  // origin, where the report came from, or why there is none.
  std::optional<std::string> Lookup(std::string_view type, std::string_view city, std::string* origin = nullptr) const;

 private:
  struct Stored {
    std::string text;
    std::string origin;
  };
  std::map<std::string, Stored> reports_;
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

// The bounds of one call; 0 leaves a bound out.
struct ServiceLimits {
  // No answer at a prompt for this long (from the last byte sent or
  // received): goodbye and hang up.
  std::int64_t idle_ms = 0;
  // The whole call at most this long: goodbye and hang up.
  std::int64_t call_ms = 0;
  // At most this many reports; a request past them gets the goodbye.
  int max_reports = 0;
  // A caller's line is kept up to this many characters; the rest is dropped.
  std::size_t max_line = 255;
};

struct ServiceOptions {
  ServiceFaults faults;
  // Pause between a line's arrival and the answer.
  int reply_delay_ms = 0;
  // Sending speed in characters per second; 0 sends each answer at once.
  int chars_per_second = 0;
  ServiceLimits limits;
  // Keep the call's lines, log and reports for lines(), log() and
  // reports_sent(). A server leaves this off: the log function and
  // on_report see each as it is made, and the call holds none of them.
  bool keep_record = true;
  // Report lookups are left to the caller of the service (see
  // PendingLookup), which may make them elsewhere: a lookup can wait on
  // the network.
  bool defer_lookups = false;
};

// A report the service waits for, with defer_lookups.
struct ReportLookup {
  std::string type;
  std::string city;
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
  // Pump that appends at most max_bytes; the rest stays queued.
  bool Pump(std::int64_t now_ms, std::string& out, std::size_t max_bytes);
  // The caller has gone (or the line is dropped): the last notes logged.
  void OnCallEnd();

  // Bytes queued to send, ready or not.
  std::size_t Queued() const { return queued_bytes_; }
  // When Pump next has something to do (a chunk falls ready, a bound runs
  // out); INT64_MAX for never.
  std::int64_t NextEventMs() const;

  // With defer_lookups: the report the service waits for, if any. Input
  // that arrives meanwhile is held (up to a few lines) and taken after.
  const std::optional<ReportLookup>& PendingLookup() const { return pending_; }
  // The text found for the pending lookup (nullopt: none), and where it
  // came from (or why there is none), for the log.
  void FinishLookup(std::optional<std::string> text, std::int64_t now_ms, std::string origin = {});
  // Called with each report as sent (from the first character after the
  // report-type line to the closing "?").
  void SetOnReport(std::function<void(const std::string&)> f) { on_report_ = std::move(f); }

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
    std::string_view answers;  // upper case, "|" between choices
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
    std::size_t sent = 0;  // bytes of data already pumped out
  };

  void OnLine(const std::string& line, std::int64_t now_ms);
  void Send(std::string text, std::int64_t now_ms);
  void HangUp(std::int64_t now_ms);
  void SayGoodbye(const std::string& why, std::string_view text, std::int64_t now_ms);
  void Depart(const std::string& what);
  void Log(std::string line);
  void NoteEmptyRun();
  void SendReport(const std::string& type, std::int64_t now_ms);
  void FrameReport(const std::string& type, std::optional<std::string> stored, std::int64_t now_ms,
                   const std::string& origin);

  const ReportShelf& shelf_;
  ServiceOptions options_;
  LogFn log_fn_;

  State state_ = State::kBanner;
  std::string partial_;
  bool after_cr_ = false;
  std::string city_;
  int reports_ = 0;
  int line_count_ = 0;
  bool last_line_empty_ = false;
  long empty_run_ = 0;  // empty lines after an empty line, not yet logged

  std::deque<Chunk> out_;
  std::size_t queued_bytes_ = 0;
  std::int64_t line_clock_ms_ = 0;  // when the next character may go (paced sending)
  std::int64_t connected_ms_ = 0;
  std::int64_t last_activity_ms_ = 0;  // the last byte sent or line received
  bool silent_ = false;
  bool hung_up_ = false;

  std::optional<ReportLookup> pending_;
  std::string held_;  // input that came while a lookup was pending
  std::function<void(const std::string&)> on_report_;

  std::vector<std::string> lines_;
  std::vector<std::string> log_;
  std::vector<std::string> reports_sent_;
};

// The closing line that ends every report.
inline constexpr std::string_view kClosingLine = "Select Other reports (Y/N)?";

}  // namespace cirra::wxsim
