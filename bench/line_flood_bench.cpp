// build/cirra23's peak resident memory when a network serial server
// (PORT 1 RFC2217, the test server on loopback) floods the line from the
// moment it connects, before it answers the COM-PORT option: with no "?"
// in it (every prompt wait and capture ends at its character limit), with
// a "?" on every line (the call runs through), and with a COM-PORT
// notification on every line. Each flood lasts longer than the run, which
// ends at the log-out's modem command, whose answer never ends. Beside
// them, in the same run, the baseline: the same program on a server that
// says nothing, ending in the modem initialisation (BusyTries 0).
// Counters: peak_rss_MB (the child's ru_maxrss), flood_MB (what the
// server got to send), exit_code.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/null_devices.h"
#include "testkit/rfc2217_server.h"
#include "testkit/setup_files.h"

namespace {

using namespace cirra;
using testing::Rfc2217Server;
using testing::Rfc2217ServerOptions;

struct Outcome {
  int exit_code = -1;
  double peak_rss_mb = 0;
};

// Runs build/cirra23 in the current directory, its log to run.log; the
// exit code and the peak resident set.
Outcome RunCirra() {
  Outcome o;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int log = ::open("run.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execl(CIRRA_BUILD_DIR "/cirra23", "cirra23", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return o;
}

void RunAgainst(benchmark::State& state, Rfc2217ServerOptions options, bool baseline) {
  for (auto _ : state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("line_flood." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    NoFossilDriver no_modem;
    Rfc2217Server server(no_modem, options);
    testing::SetupFiles files;
    files.fossil_cfg = "PORT 1 RFC2217 " + server.address() + "\n";
    files.Set("BusyTries", baseline ? "0" : "1").Set("TimeOut", "10");
    files.Write();
    const Outcome o = RunCirra();
    state.counters["peak_rss_MB"] = o.peak_rss_mb;
    state.counters["flood_MB"] = static_cast<double>(server.FloodSent()) / (1 << 20);
    state.counters["exit_code"] = o.exit_code;
    // The last run's log stays for a look: $TMPDIR/line_flood.log.
    fs::current_path(dir.parent_path());
    fs::copy_file(dir / "run.log", dir.parent_path() / "line_flood.log", fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
  }
}

constexpr std::size_t kEndless = std::size_t{8} << 30;

void BM_Baseline_SilentServer(benchmark::State& state) {
  Rfc2217ServerOptions options;
  options.silent = true;
  RunAgainst(state, options, true);
}

void BM_FloodWithoutPrompt(benchmark::State& state) {
  Rfc2217ServerOptions options;
  options.flood_bytes = kEndless;
  RunAgainst(state, options, false);
}

void BM_FloodWithAPromptOnEveryLine(benchmark::State& state) {
  Rfc2217ServerOptions options;
  options.flood_bytes = kEndless;
  options.flood_line = "A LINE OF THE FLOOD WITH A PROMPT AT ITS END? \r\n";
  RunAgainst(state, options, false);
}

void BM_FloodOfNotificationsAndPrompts(benchmark::State& state) {
  Rfc2217ServerOptions options;
  options.flood_bytes = kEndless;
  // NOTIFY-MODEMSTATE with DCD, then a line of data with a prompt.
  options.flood_line = std::string("\xFF\xFA\x2C\x6B\x80\xFF\xF0", 7) + "NOTIFIED? \r\n";
  RunAgainst(state, options, false);
}

BENCHMARK(BM_Baseline_SilentServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FloodWithoutPrompt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FloodWithAPromptOnEveryLine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FloodOfNotificationsAndPrompts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
