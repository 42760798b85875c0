// The prompt wait, the report capture and the exits of the service call.
//
// Both loops take one character at a time through the port layer, only
// after the port has reported one, and hand it on to the transcript, the
// capture file and the debug echo. Those writes go through a small buffer
// (Taken) that is written out before a loop blocks, returns or ends the
// run, so every character read is in the files whatever ends the program.
#include <cstdint>
#include <string>

#include "call/call.h"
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
// While characters stream in, the keyboard is looked at after this many.
constexpr int kKeyLookEvery = 256;
// Characters gathered before they are written out.
constexpr std::size_t kTakenChunk = 4096;

// Blinking red, then yellow: the colours of the call's failure messages.
constexpr int kErrorColour = 128 + 4;
constexpr int kMessageColour = 14;

class Taken {
 public:
  Taken(RunContext& ctx, bool to_transcript, WriteFile* capture)
      : ctx_(ctx), to_transcript_(to_transcript), capture_(capture), echo_(ctx.settings.Debug) {
    buf_.reserve(kTakenChunk);
  }
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  // Unwinding (a signal, a failed write elsewhere): still nothing is lost.
  ~Taken() {
    try {
      Flush();
    } catch (...) {
      // The run is already ending; the failure that ends it is reported.
    }
  }

  void Add(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kTakenChunk) Flush();
  }
  void Flush() {
    if (buf_.empty()) return;
    std::string out;
    out.swap(buf_);
    buf_.reserve(kTakenChunk);
    if (capture_ != nullptr) capture_->Write(out);
    if (to_transcript_ && ctx_.transcript) ctx_.transcript->Write(out);
    // Through the screen grid: the service's bytes become glyphs and never
    // reach the terminal as control sequences.
    if (echo_) ctx_.screen.Write(out);
  }

 private:
  RunContext& ctx_;
  bool to_transcript_;
  WriteFile* capture_;
  bool echo_;
  std::string buf_;
};

// Measures the service's silence across the idle turns of a loop.
class SilenceWatch {
 public:
  explicit SilenceWatch(RunContext& ctx) : ctx_(ctx), last_ms_(ctx.platform.clock.NowMs()) {}
  void Heard() { heard_ = true; }
  // Called when nothing is ready.
  bool TooLong() {
    std::int64_t now = ctx_.platform.clock.NowMs();
    if (heard_) {
      heard_ = false;
      last_ms_ = now;
      return false;
    }
    return now - last_ms_ >= kSilenceLimitMs;
  }

 private:
  RunContext& ctx_;
  std::int64_t last_ms_;
  bool heard_ = false;
};

// The failure message of the call: ERROR: in blinking red, then the text
// in yellow, in the cleared text window, and the alarm.
[[noreturn]] void CallFailureExit(RunContext& ctx, const Text& message) {
  CloseTranscript(ctx);
  // A capture under way keeps what was received.
  if (ctx.capture) {
    auto capture = std::move(ctx.capture);
    capture->Close();
  }
  Screen& s = ctx.screen;
  s.ClrScr();
  s.TextColor(kErrorColour);
  s.Write("ERROR:  ");
  s.TextColor(kMessageColour);
  s.WriteLine(message);
  ctx.platform.speaker.AlertTone();
  ctx.Stop(1);
}

[[noreturn]] void ServiceSilentExit(RunContext& ctx) {
  CallFailureExit(ctx, "No answer from the service for 120 seconds.  Cirra halted with exit code 1!");
}

}  // namespace

void CarrierLostExit(RunContext& ctx) {
  // The far end has hung up: there is no line left to drop.
  ctx.line = RunContext::Line::kFree;
  CallFailureExit(ctx, "Carrier Lost.  Cirra halted with exit code 1!");
}

void WaitForPrompt(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  Taken taken(ctx, true, nullptr);
  SilenceWatch silence(ctx);
  std::uint32_t count = 0;
  for (;;) {
    if (!FossilCarrier(ctx, port)) {
      taken.Flush();
      CarrierLostExit(ctx);
    }
    if (FossilDataReady(ctx, port)) {
      char c = FossilReceiveChar(ctx, port);
      taken.Add(c);
      silence.Heard();
      if (c == kPromptMark) break;
      if (++count > kPromptLimit) break;
    } else {
      taken.Flush();
      if (silence.TooLong()) ServiceSilentExit(ctx);
      ctx.Idle();
    }
  }
  taken.Flush();
}

void CaptureReport(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  Taken taken(ctx, ctx.settings.KeepTrans, ctx.capture.get());
  SilenceWatch silence(ctx);
  std::uint32_t count = 0;
  int until_key_look = 0;
  for (;;) {
    if (--until_key_look <= 0) {
      taken.Flush();
      ctx.CheckEsc();
      until_key_look = kKeyLookEvery;
    }
    if (FossilDataReady(ctx, port)) {
      char c = FossilReceiveChar(ctx, port);
      taken.Add(c);
      silence.Heard();
      if (c == kPromptMark && count > kCaptureMarkAfter) break;
      if (++count > kCaptureLimit) break;
      continue;
    }
    taken.Flush();
    // The carrier is looked at only when nothing is waiting, so all that
    // arrived before the line went is in the capture first.
    if (!FossilCarrier(ctx, port) && !FossilDataReady(ctx, port)) CarrierLostExit(ctx);
    if (silence.TooLong()) ServiceSilentExit(ctx);
    ctx.Idle();
    until_key_look = 0;
  }
  taken.Flush();
}

}  // namespace cirra
