// Black-box tests on build/cirra23 of what the start-up checks before it
// dials: base names, BullPath, text files as Linux writes them, FOSSIL.CFG
// in any case, a port another program has, a second run in the same
// directory, and --check.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;

Captured RunCirra(const std::vector<std::string>& args = {}) {
  return testing::RunCaptured(testing::Cirra23(), args, std::chrono::seconds(30));
}

// A set-up a run would start from: the built-in modem on port 1.
SetupFiles Good() {
  SetupFiles files;
  files.settings = {{"SysopName", "Jo Smith"},  {"ComPort", "1"},    {"BaudRate", "2400"},
                    {"DialCmd", "ATDT5551234"}, {"BusyTries", "1"},  {"TimeOut", "60"},
                    {"BullPath", "BULL\\"},     {"PlaneID", "AB12"}, {"Style", "2"}};
  files.report_types = {"SA", "FT", "!END!", "notes:"};
  files.requests = {"SA MIA MIAMI Miami", "FT SEA SEATTLE Seattle", "!END!", "notes: a.b c/d"};
  return files;
}
void WriteGood() { Good().Write(); }

// Every entry of the directory tree with its size and change time.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    out[e.path().string()] = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                             std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

class StartUpChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::Cirra23().empty() || !fs::exists(testing::Cirra23())) GTEST_SKIP() << "cirra23 not built";
  }
  TempDir dir_;
};

// Each of these once failed only after the call (a bulletin path), or
// wrote outside its directory (a base name), or lost every setting (a
// Linux editor's file): now the run ends before anything is dialled.
TEST_F(StartUpChecks, ProblemsEndTheRunBeforeAnythingIsDialled) {
  const std::string here = fs::current_path().string();
  struct Case {
    const char* what;
    std::function<void()> prepare;
    int exit_code;
    std::vector<std::string> expect;  // lines of the log
  };
  const Case cases[] = {
      {"no BullPath",
       [] { Good().Unset("BullPath").Write(); },
       1,
       {"■ Error! ■  No bulletin path: BullPath is missing or empty in QVCONFIG.DAT\n"}},
      {"blank BullPath",
       [] { Good().Set("BullPath", "   ").Write(); },
       1,
       {"■ Error! ■  No bulletin path: BullPath is missing or empty in QVCONFIG.DAT\n"}},
      {"missing bulletin directory",
       [] { Good().Set("BullPath", "C:\\NOWHERE\\WX\\").Write(); },
       3,
       {"Runtime error 003 at bulletin path C:\\NOWHERE\\WX\\ (/NOWHERE/WX/).\n"}},
      {"bulletin path is a file",
       [] { WriteBytes("FILE", "x"), Good().Set("BullPath", "FILE").Write(); },
       3,
       {"Runtime error 003 at bulletin path FILE\\ (" + here + "/FILE/).\n"}},
      {"path in a base name",
       [] { WriteBytes("REPORTS.DAT", "SA MIA ..\\..\\ESCAPED1\r\n"); },
       1,
       {"■ Error! ■  Base name ..\\..\\ESCAPED1 in REPORTS.DAT is not a DOS file name:\n",
        "            it holds a path separator.\n"}},
      {"slash", [] { WriteBytes("REPORTS.DAT", "SA MIA A/B\r\n"); }, 1, {"it holds a path separator.\n"}},
      {"drive", [] { WriteBytes("REPORTS.DAT", "SA MIA C:MIA\r\n"); }, 1, {"it holds a drive.\n"}},
      {"dot", [] { WriteBytes("REPORTS.DAT", "SA MIA ..\r\n"); }, 1, {"it holds a dot"}},
      {"wildcard", [] { WriteBytes("REPORTS.DAT", "SA MIA MIA*\r\n"); }, 1, {"it holds a wildcard.\n"}},
      {"NUL",
       [] { WriteBytes("REPORTS.DAT", std::string("SA MIA MI\0A\r\n", 12)); },
       1,
       {"Base name MI^@A in REPORTS.DAT", "it holds a control character.\n"}},
      {"65 characters",
       [] { WriteBytes("REPORTS.DAT", "SA MIA " + std::string(65, 'M') + "\r\n"); },
       1,
       {"it is longer than 64 characters.\n"}},
      {"second request",
       [] { WriteBytes("REPORTS.DAT", "SA MIA MIAMI\r\nFT SEA SEA.TXT\r\n"); },
       1,
       {"Base name SEA.TXT in REPORTS.DAT"}},
      {"Linux editor's configuration",
       [] { WriteBytes("QVCONFIG.DAT", "SysopName Jo Smith\nComPort 1\nBullPath NOWHERE\\\nStyle 2\n"); },
       3,
       {"■ Sysop Name:      Jo Smith\n", "■ Bulletin Style:  2\n", "Runtime error 003 at bulletin path NOWHERE\\ ("}},
      {"lowercase fossil.cfg",
       [] {
         fs::remove("FOSSIL.CFG");
         WriteBytes("fossil.cfg", "PORT 1 SERIAL /nonexistent/ttyQ\n");
       },
       1,
       {"Fossil driver is not loaded.\n", "Port 1: SERIAL /nonexistent/ttyQ: No such file or directory\n"}},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    WriteGood();
    c.prepare();
    Captured r = RunCirra();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out;
    for (const std::string& line : c.expect) EXPECT_NE(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_FALSE(fs::exists("LASTCALL.QVZ")) << c.what << ": nothing is dialled";
    EXPECT_FALSE(fs::exists("../ESCAPED1.$$$")) << c.what;
  }
}

// A getty or terminal program that has the modem keeps it.
TEST_F(StartUpChecks, PortAnotherProgramHoldsIsNotTaken) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ::grantpt(master);
  ::unlockpt(master);
  const std::string slave = ::ptsname(master);
  WriteGood();
  WriteBytes("FOSSIL.CFG", "PORT 1 SERIAL " + slave + "\n");
  {
    testing::DeviceHolder holder(slave);
    Captured r = RunCirra();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("♦ Fossil driver is not loaded.\nPort 1: SERIAL " + slave + ": in use by process " +
                         std::to_string(holder.pid)),
              std::string::npos)
        << r.out;
    Captured check = RunCirra({"--check"});
    EXPECT_EQ(check.exit_code, 1) << check.out;
    EXPECT_NE(check.out.find("PROBLEM: Fossil driver is not loaded.  Port 1: SERIAL " + slave + ": in use by process " +
                             std::to_string(holder.pid)),
              std::string::npos)
        << check.out;
  }
  Captured check = RunCirra({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("Port 1: SERIAL " + slave + ", free to open and lock\n"), std::string::npos) << check.out;
  ::close(master);
}

