// Many callers at once against build/wxsim on loopback: 1,000 scripted
// callers, each a whole dialogue with one report, with and without the
// three hostile callers (one silent, one that never reads, one flooding
// bare CR bytes) on line, and beside them the floor of the same dialogue
// against a loopback server that does nothing but answer.
//
// Counters: completed callers; each report's time from its request to its
// closing "?" (median, 99th percentile, worst), in ms; wxsim's resident
// memory idle, at the peak and after the callers have gone (MB), its
// threads and its open descriptors at the peak.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testkit/net.h"
#include "testkit/wx_callers.h"

namespace {

using cirra::testing::WxCallers;
using namespace std::chrono_literals;

constexpr int kCallers = 1000;

struct ProcStatus {
  long rss_kb = -1;
  long threads = -1;
};

ProcStatus Status(pid_t pid) {
  ProcStatus s;
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) s.threads = std::stol(line.substr(8));
  }
  return s;
}

long Descriptors(pid_t pid) {
  std::error_code ec;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// build/wxsim on a free port with the sample reports, its log in dir.
struct Wxsim {
  explicit Wxsim(const std::filesystem::path& dir) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::string log = (dir / "wx.log").string();
      // CIRRA_BENCH_WXSIM: another build's wxsim to compare (one without
      // --max-calls: it is given the defaults).
      if (const char* other = std::getenv("CIRRA_BENCH_WXSIM"))
        ::execl(other, "wxsim", "--port", "0", "--print-port", "--reports", CIRRA_SAMPLE_REPORTS, "--log", log.c_str(),
                static_cast<char*>(nullptr));
      ::execl(CIRRA_BUILD_DIR "/wxsim", "wxsim", "--port", "0", "--print-port", "--reports", CIRRA_SAMPLE_REPORTS,
              "--log", log.c_str(), "--max-calls", "1024", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port = std::atoi(line.c_str());
  }
  ~Wxsim() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  int port = 0;
};

// Samples a process's memory, threads and descriptors until stopped.
struct Sampler {
  explicit Sampler(pid_t p) : pid(p) {
    thread = std::thread([this] {
      while (!stop) {
        ProcStatus s = Status(pid);
        peak_kb = std::max(peak_kb, s.rss_kb);
        peak_threads = std::max(peak_threads, s.threads);
        peak_fds = std::max(peak_fds, Descriptors(pid));
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~Sampler() { Stop(); }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  pid_t pid;
  std::atomic<bool> stop{false};
  long peak_kb = 0, peak_threads = 0, peak_fds = 0;
  std::thread thread;
};

double Percentile(std::vector<std::int64_t> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))]) /
         1000.0;
}

// The callers' counters: completion and the reports' times.
void Count(benchmark::State& state, const WxCallers& callers) {
  std::vector<std::int64_t> us;
  int done = 0;
  for (const auto& r : callers.results()) {
    if (r.kind != WxCallers::Kind::kScripted) continue;
    done += r.done ? 1 : 0;
    us.insert(us.end(), r.report_us.begin(), r.report_us.end());
  }
  state.counters["completed"] = done;
  state.counters["p50_ms"] = Percentile(us, 0.50);
  state.counters["p99_ms"] = Percentile(us, 0.99);
  state.counters["max_ms"] = Percentile(us, 1.0);
}

// How long the callers may take (CIRRA_BENCH_SECONDS, 120 s).
std::chrono::milliseconds CallersBound() {
  const char* s = std::getenv("CIRRA_BENCH_SECONDS");
  return std::chrono::seconds(s != nullptr ? std::atoi(s) : 120);
}

void Callers(WxCallers& callers, bool hostile) {
  if (hostile) {
    callers.Add(WxCallers::Kind::kIdle);
    callers.Add(WxCallers::Kind::kNeverReads);
    callers.Add(WxCallers::Kind::kCrFlood, {}, 1u << 30);
    callers.Run(300ms);
  }
  static const char* kCities[] = {"ATL", "BOS", "DEN", "DFW", "MIA", "ORD", "PHX", "SEA"};
  for (int i = 0; i < kCallers; ++i) callers.Add(WxCallers::Kind::kScripted, {{kCities[i % 8], "XTND"}});
  callers.Run(CallersBound());
}

// 1,000 callers at once against build/wxsim; state.range(0) puts the
// three hostile callers on line first.
void BM_WxsimThousandCallers(benchmark::State& state) {
  const bool hostile = state.range(0) != 0;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("wxsim_calls." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    Wxsim wx(dir);
    if (wx.port <= 0) {
      state.SkipWithError("wxsim did not start");
      break;
    }
    std::this_thread::sleep_for(200ms);
    const ProcStatus idle = Status(wx.pid);
    Sampler sampler(wx.pid);
    {
      WxCallers callers(wx.port);
      Callers(callers, hostile);
      Count(state, callers);
    }
    std::this_thread::sleep_for(1s);  // every caller gone, the flood's tail read
    sampler.Stop();
    const ProcStatus after = Status(wx.pid);
    state.counters["rss_idle_mb"] = static_cast<double>(idle.rss_kb) / 1024;
    state.counters["rss_peak_mb"] = static_cast<double>(sampler.peak_kb) / 1024;
    state.counters["rss_after_mb"] = static_cast<double>(after.rss_kb) / 1024;
    state.counters["threads_peak"] = static_cast<double>(sampler.peak_threads);
    state.counters["fds_peak"] = static_cast<double>(sampler.peak_fds);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WxsimThousandCallers)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same 1,000 dialogues against a loopback server that
// answers each line with a "?" at once and the report line with the same
// report's bytes, from one epoll thread, and does nothing else.
void BM_LoopbackFloorThousandCallers(benchmark::State& state) {
  std::ifstream f(CIRRA_SAMPLE_REPORTS "/XTND/BOS.TXT", std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  report += "\r\nSelect Other reports (Y/N)?";
  cirra::testing::LoopbackListener listening(false, 4096);
  const int listener = listening.fd();
  ::fcntl(listener, F_SETFL, O_NONBLOCK);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    int ep = ::epoll_create1(0);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = listener;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &e);
    std::map<int, int> lines;  // lines heard, by socket
    epoll_event events[256];
    while (!stop) {
      int n = ::epoll_wait(ep, events, 256, 20);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listener) {
          for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
            epoll_event ce{};
            ce.events = EPOLLIN;
            ce.data.fd = c;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
            lines[c] = 0;
            (void)!::send(c, "?", 1, MSG_NOSIGNAL);
          }
          continue;
        }
        char buf[4096];
        ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        if (got <= 0) {
          ::close(fd);
          lines.erase(fd);
          continue;
        }
        for (ssize_t k = 0; k < got; ++k) {
          if (buf[k] != '\n') continue;
          int line = ++lines[fd];
          if (line == 10) (void)!::send(fd, report.data(), report.size(), MSG_NOSIGNAL);
          else if (line < 14) (void)!::send(fd, "\r\n?", 3, MSG_NOSIGNAL);
          else ::shutdown(fd, SHUT_WR);
        }
      }
    }
    for (auto& [fd, n] : lines) ::close(fd);
    ::close(ep);
  });
  for (auto _ : state) {
    WxCallers callers(listening.port());
    Callers(callers, false);
    Count(state, callers);
  }
  stop = true;
  server.join();
}
BENCHMARK(BM_LoopbackFloorThousandCallers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
