// The report-type check at scale: a REPORTS.DAT of 10,000 requests against
// a QVREPORT.LST of 10,000 types, every request listed (the whole of both
// files is read), on the virtual machine with real files.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "run/context.h"
#include "run/requests.h"
#include "testkit/virtual_pc.h"

namespace {

using namespace cirra;
using namespace cirra::testing;

void Write(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

void BM_ValidateReportTypes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  char tmpl[] = "/tmp/cirra-bench-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::string list, reports;
  for (int i = 0; i < n; ++i) list += "T" + std::to_string(i) + " known type\r\n";
  // Requests in an order unlike the list's, the last type of the list among them.
  for (int i = 0; i < n; ++i)
    reports += "T" + std::to_string((i * 7919) % n) + " CITY BASE" + std::to_string(i) + " Title\r\n";
  Write("QVREPORT.LST", list);
  Write("REPORTS.DAT", reports);

  VirtualPc pc;
  NoFossilDriver fossil;
  Platform platform = pc.With(fossil);
  RunContext ctx(platform);
  for (auto _ : state) ValidateReportTypes(ctx);
  state.SetItemsProcessed(state.iterations() * n);

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ValidateReportTypes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
