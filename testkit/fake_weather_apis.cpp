// fake_weather_apis: the test kit's fake weather APIs as a program, for
// trying wxsim without the network and for demonstrations. It serves
// Miami, Atlanta and Seattle to the NWS fake (zone forecasts, periods,
// stations, an alert at Miami), METARs and TAFs, the winds aloft table,
// Open-Meteo's forecast anywhere, the geocoder's Miami and Hobart, and an
// Environment Canada citypage for Ottawa; prints the wxsim options that
// point at it, and serves until it is stopped (SIGINT, SIGTERM).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testkit/fake_weather.h"

namespace {

// The handler does no more than set this flag, and volatile makes main's loop read it afresh on
// each pass.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

using cirra::testing::ApiSample;
using cirra::testing::FakeWeather;
using Json = nlohmann::json;

// Entries are tied together by matching strings: Seattle's grid SEW/125,68 goes to Place and again
// to Periods, and KMIA names the METARs, the TAF and the airport. A key changed in one call has to
// change in the others.
void Fill(FakeWeather& f) {
  f.Place(cirra::testing::Miami());
  f.Place(
      {"33.749,-84.388", "FFC", "FFC/51,87", "GAZ044", "America/New_York", "Atlanta", "GA", {"KATL", "KFTY", "KPDK"}});
  f.Place(
      {"47.6062,-122.3321", "SEW", "SEW/125,68", "WAZ558", "America/Los_Angeles", "Seattle", "WA", {"KBFI", "KSEA"}});
  // 07:52 UTC on the 24th is 2:52 AM on a Thursday in Miami, so TODAY is Thursday and the named
  // periods go on from Friday.
  f.Product(
      "ZFP", "MFL", "zfp-mfl", "2026-12-24T07:52:00+00:00",
      cirra::testing::ZoneForecastText(
          "MFL", "FLZ074-241530-",
          ".TODAY...Mostly sunny. Highs in the lower 80s. East winds 10 to\n15 mph.\n"
          ".TONIGHT...Partly cloudy. Lows in the upper 60s. East winds 5 to\n10 mph.\n"
          ".FRIDAY...Mostly sunny. A 20 percent chance of showers in the\nafternoon. Highs in the lower 80s.\n"
          ".FRIDAY NIGHT...Partly cloudy. Lows around 70.\n"
          ".SATURDAY...Partly sunny with a chance of showers. Highs in the\nlower 80s. Chance of rain 30 percent."));
  f.Periods("SEW/125,68", {{"Today", "Rain. High near 47. South wind 8 to 13 mph. Chance of precipitation is 90%."},
                           {"Tonight", "Rain likely. Cloudy, with a low around 40. South wind around 9 mph."},
                           {"Saturday", "Showers likely. Mostly cloudy, with a high near 46."},
                           {"Saturday Night", "A chance of showers. Mostly cloudy, with a low around 38."},
                           {"Sunday", "Partly sunny, with a high near 45."},
                           {"Sunday Night", "Mostly cloudy, with a low around 36."},
                           {"Monday", "A chance of rain. Cloudy, with a high near 47."}});
  // The point is the geocoder's Miami below, 25.77427 and -80.19366, rounded to four decimals. The
  // lambda is called on the spot so that the edited sample can stand inside the list.
  f.Alerts(
      "25.7743,-80.1937", {[] {
        Json a = FakeWeather::SampleAlert();
        a["event"] = "Rip Current Statement";
        a["headline"] =
            "Rip Current Statement issued December 25 at 3:52AM EST until December 26 at 7:00AM EST by NWS Miami FL";
        a["areaDesc"] = "Coastal Miami-Dade County";
        a["senderName"] = "NWS Miami FL";
        a["effective"] = "2026-12-25T03:52:00-05:00";
        a["onset"] = "2026-12-25T03:52:00-05:00";
        a["ends"] = "2026-12-26T07:00:00-05:00";
        a["expires"] = "2026-12-26T07:00:00-05:00";
        a["description"] =
            "CFWMFL\n\n* WHAT...Dangerous rip currents.\n\n* WHERE...Coastal Miami-Dade County.\n\n"
            "* WHEN...Through Saturday morning.\n\n* IMPACTS...Rip currents can sweep even the best "
            "swimmers away from shore into deeper water.";
        a["instruction"] =
            "Swim near a lifeguard. If caught in a rip current, relax and float. Don't swim "
            "against the current.";
        // The braces make a JSON array of one string, not a plain string.
        a["parameters"]["AWIPSidentifier"] = {"CFWMFL"};
        return a;
      }()});
  Json kmia = FakeWeather::SampleMetar("KJFK");
  kmia["name"] = "Miami Intl, FL, US";
  // The decoded fields below repeat this text: T02390194 is 23.9 and 19.4 degrees, 09011KT is 90
  // degrees at 11 knots, A3004 (30.04 inches) is 1017.3 hPa and FEW025 is 2500 feet. Change them
  // together.
  kmia["rawOb"] = "METAR KMIA 250653Z 09011KT 10SM FEW025 SCT045 24/19 A3004 RMK AO2 SLP171 T02390194";
  kmia["temp"] = 23.9;
  kmia["dewp"] = 19.4;
  kmia["wdir"] = 90;
  kmia["wspd"] = 11;
  kmia["altim"] = 1017.3;
  kmia["clouds"] = {{{"cover", "FEW"}, {"base", 2500}}, {{"cover", "SCT"}, {"base", 4500}}};
  f.Metar("KMIA", kmia, 20);
  // The same object now becomes the report of an hour before, 0553Z against 0653Z, and the last
  // argument is 60 higher.
  kmia["rawOb"] = "METAR KMIA 250553Z 08010KT 10SM FEW025 24/19 A3003 RMK AO2 SLP168 T02390189";
  kmia["wspd"] = 10;
  f.Metar("KMIA", kmia, 80);
  Json taf = Json::parse(ApiSample("aw_taf.json"))[0];
  taf["name"] = "Miami Intl";
  taf["rawTAF"] =
      "TAF KMIA 250520Z 2506/2606 09010KT P6SM FEW025 SCT045 FM251500 10014G22KT P6SM SCT035 "
      "TEMPO 2518/2522 4SM -SHRA BKN030 FM260200 09008KT P6SM FEW030";
  f.Taf("KMIA", taf);
  // The 3000 foot column is left blank, so the first group is for 6000 feet: 0912+20 is 090
  // degrees, 12 knots, +20 C. The six-digit groups drop the minus sign: 254431 is 250 degrees, 44
  // knots, -31 C.
  f.WindsRow("MIA      0912+20 1015+14 1213+09 2116-05 2528-16 254431 256042 256953");
  f.Airport("KMIA", "Miami Intl", 25.7932, -80.2906);
  f.Airport("YMHB", "Hobart Intl", -42.8361, 147.5103);
  Json ymhb = FakeWeather::SampleMetar("PHNL");
  ymhb["name"] = "Hobart Intl, TAS, AU";
  ymhb["rawOb"] = "METAR YMHB 250630Z 34012KT 9999 FEW035 19/08 Q1012";
  f.Metar("YMHB", ymhb, 25);
  f.Geocode(
      "Miami",
      {FakeWeather::GeoResult("Miami", "Florida", "United States", "US", 25.77427, -80.19366, "America/New_York"),
       FakeWeather::GeoResult("Miami", "Oklahoma", "United States", "US", 36.87451, -94.87746, "America/Chicago")});
  f.Geocode(
      "Hobart",
      {FakeWeather::GeoResult("Hobart", "Tasmania", "Australia", "AU", -42.87936, 147.32941, "Australia/Hobart"),
       FakeWeather::GeoResult("Hobart", "Indiana", "United States", "US", 41.53226, -87.25504, "America/Chicago")});
  f.Citypage("ON", "s0000430", false, {}, 1);
  f.Citypage("ON", "s0000430", true, {}, 1);
}

}  // namespace

// The handlers are in place and the data is loaded before the options are printed, so whoever
// reads that line can query or stop the program at once. SIGPIPE is ignored because a client that
// hangs up early would otherwise end the process.
int main() {
  ::signal(SIGINT, OnSignal);
  ::signal(SIGTERM, OnSignal);
  ::signal(SIGPIPE, SIG_IGN);
  FakeWeather fake;
  Fill(fake);
  std::string options;
  for (const std::string& o : fake.UrlOptions()) options += (options.empty() ? "" : " ") + o;
  std::printf("%s\n", options.c_str());
  // Into a pipe stdout is fully buffered, and the program now waits instead of exiting; without
  // the flush a script reading the options would hang.
  std::fflush(stdout);
  while (!g_stop) ::pause();
  return 0;
}
