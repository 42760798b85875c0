// The built program and the signals: every signal that would end it at once
// ends it by the stop path instead (its message in the log, exit 128 +
// signal), a log reader that goes away does not end it, and a file-size
// limit makes a write fail as a disk write error (error 101) in a terminal
// that is restored afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testkit/machine.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// A run that reaches the modem initialisation and ends there (BusyTries 0).
void WriteFiles() { SetupFiles::EndingAtTheModem().Write(); }

class SignalExit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(testing::Cirra23())) GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
  }
  TempDir dir_;
};

TEST_F(SignalExit, EveryStoppingSignalEndsTheRunLikeSigterm) {
  const std::pair<int, const char*> signals[] = {
      {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGPIPE, "SIGPIPE"}};
  for (const auto& [signal, signal_name] : signals) {
    // Copies the lambda below can capture (C++20 allows capturing the
    // bindings themselves; clang 14 does not yet).
    const int sig = signal;
    const char* const name = signal_name;
    SCOPED_TRACE(name);
    WriteFiles();
    bool sent = false;
    testing::Captured r = testing::RunCaptured(
        testing::Cirra23(), {}, seconds(30), [&](const std::string& out, pid_t pid) {
          if (!sent && out.find("One moment... initializing the fossil.\n") != std::string::npos) {
            ::kill(pid, sig);
            sent = true;
          }
        });
    EXPECT_TRUE(sent) << r.out;
    EXPECT_EQ(r.exit_code, 128 + sig) << r.out;
    EXPECT_NE(
        r.out.find(std::string("Cirra stopped: ") + name + " received, exit code " + std::to_string(128 + sig) + ".\n"),
        std::string::npos)
        << r.out;
  }
}

// The run's own SIGPIPE (its log written to a pipe nobody reads any more)
// is not a stop: the run goes on to its own end.
TEST_F(SignalExit, ALogReaderThatGoesAwayDoesNotEndTheRun) {
  WriteFiles();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // Standard error stays the test's own: only the log's reader goes away.
  pid_t pid = testing::StartProcess(testing::Cirra23(), {}, testing::OutputTo(out[1], 2), {out[0], out[1]});
  ::close(out[1]);
  char buf[16];
  EXPECT_GT(::read(out[0], buf, sizeof buf), 0);
  ::close(out[0]);
  int status = 0;
  for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the run did not end";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the end of a run with BusyTries 0
}

// wxsim on a free loopback port for one call, logging to wx.log.
std::unique_ptr<testing::Child> StartService(const fs::path& dir, std::vector<std::string> options) {
  std::vector<std::string> args = {
      "--calls", "1", "--reports", CIRRA_SAMPLE_REPORTS, "--log", (dir / "wx.log").string()};
  args.insert(args.end(), options.begin(), options.end());
  return testing::StartWxsim(dir, args);
}

// The files of a one-report call to the service through the built-in modem.
bool WriteCallFiles(testing::Child& wxsim) {
  std::string port = wxsim.ReadLine();
  if (port.empty()) return false;
  testing::SetupFiles().DialLoopback(port).Write();
  return true;
}

// A real call against wxsim in a tmux pane whose shell sets a file-size
// limit of 1 KiB for the program: a file of the run outgrows it.
TEST_F(SignalExit, AFileSizeLimitEndsAsDiskWriteErrorWithTheTerminalRestored) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const auto wxsim = StartService(dir_.path(), {});
  ASSERT_TRUE(WriteCallFiles(*wxsim));

  const std::string socket = "cirra-fsize-" + std::to_string(::getpid());
  auto tmux = [&](const std::string& args) { return "tmux -L " + socket + " -f /dev/null " + args; };
  std::string script = "(ulimit -f 1; exec '" + testing::Cirra23() +
                       "'); echo \\$? > rc.txt; stty -a > stty.txt; sleep 60";
  std::string cmd = tmux("new-session -d -x 80 -y 25 -c '" + dir_.path().string() + "' \"" + script + "\"");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  bool ended = false;
  for (int i = 0; i < 1800 && !ended; ++i) {
    ended = fs::exists("stty.txt") && !FileText("stty.txt").empty();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string screen = Shell(tmux("capture-pane -p -t 0"));
  std::string cursor = Shell(tmux("display -p -t 0 '#{cursor_flag}'"));
  Shell(tmux("kill-server") + " 2>/dev/null");
  ASSERT_TRUE(ended) << screen;
  EXPECT_EQ(FileText("rc.txt"), "101\n") << screen;
  EXPECT_NE(screen.find("Runtime error 101 at write "), std::string::npos) << screen;
  std::string stty = FileText("stty.txt");
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_EQ(cursor, "1\n");
  EXPECT_EQ(wxsim->Wait(seconds(10)), 0);
}

// A signal in the middle of the call: the built-in modem closes its
// connection at the DTR drop, while the run still holds DTR low, so the
// service sees the caller hang up before the program has ended.
TEST_F(SignalExit, ASignalDuringTheCallHangsUpBeforeTheRunEnds) {
  const auto wxsim = StartService(dir_.path(), {"--cps", "150"});
  ASSERT_TRUE(WriteCallFiles(*wxsim));
  testing::Child cirra(testing::Cirra23(), {}, dir_.path(), dir_.path() / "run.log");
  ASSERT_TRUE(testing::WaitForText(dir_.path() / "wx.log", "* report 1", seconds(120))) << FileText("run.log");
  cirra.Signal(SIGUSR1);
  ASSERT_TRUE(testing::WaitForText(dir_.path() / "wx.log", "* the caller hung up", seconds(2))) << FileText("wx.log");
  EXPECT_EQ(cirra.Wait(seconds(0)), -1) << "the connection stayed until the program had ended";
  EXPECT_EQ(cirra.Wait(seconds(30)), 128 + SIGUSR1) << FileText("run.log");
  EXPECT_EQ(wxsim->Wait(seconds(10)), 0);
}

}  // namespace
}  // namespace cirra::testing
