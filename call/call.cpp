// The prompt wait, the report capture and the exits of the service call.
//
// Both loops take whole runs of what the port has received (the block
// path of the port layer): they look for the "?" from the position where
// it may end the loop, take at most what the character limits allow, and
// hand each run once to the capture file, the transcript and the debug
// echo; everything after the stopping "?" stays in the port for the next
// loop. So the files and the screen get the same bytes as a loop of one
// status and one receive call per character would give them. Before a
// loop blocks, and when it returns, what it wrote is handed to the
// operating system, so every character read is in the files whatever ends
// the program.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "call/call.h"
#include "console/colours.h"
#include "modem/fossil.h"
#include "run/context.h"
#include "run/transcript.h"

namespace cirra {
namespace {

constexpr char kPromptMark = '?';
// A prompt wait ends after this many characters plus one without a "?".
constexpr std::uint32_t kPromptLimit = 120000;
// A capture ends after this many characters plus one...
constexpr std::uint32_t kCaptureLimit = 60000;
// ...or at a "?" with more than this many characters before it.
constexpr std::uint32_t kCaptureMarkAfter = 50;
// A service that sends nothing for this long ends the run: an unattended
// run must not hold the telephone line for ever.
constexpr std::int64_t kSilenceLimitMs = 120000;
// Nor may a trickle hold it: every kProgressChars characters must come
// within kProgressWindowMs of the last such group (one a second on
// average; a 300 bit/s line brings 30 a second).
constexpr std::int64_t kProgressWindowMs = 120000;
constexpr std::size_t kProgressChars = 120;

// Where a loop's characters go: the capture file, the transcript and the
// debug echo, each run once to each.
class Sink {
 public:
  Sink(RunContext& ctx, bool to_transcript, WriteFile* capture)
      : ctx_(ctx), to_transcript_(to_transcript), capture_(capture), echo_(ctx.settings.Debug) {}

  void Take(std::string_view run) {
    if (capture_ != nullptr) capture_->Write(run);
    if (to_transcript_ && ctx_.transcript) ctx_.transcript->Write(run);
    // Through the screen grid: the service's bytes become glyphs and never
    // reach the terminal as control sequences.
    if (echo_) ctx_.screen.Write(run);
  }
  // Hands what was written to the operating system (no sync: a killed
  // program loses nothing, only a crash of the system could).
  void Flush() {
    if (capture_ != nullptr) capture_->Flush();
    if (to_transcript_ && ctx_.transcript) ctx_.transcript->Flush();
  }

 private:
  RunContext& ctx_;
  bool to_transcript_;
  WriteFile* capture_;
  bool echo_;
};

// The next run of received characters: the port's block path, or one
// character by the receive call where the driver has no block path.
class Arrived {
 public:
  Arrived(RunContext& ctx, std::uint8_t port) : ctx_(ctx), port_(port), bytes_(FossilReceived(ctx, port)) {
    if (bytes_.empty() && FossilDataReady(ctx, port)) {
      one_ = FossilReceiveChar(ctx, port);
      bytes_ = std::string_view(&one_, 1);
      single_ = true;
    }
  }
  Arrived(const Arrived&) = delete;
  Arrived& operator=(const Arrived&) = delete;
  std::string_view bytes() const { return bytes_; }
  // Takes the first n characters (a single one is taken already).
  void Consume(std::size_t n) {
    if (!single_) FossilConsume(ctx_, port_, n);
  }

