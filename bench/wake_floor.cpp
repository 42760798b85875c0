// The floor under a real-time call's CPU: the program's own waiter making
// COUNT pauses spread over SECONDS and doing nothing else. What this costs
// is what the machine charges for blocking and waking that often; the
// call's figure beside it (bench/rfc2217_call.sh) is that plus the call's
// work.
//   build/bench_wake_floor COUNT SECONDS
#include <cstdio>
#include <cstdlib>

#include "platform/linux_platform.h"
#include "platform/null_devices.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s COUNT SECONDS\n", argv[0]);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  const double seconds = std::strtod(argv[2], nullptr);
  if (count < 1 || count > 100000 || !(seconds > 0) || seconds > 3600) {
    std::fprintf(stderr, "%s: COUNT 1 to 100000, SECONDS above 0 and at most 3600\n", argv[0]);
    return 2;
  }
  cirra::LinuxClock clock;
  cirra::NoFossilDriver driver;
  cirra::LinuxWaiter waiter(clock, driver, -1);
  const int each_ms = static_cast<int>(seconds * 1000 / static_cast<double>(count));
  for (long i = 0; i < count; ++i) waiter.Pause(each_ms);
  return 0;
}
