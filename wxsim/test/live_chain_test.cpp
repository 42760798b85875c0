// The whole chain in real time, for every kind of map line: the fake APIs
// on 127.0.0.1, build/wxsim serving the reports of a map of every kind,
// and build/cirra23 calling wxsim through the built-in modem (PORT 1
// MODEM). Each bulletin's body is the fake's forecast in words; a second
// call with the APIs down is served from the copies on disk. And the
// one-shot fetch for cron.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testkit/fake_weather.h"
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
  bool word_start = true, done = false;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') {
      word_start = true;
      done = false;
    } else if (word_start && !done && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      done = true;
    }
    out += c;
  }
  return out;
}

struct Request {
  const char* type;
  const char* city;
  const char* base;
  std::vector<std::string> says;  // as wxsim sends them; the bulletin has them proper-cased
};

// One request of each kind of line, and what its bulletin must say.
const std::vector<Request> kRequests = {
    {"FCST", "C00", "FCST0", {"TODAY...SUNNY IN C00. HIGHS IN THE LOWER 80S.", "ZONE FORECAST FOR METRO MIAMI-DADE"}},
    {"XTND",
     "C00",
     "XTND0",
     {"THIS AFTERNOON...PATCHY SMOKE AFTER 5PM. MOSTLY SUNNY, WITH A HIGH", "7-DAY FORECAST FOR TOWN C00, FL"}},
    {"HOUR", "C00", "HOUR0", {"3 PM WED      83F  NW 14 MPH      PARTLY SUNNY"}},
    {"CURR",
     "C00",
     "CURR0",
     {"TEMPERATURE 81F", "WIND EAST 9 MPH", "CURRENT CONDITIONS AT KAAX INTERNATIONAL AIRPORT"}},
    {"ALRT", "C00", "ALRT0", {"NO WATCHES, WARNINGS OR ADVISORIES ARE IN EFFECT FOR TOWN C00, FL."}},
    {"ZONE", "C00", "ZONE0", {"TODAY...SUNNY IN C00.", "ISSUED 2:52 AM EST THURSDAY, DECEMBER 24, 2026"}},
    {"METR",
     "C00",
     "METR0",
     {"SPECI KORD 140636Z 00000KT 4SM -RA BR FEW035 OVC046 18/17 A2994", "...WIND CALM. VISIBILITY 4 MILES."}},
    {"TAF", "C00", "TAF0", {"WIND FROM WEST (270 DEGREES) AT 11 KNOTS (13"}},
    {"WIND",
     "C01",
     "WIND1",
     {"3,000 FEET...FROM 190 DEGREES AT 16 KNOTS", "6,000 FEET...FROM 220 DEGREES AT 22 KNOTS, TEMPERATURE 7C"}},
    {"WRLD", "C00", "WRLD0", {"TODAY...CLOUDY. HIGH 21C.", "WEATHER DATA BY OPEN-METEO.COM"}},
    {"CAN",
     "C00",
     "CAN0",
     {"TONIGHT...CLEAR. BECOMING PARTLY CLOUDY AFTER MIDNIGHT.", "DATA SOURCE: ENVIRONMENT AND CLIMATE CHANGE CANADA"}},
};

struct Chain {
  explicit Chain(FakeWeather& f) : fake(f) {
    WriteBytes("wxsim.map", EveryKindMap(fake, 2));
    files.Set("BaudRate", "150").Set("TimeOut", "30").Set("KeepTrans", "Y");
    files.report_types.clear();
    files.requests.clear();
    for (const Request& r : kRequests) {
      files.report_types.push_back(std::string(r.type) + " A report");
      files.requests.push_back(std::string(r.type) + " " + r.city + " " + r.base + " " + r.type + " for " + r.city);
    }
    files.Write();  // a test may change the lists after this
  }
  // One call: wxsim with the map against the fakes, then cirra23; cirra23's
  // exit code.
  int Call(const std::string& name) {
    std::vector<std::string> args = {"--calls", "1",     "--map", "wxsim.map",
                                     "--cache", "cache", "--log", name + ".wx.log"};
    for (const std::string& a : fake.UrlOptions()) args.push_back(a);
    const auto wxsim = StartWxsim(dir.path(), args, name + ".wx.out");
    std::string port = wxsim->ReadLine();
    EXPECT_FALSE(port.empty()) << FileText(name + ".wx.out");
    WriteBytes("QVCONFIG.DAT", files.DialLoopback(port).ConfigText());
    Child cirra(BuildDir() / "cirra23", {}, dir.path(), dir.path() / (name + ".run.log"));
    int code = cirra.Wait(seconds(240));
    EXPECT_EQ(wxsim->Wait(seconds(10)), 0);
    return code;
  }
  FakeWeather& fake;
  TempDir dir;
  SetupFiles files;
};

