// The keyboard of a Linux terminal: the terminal's bytes, turned into PC
// key codes by KeyDecoder (console/key_decoder.h).
//
// LinuxKeyboard reads a descriptor: it sets a terminal's raw mode (no echo,
// no line editing; Ctrl-C still interrupts) and restores it when it goes.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace cirra {

class LinuxKeyboard : public Keyboard {
 public:
  // KeyPressed is called by the capture loop for every received character,
  // so it must cost next to nothing: it looks at the clock only every
  // kCallsPerClockLook calls, and at the descriptor only when
  // kPollIntervalMs have passed since the last look (or after PollSoon).
  static constexpr int kPollIntervalMs = 4;
  static constexpr int kCallsPerClockLook = 64;

  LinuxKeyboard(int fd, Clock& clock);
  ~LinuxKeyboard() override;
  LinuxKeyboard(const LinuxKeyboard&) = delete;
  LinuxKeyboard& operator=(const LinuxKeyboard&) = delete;

  bool KeyPressed() override;
  int KeyRead() override;
  // Puts the terminal back into the mode it had; also done on destruction.
  void Restore();
  // The run is about to block (until a key, among others, may be there):
  // the next KeyPressed reads the descriptor whatever the time.
  void PollSoon() {
    look_now_ = true;
    polled_ = false;
  }
  // A byte of a key is held (a lone Esc so far): the keys must be looked
  // at again within this many ms, byte or no byte; -1 when none is held.
  int HoldingMs() const { return decoder_.Holding() ? KeyDecoder::kEscQuietMs : -1; }

 private:
  void ReadAvailable();

  int fd_;
  Clock& clock_;
  KeyDecoder decoder_;
  std::optional<termios> saved_;
  std::int64_t last_poll_ms_ = 0;
  bool polled_ = false;
  bool look_now_ = true;
  int calls_ = 0;
  bool closed_ = false;
  std::optional<int> next_;
};

}  // namespace cirra
