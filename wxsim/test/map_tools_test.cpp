// wxsim's tools for writing a map, against the fake APIs: --where finds a
// place and prints ready map lines; --check-map tries every line of a map
// and names each problem with its fix, writing nothing to the cache.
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

using std::chrono::seconds;
using Json = nlohmann::json;

// Runs build/wxsim with the fake's URL options put behind the test's own, so that it asks the fake
// APIs; args is taken by value because it grows here.
Captured Wxsim(const FakeWeather& fake, std::vector<std::string> args) {
  for (const std::string& a : fake.UrlOptions()) args.push_back(a);
  return RunCaptured((BuildDir() / "wxsim").string(), args, seconds(60));
}

// Only text ended by a newline counts as a line: what follows the last newline is dropped, and
// empty output gives no lines.
std::vector<std::string> OutLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::size_t end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(out.substr(pos, end - pos));
  return lines;
}

// The match is at the start of a line only, as rfind from position 0 can find nothing later. The
// rest of the line is free, so an expected text may stop before a part that varies.
bool HasLine(const std::string& out, const std::string& start) {
  for (const std::string& l : OutLines(out))
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

// The places the tests ask for. The name Miami has two matches, so that a state is needed to
// choose; Hobart has one, outside the US. KMIA gets a METAR and a TAF, YMHB is put in as an
// airport alone.
struct Places {
  Places() {
    fake.Place(Miami());
    fake.Geocode(
        "Miami",
        {FakeWeather::GeoResult("Miami", "Florida", "United States", "US", 25.77427, -80.19366, "America/New_York"),
         FakeWeather::GeoResult("Miami", "Oklahoma", "United States", "US", 36.87451, -94.87746, "America/Chicago")});
    fake.Geocode("Hobart", {FakeWeather::GeoResult("Hobart", "Tasmania", "Australia", "AU", -42.87936, 147.32941,
                                                   "Australia/Hobart")});
    fake.Airport("KMIA", "Miami Intl", 25.7932, -80.2906);
    fake.Airport("YMHB", "Hobart Intl", -42.8361, 147.5103);
    fake.Metar("KMIA", FakeWeather::SampleMetar("KJFK"));
    fake.Taf("KMIA", Json::parse(ApiSample("aw_taf.json"))[0]);
  }
  FakeWeather fake;
};

TEST(Where, APlaceInTheUsGetsItsNwsLinesItsAirportAndAWorldLine) {
  TempDir dir;
  Places p;
  Captured c = Wxsim(p.fake, {"--where", "Miami, FL"});
  ASSERT_EQ(c.exit_code, 0) << c.out;
  // Coordinates are printed to four decimals: the geocoder's 25.77427,-80.19366 becomes
  // 25.7743,-80.1937.
  for (const char* line :
       {"# Miami, Florida, United States: 25.7743,-80.1937 (America/New_York)",
        "# NWS office MFL, zone FLZ074, grid MFL/110,50; nearest stations KMIA, KTMB, KOPF",
        "FCST MIA  forecast 25.7743,-80.1937", "XTND MIA  extended 25.7743,-80.1937",
        "HOUR MIA  hourly 25.7743,-80.1937", "CURR MIA  current 25.7743,-80.1937", "ALRT MIA  alerts 25.7743,-80.1937",
        "METR MIA  metar KMIA tz=America/New_York", "TAF MIA   taf KMIA tz=America/New_York",
        "WRLD MIA  world 25.7743,-80.1937 units=us place=Miami,Florida"})
    EXPECT_TRUE(HasLine(c.out, line)) << line << "\n" << c.out;
  EXPECT_FALSE(HasLine(c.out, "# Miami, Oklahoma"));  // "FL" picks Florida
  // The lines it prints are a good map.
  WriteBytes("where.map", c.out);
  Captured check = Wxsim(p.fake, {"--check-map", "where.map"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  // The line number is left out of the search, since the map's # lines count too. The check echoes
  // the map line with single blanks, though --where printed two after the city.
  EXPECT_NE(check.out.find("(FCST MIA forecast 25.7743,-80.1937): OK: office MFL, zone FLZ074"), std::string::npos)
      << check.out;
}

TEST(Where, APlaceAbroadGetsAWorldLineAndItsAirportAndNothingMatchesIsExitOne) {
  TempDir dir;
  Places p;
  Captured c = Wxsim(p.fake, {"--where", "Hobart"});
  ASSERT_EQ(c.exit_code, 0) << c.out;
  EXPECT_TRUE(HasLine(c.out, "# Hobart, Tasmania, Australia: -42.8794,147.3294 (Australia/Hobart)")) << c.out;
  EXPECT_TRUE(HasLine(c.out, "METR HOB  metar YMHB tz=Australia/Hobart")) << c.out;
  // A units= option would stand before place=, as in Miami's line, so this start also holds that
  // Hobart's line has none.
  EXPECT_TRUE(HasLine(c.out, "WRLD HOB  world -42.8794,147.3294 place=Hobart,Tasmania")) << c.out;
  EXPECT_FALSE(HasLine(c.out, "FCST HOB")) << c.out;  // the NWS is asked only for a US place
  // No request at all reached the fake NWS, which a missing FCST line alone would not show.
  EXPECT_EQ(p.fake.nws.requests().size(), 0u);

  Captured none = Wxsim(p.fake, {"--where", "Nowhere At All"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find("no place matches \"Nowhere At All\""), std::string::npos) << none.out;
}

// A wrong zone, a wrong office, a point abroad on an NWS line and a dead
// station: each named with its fix; the good lines OK with what they
// found; exit 1; the cache untouched.
TEST(CheckMap, EachProblemIsNamedWithItsFixAndTheCacheIsNotWritten) {
  TempDir dir;
  Places p;
  p.fake.Product("ZFP", "MFL", "z1", "2026-12-24T07:52:00+00:00",
                 ZoneForecastText("MFL", "FLZ074-241530-", ".TODAY...X."));
  WriteBytes("bad.map",
             "FCST MIA ZFP MFL FLZ173\n"  // the zone Miami used to be mapped to
             "CURR MIA current 25.7743,-80.1937\n"
             "FCST PHX ZFP PHX AZZ537\n"  // PSR is Phoenix's office
             "FCST LON forecast 51.5074,-0.1278\n"
             "METR LHR metar EGLL\n"
             "WRLD LON world 51.5074,-0.1278\n"
             "BAD LINE\n");
  Captured c = Wxsim(p.fake, {"--check-map", "bad.map", "--cache", "cache"});
  EXPECT_EQ(c.exit_code, 1) << c.out;
  const std::vector<std::string> want = {
      "line 1 (FCST MIA ZFP MFL FLZ173): zone FLZ173 is named by no segment of MFL's newest ZFP; fix: the point "
      "25.7743,-80.1937 (line 2, MIA) lies in zone FLZ074 of office MFL; its segments name FLZ063, FLZ066, FLZ074 "
      "METRO MIAMI-DADE, FLZ075 FAR SOUTH MIAMI-DADE; or map the place by its coordinates, TYPE CITY forecast LAT,LON",
      "line 2 (CURR MIA current 25.7743,-80.1937): OK: station KMIA (KMIA International Airport), observed ",
      "line 3 (FCST PHX ZFP PHX AZZ537): empty product list: PHX does not issue ZFP under that code; fix: the office "
      "of "
      "a place is the cwa of its /points answer",
      "line 4 (FCST LON forecast 51.5074,-0.1278): the point 51.5074,-0.1278 lies outside the NWS's coverage (/points "
      "answered 404); fix: the NWS serves the United States and its territories only: for a forecast anywhere write a "
      "world line, TYPE CITY world 51.5074,-0.1278",
      "line 5 (METR LHR metar EGLL): station EGLL has no METAR in the last 3 hours; fix: check the ICAO id",
      "line 6 (WRLD LON world 51.5074,-0.1278): OK: forecast for 51.5074,-0.1278 (Europe/Amsterdam), 3 days",
  };
  for (const std::string& w : want) EXPECT_TRUE(HasLine(c.out, w)) << w << "\n" << c.out;
  // A line that does not parse is reported in another form, with the file's name, and does not
  // keep the six before it from being checked.
  EXPECT_TRUE(HasLine(c.out, "bad.map: line 7: needs TYPE CITY")) << c.out;
  // The directory named by --cache must not even be created.
  EXPECT_FALSE(Exists("cache"));

  WriteBytes("good.map", "CURR MIA current 25.7743,-80.1937\nWRLD LON world 51.5074,-0.1278\n");
  Captured ok = Wxsim(p.fake, {"--check-map", "good.map"});
  EXPECT_EQ(ok.exit_code, 0) << ok.out;
  EXPECT_TRUE(HasLine(ok.out, "2 lines checked: all OK")) << ok.out;
}

}  // namespace
}  // namespace cirra::testing
