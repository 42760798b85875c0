// The string kit: the text operations every subsystem shares. Words are
// maximal runs of characters other than the blank (32); only the blank
// separates, a tab is an ordinary character.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/text.h"

namespace cirra {

// Up to 15 bytes from `from` to `to` in at most two moves of a fixed
// size, for the hot loops' short pieces (no call to copy a length).
inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Width characters: the text at offset (width - length) div 2 among fill
// characters; a longer text loses (length - width) div 2 characters at the
// left and the rest at the right.
Text CentreText(const Text& text, int width, char fill);
Text LeftChars(int n, const Text& text);
Text RightChars(int n, const Text& text);
// a-z to A-Z only; every other byte, CP437's accented letters included,
// stays as it is. The one case rule of the program's upper-casing.
constexpr char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
std::string UpperString(std::string_view s);
Text UpperText(const Text& text);
// A-Z to a-z only, every other byte as it is: the one case rule of the
// lower-casing (HTTP header names, file name extensions).
constexpr char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string LowerString(std::string_view s);
// A-Z to a-z, then the first a-z letter of every word upper-cased.
Text ProperText(const Text& text);
// The same into out, for loops that write the result straight on: the
// view of out that holds it (of a longer text, its first 255 characters).
std::string_view ProperText(std::string_view text, std::array<char, Text::kMax>& out);
// Bytes to look out for while a text is put in proper case: every control
// character (0 to 31) and up to eight more.
struct ByteWatch {
  std::array<unsigned char, 8> bytes{};
  std::size_t count = 0;
};
// ProperText into out, and in the same pass whether the text holds a
// watched byte (so a loop over many lines looks at each byte once).
std::string_view ProperText(std::string_view text, std::array<char, Text::kMax>& out, const ByteWatch& watch,
                            bool& watched);
// s without the characters of `chars` (the blank unless told) at its
// start, at its end, or at both ends.
std::string_view TrimStart(std::string_view s, std::string_view chars = " ");
std::string_view TrimEnd(std::string_view s, std::string_view chars = " ");
std::string_view Trim(std::string_view s, std::string_view chars = " ");

// Which occurrences of a character RemoveChars removes.
enum class RemoveMode : std::uint8_t {
  kLeading,   // L: those at the start
  kTrailing,  // R: those at the end
  kBothEnds,  // B: those at either end
  kEvery,     // A: every one
  kNone,      // any other letter: none, the text stays as it is
};
// The mode a letter names: L, R, B or A in either case; kNone for any
// other letter.
constexpr RemoveMode RemoveModeOf(char letter) {
  switch (UpperChar(letter)) {
    case 'L': return RemoveMode::kLeading;
    case 'R': return RemoveMode::kTrailing;
    case 'B': return RemoveMode::kBothEnds;
    case 'A': return RemoveMode::kEvery;
    default: return RemoveMode::kNone;
  }
}
Text RemoveChars(RemoveMode mode, char c, const Text& text);
int WordTotal(const Text& text);
// From the start of word `first` to the end of word first + count - 1,
// inner blanks as written; to the end of the text, trailing blanks
// included, when word first + count does not exist; empty when word
// `first` is missing or count is 0 or less.
Text WordRange(int first, int count, const Text& text);
Text NumberToText(std::int32_t n);
// Optional leading blanks, optional sign, then decimal digits or "$" and
// hex digits: the low 16 bits of the 32-bit value, signed. Anything else
// (a stray character, a magnitude of 2^31 or more) gives 0.
std::int16_t TextToNumber(const Text& text);

}  // namespace cirra
