// The bulletin phase on 500 requests with captures of 60,000 characters,
// next to a plain copy of the same capture bytes in the same run: each
// capture copied into a new file of its own and the copies given their
// names together after one sync, as the phase gives its bulletins theirs.
//
//   build/bench_bulletin [--benchmark_filter=...] [--benchmark_repetitions=5]
// The Fresh figures are single runs into an empty bulletin directory (the
// first night); the others repeat the phase over the files of the run
// before (every later night: one untimed phase first, so even a single
// timed iteration replaces a bulletin set). BM_PhaseAgainstCopy times the
// phase and its baseline in turn in every iteration and prints both and
// their ratio, so a machine whose speed drifts still gives a fair ratio.
// CIRRA_BENCH_DIR chooses where the files go (default: a fresh directory
// under the system's temporary directory; /dev/shm takes the disk out).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "bulletin/passes.h"
#include "bulletin/service_text.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "run/context.h"
#include "testkit/memory_files.h"
#include "testkit/virtual_pc.h"

namespace cirra::testing {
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
    requests.close();
    // The captures on disk before the clock starts, as a call's have long
    // been when its bulletin phase begins.
    SyncFileSystem(".");
  }
  static void SyncFileSystem(const char* dir) {
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      (void)::syncfs(fd);
      ::close(fd);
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

// This thread's user and system time so far, in seconds.
struct CpuTimes {
  double user = 0, sys = 0;
};
CpuTimes ThreadCpu() {
  rusage r{};
  ::getrusage(RUSAGE_THREAD, &r);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return {seconds(r.ru_utime), seconds(r.ru_stime)};
}

struct PhaseRig {
  explicit PhaseRig(int style) : platform(pc.With(driver)), ctx(platform) {
    ctx.settings.Style = static_cast<std::int16_t>(style);
    ctx.settings.BullPath = "BULL\\";
    ctx.settings.BBSName = "Storm Front BBS";
    ctx.settings.Sponsor = "Sponsored by the Sysop";
  }
  VirtualPc pc;
  NoFossilDriver driver;
  Platform platform;
  RunContext ctx;
};

void BulletinPhase(benchmark::State& state, bool over_the_run_before) {
  Workspace ws;
  PhaseRig rig(static_cast<int>(state.range(0)));
  if (over_the_run_before) CreateBulletins(rig.ctx);
  for (auto _ : state) CreateBulletins(rig.ctx);
  state.SetBytesProcessed(state.iterations() * kRequests * static_cast<std::int64_t>(kCaptureBytes));
}
void BM_BulletinPhase(benchmark::State& state) { BulletinPhase(state, true); }
void BM_BulletinPhaseFresh(benchmark::State& state) { BulletinPhase(state, false); }
BENCHMARK(BM_BulletinPhase)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulletinPhaseFresh)->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text work alone: the same phase on files held in memory, so no
// system call is timed, only the reading of lines, the cleaning and the
// writing of each line into its file's buffer.
void BM_PhaseInMemory(benchmark::State& state) {
  VirtualPc pc;
  MemoryFileSystem files;
  NoFossilDriver driver;
  Platform platform{pc.clock, pc.waiter, pc.keyboard, pc.speaker, pc.screen, files, driver};
  RunContext ctx(platform);
  ctx.settings.Style = static_cast<std::int16_t>(state.range(0));
  ctx.settings.BullPath = "BULL\\";
  ctx.settings.BBSName = "Storm Front BBS";
  ctx.settings.Sponsor = "Sponsored by the Sysop";
  const std::string capture = MakeCapture();
  std::string requests;
  for (int i = 0; i < kRequests; ++i) {
    const std::string base_name = "R" + std::to_string(i);
    requests += "ZFP MIA " + base_name + " Miami Zone Forecast " + std::to_string(i) + "\r\n";
    files.files[base_name + ".$$$"] = capture;
  }
  files.files["REPORTS.DAT"] = requests;
  for (auto _ : state) CreateBulletins(ctx);
  state.SetBytesProcessed(state.iterations() * kRequests * static_cast<std::int64_t>(kCaptureBytes));
}
BENCHMARK(BM_PhaseInMemory)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cleaning of one line of service text (proper case and the guard),
// on every line of a capture.
void BM_ServiceLines(benchmark::State& state) {
  const std::string capture = MakeCapture();
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i < capture.size();) {
    std::size_t e = capture.find('\r', i);
    if (e == std::string::npos) e = capture.size();
    lines.push_back(std::string_view(capture).substr(i, e - i));
    i = e + 2;
  }
  CustomColours colours;
  const ServiceTextGuard guard(2, colours);
  std::array<char, Text::kMax> out;
  for (auto _ : state)
    for (std::string_view line : lines) benchmark::DoNotOptimize(ServiceLine(line, guard, out));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(capture.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_ServiceLines);

