// Modem control and the connection wait, on the virtual machine with the
// simulated modem.
#include "modem/modem.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modem/fossil.h"
#include "platform/stop.h"
#include "run/context.h"
#include "testkit/machine.h"
#include "testkit/scripted_remote.h"
#include "testkit/setup_files.h"
#include "testkit/sim_modem.h"

namespace cirra::testing {
namespace {

// Step gives kReturned when the code under test comes back to its caller, and the exit code when
// that code ends the run, which is 1 in these tests.
constexpr int kReturned = testing::kStepReturned;
constexpr auto Step = [](auto&& step) { return testing::RunStep(step); };

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

// The order of the members matters: machine takes the address of modem, and ctx takes the platform
// of machine. The modem gets its clock in the constructor's body, since the clock belongs to
// machine and is built later.
struct ModemTest : ::testing::Test {
  SimModem modem;
  ScriptedRemote remote;
  TestMachine machine{&modem};
  RunContext ctx{machine.platform()};

  ModemTest() {
    modem.SetClock(machine.clock);
    modem.SetRemote(&remote);
    Settings& s = ctx.settings;
    s.ComPort = 1;
    s.BaudRate = 2400;
    s.DialCmd = "ATDT 555 1234";
    s.InitCmd = "AT &C1 &D2";
    s.BusyTries = 3;
    s.TimeOut = 4;
  }
  std::int64_t Now() { return machine.clock.NowMs(); }
};

TEST_F(ModemTest, InitSendsTheResetSlowlyDropsDtrAndSendsInitCmdAsItStands) {
  EXPECT_EQ(Step([&] { ModemInit(ctx); }), kReturned);
  EXPECT_EQ(modem.sent(), "ATH0\r\nAT &C1 &D2\r\n");  // blanks of InitCmd kept
  // The four 20 ms pauses match the four characters of ATH0; InitCmd, ten characters long, adds
  // none, so only the reset goes out slowly.
  EXPECT_EQ(machine.waiter.pauses(), (std::vector<int>{20, 20, 20, 20, 2000, 3000, 4000}));
  EXPECT_TRUE(modem.dtr());
  // DTR went low once, then high again.
  int drops = 0;
  for (const auto& c : modem.calls()) {
    if (c.in.ah() == kFossilDtr && c.in.al() == 0) ++drops;
  }
  EXPECT_EQ(drops, 1);
  EXPECT_TRUE(testing::Exists("LASTCALL.QVZ"));
  EXPECT_EQ(machine.screen.TextAt(31, 6, 1), "■");
  EXPECT_EQ(machine.screen.At(31, 6).attr, 0x3A);  // finished: light green on cyan
  EXPECT_GT(modem.pending_input(), 0u);            // the answer to InitCmd waits for the call
}

TEST_F(ModemTest, InitWithDebugOpensTheDebugWindow) {
  ctx.settings.Debug = true;
  ASSERT_EQ(Step([&] { ModemInit(ctx); }), kReturned);
  EXPECT_EQ(machine.screen.OpenWindows(), 1);
}

TEST_F(ModemTest, BusyTriesBelowOneStopsBeforeAnythingIsSent) {
  for (int tries : {0, -1}) {
    ctx.settings.BusyTries = static_cast<std::int16_t>(tries);
    EXPECT_EQ(Step([&] { ModemInit(ctx); }), 1);
    EXPECT_TRUE(modem.sent().empty());
    EXPECT_EQ(testing::ReadBytes("LASTCALL.QVZ"), "");
    EXPECT_EQ(machine.screen.RowText(1).substr(0, 42), "■ Cirra aborted with an error code of 1!");
  }
  // Both passes share one speaker, so the two tones are one for each stop.
  EXPECT_EQ(machine.speaker.tones(), 2);
}

TEST(ModemInitSilentTest, ResetAnswerReadGivesUpAfter30SecondsAndWatchesEsc) {
  {
    TestMachine machine;  // no driver: nothing ever arrives
    RunContext ctx(machine.platform());
    ctx.settings.ComPort = 1;
    ctx.settings.BusyTries = 1;
    EXPECT_EQ(Step([&] { ModemInit(ctx); }), 1);
    // The virtual clock starts at 0, so its reading is the length of the run. The 200 ms above the
    // limit leave room for the slow send of ATH0 and the last polling step.
    EXPECT_GE(machine.clock.NowMs(), 30000);
    EXPECT_LT(machine.clock.NowMs(), 30200);
    EXPECT_EQ(machine.screen.RowText(1).substr(0, 46), "Cirra Modem Timeout:  No Answer In 30 Seconds!");
    EXPECT_TRUE(machine.screen.CursorVisible());
  }
  {
    TestMachine machine;
    RunContext ctx(machine.platform());
    ctx.settings.ComPort = 1;
    ctx.settings.BusyTries = 1;
    // The 'x' must neither end the wait nor hide the Esc behind it. An end before 10 seconds shows
    // that the key stopped the run, since the time-out alone would take 30.
    machine.keyboard.PressAt(5000, 'x');  // other keys are dropped
    machine.keyboard.PressAt(6000, 27);
    EXPECT_EQ(Step([&] { ModemInit(ctx); }), 1);
    EXPECT_LT(machine.clock.NowMs(), 10000);
    EXPECT_NE(machine.screen.Dump().find("User Abort: <Esc> Pressed!"), std::string::npos);
  }
}

// A port that always has a character and never gets its output out, as a
// stuck line that streams: the reset's answer read once took it for ever.
// It gives up after a quarter of a billion characters, so that a read
// without a bound ends the test instead of hanging it.
class StreamingPort : public FossilDriver {
 public:
  Registers Int14(const Registers& in) override {
    Registers r;
    if (in.ah() == kFossilInit) r.ax = kFossilSignature;
    // Only status calls count. Before kGiveUp each reports data ready and output not yet empty;
    // from then on each reports the opposite, so a loop that reads and a loop that waits for the
    // output to drain both come to an end. The bits belong in AH, hence the shift by 8.
    if (in.ah() == kFossilStatus) r.ax = ++calls_ < kGiveUp ? kStatusDataReadyAh << 8 : kStatusOutputEmptyAh << 8;
    if (in.ah() == kFossilReceiveChar) r.ax = 'x';
    return r;
  }
  long calls() const { return calls_; }

