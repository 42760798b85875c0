#pragma once

namespace cirra {

inline constexpr int kKeyEsc = 27;

// The PC keyboard: a lone Esc is 27; extended keys (arrows, function keys)
// give codes above 127. With no terminal no key is ever pressed.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is waiting; never blocks.
  virtual bool KeyPressed() = 0;
  // The next key's code; waits for one when none is waiting.
  virtual int KeyRead() = 0;
};

// The PC speaker.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // The two-tone alarm: 800 Hz for 150 ms, 600 Hz for 100 ms.
  virtual void AlertTone() = 0;
};

}  // namespace cirra
