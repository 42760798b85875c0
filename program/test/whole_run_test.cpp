// Whole runs of the program in-process: start-up, modem, call, bulletins
// and clean-up on the virtual machine, with the simulated modem dialling
// the simulated weather service and its sample reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "line/fossil_port_table.h"
#include "testkit/fossil_calls.h"
#include "testkit/machine.h"
#include "testkit/setup_files.h"
#include "testkit/sim_modem.h"
#include "wxsim/report_files.h"
#include "wxsim/weather_service.h"

namespace cirra::testing {
namespace {

// A virtual PC whose port 1 is the simulated modem, answered by the service.
struct WholeRun {
  WholeRun() : service(shelf, {}) {
    std::vector<std::string> problems;
    wxsim::LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
    EXPECT_TRUE(problems.empty());
    modem.SetRemote(&service);
  }
  int Run() { return m.Run(); }

  wxsim::ReportShelf shelf;
  wxsim::WeatherService service;
  TestMachine m{&modem};
  SimModem modem{m.clock};
};

TEST(WholeRun, EveryStyleEndsWithItsBulletinsAndNoWorkFiles) {
  struct Case {
    int style;
    const char* extension;
    const char* plain_copy = "";  // Style 1's
    const char* lower_ext = "";   // LowerExt, when set
  };
  const Case cases[] = {{1, ".ANS", ".ASC"},  {2, ".BBS"},          {3, ""},      {4, ".TXT"},
                        {5, ".CUS"},          {6, ".TXT"},          {7, ".ASC"},  {8, ".MEC"},
                        {9, ".ASC"},          {10, ".MSG"},         {11, ".ASC"}, {1, ".ans", ".asc", "Y"},
                        {5, ".cus", "", "Y"}, {10, ".msg", "", "Y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Style " + std::to_string(c.style) + (*c.lower_ext != '\0' ? " LowerExt " : "") + c.lower_ext);
    WholeRun run;
    SetupFiles setup = SetupFiles::ThreeReportCall(c.style);
    if (*c.lower_ext != '\0') setup.Set("LowerExt", c.lower_ext);
    setup.Write();
    WriteBytes("QVCOLOR.DAT", "\x1b[1;31m\r\n\x1b[36m\r\n\x1b[32m\r\n\x1b[34m\r\n* \r\nCUS\r\n--more--\r\n");
    ASSERT_EQ(run.Run(), 0) << run.m.screen.Dump();
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator("BULL")) files += e.is_regular_file() ? 1u : 0u;
    EXPECT_EQ(files, *c.plain_copy != '\0' ? 6u : 3u);
    for (const char* base : {"MIAFCST", "ATLCURR", "SEAXTND"}) {
      std::string bulletin = std::string("BULL/") + base + c.extension;
      ASSERT_TRUE(Exists(bulletin)) << bulletin;
      EXPECT_NE(ReadBytes(bulletin).find("Cirra v2.3"), std::string::npos);
      if (*c.plain_copy != '\0') {
        EXPECT_TRUE(Exists(std::string("BULL/") + base + c.plain_copy));
      }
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
  SetupFiles::ThreeReportCall(2).Set("KeepTrans", "Y").Set("OffHook", "Y").Write();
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
  SetupFiles::ThreeReportCall(12).Write();
  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.m.screen.Dump().find("INVALID BULLETIN STYLE 12!"), std::string::npos);
  EXPECT_TRUE(run.modem.dials().empty());
  EXPECT_FALSE(Exists("LASTCALL.QVZ"));
}

// Bytes of every value but the prompt mark, in long lines.
std::string Garbage(std::size_t n, unsigned seed) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = static_cast<char>(seed >> 16);
    out += c == '?' ? '!' : c;
  }
  return out;
}

void ExpectLinesOfAtMost255(const std::string& file) {
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    EXPECT_LE(end - start, 255u);
    start = end + 2;
  }
}

TEST(WholeRun, HostileInputFiles) {
  // A custom colour file of binary garbage and 1 MB lines, and a service
  // that sends garbage with escape sequences in a report: the run completes,
  // every bulletin line is cut to 255 characters, no escape character of the
  // service reaches a bulletin.
  {
    WholeRun run;
    std::string report = "HEADER\r\n\r\nHEADER\r\n\r\nHEADER\r\n\r\nHEADER\r\n";
    report += "\x1b[2J\x1b]0;owned\x07.TONIGHT...CLEAR\r\n" + Garbage(1 << 20, 7) + "\r\n$$";
    run.shelf.Put("FCST", "MIA", report);
    SetupFiles::ThreeReportCall(2).Write();
    ASSERT_EQ(run.Run(), 0) << run.m.screen.Dump();
    std::string bulletin = ReadBytes("BULL/MIAFCST.BBS");
    EXPECT_EQ(bulletin.find('\x1b'), std::string::npos);
    ExpectLinesOfAtMost255(bulletin);
  }
  {
    WholeRun run;
    SetupFiles::ThreeReportCall(5).Write();
    std::string colours;
    for (int line = 0; line < 7; ++line) colours += Garbage(1 << 20, static_cast<unsigned>(line)) + "\r\n";
    WriteBytes("QVCOLOR.DAT", colours);
    ASSERT_EQ(run.Run(), 0) << run.m.screen.Dump();
  }
  // FOSSIL.CFG of garbage: the port has no driver and the reason names the line.
  {
    TestMachine m;
    WriteBytes("FOSSIL.CFG", "PORT 1 MODEM\n" + Garbage(1 << 20, 3) + "\n");
    FossilPortTable ports(m.clock);
    EXPECT_NE(FossilCall(ports, kFossilInit).ax, kFossilSignature);
    std::string reason = ports.NoDriverReason(0);
    EXPECT_NE(reason.find("FOSSIL.CFG"), std::string::npos) << reason;
    EXPECT_LT(reason.size(), 400u) << "the reason quotes the bad line whole";
  }
}

}  // namespace
}  // namespace cirra::testing
