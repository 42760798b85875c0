// The console of a run on Linux, as main wires it.
//
// With a terminal on standard output what changed on the screen grid is
// drawn there before every wait, at once when the terminal is resized,
// and once more at the end, and the terminal is restored when
// the console goes (every exit passes through its destructor: the stops
// unwind, and the signals arrive as stops). Without one nothing is drawn:
// the console stream goes to standard output as a log of UTF-8 lines.
// A terminal smaller than the grid gets a notice, once, and then the
// console stream as those lines, as without a terminal; it gets the grid
// once it is large enough, and the lines again when it shrinks. A plain
// console (--help, --version) writes the lines even on a terminal.
// With a terminal on standard input (and the run in its foreground) the
// keyboard is read in raw mode; without one no key is ever pressed. The bell rings only on a terminal.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "console/screen.h"
#include "platform/keyboard_linux.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "platform/terminal.h"

namespace cirra {

class LinuxConsole {
 public:
  LinuxConsole(Screen& screen, LinuxWaiter& waiter, Clock& clock, int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO,
               bool plain = false);
  ~LinuxConsole();
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  Keyboard& keyboard() { return tty_keyboard_ ? static_cast<Keyboard&>(*tty_keyboard_) : no_keyboard_; }
  Speaker& speaker() { return speaker_; }

  // Standard output is a terminal that the grid is drawn on (when it fits).
  bool HasTerminal() const { return terminal_ != nullptr; }
  // A line of the log's own: without a terminal, or on one too small for
  // the grid (its lines are the log's).
  void LogLine(const std::string& utf8);
  // How the run ended, as the last line: in the log always (and on a
  // terminal too small for the grid); on a terminal with the grid after a
  // run that ended normally (exit code 0), below the cleared screen.
  // The terminal gets its own shorter line.
  void SetEndLine(int exit_code, const std::string& log_line, const std::string& terminal_line) {
    exit_code_ = exit_code;
    end_line_ = log_line;
    end_note_ = terminal_line;
  }

 private:
  // Before every block: the terminal's size decides grid or lines.
  void Refresh();
  Screen& screen_;
  LinuxWaiter& waiter_;
  std::unique_ptr<LinuxTerminal> terminal_;
  std::unique_ptr<LogSink> log_;
  std::unique_ptr<LinuxKeyboard> tty_keyboard_;
  NoKeyboard no_keyboard_;
  LinuxSpeaker speaker_;
  bool small_ = false;      // the terminal is too small: the log is written to it
  bool signalled_ = false;  // a signal ended the run
  std::string stop_line_;   // and the line that says so
  int exit_code_ = -1;
  std::string end_line_, end_note_;
};

}  // namespace cirra