// The baseline: every capture read and written whole into a new file of
// its own in `dir`, one sync, then each renamed over its name, and the
// directory synced.
bool CopyEachCaptureInto(const std::string& dir) {
  std::vector<char> buf(kCaptureBytes);
  for (int i = 0; i < kRequests; ++i) {
    const std::string base = "R" + std::to_string(i);
    const std::string temp = dir + "/" + base + ".NEW";
    const int in = ::open((base + ".$$$").c_str(), O_RDONLY);
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0) return false;
    bool ok = true;
    for (ssize_t n; ok && (n = ::read(in, buf.data(), buf.size())) > 0;)
      ok = ::write(out, buf.data(), static_cast<std::size_t>(n)) == n;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (!ok) return false;
  }
  Workspace::SyncFileSystem(dir.c_str());
  for (int i = 0; i < kRequests; ++i) {
    const std::string base = dir + "/R" + std::to_string(i);
    if (::rename((base + ".NEW").c_str(), (base + ".CPY").c_str()) != 0) return false;
  }
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  const bool synced = d >= 0 && ::fsync(d) == 0;
  if (d >= 0) ::close(d);
  return synced;
}

void CopyEachCapture(benchmark::State& state, bool over_the_run_before) {
  Workspace ws;
  if (over_the_run_before && !CopyEachCaptureInto("BULL")) state.SkipWithError("copy failed");
  for (auto _ : state)
    if (!CopyEachCaptureInto("BULL")) state.SkipWithError("copy failed");
  state.SetBytesProcessed(state.iterations() * kRequests * static_cast<std::int64_t>(kCaptureBytes));
}
void BM_CopyEachCapture(benchmark::State& state) { CopyEachCapture(state, true); }
void BM_CopyEachCaptureFresh(benchmark::State& state) { CopyEachCapture(state, false); }
BENCHMARK(BM_CopyEachCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyEachCaptureFresh)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The phase and the baseline in turn, in the same iteration: the copy
// into COPY/, then the phase into BULL/. Arguments: the style, and 1 for
// fresh directories (emptied and synced, untimed, before each
// iteration), 0 for each over the run before. The iteration's time is the
// phase's; the counters give both medians' sources and their ratio.
void BM_PhaseAgainstCopy(benchmark::State& state) {
  Workspace ws;
  fs::create_directories("COPY");
  PhaseRig rig(static_cast<int>(state.range(0)));
  const bool fresh = state.range(1) != 0;
  auto empty = [] {
    for (const char* dir : {"BULL", "COPY"})
      for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    Workspace::SyncFileSystem(".");
  };
  if (!fresh) {
    CreateBulletins(rig.ctx);
    if (!CopyEachCaptureInto("COPY")) state.SkipWithError("copy failed");
    Workspace::SyncFileSystem(".");
  }
  using Clock = std::chrono::steady_clock;
  double phase_s = 0, copy_s = 0, phase_user_s = 0, phase_sys_s = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      empty();
      state.ResumeTiming();
    }
    const auto t0 = Clock::now();
    if (!CopyEachCaptureInto("COPY")) state.SkipWithError("copy failed");
    const auto t1 = Clock::now();
    const CpuTimes before = ThreadCpu();
    CreateBulletins(rig.ctx);
    const CpuTimes after = ThreadCpu();
    const auto t2 = Clock::now();
    const double copy = std::chrono::duration<double>(t1 - t0).count();
    const double phase = std::chrono::duration<double>(t2 - t1).count();
    copy_s += copy;
    phase_s += phase;
    phase_user_s += after.user - before.user;
    phase_sys_s += after.sys - before.sys;
    state.SetIterationTime(phase);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["phase_ms"] = 1000 * phase_s / n;
  state.counters["copy_ms"] = 1000 * copy_s / n;
  state.counters["ratio"] = copy_s > 0 ? phase_s / copy_s : 0;
  // The phase's own CPU: its text work (user) and its file work (system).
  state.counters["phase_user_ms"] = 1000 * phase_user_s / n;
  state.counters["phase_sys_ms"] = 1000 * phase_sys_s / n;
}
BENCHMARK(BM_PhaseAgainstCopy)
    ->ArgsProduct({{1, 2, 8}, {1, 0}})
    ->ArgNames({"style", "fresh"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

}  // namespace
}  // namespace cirra::testing

BENCHMARK_MAIN();
