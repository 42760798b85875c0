// build/cirra23 with a standard output nobody reads (a pager left on its
// first page, an event runner that stopped reading): the run goes on, a
// signal ends it at once, and its own bounds still end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A pipe whose buffer is already full: the next write to it would block.
struct FullPipe {
  FullPipe() {
    EXPECT_EQ(::pipe(fds), 0);
    int flags = ::fcntl(fds[1], F_GETFL);
    ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    std::string block(4096, 'x');
    while (::write(fds[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, flags);  // the child gets a blocking descriptor, as a shell would give it
  }
  ~FullPipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int fds[2] = {-1, -1};
};

class StalledLog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Cirra23().empty() || !fs::exists(Cirra23())) GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
  }
  // Files of a run whose modem dials a loopback port where nobody listens.
  void WriteFiles(const std::string& dial, int timeout) {
    SetupFiles files;
    files.Set("DialCmd", "ATDT" + dial).Set("BusyTries", "1").Set("TimeOut", std::to_string(timeout)).Set("Debug", "Y");
    files.report_types = {"FCST"};
    files.requests = {"FCST MIA MIAFC Miami"};
    files.Write();
  }
  TempDir dir_;
};

// Blocked in write() the run could not see its signals; now SIGTERM ends
// it at once with 128 + 15, the reader still not reading.
TEST_F(StalledLog, SigtermEndsTheRunAtOnce) {
  WriteFiles("127.0.0.1:" + std::to_string(RefusingPort()), 60);
  FullPipe pipe;
  pid_t pid = StartProcess(Cirra23(), {}, OutputTo(pipe.fds[1]));
  std::this_thread::sleep_for(std::chrono::seconds(3));  // well into the start-up
  ::kill(pid, SIGTERM);
  const auto sent = Clock::now();
  EXPECT_EQ(WaitOrKill(pid, std::chrono::seconds(5)), 128 + SIGTERM);
  EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1000));
  // The descriptor the child was given is left blocking for whoever shares it.
  EXPECT_EQ(::fcntl(pipe.fds[1], F_GETFL) & O_NONBLOCK, 0);
}

// The run's own bound fires though nobody reads its log: a service that
// goes silent after its first line ends the run with the silence exit.
// The reader comes back during the wait and gets the rest of the log, in
// which the message starts a line of its own after the prompt's echo.
TEST_F(StalledLog, TheSilenceBoundStillFires) {
  const fs::path wxsim = BuildDir() / "wxsim";
  if (!fs::exists(wxsim)) GTEST_SKIP() << "wxsim not built";
  const auto service = StartWxsim(
      dir_.path(), {"--calls", "1", "--silent-after-line", "1", "--log", (dir_.path() / "wx.log").string()});
  const std::string port = service->ReadLine();
  ASSERT_FALSE(port.empty());
  WriteFiles("127.0.0.1:" + port, 20);
  FullPipe pipe;
  pid_t pid = StartProcess(Cirra23(), {}, OutputTo(pipe.fds[1]));
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  // The call is connected and the service has gone silent: now read.
  ASSERT_TRUE(WaitForText(dir_.path() / "wx.log", "wxsim[1] <", std::chrono::seconds(60)));
  std::string log;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe.fds[0], buf, sizeof buf)) > 0;) log.append(buf, static_cast<std::size_t>(n));
  });
  // The start-up and dial take about 20 s, the silence bound 120 s more.
  EXPECT_EQ(WaitOrKill(pid, std::chrono::seconds(200)), 1);
  reader.join();
  // The call was connected: the service's first line is in the transcript.
  EXPECT_FALSE(ReadBytes("LASTCALL.QVZ").empty());
  EXPECT_NE(log.find("?\nERROR:  No answer from the service for 120 seconds.  Cirra halted with exit code 1!\n"),
            std::string::npos)
      << log.substr(log.find_first_not_of('x'));
  EXPECT_NE(log.find("\nCirra ended "), std::string::npos);
}

}  // namespace
}  // namespace cirra::testing
