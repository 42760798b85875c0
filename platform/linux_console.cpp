#include "platform/linux_console.h"

#include <signal.h>

#include <string>

namespace cirra {
namespace {

std::string SignalName(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    default: return "signal " + std::to_string(signo);
  }
}

}  // namespace

LinuxConsole::LinuxConsole(Screen& screen, LinuxWaiter& waiter, Clock& clock, int in_fd, int out_fd)
    : screen_(screen), waiter_(waiter), speaker_(::isatty(out_fd) ? out_fd : -1) {
  if (::isatty(out_fd)) {
    terminal_ = std::make_unique<LinuxTerminal>(out_fd);
  } else {
    log_ = std::make_unique<LogSink>(out_fd);
    screen_.SetSink(log_.get());
  }
  // A run in the background of a shell leaves the keyboard to the shell:
  // changing its mode or reading it would stop the run (SIGTTOU, SIGTTIN).
  if (::isatty(in_fd) && ::tcgetpgrp(in_fd) == ::getpgrp()) {
    tty_keyboard_ = std::make_unique<LinuxKeyboard>(in_fd, clock);
    waiter_.SetKeyboardFd(in_fd);
  }
  // Before every block: the screen is drawn, and the key test after the
  // block looks at the keyboard at once.
  waiter_.SetBeforeBlock([this] {
    if (terminal_) terminal_->Draw(screen_);
    if (log_) log_->Flush();
    if (tty_keyboard_) tty_keyboard_->PollSoon();
  });
  // The log says why the run ended; on a terminal the screen stays as it was.
  waiter_.SetOnSignal([this](int signo) {
    std::string line = "Cirra stopped: " + SignalName(signo) + " received, exit code " +
                       std::to_string(128 + signo) + ".";
    screen_.Note(line);
  });
}

LinuxConsole::~LinuxConsole() {
  waiter_.SetBeforeBlock(nullptr);
  waiter_.SetOnSignal(nullptr);
  if (terminal_) terminal_->Finish(screen_);
  if (log_) log_->Flush();
  if (tty_keyboard_) tty_keyboard_->Restore();
  screen_.SetSink(nullptr);
}

}  // namespace cirra
