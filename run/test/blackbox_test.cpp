// The built program run as a sysop's event would run it: in a directory of
// its files, standard input and output not terminals; exit codes and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit/machine.h"

namespace cirra {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Each test forks the built program, gathers its standard output and standard error through one
// pipe and compares the text and the exit status with what the run should give. RunCirra does the
// process work and WriteFiles lays down a set of input files that single cases then spoil. The
// child inherits the current directory, so files written by relative name before the fork are the
// ones it reads. The fixture skips its tests when Binary() names no existing file.
std::string Binary() {
  const char* dir = std::getenv("CIRRA_BUILD_DIR");
  return dir == nullptr ? std::string() : std::string(dir) + "/cirra23";
}

struct Result {
  int exit_code = -1;
  std::string out;
};

// Runs cirra23 in the current directory; `when` is called with the output
// so far and the child's pid each time more output arrives.
Result RunCirra(const std::vector<std::string>& args,
                const std::function<void(const std::string&, pid_t)>& when = {}) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  std::string binary = Binary();
  pid_t pid = ::fork();
  if (pid == 0) {
    // A signal mask survives both fork and exec, so a signal blocked in the test process would
    // stay blocked in the child and the signal test would wait for the deadline.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    // These are pointers into binary and copy, so neither string list may change before execv; the
    // copy exists because args is const and argv wants writable characters.
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's write end closed above, read reports end of file once the child's side is
  // closed; left open, the loop would run to the deadline.
  Result r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    // The 100 ms limit lets the deadline below be checked even while the child prints nothing.
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
      if (when) when(r.out, pid);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "cirra23 did not end";
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal maps above the 0-255 of real exit codes: SIGTERM (15) gives 1015 if it kills
  // the child, but 143 if the program itself exits with 128 + 15.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return r;
}

void WriteFiles() {
  // The single request uses the listed type SA, and no BBSName is given, which is why the signal
  // test expects that echo line empty.
  WriteBytes("QVREPORT.LST", "SA\r\nFT\r\n");
  WriteBytes("QVCONFIG.DAT",
             "SysopName Jo Smith\r\nComPort 1\r\nBaudRate 2400\r\nBullPath BULL\\\r\nPlaneID AB12\r\n");
  WriteBytes("REPORTS.DAT", "SA MIA MIAMI Miami\r\n");
}

class BlackBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Binary().empty() || !std::filesystem::exists(Binary())) GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
  }
  TempDir dir_;
};

TEST_F(BlackBox, ExitCodesAndMessagesWithoutATerminal) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> args;
    int exit_code;
    std::string expect;  // a line of the log
  };
  const Case cases[] = {
      {"no files", [] {}, {}, 1, "ERROR:  File QVREPORT.LST is missing.  Cirra needs this file to execute.\n"},
      {"usage", WriteFiles, {"-?"}, 1, "\nCIRRA23 [configfile] [-?]\n"},
      {"missing named file", WriteFiles, {"OTHER.CFG"}, 2, "\nRuntime error 002 at open OTHER.CFG.\n"},
      {"configuration is a directory",
       [] {
         WriteFiles();
         std::filesystem::remove("QVCONFIG.DAT");
         std::filesystem::create_directory("QVCONFIG.DAT");
       },
       {}, 5, "\nRuntime error 005 at open QVCONFIG.DAT.\n"},
      {"unlisted type",
       [] {
         WriteFiles();
         WriteBytes("REPORTS.DAT", "SA MIA MIAMI\r\nXX ORL ORLANDO\r\n");
       },
       {}, 1, "\n■ Error! ■  Report type XX not found in the valid report list!\n            Cirra halted with exit code 1.\n"},
  };
  for (const Case& c : cases) {
    // Empties the current directory so that no case sees files of the one before; it must
    // therefore be a scratch directory.
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    c.prepare();
    Result r = RunCirra(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.what << ": no terminal codes in a log";
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.what;
  }
}

TEST_F(BlackBox, NoFilesGivesExactlyTwoLines) {
  Result r = RunCirra({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Making sure all files are here...\n"
            "ERROR:  File QVREPORT.LST is missing.  Cirra needs this file to execute.\n");
}

// A signal in the middle of the run ends it with 128 + the signal, and the
// log says so; the settings echo is in the log as it was written.
TEST_F(BlackBox, SignalsEndTheRunWithTheirExitCode) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    WriteFiles();
    bool sent = false;
    Result r = RunCirra({}, [&](const std::string& out, pid_t pid) {
      // The callback gets all output so far, so a line split over two reads is still found, and
      // sent keeps later calls from signalling again.
      if (!sent && out.find("One moment... initializing the fossil.\n") != std::string::npos) {
        ::kill(pid, sig);
        sent = true;
      }
    });
    EXPECT_TRUE(sent) << r.out;
    EXPECT_EQ(r.exit_code, 128 + sig) << r.out;
    EXPECT_NE(r.out.find("■ Sysop Name:      Jo Smith\n■ BBS Name:        \n■ Comm Port:       1\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("received, exit code " + std::to_string(128 + sig) + ".\n"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace cirra
