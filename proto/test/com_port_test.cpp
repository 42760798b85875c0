/*
 * Checks that COM-PORT-OPTION bodies are built and read byte for byte. One test compares encoded
 * commands with literal bytes; the other runs a table of bodies through Parse and compares the
 * command number and the printed text, then the speed and the sender.
 */
#include "proto/com_port.h"

#include <gtest/gtest.h>

#include <string>

namespace cirra::testing {
namespace {

using namespace comport;

// A list keeps embedded NULs, where a C string would end at the first one.
std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

TEST(ComPortTest, EncodesTheClientsCommandsAndTheServersAnswers) {
  // The speed is four bytes, high byte first: 2400 = 9 * 256 + 0x60. The server's form adds 100 to
  // the command, so 1 becomes 101.
  EXPECT_EQ(EncodeBaudrate(2400), S({1, 0, 0, 9, '\x60'}));
  EXPECT_EQ(EncodeBaudrate(115200, true), S({101, 0, 1, '\xC2', 0}));
  EXPECT_EQ(EncodeByte(kSetControl, kControlDtrOff), S({5, 9}));
  EXPECT_EQ(EncodeByte(kNotifyModemstate, kModemCarrier, true), S({107, '\x80'}));
}

TEST(ComPortTest, ParsesWhatIsWellFormedAndRefusesTheRest) {
  struct Case {
    std::string body;
    bool valid;
    std::uint8_t base;
    std::string described;
  };
  const Case cases[] = {
      {S({101, 0, 0, 9, '\x60'}), true, kSetBaudrate, "SET-BAUDRATE 2400"},
      {S({105, 8}), true, kSetControl, "SET-CONTROL 8"},
      {S({107, '\x80'}), true, kNotifyModemstate, "NOTIFY-MODEMSTATE 0x80"},
      {S({100}) + "ser2net", true, kSignature, "SIGNATURE \"ser2net\""},
      {S({11, '\x80'}), true, kSetModemstateMask, "SET-MODEMSTATE-MASK 0x80"},
      {S({108}), true, kFlowcontrolSuspend, "FLOWCONTROL-SUSPEND"},
      {"", false, 0, ""},
      {S({101, 0, 9}), false, 0, ""},  // a speed of three bytes
      {S({107}), false, 0, ""},        // no value
      {S({107, 1, 2}), false, 0, ""},  // two values
      {S({13, 1}), false, 0, ""},      // no such command
      {S({'\xFF', 1}), false, 0, ""},
  };
  for (const auto& c : cases) {
    auto m = Parse(c.body);
    ASSERT_EQ(m.has_value(), c.valid) << c.described;
    if (!m) continue;
    // Base takes the server's 100 off again: a body starting with 105 gives the same command as
    // one starting with 5.
    EXPECT_EQ(m->Base(), c.base);
    EXPECT_EQ(Describe(*m), c.described);
  }
  EXPECT_EQ(Parse(S({101, 0, 0, 9, '\x60'}))->Baudrate(), 2400u);
  EXPECT_TRUE(Parse(S({107, 0}))->FromServer());
  EXPECT_FALSE(Parse(S({7, 0}))->FromServer());
}

}  // namespace
}  // namespace cirra::testing
