// Whole start-up runs on the virtual machine, checked on the screen grid.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program/run_program.h"
#include "run/context.h"
#include "run/status_monitor.h"
#include "testkit/machine.h"
#include "testkit/setup_files.h"
#include "testkit/sim_modem.h"

namespace cirra::testing {
namespace {

constexpr std::uint8_t kLightCyanAttr = 0x0B, kLightRedAttr = 0x0C, kYellowAttr = 0x0E, kWhiteAttr = 0x0F,
                       kBlinkingRedAttr = 0x84;

const char* const kConfig =
    "; Cirra configuration\r\n"
    "SysopName Jo  Smith\r\n"
    "BBSName The Weather Board\r\n"
    "ComPort 2\r\n"
    "BaudRate 38400\r\n"
    "InitCmd ATZ\r\n"
    "DialCmd ATDT5551234\r\n"
    "BusyTries 3\r\n"
    "TimeOut 60\r\n"
    "BullPath C:\\BULL\r\n"
    "PlaneID qv42\r\n"
    "KeepTrans Y\r\n"
    "Style 1\r\n";

void WriteFiles(const std::string& config = kConfig) {
  WriteBytes("QVREPORT.LST", "SA\r\nFT\r\n");
  WriteBytes("QVCONFIG.DAT", config);
  WriteBytes("REPORTS.DAT", "SA MIA MIAMI Miami Weather\r\nFT MIA MIAFT\r\n");
}

// The screen rows 1-25 as text, trailing blanks removed.
std::vector<std::string> Rows(const Screen& s) {
  std::vector<std::string> rows;
  std::istringstream in(s.Dump());
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  rows.resize(kScreenRows);
  return rows;
}

// The first row at or after `from` that starts with text, or 0.
int RowStarting(const Screen& s, std::string_view text, int from = 1) {
  for (int row = from; row <= kScreenRows; ++row)
    if (s.RowText(row).starts_with(text)) return row;
  return 0;
}

// Runs the program and keeps the screen as it stood during the 5-second
// pause before the port set-up: the whole console phase up to that point.
struct StartUpRun {
  int exit_code = -1;
  std::optional<Screen> before_port;
};

StartUpRun RunUntilPort(TestMachine& m, const std::vector<std::string>& args = {}) {
  StartUpRun run;
  m.waiter.OnWait([&] {
    if (!run.before_port && !m.waiter.pauses().empty() && m.waiter.pauses().back() == 5000) run.before_port = m.screen;
  });
  run.exit_code = m.Run(args);
  return run;
}

TEST(StartUp, BannerConfigurationEchoAndCheckOnTheGrid) {
  TestMachine m;
  WriteFiles();
  StartUpRun run = RunUntilPort(m);
  ASSERT_TRUE(run.before_port) << m.screen.Dump();
  const Screen& s = *run.before_port;
  const std::vector<std::string> want = {
      "Cirra v2.3",
      "Unattended weather bulletins for your bulletin board system.",
      "Linux edition: modem, telnet or serial server, from a BBS event or by hand.",
      "",
      "■ Reading configuration file:  QVCONFIG.DAT   ■■ Done! ■■",
      "",
      "■ Sysop Name:      Jo  Smith",
      "■ BBS Name:        The Weather Board",
      "■ Comm Port:       2",
      "■ Baud Rate:       -27136",
      "■ Init Command:    ATZ",
      "■ Dial Command:    ATDT5551234",
      "■ Busy Retries:    3",
      "■ Time Out:        60",
      "■ Bulletins:       C:\\BULL",
      "■ Plane ID:        QV42",
      "■ Keep Logfile:    TRUE",
      "■ Finish Offhook:  FALSE",
      "■ Bulletin Style:  1",
      "■ Debug Mode:      FALSE",
      "",
      "■ Checking Bulletin Types... Done!",
      "",
      "One moment... initializing the fossil.",
      "",
  };
  EXPECT_EQ(Rows(s), want);
  EXPECT_EQ(s.At(1, 1).attr, kLightCyanAttr);
  EXPECT_EQ(s.At(1, 2).attr, kWhiteAttr);
  EXPECT_EQ(s.At(1, 5).attr, kWhiteAttr);
  EXPECT_EQ(s.At(20, 20).attr, kWhiteAttr);
  EXPECT_FALSE(s.CursorVisible());
  // The fixed pauses so far: 1 s after the banner, then the 5 s before the port.
  EXPECT_EQ(m.waiter.pauses().at(0), 1000);
  EXPECT_EQ(m.waiter.pauses().at(1), 5000);
}

TEST(StartUp, MissingFilesAreReportedInOrder) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> args;
    const char* missing;
  };
  const Case cases[] = {
      {{}, {}, "QVREPORT.LST"},
      {{"QVCONFIG.DAT", "REPORTS.DAT"}, {}, "QVREPORT.LST"},
      {{"QVREPORT.LST"}, {}, "QVCONFIG.DAT"},
      {{"QVREPORT.LST", "OTHER.CFG", "REPORTS.DAT"}, {"OTHER.CFG"}, "QVCONFIG.DAT"},
      {{"QVREPORT.LST", "QVCONFIG.DAT"}, {"-?"}, "REPORTS.DAT"},  // before the usage screen
  };
  for (const Case& c : cases) {
    TestMachine m;
    for (const std::string& name : c.present) WriteBytes(name, "");
    EXPECT_EQ(m.Run(c.args), 1);
    const Screen& s = m.screen;
    EXPECT_EQ(Rows(s)[0], "Making sure all files are here...");
    EXPECT_EQ(Rows(s)[1], std::string("ERROR:  File ") + c.missing + " is missing.  Cirra needs this file to execute.");
    EXPECT_EQ(Rows(s)[2], "");
    EXPECT_EQ(s.At(1, 1).attr, kYellowAttr);
    EXPECT_EQ(s.At(1, 2).attr, kBlinkingRedAttr);
    EXPECT_EQ(s.At(7, 2).attr, kYellowAttr);
    EXPECT_EQ(s.TextAttr(), kWhiteAttr);
    EXPECT_TRUE(s.CursorVisible());
  }
}

