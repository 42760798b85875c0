// Modem control and the connection wait. All timing is fixed pauses; the
// only answer looked at is the "OK" in the first ten characters after a
// command, and the carrier.
#include "modem/modem.h"

#include "console/colours.h"
#include "console/cp437.h"
#include "console/kit.h"
#include "modem/fossil.h"
#include "platform/stop.h"
#include "run/context.h"
#include "run/exits.h"
#include "run/status_monitor.h"
#include "run/transcript.h"

namespace cirra {

using namespace literals;

namespace {

constexpr std::size_t kAnswerWindow = 10;
constexpr char kCr = 13;
// How long the answer read of the modem reset may see nothing at all
// before the run gives up on a modem that is switched off or unplugged.
constexpr std::int64_t kAnswerSilenceMs = 30000;
// A modem's answer to a command is a few characters. One that keeps
// coming past this many characters, or this long, is a line still sending
// (a call the modem did not drop, a server streaming data): far beyond
// any modem, and beyond five seconds of a 115,200 bit/s line.
constexpr std::size_t kAnswerLimit = 65536;
constexpr std::int64_t kAnswerTimeMs = 5000;
// While an answer is read, Esc and the stopping signals are looked at
// this often (in characters).
constexpr std::size_t kLookEvery = 1024;
constexpr int kTickMs = 1500;
// How long DTR is held low to hang up.
constexpr int kHangUpDtrMs = 2000;
// The same for the hang-up of a run that a signal ends: it was asked to
// end now, and a modem sees a drop of a tenth of that.
constexpr int kSignalledHangUpDtrMs = 500;

// Ends the run when the modem sent nothing after the reset command.
[[noreturn]] void ModemSilentExit(RunContext& ctx) {
  ShowExitNotice(ctx, "Cirra Modem Timeout:  No Answer In 30 Seconds!");
  Screen& s = ctx.screen;
  s.WriteLine();
  s.WriteLine("■ Cirra aborted with an error code of 1!"_cp);
  ctx.Stop(1);
}

// Ends the run when the port kept sending in answer to a command; the
// line still carries a call, so the exit hangs it up (OffHook or not).
[[noreturn]] void LineFloodExit(RunContext& ctx, const Text& command, std::size_t characters) {
  ShowExitNotice(ctx, "Cirra Line Flood:  The Modem's Answer Has No End!");
  Screen& s = ctx.screen;
  s.WriteLine();
  s.WriteLine(NumberToText(static_cast<std::int32_t>(characters)) + " characters in answer to " + command +
              " and still coming; the line is hung up.");
  s.WriteLine("■ Cirra aborted with an error code of 1!"_cp);
  ctx.line = RunContext::Line::kWithService;
  ctx.Stop(1);
}

// Ends the run when the port's line has gone before a call was made (a
// network serial server that closed the connection, a device that hung
// up): no wait or redial can bring it back.
[[noreturn]] void LineLostExit(RunContext& ctx, const std::string& why) {
  ShowExitNotice(ctx, "Cirra Line Lost:  No Call Can Be Made!");
  Screen& s = ctx.screen;
  s.WriteLine();
  s.WriteLine(Text("Port ") + NumberToText(ctx.Port()) + ": " + std::string_view(why));
  s.WriteLine("■ Cirra aborted with an error code of 1!"_cp);
  ctx.Stop(1);
}

void CheckLineThere(RunContext& ctx, std::uint8_t port) {
  if (std::string why = FossilLineLost(ctx, port); !why.empty()) LineLostExit(ctx, why);
}

// Bounds one read of a modem's answer: in characters and in time, with
// Esc and the stopping signals looked at on the way, as the call's loops
// have them. A read that never runs dry ends the run.
class AnswerRead {
 public:
  AnswerRead(RunContext& ctx, const Text& command)
      : ctx_(ctx), command_(command), start_ms_(ctx.platform.clock.NowMs()) {}
  void Took() {
    if (++taken_ % kLookEvery != 0) return;
    ctx_.CheckEsc();
    ctx_.platform.waiter.Idle(0);  // a signal ends the run here; nothing waits
    if (taken_ >= kAnswerLimit || ctx_.platform.clock.NowMs() - start_ms_ >= kAnswerTimeMs)
      LineFloodExit(ctx_, command_, taken_);
  }

