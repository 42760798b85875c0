// Receive throughput of the built-in modem through the port layer: a local
// service sends 64 MB over TCP (telnet, 0xFF doubled) and the program takes
// it the way the capture does, a FossilDataReady and a FossilReceiveChar
// per character, idling when nothing is there. Counter bytes_per_second.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "console/screen.h"
#include "line/fossil_port_table.h"
#include "modem/fossil.h"
#include "platform/files_linux.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "run/context.h"
#include "testkit/net.h"

namespace {

using namespace cirra;
using cirra::testing::LoopbackListener;

constexpr std::size_t kBytes = 64u << 20;

void BM_ModemReceive(benchmark::State& state) {
  LoopbackListener listener;
  const int port = listener.port();

  LinuxClock clock;
  FossilPortTable ports(clock, ParseFossilConfig("PORT 1 MODEM"));
  LinuxWaiter waiter(clock, ports, -1);
  NoKeyboard keyboard;
  LinuxSpeaker speaker(-1);
  Screen screen;
  LinuxFileSystem files;
  Platform platform{clock, waiter, keyboard, speaker, screen, files, ports};
  RunContext ctx(platform);

  // Quiet and without echo, so that only the service's bytes arrive.
  FossilSendLine(ctx, 1, "ATE0Q1");
  ctx.Pause(50);
  while (FossilDataReady(ctx, 1)) FossilReceiveChar(ctx, 1);
  std::size_t total = 0;
  for (auto _ : state) {
    std::thread service([&] {
      int peer = listener.Accept(std::chrono::seconds(30));
      if (peer < 0) return;
      std::string block(65536, 'x');
      for (std::size_t i = 0; i < block.size(); i += 97) block[i] = '\r';
      for (std::size_t sent = 0; sent < kBytes; sent += block.size()) {
        std::size_t off = 0;
        while (off < block.size()) {
          ssize_t n = ::send(peer, block.data() + off, block.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
      }
      ::close(peer);
    });
    FossilSendLine(ctx, 1, Text(std::string_view("ATDT127.0.0.1:" + std::to_string(port))));
    while (!FossilCarrier(ctx, 1)) ctx.Idle();
    std::size_t got = 0;
    while (got < kBytes) {
      if (FossilDataReady(ctx, 1)) {
        benchmark::DoNotOptimize(FossilReceiveChar(ctx, 1));
        ++got;
      } else {
        ctx.Idle();
      }
    }
    total += got;
    service.join();
    while (FossilCarrier(ctx, 1)) ctx.Idle();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

BENCHMARK(BM_ModemReceive)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
