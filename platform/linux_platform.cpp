#include "platform/linux_platform.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "platform/stop.h"

namespace cirra {

std::int64_t LinuxClock::NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TimeOfDay LinuxClock::TimeNow() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
}

void LogSink::Emit(const std::string& utf8) {
  const char* p = utf8.data();
  std::size_t n = utf8.size();
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // a closed log is not the run's failure
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void LogSink::ConsoleText(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    if (b == 13 || b == 7) continue;  // CR: the LF ends the log line; bell: not for a log
    if (b == 8) continue;
    if (b == 10) {
      out += '\n';
      at_line_start_ = true;
      continue;
    }
    AppendUtf8(out, kCp437ToUnicode[b]);
    at_line_start_ = false;
  }
  Emit(out);
}

void LogSink::ConsoleNote(std::string_view cp437) {
  std::string out = at_line_start_ ? "" : "\n";
  out += Cp437ToUtf8(cp437);
  out += '\n';
  at_line_start_ = true;
  Emit(out);
}

Registers NoFossilDriver::Int14(const Registers& in) {
  Registers out = in;
  out.ax = 0;
  return out;
}

LinuxWaiter::LinuxWaiter(Clock& clock, FossilDriver& driver, int keyboard_fd)
    : clock_(clock), driver_(driver), keyboard_fd_(keyboard_fd) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  signal_fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

LinuxWaiter::~LinuxWaiter() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

void LinuxWaiter::CheckSignals() {
  if (signal_fd_ < 0) return;
  signalfd_siginfo info;
  ssize_t r = ::read(signal_fd_, &info, sizeof info);
  if (r != static_cast<ssize_t>(sizeof info)) return;
  int signo = static_cast<int>(info.ssi_signo);
  if (on_signal_) on_signal_(signo);
  throw ProgramStop(128 + signo);
}

void LinuxWaiter::Block(int ms, bool return_when_ready) {
  if (before_block_) before_block_();
  std::int64_t end = clock_.NowMs() + (ms > 0 ? ms : 0);
  for (;;) {
    CheckSignals();
    std::int64_t left = end - clock_.NowMs();
    if (left < 0) left = 0;
    if (!return_when_ready && left == 0) return;
    std::vector<pollfd> fds;
    fds.push_back(pollfd{signal_fd_, POLLIN, 0});
    int timeout = static_cast<int>(left);
    if (return_when_ready) {
      if (keyboard_fd_ >= 0) fds.push_back(pollfd{keyboard_fd_, POLLIN, 0});
      int driver_timeout = -1;
      driver_.AddWaitSources(fds, driver_timeout);
      if (driver_timeout >= 0 && driver_timeout < timeout) timeout = driver_timeout;
    }
    ::poll(fds.data(), fds.size(), timeout);
    // A keyboard that has hung up stays readable: stop watching it, or
    // every idle wait would return at once.
    if (return_when_ready && keyboard_fd_ >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      keyboard_fd_ = -1;
    CheckSignals();
    if (return_when_ready) return;
  }
}

void LinuxWaiter::Pause(int ms) { Block(ms, false); }
void LinuxWaiter::Idle(int max_ms) { Block(max_ms, true); }

void LinuxSpeaker::AlertTone() {
  if (tty_fd_ < 0) return;
  char bel = 7;
  (void)!::write(tty_fd_, &bel, 1);
}

}  // namespace cirra
