// The bulletin phase on 500 requests with captures of 60,000 characters,
// next to copying the same capture bytes with cat in the same run.
//
//   build/bench_bulletin [--benchmark_filter=...]
// CIRRA_BENCH_DIR chooses where the files go (default: a fresh directory
// under the system's temporary directory; /dev/shm takes the disk out).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bulletin/bulletin.h"
#include "platform/linux_platform.h"
#include "testkit/no_driver.h"
#include "testkit/virtual_pc.h"
#include "run/context.h"

namespace cirra {
namespace {

namespace fs = std::filesystem;
constexpr int kRequests = 500;
constexpr std::size_t kCaptureBytes = 60000;

// A report of the service's kind: seven header lines, upper-case lines of
// about 70 characters, a separator and a bullet now and then.
std::string MakeCapture() {
  std::string out;
  for (int i = 0; i < 7; ++i) out += "HEADER LINE OF THE SERVICE " + std::to_string(i) + "\r\n";
  const std::string words = "TONIGHT...MOSTLY CLEAR. LOW 55. EAST WINDS 10 TO 15 MPH. CHANCE OF RAIN 20";
  for (int n = 0; out.size() < kCaptureBytes; ++n) {
    std::string line = n % 9 == 0 ? "." + words : n % 23 == 0 ? std::string("$$") : words;
    out += line.substr(0, kCaptureBytes - out.size()) + "\r\n";
  }
  out.resize(kCaptureBytes);
  return out;
}

// The files of one benchmark run, in a directory that is the current one.
class Workspace {
 public:
  Workspace() : previous_(fs::current_path()) {
    const char* base = std::getenv("CIRRA_BENCH_DIR");
    fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path();
    dir_ = root / ("cirra-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "BULL");
    fs::current_path(dir_);
    const std::string capture = MakeCapture();
    std::ofstream requests("REPORTS.DAT", std::ios::binary);
    for (int i = 0; i < kRequests; ++i) {
      const std::string base_name = "R" + std::to_string(i);
      requests << "ZFP MIA " << base_name << " Miami Zone Forecast " << i << "\r\n";
      std::ofstream(base_name + ".$$$", std::ios::binary) << capture;
    }
  }
  ~Workspace() {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path previous_, dir_;
};

void BM_BulletinPhase(benchmark::State& state) {
  Workspace ws;
  VirtualPc pc;
  NoFossilDriver driver;
  Platform platform = pc.With(driver);
  RunContext ctx(platform, {});
  ctx.settings.Style = static_cast<std::int16_t>(state.range(0));
  ctx.settings.BullPath = "BULL\\";
  ctx.settings.BBSName = "Storm Front BBS";
  ctx.settings.Sponsor = "Sponsored by the Sysop";
  for (auto _ : state) CreateBulletins(ctx);
  state.SetBytesProcessed(state.iterations() * kRequests * static_cast<std::int64_t>(kCaptureBytes));
}
BENCHMARK(BM_BulletinPhase)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same capture bytes copied by cat into one file of the same directory.
void BM_CatCopy(benchmark::State& state) {
  Workspace ws;
  const std::string command = "cat R*.\\$\\$\\$ > BULL/ALL.CAT";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  state.SetBytesProcessed(state.iterations() * kRequests * static_cast<std::int64_t>(kCaptureBytes));
}
BENCHMARK(BM_CatCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cirra

BENCHMARK_MAIN();