TEST(StartUp, FilesFoundMakeOneLine) {
  TestMachine m;
  WriteFiles();
  RunContext ctx(m.platform());
  CheckRequiredFiles(ctx);
  EXPECT_EQ(Rows(m.screen)[0], "Making sure all files are here...Done!");
  EXPECT_EQ(m.screen.CursorRow(), 2);
}

TEST(StartUp, UsageScreen) {
  TestMachine m;
  WriteFiles();
  EXPECT_EQ(m.Run({"-?", "ignored"}), 1);
  const Screen& s = m.screen;
  const std::vector<std::string> rows = Rows(s);
  const std::vector<std::string> want = {
      "Cirra v2.3",
      "Unattended weather bulletins for your bulletin board system.",
      "Linux edition: modem, telnet or serial server, from a BBS event or by hand.",
      "",
      "",
      "Internal Program ID:  CIRRA23",
      "",
      "Command Syntax:",
      "",
      "CIRRA23 [configfile] [-?]",
      "",
      "configfile - Name of an alternate configuration file to use for",
      "             Cirra operational parameters.",
      "",
      "-?         - Gets you this screen.",
      "",
      "Technical help: cirra23(1) and README.md; cirra23 --help lists every option.",
      "Samples: share/cirra/samples beside the program (not found).",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
  };
  EXPECT_EQ(rows, want);
  EXPECT_EQ(s.At(1, 6).attr, kLightCyanAttr);
  EXPECT_EQ(s.At(1, 8).attr, kYellowAttr);
  EXPECT_EQ(s.At(1, 10).attr, kWhiteAttr);
  EXPECT_EQ(s.At(1, 15).attr, kWhiteAttr);
  EXPECT_EQ(s.At(1, 17).attr, kLightCyanAttr);
  EXPECT_EQ(s.TextAttr(), kWhiteAttr);
  EXPECT_TRUE(s.CursorVisible());
}

TEST(StartUp, OnlyTheFirstArgumentCounts) {
  {
    // OTHER.CFG is read and the -? after it is ignored.
    TestMachine m;
    WriteFiles();
    WriteBytes("OTHER.CFG", "SysopName Other Sysop\r\nStyle 1\r\nBullPath C:\\BULL\r\n");
    StartUpRun run = RunUntilPort(m, {"OTHER.CFG", "-?"});
    ASSERT_TRUE(run.before_port);
    EXPECT_EQ(RowStarting(*run.before_port, "Internal Program ID"), 0);
    EXPECT_NE(RowStarting(*run.before_port, "■ Reading configuration file:  OTHER.CFG   ■■ Done! ■■"), 0);
    EXPECT_NE(RowStarting(*run.before_port, "■ Sysop Name:      Other Sysop"), 0);
  }
  {
    // Arguments split at blanks as DOS splits them: " -? x" is -? first.
    TestMachine m;
    WriteFiles();
    EXPECT_EQ(m.Run({" -? x"}), 1);
    EXPECT_NE(RowStarting(m.screen, "Internal Program ID:  CIRRA23"), 0);
  }
  // /? and -h are file names; no such file is the input/output failure stop.
  for (const char* arg : {"/?", "-h"}) {
    TestMachine m;
    WriteFiles();
    EXPECT_EQ(m.Run({arg}), 2) << arg;
    int row = RowStarting(m.screen, std::string("Runtime error 002 at "));
    EXPECT_NE(row, 0) << m.screen.Dump();
    EXPECT_TRUE(m.screen.CursorVisible());
  }
}

TEST(StartUp, ConfigurationFileThatIsADirectoryStopsWithAccessDenied) {
  TestMachine m;
  WriteBytes("QVREPORT.LST", "SA\r\n");
  WriteBytes("REPORTS.DAT", "SA A B\r\n");
  std::filesystem::create_directory("QVCONFIG.DAT");
  EXPECT_EQ(m.Run(), 5);
  int row = RowStarting(m.screen, "■ Reading configuration file:  QVCONFIG.DAT");
  ASSERT_NE(row, 0) << m.screen.Dump();
  EXPECT_TRUE(m.screen.RowText(row + 1).starts_with("Runtime error 005 at open QVCONFIG.DAT (/"));
}

