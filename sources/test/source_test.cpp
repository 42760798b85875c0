// Every source against the fake APIs on loopback: what each line gathers
// and the report it makes, in words, and each fault of the APIs named
// with the sysop's fix.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "sources/aviation.h"
#include "sources/eccc.h"
#include "sources/open_meteo.h"
#include "sources/report_text.h"
#include "sources/source.h"
#include "testkit/fake_weather.h"

namespace cirra::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Reply = FakeHttp::Reply;

// A map of one or more lines, gathered and shaped against the fakes.
// Answers are asked for anew each time unless min_fresh says otherwise,
// so a test can change what the fakes answer between runs.
struct Fixture {
  explicit Fixture(std::chrono::seconds min_fresh = std::chrono::seconds(0)) : min_fresh_(min_fresh) {}
  std::chrono::seconds min_fresh_;
  FakeWeather fake;
  // The values are matched by position, so this order has to follow the fields of SourceUrls.
  sources::SourceUrls Urls() const {
    return {fake.nws.url(), fake.aviation.url(), fake.open_meteo.url(), fake.geocoding.url(), fake.eccc.url()};
  }
  sources::WebOptions WebOptions() const {
    sources::WebOptions o;
    o.user_agent = "wxsim-test (test@example.invalid)";
    // A short backoff keeps the tests that provoke a retry quick.
    o.backoff = 20ms;
    o.own_urls = Urls().Own();
    o.min_fresh = min_fresh_;
    return o;
  }
  // Members are initialized in the order they are declared, and WebOptions() reads both min_fresh_
  // and the URLs of fake, so web has to stay below them. The one Web serves each Run of a fixture,
  // which is how an answer held from one Run can be used in the next.
  sources::Web web{WebOptions()};
  std::vector<std::string> notes;
  // Left over from the latest Run, so a test can look at what was gathered, such as whether a
  // fault is retryable.
  sources::Gathered gathered;

