// The whole chain in real time: a fake NWS API on 127.0.0.1, build/wxsim
// serving its products through --nws, and build/cirra23 calling wxsim
// through the built-in modem (PORT 1 MODEM). The bulletins hold the
// product's forecast lines; a second call with the API down is served
// from the copy on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testkit/fake_nws.h"
#include "testkit/machine.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"
#include "testkit/wx_callers.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The caller's proper case: lower case, then the first letter of every
// blank-separated word in upper case.
std::string Proper(const std::string& s) {
  std::string out;
  bool word_start = true;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') {
      word_start = true;
    } else if (word_start && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      word_start = false;
    }
    out += c;
  }
  return out;
}

const std::vector<std::string> kMiamiLines = {
    "Mostly sunny with a few showers in the afternoon.",
    "Highs in the lower 80s. East winds 10 to 15 mph.",
    "Lows in the upper 60s. Chance of rain 20 percent.",
};
const std::vector<std::string> kSeattleLines = {
    "A wet pattern continues through the weekend with",
    "periods of rain and mountain snow, is that all? Yes.",
};

std::string MiamiText() {
  std::string forecast = ".TODAY...\n";
  for (const std::string& l : kMiamiLines) forecast += l + "\n";
  return SampleZfp("MFL", "FLZ168-172>174-241530-", forecast);
}
std::string SeattleText() {
  std::string t = "000\nFXUS66 KSEW 240930\nAFDSEW\n\nArea Forecast Discussion\nNational Weather Service Seattle WA\n"
                  "130 AM PST Thu Dec 24 2026\n\n.SYNOPSIS...\n";
  for (const std::string& l : kSeattleLines) t += l + "\n";
  return t + "\n$$\n";
}

struct Chain {
  Chain() {
    WriteBytes("nws.map", "FCST MIA ZFP MFL FLZ173\nXTND SEA AFD SEW\n");
    files.Set("TimeOut", "30").Set("KeepTrans", "Y");
    files.report_types = {"FCST Zone forecast", "CURR Current conditions", "XTND Extended"};
    files.requests = {"FCST MIA MIAFC Miami Zone Forecast", "XTND SEA SEAXT Seattle Discussion",
                      "CURR ATL ATLCU Atlanta Current Conditions"};
  }
  // One call: wxsim with the map against url (and the sample report
  // files, when asked), then cirra23; cirra23's exit code.
  int Call(const std::string& url, const std::string& name, bool report_files = true) {
    std::vector<std::string> args = {"--port", "0", "--print-port", "--calls", "1", "--nws", "nws.map",
                                     "--nws-url", url, "--cache", "cache", "--log", name + ".wx.log"};
    if (report_files) args.insert(args.end(), {"--reports", CIRRA_SAMPLE_REPORTS});
    Child wxsim(BuildDir() / "wxsim", args, dir.path(), dir.path() / (name + ".wx.out"), true);
    std::string port = wxsim.ReadLine();
    EXPECT_FALSE(port.empty()) << FileText(name + ".wx.out");
    files.DialLoopback(port).Write();
    Child cirra(BuildDir() / "cirra23", {}, dir.path(), dir.path() / (name + ".run.log"));
    int code = cirra.Wait(seconds(180));
    EXPECT_EQ(wxsim.Wait(seconds(10)), 0);
    return code;
  }
  TempDir dir;
  SetupFiles files;
};

// The lines, as served (a "?" becomes ".") and proper-cased, one after
// another in the bulletin, each behind the Style 2 body colour.
void ExpectBody(const std::string& bulletin, const std::vector<std::string>& lines) {
  std::string want;
  for (std::string l : lines) {
    std::replace(l.begin(), l.end(), '?', '.');
    want += "@0B@" + Proper(l) + "\r\n";
  }
  EXPECT_NE(bulletin.find(want), std::string::npos) << bulletin;
}

