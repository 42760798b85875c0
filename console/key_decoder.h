// The PC keys of a terminal's bytes: KeyDecoder takes the bytes a terminal
// sends and gives PC key codes. Arrow, editing and function keys, which
// terminals send as escape sequences, become extended codes (128 + the PC
// scan code: Up 200, Down 208, Left 203, Right 205, Home 199, End 207,
// PgUp 201, PgDn 209, Ins 210, Del 211, F1-F10 187-196, F11 261, F12 262);
// unknown sequences are dropped whole. A lone ESC is Esc (27) only once
// the input has been quiet for kEscQuietMs, so the start of a sequence is
// never read as Esc. ESC and a printable byte in one read is an Alt key
// (the terminal sends them together), which no PC key code stands for:
// both are dropped. ESC and a key that came in a later read are Esc and
// that key. Backspace (127) is 8; UTF-8 characters give their CP437 code
// when CP437 has one.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cirra {

inline constexpr int kExtendedKey = 128;

class KeyDecoder {
 public:
  static constexpr int kEscQuietMs = 50;

  void Feed(std::string_view bytes, std::int64_t now_ms);
  // The next complete key at this moment.
  std::optional<int> Next(std::int64_t now_ms);
  // Bytes held back as a possible start of a sequence.
  bool Holding() const { return !pending_.empty(); }
  // Keys or bytes waiting: the next Next may give a key without new input.
  bool Busy() const { return !pending_.empty() || !keys_.empty(); }

 private:
  void Decode(std::int64_t now_ms);
  // The key (or nothing) at the front of the bytes held; false while it
  // may not be complete yet.
  bool DecodeCharacter(bool quiet);
  bool DecodeEscape(bool quiet);
  void Take(std::size_t n);  // drops the first n bytes held

  std::string pending_;
  std::vector<bool> read_starts_;  // per byte held: the first of its read
  std::int64_t last_input_ms_ = 0;
  std::deque<int> keys_;
};

}  // namespace cirra