void ExpectBulletins(const std::vector<Request>& requests) {
  for (const Request& r : requests) {
    std::string bulletin = ReadBytes(std::string("BULL/") + r.base + ".BBS");
    EXPECT_EQ(bulletin.find("No Data Available"), std::string::npos) << r.base;
    for (const std::string& line : r.says)
      EXPECT_NE(bulletin.find(Proper(line)), std::string::npos) << r.base << ": " << Proper(line) << "\n" << bulletin;
  }
}

TEST(LiveChain, EveryKindOfLineBecomesABulletinAndAnOutageServesTheCopies) {
  FakeWeather fake;
  Chain chain(fake);
  ASSERT_EQ(chain.Call("first"), 0) << FileText("first.run.log");
  std::string wx = FileText("first.wx.log");
  EXPECT_NE(wx.find("line 1 (FCST C00 forecast 30.01,-90.01): office AAX, zone FLZ100"), std::string::npos) << wx;
  EXPECT_NE(wx.find(" characters, live from NWS line 1 (FCST C00 forecast 30.01,-90.01), issued 252 AM EST THU DEC 24 "
                    "2026, fetched "),
            std::string::npos)
      << wx;
  ExpectBulletins(kRequests);
  // Every wxsim log line has its time; cirra23's log says of each request
  // the bulletin written and when its report was issued.
  EXPECT_TRUE(
      std::regex_search(wx, std::regex("\n20[0-9-]{8}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2} wxsim\\[1\\] \\* report 1: ")))
      << wx;
  const std::string run = FileText("first.run.log");
  for (const char* line : {"\nFCST C00: BULL\\FCST0.BBS, ", " body lines, issued 252 AM EST THU DEC 24 2026.\n",
                           "\nCAN C00: BULL\\CAN0.BBS, ", "11 bulletins (11 with data, 0 without): "})
    EXPECT_NE(run.find(line), std::string::npos) << line << run;

  for (FakeHttp* s : {&fake.nws, &fake.aviation, &fake.open_meteo, &fake.geocoding, &fake.eccc}) s->Stop();
  fs::remove_all("BULL");
  fs::create_directory("BULL");
  const std::vector<Request> one = {kRequests[0]};
  WriteBytes("REPORTS.DAT", std::string(one[0].type) + " " + one[0].city + " " + one[0].base + " Title\r\n");
  ASSERT_EQ(chain.Call("outage"), 0) << FileText("outage.run.log");
  wx = FileText("outage.wx.log");
  EXPECT_NE(wx.find("line 1 (FCST C00 forecast 30.01,-90.01): copy on disk, issued 252 AM EST THU DEC 24 2026"),
            std::string::npos)
      << wx;
  EXPECT_NE(wx.find("serving the copy issued"), std::string::npos) << wx;
  EXPECT_NE(wx.find("cached copy of NWS line 1 (FCST C00 forecast 30.01,-90.01), issued 252 AM EST THU DEC 24 2026"),
            std::string::npos)
      << wx;
  ExpectBulletins(one);
}

// A first night with the APIs down, no copy yet and no report files: no
// made-up weather, and nothing that reads like a good night. Every mapped
// request is "no data" in wxsim's log (with why) and in cirra23's, and each
// bulletin says so to the callers; the run itself completed (exit code 0).
TEST(LiveChain, ANightWithoutDataSaysSoInBothLogsAndTheBulletins) {
  FakeWeather fake;
  for (FakeHttp* s : {&fake.nws, &fake.aviation, &fake.open_meteo, &fake.geocoding, &fake.eccc}) s->Stop();
  Chain chain(fake);
  WriteBytes("REPORTS.DAT", std::string("FCST C00 FCST0 Title\r\nWRLD C00 WRLD0 Title\r\nCURR ATL ATLCU Title\r\n"));
  WriteBytes("QVREPORT.LST", std::string("FCST A\r\nWRLD B\r\nCURR C\r\n"));
  ASSERT_EQ(chain.Call("night"), 0) << FileText("night.run.log");
  const std::string wx = FileText("night.wx.log");
  for (const char* line :
       {"* no report files: only the map's reports are served",
        " characters, no data: NWS line 1 (FCST C00 forecast 30.01,-90.01) has no copy to serve: ",
        " characters, no data: Open-Meteo line 9 (WRLD C00 world 30.01,-90.01) has no copy to serve: ",
        ": CURR for ATL, 177 characters, no data: neither the map nor a report file has it\n"})
    EXPECT_NE(wx.find(line), std::string::npos) << line << "\n" << wx;
  const std::string run = FileText("night.run.log");
  for (const char* line : {"\nFCST C00: BULL\\FCST0.BBS, no data (the service's \"no data\" report).\n",
                           "\nWRLD C00: BULL\\WRLD0.BBS, no data (the service's \"no data\" report).\n",
                           ": exit code 0, 3 bulletins (0 with data, 3 without): "})
    EXPECT_NE(run.find(line), std::string::npos) << line << "\n" << run;
  for (const char* bulletin : {"BULL/FCST0.BBS", "BULL/WRLD0.BBS", "BULL/ATLCU.BBS"})
    EXPECT_NE(ReadBytes(bulletin).find("No Data Exists For This Report Type!"), std::string::npos) << bulletin;
}

