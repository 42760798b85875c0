// The service's text as data: what a line of a capture may hold once it is
// written into a bulletin.
//
// BBS software acts on the codes of its dialect when it shows a bulletin
// to a caller; some dialects have codes that clear the screen, pause, hang
// up or run a program. So the service's text loses every control
// character and has each character that could begin a code of the run's
// style replaced, by a character that reads the same where CP437 has one.
// The program's own codes (markers, separators, title and trailer codes)
// never pass through here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "bulletin/styles.h"
#include "console/kit.h"
#include "console/text.h"

namespace cirra {

class ServiceTextGuard {
 public:
  ServiceTextGuard(BulletinStyle style, const CustomColours& colours);

  // `line` with every C0 control character (0 to 31) dropped, a tab made a
  // blank, and the style's code characters replaced.
  // In place on `size` characters at `text` (nothing grows); the new size.
  std::size_t Apply(char* text, std::size_t size) const;
  Text Apply(std::string_view line) const;

  // The bytes that make Apply change a line: the controls and these.
  // A line's proper case changes none of them (letters are never code
  // characters), so the proper-case pass can look for them on the way.
  const ByteWatch& watch() const { return guarded_; }

  // The replacement of a code character, or 0 for a character kept.
  char ReplacementOf(char c) const { return replace_[static_cast<unsigned char>(c)]; }

 private:
  void Guard(char c, bool only_before_word = false);

  std::array<char, 256> replace_{};
  // Replaced only in front of a letter or digit (Style 7's "%", which only
  // begins a code that way and is common in forecasts: "50%").
  std::array<bool, 256> only_before_word_{};
  // A control or a code character: most lines hold none and are left as
  // they are after one look at each eight characters.
  std::array<bool, 256> acts_{};
  // The code characters, for that look: at most six (the custom style's).
  ByteWatch guarded_;
};

}  // namespace cirra
