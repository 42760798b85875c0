// The run context: everything one run owns — the platform it runs on,
// the settings, the open call files. Each step is given it; nothing of the
// program is global.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "console/screen.h"
#include "console/text.h"
#include "platform/platform.h"
#include "run/run_files.h"
#include "run/settings.h"

namespace cirra {

// How long a polling loop blocks when nothing is ready; a carrier, a
// character or a key is still seen within this time.
inline constexpr int kIdleMs = 10;
// The longest a loop that waits on the port's and the keyboard's events
// blocks at once (IdleUntil): a wait with nothing to wake it wakes at most
// once a second.
inline constexpr int kLongIdleMs = 1000;

struct RunContext {
  explicit RunContext(Platform& p) : platform(p), screen(p.screen) {}

  Platform& platform;
  Screen& screen;

  // Where the installed sample files are, for the usage screen; empty when
  // none were found.
  std::string samples_dir;

  Settings settings;
  CustomColours colours;
  // The configuration file the run reads (the command line's, else CIRRA.CFG).
  Text config_file_name{kConfigFile};

  // The call transcript LASTCALL.QVZ, open from the modem initialisation to
  // the end of the call script.
  std::unique_ptr<WriteFile> transcript;
  // The capture file of the report being fetched.
  std::unique_ptr<WriteFile> capture;

  // Whether the modem holds the telephone line. From the first carrier to
  // the log-out it holds the call to the service; after the log-out it is
  // off hook while the bulletins are made, until the final hang-up. An exit
  // on the way drops the line (HangUpOnExit) so that it is never left held.
  enum class Line { kFree, kWithService, kOffHook };
  Line line = Line::kFree;
  // The bulletins written so far, DOS names, each once, in the order written.
  std::vector<Text> bulletins;
  void RecordBulletin(const Text& dos_name);
  // Drops the bulletins recorded after the first n (a set that never took
  // its names).
  void ForgetBulletinsFrom(std::size_t n);
  // Those of them that hold no data (the service's "no data" report, or a
  // report with no body), for the log's last line.
  std::vector<Text> no_data_bulletins;

  // The serial port number as the port layer takes it (low 8 bits of ComPort).
  std::uint8_t Port() const { return static_cast<std::uint8_t>(settings.ComPort & 0xFF); }

  // A fixed pause of the run's timing. Before each pause and idle step,
  // what the program has queued for the port goes out; after each, what
  // the serial driver has to say goes to the log.
  void Pause(int ms) {
    platform.fossil.PushOutput();
    platform.waiter.Pause(ms);
    LogDriverNotes();
  }
  // A polling loop found nothing ready.
  void Idle() {
    platform.fossil.PushOutput();
    platform.waiter.Idle(kIdleMs);
    LogDriverNotes();
  }
  // A polling loop that only the port's and the keyboard's events end, or
  // its own deadline (on the monotonic ms clock): on Linux it blocks until
  // one of them, at most kLongIdleMs; on the virtual machine it steps as
  // Idle does.
  void IdleUntil(std::int64_t deadline_ms) {
    std::int64_t left = deadline_ms - platform.clock.NowMs();
    if (left < 1) left = 1;
    if (left > kLongIdleMs) left = kLongIdleMs;
    platform.fossil.PushOutput();
    platform.waiter.IdleLong(static_cast<int>(left), kIdleMs);
    LogDriverNotes();
  }
  void LogDriverNotes() {
    for (const std::string& note : platform.fossil.TakeNotes()) screen.Note(note);
  }
  // The Esc test of the waiting loops: a waiting key is read; Esc ends the
  // run by AbortByUser, any other key is dropped.
  void CheckEsc();
  // Ends the run with the exit code; the message is already on the console.
  [[noreturn]] void Stop(int exit_code);

 private:
  // The names of `bulletins` upper-cased: DOS names ignore case.
  std::unordered_set<std::string> bulletin_keys_;
};

}  // namespace cirra