TEST(NwsChain, LiveProductsBecomeBulletinsAndAnOutageServesTheCopy) {
  Chain chain;
  FakeNws fake;
  fake.Product("ZFP", "MFL", "zfp-1", "2026-12-24T07:52:00+00:00", MiamiText());
  fake.Product("AFD", "SEW", "afd-1", "2026-12-24T09:30:00+00:00", SeattleText());

  ASSERT_EQ(chain.Call(fake.url(), "first"), 0) << FileText("first.run.log");
  std::string wx = FileText("first.wx.log");
  EXPECT_NE(wx.find("* nws line 1 (FCST MIA ZFP MFL FLZ173): zfp-1, issued 252 AM EST THU DEC 24 2026"),
            std::string::npos) << wx;
  // Each log says of each request where its report came from, when it was
  // issued and what became of it.
  std::string run = FileText("first.run.log");
  for (const std::string& line : {
           std::string(" characters, live from NWS line 1 (FCST MIA ZFP MFL FLZ173), issued 252 AM EST THU DEC 24 "
                       "2026, fetched under a minute ago\n"),
           " characters, report file " + std::string(CIRRA_SAMPLE_REPORTS) + "/CURR/ATL.TXT\n",
       })
    EXPECT_NE(wx.find(line), std::string::npos) << line << wx;
  EXPECT_TRUE(std::regex_search(wx, std::regex("\n20[0-9-]{8}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2} wxsim\\[1\\] \\* report 1: ")))
      << "every line has its time\n" << wx;
  for (const char* line : {"\nFCST MIA: BULL\\MIAFC.BBS, ", " body lines, issued 252 AM EST THU DEC 24 2026.\n",
                           "\nCURR ATL: BULL\\ATLCU.BBS, ", "3 bulletins (3 with data, 0 without): "})
    EXPECT_NE(run.find(line), std::string::npos) << line << run;
  std::string miami = ReadBytes("BULL/MIAFC.BBS");
  ExpectBody(miami, kMiamiLines);
  // Each live product's bulletin says when it was issued, the roundup and
  // the discussion too, whose own text does not.
  ExpectBody(miami, {"ISSUED 252 AM EST THU DEC 24 2026"});
  ExpectBody(ReadBytes("BULL/SEAXT.BBS"), {"ISSUED 130 AM PST THU DEC 24 2026"});
  EXPECT_EQ(miami.find("Glades"), std::string::npos);  // another zone's segment
  ExpectBody(ReadBytes("BULL/SEAXT.BBS"), kSeattleLines);
  EXPECT_NE(ReadBytes("BULL/ATLCU.BBS").find("Atlanta"), std::string::npos);  // from the report files

  fake.Stop();
  fs::remove_all("BULL");
  fs::create_directory("BULL");
  ASSERT_EQ(chain.Call(fake.url(), "outage"), 0) << FileText("outage.run.log");
  wx = FileText("outage.wx.log");
  EXPECT_NE(wx.find("copy on disk, issued 252 AM EST THU DEC 24 2026"), std::string::npos) << wx;
  EXPECT_NE(wx.find("serving the copy issued"), std::string::npos) << wx;
  EXPECT_NE(wx.find(" characters, cached copy of NWS line 1 (FCST MIA ZFP MFL FLZ173), issued 252 AM EST THU DEC 24 "
                    "2026, fetched "),
            std::string::npos)
      << wx;
  ExpectBody(ReadBytes("BULL/MIAFC.BBS"), kMiamiLines);
  ExpectBody(ReadBytes("BULL/SEAXT.BBS"), kSeattleLines);
  ExpectBody(ReadBytes("BULL/SEAXT.BBS"), {"ISSUED 130 AM PST THU DEC 24 2026"});  // the cached copy's too
}

// A first night with the API down, no copy yet and no report files: no
// made-up weather, and nothing that reads like a good night. The mapped
// requests and the one the map does not name are "no data" in wxsim's log
// (with why) and in cirra23's, request by request and in its last line;
// each bulletin says so to the callers. The run itself completed, so its
// exit code is 0.
TEST(NwsChain, ANightWithoutDataSaysSoInBothLogsAndTheBulletins) {
  Chain chain;
  FakeNws fake;
  fake.Stop();
  ASSERT_EQ(chain.Call(fake.url(), "night", false), 0) << FileText("night.run.log");
  const std::string wx = FileText("night.wx.log");
  for (const char* line : {"* no report files: only the map's reports are served",
                           " characters, no data: NWS line 1 (FCST MIA ZFP MFL FLZ173) has no copy to serve: ",
                           " characters, no data: NWS line 2 (XTND SEA AFD SEW) has no copy to serve: ",
                           "* report 3: CURR for ATL, 177 characters, no data: neither the map nor a report file has "
                           "it\n"})
    EXPECT_NE(wx.find(line), std::string::npos) << line << "\n" << wx;
  const std::string run = FileText("night.run.log");
  for (const char* line : {"\nFCST MIA: BULL\\MIAFC.BBS, no data (the service's \"no data\" report).\n",
                           "\nXTND SEA: BULL\\SEAXT.BBS, no data (the service's \"no data\" report).\n",
                           "\nCURR ATL: BULL\\ATLCU.BBS, no data (the service's \"no data\" report).\n",
                           ": exit code 0, 3 bulletins (0 with data, 3 without): "})
    EXPECT_NE(run.find(line), std::string::npos) << line << "\n" << run;
  EXPECT_NE(run.find("/BULL/ATLCU.BBS (no data); wall time "), std::string::npos) << run;
  for (const char* bulletin : {"BULL/MIAFC.BBS", "BULL/SEAXT.BBS", "BULL/ATLCU.BBS"})
    EXPECT_NE(ReadBytes(bulletin).find("No Data Exists For This Report Type!"), std::string::npos) << bulletin;
}

