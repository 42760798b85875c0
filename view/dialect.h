// The codes of each bulletin style, read the other way round from the way
// the bulletin phase writes them: a code's bytes in, what it does to the
// caller's screen out.
//
// The codes and their meanings are the style table's (bulletin/styles.h,
// DialectCodes): at each position the longest code of the dialect that
// the bytes hold is read. What the table does not hold is text, except
// where it looks like a code of the dialect (its opening bytes, up to its
// closing byte or its fixed length): that is an unknown code, reported.
//
//   1  ANSI: ESC "[" parameters and a final byte (SGR, cursor moves,
//      clears). ANSI is a grammar, so it is parsed; its colour numbers are
//      the terminal's (console/colours.h)
//   2  "@" two hex digits "@"      3  "@X" two hex digits
//   4  "{" 0-15 "}", "{*}"         6  "\" two letters
//   7  "|" 00-23, "%PA"            8  "[" colour word "]", "[cls]", "[enter]"
//   9  Ctrl-A and a letter or digit (either case)
//  10  Ctrl-C and a digit (a new WWIV caller's colours)
//  11  "|" 00-23, "|CL", "|PA"
//   0  plain text: no codes at all
// Style 5 has no dialect of its own: its colour file's codes are written in
// one of the others (CustomDialect picks which).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/styles.h"
#include "run/settings.h"

namespace cirra::view {

inline constexpr int kPlainDialect = 0;
inline constexpr int kAnsiDialect = 1;
inline constexpr int kCustomStyle = 5;
using cirra::kDefaultAttribute;

// What one code does: a meaning of the style table, or an ANSI control
// sequence.
struct CodeAction {
  bool ansi = false;
  CodeMeaning meaning;      // not ansi
  char final_byte = 0;      // ansi only
  std::vector<int> params;  // ansi only; an empty parameter is -1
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
// which most of its colour lines (those the style table writes as colour
// codes) read as codes and nothing else (the first of 1, 2, 3, 4, 6, 7, 8
// to 11 on a tie), or kPlainDialect when none reads any.
int CustomDialect(const CustomColours& colours);

// True when `text` is one or more codes of `dialect` and nothing else.
bool OnlyCodes(int dialect, std::string_view text);

// The most bytes past its first that ReadCode looks at: a reader that
// has that many more bytes (or the end of the input) reads as it would
// with the whole input.
inline constexpr std::size_t kCodeLookahead = 64;

}  // namespace cirra::view