 private:
  RunContext& ctx_;
  const Text& command_;
  std::int64_t start_ms_;
  std::size_t taken_ = 0;
};

// After the reset command: takes the modem's answer to it,
// at least one character, until the output is empty after one.
void DiscardResetAnswer(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  static const Text kReset("ATH0");
  AnswerRead read(ctx, kReset);
  do {
    const std::int64_t since = ctx.platform.clock.NowMs();
    while (!FossilDataReady(ctx, port)) {
      ctx.CheckEsc();
      CheckLineThere(ctx, port);
      if (ctx.platform.clock.NowMs() - since >= kAnswerSilenceMs) ModemSilentExit(ctx);
      // Until the line or the keyboard brings something, or the silence
      // has lasted its limit.
      ctx.IdleUntil(since + kAnswerSilenceMs);
    }
    FossilReceiveChar(ctx, port);
    ctx.CheckEsc();
    read.Took();
  } while (!FossilOutputEmpty(ctx, port));
  CheckLineThere(ctx, port);
}

}  // namespace

bool ModemCommand(RunContext& ctx, std::uint8_t port, const Text& command) {
  Text window;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ctx.Pause(500);
    FossilSendChar(ctx, port, kCr);
    ctx.Pause(1000);
    FossilSendLine(ctx, port, command);
    ctx.Pause(1000);
    AnswerRead read(ctx, command);
    while (FossilDataReady(ctx, port)) {
      char c = FossilReceiveChar(ctx, port);
      if (window.size() < kAnswerWindow) window += c;
      read.Took();
    }
    for (std::size_t i = 0; i + 1 < window.size(); ++i) {
      if (window[i] == 'O' && window[i + 1] == 'K') return true;
    }
  }
  return false;
}

void ModemInit(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  CreateTranscript(ctx);
  MarkStep(ctx, StatusStep::kModemInit, StepState::kInProgress);
  if (ctx.settings.BusyTries < 1) {
    ctx.platform.speaker.AlertTone();
    ctx.screen.ClrScr();
    ctx.screen.WriteLine("■ Cirra aborted with an error code of 1!"_cp);
    ctx.Stop(1);
  }
  // The hang-up command, typed slowly.
  FossilSendChar(ctx, port, 'A');
  ctx.Pause(20);
  FossilSendChar(ctx, port, 'T');
  ctx.Pause(20);
  FossilSendChar(ctx, port, 'H');
  ctx.Pause(20);
  FossilSendLine(ctx, port, "0");
  ctx.Pause(20);
  DiscardResetAnswer(ctx);
  FossilSetDtr(ctx, port, false);
  ctx.Pause(2000);
  FossilSetDtr(ctx, port, true);
  FossilFlushOutput(ctx, port);
  ctx.Pause(3000);
  FossilSendLine(ctx, port, ctx.settings.InitCmd);
  ctx.Pause(4000);
  FossilFlushOutput(ctx, port);
  if (ctx.settings.Debug) OpenDebugWindow(ctx);
  MarkStep(ctx, StatusStep::kModemInit, StepState::kFinished);
}

void ModemDial(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  CheckLineThere(ctx, port);
  FossilPurgeOutput(ctx, port);
  MarkStep(ctx, StatusStep::kDialOut, StepState::kInProgress);
  ctx.Pause(500);
  FossilSendLine(ctx, port, RemoveChars(RemoveMode::kEvery, ' ', ctx.settings.DialCmd));
  MarkStep(ctx, StatusStep::kDialOut, StepState::kFinished);
}

