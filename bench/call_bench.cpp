// The capture loop's speed: characters from the port into a capture file
// (and the transcript), through the simulated modem, a line that costs
// nothing, and the built-in modem over loopback TCP, with real files: each
// capture is a fresh file, as in a call, in the directory CIRRA_BENCH_DIR
// names (default: the system's temporary directory). The service sends a
// 60,001-character report at once, so the loop never waits on the
// simulated lines and the figure is the loop's own cost. Last, a whole
// call (log-in, requests, log-out) against the simulated service on the
// virtual clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "call/call.h"
#include "line/fossil_port.h"
#include "line/modem_line.h"
#include "platform/linux_platform.h"
#include "platform/stop.h"
#include "run/context.h"
#include "run/transcript.h"
#include "testkit/fossil_calls.h"
#include "testkit/net.h"
#include "testkit/sim_modem.h"
#include "testkit/virtual_pc.h"
#include "wxsim/report_files.h"
#include "wxsim/weather_service.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

namespace {

using namespace cirra;
using namespace cirra::testing;

// A line that only serves a buffer, to show the loops' own cost (and the
// port adapter's) apart from a modem emulator's: carrier always on.
class BufferLine : public PortLine {
 public:
  LineRead Read(ReceiveBuffer& into, std::size_t max) override {
    if (pos_ >= data_.size()) return LineRead::kNothingYet;
    const std::size_t n = std::min(max, data_.size() - pos_);
    into.Append(std::string_view(data_).substr(pos_, n));
    pos_ += n;
    return LineRead::kData;
  }
  std::size_t Write(std::string_view bytes) override { return bytes.size(); }
  bool OutputEmpty() override { return true; }
  void DiscardOutput() override {}
  void DiscardInput() override { pos_ = data_.size(); }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void SetLine(const LineParameters&) override {}
  void AddWaitSources(std::vector<pollfd>&, int&) override {}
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
    const char* base = std::getenv("CIRRA_BENCH_DIR");
    std::filesystem::path root = base != nullptr && *base != 0 ? std::filesystem::path(base)
                                                               : std::filesystem::temp_directory_path();
    std::string dir = (root / "cirra-bench-XXXXXX").string();
    path = ::mkdtemp(dir.data());
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
    modem.SetRecording(false);
    SendBytes(modem, "ATE0\rATDT1\r");
    while (modem.pending_input() > 0) FossilCall(modem, kFossilReceiveChar);
    ctx.settings.ComPort = 1;
    CreateTranscript(ctx);
  }
  ~Machine() {
    ctx.transcript.reset();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
  }
  // A new capture file, as each report of a call has.
  std::unique_ptr<WriteFile> NextCapture() { return files.Create("C" + std::to_string(++captures) + ".$$$"); }
  std::filesystem::path path, previous;
  int captures = 0;
  SimModem modem{clock};
  Platform platform = With(modem);
  RunContext ctx{platform};
};

void BM_CaptureFromDriverToFile(benchmark::State& state) {
  Machine m;
  m.ctx.settings.KeepTrans = state.range(0) != 0;
  const std::string report = Report();
  for (auto _ : state) {
    m.modem.Inject(report);
    m.ctx.capture = m.NextCapture();
    CaptureReport(m.ctx);
    m.ctx.capture->Close();
    m.ctx.capture.reset();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(report.size()));
}
BENCHMARK(BM_CaptureFromDriverToFile)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("KeepTrans")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same loop on a driver that costs next to nothing.
void BM_CaptureLoopAlone(benchmark::State& state) {
  Machine m;
  auto owned = std::make_unique<BufferLine>();
  BufferLine& line = *owned;
  FossilPort driver(m.clock, std::move(owned));
  Platform platform{m.clock, m.waiter, m.keyboard, m.speaker, m.screen, m.files, driver};
  RunContext ctx{platform};
  ctx.settings.ComPort = 1;
  ctx.settings.KeepTrans = true;
  CreateTranscript(ctx);
  const std::string report = Report();
  for (auto _ : state) {
    line.Load(report);
    ctx.capture = m.NextCapture();
    CaptureReport(ctx);
    ctx.capture->Close();
    ctx.capture.reset();
  }
  ctx.transcript.reset();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(report.size()));
}
BENCHMARK(BM_CaptureLoopAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_PromptWaitIntoTranscript)->Unit(benchmark::kMillisecond)->UseRealTime();

// A loopback TCP service that sends the report over and over, as fast as
// the socket takes it, to one caller.
class ReportStream {
 public:
  explicit ReportStream(const std::string& report) : thread_([this, &report] { Serve(report); }) {}
  ~ReportStream() {
    stop_ = true;
    listener_.Close();
    thread_.join();
  }
  bool listening() const { return listener_.listening(); }
  std::string port_text() const { return listener_.port_text(); }

