// The live reports: copies on disk through a restart and an outage, a
// copy that cannot be loaded moved aside, a call that never waits on the
// network, refreshes spread over the interval, and every problem of a
// line logged with the line it concerns.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "sources/live_reports.h"
#include "testkit/fake_weather.h"
#include "testkit/machine.h"

namespace cirra::testing {
namespace {

using namespace std::chrono_literals;
using Reply = FakeHttp::Reply;
namespace fs = std::filesystem;

// The cache directory belongs to the fixture and not to a LiveReports, so a test can drop one
// instance and build another over the same copies. The log function keeps a pointer to the
// fixture, so declare the LiveReports after it and it is destroyed first.
struct Fixture {
  TempDir dir;
  FakeWeather fake;
  std::mutex mutex;
  std::vector<std::string> log;

  Fixture() {
    fake.Place(Miami());
    fake.Product("ZFP", "MFL", "z1", "2026-12-24T07:52:00+00:00",
                 ZoneForecastText("MFL", "FLZ074-241530-", ".TODAY...Sunny and warm."));
  }
  sources::LiveOptions Options() {
    sources::LiveOptions o;
    // Filled by position, so the order must follow the members of SourceUrls: all five are
    // strings, and two swapped would still compile.
    o.urls = {fake.nws.url(), fake.aviation.url(), fake.open_meteo.url(), fake.geocoding.url(), fake.eccc.url()};
    o.web.user_agent = "wxsim-test (test@example.invalid)";
    o.web.backoff = 20ms;
    o.cache_dir = dir.path() / "cache";
    o.bound = 2s;
    return o;
  }
  std::vector<sources::MapLine> Map(const std::string& text) {
    std::vector<std::string> problems;
    auto m = sources::ParseReportMap(text, problems);
    // The streamed problem is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
    return m;
  }
  sources::LiveReports::LogFn Log() {
    return [this](const std::string& line) {
      // Logged takes the same mutex, so lines may arrive from another thread while a test searches
      // the log.
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(line);
    };
  }
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(LiveReports, ACopyOnDiskServesARestartDuringAnOutage) {
  Fixture fx;
  const auto map = fx.Map("FCST MIA forecast 25.7743,-80.1937\nWRLD ENS world 52.276,6.873\n");
  std::string miami, world;
  {
    // The inner scope ends the first instance before the second one opens the same cache
    // directory, as a restart would.
    sources::LiveReports live(map, fx.Options(), fx.Log());
    EXPECT_TRUE(live.FetchAll().empty());
    miami = live.Report(0);
    world = live.Report(1);
    // Stops the test here if there is no forecast, since two empty reports would also compare
    // equal after the restart.
    ASSERT_NE(miami.find(".TODAY...SUNNY AND WARM."), std::string::npos) << miami;
    std::string origin;
    EXPECT_EQ(live.Lookup("fcst", "mia", &origin)->text, miami);
    EXPECT_EQ(origin,
              "live from NWS line 1 (FCST MIA forecast 25.7743,-80.1937), issued 252 AM EST THU DEC 24 2026, "
              "fetched under a minute ago");
    EXPECT_FALSE(live.Lookup("FCST", "MIA")->from_disk);
    // A city the map does not name gives nullopt, while a mapped one without a copy gives a report
    // with empty text.
    EXPECT_EQ(live.Lookup("FCST", "BOS"), std::nullopt);
  }
  for (fs::path f : {fs::path("FCST") / "MIA.json", fs::path("WRLD") / "ENS.json", fs::path("web.json")})
    EXPECT_TRUE(fs::exists(fx.dir.path() / "cache" / f)) << f;
  for (const auto& f : fs::directory_iterator(fx.dir.path() / "cache" / "FCST"))
    EXPECT_EQ(f.path().filename(), "MIA.json");  // no temporary left behind
  // These are the two servers the map lines use, so from here on a report can come only from the
  // disk.
  for (FakeHttp* s : {&fx.fake.nws, &fx.fake.open_meteo}) s->Stop();

  sources::LiveReports restarted(map, fx.Options(), fx.Log());
  restarted.LoadCopies();
  EXPECT_EQ(restarted.Report(0), miami);  // the same bytes from the same answers
  EXPECT_EQ(restarted.Report(1), world);
  EXPECT_TRUE(restarted.Lookup("FCST", "MIA")->from_disk);
  std::string origin;
  restarted.Lookup("WRLD", "ENS", &origin);
  EXPECT_EQ(origin,
            "cached copy of Open-Meteo line 2 (WRLD ENS world 52.276,6.873), issued 1230 PM CEST SAT OCT 3 2026, "
            "fetched under a minute ago (kept on disk, not refreshed yet)");
  EXPECT_TRUE(
      fx.Logged("line 1 (FCST MIA forecast 25.7743,-80.1937): copy on disk, issued 252 AM EST THU DEC 24 2026"));
  auto failures = restarted.FetchAll();
  // Both lines count as failed, yet the copies loaded from disk stay in place and are still
  // served.
  EXPECT_EQ(failures.size(), 2u);
  EXPECT_EQ(restarted.Report(0), miami);
  EXPECT_TRUE(fx.Logged("serving the copy issued 252 AM EST THU DEC 24 2026"));
  restarted.Lookup("FCST", "MIA", &origin);
  // rfind with position 0 is a prefix test: it leaves open the network error's own wording, which
  // follows the last colon.
  EXPECT_EQ(origin.rfind("cached copy of NWS line 1 (FCST MIA forecast 25.7743,-80.1937), issued 252 AM EST THU DEC 24 "
                         "2026, fetched under a minute ago; the last refresh failed: ",
                         0),
            0u)
      << origin;
  // A copy made for another line of the map is not served.
  sources::LiveReports other(fx.Map("FCST MIA forecast 25.7744,-80.1937\n"), fx.Options(), fx.Log());
  // The latitude differs in its last digit, 25.7744 for 25.7743, but type and city lead to the
  // same FCST/MIA.json. The file name cannot tell the two apart, so the map line has to.
  other.LoadCopies();
  EXPECT_EQ(other.Report(0), "");
  other.Lookup("FCST", "MIA", &origin);
  EXPECT_EQ(origin, "NWS line 1 (FCST MIA forecast 25.7744,-80.1937) has no copy to serve");
}

TEST(LiveReports, ACopyThatCannotBeLoadedIsMovedAsideAndLogged) {
  Fixture fx;
  const fs::path cache = fx.dir.path() / "cache" / "FCST";
  fs::create_directories(cache);
  // Builds a whole copy as JSON: the map line it was made for, when it was fetched, and the parts
  // by name. A part is the body of an answer kept as a string, so the product is dumped once by
  // itself and once more inside the copy.
  auto copy = [](const std::string& line, const std::string& text) {
    nlohmann::json parts = {{"product", nlohmann::json{{"id", "p1"},
                                                       {"issuanceTime", "2026-12-24T07:52:00+00:00"},
                                                       {"productCode", "AFD"},
                                                       {"issuingOffice", "KMFL"},
                                                       {"productText", text}}
                                            .dump()}};
    return nlohmann::json{{"map", line}, {"fetched", 1798098720}, {"parts", parts}}.dump();
  };
  std::ofstream(cache / "BAD.json") << "{\"map\": \"FCST BAD AFD MFL\", \"parts\": ";  // cut short
  // The JSON itself is whole here. What condemns this copy is its name, left by a start that did
  // not get through loading it.
  std::ofstream(cache / "DIED.json.loading")
      << copy("FCST DIED AFD MFL", "FXUS62 KMFL 240752\n.BODY.\n");           // stopped a start
  std::ofstream(cache / "EMPTY.json") << copy("FCST EMPTY AFD MFL", "\n\n");  // nothing to serve
  // A line of over 70,000 characters that begins like an issue time is no reason to refuse a copy,
  // so this one must be served and stay where it is.
  std::ofstream(cache / "LONG.json") << copy(
      "FCST LONG AFD MFL", "FXUS62 KMFL 240752\nAFDMFL\n\n1 AM " + std::string(70000, 'X') + "\n.TODAY...SUNNY.\n");
  const auto map = fx.Map("FCST BAD AFD MFL\nFCST DIED AFD MFL\nFCST EMPTY AFD MFL\nFCST LONG AFD MFL\n");
  sources::LiveReports live(map, fx.Options(), fx.Log());
  live.LoadCopies();
  // Indexes 0 to 2 are BAD, DIED and EMPTY in map order. All three end as NAME.json.bad, whether
  // they began as NAME.json or NAME.json.loading. LONG, at index 3, is checked after the loop.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string city = map[i].city;
    EXPECT_EQ(live.Report(i), "") << city;
    EXPECT_TRUE(fs::exists(cache / (city + ".json.bad"))) << city;
    EXPECT_FALSE(fs::exists(cache / (city + ".json"))) << city;
    EXPECT_FALSE(fs::exists(cache / (city + ".json.loading"))) << city;
  }
  EXPECT_TRUE(fx.Logged("is not a JSON object; moved aside to"));
  EXPECT_TRUE(fx.Logged("stopped wxsim while it was loaded; moved aside to"));
  EXPECT_TRUE(fx.Logged("cannot be served: the product text has no body; moved aside to"));
  EXPECT_NE(live.Report(3).find(".TODAY...SUNNY."), std::string::npos);
  EXPECT_TRUE(fs::exists(cache / "LONG.json"));
}

// Calls are answered from the copies held, whatever the network does: a
// report not in yet is "no data" at once, never a wait.
TEST(LiveReports, ACallNeverWaitsOnTheNetwork) {
  Fixture fx;
  fx.fake.nws.SetOverride([](const FakeHttp::Request&) { return Reply{200, "{}", "application/json", {}, 20000}; });
  auto o = fx.Options();
  // Far above the one second allowed at the end, so a lookup that waited out this bound would fail
  // the test.
  o.bound = 10s;
  sources::LiveReports live(fx.Map("FCST MIA forecast 25.7743,-80.1937\n"), o, fx.Log());
  live.Start();
  // False shows that the first round is still under way, so the lookups below really run while an
  // answer is outstanding.
  EXPECT_FALSE(live.WaitFirstRound(200ms));
  const auto start = std::chrono::steady_clock::now();
  // A hundred calls share the one second, so even a short wait of 10 ms in each would be noticed.
  for (int i = 0; i < 100; ++i) {
    std::optional<sources::LiveReport> r = live.Lookup("FCST", "MIA");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, "");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// After the first round the groups fall due one after another over the
// interval, not all at once; lines of one point are one group.
TEST(LiveReports, RefreshesAreSpreadOverTheInterval) {
  Fixture fx;
  fx.fake.Citypage("ON", "s0000430");
  auto o = fx.Options();
  o.refresh = 600s;
  sources::LiveReports live(
      fx.Map("FCST MIA forecast 25.7743,-80.1937\nCURR MIA current 25.7743,-80.1937\n"
             "WRLD ENS world 52.276,6.873\nWRLD PAR world 48.8534,2.3488\nCAN OTT canada ON s0000430\n"
             "METR NYC metar KJFK\n"),
      o, fx.Log());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(live.FetchAll().empty());
  std::vector<std::chrono::steady_clock::time_point> next = live.NextRefreshes();
  // Six lines make five groups: the two Miami lines together, then ENS, PAR, OTT and NYC.
  ASSERT_EQ(next.size(), 5u);  // the Miami lines share their point
  for (std::size_t g = 0; g < next.size(); ++g) {
    // Takes one whole interval off, leaving the group's place in the spread: 0, 120, 240, 360 and
    // 480 s for groups 0 to 4. The tolerance of 5 s covers the time FetchAll took after the clock
    // was read, and the cut to whole seconds.
    auto offset = std::chrono::duration_cast<std::chrono::seconds>(next[g] - before) - o.refresh;
    EXPECT_NEAR(static_cast<double>(offset.count()), 600.0 * static_cast<double>(g) / 5, 5) << g;
  }
}

// At start and at every refresh, each problem is logged with the line it
// concerns and its fix; a report older than it should be is logged too.
TEST(LiveReports, EveryProblemIsLoggedWithItsMapLine) {
  Fixture fx;
  fx.fake.Citypage("ON", "s0000430");  // issued in 2025 by its own time
  const auto map = fx.Map(
      "FCST PHX ZFP PHX AZZ537\nFCST MIA ZFP MFL FLZ173\nFCST LON forecast 51.5074,-0.1278\n"
      "METR LHR metar EGLL\nCAN OTT canada ON s0000430\n");
  sources::LiveReports live(map, fx.Options(), fx.Log());
  auto failures = live.FetchAll();
  ASSERT_EQ(failures.size(), 4u);
  const char* said[] = {
      "line 1 (FCST PHX ZFP PHX AZZ537): empty product list: PHX does not issue ZFP under that code",
      "line 2 (FCST MIA ZFP MFL FLZ173): zone FLZ173 is named by no segment of MFL's newest ZFP",
      "line 3 (FCST LON forecast 51.5074,-0.1278): the point 51.5074,-0.1278 lies outside the NWS's coverage",
      "line 4 (METR LHR metar EGLL): station EGLL has no METAR in the last 3 hours",
  };
  for (const char* s : said) {
    EXPECT_TRUE(fx.Logged(std::string("! ") + s)) << s;
    EXPECT_TRUE(fx.Logged(std::string(s).substr(0, std::string(s).find(':')) + ": no copy to serve")) << s;
  }
  EXPECT_TRUE(fx.Logged("line 5 (CAN OTT canada ON s0000430): the report is "));
  EXPECT_TRUE(fx.Logged("older than 24 h: the source has nothing newer"));
  // the next refresh says the same again
  std::size_t before = fx.log.size();
  live.FetchAll();
  // Logged would not do here: it searches from the first line and would find the first round's
  // message. The search starts at the size noted before the second round, and is made under the
  // lock.
  std::lock_guard<std::mutex> lock(fx.mutex);
  EXPECT_NE(std::find_if(fx.log.begin() + static_cast<std::ptrdiff_t>(before), fx.log.end(),
                         [](const std::string& l) { return l.find("empty product list") != std::string::npos; }),
            fx.log.end());
}

}  // namespace
}  // namespace cirra::testing