  // Line n of the map text, gathered and shaped (the whole map prepared).
  sources::Shaped Run(const std::string& map_text, std::size_t n = 0,
                      std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
    // The map is parsed and its Sources built anew in each call. What lasts from one Run to the
    // next is the fakes, the Web with its held answers, and notes, which grows and is not cleared.
    std::vector<std::string> problems;
    std::vector<sources::MapLine> map = sources::ParseReportMap(map_text, problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    sources::Sources s(Urls(), map);
    // The bound becomes a deadline counted from here, so parsing the map is not charged to it.
    sources::GatherContext cx{web, std::chrono::steady_clock::now() + bound, std::time(nullptr),
                              [this](const std::string& line) { notes.push_back(line); }};
    // at() throws on an n past the end of the map, so the plain map[n] below is in range.
    const sources::Source& src = s.For(map.at(n).kind);
    gathered = src.Gather(map[n], cx);
    sources::Shaped shaped;
    // Shape runs only on a gathering without a problem. Otherwise the problem and fix are copied
    // over and the report stays empty, which is why tests can check either report or problem.
    if (gathered.problem.empty()) shaped = src.Shape(map[n], gathered);
    else shaped.problem = gathered.problem, shaped.fix = gathered.fix;
    return shaped;
  }
};

// Drops the seven lines that stand before the body, blank ones counted, by stepping over seven
// CRLF pairs. The report must have at least that many line ends.
std::string BodyOf(const std::string& report) {
  std::size_t pos = 0;
  for (int i = 0; i < 7 && pos != std::string::npos; ++i) pos = report.find("\r\n", pos) + 2;
  return report.substr(pos);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Prose as one line: line ends read as blanks.
std::string Flat(std::string s) {
  // Each round puts one blank for two characters, so the pairs run out and the loop ends. Phrases
  // can then be matched wherever the report happens to wrap them.
  for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.replace(p, 2, " ");
  return s;
}

// The same text is the point in the map lines and the key under which the fake's alerts are set,
// so both uses have to be spelled alike.
constexpr const char* kMiami = "25.7743,-80.1937";

TEST(NwsSource, AForecastIsTheZoneSegmentOfTheOfficesNewestZfp) {
  Fixture fx;
  fx.fake.Place(Miami());
  fx.fake.Product("ZFP", "MFL", "old", "2026-12-23T19:00:00+00:00",
                  ZoneForecastText("MFL", "FLZ074-241530-", ".TODAY...Old news."));
  // The zone stands as 074 after FLZ068, so the segment is found only if the short form takes over
  // the FLZ before it. 07:52 UTC is 2:52 AM EST, the time of issue expected below.
  fx.fake.Product("ZFP", "MFL", "new", "2026-12-24T07:52:00+00:00",
                  ZoneForecastText("MFL", "FLZ068-074-241530-", ".TODAY...Mostly sunny. Highs in the lower 80s."));
  sources::Shaped s = fx.Run(std::string("FCST MIA forecast ") + kMiami);
  ASSERT_FALSE(s.report.empty()) << s.problem;
  std::string body = BodyOf(s.report);
  // rfind with position 0 can match only at the very start, so a result of 0 means that the body
  // begins with this text.
  EXPECT_EQ(body.rfind("ZONE FORECAST FOR METRO MIAMI-DADE, NWS MIAMI\r\nINCLUDING THE CITY OF MIAMI\r\n"
                       "ISSUED 2:52 AM EST THURSDAY, DECEMBER 24, 2026\r\n",
                       0),
            0u)
      << body;
  EXPECT_TRUE(Has(body, ".TODAY...MOSTLY SUNNY. HIGHS IN THE LOWER 80S."));
  // The report is in capitals, so the older product's words are looked for in capitals too.
  EXPECT_FALSE(Has(body, "OLD NEWS"));
  EXPECT_EQ(s.found, "office MFL, zone FLZ074 (METRO MIAMI-DADE), ZFP issued 252 AM EST THU DEC 24 2026");
  // Requests below /products must ask for JSON-LD and the others for GeoJSON; all of them must
  // name the user agent.
  for (const auto& r : fx.fake.nws.requests()) {
    EXPECT_EQ(r.Header("user-agent"), "wxsim-test (test@example.invalid)");
    EXPECT_EQ(r.Header("accept"), r.path.rfind("/products", 0) == 0 ? "application/ld+json" : "application/geo+json");
  }
  EXPECT_EQ(fx.fake.nws.Count("/points/25.7743,-80.1937"), 1u);
}

// Where the office's ZFP has no segment for the point's zone (or no ZFP
// at all), the point's own 12-hour periods are served, with a note.
TEST(NwsSource, WithoutASegmentForTheZoneTheForecastIsThePointsPeriods) {
  Fixture fx;
  fx.fake.Place(Miami());
  // The product exists but names only FLZ173, while the point lies in FLZ074.
  fx.fake.Product("ZFP", "MFL", "z", "2026-12-24T07:52:00+00:00",
                  ZoneForecastText("MFL", "FLZ173-241530-", ".TODAY...X."));
  // MFL/110,50 is the grid of the Miami point, so these are the periods the forecast falls back
  // on.
  fx.fake.Periods("MFL/110,50",
                  {{"Today", "Sunny, with a high near 82."}, {"Tonight", "Clear, with a low around 68."}});
  sources::Shaped s = fx.Run(std::string("FCST MIA forecast ") + kMiami);
  ASSERT_FALSE(s.report.empty()) << s.problem;
  EXPECT_TRUE(Has(BodyOf(s.report), "FORECAST FOR MIAMI, FL\r\nISSUED "));
  EXPECT_TRUE(
      Has(s.report, "\r\n.TODAY...SUNNY, WITH A HIGH NEAR 82.\r\n.TONIGHT...CLEAR, WITH A LOW AROUND 68.\r\n$$"));
  // Falling back is told in the note; it is not a problem, and the report is still made.
  EXPECT_EQ(s.note, "MFL's newest ZFP names no segment for zone FLZ074: the point's 12-hour periods are served");
}

TEST(NwsSource, ExtendedHourlyCurrentAndAlertsReadInWords) {
  Fixture fx;
  fx.fake.Place(Miami());
  sources::Shaped x = fx.Run("XTND MIA extended " + std::string(kMiami));
  ASSERT_FALSE(x.report.empty()) << x.problem;
  EXPECT_TRUE(Has(x.report, "7-DAY FORECAST FOR MIAMI, FL\r\nISSUED "));
  // The first line is 67 characters long and NEAR would make it 72, so the wrap falls before that
  // word.
  EXPECT_TRUE(Has(x.report, ".THIS AFTERNOON...PATCHY SMOKE AFTER 5PM. MOSTLY SUNNY, WITH A HIGH\r\nNEAR 85."));

  sources::Shaped h = fx.Run("SHRT MIA hourly " + std::string(kMiami));
  ASSERT_FALSE(h.report.empty()) << h.problem;
  std::string body = BodyOf(h.report);
  EXPECT_TRUE(Has(body,
                  "TIME         TEMP  WIND           SKY                        RAIN\r\n"
                  "4 PM WED      83F  NW 14 MPH      PARTLY SUNNY                 3%\r\n"))
      << body;
  std::size_t rows = 0;
  // The blanks around MPH match the wind column of a row and nothing in the heading. Moving p on
  // by one keeps the same match from being counted twice.
  for (std::size_t p = 0; (p = body.find(" MPH ", p)) != std::string::npos; ++p) ++rows;
  EXPECT_EQ(rows, 24u);  // the next 24 hours, one line each

  sources::Shaped c = fx.Run("CURR MIA current " + std::string(kMiami));
  ASSERT_FALSE(c.report.empty()) << c.problem;
  EXPECT_TRUE(Has(c.report, "CURRENT CONDITIONS AT KMIA INTERNATIONAL AIRPORT (KMIA)\r\nOBSERVED "));
  // Every phrase is looked for with a line end on both sides, so it has to be a whole line of the
  // report. The two pressures agree: 1009 MB divided by 33.86 is 29.80 inches.
  for (const char* line : {".MOSTLY CLOUDY", ".TEMPERATURE 81F", ".DEW POINT 76F", ".HUMIDITY 85%", ".WIND EAST 9 MPH",
                           ".PRESSURE 1009 MB (29.80 INCHES)", ".VISIBILITY 10 MILES OR MORE", ".HEAT INDEX 87F"})
    EXPECT_TRUE(Has(c.report, std::string("\r\n") + line + "\r\n")) << line << "\n" << c.report;

  // No alerts have been set yet. An empty list is good news to report, not a problem.
  sources::Shaped none = fx.Run("ALRT MIA alerts " + std::string(kMiami));
  ASSERT_FALSE(none.report.empty()) << none.problem;
  EXPECT_TRUE(Has(none.report, "NO WATCHES, WARNINGS OR ADVISORIES ARE IN EFFECT FOR MIAMI, FL."));
  EXPECT_EQ(none.found, "no alerts in effect");
  // The fixture's min_fresh is zero, so the next Run asks again and sees the alert instead of the
  // empty list from before.
  fx.fake.Alerts(kMiami, {FakeWeather::SampleAlert()});
  sources::Shaped one = fx.Run("ALRT MIA alerts " + std::string(kMiami));
  // Both sides are flattened, since the report may wrap inside a phrase and the last phrase holds
  // a line end of its own.
  for (const char* part : {".SEVERE THUNDERSTORM WARNING...", "AREA: LUZERNE, PA",
                           "IN EFFECT FROM 3:52 PM EDT WEDNESDAY, JULY 15, 2026 UNTIL 4:30 PM EDT",
                           "HAZARD...60 MPH WIND GUSTS AND QUARTER SIZE HAIL.", "WHAT TO DO:\r\nFOR YOUR PROTECTION"})
    EXPECT_TRUE(Has(Flat(one.report), Flat(part))) << part << "\n" << one.report;
  EXPECT_FALSE(Has(one.report, "SVRBGM"));  // the product id is machinery
}

// The nearest station with an observation of the last two hours; values
// the station does not give are left out, never written as 0.
TEST(NwsSource, CurrentConditionsComeFromTheNearestStationWithARecentObservation) {
  Fixture fx;
  fx.fake.Place(Miami());
  Json old = Json::parse(ApiSample("nws_observation_latest.json"));
  // Five hours is past the two-hour limit, while the 900 seconds given to KOPF's observation below
  // are within it. With KMIA answering 404, the search has to pass two stations before it finds
  // one to use.
  old["properties"]["timestamp"] = IsoUtc(-5 * 3600);
  fx.fake.nws.SetOverride([](const FakeHttp::Request& r) -> std::optional<Reply> {
    // Only KMIA is overridden; nullopt leaves the other requests to the fake's usual answers.
    if (r.path.find("/stations/KMIA/") != std::string::npos)
      return Reply{404, R"({"detail":"No data"})", "application/problem+json"};
    return std::nullopt;
  });
  fx.fake.Observation("KTMB", old.dump());
  Json nulls = Json::parse(ApiSample("nws_observation_latest_nulls.json"));
  nulls["properties"]["timestamp"] = IsoUtc(-900);
  fx.fake.Observation("KOPF", nulls.dump());
  sources::Shaped s = fx.Run("CURR MIA current " + std::string(kMiami));
  ASSERT_FALSE(s.report.empty()) << s.problem;
  EXPECT_EQ(s.found.rfind("station KOPF (Albany International Airport), observed", 0), 0u) << s.found;
  // The three lines are matched as one run, so a line for dew point or humidity between them would
  // fail the test.
  EXPECT_TRUE(Has(s.report, "\r\n.TEMPERATURE 77F\r\n.WIND WEST 14 MPH\r\n.VISIBILITY 10 MILES OR MORE\r\n"))
      << s.report;
  // The last two catch a missing value written as zero. Their leading blank keeps a real value
  // such as 80F from matching.
  for (const char* absent : {"DEW POINT", "HUMIDITY", "PRESSURE", "HEAT INDEX", "WIND CHILL", " 0F", " 0 MB"})
    EXPECT_FALSE(Has(s.report, absent)) << absent;

  // Now the third station is too old as well, so none is left, and the problem lists the stations
  // in the order they were tried.
  fx.fake.Observation("KOPF", old.dump());
  s = fx.Run("CURR MIA current " + std::string(kMiami));
  EXPECT_EQ(s.report, "");
  EXPECT_EQ(s.problem, "no station near 25.7743,-80.1937 has an observation in the last 2 hours (KMIA, KTMB, KOPF)");
}

TEST(NwsSource, ALongAlertIsCutToFitTheReport) {
  Fixture fx;
  fx.fake.Place(Miami());
  Json a = FakeWeather::SampleAlert();
  std::string longest;
  // The 4000 paragraphs come to about 171 KB, so ten alerts make an answer of about 1.8 MB. That
  // is far over the size of a report, yet under the 2048 KB at which Web refuses an answer, so the
  // cutting is tested and not the refusal.
  for (int i = 0; i < 4000; ++i) longest += "The storm goes on and on, paragraph " + std::to_string(i) + ".\n\n";
  a["description"] = longest;
  fx.fake.Alerts(kMiami, {a, a, a, a, a, a, a, a, a, a});
  sources::Shaped s = fx.Run("ALRT MIA alerts " + std::string(kMiami));
  ASSERT_FALSE(s.report.empty()) << s.problem;
  EXPECT_LE(s.report.size(), sources::kMaxReport);
  // Two cuts are expected: one within a single long alert, and one of the report as a whole.
  EXPECT_TRUE(Has(s.report, "(THE REST OF THIS ALERT IS LEFT OUT HERE.)"));
  EXPECT_TRUE(Has(s.report, "THE REPORT WAS CUT HERE"));
}

// Each fault of the NWS, named, with the sysop's fix where there is one.
TEST(NwsSource, EachFaultIsNamedWithItsFix) {
  // One fault and what must come of it. The problem and fix are matched as parts of the real
  // texts, and retryable is compared with what Gather said.
  struct Case {
    const char* name;
    std::string line;
    // Null where the map line alone brings the fault about, with no answer changed.
    std::function<std::optional<Reply>(const FakeHttp::Request&)> fault;
    const char* problem;
    const char* fix;
    bool retryable;
  };
  const std::string point = kMiami;
  const Case cases[] = {
      {"a point outside the US", "FCST LON forecast 51.5074,-0.1278", nullptr,
       "the point 51.5074,-0.1278 lies outside the NWS's coverage (/points answered 404)",
       "write a world line, TYPE CITY world 51.5074,-0.1278", false},
      {"ForecastGridExpired", "XTND MIA extended " + point,
       [](const FakeHttp::Request& r) -> std::optional<Reply> {
         // The point lookup is let through, so the fault strikes at the forecast request and not
         // before it.
         if (r.path.find("/forecast") == std::string::npos) return std::nullopt;
         return Reply{503, ApiSample("nws_error_503_grid_expired.json"), "application/problem+json"};
       },
       "HTTP 503: The requested forecast grid was issued 2020-02-11T02:50:40+00:00 and has expired.", "", true},
      {"malformed JSON", "XTND MIA extended " + point,
       [](const FakeHttp::Request& r) -> std::optional<Reply> {
         if (r.path.find("/forecast") == std::string::npos) return std::nullopt;
         // A 200 whose JSON breaks off midway. It counts as retryable, like the 503 above, though
         // the status itself reports success.
         return Reply{200, "{\"properties\": {\"periods\": [ {", "application/geo+json"};
       },
       "the forecast of grid MFL/110,50: not a JSON object", "", true},
      {"an office without the product", "FCST PHX ZFP PHX AZZ537", nullptr,
       "empty product list: PHX does not issue ZFP under that code", "the cwa of its /points answer", false},
      {"a zone no segment names", "FCST MIA ZFP MFL FLZ173", nullptr,
       "zone FLZ173 is named by no segment of MFL's newest ZFP",
       "its segments name FLZ063, FLZ066, FLZ074 METRO MIAMI-DADE, FLZ075 FAR SOUTH MIAMI-DADE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps answers held by one Web, and overrides set on one fake,
    // from reaching the next case.
    Fixture fx;
    fx.fake.Place(Miami());
    fx.fake.Product("ZFP", "MFL", "z", "2026-12-24T07:52:00+00:00",
                    ZoneForecastText("MFL", "FLZ074-241530-", ".TODAY...X."));
    fx.fake.nws.SetOverride(c.fault);
    // Some of these faults do not pass however often they are tried, so the time for retries is
    // bounded at 3 seconds instead of the usual 10.
    sources::Shaped s = fx.Run(c.line, 0, 3s);
    EXPECT_EQ(s.report, "");
    EXPECT_TRUE(Has(s.problem, c.problem)) << s.problem;
    EXPECT_TRUE(Has(s.fix, c.fix)) << s.fix;
    EXPECT_EQ(fx.gathered.retryable, c.retryable);
    // A problem has to be a single line, even where it quotes the API's own words.
    EXPECT_EQ(s.problem.find('\n'), std::string::npos);
  }
}

TEST(NwsSource, A500ThenA200IsTriedAgain) {
  Fixture fx;
  fx.fake.Place(Miami());
  // Atomic because the fake may answer on a thread other than the test's.
  std::atomic<int> calls{0};
  fx.fake.nws.SetOverride([&](const FakeHttp::Request& r) -> std::optional<Reply> {
    // The path is tested first, so the point lookup does not use up the count: the first forecast
    // request gets the 500 and the second the fake's usual answer.
    if (r.path.find("/forecast") != std::string::npos && calls++ == 0)
      return Reply{500, ApiSample("nws_error_500_unexpected.json"), "application/problem+json"};
    return std::nullopt;
  });
  sources::Shaped s = fx.Run("XTND MIA extended " + std::string(kMiami));
  EXPECT_FALSE(s.report.empty()) << s.problem;
  // One failed try makes one note; the try that succeeds adds none.
  ASSERT_EQ(fx.notes.size(), 1u);
  EXPECT_TRUE(Has(fx.notes[0], "HTTP 500: An unexpected problem has occurred. (trying again)")) << fx.notes[0];
}

// A grid that answers 404, or redirects to another, makes the point be
// looked up anew (its answer is held for days): the new grid's forecast is
// served.
TEST(NwsSource, AGridThatMovesIsLookedUpAnew) {
  for (int status : {404, 301}) {
    SCOPED_TRACE(status);
    Fixture fx;
    fx.fake.Place(Miami());
    fx.fake.Periods("MFL/110,50", {{"Today", "The old grid."}});
    // This Run has to come before the place is changed: it makes Web hold the point's answer with
    // the old grid, which is what the second Run starts from.
    ASSERT_TRUE(Has(fx.Run("XTND MIA extended " + std::string(kMiami)).report, "THE OLD GRID."));
    FakeWeather::NwsPlace p = Miami();
    p.grid = "MFL/111,51";
    fx.fake.Place(p);
    fx.fake.Periods("MFL/111,51", {{"Today", "The new grid."}});
    fx.fake.nws.SetOverride([&](const FakeHttp::Request& r) -> std::optional<Reply> {
      // Only the old grid's forecast fails; the point and the new grid answer as usual.
      if (r.path != "/gridpoints/MFL/110,50/forecast") return std::nullopt;
      if (status == 404) return Reply{404, ApiSample("nws_error_404_marine_forecast.json"), "application/problem+json"};
      return Reply{301,
                   ApiSample("nws_error_301_gridpoint_redirect.json"),
                   "application/problem+json",
                   {"Location: /gridpoints/MFL/111,51/forecast"}};
    });
    sources::Shaped s = fx.Run("XTND MIA extended " + std::string(kMiami));
    ASSERT_FALSE(s.report.empty()) << s.problem;
    EXPECT_TRUE(Has(s.report, ".TODAY...THE NEW GRID."));
    // One lookup is from the first Run and one from after the grid failed. The second Run began
    // with the held point even though min_fresh is zero.
    EXPECT_EQ(fx.fake.nws.Count("/points/"), 2u);
    // The new grid is asked once, after the new lookup. With the count of points above, this shows
    // that a 301 leads back to the point and is not simply followed.
    EXPECT_EQ(fx.fake.nws.Count("/gridpoints/MFL/111,51/forecast"), 1u);
  }
}

TEST(AviationSource, MetarLinesShareOneRequestAndReadInWords) {
  Fixture fx(std::chrono::seconds(60));  // the lines of one refresh share the batch
  Json vrb = FakeWeather::SampleMetar("KORD");
  vrb["wdir"] = "VRB";
  vrb["wspd"] = 3;
  // The raw text is printed above the wording, so it is set to agree with the wind changed above:
  // VRB03KT is variable at 3 knots.
  vrb["rawOb"] = "METAR KMIA 140636Z VRB03KT 4SM -RA BR FEW035 OVC046 18/17 A2994";
  vrb["name"] = "Miami Intl, FL, US";
  fx.fake.Metar("KMIA", vrb);
  const std::string map = "METR MIA metar KMIA tz=America/New_York\nMETR NYC metar KJFK\nMETR LHR metar EGLL\n";
  sources::Shaped miami = fx.Run(map, 0);
  ASSERT_FALSE(miami.report.empty()) << miami.problem;
  EXPECT_TRUE(Has(miami.report, "SURFACE OBSERVATIONS (METAR) FOR MIAMI INTL, FL, US (KMIA)\r\nLATEST "));
  EXPECT_TRUE(Has(miami.report, "METAR KMIA 140636Z VRB03KT 4SM -RA BR FEW035 OVC046 18/17 A2994\r\n."));
  // METAR gives cloud heights in hundreds of feet, so FEW035 and OVC046 read as 3,500 and 4,600
  // feet. 3 knots are 3.45 miles an hour, rounded to 3.
  for (const char* words : {"WIND VARIABLE AT 3 KNOTS (3 MPH)", "VISIBILITY 4 MILES", "LIGHT RAIN, MIST",
                            "FEW CLOUDS AT 3,500 FEET, OVERCAST AT 4,600 FEET", "MARGINAL VISUAL FLIGHT RULES"})
    EXPECT_TRUE(Has(Flat(miami.report), words)) << words;
  // Either zone name will do, since which one applies depends on the date of the observation.
  EXPECT_TRUE(Has(miami.report, " EST ") || Has(miami.report, " EDT ")) << "local time beside the UTC one";
  sources::Shaped jfk = fx.Run(map, 1);
  EXPECT_TRUE(Has(jfk.report, "VISIBILITY 10 MILES OR MORE")) << jfk.report;  // "10+"
  sources::Shaped london = fx.Run(map, 2);
  // The batch did answer, but without this station. That is a problem of the one line and leaves
  // the reports of the other two standing.
  EXPECT_EQ(london.problem, "station EGLL has no METAR in the last 3 hours");
  EXPECT_TRUE(Has(london.fix, "check the ICAO id"));
  // every line asked for the one batch
  EXPECT_EQ(fx.fake.aviation.Count("/api/data/metar?ids=EGLL,KJFK,KMIA&format=json&hours=3"), 1u);
  EXPECT_EQ(fx.fake.aviation.requests().size(), 1u);

  fx.fake.aviation.ClearRequests();
  // A station outside the earlier batch makes a different URL, so the held answer does not serve
  // it. The empty answer is read as no METAR, not as a fault of the service.
  sources::Shaped none = fx.Run("METR XXX metar KXYZ\n");  // 204, empty body
  EXPECT_EQ(none.problem, "station KXYZ has no METAR in the last 3 hours");
}

TEST(AviationSource, TafAndWindsAloftReadInWords) {
  Fixture fx(std::chrono::seconds(60));  // the winds lines of one refresh share the table
  sources::Shaped taf = fx.Run("TAF NYC taf KJFK");
  ASSERT_FALSE(taf.report.empty()) << taf.problem;
  // 1406/1512 is day and hour twice over: 0600Z on the 14th to 1200Z on the 15th. 11 knots are
  // 12.7 miles an hour, written as 13.
  for (const char* part :
       {"TAF KJFK 140544Z 1406/1512 22008KT P6SM FEW250\r\n     FM141000 24008KT P6SM FEW250\r\n",
        ".FROM 1400Z WED OCT 14...WIND FROM WEST (270 DEGREES) AT 11 KNOTS (13\r\nMPH), GUSTING TO 18 KNOTS.",
        "VALID FROM 0600Z WED OCT 14 TO 1200Z THU OCT 15"})
    EXPECT_TRUE(Has(taf.report, part)) << part << "\n" << taf.report;

  // The 3,000-foot column is blank in this row, so a group belongs to a height by where it stands
  // under the heading, not by its count. In 5120+08, the 51 is over 50, so 50 is taken off the
  // direction and 100 knots added to the speed: 10 degrees at 120 knots.
  fx.fake.WindsRow("MIA      9900    5120+08 7325-05");
  sources::Shaped bih = fx.Run("WIND BIH winds BIH\nWIND MIA winds MIA\n", 0);
  ASSERT_FALSE(bih.report.empty()) << bih.problem;
  EXPECT_TRUE(Has(bih.report, ".3,000 FEET...NO FORECAST (BELOW THE STATION OR NOT GIVEN)"));
  EXPECT_TRUE(Has(bih.report, ".6,000 FEET...LIGHT AND VARIABLE"));
  // Above 24,000 feet the format leaves out the minus sign, so this wind would be written 762356:
  // 76 less 50 is 260 degrees, 23 plus 100 is 123 knots, and 56 is read as -56.
  EXPECT_TRUE(Has(bih.report, ".39,000 FEET...FROM 260 DEGREES AT 123 KNOTS, TEMPERATURE -56C")) << bih.report;
  EXPECT_TRUE(Has(bih.report, "FT  3000    6000    9000   12000"));  // the columns as the table has them
  sources::Shaped mia = fx.Run("WIND BIH winds BIH\nWIND MIA winds MIA\n", 1);
  EXPECT_TRUE(Has(mia.report, ".9,000 FEET...FROM 10 DEGREES AT 120 KNOTS, TEMPERATURE 8C"))
      << mia.report;  // 51-86: over 99 kt
  EXPECT_EQ(fx.fake.aviation.Count("windtemp"), 1u);
  // The line names no region or level, so the problem shows the defaults it was looked up under.
  EXPECT_EQ(fx.Run("WIND XYZ winds XYZ").problem,
            "station XYZ is not in the winds aloft table of region us (low levels)");
}

TEST(OpenMeteoSource, AForecastAnywhereInMetricOrUsUnitsEndsWithItsCredit) {
  Fixture fx;
  sources::Shaped m = fx.Run("WRLD ENS world 52.276,6.873 place=Enschede");
  ASSERT_FALSE(m.report.empty()) << m.problem;
  std::string body = BodyOf(m.report);
  EXPECT_EQ(
      body.rfind("FORECAST FOR ENSCHEDE\r\nISSUED 12:30 PM CEST SATURDAY, OCTOBER 3, 2026\r\n\r\n.NOW...PARTLY CLOUDY.",
                 0),
      0u)
      << body;
  for (const char* part :
       {".TODAY...CLOUDY. HIGH 21C.", ".TONIGHT...FOG. LOW 11C.", ".SUNDAY...FOG. HIGH 20C. LOW 11C.", "KM/H"})
    EXPECT_TRUE(Has(body, part)) << part << "\n" << body;
  // 34 is the length of the expected text, its CRLF counted as two, so the report ends with the
  // credit and no line end after it.
  EXPECT_EQ(body.substr(body.size() - 34), "$$\r\nWEATHER DATA BY OPEN-METEO.COM");
  sources::Shaped us = fx.Run("WRLD ENS world 52.276,6.873 units=us");
  EXPECT_TRUE(Has(us.report, ".TODAY...CLOUDY. HIGH 69F.")) << us.report;
  // Without place= the heading is the point itself, rounded to two decimals with N and E for the
  // signs: 52.276,6.873 becomes 52.28N 6.87E.
  EXPECT_TRUE(Has(us.report, "FORECAST FOR 52.28N 6.87E"));
  // US units are asked of the API itself, and only the second Run did so.
  EXPECT_EQ(fx.fake.open_meteo.Count("temperature_unit=fahrenheit"), 1u);

  fx.fake.open_meteo.SetOverride([](const FakeHttp::Request&) {
    return Reply{400, ApiSample("om_error_400.json"), "application/json"};
  });
  // The point 1,1 is within range. The complaint about latitude is the sample answer's, passed on
  // in the problem.
  sources::Shaped bad = fx.Run("WRLD X world 1,1");
  EXPECT_TRUE(Has(bad.problem, "HTTP 400: Latitude must be in range")) << bad.problem;
}

TEST(EcccSource, TheNewestCitypageOfTheLastHoursWithItsWarningsAsWorded) {
  Fixture fx;
  std::string older = ApiSample("eccc_citypage_s0000430_en.xml");
  // Changes the very words the report is checked for below, so taking the older file would fail
  // the test. 15 is the length of the text replaced.
  older.replace(older.find("Clear. Becoming"), 15, "An older issue.");
  fx.fake.Citypage("ON", "s0000430", false, older, 2);
  fx.fake.Citypage("ON", "s0000430", false, {}, 1);  // none yet in this hour's folder
  fx.fake.Citypage("ON", "s0000430", true, {}, 1);
  sources::Shaped s = fx.Run("CAN OTT canada ON s0000430");
  ASSERT_FALSE(s.report.empty()) << s.problem;
  std::string body = BodyOf(s.report);
  // 0x82 is the e with an acute accent in code page 437, and it stays as it is among the capitals.
  // The literal is split after it because the A that follows is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(body.rfind("FORECAST FOR OTTAWA (KANATA - ORL\x82"
                       "ANS), ONTARIO\r\nISSUED 4:40 PM EST WEDNESDAY, FEBRUARY 5, 2025",
                       0),
            0u)
      << body;
  EXPECT_TRUE(Has(body, ".WARNINGS IN EFFECT...\r\nWEATHER ADVISORY\r\n"));
  EXPECT_TRUE(Has(body, ".TONIGHT...CLEAR. BECOMING PARTLY CLOUDY AFTER MIDNIGHT."));
  EXPECT_TRUE(Has(body, "TEMPERATURE -13.6C. DEW POINT -21.1C. WIND CHILL -18."));
  // 54 is the length of the expected ending, CRLF included, so nothing may follow the credit.
  EXPECT_EQ(body.substr(body.size() - 54), "$$\r\nDATA SOURCE: ENVIRONMENT AND CLIMATE CHANGE CANADA");
  sources::Shaped fr = fx.Run("CAN OTT canada ON s0000430 lang=fr");
  EXPECT_TRUE(Has(fr.report, "PR\x82VISIONS POUR OTTAWA")) << fr.report;
  // Split after the escape for the same reason as above, since E is a hex digit too; the V in the
  // line before is not, so that literal stays whole.
  EXPECT_TRUE(Has(fr.report,
                  "SOURCE DES DONN\x82"
                  "ES : ENVIRONNEMENT ET CHANGEMENT CLIMATIQUE CANADA"));

  EXPECT_EQ(fx.Run("CAN X canada ON s0000999").problem,
            "no citypage file for site s0000999 in ON's listings of the last 4 hours");
  // The listing names this file, but its XML breaks off unclosed, so the problem is about the
  // content and not about a missing file.
  fx.fake.Citypage("QC", "s0000635", false, "<siteData><forecastGroup><forecast>", 0);
  sources::Shaped bad = fx.Run("CAN MTL canada QC s0000635");
  EXPECT_TRUE(Has(bad.problem, "is not citypage XML")) << bad.problem;
}

TEST(EcccSource, CitypageFilesAreTakenFromTheListingNewestFirst) {
  // Two of these five files may be taken, and the page has them oldest first. The others are in
  // French, for site s0000431, or linked with a path before the name. The one with a path bears
  // the latest time, so it would come out first if it were let in.
  const std::string listing =
      "<a href=\"../\">Parent</a><a href=\"20250205T230827.123Z_MSC_CitypageWeather_s0000430_en.xml\">x</a>"
      "<a href=\"20250205T231500.000Z_MSC_CitypageWeather_s0000430_en.xml\">x</a>"
      "<a href=\"20250205T232000.000Z_MSC_CitypageWeather_s0000430_fr.xml\">x</a>"
      "<a href=\"../../evil/20250205T239999.000Z_MSC_CitypageWeather_s0000430_en.xml\">x</a>"
      "<a href=\"20250205T231500.000Z_MSC_CitypageWeather_s0000431_en.xml\">x</a>";
  EXPECT_EQ(sources::CitypageFiles(listing, "s0000430", false),
            (std::vector<std::string>{"20250205T231500.000Z_MSC_CitypageWeather_s0000430_en.xml",
                                      "20250205T230827.123Z_MSC_CitypageWeather_s0000430_en.xml"}));
}

TEST(Geocoding, ANameAndItsStateOrCountryPickThePlace) {
  Fixture fx;
  fx.fake.Geocode(
      "Miami",
      {FakeWeather::GeoResult("Miami", "Florida", "United States", "US", 25.77427, -80.19366, "America/New_York"),
       FakeWeather::GeoResult("Miami", "Oklahoma", "United States", "US", 36.87, -94.88, "America/Chicago")});
  std::string problem;
  // One deadline covers all the lookups below, so together they have 5 seconds.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  auto fl = sources::FindPlaces(fx.web, fx.fake.geocoding.url(), "Miami, FL", 3, deadline, problem);
  // The service gives back both Miamis for the name, and FL has to be matched with Florida to
  // leave one.
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].admin1, "Florida");
  // Without a state both are kept, as they are within the limit of 3.
  EXPECT_EQ(sources::FindPlaces(fx.web, fx.fake.geocoding.url(), "Miami", 3, deadline, problem).size(), 2u);
  EXPECT_EQ(sources::FindPlaces(fx.web, fx.fake.geocoding.url(), "Paris, France", 3, deadline, problem).size(), 1u);
  EXPECT_TRUE(sources::FindPlaces(fx.web, fx.fake.geocoding.url(), "Nowhere", 3, deadline, problem).empty());
  // A name found nowhere is an empty list and not a fault, so problem stays empty.
  EXPECT_EQ(problem, "");
  EXPECT_EQ(fx.fake.geocoding.requests().back().Query("name"), "Nowhere");  // the name alone
}

}  // namespace
}  // namespace cirra::testing
