// The cost of the key test that the capture loop makes for every received
// character: it must stay far below the time a character takes to arrive
// (50 ns at 20 MB/s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/keyboard_linux.h"
#include "platform/linux_platform.h"

namespace {

void BM_KeyPressedNoKey(benchmark::State& state) {
  int fds[2];
  if (::pipe(fds) != 0) state.SkipWithError("pipe");
  cirra::LinuxClock clock;
  cirra::LinuxKeyboard keyboard(fds[0], clock);
  for (auto _ : state) benchmark::DoNotOptimize(keyboard.KeyPressed());
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_KeyPressedNoKey);

}  // namespace

BENCHMARK_MAIN();