void ModemOffHook(RunContext& ctx) {
  ModemCommand(ctx, ctx.Port(), "ATH1M0");
  ctx.line = RunContext::Line::kOffHook;
  MarkStep(ctx, StatusStep::kModemOffhook, StepState::kFinished);
}

void ModemHangUp(RunContext& ctx) {
  if (ctx.settings.OffHook) return;
  const std::uint8_t port = ctx.Port();
  FossilSetDtr(ctx, port, false);
  ctx.Pause(kHangUpDtrMs);
  FossilSetDtr(ctx, port, true);
  ctx.line = RunContext::Line::kFree;
  ModemCommand(ctx, port, "ATH0M1");
}

void HangUpOnExit(RunContext& ctx, bool signalled) {
  if (ctx.line == RunContext::Line::kFree) return;
  if (ctx.line == RunContext::Line::kOffHook && ctx.settings.OffHook) return;
  ctx.line = RunContext::Line::kFree;
  const std::uint8_t port = ctx.Port();
  FossilSetDtr(ctx, port, false);
  // The run is already ending: a further signal does not cut the drop
  // short, or the modem might not see it. The wait stays bounded.
  const int hold = signalled ? kSignalledHangUpDtrMs : kHangUpDtrMs;
  const std::int64_t end = ctx.platform.clock.NowMs() + hold;
  for (std::int64_t left = hold; left > 0; left = end - ctx.platform.clock.NowMs()) {
    try {
      ctx.Pause(static_cast<int>(left));
    } catch (const ProgramStop&) {
      // Taken; the exit already under way keeps its code.
    }
  }
  FossilSetDtr(ctx, port, true);
}

void WaitForConnect(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  const Settings& s = ctx.settings;
  Screen& screen = ctx.screen;
  screen.WindowOpen(31, 11, 49, 14, kLightBlue, kBlack, 1);
  screen.ScreenWriteCentred(12, kYellow, kBlack, "Timeout Status:");
  // Counted wider than the 16-bit fields so that a BusyTries of 32767
  // still ends.
  int attempt = 1;
  if (s.TimeOut > 0) {
    bool connected = false;
    while (!connected) {
      for (int tick = 1; tick <= s.TimeOut; ++tick) {
        screen.ScreenWriteCentred(13, kYellow, kBlack,
                                  Text(" ") + NumberToText(tick) + "/" + NumberToText(s.TimeOut) + " ");
        screen.ScreenWrite(52, 17, kYellow, kBlack, Text("Try:  #") + NumberToText(attempt));
        ctx.CheckEsc();
        if (FossilCarrier(ctx, port)) {
          ctx.line = RunContext::Line::kWithService;
          connected = true;
          break;
        }
        CheckLineThere(ctx, port);
        ctx.Pause(kTickMs);
        if (tick == s.TimeOut) {
          ++attempt;
          if (attempt > s.BusyTries) ConnectTimeoutExit(ctx);
          ModemDial(ctx);
        }
      }
    }
  } else {
    // No ticks: the wait lasts until the carrier comes, Esc excepted; it
    // blocks until the line or the keyboard brings something (a line whose
    // carrier gives no event has its driver look again soon).
    while (!FossilCarrier(ctx, port)) {
      ctx.CheckEsc();
      CheckLineThere(ctx, port);
      ctx.IdleUntil(ctx.platform.clock.NowMs() + kLongIdleMs);
    }
    ctx.line = RunContext::Line::kWithService;
  }
  screen.WindowClose();
  MarkStep(ctx, StatusStep::kConnect, StepState::kFinished);
}

void ConnectTimeoutExit(RunContext& ctx) {
  ShowExitNotice(ctx, "Cirra Connection Timeout:  Exit Code 1!");
  ctx.Pause(3000);
  ctx.Stop(1);
}

}  // namespace cirra
