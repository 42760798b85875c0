#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

#include "platform/keyboard_linux.h"
#include "testkit/virtual_platform.h"

namespace cirra::testing {
namespace {

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void Send(std::string_view s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

TEST(LinuxKeyboard, ReadsTheDescriptorAtMostEveryFewMilliseconds) {
  Pipe p;
  VirtualClock clock;
  LinuxKeyboard kb(p.fds[0], clock);
  EXPECT_FALSE(kb.KeyPressed());
  p.Send("\x1b[Aq");
  // A busy loop: within the poll interval the descriptor is not looked at
  // again; past it, within 64 calls.
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(kb.KeyPressed());
  clock.Advance(LinuxKeyboard::kPollIntervalMs);
  int calls = 1;
  while (!kb.KeyPressed()) ASSERT_LE(++calls, LinuxKeyboard::kCallsPerClockLook);
  EXPECT_EQ(kb.KeyRead(), 200);
  EXPECT_TRUE(kb.KeyPressed());  // the second key of the same read, at once
  EXPECT_EQ(kb.KeyRead(), 'q');
  // After a block the key test reads at once.
  p.Send("\x1b");
  kb.PollSoon();
  EXPECT_FALSE(kb.KeyPressed());  // maybe the start of a sequence
  clock.Advance(KeyDecoder::kEscQuietMs);
  ASSERT_TRUE(kb.KeyPressed());
  EXPECT_EQ(kb.KeyRead(), 27);
  // The other end closed: no key ever comes, and reading does not block.
  ::close(p.fds[1]);
  p.fds[1] = -1;
  kb.PollSoon();
  EXPECT_FALSE(kb.KeyPressed());
  EXPECT_EQ(kb.KeyRead(), 0);
}

}  // namespace
}  // namespace cirra::testing