 private:
  static constexpr long kGiveUp = 250000000;
  long calls_ = 0;
};

TEST(ModemAnswerFloodTest, AnAnswerThatNeverEndsEndsTheRunAndWatchesEsc) {
  for (bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc" : "no key");
    StreamingPort port;
    TestMachine machine(&port);
    RunContext ctx(machine.platform());
    ctx.settings.ComPort = 1;
    ctx.settings.BusyTries = 1;
    if (esc) machine.keyboard.PressAt(0, 27);
    EXPECT_EQ(Step([&] { ModemInit(ctx); }), 1);
    // A million lies well above the 65536 characters at which the flood is reported and far below
    // kGiveUp, so a pass shows that the code under test stopped by itself and not because the port
    // fell silent.
    EXPECT_LT(port.calls(), 1000000);
    const std::string screen = machine.screen.Dump();
    EXPECT_NE(screen.find(esc ? "User Abort: <Esc> Pressed!" : "Cirra Line Flood:  The Modem's Answer Has No End!"),
              std::string::npos)
        << screen;
    if (!esc) {
      EXPECT_NE(screen.find("65536 characters in answer to ATH0 and still coming"), std::string::npos);
    }
  }
}

TEST_F(ModemTest, DialSendsDialCmdWithoutBlanks) {
  ModemDial(ctx);
  EXPECT_EQ(modem.sent(), "ATDT5551234\r\n");
  EXPECT_EQ(machine.waiter.pauses(), (std::vector<int>{500}));
  // The first driver call purges the output, so that nothing left over from earlier can run into
  // the dial command.
  EXPECT_EQ(modem.calls().front().in.ah(), kFossilPurgeOutput);
  EXPECT_EQ(modem.dials(), (std::vector<std::string>{"5551234"}));
}

// A port whose "modem" answers each line sent with the next scripted text.
struct AnsweringPort : FossilDriver {
  std::deque<std::string> answers;
  std::string rx;
  std::string sent;
  Registers Int14(const Registers& in) override {
    Registers r;
    switch (in.ah()) {
      case kFossilSendChar:
        sent.push_back(static_cast<char>(in.al()));
        // The LF alone releases an answer. ModemCommand sends CR, the command, then CR LF: two CRs
        // but one LF, hence one answer per try. An empty text is used up too, which makes a try
        // without an answer.
        if (in.al() == 10 && !answers.empty()) {
          rx += answers.front();
          answers.pop_front();
        }
        break;
      case kFossilStatus:
        r.set_ah(static_cast<std::uint8_t>(kStatusOutputEmptyAh | (rx.empty() ? 0 : kStatusDataReadyAh)));
        break;
      case kFossilReceiveChar:
        if (rx.empty()) {
          r.set_ah(kFossilWouldWaitAh);
        } else {
          r.set_al(static_cast<std::uint8_t>(rx.front()));
          rx.erase(0, 1);
        }
        break;
    }
    return r;
  }
};

TEST(ModemCommandTest, LooksForOkInTheFirstTenCharacters) {
  struct Case {
    const char* stale;  // already in the receive buffer
    std::vector<std::string> answers;
    bool ok;
    int sends;
  };
  // The ten characters are counted over all tries of one command, stale text included. "1234" and
  // "5678" make 8, so the "O" and "K" of the next two tries are the 9th and 10th and the command
  // succeeds; after "56789" the "O" is the 10th, and the "K" falls outside.
  const Case cases[] = {
      {"", {"\r\nOK\r\n"}, true, 1},
      {"", {"BOOKED"}, true, 1},                     // inside a word
      {"", {"12345678OK"}, true, 1},                 // "O" as the 9th
      {"", {"123456789OK"}, false, 3},               // "O" as the 10th
      {"", {"ok", "ok", "ok"}, false, 3},            // lower case
      {"", {"", "", "\r\nOK\r\n"}, true, 3},         // third try
      {"NO CARRIER\r\n", {"\r\nOK\r\n"}, false, 3},  // stale text fills the window
      {"1234", {"56789", "O", "K"}, false, 3},       // window never emptied
      {"1234", {"5678", "O", "K"}, true, 3},
  };
  for (const auto& c : cases) {
    AnsweringPort port;
    port.rx = c.stale;
    port.answers.assign(c.answers.begin(), c.answers.end());
    TestMachine machine(&port);
    RunContext ctx(machine.platform());
    EXPECT_EQ(ModemCommand(ctx, 1, "ATH1M0"), c.ok) << c.stale << c.answers[0];
    EXPECT_EQ(Count(port.sent, "\rATH1M0\r\n"), c.sends) << c.answers[0];
  }
}

TEST_F(ModemTest, CommandEchoFillsTheWindowSoTheCommandGoesThreeTimes) {
  // Echo on (as after a reset): CR, "ATH1M0", CR, CR LF of the result and
  // the echoed LF come before the "OK".
  EXPECT_FALSE(ModemCommand(ctx, 1, "ATH1M0"));
  // The characters listed above make 1 + 6 + 1 + 2 + 1 = 11, one more than the window holds, so
  // the "OK" goes unseen and all three tries are used.
  EXPECT_EQ(Count(modem.sent(), "ATH1M0\r\n"), 3);
  EXPECT_EQ(machine.waiter.pauses(), (std::vector<int>{500, 1000, 1000, 500, 1000, 1000, 500, 1000, 1000}));
}

TEST_F(ModemTest, OffHookAndHangUp) {
  // This "OK" is in the buffer before the command is sent, so it lies in the window ahead of the
  // echo and the first try succeeds.
  modem.Inject("\r\nOK\r\n");
  ModemOffHook(ctx);
  EXPECT_EQ(modem.sent(), "\rATH1M0\r\n");
  EXPECT_EQ(machine.screen.At(31, 12).attr, 0x3A);

  ctx.settings.OffHook = true;
  // The recorded calls are cleared so that the empty list below speaks for ModemHangUp alone: with
  // OffHook set it must not touch the driver.
  modem.ClearCalls();
  ModemHangUp(ctx);
  EXPECT_TRUE(modem.calls().empty());

  ctx.settings.OffHook = false;
  ModemHangUp(ctx);
  ASSERT_GE(modem.calls().size(), 2u);
  // AL is the state of DTR: the line drops and rises again before the hang-up command is sent.
  EXPECT_EQ(modem.calls()[0].in.ax, 0x0600);
  EXPECT_EQ(modem.calls()[1].in.ax, 0x0601);
  EXPECT_EQ(machine.waiter.pauses()[0 + 3], 2000);  // after the off-hook command's three pauses
  EXPECT_NE(modem.sent().find("ATH0M1\r\n"), std::string::npos);
}

TEST_F(ModemTest, CarrierAtTheFirstTestReturnsWithoutAPause) {
  modem.ScriptDials({{DialOutcome::Kind::kAnswer, 0}});
  ModemDial(ctx);
  // ModemDial has already made its own 500 ms pause, so the count is taken here to show whether
  // WaitForConnect adds one.
  auto pauses = machine.waiter.pauses().size();
  EXPECT_EQ(Step([&] { WaitForConnect(ctx); }), kReturned);
  EXPECT_EQ(machine.waiter.pauses().size(), pauses);
  EXPECT_EQ(machine.screen.OpenWindows(), 0);
  EXPECT_EQ(machine.screen.TextAt(52, 17, 8), "Try:  #1");
  EXPECT_EQ(machine.screen.At(31, 8).attr, 0x3A);  // Connect finished
}

TEST_F(ModemTest, CarrierDuringAnAttemptIsSeenAtTheNextTick) {
  std::vector<std::string> ticks;
  modem.ScriptDials({{DialOutcome::Kind::kAnswer, 4000}});
  ModemDial(ctx);
  // The hook is set after ModemDial so that the dial's own pause leaves no entry in the list.
  machine.waiter.OnWait([&] { ticks.push_back(machine.screen.TextAt(33, 13, 15)); });
  const std::int64_t start = Now();
  EXPECT_EQ(Step([&] { WaitForConnect(ctx); }), kReturned);
  // The carrier comes at 4.0 s, between the ticks at 3.0 and 4.5 s, and is noticed at the later
  // one. That is the fourth tick of the four TimeOut allows, so no redial is made.
  EXPECT_EQ(Now() - start, 4500);  // ticks at 0, 1.5, 3.0, 4.5 s
  EXPECT_EQ(ticks, (std::vector<std::string>{"      1/4      ", "      2/4      ", "      3/4      "}));
  EXPECT_EQ(modem.dials().size(), 1u);
}

TEST_F(ModemTest, RedialsThenTimesOutWithItsScreen) {
  modem.SetFallbackDial({DialOutcome::Kind::kBusy, 100});
  ctx.settings.BusyTries = 3;
  ctx.settings.TimeOut = 2;
  std::vector<std::string> tries;
  // This dial is the first of the three tries; WaitForConnect adds the other two.
  ModemDial(ctx);
  // Equal texts in a row are merged, so each try has one entry however many ticks it had. The
  // blanks at the end are read during the exit pause, when the screen has been cleared.
  machine.waiter.OnWait([&] {
    std::string t = machine.screen.TextAt(52, 17, 8);
    if (tries.empty() || tries.back() != t) tries.push_back(t);
  });
  const std::int64_t start = Now();
  EXPECT_EQ(Step([&] { WaitForConnect(ctx); }), 1);
  EXPECT_EQ(modem.dials().size(), 3u);
  EXPECT_EQ(tries, (std::vector<std::string>{"Try:  #1", "Try:  #2", "Try:  #3", "        "}));
  // Three attempts of two 1.5-second ticks, two redials of 0.5 s, the 3-second exit pause.
  EXPECT_EQ(Now() - start, 3 * 3000 + 2 * 500 + 3000);
  EXPECT_EQ(machine.screen.Dump(), "Cirra Connection Timeout:  Exit Code 1!" + std::string(24, '\n'));
  EXPECT_EQ(machine.screen.At(1, 1).attr, 0x0F);
  EXPECT_TRUE(machine.screen.CursorVisible());
  EXPECT_EQ(machine.waiter.pauses().back(), 3000);
}

TEST_F(ModemTest, OneTryMeansNoRedial) {
  modem.SetFallbackDial({DialOutcome::Kind::kNoAnswer, 0});
  ctx.settings.BusyTries = 1;
  ModemDial(ctx);
  EXPECT_EQ(Step([&] { WaitForConnect(ctx); }), 1);
  EXPECT_EQ(modem.dials().size(), 1u);
}

TEST_F(ModemTest, EscAtATickAborts) {
  modem.SetFallbackDial({DialOutcome::Kind::kNoAnswer, 0});
  // The 2 seconds run from the start of the test, so they include the dial's 500 ms, and the key
  // falls within the first attempt of four 1.5-second ticks.
  machine.keyboard.PressAt(2000, 27);
  ModemDial(ctx);
  EXPECT_EQ(Step([&] { WaitForConnect(ctx); }), 1);
  EXPECT_NE(machine.screen.Dump().find("User Abort: <Esc> Pressed!"), std::string::npos);
}

TEST_F(ModemTest, NoTicksWaitsForTheCarrierAloneButAnswersEsc) {
  ctx.settings.TimeOut = 0;
  modem.SetFallbackDial({DialOutcome::Kind::kAnswer, 40000});
  ModemDial(ctx);
  modem.ScriptDials({});
  const std::int64_t start = Now();
  EXPECT_EQ(Step([&] { WaitForConnect(ctx); }), kReturned);
  // 40000 is no multiple of the 1.5-second tick, so the exact match shows that the wait isn't tied
  // to ticks here.
  EXPECT_EQ(Now() - start, 40000);                                     // seen at the idle step it comes
  EXPECT_EQ(machine.screen.TextAt(33, 13, 15), std::string(15, ' '));  // no tick field
  EXPECT_EQ(modem.dials().size(), 1u);
  EXPECT_GT(machine.waiter.idles(), 0);

  // This machine has no driver, so no carrier can come and the Esc at 7 s is the only way out. A
  // negative TimeOut must act like 0 and not end the wait at once.
  TestMachine m2;
  RunContext c2(m2.platform());
  c2.settings.ComPort = 1;
  c2.settings.TimeOut = -3;
  m2.keyboard.PressAt(7000, 27);
  EXPECT_EQ(Step([&] { WaitForConnect(c2); }), 1);
  EXPECT_NE(m2.screen.Dump().find("User Abort: <Esc> Pressed!"), std::string::npos);
}

}  // namespace
}  // namespace cirra::testing