// The one-shot fetch for cron: every mapped product into DIR/TYPE/CITY.TXT,
// exit 0; exit 1 with one line per failure, the good ones still written.
TEST(NwsChain, FetchToWritesReportFilesAndNamesEachFailure) {
  TempDir dir;
  FakeNws fake;
  fake.Product("ZFP", "MFL", "zfp-1", "2026-12-24T07:52:00+00:00", MiamiText());
  fake.Product("AFD", "SEW", "afd-1", "2026-12-24T09:30:00+00:00", SeattleText());
  WriteBytes("good.map", "FCST MIA ZFP MFL FLZ173\nXTND SEA AFD SEW\n");
  WriteBytes("bad.map", "FCST MIA ZFP MFL FLZ173\n# none from here\nXTND BOS AFD BOX\nFCST SEA ZFP SEW WAZ558\n");
  auto wxsim = (BuildDir() / "wxsim").string();
  Captured good = RunCaptured(wxsim, {"--nws", "good.map", "--nws-url", fake.url(), "--fetch-to", "out", "--cache", "c"},
                              seconds(30));
  EXPECT_EQ(good.exit_code, 0) << good.out;
  std::string miami = ReadBytes("out/FCST/MIA.TXT");
  EXPECT_EQ(miami.rfind("FPUS52 KMFL 240752\r\nZFPMFL\r\n\r\nZONE FORECAST PRODUCT", 0), 0u) << miami;
  EXPECT_NE(miami.find("\r\nHIGHS IN THE LOWER 80S. EAST WINDS 10 TO 15 MPH.\r\n"), std::string::npos);
  EXPECT_NE(ReadBytes("out/XTND/SEA.TXT").find("IS THAT ALL. YES."), std::string::npos);

  fs::remove_all("out");
  Captured bad = RunCaptured(wxsim, {"--nws", "bad.map", "--nws-url", fake.url(), "--fetch-to", "out", "--cache", "c"},
                             seconds(30));
  EXPECT_EQ(bad.exit_code, 1);
  std::vector<std::string> failures;
  std::size_t pos = 0;
  for (std::size_t end; (end = bad.out.find('\n', pos)) != std::string::npos; pos = end + 1)
    if (bad.out.compare(pos, 7, "wxsim: ") == 0) failures.push_back(bad.out.substr(pos, end - pos));
  ASSERT_EQ(failures.size(), 2u) << bad.out;
  EXPECT_NE(failures[0].find("line 3 (XTND BOS AFD BOX)"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("empty \"@graph\""), std::string::npos) << failures[0];
  EXPECT_NE(failures[1].find("line 4 (FCST SEA ZFP SEW WAZ558)"), std::string::npos) << failures[1];
  EXPECT_TRUE(Exists("out/FCST/MIA.TXT"));
  EXPECT_FALSE(Exists("out/XTND/BOS.TXT"));
}

// A report that waits on a slow NWS (a product never fetched, the API
// stalling 3 s) holds up only its own caller: another caller, who dials
// after it, goes through its whole call from the report files while the
// first still waits.
TEST(NwsChain, ACallerWaitingOnTheNwsHoldsUpNoOtherCaller) {
  TempDir dir;
  FakeNws fake;
  fake.SetOverride([](const FakeNws::Request&) {
    nlohmann::json problem = {{"title", "Not Found"}, {"status", 404}, {"detail", "slow and missing"}};
    return std::optional<FakeNws::Reply>(FakeNws::Reply{404, problem.dump(), "application/problem+json", {}, 3000});
  });
  WriteBytes("nws.map", "FCST MIA ZFP MFL\n");
  Child wxsim(BuildDir() / "wxsim",
              {"--port", "0", "--print-port", "--reports", CIRRA_SAMPLE_REPORTS, "--nws", "nws.map", "--nws-url",
               fake.url(), "--cache", "cache", "--log", "wx.log"},
              dir.path(), dir.path() / "wx.out", true);
  const int port = std::atoi(wxsim.ReadLine().c_str());
  ASSERT_GT(port, 0) << FileText(dir.path() / "wx.out");
  WxCallers callers(port);
  callers.Add(WxCallers::Kind::kScripted, {{"MIA", "FCST"}});
  callers.Run(std::chrono::milliseconds(500));  // its report asked for, and waiting
  callers.Add(WxCallers::Kind::kScripted, {{"BOS", "XTND"}});
  callers.Run(seconds(30));
  auto r = callers.results();
  ASSERT_TRUE(r[0].done && r[1].done);
  EXPECT_NE(r[0].reports.find("NO DATA AVAILABLE"), std::string::npos);
  EXPECT_LT(r[1].ended_at_us, r[0].reported_at_us[0]);
  EXPECT_NE(r[1].reports.find("FOR BOSTON MA"), std::string::npos);
}

}  // namespace
}  // namespace cirra::testing
