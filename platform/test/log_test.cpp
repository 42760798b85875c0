#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/screen.h"
#include "platform/linux_platform.h"

namespace cirra {
namespace {

using namespace literals;

// What the log has written so far.
std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(LogSink, WritesTheConsoleStreamAsUtf8Lines) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  {
    LogSink log(fds[1]);
    Screen s;
    s.SetSink(&log);
    s.Write("■ Reading configuration file:  QVCONFIG.DAT   "_cp);
    EXPECT_EQ(Drain(fds[0]), "");  // an open line waits ...
    log.Flush();                    // ... until the run blocks
    EXPECT_EQ(Drain(fds[0]), "■ Reading configuration file:  QVCONFIG.DAT   ");
    s.WriteLine("■■ Done! ■■"_cp);
    EXPECT_EQ(Drain(fds[0]), "■■ Done! ■■\n");
    // Text from outside: controls become glyphs, bell and backspace are dropped.
    s.WriteLine("\x1b[2J\a\bok");
    EXPECT_EQ(Drain(fds[0]), "←[2Jok\n");
    // A fixed-cell message is a line of its own.
    s.Write("half");
    s.Note("User Abort: <Esc> Pressed!");
    EXPECT_EQ(Drain(fds[0]), "half\nUser Abort: <Esc> Pressed!\n");
    s.Write("left open");
    s.SetSink(nullptr);
  }
  EXPECT_EQ(Drain(fds[0]), "left open");  // written when the log goes
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace cirra
