#include "platform/linux_platform.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "platform/stop.h"
#include "platform/write_all.h"

namespace cirra {
namespace {
constexpr std::int64_t kNsPerMs = 1000000;
}  // namespace

std::int64_t LinuxClock::NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t LinuxClock::NowNs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TimeOfDay LinuxClock::TimeNow() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
}

void LogSink::ConsoleText(std::string_view cp437) {
  bool line_ended = false;
  text_.clear();
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    // CR: the LF ends the log line; bell and backspace are not for a log.
    if (b == 13 || b == 7 || b == 8) continue;
    if (b == 10) {
      text_ += '\n';
      at_line_start_ = true;
      line_ended = true;
      continue;
    }
    AppendUtf8(text_, kCp437ToUnicode[b]);
    at_line_start_ = false;
  }
  writer_.Append(text_);
  // A stalled reader is tried again before the next block, not per call.
  if ((line_ended || writer_.Backlog() >= kMaxPending) && !writer_.Stalled()) writer_.Flush();
}

void LogSink::ConsoleNote(std::string_view cp437) { LogLine(Cp437ToUtf8(cp437)); }

void LogSink::LogLine(std::string_view utf8) {
  ConsoleLineBreak();
  writer_.Append(utf8);
  writer_.Append("\n");
  writer_.Flush();
}

void LogSink::ConsoleLineBreak() {
  if (!at_line_start_) writer_.Append("\n");
  at_line_start_ = true;
}

void LogSink::Drain(int max_ms) { writer_.Drain(max_ms); }

LinuxWaiter::LinuxWaiter(Clock& clock, FossilDriver& driver, int keyboard_fd)
    : clock_(clock), driver_(driver), keyboard_fd_(keyboard_fd) {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kStoppingSignals) sigaddset(&set, signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&set, signo);
  // A resize, taken at the waits like the others (its default is to be ignored).
  sigaddset(&set, SIGWINCH);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  signal_fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

LinuxWaiter::~LinuxWaiter() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

void LinuxWaiter::CheckSignals() { TakeSignals(); }

void LinuxWaiter::TakeSignals() {
  if (signal_fd_ < 0) return;
  for (;;) {
    signalfd_siginfo info;
    ssize_t r = ::read(signal_fd_, &info, sizeof info);
    if (r != static_cast<ssize_t>(sizeof info)) return;
    int signo = static_cast<int>(info.ssi_signo);
    if (signo == SIGWINCH) {
      if (on_resize_) on_resize_();
      continue;
    }
    // The SIGPIPE of the run's own write to a closed pipe or socket: that
    // write has failed with EPIPE and is dealt with where it was made (a log
    // reader that goes away does not end the run). Sent by another process,
    // SIGPIPE ends the run like SIGTERM.
    if (signo == SIGPIPE && info.ssi_code == SI_USER && static_cast<pid_t>(info.ssi_pid) == ::getpid()) continue;
    if (on_signal_) on_signal_(signo);
    throw ProgramStop(128 + signo);
  }
}

// A pause blocks once, to its deadline: only a signal wakes it before
// (a resize is drawn and the pause goes on). An idle wait blocks until a
// descriptor is ready, the driver's own timeout or max_ms, once. The
// signal descriptor is read only when the block says it holds something:
// a signal already pending makes the block return at once, so even a wait
// of no time sees it.
void LinuxWaiter::Block(int ms, bool return_when_ready) {
  const std::int64_t end = clock_.NowNs() + (ms > 0 ? ms : 0) * kNsPerMs;
  std::vector<pollfd> fds;
  for (;;) {
    std::int64_t left = end - clock_.NowNs();
    if (left < 0) left = 0;
    if (before_block_) before_block_();
    fds.clear();
    fds.push_back(pollfd{signal_fd_, POLLIN, 0});
    if (return_when_ready) {
      if (keyboard_fd_ >= 0) fds.push_back(pollfd{keyboard_fd_, POLLIN, 0});
      int driver_timeout = -1;
      driver_.AddWaitSources(fds, driver_timeout);
      if (driver_timeout >= 0 && driver_timeout * kNsPerMs < left) left = driver_timeout * kNsPerMs;
      const int key_timeout = keyboard_deadline_ ? keyboard_deadline_() : -1;
      if (key_timeout >= 0 && key_timeout * kNsPerMs < left) left = key_timeout * kNsPerMs;
    }
    const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (fds[0].revents != 0) TakeSignals();
    // A keyboard that has hung up stays readable: stop watching it, or
    // every idle wait would return at once.
    if (return_when_ready && keyboard_fd_ >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      keyboard_fd_ = -1;
    if (return_when_ready || end - clock_.NowNs() <= 0) return;
  }
}

void LinuxWaiter::Pause(int ms) { Block(ms, false); }
void LinuxWaiter::Idle(int max_ms) { Block(max_ms, true); }
void LinuxWaiter::IdleLong(int max_ms, int) { Block(max_ms, true); }

void LinuxSpeaker::AlertTone() {
  if (tty_fd_ < 0) return;
  char bel = 7;
  (void)!::write(tty_fd_, &bel, 1);
}

}  // namespace cirra