// The unlisted type, from the screen; empty when the check passed.
TEST(StartUp, UnlistedTypeMessage) {
  struct Case {
    const char* reports;
    const char* type_text;  // how the message shows the type
  };
  const Case cases[] = {
      {"SA MIA MIAMI\r\nsa MIA MIAMI2\r\n", "sa"},
      {"SA MIA MIAMI\r\n\r\n", ""},  // a blank line: two blanks between "type" and "not"
  };
  for (const Case& c : cases) {
    TestMachine m;
    WriteFiles();
    WriteBytes("REPORTS.DAT", c.reports);
    EXPECT_EQ(m.Run(), 1);
    const Screen& s = m.screen;
    int row = RowStarting(s, "■ Checking Bulletin Types...");
    ASSERT_NE(row, 0) << s.Dump();
    EXPECT_EQ(s.RowText(row).find("Done"), std::string::npos);
    EXPECT_EQ(Rows(s)[static_cast<std::size_t>(row)],
              std::string("■ Error! ■  Report type ") + c.type_text + " not found in the valid report list!");
    EXPECT_EQ(Rows(s)[static_cast<std::size_t>(row) + 1], "            Cirra halted with exit code 1.");
    EXPECT_EQ(s.At(1, row + 1).attr, kLightRedAttr);
    EXPECT_EQ(s.At(13, row + 2).attr, kLightRedAttr);
    EXPECT_EQ(s.TextAttr(), kWhiteAttr);
    // Nothing was dialled: the port set-up never began.
    EXPECT_EQ(RowStarting(s, "One moment"), 0);
  }
}

TEST(StartUp, BulletinPathRule) {
  struct Case {
    const char* path;
    const char* result;
    bool note;
  };
  const Case cases[] = {
      {"C:\\BULL", "C:\\BULL\\", true},
      {"C:\\BULL\\", "C:\\BULL\\", false},
      {"/srv/bull/", "/srv/bull/", false},  // a Linux path's "/" is a separator too
      {"BULL/", "BULL/", false},
      {"/srv/bull", "/srv/bull\\", true},
      {"", "\\", true},
  };
  for (const Case& c : cases) {
    TestMachine m;
    RunContext ctx(m.platform());
    ctx.settings.BullPath = Text(std::string_view(c.path));
    ctx.screen.TextColor(15);
    ctx.screen.Write("x\r\n");
    ApplyBulletinPathRule(ctx);
    EXPECT_EQ(ctx.settings.BullPath, Text(std::string_view(c.result))) << c.path;
    if (c.note) {
      EXPECT_EQ(Rows(m.screen)[1], "");
      EXPECT_EQ(Rows(m.screen)[2], "Note:  Your bulletin path is missing the trailing slash.");
      EXPECT_EQ(Rows(m.screen)[3], "       I'll add one to the path anyway...");
      EXPECT_EQ(m.screen.At(1, 3).attr, kYellowAttr);
      EXPECT_EQ(m.screen.TextAttr(), kYellowAttr);  // stays yellow for the rest of the run
      EXPECT_EQ(m.waiter.pauses(), std::vector<int>{2000});
    } else {
      EXPECT_EQ(Rows(m.screen)[1], "");
      EXPECT_TRUE(m.waiter.pauses().empty());
    }
  }
  // A path of 255 characters stays at 255.
  TestMachine m;
  RunContext ctx(m.platform());
  ctx.settings.BullPath = Text(std::string(255, 'p'));
  ApplyBulletinPathRule(ctx);
  EXPECT_EQ(ctx.settings.BullPath.size(), 255u);
}

// From the BaudRate setting to the speed the line runs at: the start-up
// writes the setting's code into the line parameter byte and the port
// gives the line the speed the FOSSIL standard reads from it, so 150 runs
// the line at 38400 and 19200, 38400 (held as -27136) and every speed
// without a code of its own at 19200; 0 leaves the line as it is.
TEST(StartUp, TheBaudRateSettingGivesTheLineItsSpeed) {
  struct Case {
    const char* baud_rate;
    long line_speed;
    bool line_set;
  };
  const Case cases[] = {
      {"150", 38400, true},   {"300", 300, true},   {"600", 600, true},   {"1200", 1200, true},
      {"2400", 2400, true},   {"4800", 4800, true}, {"9600", 9600, true}, {"19200", 19200, true},
      {"38400", 19200, true}, {"110", 19200, true}, {"0", 19200, false},
  };
  for (const Case& c : cases) {
    SimModem modem;
    TestMachine m(&modem);
    SetupFiles().Set("BaudRate", c.baud_rate).Write();
    RunContext ctx(m.platform());
    ASSERT_EQ(RunStep([&] { StartUp(ctx, CommandLine{}); }), kStepReturned) << c.baud_rate;
    EXPECT_EQ(modem.line_settings().size(), c.line_set ? 1u : 0u) << c.baud_rate;
    EXPECT_EQ(modem.line_speed(), c.line_speed) << c.baud_rate;
  }
}

}  // namespace
}  // namespace cirra::testing
