/*
 * Drives a HayesModem with no line behind it and with the time passed in as plain milliseconds,
 * and compares its answers, the bytes it sends to the line and the actions it asks for. Feed
 * carries one modem and the output of its last step; OnLine builds on it with a call already
 * connected. The tests type commands, report how a dial or connection went, and poll so that
 * timeouts can fire. ParseDialTarget is checked apart, as it needs no modem.
 */
#include "proto/hayes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cirra::testing {
namespace {

using Kind = HayesAction::Kind;

// Say and Poll empty out first, so afterwards it holds the result of that call alone. Calls made
// on modem directly skip this, so a test that compares their output clears out beforehand.
struct Feed {
  HayesModem modem;
  HayesOutput out;
  std::string Say(std::string_view bytes, std::int64_t now = 0) {
    out = HayesOutput{};
    modem.FromComputer(bytes, now, out);
    return out.to_computer;
  }
  std::string Poll(std::int64_t now) {
    out = HayesOutput{};
    modem.Poll(now, out);
    return out.to_computer;
  }
};

struct CommandCase {
  const char* setup;  // sent first, answer dropped
  const char* input;
  const char* answer;
};

TEST(HayesTest, CommandLinesAndTheirResults) {
  // The answers contain the echo as long as it is on, which is why most setups send ATE0. In
  // "ATEX\b0" the backspace removes the X and leaves ATE0. A/ needs no CR: it runs the last line
  // again, so ATS12=5 is answered with OK twice.
  const CommandCase cases[] = {
      {"", "AT\r", "AT\r\r\nOK\r\n"},  // echo is on after reset
      {"", "at\r", "at\r\r\nOK\r\n"},
      {"", "ATE0\r", "ATE0\r\r\nOK\r\n"},
      {"ATE0\r", "AT\r\n", "\r\nOK\r\n"},  // LF after CR is ignored
      {"ATE0\r", "ATV0\r", "0\r"},
      {"ATE0V0\r", "ATFOO\r", "4\r"},
      {"ATE0\r", "ATQ1\r", ""},
      {"ATE0Q1\r", "ATQ0\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATZ\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATZ\rAT\r", "\r\nOK\r\nAT\r\r\nOK\r\n"},  // Z brings the echo back
      {"ATE0\r", "AT&F&D2&C1\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATH0M1\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATH1M0L2X4\r", "\r\nOK\r\n"},
      {"ATE0\r", "AT H0 M1\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATS7?\r", "\r\n050\r\n\r\nOK\r\n"},
      {"ATE0\r", "ATS12=20S12?\r", "\r\n020\r\n\r\nOK\r\n"},
      {"ATE0\r", "ATS300=1\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATS7=256\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATE2\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATX9\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATD\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATDT\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATO\r", "\r\nNO CARRIER\r\n"},  // nothing to go back on line to
      {"ATE0\r", "hello\r", ""},                  // no AT: noise, no answer
      {"ATE0\r", "\r", ""},
      {"ATE0\r", "xxATE1\r", "\r\nOK\r\n"},  // the command starts at AT
      {"ATE0\r", "ATEX\b0\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATS12=5\rA/", "\r\nOK\r\n\r\nOK\r\n"},
  };
  for (const auto& c : cases) {
    Feed f;
    f.Say(c.setup);
    EXPECT_EQ(f.Say(c.input), c.answer) << "setup " << c.setup << " input " << c.input;
    // out holds the last Say only, so this covers the input and not the setup. Even ATH0 asks for
    // no hang-up here, as nothing is connected.
    EXPECT_TRUE(f.out.actions.empty()) << c.input;
  }
}

TEST(HayesTest, DialStringsLoseTheirModifiers) {
  // The T or P, the blanks before the target and a final semicolon go, but the dash in 555-1234
  // stays: taking punctuation out of a number is left to ParseDialTarget.
  const std::pair<const char*, const char*> cases[] = {
      {"ATDT5551234\r", "5551234"},
      {"ATDP 555-1234\r", "555-1234"},
      {"ATD 127.0.0.1:2323\r", "127.0.0.1:2323"},
      {"atdt wx.example.net:23;\r", "wx.example.net:23"},
      {"ATE0DT[::1]:2323\r", "[::1]:2323"},
  };
  for (const auto& [input, target] : cases) {
    Feed f;
    f.Say(input);
    ASSERT_EQ(f.out.actions.size(), 1u) << input;
    EXPECT_EQ(f.out.actions[0], (HayesAction{Kind::kDial, target}));
    EXPECT_EQ(f.modem.mode(), HayesModem::Mode::kDialling);
  }
}

TEST(HayesTest, ConnectionResultsInWordsAndNumbers) {
  Feed f;
  f.Say("ATE0\rATDT1\r");
  f.out = {};
  f.modem.Connected(2400, 0, f.out);
  EXPECT_EQ(f.out.to_computer, "\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(f.modem.OnLine());

  // With V0 the same connection is reported as a number ended by a bare CR, 10 in place of CONNECT
  // 2400.
  Feed n;
  n.Say("ATE0V0\rATDT1\r");
  n.out = {};
  n.modem.Connected(2400, 0, n.out);
  EXPECT_EQ(n.out.to_computer, "10\r");

  // X0 leaves the speed out of the answer, though Connected is given the same 2400.
  Feed x0;
  x0.Say("ATE0X0\rATDT1\r");
  x0.out = {};
  x0.modem.Connected(2400, 0, x0.out);
  EXPECT_EQ(x0.out.to_computer, "\r\nCONNECT\r\n");

  const std::pair<HayesResult, const char*> failures[] = {
      {HayesResult::kBusy, "\r\nBUSY\r\n"},
      {HayesResult::kNoCarrier, "\r\nNO CARRIER\r\n"},
      {HayesResult::kNoAnswer, "\r\nNO ANSWER\r\n"},
  };
  for (const auto& [result, text] : failures) {
    Feed d;
    d.Say("ATE0\rATDT1\r");
    d.out = {};
    d.modem.DialFailed(result, d.out);
    EXPECT_EQ(d.out.to_computer, text);
    EXPECT_EQ(d.modem.mode(), HayesModem::Mode::kCommand);
  }
}

// On line: data passes to the line; the modem answers only to the escape.
struct OnLine : Feed {
  // Connecting at time 0 leaves the line silent until the tests type at 2000, which is long enough
  // for the guard time an escape needs before it.
  OnLine() {
    Say("ATE0\rATDT1\r");
    out = {};
    modem.Connected(9600, 0, out);
  }
};

TEST(HayesTest, EscapeNeedsItsGuardTimesAround) {
  // The guard time is 1000 ms and runs from the last plus sign, at 2200: at 3100 only 900 ms have
  // passed, at 3200 exactly enough. It takes a Poll to notice this, since no byte arrives to
  // trigger it.
  OnLine f;
  f.Say("+", 2000);
  f.Say("+", 2100);
  EXPECT_EQ(f.Say("+", 2200), "");
  EXPECT_EQ(f.out.to_line, "+");  // the escape characters still go out
  EXPECT_EQ(f.Poll(3100), "");    // guard time after the third not yet over
  EXPECT_EQ(f.Poll(3200), "\r\nOK\r\n");
  EXPECT_EQ(f.modem.mode(), HayesModem::Mode::kOnlineCommand);
  EXPECT_TRUE(f.modem.Connection());
  // The speed given to Connected outlasts the on-line command mode, so ATO can report 9600 again.
  EXPECT_EQ(f.Say("ATO\r", 4000), "\r\nCONNECT 9600\r\n");
  EXPECT_TRUE(f.modem.OnLine());
  EXPECT_EQ(f.Say("data", 4100), "");
  EXPECT_EQ(f.out.to_line, "data");
}

TEST(HayesTest, EscapeWithoutSilenceIsData) {
  {
    OnLine f;  // data right before the first "+"
    // Only 100 ms lie between the x and the first plus sign. Polling at 5000, long after the guard
    // time would have ended, shows that the escape was given up and is not just pending.
    f.Say("x", 2000);
    f.Say("+++", 2100);
    EXPECT_EQ(f.Poll(5000), "");
    EXPECT_TRUE(f.modem.OnLine());
  }
  {
    OnLine f;  // data right after the third "+"
    f.Say("+++", 2000);
    f.Say("y", 2500);
    EXPECT_EQ(f.Poll(5000), "");
    EXPECT_TRUE(f.modem.OnLine());
  }
  {
    OnLine f;  // four of them
    // The fourth sign follows the third with no silence between them, so it breaks the guard time
    // just as the y does above.
    f.Say("++++", 2000);
    EXPECT_EQ(f.Poll(5000), "");
    EXPECT_TRUE(f.modem.OnLine());
  }
}

TEST(HayesTest, HangingUpTheWaysItCanHappen) {
  {
    OnLine f;  // ATH0 after the escape
    f.Say("+++", 2000);
    f.Poll(3100);
    EXPECT_EQ(f.Say("ATH0\r", 4000), "\r\nOK\r\n");
    EXPECT_EQ(f.out.actions, (std::vector<HayesAction>{{Kind::kHangUp, ""}}));
    EXPECT_FALSE(f.modem.Connection());
  }
  {
    OnLine f;  // DTR drop with &D2
    f.out = {};
    // Neither OnLine nor this block sends an &D command, so acting on a DTR drop is the setting a
    // new modem starts with.
    f.modem.SetDtr(false, f.out);
    EXPECT_EQ(f.out.to_computer, "\r\nNO CARRIER\r\n");
    EXPECT_EQ(f.out.actions, (std::vector<HayesAction>{{Kind::kHangUp, ""}}));
    EXPECT_FALSE(f.modem.Connection());
  }
  {
    Feed f;  // &D0: DTR is ignored
    f.Say("ATE0&D0\rATDT1\r");
    f.modem.Connected(9600, 0, f.out);
    f.out = {};
    f.modem.SetDtr(false, f.out);
    EXPECT_TRUE(f.out.actions.empty());
    EXPECT_TRUE(f.modem.OnLine());
  }
  {
    OnLine f;  // the far end closes
    f.out = {};
    f.modem.RemoteClosed(f.out);
    EXPECT_EQ(f.out.to_computer, "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(f.modem.Connection());
  }
  {
    Feed f;  // the modem's own carrier wait S7
    // S7 counts in seconds: dialled at 1000 with S7=5, the wait ends at 1000 + 5 * 1000 = 6000,
    // that instant included. The hang-up action is what tells the driver to give up the dial.
    f.Say("ATE0S7=5\rATDT1\r", 1000);
    EXPECT_EQ(f.Poll(5999), "");
    EXPECT_EQ(f.Poll(6000), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(f.out.actions, (std::vector<HayesAction>{{Kind::kHangUp, ""}}));
  }
}

TEST(HayesTest, RedialOverAPendingDialEndsItAndDialsAgain) {
  Feed f;
  f.Say("ATE0\rATDT5551234\r\n");  // the LF of the line end does not end the dial
  EXPECT_EQ(f.modem.mode(), HayesModem::Mode::kDialling);
  // At 5000 the default wait of 50 seconds (the 050 that ATS7? gives) is far from over, so NO
  // CARRIER comes from the new typing and not from the timeout. The order of the actions matters:
  // a driver that dialled first and then hung up would lose the new call.
  EXPECT_EQ(f.Say("ATDT5551234\r", 5000), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(f.out.actions, (std::vector<HayesAction>{{Kind::kHangUp, ""}, {Kind::kDial, "5551234"}}));
  EXPECT_EQ(f.modem.mode(), HayesModem::Mode::kDialling);
}

TEST(HayesTest, DialTargets) {
  struct Case {
    const char* dial;
    bool valid, is_number;
    const char* digits;
    const char* host;
    int port;
  };
  // The port is 23 unless one is given. A single colon splits host and port, but ::1 without
  // brackets has several and is taken whole as the host. 99999 is refused because ports end at
  // 65535, and "---" because it leaves no digit to dial.
  const Case cases[] = {
      {"5551234", true, true, "5551234", "", 23},
      {"(555) 123-4", true, true, "5551234", "", 23},
      {"127.0.0.1:2323", true, false, "", "127.0.0.1", 2323},
      {"wx.example.net", true, false, "", "wx.example.net", 23},
      {"localhost:23", true, false, "", "localhost", 23},
      {"[::1]:2323", true, false, "", "::1", 2323},
      {"[::1]", true, false, "", "::1", 23},
      {"::1", true, false, "", "::1", 23},
      {"host:", false, false, "", "host", 23},
      {"host:99999", false, false, "", "host", 23},
      {"host:2x", false, false, "", "host", 23},
      {":23", false, false, "", "", 23},
      {"[::1", false, false, "", "", 23},
      {"---", false, true, "", "", 23},
  };
  for (const auto& c : cases) {
    DialTarget t = ParseDialTarget(c.dial);
    EXPECT_EQ(t.valid, c.valid) << c.dial;
    // For a refused target only valid is compared; the other columns of those rows are never
    // looked at.
    if (!c.valid) continue;
    EXPECT_EQ(t.is_number, c.is_number) << c.dial;
    EXPECT_EQ(t.digits, c.digits) << c.dial;
    EXPECT_EQ(t.host, c.host) << c.dial;
    EXPECT_EQ(t.port, c.port) << c.dial;
  }
}

}  // namespace
}  // namespace cirra::testing

namespace cirra::testing {
namespace {

// The LF of "ATDT...\r\n" must not reach the far end when the connection
// is up before it arrives (a loopback connect takes microseconds).
TEST(HayesTest, LineFeedOfTheDialCommandIsNotData) {
  Feed f;
  f.Say("ATE0\rATDT1\r");
  f.modem.Connected(9600, 0, f.out);
  // The modem is on line by now, yet the first LF is still dropped because it belongs to the CR
  // that ended the dial command. The LF after abc follows no such CR and goes out as data.
  f.Say("\nabc\n", 10);
  EXPECT_EQ(f.out.to_line, "abc\n");
}

}  // namespace
}  // namespace cirra::testing
