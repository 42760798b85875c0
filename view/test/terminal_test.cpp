// cirraview on a real terminal (a tmux pane): the bulletin is drawn in its
// colours, CP437 as UTF-8, and the terminal's colours are reset after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testkit/machine.h"
#include "testkit/process.h"

namespace cirra::testing {
namespace {

TEST(CirraviewTerminal, DrawsTheBulletinInItsColours) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string program = (BuildDir() / "cirraview").string();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " not built";
  TempDir dir;
  WriteBytes("ZONE.BBS", "@0C@Miami\r\n@01@ \xC4\xC4\xC4\xC4\xD9\r\n@0B@Tonight\r\n");
  const std::string tmux = "tmux -L cirraview-test-" + std::to_string(::getpid()) + " -f /dev/null ";
  const std::string start = tmux + "new-session -d -x 90 -y 20 -c '" + dir.path().string() + "' \"'" + program +
                            "' ZONE.BBS; echo \\$? > rc.txt; sleep 60\"";
  ASSERT_EQ(std::system(start.c_str()), 0);
  for (int i = 0; i < 200 && !(std::filesystem::exists("rc.txt") && !FileText("rc.txt").empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string screen = Shell(tmux + "capture-pane -p -e -t 0");
  Shell(tmux + "kill-server 2>/dev/null");
  EXPECT_EQ(FileText("rc.txt"), "0\n");
  // tmux writes what it shows with its own SGR codes: bright red (91),
  // blue (34) and bright cyan (96) on black.
  EXPECT_NE(screen.find("\x1b[91m\x1b[40mMiami"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[34m ────┘"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[96mTonight"), std::string::npos) << screen;
}

}  // namespace
}  // namespace cirra::testing