// An API that stalls holds up no caller: the report is answered at once
// from what is held ("no data" while nothing is), and the caller who
// dials after goes through its whole call just as fast.
TEST(LiveChain, AStallingApiHoldsUpNoCaller) {
  TempDir dir;
  FakeWeather fake;
  fake.Place(Miami());
  fake.nws.SetOverride([](const FakeHttp::Request&) {
    return std::optional<FakeHttp::Reply>(FakeHttp::Reply{200, "{}", "application/geo+json", {}, 30000});
  });
  WriteBytes("wxsim.map", "FCST MIA forecast 25.7743,-80.1937\nWRLD MIA world 25.7743,-80.1937\n");
  std::vector<std::string> args = {"--map", "wxsim.map", "--cache", "cache", "--log", "wx.log"};
  for (const std::string& a : fake.UrlOptions()) args.push_back(a);
  const auto wxsim = StartWxsim(dir.path(), args);
  const int port = std::atoi(wxsim->ReadLine().c_str());
  ASSERT_GT(port, 0) << FileText(dir.path() / "wx.out");
  WxCallers callers(port);
  callers.Add(WxCallers::Kind::kScripted, {{"MIA", "FCST"}});
  callers.Add(WxCallers::Kind::kScripted, {{"MIA", "WRLD"}});
  const auto start = std::chrono::steady_clock::now();
  callers.Run(seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));  // the stall is 30 s
  auto r = callers.results();
  ASSERT_TRUE(r[0].done && r[1].done);
  EXPECT_NE(r[0].reports.find("NO DATA AVAILABLE"), std::string::npos) << r[0].reports;
  EXPECT_NE(r[1].reports.find("WEATHER DATA BY OPEN-METEO.COM"), std::string::npos) << r[1].reports;
}

// The one-shot fetch for cron: every mapped report into DIR/TYPE/CITY.TXT,
// exit 0; exit 1 with one line per failure, the good ones still written.
TEST(LiveChain, FetchToWritesReportFilesAndNamesEachFailure) {
  TempDir dir;
  FakeWeather fake;
  fake.Place(Miami());
  fake.Product("ZFP", "MFL", "zfp-1", "2026-12-24T07:52:00+00:00",
               ZoneForecastText("MFL", "FLZ074-241530-", ".TODAY...Highs in the lower 80s. Is that all? Yes."));
  WriteBytes("good.map", "FCST MIA forecast 25.7743,-80.1937\nWRLD MIA world 25.7743,-80.1937 units=us\n");
  WriteBytes("bad.map",
             "FCST MIA forecast 25.7743,-80.1937\n# none from here\nXTND BOS ZFP BOX\n"
             "FCST LON forecast 51.5074,-0.1278\n");
  auto run = [&](const std::string& map) {
    std::vector<std::string> args = {"--map", map, "--fetch-to", "out", "--cache", "c"};
    for (const std::string& a : fake.UrlOptions()) args.push_back(a);
    return RunCaptured((BuildDir() / "wxsim").string(), args, seconds(30));
  };
  Captured good = run("good.map");
  EXPECT_EQ(good.exit_code, 0) << good.out;
  std::string miami = ReadBytes("out/FCST/MIA.TXT");
  EXPECT_EQ(miami.rfind("FPUS52 KMFL 240752\r\nZFPMFL\r\n\r\nZONE FORECAST PRODUCT", 0), 0u) << miami;
  EXPECT_NE(miami.find("\r\n.TODAY...HIGHS IN THE LOWER 80S. IS THAT ALL. YES.\r\n"), std::string::npos) << miami;
  EXPECT_NE(ReadBytes("out/WRLD/MIA.TXT").find("WEATHER DATA BY OPEN-METEO.COM"), std::string::npos);

  fs::remove_all("out");
  Captured bad = run("bad.map");
  EXPECT_EQ(bad.exit_code, 1);
  std::vector<std::string> failures;
  std::size_t pos = 0;
  for (std::size_t end; (end = bad.out.find('\n', pos)) != std::string::npos; pos = end + 1)
    if (bad.out.compare(pos, 7, "wxsim: ") == 0) failures.push_back(bad.out.substr(pos, end - pos));
  ASSERT_EQ(failures.size(), 2u) << bad.out;
  EXPECT_NE(failures[0].find("line 3 (XTND BOS ZFP BOX): empty product list: BOX does not issue ZFP"),
            std::string::npos)
      << failures[0];
  EXPECT_NE(failures[1].find("line 4 (FCST LON forecast 51.5074,-0.1278): the point 51.5074,-0.1278 lies outside"),
            std::string::npos)
      << failures[1];
  EXPECT_TRUE(Exists("out/FCST/MIA.TXT"));
  EXPECT_FALSE(Exists("out/XTND/BOS.TXT"));
}

}  // namespace
}  // namespace cirra::testing
