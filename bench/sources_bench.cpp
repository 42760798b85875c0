// The live sources of wxsim against the fake APIs on loopback: a refresh
// of a 50-line map of every kind, the shaping of each source's report, and
// the memory of a running wxsim that serves the 50 reports; beside them,
// one request through the client, the floor every refresh is made of.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sources/live_reports.h"
#include "sources/report_map.h"
#include "sources/web.h"
#include "testkit/fake_weather.h"

namespace {

using cirra::testing::FakeWeather;
namespace src = cirra::sources;

constexpr int kCopies = 5;  // ten lines each: 50

struct World {
  World() : text(cirra::testing::EveryKindMap(fake, kCopies)) {
    std::vector<std::string> problems;
    map = src::ParseReportMap(text, problems);
    if (!problems.empty()) std::fprintf(stderr, "bench map: %s\n", problems.front().c_str());
  }
  src::LiveOptions Options() const {
    src::LiveOptions o;
    o.urls = {fake.nws.url(), fake.aviation.url(), fake.open_meteo.url(), fake.geocoding.url(), fake.eccc.url()};
    o.web.user_agent = "wxsim-bench (bench@example.invalid)";
    return o;
  }
  FakeWeather fake;
  std::string text;
  std::vector<src::MapLine> map;
};

// The whole map gathered and shaped from nothing (no answer held, every
// point looked up), in one thread: the CPU time is wxsim's own.
void BM_RefreshFiftyLineMapCold(benchmark::State& state) {
  World w;
  src::HttpGlobalInit();
  std::uint64_t requests = 0;
  for (auto _ : state) {
    src::LiveReports live(w.map, w.Options(), [](const std::string&) {});
    auto failures = live.FetchAll();
    if (!failures.empty()) state.SkipWithError(failures.front().c_str());
    requests = live.web().requests();
  }
  state.counters["lines"] = static_cast<double>(w.map.size());
  state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_RefreshFiftyLineMapCold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refresh of a running wxsim: the points known, the answers held and
// asked for again with their validators.
void BM_RefreshFiftyLineMapWarm(benchmark::State& state) {
  World w;
  src::HttpGlobalInit();
  auto o = w.Options();
  o.web.min_fresh = std::chrono::seconds(0);  // every answer asked for again, as at the next refresh
  src::LiveReports live(w.map, o, [](const std::string&) {});
  live.FetchAll();
  for (auto _ : state) {
    auto failures = live.FetchAll();
    if (!failures.empty()) state.SkipWithError(failures.front().c_str());
  }
  state.counters["lines"] = static_cast<double>(w.map.size());
}
// Two rounds: with the cold one, they stay under the NWS's limit of 120
// requests a minute, as a refresh every few minutes does.
BENCHMARK(BM_RefreshFiftyLineMapWarm)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one GET of a small answer from the fake through the client.
void BM_OneRequestOnLoopback(benchmark::State& state) {
  World w;
  src::HttpGlobalInit();
  src::WebOptions o;
  o.user_agent = "wxsim-bench";
  o.min_fresh = std::chrono::seconds(0);
  src::Web web(o);
  const std::string url = w.fake.aviation.url() +
                          "/api/data/metar?ids=K"
                          "AAX&format=json";
  for (auto _ : state) {
    web.Forget(url);
    auto r = web.Get(url, {}, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (!r.ok()) state.SkipWithError(r.Fault(url).c_str());
  }
}
BENCHMARK(BM_OneRequestOnLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Shaping one line's report from its gathered answers, by kind.
void BM_ShapeReport(benchmark::State& state) {
  static World w;
  static bool once = [] {
    src::HttpGlobalInit();
    return true;
  }();
  (void)once;
  const src::MapLine& line = w.map[static_cast<std::size_t>(state.range(0))];
  src::WebOptions wo;
  wo.user_agent = "wxsim-bench";
  src::Web web(wo);
  src::Sources sources(w.Options().urls, w.map);
  src::GatherContext cx{web, std::chrono::steady_clock::now() + std::chrono::seconds(10), std::time(nullptr), {}};
  const src::Source& source = sources.For(line.kind);
  src::Gathered g = source.Gather(line, cx);
  if (!g.problem.empty()) state.SkipWithError(g.problem.c_str());
  std::size_t bytes = 0;
  for (auto _ : state) {
    src::Shaped s = source.Shape(line, g);
    bytes = s.report.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetLabel(std::string(src::KindKeyword(line.kind)));
  state.counters["report_bytes"] = static_cast<double>(bytes);
}
// One line of each kind (the map's first ten lines).
BENCHMARK(BM_ShapeReport)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// build/wxsim with the 50-line map against the fakes, once every report is
// in: its resident set.
void BM_WxsimRssServingFiftyReports(benchmark::State& state) {
  World w;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sources_rss." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "bench.map") << w.text;
  long rss = -1;
  std::size_t in = 0;
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::string log = (dir / "wx.log").string(), cache = (dir / "cache").string(), map = (dir / "bench.map").string();
      std::vector<std::string> args = {"wxsim", "--port", "0", "--map", map, "--cache", cache, "--log", log};
      for (const std::string& a : w.fake.UrlOptions()) args.push_back(a);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(CIRRA_BUILD_DIR "/wxsim", argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      std::ifstream f(dir / "wx.log");
      std::stringstream s;
      s << f.rdbuf();
      std::string text = s.str();
      in = 0;
      for (std::size_t p = 0; (p = text.find(" characters\n", p)) != std::string::npos; ++p) ++in;
      if (in >= w.map.size() || text.find("listening on") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    rss = RssKb(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove(dir / "wx.log");
  }
  state.counters["rss_kb"] = static_cast<double>(rss);
  state.counters["reports_in"] = static_cast<double>(in);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WxsimRssServingFiftyReports)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
