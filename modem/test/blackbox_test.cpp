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
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

std::string Binary() { return testing::Cirra23(); }

void WriteFiles(const std::string& fossil_cfg, int port) {
  SetupFiles files;
  files.Set("ComPort", std::to_string(port)).Set("DialCmd", "ATDT 555 1234").Set("TimeOut", "1").Set("Style", "1");
  files.report_types = {"SA"};
  files.requests = {"SA MIA MIAMI Miami"};
  files.fossil_cfg = fossil_cfg;
  files.Write();
}

using Result = testing::Captured;

// Runs cirra23 in the current directory without a terminal.
Result RunCirra() { return testing::RunCaptured(Binary(), {}, std::chrono::seconds(60)); }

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
  ASSERT_EQ(
      std::system((tmux + "new-session -d -x 80 -y 25 -c '" + dir_.path().string() + "' \"" + script + "\"").c_str()),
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

// The same without a terminal: the time-out message is the log's last
// before the line that says how the run ended.
TEST_F(ModemBlackBox, RefusedDialWithoutATerminal) {
  WriteFiles("PORT 1 MODEM\nPHONE 5551234 127.0.0.1:" + std::to_string(RefusingPort()) + "\n", 1);
  Result r = RunCirra();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("\nCirra Connection Timeout:  Exit Code 1!\nCirra ended "), std::string::npos) << r.out;
  // Each dial's result code is in the log, after the dial it answers.
  EXPECT_NE(r.out.find("■ Dial Out: in progress\nModem: BUSY\n■ Dial Out: finished\n■ Dial Out: in progress\n"
                       "Modem: BUSY\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(": exit code 1, no bulletins; wall time [0-9]+\\.[0-9] s\\.\n$")))
      << r.out;
  EXPECT_EQ(testing::ReadBytes("LASTCALL.QVZ"), "");
}

}  // namespace
}  // namespace cirra::testing
