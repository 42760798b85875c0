// The built program with the Linux drivers: the built-in modem dialling a
// loopback port that refuses, and a serial device that is not there.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testkit/machine.h"

namespace cirra {
namespace {

using testing::TempDir;
using testing::WriteBytes;

std::string Binary() {
  const char* dir = std::getenv("CIRRA_BUILD_DIR");
  return dir == nullptr ? std::string() : std::string(dir) + "/cirra23";
}

// A loopback port where nobody listens: a connection to it is refused.
int RefusingPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

void WriteFiles(const std::string& fossil_cfg, int port) {
  WriteBytes("QVREPORT.LST", "SA\r\n");
  WriteBytes("REPORTS.DAT", "SA MIA MIAMI Miami\r\n");
  WriteBytes("QVCONFIG.DAT", "SysopName Jo Smith\r\nComPort " + std::to_string(port) +
                                 "\r\nBaudRate 2400\r\nDialCmd ATDT 555 1234\r\nInitCmd ATZ\r\n"
                                 "BusyTries 2\r\nTimeOut 1\r\nBullPath BULL\\\r\nPlaneID AB12\r\nStyle 1\r\n");
  WriteBytes("FOSSIL.CFG", fossil_cfg);
}

struct Result {
  int exit_code = -1;
  std::string out;
};

// Runs cirra23 in the current directory without a terminal.
Result RunCirra() {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  std::string binary = Binary();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    char* argv[] = {binary.data(), nullptr};
    ::execv(binary.c_str(), argv);
    ::_exit(127);
  }
  ::close(out[1]);
  Result r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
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
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return r;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

class ModemBlackBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Binary().empty() || !std::filesystem::exists(Binary())) GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
  }
  TempDir dir_;
};

TEST_F(ModemBlackBox, MissingSerialDeviceIsNoDriverWithItsReason) {
  WriteFiles("PORT 3 SERIAL /dev/cirra-no-such-tty\n", 3);
  Result r = RunCirra();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("\n\n♦ Fossil driver is not loaded.\n"
                       "Port 3: SERIAL /dev/cirra-no-such-tty: No such file or directory\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists("LASTCALL.QVZ"));  // before any modem work
}

TEST_F(ModemBlackBox, BadFossilCfgLineIsNoDriverNamingTheLine) {
  WriteFiles("PORT 1 MODEM\nPORT 2 TELEPHONE\n", 1);
  Result r = RunCirra();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("Port 1: FOSSIL.CFG line 2: unknown driver \"TELEPHONE\""), std::string::npos) << r.out;
}

// In a real terminal (a tmux pane), so that the attempt field can be seen:
// two dials, then the time-out exit with its screen and exit code 1.
TEST_F(ModemBlackBox, RefusedDialRedialsOnceThenTimesOut) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  WriteFiles("PORT 1 MODEM\nPHONE 5551234 127.0.0.1:" + std::to_string(RefusingPort()) + "\n", 1);
  const std::string tmux = "tmux -L cirra-modem-" + std::to_string(::getpid()) + " -f /dev/null ";
  const std::string script = "'" + Binary() + "'; echo \\$? > rc.txt; sleep 60";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 -c '" + dir_.path().string() + "' \"" + script + "\"")
                            .c_str()),
            0);
  bool saw_first = false, saw_second = false;
  std::string screen;
  for (int i = 0; i < 600 && !std::filesystem::exists("rc.txt"); ++i) {
    screen = Shell(tmux + "capture-pane -p -t 0");
    saw_first = saw_first || screen.find("Try:  #1") != std::string::npos;
    saw_second = saw_second || screen.find("Try:  #2") != std::string::npos;
    EXPECT_EQ(screen.find("Try:  #3"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  screen = Shell(tmux + "capture-pane -p -t 0");
  Shell(tmux + "kill-server 2>/dev/null");
  std::ifstream rc("rc.txt");
  std::stringstream code;
  code << rc.rdbuf();
  EXPECT_EQ(code.str(), "1\n");
  EXPECT_TRUE(saw_first);
  EXPECT_TRUE(saw_second);
  EXPECT_TRUE(screen.starts_with("Cirra Connection Timeout:  Exit Code 1!\n")) << screen;
  EXPECT_EQ(testing::ReadBytes("LASTCALL.QVZ"), "");
}

// The same without a terminal: the log ends with the time-out message.
TEST_F(ModemBlackBox, RefusedDialWithoutATerminal) {
  WriteFiles("PORT 1 MODEM\nPHONE 5551234 127.0.0.1:" + std::to_string(RefusingPort()) + "\n", 1);
  Result r = RunCirra();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with("Cirra Connection Timeout:  Exit Code 1!\n")) << r.out;
  EXPECT_EQ(testing::ReadBytes("LASTCALL.QVZ"), "");
}

}  // namespace
}  // namespace cirra
