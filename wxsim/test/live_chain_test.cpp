// The whole chain in real time, for every kind of map line: the fake APIs
// on 127.0.0.1, build/wxsim serving the reports of a map of every kind,
// and build/cirra23 calling wxsim through the built-in modem (PORT 1
// MODEM). Each bulletin's body is the fake's forecast in words; a second
// call with the APIs down is served from the copies on disk. And the
// one-shot fetch for cron.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/fake_weather.h"
#include "testkit/machine.h"
#include "testkit/process.h"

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
    {"XTND", "C00", "XTND0", {"THIS AFTERNOON...PATCHY SMOKE AFTER 5PM. MOSTLY SUNNY, WITH A HIGH", "7-DAY FORECAST FOR TOWN C00, FL"}},
    {"HOUR", "C00", "HOUR0", {"3 PM WED      83F  NW 14 MPH      PARTLY SUNNY"}},
    {"CURR", "C00", "CURR0", {"TEMPERATURE 81F", "WIND EAST 9 MPH", "CURRENT CONDITIONS AT KAAX INTERNATIONAL AIRPORT"}},
    {"ALRT", "C00", "ALRT0", {"NO WATCHES, WARNINGS OR ADVISORIES ARE IN EFFECT FOR TOWN C00, FL."}},
    {"ZONE", "C00", "ZONE0", {"TODAY...SUNNY IN C00.", "ISSUED 2:52 AM EST THURSDAY, DECEMBER 24, 2026"}},
    {"METR", "C00", "METR0", {"SPECI KORD 140636Z 00000KT 4SM -RA BR FEW035 OVC046 18/17 A2994", "...WIND CALM. VISIBILITY 4 MILES."}},
    {"TAF", "C00", "TAF0", {"WIND FROM WEST (270 DEGREES) AT 11 KNOTS (13"}},
    {"WIND", "C01", "WIND1", {"3,000 FEET...FROM 190 DEGREES AT 16 KNOTS", "6,000 FEET...FROM 220 DEGREES AT 22 KNOTS, TEMPERATURE 7C"}},
    {"WRLD", "C00", "WRLD0", {"TODAY...CLOUDY. HIGH 21C.", "WEATHER DATA BY OPEN-METEO.COM"}},
    {"CAN", "C00", "CAN0", {"TONIGHT...CLEAR. BECOMING PARTLY CLOUDY AFTER MIDNIGHT.", "DATA SOURCE: ENVIRONMENT AND CLIMATE CHANGE CANADA"}},
};

struct Chain {
  explicit Chain(FakeWeather& f) : fake(f) {
    fs::create_directory("BULL");
    WriteBytes("wxsim.map", EveryKindMap(fake, 2));
    std::string types, requests;
    for (const Request& r : kRequests) {
      types += std::string(r.type) + " A report\r\n";
      requests += std::string(r.type) + " " + r.city + " " + r.base + " " + r.type + " for " + r.city + "\r\n";
    }
    WriteBytes("QVREPORT.LST", types);
    WriteBytes("REPORTS.DAT", requests);
    WriteBytes("FOSSIL.CFG", "PORT 1 MODEM\n");
  }
  // One call: wxsim with the map against the fakes, then cirra23; cirra23's
  // exit code.
  int Call(const std::string& name) {
    std::vector<std::string> args = {"--port", "0", "--print-port", "--calls", "1", "--map", "wxsim.map",
                                     "--cache", "cache", "--log", name + ".wx.log"};
    for (const std::string& a : fake.UrlOptions()) args.push_back(a);
    Child wxsim(BuildDir() / "wxsim", args, dir.path(), dir.path() / (name + ".wx.out"), true);
    std::string port = wxsim.ReadLine();
    EXPECT_FALSE(port.empty()) << FileText(name + ".wx.out");
    WriteBytes("QVCONFIG.DAT",
               "SysopName Test Sysop\r\nBBSName The Test Board\r\nComPort 1\r\nBaudRate 150\r\n"
               "DialCmd ATDT127.0.0.1:" + port + "\r\nInitCmd ATZ\r\nBusyTries 2\r\nTimeOut 30\r\n"
               "PlaneID qv1234\r\nBullPath BULL\r\nKeepTrans Y\r\nStyle 2\r\n");
    Child cirra(BuildDir() / "cirra23", {}, dir.path(), dir.path() / (name + ".run.log"));
    int code = cirra.Wait(seconds(240));
    EXPECT_EQ(wxsim.Wait(seconds(10)), 0);
    return code;
  }
  FakeWeather& fake;
  TempDir dir;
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

  for (FakeHttp* s : {&fake.nws, &fake.aviation, &fake.open_meteo, &fake.geocoding, &fake.eccc}) s->Stop();
  fs::remove_all("BULL");
  fs::create_directory("BULL");
  const std::vector<Request> one = {kRequests[0]};
  WriteBytes("REPORTS.DAT", std::string(one[0].type) + " " + one[0].city + " " + one[0].base + " Title\r\n");
  ASSERT_EQ(chain.Call("outage"), 0) << FileText("outage.run.log");
  wx = FileText("outage.wx.log");
  EXPECT_NE(wx.find("line 1 (FCST C00 forecast 30.01,-90.01): copy on disk, issued 252 AM EST THU DEC 24 2026"),
            std::string::npos) << wx;
  EXPECT_NE(wx.find("serving the copy issued"), std::string::npos) << wx;
  EXPECT_NE(wx.find("cached copy of NWS line 1 (FCST C00 forecast 30.01,-90.01), issued 252 AM EST THU DEC 24 2026"),
            std::string::npos)
      << wx;
  ExpectBulletins(one);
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
  WriteBytes("bad.map", "FCST MIA forecast 25.7743,-80.1937\n# none from here\nXTND BOS ZFP BOX\n"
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
  EXPECT_NE(failures[0].find("line 3 (XTND BOS ZFP BOX): empty product list: BOX does not issue ZFP"), std::string::npos)
      << failures[0];
  EXPECT_NE(failures[1].find("line 4 (FCST LON forecast 51.5074,-0.1278): the point 51.5074,-0.1278 lies outside"),
            std::string::npos) << failures[1];
  EXPECT_TRUE(Exists("out/FCST/MIA.TXT"));
  EXPECT_FALSE(Exists("out/XTND/BOS.TXT"));
}

}  // namespace
}  // namespace cirra::testing
