// The Linux stand-ins for the PC: clock, waits, speaker and the console
// log (the keyboard is keyboard_linux.h's, the devices that are not there
// null_devices.h's).
#pragma once

#include <signal.h>

#include <functional>
#include <memory>

#include "console/screen.h"
#include "platform/files_linux.h"
#include "platform/log_writer.h"
#include "platform/platform.h"

namespace cirra {

class LinuxClock : public Clock {
 public:
  std::int64_t NowMs() override;
  std::int64_t NowNs() override;
  TimeOfDay TimeNow() override;
};

// Writes the console stream to a file descriptor as UTF-8: the readable
// log of a run without a terminal. Each line is written when it ends; a
// line still open (a start-up line waiting for its "Done!") is written by
// Flush, which the run calls before it blocks, so the log is never behind
// what the run is waiting on, and a fast debug echo costs no system call
// per character. Writing never blocks the run (LogWriter): a reader that
// stops reading loses whole lines, and is told how many.
class LogSink : public ConsoleSink {
 public:
  explicit LogSink(int fd) : writer_(fd) {}
  ~LogSink() override { Flush(); }
  void ConsoleText(std::string_view cp437) override;
  void ConsoleNote(std::string_view cp437) override;
  void ConsoleLineBreak() override;
  void Flush() { writer_.Flush(); }
  // The end of the run: what is still held is written while the reader
  // takes it, for at most max_ms.
  void Drain(int max_ms);
  // A line of the log's own (UTF-8), on a line of its own.
  void LogLine(std::string_view utf8);

 private:
  static constexpr std::size_t kMaxPending = 4096;
  LogWriter writer_;
  std::string text_;  // UTF-8 of one ConsoleText call
  bool at_line_start_ = true;
};

// The signals whose default would end the program at once. A LinuxWaiter
// blocks them (and the real-time signals) when it is made and takes them
// at its waits instead, ending the run by the stop path: files closed, the
// line dropped, the terminal restored, exit 128 + signal. They stay
// blocked when it goes: a signal that comes after the run is left pending,
// and the program still ends with the run's exit code. (SIGXFSZ is the file
// system's: see LinuxFileSystem.)
inline constexpr int kStoppingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                                           SIGTERM, SIGSTKFLT, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// Blocks on the driver's descriptors, the keyboard and the signals; a
// stopping signal ends the run (ProgramStop, exit 128 + signal). It wakes
// only on those: a pause is one wait to its deadline (in the monotonic
// clock's nanoseconds), which only a signal interrupts; a resized
// terminal (SIGWINCH, on the same signal descriptor) is drawn anew and
// the pause goes on.
class LinuxWaiter : public Waiter {
 public:
  LinuxWaiter(Clock& clock, FossilDriver& driver, int keyboard_fd);
  ~LinuxWaiter() override;
  void Pause(int ms) override;
  void Idle(int max_ms) override;
  void IdleLong(int max_ms, int step_ms) override;
  // Ends the run if a signal is pending (never blocks).
  void CheckSignals();
  // Called before every block, to draw the screen.
  void SetBeforeBlock(std::function<void()> f) { before_block_ = std::move(f); }
  // Called when the terminal has been resized (SIGWINCH).
  void SetOnResize(std::function<void()> f) { on_resize_ = std::move(f); }
  // How soon the keyboard must be looked at again without a byte coming
  // (a lone Esc is told from a key's sequence by a short quiet), in ms;
  // negative: only when a byte comes.
  void SetKeyboardDeadline(std::function<int()> f) { keyboard_deadline_ = std::move(f); }
  // Called with the signal number just before a signal ends the run.
  void SetOnSignal(std::function<void(int)> f) { on_signal_ = std::move(f); }
  // The keyboard's descriptor, to wake idle waits on a key (-1: none).
  void SetKeyboardFd(int fd) { keyboard_fd_ = fd; }

 private:
  void Block(int ms, bool return_when_ready);
  // What the signal descriptor holds: resizes taken, a stopping signal thrown.
  void TakeSignals();

  Clock& clock_;
  FossilDriver& driver_;
  int keyboard_fd_;
  int signal_fd_ = -1;
  std::function<void()> before_block_;
  std::function<void()> on_resize_;
  std::function<int()> keyboard_deadline_;
  std::function<void(int)> on_signal_;
};

class LinuxSpeaker : public Speaker {
 public:
  explicit LinuxSpeaker(int tty_fd) : tty_fd_(tty_fd) {}
  void AlertTone() override;

 private:
  int tty_fd_;
};

}  // namespace cirra