// Two runs in one directory: the second ends at once and touches nothing.
TEST_F(StartUpChecks, SecondRunInTheDirectoryEndsAtOnce) {
  fs::create_directory("run");
  fs::current_path("run");
  WriteGood();
  // The number leads to a loopback port where nobody listens: the first run redials for a minute.
  WriteBytes("FOSSIL.CFG", "PORT 1 MODEM\nPHONE 5551234 127.0.0.1:" + std::to_string(testing::RefusingPort()) + "\n");
  const fs::path first_log = fs::current_path().parent_path() / "first.log";
  testing::Child first(testing::Cirra23(), {}, fs::current_path(), first_log);
  ASSERT_TRUE(testing::WaitForText(first_log, "ATDT5551234", std::chrono::seconds(30))) << testing::FileText(first_log);
  const auto before = Snapshot();
  const auto started = std::chrono::steady_clock::now();
  Captured second = RunCirra();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(second.exit_code, 1) << second.out;
  EXPECT_TRUE(second.out.starts_with("Cirra: another run of Cirra (process ")) << second.out;
  EXPECT_NE(second.out.find("is going on in this directory; this run ends with exit code 1.\n"), std::string::npos);
  EXPECT_LT(took, std::chrono::seconds(2));
  // The first run's transcript may grow; nothing is made, replaced or removed.
  auto after = Snapshot();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, stamp] : before) {
    if (name == "./LASTCALL.QVZ") {
      EXPECT_EQ(after[name].substr(0, after[name].find(':')), stamp.substr(0, stamp.find(':')));
      continue;
    }
    EXPECT_EQ(after[name], stamp) << name;
  }
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(std::chrono::seconds(10)), 128 + SIGTERM);
  // With the first one gone the lock is free again.
  Captured check = RunCirra({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  fs::current_path("..");
}

// --check: every problem on a line of its own, nothing written or changed.
TEST_F(StartUpChecks, CheckReportsEveryProblemAndTouchesNothing) {
  WriteGood();
  {
    const auto before = Snapshot();
    Captured r = RunCirra({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.out.starts_with("Cirra v2.3 set-up check, configuration file QVCONFIG.DAT\n")) << r.out;
    EXPECT_NE(r.out.find("\n  ■ Bulletins:       BULL\\\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nPort 1: MODEM (the built-in modem)\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nNo problems found: a run would start.\n")) << r.out;
    EXPECT_EQ(r.out.find("PROBLEM"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(), before);
  }
  // A broken directory: a Linux editor's file, a missing bulletin
  // directory, a lowercase fossil.cfg naming a missing device, bad names.
  WriteBytes("QVCONFIG.DAT", "SysopName Jo Smith\nComPort 2\nBullPath C:\\NOWHERE\\\nStyle 2\n");
  WriteBytes("REPORTS.DAT", "SA MIA ..\\..\\ESCAPED1\r\nXX ORL ORLANDO\r\nFT SEA SEA.TXT\r\n");
  fs::remove("FOSSIL.CFG");
  WriteBytes("fossil.cfg", "PORT 2 SERIAL /nonexistent/ttyQ\n");
  const auto before = Snapshot();
  Captured r = RunCirra({"--check"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  const std::vector<std::string> lines = {
      "NOTE:    QVCONFIG.DAT has no CR: its lines are read as ending at LF (DOS writes CR LF).\n",
      "  ■ Comm Port:       2\n",
      "PROBLEM: Runtime error 003 at bulletin path C:\\NOWHERE\\ (/NOWHERE/).\n",
      "PROBLEM: Base name ..\\..\\ESCAPED1 in REPORTS.DAT is not a DOS file name: it holds a path separator.\n",
      "PROBLEM: Report type XX not found in the valid report list!\n",
      "PROBLEM: Base name SEA.TXT in REPORTS.DAT is not a DOS file name: it holds a dot (the style gives the "
      "extension).\n",
      "NOTE:    FOSSIL.CFG is read from fossil.cfg.\n",
      "PROBLEM: Fossil driver is not loaded.  Port 2: SERIAL /nonexistent/ttyQ: No such file or directory\n",
      "5 problems found: a run would not start.\n",
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    std::size_t found = r.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << r.out;
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_EQ(Snapshot(), before);
  // A missing file and an alternate configuration.
  fs::remove("QVREPORT.LST");
  WriteBytes("OTHER.CFG", "Style 12\r\nBullPath BULL\r\n");
  r = RunCirra({"--check", "OTHER.CFG"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("configuration file OTHER.CFG\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PROBLEM: File QVREPORT.LST is missing.  Cirra needs this file to execute.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PROBLEM: INVALID BULLETIN STYLE 12!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NOTE:    BullPath has no trailing backslash; the run adds one.\n"), std::string::npos) << r.out;
}

// The traps of a file edited on Linux: a line added with an LF-only
// editor to a DOS file joins the next line, and a key in another case is
// ignored. Both are named, with their lines; a run would still start.
TEST_F(StartUpChecks, CheckNamesMixedLineEndsAndKeysInAnotherCase) {
  SetupFiles files = Good();
  // Lines 7 and 8, before BullPath: a key in another case each.
  files.settings.insert(files.settings.begin() + 6, {{"BBSname", "The Board"}, {"debug", "Y"}});
  files.Set("BullPath", "BULL/").Write();
  WriteBytes("REPORTS.DAT",
             "SA MIA MIAMI Miami\r\nFT SEA SEATTLE Seattle\nSA BOS BOSTON\r\nSA ATL ATLANTA Atlanta\n!END!\r\n");
  const auto before = Snapshot();
  Captured r = RunCirra({"--check"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  for (const char* note : {
           "NOTE:    REPORTS.DAT mixes line ends: lines 2 and 4 end in LF alone, the rest in CR LF; the program "
           "reads each of them and the next as one line.\n",
           "NOTE:    QVCONFIG.DAT line 7: BBSname: did you mean BBSName? Keys count only as written; this line is "
           "ignored.\n",
           "NOTE:    QVCONFIG.DAT line 8: debug: did you mean Debug?",
       })
    EXPECT_NE(r.out.find(note), std::string::npos) << note << "\n" << r.out;
  EXPECT_EQ(r.out.find("QVCONFIG.DAT mixes"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("trailing backslash"), std::string::npos) << "BULL/ ends in a separator\n" << r.out;
  EXPECT_EQ(Snapshot(), before);
}

// --init writes a set-up that --check passes, and never writes over a
// set-up that is there: not even one name of it, in any case.
TEST_F(StartUpChecks, InitWritesAReadySetUpAndOverwritesNothing) {
  Captured r = RunCirra({"--init", "my bbs/weather"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with("Cirra: a new set-up in my bbs/weather, from the samples in ")) << r.out;
  for (const char* name : {"QVCONFIG.DAT", "REPORTS.DAT", "QVREPORT.LST", "FOSSIL.CFG"})
    EXPECT_EQ(testing::FileText(fs::path("my bbs/weather") / name),
              testing::FileText(fs::path(CIRRA_SAMPLE_FILES) / name))
        << name;
  EXPECT_TRUE(fs::is_directory("my bbs/weather/BULL"));
  EXPECT_TRUE(fs::is_empty("my bbs/weather/BULL"));
  fs::current_path("my bbs/weather");
  Captured check = RunCirra({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("\nPort 1: MODEM (the built-in modem)\n"), std::string::npos) << check.out;
  fs::current_path("../..");

  fs::create_directory("taken");
  WriteBytes("taken/reports.dat", "mine\r\n");
  const auto before = Snapshot();
  for (const char* dir : {"taken", "my bbs/weather"}) {
    Captured again = RunCirra({"--init", dir});
    EXPECT_EQ(again.exit_code, 1) << again.out;
    EXPECT_TRUE(again.out.ends_with("and --init overwrites nothing; nothing was written.\n")) << again.out;
  }
  EXPECT_NE(RunCirra({"--init", "taken"}).out.find("taken already holds reports.dat and"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace cirra::testing
