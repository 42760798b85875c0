// Whole runs of the program in-process: start-up, modem, call, bulletins
// and clean-up on the virtual machine, with the simulated modem dialling
// the simulated weather service and its sample reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/report_files.h"
#include "sim/sim_modem.h"
#include "sim/weather_service.h"
#include "testkit/machine.h"

namespace cirra {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TestMachine;
using testing::WriteBytes;

std::string Config(int style, const std::string& extra = "") {
  return "SysopName Sam Sysop\r\nBBSName The Weather Board\r\nSponsor Sponsored by the test\r\n"
         "ComPort 1\r\nBaudRate 2400\r\nInitCmd ATZ\r\nDialCmd ATDT 555 1234\r\nBusyTries 2\r\n"
         "TimeOut 10\r\nBullPath BULL\r\nPlaneID UNKNOWN\r\nStyle " +
         std::to_string(style) + "\r\n" + extra;
}

// A virtual PC whose port 1 is the simulated modem, answered by the service.
struct WholeRun {
  WholeRun() : service(shelf, {}) {
    std::vector<std::string> problems;
    sim::LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
    EXPECT_TRUE(problems.empty());
    modem.SetRemote(&service);
    std::filesystem::create_directory("BULL");
    WriteBytes("QVREPORT.LST", "FCST\r\nCURR\r\nXTND\r\n!END!\r\n");
    WriteBytes("REPORTS.DAT",
               "FCST MIA MIAFCST Miami Zone Forecast\r\nCURR ATL ATLCURR Atlanta Roundup\r\n"
               "XTND SEA SEAXTND Seattle Extended\r\n!END!\r\n");
  }
  int Run() { return m.Run(); }

  sim::ReportShelf shelf;
  sim::WeatherService service;
  TestMachine m{&modem};
  sim::SimModem modem{m.clock};
};

TEST(WholeRun, EveryStyleEndsWithItsBulletinsAndNoWorkFiles) {
  struct Case {
    int style;
    const char* extension;
  };
  const Case cases[] = {{1, ".ANS"}, {2, ".BBS"}, {3, ""}, {4, ".TXT"},
                        {5, ".CUS"}, {6, ".TXT"}, {7, ".ASC"}, {8, ".MEC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Style " + std::to_string(c.style));
    WholeRun run;
    WriteBytes("QVCONFIG.DAT", Config(c.style));
    WriteBytes("QVCOLOR.DAT", "\x1b[1;31m\r\n\x1b[36m\r\n\x1b[32m\r\n\x1b[34m\r\n* \r\nCUS\r\n--more--\r\n");
    ASSERT_EQ(run.Run(), 0) << run.m.screen.Dump();
    for (const char* base : {"MIAFCST", "ATLCURR", "SEAXTND"}) {
      std::string bulletin = std::string("BULL/") + base + c.extension;
      ASSERT_TRUE(Exists(bulletin)) << bulletin;
      EXPECT_NE(ReadBytes(bulletin).find("Cirra v2.3"), std::string::npos);
      EXPECT_EQ(Exists(std::string("BULL/") + base + ".ASC"), c.style == 1 || c.style == 7);
      EXPECT_FALSE(Exists(std::string(base) + ".$$$"));
      EXPECT_FALSE(Exists(std::string(base) + ".TMP"));
    }
    EXPECT_FALSE(Exists("LASTCALL.QVZ"));
    // Normal end: cursor shown, rows 1 to 24 cleared, the modem hung up.
    EXPECT_TRUE(run.m.screen.CursorVisible());
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(run.m.screen.RowText(row), std::string(80, ' '));
    EXPECT_NE(run.modem.sent().rfind("ATH0M1\r\n"), std::string::npos);
    EXPECT_EQ(run.modem.dials().size(), 1u);
  }
}

TEST(WholeRun, TheBulletinHoldsTheReportFromTheService) {
  WholeRun run;
  WriteBytes("QVCONFIG.DAT", Config(2, "KeepTrans Y\r\nOffHook Y\r\n"));
  ASSERT_EQ(run.Run(), 0) << run.m.screen.Dump();
  std::string bulletin = ReadBytes("BULL/MIAFCST.BBS");
  EXPECT_EQ(bulletin.rfind("@0C@Miami Zone Forecast\r\n", 0), 0u);
  EXPECT_NE(bulletin.find("@0B@@0C@\xfe@0B@ Tonight...partly Cloudy."), std::string::npos);
  // The transcript stays with KeepTrans and holds the reports.
  std::string transcript = ReadBytes("LASTCALL.QVZ");
  EXPECT_NE(transcript.find(".TONIGHT...PARTLY CLOUDY."), std::string::npos);
  // OffHook: the line is held, no final hang-up.
  EXPECT_EQ(run.modem.sent().find("ATH0M1"), std::string::npos);
  // The log-in used the generated plane id.
  EXPECT_NE(run.modem.line_sent().find("\r\nQV"), std::string::npos);
}

TEST(WholeRun, AStyleWithoutBulletinsIsRefusedBeforeDialling) {
  WholeRun run;
  WriteBytes("QVCONFIG.DAT", Config(9));
  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.m.screen.Dump().find("INVALID BULLETIN STYLE 9!"), std::string::npos);
  EXPECT_TRUE(run.modem.dials().empty());
  EXPECT_FALSE(Exists("LASTCALL.QVZ"));
}

}  // namespace
}  // namespace cirra
