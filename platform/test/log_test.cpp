#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "console/screen.h"
#include "platform/linux_platform.h"
#include "platform/log_writer.h"

namespace cirra::testing {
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
    log.Flush();                   // ... until the run blocks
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

// A window cleared or set moves the console cursor to a line start without
// a line end: the log starts a new line too, so a message never sticks to
// the echo before it.
TEST(LogSink, AClearedWindowStartsANewLine) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  {
    LogSink log(fds[1]);
    Screen s;
    s.SetSink(&log);
    s.Write("Plane id?");
    s.ClrScr();
    s.WriteLine("ERROR:  No answer from the service for 120 seconds.");
    s.ClrScr();  // at a line start already: no empty line
    s.Write("one");
    s.SetWindow(1, 1, 80, 24);
    s.WriteLine("two");
    s.SetSink(nullptr);
  }
  EXPECT_EQ(Drain(fds[0]), "Plane id?\nERROR:  No answer from the service for 120 seconds.\none\ntwo\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

// A reader that stops reading: appending never blocks, the backlog stays
// bounded, whole lines are dropped, and once the reader reads again a line
// says how many. The descriptor itself stays blocking for its other users.
TEST(LogWriter, AStalledReaderLosesWholeLinesAndIsToldHowMany) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // a blocking pipe, as a shell makes it
  std::string written;
  std::size_t lines = 0;
  {
    LogWriter w(fds[1]);
    // Far more than the pipe and the backlog hold together.
    for (; lines < 20000; ++lines) {
      std::string line = "line " + std::to_string(lines) + " " + std::string(40, '.') + "\n";
      w.Append(line);
      w.Flush();
    }
    EXPECT_LE(w.Backlog(), LogWriter::kBacklogLimit);
    EXPECT_GT(w.DroppedLines(), 0u);
    EXPECT_TRUE(w.Stalled());
    EXPECT_EQ(::fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    // The reader reads everything there is; output flows again.
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    written = Drain(fds[0]);
    w.Flush();
    written += Drain(fds[0]);
    w.Append("after\n");
    w.Flush();
    written += Drain(fds[0]);
    EXPECT_EQ(w.DroppedLines(), 0u);
  }
  // Every line that came is whole and in order; the notice comes before "after".
  std::size_t last = 0, count = 0, pos = 0;
  std::string notice;
  while (pos < written.size()) {
    std::size_t nl = written.find('\n', pos);
    ASSERT_NE(nl, std::string::npos) << "a cut line at the end";
    std::string line = written.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.starts_with("line ")) {
      ASSERT_EQ(line.size(), line.find(' ', 5) + 41) << line;
      std::size_t n = std::stoul(line.substr(5));
      if (count > 0) {
        EXPECT_GT(n, last);
      }
      last = n;
      ++count;
    } else if (line.starts_with("Cirra: ")) {
      notice = line;
    } else {
      EXPECT_EQ(line, "after");
      EXPECT_FALSE(notice.empty()) << "the notice comes first";
    }
  }
  EXPECT_LT(count, lines);
  EXPECT_EQ(notice,
            "Cirra: " + std::to_string(lines - count) + " log lines dropped while standard output was not read.");
  ::close(fds[0]);
  ::close(fds[1]);
}

// A socket cannot be opened anew: it is made non-blocking for the log's
// time and given back as it was.
TEST(LogWriter, ASocketIsGivenBackBlocking) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    LogWriter w(fds[1]);
    for (int i = 0; i < 100000 && !w.Stalled(); ++i) {
      w.Append(std::string(100, 'z') + "\n");
      w.Flush();
    }
    EXPECT_TRUE(w.Stalled());  // a full socket: the write came back instead of blocking
  }
  EXPECT_EQ(::fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A line longer than the backlog, held open, is cut at the bound and ended:
// the backlog never grows past the limit and the slack of one line.
TEST(LogWriter, AnEndlessLineIsCutAtTheBound) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    LogWriter w(fds[1]);
    w.Append("start ");
    w.Flush();
    for (int i = 0; i < 10000; ++i) {
      w.Append(std::string(100, 'y'));
      w.Flush();
    }
    EXPECT_LE(w.Backlog(), LogWriter::kBacklogLimit + LogWriter::kLineSlack);
    w.Append("\n");
    EXPECT_EQ(w.DroppedLines(), 1u);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace cirra::testing
