// The codes of each bulletin style, read the other way round from the way
// the bulletin phase writes them: a code's bytes in, what it does to the
// caller's screen out.
//
// Every code the style table (bulletin/styles.h) writes belongs to one of
// these dialects; view_test's round trip reads each of them back and
// checks the colour it stands for, so the writer and the reader cannot
// drift apart unnoticed.
//
//   1  ANSI: ESC "[" parameters and a final byte (SGR, cursor moves, clears)
//   2  "@" two hex digits "@": a whole PC attribute (background, foreground)
//   3  "@X" two hex digits: the same
//   4  "{" 0-15 "}": a foreground; "{*}": back to the default colour
//   6  "\" two letters: a foreground by name ("\LR" light red)
//   7  "|" 00-15 a foreground, 16-23 a background
//   8  "[" colour word "]", "[cls]", "[enter]"
//   0  plain text: no codes at all
// Style 5 has no dialect of its own: its colour file's codes are written in
// one of the others (CustomDialect picks which). The page pauses (Style 7's
// "%PA", Style 5's line 7) are whole lines, taken from the style table by
// the viewer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.h"

namespace cirra::view {

inline constexpr int kPlainDialect = 0;
inline constexpr int kAnsiDialect = 1;
inline constexpr int kCustomStyle = 5;
inline constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

// What one code does.
struct CodeAction {
  enum class Kind : std::uint8_t {
    kAttribute,    // value: a whole attribute byte
    kForeground,   // value: colour 0-15, the background stays
    kBackground,   // value: colour 0-7, the foreground stays
    kDefault,      // back to kDefaultAttribute
    kClearScreen,  // a new page
    kWaitEnter,    // the caller presses Enter
    kAnsi,         // an ANSI control sequence: final byte and parameters
  };
  Kind kind = Kind::kDefault;
  int value = 0;
  char final_byte = 0;       // kAnsi only
  std::vector<int> params;   // kAnsi only; an empty parameter is -1
};

// The result of looking at one position of a bulletin.
struct CodeRead {
  enum class Kind : std::uint8_t {
    kText,     // no code starts here: the byte is a character
    kCode,     // a code of `length` bytes
    kUnknown,  // a code starts here but is not one of the dialect's;
               // `length` covers what looks like the code
  };
  Kind kind = Kind::kText;
  std::size_t length = 1;
  CodeAction action;
};

// Reads the code, if any, that starts at bytes[pos] under `dialect`.
CodeRead ReadCode(int dialect, std::string_view bytes, std::size_t pos);

// The dialect the codes of a colour file are written in: the one under
// which most of its lines 1 to 4 read as codes and nothing else (the first
// of 1, 2, 3, 4, 6, 7, 8 on a tie), or kPlainDialect when none reads any.
int CustomDialect(const CustomColours& colours);

// True when `text` is one or more codes of `dialect` and nothing else.
bool OnlyCodes(int dialect, std::string_view text);

// The 16 PC colour names of Style 6 ("\BK" to "\WH") and the colour words
// of Style 8 ("black" to "white"), index = colour.
extern const std::array<std::string_view, 16> kBackslashNames;
extern const std::array<std::string_view, 16> kColourWords;

}  // namespace cirra::view
