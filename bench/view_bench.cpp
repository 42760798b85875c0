// The viewer on a 60,000-character Style 1 bulletin made by the bulletin
// phase, in process: read into the grid, and drawn to a PNG file, each
// next to libansilove's own calls on the same file (its load and render,
// and its load, render and PNG file). The two programs as whole
// processes, cirraview --png against ansilove: bench/view_processes.sh.
//
//   build/bench_view [--benchmark_filter=...]
#include <ansilove.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "bulletin/bulletin.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "run/context.h"
#include "testkit/virtual_pc.h"
#include "view/output.h"
#include "view/viewer.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kBulletinBytes = 60000;

// A service report long enough for a bulletin of about 60,000 characters.
std::string MakeCapture() {
  std::string out;
  for (int i = 0; i < 7; ++i) out += "HEADER LINE OF THE SERVICE " + std::to_string(i) + "\r\n";
  const std::string words = "TONIGHT...MOSTLY CLEAR. LOW 55. EAST WINDS 10 TO 15 MPH. CHANCE OF RAIN 20";
  // Codes and the title block make the bulletin about a tenth longer.
  for (int n = 0; out.size() < kBulletinBytes * 10 / 11 - 500; ++n)
    out += (n % 9 == 0 ? "." + words : n % 23 == 0 ? std::string("$$") : words) + "\r\n";
  return out;
}

// The bulletin, made once in a scratch directory that is then removed.
struct Bulletin {
  Bulletin() {
    const fs::path previous = fs::current_path();
    dir = fs::temp_directory_path() / ("cirra-view-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "BULL");
    fs::current_path(dir);
    std::ofstream("REPORTS.DAT", std::ios::binary) << "ZFP MIA ZONE Miami Zone Forecast\r\n";
    std::ofstream("ZONE.$$$", std::ios::binary) << MakeCapture();
    {
      VirtualPc pc;
      NoFossilDriver driver;
      Platform platform = pc.With(driver);
      RunContext ctx(platform);
      ctx.settings.Style = 1;
      ctx.settings.BullPath = "BULL\\";
      ctx.settings.BBSName = "Storm Front BBS";
      ctx.settings.Sponsor = "Sponsored by the Sysop";
      CreateBulletins(ctx);
    }
    path = (dir / "BULL" / "ZONE.ANS").string();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    fs::current_path(previous);
  }
  ~Bulletin() { fs::remove_all(dir); }
  fs::path dir;
  std::string path, bytes;
};

const Bulletin& TheBulletin() {
  static const Bulletin b;
  return b;
}

void BM_ViewerToGrid(benchmark::State& state) {
  const Bulletin& b = TheBulletin();
  for (auto _ : state) benchmark::DoNotOptimize(view::ViewBulletin(b.bytes, view::ViewStyle{1, {}}));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.bytes.size()));
  state.counters["bulletin_bytes"] = static_cast<double>(b.bytes.size());
}
BENCHMARK(BM_ViewerToGrid)->Unit(benchmark::kMillisecond);

// libansilove's load and render of the same file (into its own image; no
// PNG written): the step that matches the viewer's grid.
void BM_AnsiloveRender(benchmark::State& state) {
  const Bulletin& b = TheBulletin();
  for (auto _ : state) {
    ansilove_ctx ctx{};
    ansilove_options options{};
    if (ansilove_init(&ctx, &options) != 0 || ansilove_loadfile(&ctx, b.path.c_str()) != 0 ||
        ansilove_ansi(&ctx, &options) != 0)
      state.SkipWithError("libansilove failed");
    ansilove_clean(&ctx);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.bytes.size()));
}
BENCHMARK(BM_AnsiloveRender)->Unit(benchmark::kMillisecond);

void BM_ViewerToPng(benchmark::State& state) {
  const Bulletin& b = TheBulletin();
  const std::string png = (b.dir / "ours.png").string();
  std::string error;
  for (auto _ : state) {
    const view::ViewResult r = view::ViewBulletin(b.bytes, view::ViewStyle{1, {}});
    if (!view::WritePng(r.grid, png, error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.bytes.size()));
}
BENCHMARK(BM_ViewerToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// libansilove's own calls making the PNG file of the same bulletin: load,
// render, save.
void BM_AnsiloveToPng(benchmark::State& state) {
  const Bulletin& b = TheBulletin();
  const std::string png = (b.dir / "theirs.png").string();
  for (auto _ : state) {
    ansilove_ctx ctx{};
    ansilove_options options{};
    if (ansilove_init(&ctx, &options) != 0 || ansilove_loadfile(&ctx, b.path.c_str()) != 0 ||
        ansilove_ansi(&ctx, &options) != 0 || ansilove_savefile(&ctx, png.c_str()) != 0)
      state.SkipWithError("libansilove failed");
    ansilove_clean(&ctx);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.bytes.size()));
}
BENCHMARK(BM_AnsiloveToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cirra::testing

// With --write-bulletin FILE it only writes the benchmarks' bulletin there
// (for bench/view_processes.sh).
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--write-bulletin") {
    std::ofstream out(argv[2], std::ios::binary);
    out << cirra::testing::TheBulletin().bytes;
    return out ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
