// The console of a run on Linux, as main wires it.
//
// With a terminal on standard output the screen grid is drawn there before
// every wait and once more at the end, and the terminal is restored when
// the console goes (every exit passes through its destructor: the stops
// unwind, and the signals arrive as stops). Without one nothing is drawn:
// the console stream goes to standard output as a log of UTF-8 lines.
// With a terminal on standard input (and the run in its foreground) the
// keyboard is read in raw mode; without one no key is ever pressed. The bell rings only on a terminal.
#pragma once

#include <unistd.h>

#include <memory>

#include "console/screen.h"
#include "platform/keyboard_linux.h"
#include "platform/linux_platform.h"
#include "platform/terminal.h"

namespace cirra {

class LinuxConsole {
 public:
  LinuxConsole(Screen& screen, LinuxWaiter& waiter, Clock& clock, int in_fd = STDIN_FILENO,
               int out_fd = STDOUT_FILENO);
  ~LinuxConsole();
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  Keyboard& keyboard() { return tty_keyboard_ ? static_cast<Keyboard&>(*tty_keyboard_) : no_keyboard_; }
  Speaker& speaker() { return speaker_; }

 private:
  Screen& screen_;
  LinuxWaiter& waiter_;
  std::unique_ptr<LinuxTerminal> terminal_;
  std::unique_ptr<LogSink> log_;
  std::unique_ptr<LinuxKeyboard> tty_keyboard_;
  NoKeyboard no_keyboard_;
  LinuxSpeaker speaker_;
};

}  // namespace cirra