 private:
  RunContext& ctx_;
  std::uint8_t port_;
  std::string_view bytes_;
  char one_ = 0;
  bool single_ = false;
};

// The failure message of the call: ERROR: in blinking red, then the text
// in yellow, in the cleared text window, and the alarm.
[[noreturn]] void CallFailureExit(RunContext& ctx, const Text& message) {
  // What the driver knows of the failure (the modem's word, the server's
  // close) goes to the log before the message.
  ctx.LogDriverNotes();
  CloseTranscript(ctx);
  // A capture under way keeps what was received.
  if (ctx.capture) {
    auto capture = std::move(ctx.capture);
    capture->Close();
  }
  Screen& s = ctx.screen;
  s.ClrScr();
  s.TextColor(Blinking(kRed));
  s.Write("ERROR:  ");
  s.TextColor(kYellow);
  s.WriteLine(message);
  ctx.platform.speaker.AlertTone();
  ctx.Stop(1);
}

[[noreturn]] void ServiceSilentExit(RunContext& ctx) {
  CallFailureExit(ctx, "No answer from the service for 120 seconds.  Cirra halted with exit code 1!");
}

[[noreturn]] void ServiceTrickleExit(RunContext& ctx) {
  CallFailureExit(ctx, "Under 120 characters from the service in 120 seconds.  Cirra halted with exit code 1!");
}

// Measures the service's progress across the idle turns of a loop: the
// silence since the last character, and the time since the last group of
// kProgressChars characters was complete.
class ProgressWatch {
 public:
  explicit ProgressWatch(RunContext& ctx) : ctx_(ctx) { last_ms_ = group_ms_ = ctx.platform.clock.NowMs(); }
  void Heard(std::size_t n) {
    last_ms_ = ctx_.platform.clock.NowMs();
    group_chars_ += n;
    if (group_chars_ >= kProgressChars) {
      group_chars_ = 0;
      group_ms_ = last_ms_;
    }
  }
  // Called when nothing is ready: ends the run when the service has been
  // silent, or too slow, for too long.
  void Check() {
    const std::int64_t now = ctx_.platform.clock.NowMs();
    if (now - last_ms_ >= kSilenceLimitMs) ServiceSilentExit(ctx_);
    if (now - group_ms_ >= kProgressWindowMs) ServiceTrickleExit(ctx_);
  }
  // When Check would next end the run, if nothing comes before.
  std::int64_t NextCheckMs() const { return std::min(last_ms_ + kSilenceLimitMs, group_ms_ + kProgressWindowMs); }

 private:
  RunContext& ctx_;
  std::int64_t last_ms_ = 0;
  std::int64_t group_ms_ = 0;
  std::size_t group_chars_ = 0;
};

// Takes one run into the sink: at most up to the character that passes
// the limit, and only up to the first "?" at or after position `from` of
// the run. True when that ends the loop (the "?" or the limit reached);
// count grows by what was taken, the stopping "?" not counted.
bool TakeRun(Arrived& run, std::uint32_t& count, std::uint32_t limit, std::size_t from, Sink& sink,
             ProgressWatch& watch) {
  const std::string_view window = run.bytes().substr(0, limit + 1 - count);
  const std::size_t mark = window.find(kPromptMark, from);
  const std::size_t taken = mark != std::string_view::npos ? mark + 1 : window.size();
  sink.Take(window.substr(0, taken));
  run.Consume(taken);
  watch.Heard(taken);
  if (mark != std::string_view::npos) return true;
  count += static_cast<std::uint32_t>(taken);
  return count > limit;
}

}  // namespace

void CarrierLostExit(RunContext& ctx) {
  // The far end has hung up: there is no line left to drop.
  ctx.line = RunContext::Line::kFree;
  CallFailureExit(ctx, "Carrier Lost.  Cirra halted with exit code 1!");
}

void WaitForPrompt(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  Sink sink(ctx, true, nullptr);
  ProgressWatch watch(ctx);
  std::uint32_t count = 0;  // the characters taken, the stopping "?" not counted
  for (;;) {
    if (!FossilCarrier(ctx, port)) {
      sink.Flush();
      CarrierLostExit(ctx);
    }
    Arrived run(ctx, port);
    if (run.bytes().empty()) {
      sink.Flush();
      watch.Check();
      ctx.IdleUntil(watch.NextCheckMs());
      continue;
    }
    if (TakeRun(run, count, kPromptLimit, 0, sink, watch)) break;
  }
  sink.Flush();
}

void CaptureReport(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  Sink sink(ctx, ctx.settings.KeepTrans, ctx.capture.get());
  ProgressWatch watch(ctx);
  std::uint32_t count = 0;  // the characters taken, every "?" counted
  for (;;) {
    ctx.CheckEsc();  // before each run and after each wait
    Arrived run(ctx, port);
    if (!run.bytes().empty()) {
      // A "?" ends the capture only with more than kCaptureMarkAfter
      // characters before it.
      const std::size_t from = count > kCaptureMarkAfter ? 0 : kCaptureMarkAfter + 1 - count;
      if (TakeRun(run, count, kCaptureLimit, from, sink, watch)) break;
      continue;
    }
    sink.Flush();
    // The carrier is looked at only when nothing is waiting, so all that
    // arrived before the line went is in the capture first. The look at
    // the line may bring more: that is taken before any wait.
    const bool carrier = FossilCarrier(ctx, port);
    if (FossilDataReady(ctx, port)) continue;
    if (!carrier) CarrierLostExit(ctx);
    watch.Check();
    ctx.IdleUntil(watch.NextCheckMs());
  }
  sink.Flush();
}

}  // namespace cirra
