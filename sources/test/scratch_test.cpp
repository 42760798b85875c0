/*
 * Makes the reports of a small map against the fake services and prints them, to be read by eye.
 * The fakes are filled first, then the map is parsed, and one FetchAll runs before Report is asked
 * for each line by its index. The one assertion is on the parsing of the map; the reports
 * themselves are not checked.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "testkit/fake_weather.h"
#include "sources/live_reports.h"
namespace cirra::testing {
TEST(Scratch, Print) {
  FakeWeather f;
  f.Place(Miami());
  f.Product("ZFP", "MFL", "z1", "2026-12-24T07:52:00+00:00", ZoneForecastText("MFL", "FLZ068-074-241530-", ".TODAY...Mostly sunny. Highs in the lower 80s.\nEast winds 10 to 15 mph.\n.TONIGHT...Partly cloudy. Lows in the upper 60s."));
  f.Alerts("25.7743,-80.1937", {FakeWeather::SampleAlert()});
  f.Citypage("ON", "s0000430", false, {}, 1);
  std::vector<std::string> problems;
  auto map = sources::ParseReportMap(
    "FCST MIA forecast 25.7743,-80.1937\nXTND MIA extended 25.7743,-80.1937\nHOUR MIA hourly 25.7743,-80.1937\n"
    "CURR MIA current 25.7743,-80.1937\nALRT MIA alerts 25.7743,-80.1937\nZFP MIA ZFP MFL FLZ074\n"
    "METR NYC metar KJFK tz=America/New_York\nTAF NYC taf KJFK\nWIND SFO winds SFO\nWRLD ENS world 52.276,6.873 place=Enschede\n"
    "CAN OTT canada ON s0000430\nLON LON forecast 51.5074,-0.1278\nMETR LON metar EGLL\n", problems);
  ASSERT_TRUE(problems.empty()) << problems[0];
  sources::LiveOptions o;
  // The URLs go by position: NWS, aviation, Open-Meteo, geocoding, ECCC.
  o.urls = {f.nws.url(), f.aviation.url(), f.open_meteo.url(), f.geocoding.url(), f.eccc.url()};
  o.web.user_agent = "test";
  sources::LiveReports live(map, o, [](const std::string& l) { std::cout << l << "\n"; });
  live.FetchAll();
  for (std::size_t i = 0; i < map.size(); ++i) std::cout << "=== " << map[i].Text() << "\n" << live.Report(i) << "\n";
}
}
