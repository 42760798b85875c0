// The built program in a real terminal (a tmux pane): the grid is drawn
// with its colours, a small terminal gets the notice, and after every exit
// the terminal is back in its normal mode with the cursor shown.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/terminal.h"
#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

class TmuxRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* build = std::getenv("CIRRA_BUILD_DIR");
    if (build == nullptr || !std::filesystem::exists(std::string(build) + "/cirra23"))
      GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
    binary_ = std::string(build) + "/cirra23";
    socket_ = "cirra-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
  }

  std::string Tmux(const std::string& args) const { return "tmux -L " + socket_ + " -f /dev/null " + args; }

  // Starts the program in a pane of the given size; the pane's shell then
  // records the exit code and the terminal mode, and stays open.
  void Start(int columns, int rows, const std::string& program = {}) {
    std::string script = "'" + (program.empty() ? binary_ : program) +
                         "'; echo \\$? > rc.txt; stty -a > stty.txt; sleep 60";
    std::string cmd = Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c '" +
                           dir_.path().string() + "' \"" + script + "\"");
    // A server of this name that was just killed may still be going away:
    // the new one is tried again a few times.
    int rc = std::system(cmd.c_str());
    for (int tries = 0; rc != 0 && tries < 10; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      rc = std::system(cmd.c_str());
    }
    ASSERT_EQ(rc, 0) << cmd;
  }

  // Waits until the program has ended (rc.txt written).
  bool WaitForExit() {
    for (int i = 0; i < 300; ++i) {
      if (std::filesystem::exists("rc.txt") && std::filesystem::exists("stty.txt") && !FileText("stty.txt").empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool WaitForScreen(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (Capture(false).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Everything the pane has shown, its scrolled-off history included.
  std::string History() const { return Shell(Tmux("capture-pane -p -J -S - -E - -t 0")); }

  std::string Capture(bool with_colours) const {
    return Shell(Tmux(std::string("capture-pane -p ") + (with_colours ? "-e " : "") + "-t 0"));
  }

  void ExpectTerminalRestored() {
    std::string stty = FileText("stty.txt");
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_EQ(Shell(Tmux("display -p -t 0 '#{cursor_flag}'")), "1\n");
  }

  TempDir dir_;
  std::string binary_, socket_;
};

void WriteFiles(std::vector<std::string> requests) {
  SetupFiles files = SetupFiles::EndingAtTheModem();
  files.requests = std::move(requests);
  files.Write();
}

TEST_F(TmuxRun, DrawsTheScreenAndRestoresTheTerminal) {
  WriteFiles({"SA MIA MIAMI", "XX ORL ORLANDO"});
  Start(80, 25);
  ASSERT_TRUE(WaitForExit()) << Capture(false);
  EXPECT_EQ(FileText("rc.txt"), "1\n");
  std::string screen = Capture(false);
  EXPECT_TRUE(screen.starts_with("Cirra v2.3\n")) << screen;
  EXPECT_NE(screen.find("\n■ Sysop Name:      Jo Smith\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n■ Error! ■  Report type XX not found in the valid report list!\n"), std::string::npos)
      << screen;
  // Colours: the banner light cyan, the error light red.
  std::string coloured = Capture(true);
  std::size_t banner = coloured.find("Cirra v2.3");
  ASSERT_NE(banner, std::string::npos);
  EXPECT_NE(coloured.rfind("96m", banner), std::string::npos) << coloured.substr(0, banner + 10);
  std::size_t error = coloured.find("Error!");
  ASSERT_NE(error, std::string::npos);
  std::size_t sgr = coloured.rfind("\x1b[", error);
  EXPECT_NE(coloured.substr(sgr, error - sgr).find("91"), std::string::npos) << coloured.substr(sgr, 40);
  ExpectTerminalRestored();
}

// A terminal smaller than the grid (80x24 is the commonest default) gets
// the size notice, whole and wrapped to its width, and then every line of
// the run as plain text, as a log: the settings echo and the error.
TEST_F(TmuxRun, SmallTerminalGetsTheNoticeAndThenTheLines) {
  for (auto [columns, rows] : {std::pair{80, 24}, std::pair{70, 20}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    std::filesystem::remove("rc.txt");
    std::filesystem::remove("stty.txt");
    WriteFiles({"SA MIA MIAMI", "XX ORL ORLANDO"});
    Start(columns, rows);
    ASSERT_TRUE(WaitForExit()) << Capture(false);
    EXPECT_EQ(FileText("rc.txt"), "1\n");
    std::string all = History();
    std::size_t at = 0;
    for (const std::string& line : WrapText(SizeNotice(columns, rows), columns)) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns));
      std::size_t found = all.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << all;
      if (found != std::string::npos) at = found;
    }
    EXPECT_TRUE(all.starts_with("Cirra needs an 80x25 terminal")) << all;
    // The lines are the log's, its first and last line included.
    EXPECT_NE(all.find(".\nCirra 2.3 started "), std::string::npos) << all;
    EXPECT_NE(all.find("\nMaking sure all files are here...Done!\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\nCirra ended "), std::string::npos) << all;
    EXPECT_NE(all.find(": exit code 1, no bulletins; wall time "), std::string::npos) << all;
    EXPECT_NE(all.find("\n■ Sysop Name:      Jo Smith\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\n■ Error! ■  Report type XX not found in the valid report list!\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("Cirra needs", 1), std::string::npos) << "the notice comes once\n" << all;
    ExpectTerminalRestored();
    Shell(Tmux("kill-server") + " 2>/dev/null");
  }
}

// A terminal that shrinks below the grid during the run gets the notice
// and then the run's lines again.
TEST_F(TmuxRun, ShrunkTerminalGoesBackToLines) {
  WriteFiles({"SA MIA MIAMI"});
  Start(80, 25);
  ASSERT_TRUE(WaitForScreen("One moment... initializing the fossil.")) << Capture(false);
  Shell(Tmux("resize-window -t 0 -x 70 -y 20"));
  ASSERT_TRUE(WaitForExit()) << Capture(false);
  std::string all = History();
  std::size_t notice = all.rfind("Cirra needs an 80x25 terminal (this one is 70x20)");
  ASSERT_NE(notice, std::string::npos) << all;
  EXPECT_NE(all.find("■ Cirra aborted with an error code of 1!\n", notice), std::string::npos) << all;
  ExpectTerminalRestored();
}

TEST_F(TmuxRun, SigtermMidRunRestoresTheTerminal) {
  WriteFiles({"SA MIA MIAMI"});
  Start(80, 25);
  ASSERT_TRUE(WaitForScreen("One moment... initializing the fossil.")) << Capture(false);
  // The program is the pane shell's child.
  std::string shell_pid = Shell(Tmux("display -p -t 0 '#{pane_pid}'"));
  shell_pid.erase(shell_pid.find_last_not_of("\n") + 1);
  std::string children = FileText("/proc/" + shell_pid + "/task/" + shell_pid + "/children");
  ASSERT_FALSE(children.empty());
  ::kill(std::stoi(children), SIGTERM);
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(FileText("rc.txt"), "143\n");
  EXPECT_NE(Capture(false).find("One moment... initializing the fossil."), std::string::npos);
  EXPECT_NE(Capture(false).find("\nCirra stopped: SIGTERM received, exit code 143.\n"), std::string::npos)
      << Capture(false);
  ExpectTerminalRestored();
}

// A terminal made large enough during the run gets the whole screen.
TEST_F(TmuxRun, ResizedTerminalIsDrawnAnew) {
  WriteFiles({"SA MIA MIAMI"});
  Start(60, 20);
  ASSERT_TRUE(WaitForScreen("Cirra needs an 80x25 terminal")) << Capture(false);
  Shell(Tmux("resize-window -t 0 -x 80 -y 25"));
  ASSERT_TRUE(WaitForScreen("One moment... initializing the fossil.")) << Capture(false);
  std::string screen = Capture(false);
  EXPECT_TRUE(screen.starts_with("Cirra v2.3\n")) << screen;
  EXPECT_EQ(screen.find("Cirra needs"), std::string::npos) << screen;
  ASSERT_TRUE(WaitForExit());
}

// Ctrl-C typed in the program's terminal is SIGINT: exit code 130, the
// screen left as it was with a line below it that says so, the terminal
// restored.
TEST_F(TmuxRun, CtrlCEndsTheRun) {
  WriteFiles({"SA MIA MIAMI"});
  Start(80, 25);
  ASSERT_TRUE(WaitForScreen("One moment... initializing the fossil.")) << Capture(false);
  Shell(Tmux("send-keys -t 0 C-c"));
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(FileText("rc.txt"), "130\n");
  EXPECT_NE(Capture(false).find("■ Checking Bulletin Types... Done!"), std::string::npos);
  EXPECT_NE(Capture(false).find("\nCirra stopped: SIGINT received, exit code 130.\n"), std::string::npos)
      << Capture(false);
  ExpectTerminalRestored();
}

// Keys typed in a real terminal: arrow and function keys arrive as escape
// sequences and are decoded, a lone Esc is 27; the mode is restored after.
TEST_F(TmuxRun, KeysFromARealTerminal) {
  std::string probe = std::filesystem::path(binary_).parent_path() / "cirra_keyprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "cirra_keyprobe not built";
  Start(80, 25, probe);
  ASSERT_TRUE(WaitForScreen("ready"));
  for (const char* key : {"Up", "Escape", "F1", "PageDown", "x", "q"}) {
    Shell(Tmux(std::string("send-keys -t 0 ") + key));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ASSERT_TRUE(WaitForExit()) << Capture(false);
  EXPECT_NE(Capture(false).find("ready\n200 27 187 209 120\nend"), std::string::npos) << Capture(false);
  ExpectTerminalRestored();
}

// Esc typed in the real terminal during the connection wait: the abort
// message over the title row, the exit line inside the debug window, exit
// code 1, the terminal restored.
TEST_F(TmuxRun, EscInTheConnectionWaitAbortsTheRun) {
  // The number leads to a loopback port where nobody listens: busy, redial.
  SetupFiles files;
  files.Set("BusyTries", "3").Set("TimeOut", "60").Set("Style", "1").Set("Debug", "Y");
  files.fossil_cfg = "PORT 1 MODEM\nPHONE 5551234 127.0.0.1:" + std::to_string(RefusingPort()) + "\n";
  files.Write();
  Start(80, 25);
  bool waiting = false;
  for (int i = 0; i < 60 && !waiting; ++i) {
    waiting = WaitForScreen("Timeout Status:");
  }
  ASSERT_TRUE(waiting) << Capture(false);
  Shell(Tmux("send-keys -t 0 Escape"));
  ASSERT_TRUE(WaitForExit()) << Capture(false);
  EXPECT_EQ(FileText("rc.txt"), "1\n");
  std::string screen = Capture(false);
  EXPECT_TRUE(screen.starts_with("User Abort: <Esc> Pressed!")) << screen;
  EXPECT_NE(screen.find("│Cirra exiting with error level 1!"), std::string::npos) << screen;
  ExpectTerminalRestored();
}

// A run that completes clears its screen, as it must; one line under it
// then says how the run ended and where the bulletins are.
TEST_F(TmuxRun, ACompletedRunSaysWhereTheBulletinsAre) {
  const std::filesystem::path wxsim = std::filesystem::path(binary_).parent_path() / "wxsim";
  if (!std::filesystem::exists(wxsim)) GTEST_SKIP() << "wxsim not built";
  const auto service = testing::StartWxsim(dir_.path(), {"--calls", "1", "--reports", CIRRA_SAMPLE_REPORTS});
  const std::string port = service->ReadLine();
  ASSERT_FALSE(port.empty());
  SetupFiles files;
  files.DialLoopback(port);
  files.report_types = {"FCST", "CURR"};
  files.requests = {"FCST MIA MIAFC Miami", "CURR SEA SEACU Seattle"};
  files.Write();
  Start(80, 25);
  bool ended = false;
  for (int i = 0; i < 10 && !ended; ++i) ended = WaitForExit();  // a whole call: about 75 s
  ASSERT_TRUE(ended) << Capture(false);
  EXPECT_EQ(FileText("rc.txt"), "0\n");
  const std::string bull = (std::filesystem::canonical(dir_.path()) / "BULL").string();
  std::string screen = History();  // the line as one, however the terminal wrapped it
  EXPECT_TRUE(screen.starts_with("Cirra ended with exit code 0; bulletins in " + bull + ": MIAFC.BBS, SEACU.BBS."))
      << screen;
  EXPECT_EQ(screen.find("Cirra v2.3"), std::string::npos) << screen;
  ExpectTerminalRestored();
}

}  // namespace
}  // namespace cirra::testing
