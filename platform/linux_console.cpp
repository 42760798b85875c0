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

// The log's lines wait this long at the end for a slow reader; a run a
// signal ended waits only briefly, as it was asked to end now.
constexpr int kEndDrainMs = 1000;
constexpr int kSignalEndDrainMs = 100;

LinuxConsole::LinuxConsole(Screen& screen, LinuxWaiter& waiter, Clock& clock, int in_fd, int out_fd, bool plain)
    : screen_(screen), waiter_(waiter), speaker_(::isatty(out_fd) ? out_fd : -1) {
  log_ = std::make_unique<LogSink>(out_fd);
  if (::isatty(out_fd) && !plain) {
    terminal_ = std::make_unique<LinuxTerminal>(out_fd);
    Refresh();  // a small terminal gets its notice before the first line
  } else {
    screen_.SetSink(log_.get());
  }
  if (plain) return;
  // A run in the background of a shell leaves the keyboard to the shell:
  // changing its mode or reading it would stop the run (SIGTTOU, SIGTTIN).
  if (::isatty(in_fd) && ::tcgetpgrp(in_fd) == ::getpgrp()) {
    tty_keyboard_ = std::make_unique<LinuxKeyboard>(in_fd, clock);
    waiter_.SetKeyboardFd(in_fd);
  }
  // Before every block: the screen is drawn, and the key test after the
  // block looks at the keyboard at once.
  waiter_.SetBeforeBlock([this] {
    Refresh();
    if (tty_keyboard_) tty_keyboard_->PollSoon();
  });
  if (tty_keyboard_) waiter_.SetKeyboardDeadline([this] { return tty_keyboard_->HoldingMs(); });
  // A resized terminal is drawn anew at once, whatever the run waits for.
  if (terminal_) waiter_.SetOnResize([this] { Refresh(); });
  // The log says why the run ended; on a terminal the screen stays as it
  // was and the line follows it at the end.
  waiter_.SetOnSignal([this](int signo) {
    std::string line = "Cirra stopped: " + SignalName(signo) + " received, exit code " + std::to_string(128 + signo) +
                       ".";
    screen_.Note(line);
    signalled_ = true;
    stop_line_ = line;
  });
}

void LinuxConsole::Refresh() {
  if (terminal_) {
    const bool fits = terminal_->Fits();
    if (!fits && !small_) {
      small_ = true;
      terminal_->ShowSizeNotice();
      screen_.SetSink(log_.get());
    } else if (fits && small_) {
      log_->Flush();  // the lines before the grid
      small_ = false;
      screen_.SetSink(nullptr);
    }
    if (!small_) terminal_->Draw(screen_);
  }
  log_->Flush();
}

void LinuxConsole::LogLine(const std::string& utf8) {
  if (!terminal_ || small_) log_->LogLine(utf8);
}

LinuxConsole::~LinuxConsole() {
  waiter_.SetBeforeBlock(nullptr);
  waiter_.SetOnResize(nullptr);
  waiter_.SetKeyboardDeadline(nullptr);
  waiter_.SetOnSignal(nullptr);
  if (terminal_) {
    Refresh();
    if (small_ && !end_line_.empty()) log_->LogLine(end_line_);  // the lines end as a log ends
    log_->Drain(signalled_ ? kSignalEndDrainMs : kEndDrainMs);
    terminal_->Finish(screen_, !small_);
    if (!small_ && exit_code_ == 0 && !end_note_.empty()) terminal_->Say(end_note_);
    // Under a drawn grid the stop has no line of its own yet (a small
    // terminal had it among the log's lines).
    if (!small_ && signalled_) terminal_->Say(stop_line_);
  } else {
    if (!end_line_.empty()) log_->LogLine(end_line_);
    log_->Drain(signalled_ ? kSignalEndDrainMs : kEndDrainMs);
  }
  if (tty_keyboard_) tty_keyboard_->Restore();
  screen_.SetSink(nullptr);
}

}  // namespace cirra
