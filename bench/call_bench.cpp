// The capture loop's speed: characters from the serial driver into a
// capture file (and the transcript), on the simulated modem driver with a
// real file on disk. The service sends a 60,000-character report at once,
// so the loop never waits and the figure is the loop's own cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "call/call.h"
#include "platform/linux_platform.h"
#include "platform/virtual_pc.h"
#include "run/context.h"
#include "platform/fossil_port.h"
#include "platform/modem_driver.h"
#include "sim/sim_modem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

namespace {

using namespace cirra;

// The carrier as the port layer asks for it: a status call.
bool Carrier(FossilDriver& driver) {
  Registers in;
  in.set_ah(kFossilStatus);
  return (driver.Int14(in).al() & kStatusCarrierAl) != 0;
}

// A driver that only serves a buffer, to show the loops' own cost apart
// from a modem emulator's: carrier always on, one character per 02h.
class BufferDriver : public FossilDriver {
 public:
  Registers Int14(const Registers& in) override {
    Registers r;
    switch (in.ah()) {
      case kFossilStatus:
        r.set_al(kStatusCarrierAl);
        r.set_ah(kStatusOutputEmptyAh | (pos_ < data_.size() ? kStatusDataReadyAh : 0));
        break;
      case kFossilReceiveChar:
        if (pos_ < data_.size()) r.ax = static_cast<unsigned char>(data_[pos_++]);
        break;
      default:
        break;
    }
    return r;
  }
  void Load(const std::string& data) {
    data_ = data;
    pos_ = 0;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

std::string Report() {
  std::string report;
  while (report.size() < 60000) report += ".TONIGHT...MOSTLY CLEAR. LOWS IN THE MID 50S. NORTH WINDS 5 MPH.\r\n";
  report.resize(60000);
  report += "?";
  return report;
}

struct Machine : VirtualPc {
  Machine() {
    char dir[] = "/tmp/cirra-bench-XXXXXX";
    path = ::mkdtemp(dir);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
    modem.SetRecording(false);
    Registers in;
    in.set_ah(kFossilSendChar);
    for (char c : std::string_view("ATE0\rATDT1\r")) {
      in.set_al(static_cast<std::uint8_t>(c));
      modem.Int14(in);
    }
    while (modem.pending_input() > 0) {
      Registers r;
      r.set_ah(kFossilReceiveChar);
      modem.Int14(r);
    }
    ctx.settings.ComPort = 1;
    CreateTranscript(ctx);
  }
  ~Machine() {
    ctx.transcript.reset();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
  }
  std::filesystem::path path, previous;
  sim::SimModem modem{clock};
  Platform platform = With(modem);
  RunContext ctx{platform, {}};
};

void BM_CaptureFromDriverToFile(benchmark::State& state) {
  Machine m;
  m.ctx.settings.KeepTrans = state.range(0) != 0;
  const std::string report = Report();
  for (auto _ : state) {
    m.modem.Inject(report);
    m.ctx.capture = m.files.Create("BENCH.$$$");
    CaptureReport(m.ctx);
    m.ctx.capture->Close();
    m.ctx.capture.reset();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(report.size()));
}
BENCHMARK(BM_CaptureFromDriverToFile)->Arg(0)->Arg(1)->ArgName("KeepTrans")->Unit(benchmark::kMillisecond);

// The same loop on a driver that costs next to nothing.
void BM_CaptureLoopAlone(benchmark::State& state) {
  Machine m;
  BufferDriver driver;
  Platform platform{m.clock, m.waiter, m.keyboard, m.speaker, m.screen, m.files, driver};
  RunContext ctx{platform, {}};
  ctx.settings.ComPort = 1;
  ctx.settings.KeepTrans = true;
  CreateTranscript(ctx);
  const std::string report = Report();
  for (auto _ : state) {
    driver.Load(report);
    ctx.capture = m.files.Create("BENCH.$$$");
    CaptureReport(ctx);
    ctx.capture->Close();
    ctx.capture.reset();
  }
  ctx.transcript.reset();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(report.size()));
}
BENCHMARK(BM_CaptureLoopAlone)->Unit(benchmark::kMillisecond);

void BM_PromptWaitIntoTranscript(benchmark::State& state) {
  Machine m;
  std::string menu(120000, 'x');
  menu += "?";
  for (auto _ : state) {
    m.modem.Inject(menu);
    WaitForPrompt(m.ctx);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(menu.size()));
}
BENCHMARK(BM_PromptWaitIntoTranscript)->Unit(benchmark::kMillisecond);

// The built-in modem's driver on line with a loopback TCP service that
// sends reports as fast as the socket takes them: the real path of a
// telnet call, from the socket through the telnet codec and the Hayes
// emulator's on-line mode into the capture file.
void BM_CaptureFromModemDriver(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    state.SkipWithError("no loopback listener");
    return;
  }
  const std::string report = Report();  // 60,001 characters, the last the closing "?"
  std::atomic<bool> stop{false};
  std::thread service([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    while (!stop && ::send(fd, report.data(), report.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(fd);
  });

  Machine m;
  LinuxClock clock;
  FossilPort driver(clock, std::make_unique<ModemLine>(clock, ParseFossilConfig("PORT 1 MODEM\n")));
  LinuxWaiter waiter(clock, driver, -1);
  Platform platform{clock, waiter, m.keyboard, m.speaker, m.screen, m.files, driver};
  RunContext ctx{platform, {}};
  ctx.settings.ComPort = 1;
  ctx.settings.KeepTrans = true;
  CreateTranscript(ctx);
  std::string dial = "ATE0DT127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "\r";
  for (char c : dial) {
    Registers in;
    in.set_ah(kFossilSendChar);
    in.set_al(static_cast<std::uint8_t>(c));
    driver.Int14(in);
  }
  while (!Carrier(driver)) ctx.Idle();
  // The modem's own answers come before the service's stream.
  ctx.capture = m.files.Create("BENCH.$$$");
  CaptureReport(ctx);
  for (auto _ : state) {
    ctx.capture = m.files.Create("BENCH.$$$");
    CaptureReport(ctx);
    ctx.capture->Close();
    ctx.capture.reset();
  }
  stop = true;
  ctx.transcript.reset();
  ctx.capture.reset();
  Registers hang;
  hang.set_ah(kFossilDtr);
  driver.Int14(hang);
  // Let the service thread see the closed line.
  for (int i = 0; i < 100; ++i) ctx.Idle();
  ::shutdown(listener, SHUT_RDWR);
  service.join();
  ::close(listener);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(report.size()));
}
BENCHMARK(BM_CaptureFromModemDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
