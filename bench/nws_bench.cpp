// Live NWS products in wxsim: refreshing the eight products of the sample
// map from a fake API on loopback, shaping a large multi-zone product, and
// the memory of a running wxsim that serves them.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sources/nws_live.h"
#include "sources/nws_map.h"
#include "sources/nws_text.h"
#include "testkit/fake_nws.h"

namespace {

using cirra::testing::FakeNws;
namespace sources = cirra::sources;

// A zone forecast of about 40 KB: 60 segments, one of them for the zone.
std::string BigZfp(const std::string& office, const std::string& zone) {
  std::string t = "000\nFPUS52 K" + office + " 240752\nZFP" + office +
                  "\n\nZone Forecast Product\nNational Weather Service\n252 AM EST Thu Dec 24 2026\n\n";
  // Segment 30 carries the zone asked for and the others get made-up numbers: for FLZ173 they run
  // from FLZ500 to FLZ559, with FLZ173 in the place of FLZ530. A search for the zone therefore has
  // 30 segments to get past first.
  for (int s = 0; s < 60; ++s) {
    t += (s == 30 ? zone : zone.substr(0, 3) + std::to_string(500 + s)) + "-241530-\nSome County-\n"
         "252 AM EST Thu Dec 24 2026\n\n";
    for (const char* day : {".TODAY", ".TONIGHT", ".FRIDAY", ".FRIDAY NIGHT", ".SATURDAY"})
      t += std::string(day) + "...Partly cloudy. Highs in the upper 70s. East winds 10 to 15 mph.\n";
    // A line of $$ closes a segment in NWS text products.
    t += "\n$$\n\n";
  }
  return t;
}

std::vector<sources::NwsMapEntry> SampleMap() {
  std::vector<std::string> problems;
  return sources::LoadNwsMap(CIRRA_SAMPLE_NWS_MAP, problems);
}

// Gives each map entry its own product id (p1, p2 and so on) and a text that contains the entry's
// zone.
void Serve(FakeNws& fake, const std::vector<sources::NwsMapEntry>& map) {
  int n = 0;
  for (const auto& e : map)
    fake.Product(e.product, e.location, "p" + std::to_string(++n), "2026-12-24T07:52:00+00:00",
                 BigZfp(e.location, e.zone));
}

void BM_RefreshEightSampleProducts(benchmark::State& state) {
  auto map = SampleMap();
  FakeNws fake;
  Serve(fake, map);
  // The process id in the name keeps two runs at the same time out of each other's cache.
  std::filesystem::path cache = std::filesystem::temp_directory_path() / ("nws_bench." + std::to_string(::getpid()));
  sources::NwsGlobalInit();
  sources::NwsLiveOptions o;
  o.client.base_url = fake.url();
  o.client.user_agent = "wxsim-bench";
  o.cache_dir = cache;
  // Built once outside the timed loop, so the rounds share this object and its cache directory.
  sources::NwsLive live(map, o, [](const std::string&) {});
  for (auto _ : state) {
    auto failures = live.FetchAll();
    if (!failures.empty()) state.SkipWithError(failures.front().c_str());
  }
  state.counters["products"] = static_cast<double>(map.size());
  std::filesystem::remove_all(cache);
}
BENCHMARK(BM_RefreshEightSampleProducts)->Unit(benchmark::kMillisecond);

void BM_ShapeLargeZoneForecast(benchmark::State& state) {
  std::string text = BigZfp("MFL", "FLZ173");
  std::string problem;
  for (auto _ : state) benchmark::DoNotOptimize(sources::ShapeNwsProduct(text, {}, "FLZ173", problem));
  // Counts the bytes of the input text, not of the shaped report.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ShapeLargeZoneForecast)->Unit(benchmark::kMicrosecond);

// Takes the number after the six characters of "VmRSS:"; stol skips the blanks before it and stops
// at the unit. Gives -1 when the file can't be opened or has no such line, as for a process that
// has ended.
long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// build/wxsim with the sample map against the fake, once every product is
// in: its resident set.
void BM_WxsimRssServingEightProducts(benchmark::State& state) {
  auto map = SampleMap();
  FakeNws fake;
  Serve(fake, map);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("nws_rss." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  long rss = -1;
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Named strings, because the c_str() pointers must stay valid until execl replaces the
      // process.
      std::string log = (dir / "wx.log").string(), cache = (dir / "cache").string(), url = fake.url();
      ::execl(CIRRA_BUILD_DIR "/wxsim", "wxsim", "--port", "0", "--nws", CIRRA_SAMPLE_NWS_MAP, "--nws-url",
              url.c_str(), "--cache", cache.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // At most 500 waits of 10 ms, about five seconds, with the log read whole each time. A log not
    // there yet reads as empty and counts as zero products.
    for (int i = 0; i < 500; ++i) {
      std::ifstream f(dir / "wx.log");
      std::stringstream s;
      s << f.rdbuf();
      std::string text = s.str();
      std::size_t n = 0;
      // Moving p on by one keeps find from returning the same match again.
      for (std::size_t p = 0; (p = text.find(", issued ", p)) != std::string::npos; ++p) ++n;
      if (n >= map.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Read while the child still runs, since its memory figure goes with it.
    rss = RssKb(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // A log left behind would let a further round count the old products as its own.
    std::filesystem::remove(dir / "wx.log");
  }
  state.counters["rss_kb"] = static_cast<double>(rss);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WxsimRssServingEightProducts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