 private:
  void Serve(const std::string& report) {
    const int fd = listener_.Accept(std::chrono::seconds(30));
    if (fd < 0) return;
    while (!stop_ && ::send(fd, report.data(), report.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(fd);
  }
  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The limit of a capture through the built-in modem, the same bytes by the
// simplest means: a blocking recv from a loopback TCP socket into a buffer
// and each run written straight to a fresh file and to the transcript,
// until the report's 60,001 characters are in.
class PlainCapture {
 public:
  PlainCapture(const std::string& port, std::size_t report_size) : report_size_(report_size) {
    fd_ = ConnectLoopback(std::stoi(port));
    transcript_ = ::open("PLAIN.QVZ", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  ~PlainCapture() {
    if (fd_ >= 0) ::close(fd_);
    if (transcript_ >= 0) ::close(transcript_);
  }
  bool ok() const { return fd_ >= 0 && transcript_ >= 0; }
  // One capture; false when the stream failed.
  bool Capture() {
    last_ = "P" + std::to_string(++captures_) + ".$$$";
    const int file = ::open(last_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t got = 0;
    while (got < report_size_) {
      const ssize_t n = ::recv(fd_, buffer_, std::min(sizeof buffer_, report_size_ - got), 0);
      if (n <= 0) break;
      if (::write(file, buffer_, static_cast<std::size_t>(n)) != n) break;
      if (::write(transcript_, buffer_, static_cast<std::size_t>(n)) != n) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(file);
    return got == report_size_;
  }
  void RemoveLast() { ::unlink(last_.c_str()); }

 private:
  std::size_t report_size_;
  int fd_ = -1;
  int transcript_ = -1;
  int captures_ = 0;
  std::string last_;
  char buffer_[65536];
};

// The built-in modem's driver on line with a loopback TCP service that
// sends reports as fast as the socket takes them: the real path of a
// telnet call, from the socket through the telnet codec and the Hayes
// emulator's on-line mode into the capture file and the transcript. Each
// iteration also makes the same capture by the simplest means (the limit,
// PlainCapture); the figure is the modem's, and its counters the limit's
// and the ratio of the two, from the same run.
void BM_CaptureFromModemDriver(benchmark::State& state) {
  const std::string report = Report();  // 60,001 characters, the last the closing "?"
  ReportStream service(report), plain_service(report);
  if (!service.listening() || !plain_service.listening()) {
    state.SkipWithError("no loopback listener");
    return;
  }

  Machine m;
  PlainCapture plain(plain_service.port_text(), report.size());
  LinuxClock clock;
  FossilPort driver(clock, std::make_unique<ModemLine>(clock, ParseFossilConfig("PORT 1 MODEM\n")));
  LinuxWaiter waiter(clock, driver, -1);
  Platform platform{clock, waiter, m.keyboard, m.speaker, m.screen, m.files, driver};
  RunContext ctx{platform};
  ctx.settings.ComPort = 1;
  ctx.settings.KeepTrans = true;
  CreateTranscript(ctx);
  SendBytes(driver, "ATE0DT127.0.0.1:" + service.port_text() + "\r");
  while (!Carrier(driver)) ctx.Idle();
  // The modem's own answers come before the service's stream.
  ctx.capture = m.NextCapture();
  CaptureReport(ctx);
  if (!plain.ok() || !plain.Capture()) {
    state.SkipWithError("the plain capture failed");
    return;
  }
  double modem_s = 0, plain_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!plain.Capture()) {
      state.SkipWithError("the plain capture failed");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    ctx.capture = m.NextCapture();
    CaptureReport(ctx);
    ctx.capture->Close();
    ctx.capture.reset();
    const auto t2 = std::chrono::steady_clock::now();
    // A call's directory holds its own captures only: a bench's thousands
    // would make every DOS name lookup the directory's size.
    m.files.Delete("C" + std::to_string(m.captures) + ".$$$");
    plain.RemoveLast();
    plain_s += std::chrono::duration<double>(t1 - t0).count();
    modem_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(report.size());
  if (plain_s > 0 && modem_s > 0) {
    state.counters["limit_MB_per_s"] = bytes / plain_s / 1e6;
    state.counters["modem_MB_per_s"] = bytes / modem_s / 1e6;
    state.counters["ratio"] = plain_s / modem_s;
  }
  ctx.transcript.reset();
  ctx.capture.reset();
  FossilCall(driver, kFossilDtr, 0);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CaptureFromModemDriver)->Unit(benchmark::kMillisecond)->UseManualTime();

// A whole call on the virtual clock: log-in, every request of REPORTS.DAT
// with its capture file, log-out, against the simulated service with the
// sample reports. The call's pauses take no real time, so the figure is
// the program's own work for the call.
void BM_WholeCallOnTheVirtualClock(benchmark::State& state) {
  const int requests = static_cast<int>(state.range(0));
  wxsim::ReportShelf shelf;
  std::vector<std::string> problems;
  wxsim::LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<Machine>();
    wxsim::WeatherService service(shelf, {});
    m->modem.SetRemote(&service);
    service.OnConnect(m->clock.NowMs());
    m->ctx.settings.PlaneID = "QV1234";
    m->ctx.settings.KeepTrans = true;
    const char* types[] = {"FCST", "CURR", "XTND", "SHRT"};
    std::string list;
    for (int i = 0; i < requests; ++i) list += std::string(types[i % 4]) + " MIA R" + std::to_string(i) + "\r\n";
    std::ofstream("REPORTS.DAT", std::ios::binary) << list;
    state.ResumeTiming();
    try {
      RunCallScript(m->ctx);
    } catch (const ProgramStop& stop) {
      state.SkipWithError(("the call ended with exit code " + std::to_string(stop.exit_code())).c_str());
      break;
    }
    state.PauseTiming();
    for (const std::string& r : service.reports_sent()) bytes += static_cast<std::int64_t>(r.size());
    m.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WholeCallOnTheVirtualClock)
    ->Arg(4)
    ->Arg(200)
    ->ArgName("requests")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