namespace cirra::testing {
namespace {

// No FOSSIL.CFG: port 1 is the test machine's driver.
void WriteRunFiles() {
  SetupFiles files;
  files.Set("DialCmd", "ATDT 555 1234").Set("TimeOut", "3").Set("Style", "1");
  files.report_types = {"SA"};
  files.requests = {"SA MIA MIAMI Miami"};
  files.fossil_cfg.clear();
  files.Write();
}

// The whole run up to the connection wait, in virtual time: every dial
// busy, two dials, the time-out exit; the port was set up 2400 8N1.
TEST(ModemRunTest, BusyServiceEndsInTheTimeOutExit) {
  SimModem modem;
  TestMachine machine(&modem);
  modem.SetClock(machine.clock);
  modem.SetFallbackDial({DialOutcome::Kind::kBusy, 2000});
  WriteRunFiles();
  EXPECT_EQ(machine.Run(), 1);
  EXPECT_EQ(modem.line_settings(), (std::vector<std::uint8_t>{0xA3}));
  // WriteRunFiles sets no BusyTries, so the two tries come from a default.
  EXPECT_EQ(modem.dials(), (std::vector<std::string>{"5551234", "5551234"}));
  EXPECT_EQ(machine.screen.RowText(1).substr(0, 39), "Cirra Connection Timeout:  Exit Code 1!");
  EXPECT_EQ(testing::ReadBytes("LASTCALL.QVZ"), "");
}

TEST(ModemRunTest, NoDriverEndsTheRunBeforeAnyModemWork) {
  TestMachine machine;
  WriteRunFiles();
  EXPECT_EQ(machine.Run(), 1);
  EXPECT_NE(machine.screen.Dump().find("♦ Fossil driver is not loaded.\nPort 1: no driver serves it"),
            std::string::npos)
      << machine.screen.Dump();
  // ModemInit creates this file, so its absence shows that the run ended before that step.
  EXPECT_FALSE(testing::Exists("LASTCALL.QVZ"));
}

}  // namespace
}  // namespace cirra::testing
