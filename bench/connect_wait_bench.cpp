// The connection wait in real time on the built-in modem: the CPU time it
// takes against its wall time. A waiting loop must block, not spin.
//  - BM_TimedConnectWait: BusyTries 2, TimeOut 4, dialling a loopback port
//    that refuses (two dials, the time-out exit).
//  - BM_UntimedConnectWait: TimeOut 0 (the loop that polls the carrier with
//    idle steps), ended by Esc after 5 seconds.
// Counter cpu_percent: user + system CPU time as a share of the wall time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "console/screen.h"
#include "line/fossil_port_table.h"
#include "modem/modem.h"
#include "platform/files_linux.h"
#include "platform/linux_platform.h"
#include "platform/stop.h"
#include "run/context.h"
#include "testkit/net.h"

namespace {

using namespace cirra;
using cirra::testing::RefusingPort;

double CpuSeconds() {
  rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Esc once the given real time has passed.
class LateEsc : public Keyboard {
 public:
  LateEsc(Clock& clock, std::int64_t at_ms) : clock_(clock), at_ms_(at_ms) {}
  bool KeyPressed() override { return !done_ && clock_.NowMs() >= at_ms_; }
  int KeyRead() override {
    done_ = true;
    return kKeyEsc;
  }

 private:
  Clock& clock_;
  std::int64_t at_ms_;
  bool done_ = false;
};

void RunWait(benchmark::State& state, std::int16_t timeout, std::int64_t esc_after_ms) {
  LinuxClock clock;
  FossilPortTable ports(clock, ParseFossilConfig("PORT 1 MODEM\nPHONE 1 127.0.0.1:" + std::to_string(RefusingPort())));
  LinuxWaiter waiter(clock, ports, -1);
  LateEsc keyboard(clock, esc_after_ms < 0 ? INT64_MAX : clock.NowMs() + esc_after_ms);
  LinuxSpeaker speaker(-1);
  Screen screen;
  LinuxFileSystem files;
  Platform platform{clock, waiter, keyboard, speaker, screen, files, ports};
  RunContext ctx(platform);
  ctx.settings.ComPort = 1;
  ctx.settings.DialCmd = "ATDT1";
  ctx.settings.BusyTries = 2;
  ctx.settings.TimeOut = timeout;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    const std::int64_t wall0 = clock.NowMs();
    try {
      ModemDial(ctx);
      WaitForConnect(ctx);
    } catch (const ProgramStop&) {
    }
    cpu += CpuSeconds() - cpu0;
    wall += static_cast<double>(clock.NowMs() - wall0) / 1000.0;
  }
  state.counters["wall_s"] = wall;
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

void BM_TimedConnectWait(benchmark::State& state) { RunWait(state, 4, -1); }
void BM_UntimedConnectWait(benchmark::State& state) { RunWait(state, 0, 5000); }

BENCHMARK(BM_TimedConnectWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UntimedConnectWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
