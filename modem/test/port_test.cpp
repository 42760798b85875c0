// The port layer: the register blocks it builds and what it sends.
#include <gtest/gtest.h>

#include <string>

#include "modem/fossil.h"
#include "platform/stop.h"
#include "run/context.h"
#include "testkit/machine.h"
#include "testkit/sim_modem.h"

namespace cirra::testing {
namespace {

struct PortTest : ::testing::Test {
  SimModem modem;
  TestMachine machine{&modem};
  RunContext ctx{machine.platform()};
  PortTest() { modem.SetClock(machine.clock); }
};

TEST(LineParameterByteTest, SumOfTheTableValues) {
  struct Case {
    std::uint16_t speed;
    std::uint8_t data;
    char parity;
    std::uint8_t stop;
    std::uint8_t byte;
  };
  // Each field adds its part: 300 gives 40h, 'E' 18h, 7 data bits 02h and one stop bit 0, together
  // 5Ah. Values without an entry add 0: 9 data bits, 'X' and 3 stop bits leave just the A0h of
  // 2400, and 38400 and 110 come out like 19200.
  const Case cases[] = {
      {2400, 8, 'N', 1, 0xA3},  {150, 8, 'N', 1, 0x23},  {300, 7, 'E', 1, 0x5A},  {600, 5, 'o', 2, 0x6C},
      {1200, 6, 'e', 1, 0x99},  {4800, 8, 'O', 2, 0xCF}, {9600, 8, 'n', 1, 0xE3}, {19200, 8, 'N', 1, 0x03},
      {38400, 8, 'N', 1, 0x03}, {110, 8, 'N', 1, 0x03},  {2400, 9, 'X', 3, 0xA0}, {2400, 4, 'M', 0, 0xA0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineParameterByte(c.speed, c.data, c.parity, c.stop), c.byte)
        << c.speed << " " << int(c.data) << c.parity << int(c.stop);
  }
}

TEST_F(PortTest, RegisterBlocksCarryFunctionArgumentAndDriverPortOnly) {
  FossilSetLine(ctx, 1, 2400, 8, 'N', 1);
  FossilSetLine(ctx, 1, 0, 8, 'N', 1);  // speed 0: no call at all
  FossilSetDtr(ctx, 2, false);
  FossilInit(ctx, static_cast<std::uint8_t>(257 & 0xFF));
  FossilCarrier(ctx, 0);
  // Five requests make four calls, since the speed of 0 makes none; the indexes below follow from
  // that.
  ASSERT_EQ(modem.calls().size(), 4u);
  Registers set_line;
  set_line.ax = 0x00A3;
  Registers dtr;
  dtr.ax = 0x0600;
  // DX holds the port less one in 16 bits: port 2 gives 1, and port 0 wraps round.
  dtr.dx = 1;
  Registers init;
  init.ax = 0x0400;
  Registers status;
  status.ax = 0x0300;
  status.dx = 0xFFFF;  // port 0 is driver port FFFFh
  EXPECT_EQ(modem.calls()[0].in, set_line);
  EXPECT_EQ(modem.calls()[1].in, dtr);
  EXPECT_EQ(modem.calls()[2].in, init);  // 257 counts as port 1
  EXPECT_EQ(modem.calls()[3].in, status);
}

TEST_F(PortTest, SendLineAddsCrLf) {
  // An empty text still sends its line end, and 255 characters go out uncut as 257 bytes.
  FossilSendLine(ctx, 1, Text());
  EXPECT_EQ(modem.sent(), "\r\n");
  Text full(255, 'x');
  FossilSendLine(ctx, 1, full);
  EXPECT_EQ(modem.sent().size(), 2u + 257u);
  EXPECT_EQ(modem.sent().substr(2), std::string(255, 'x') + "\r\n");
}

TEST_F(PortTest, ReceiveWaitsInIdleStepsUntilACharacterComes) {
  machine.waiter.OnWait([&] {
    // Five idle steps of 10 ms bring the clock to exactly 50. With a step that jumped over this
    // value no character would be injected, and the receive would go on waiting.
    if (machine.clock.NowMs() == 50) modem.Inject("Z");
  });
  EXPECT_FALSE(FossilDataReady(ctx, 1));
  EXPECT_EQ(FossilReceiveChar(ctx, 1), 'Z');
  EXPECT_EQ(machine.waiter.idles(), 5);
  EXPECT_TRUE(FossilOutputEmpty(ctx, 1));
}

// A driver that serves nothing and says why.
struct MissingDevice : FossilDriver {
  // The empty registers carry no signature, so FossilInit takes the driver as missing and shows
  // the text of NoDriverReason.
  Registers Int14(const Registers&) override { return {}; }
  std::string NoDriverReason(std::uint16_t driver_port) override {
    return "SERIAL /dev/ttyS" + std::to_string(driver_port) + ": No such file or directory";
  }
};

TEST(FossilInitTest, NoDriverEndsTheRunWithTheMessageAndTheReason) {
  MissingDevice missing;
  TestMachine machine(&missing);
  RunContext ctx(machine.platform());
  EXPECT_EQ(testing::RunStep([&] { FossilInit(ctx, 2); }), 1);
  // Both numberings appear: the caller's port 2 in the message, and driver port 1 in the reason,
  // as ttyS1.
  EXPECT_EQ(machine.screen.Dump(),
            "\n\xE2\x99\xA6 Fossil driver is not loaded.\n"
            "Port 2: SERIAL /dev/ttyS1: No such file or directory" +
                std::string(22, '\n'));
}

}  // namespace
}  // namespace cirra::testing
