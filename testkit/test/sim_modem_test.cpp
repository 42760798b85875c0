/*
 * Checks the simulated modem by register calls against a scripted far end, on a clock that moves
 * only through Advance. Delays can so be tested to the millisecond: each dial test sends a
 * command, moves the clock and drains what the modem answered.
 */
#include "testkit/sim_modem.h"
#include "testkit/fossil_calls.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/scripted_remote.h"
#include "testkit/virtual_platform.h"

namespace cirra::testing {
namespace {

// Drives the driver by its registers, as the port layer does.
struct Bench {
  // Declared first because modem is built on it and keeps following it.
  VirtualClock clock;
  SimModem modem{clock};
  ScriptedRemote remote;
  Bench() { modem.SetRemote(&remote); }

  Registers Call(std::uint8_t ah, std::uint8_t al = 0) { return FossilCall(modem, ah, al); }
  void Send(std::string_view s) { SendBytes(modem, s); }
  bool Carrier() { return testing::Carrier(modem); }
  std::string Drain() {
    std::string got;
    // The status is asked before each receive, since a receive on an empty buffer answers
    // would-wait and not a byte.
    while ((Call(kFossilStatus).ah() & kStatusDataReadyAh) != 0)
      got.push_back(static_cast<char>(Call(kFossilReceiveChar).al()));
    return got;
  }
};

TEST(SimModemTest, AnswersTheSignatureAndRecordsEveryBlock) {
  Bench b;
  Registers in;
  in.set_ah(kFossilInit);
  in.dx = 0;
  EXPECT_EQ(b.modem.Int14(in).ax, kFossilSignature);
  EXPECT_EQ(b.Call(kFossilReceiveChar).ah(), kFossilWouldWaitAh);  // nothing received
  ASSERT_EQ(b.modem.calls().size(), 2u);
  EXPECT_EQ(b.modem.calls()[0].in, in);
  b.modem.SetNoDriver(true);
  EXPECT_NE(b.modem.Int14(in).ax, kFossilSignature);
}

TEST(SimModemTest, DialAnswersAfterItsDelayThenCarriesDataBothWays) {
  Bench b;
  b.remote.SendAt(500, "Welcome\r\n");
  b.modem.ScriptDials({{DialOutcome::Kind::kAnswer, 3000}});
  b.Call(kFossilSetLine, 0xA3);
  b.Send("ATDT555 1234\r");
  EXPECT_EQ(b.modem.dials(), (std::vector<std::string>{"555 1234"}));
  // One millisecond short of 3000 the dial is still open; the next one makes it due, as the line
  // tests now >= due.
  b.clock.Advance(2999);
  EXPECT_FALSE(b.Carrier());
  b.clock.Advance(1);
  EXPECT_TRUE(b.Carrier());
  EXPECT_EQ(b.Drain(), "ATDT555 1234\r\r\nCONNECT 2400\r\n");
  // The far end's 500 ms run from the answer at 3000, not from time 0, or the first drain would
  // have held the greeting too.
  b.clock.Advance(500);
  EXPECT_EQ(b.Drain(), "Welcome\r\n");
  b.Send("QV1234\r\n");
  EXPECT_EQ(b.remote.received(), "QV1234\r\n");
  // Lowering DTR hangs up.
  b.Call(kFossilDtr, 0);
  EXPECT_FALSE(b.Carrier());
  EXPECT_EQ(b.Drain(), "\r\nNO CARRIER\r\n");
}

TEST(SimModemTest, BusyAndRemoteDrop) {
  Bench b;
  b.remote.DropAt(1000);
  b.modem.ScriptDials({{DialOutcome::Kind::kBusy, 200}, {DialOutcome::Kind::kAnswer, 0}});
  b.Send("ATE0\rATDT1\r");
  b.clock.Advance(200);
  EXPECT_FALSE(b.Carrier());
  EXPECT_EQ(b.Drain(), "ATE0\r\r\nOK\r\n\r\nBUSY\r\n");  // echo on until E0 has run
  b.Send("ATDT1\r");
  EXPECT_TRUE(b.Carrier());
  b.clock.Advance(1000);
  EXPECT_FALSE(b.Carrier());
  EXPECT_EQ(b.Drain(), "\r\nCONNECT 19200\r\n\r\nNO CARRIER\r\n");
  // Two dials but one connect: the busy one never reached the far end.
  EXPECT_EQ(b.remote.connects(), 1);
}

TEST(SimModemTest, NeverAnsweredDialEndsAfterTheModemsCarrierWait) {
  Bench b;
  b.modem.SetFallbackDial({DialOutcome::Kind::kNoAnswer, 0});
  // S7 counts seconds: 10 gives a wait of 10000 ms, so 9999 is still too early.
  b.Send("ATE0S7=10\rATDT1\r");
  b.clock.Advance(9999);
  EXPECT_FALSE(b.Carrier());
  EXPECT_EQ(b.Drain(), "ATE0S7=10\r\r\nOK\r\n");
  b.clock.Advance(1);
  EXPECT_EQ(b.Drain(), "\r\nNO CARRIER\r\n");
}

}  // namespace
}  // namespace cirra::testing
