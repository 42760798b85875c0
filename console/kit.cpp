#include "console/kit.h"

#include <algorithm>
#include <array>
#include <cstdint>


namespace cirra {
namespace {

constexpr char kBlank = ' ';

constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Start and end (one past) of word n (1-based) in s, or npos when missing.
struct Span {
  std::size_t begin = std::string_view::npos;
  std::size_t end = std::string_view::npos;
};

Span FindWord(std::string_view s, int n) {
  std::size_t i = 0;
  int seen = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == kBlank) ++i;
    if (i >= s.size()) break;
    std::size_t b = i;
    while (i < s.size() && s[i] != kBlank) ++i;
    if (++seen == n) return {b, i};
  }
  return {};
}

}  // namespace

Text CentreText(const Text& text, int width, char fill) {
  if (width <= 0) return Text();
  auto w = static_cast<std::size_t>(std::min(width, static_cast<int>(Text::kMax)));
  std::size_t len = text.size();
  if (len > static_cast<std::size_t>(width)) {
    std::size_t drop_left = (len - static_cast<std::size_t>(width)) / 2;
    return text.substr(drop_left, w);
  }
  Text out(w, fill);
  std::size_t offset = (static_cast<std::size_t>(width) - len) / 2;
  std::string s(out.view());
  for (std::size_t i = 0; i < len && offset + i < s.size(); ++i) s[offset + i] = text[i];
  return Text(s);
}

Text LeftChars(int n, const Text& text) {
  if (n <= 0) return Text();
  return text.substr(0, static_cast<std::size_t>(n));
}

Text RightChars(int n, const Text& text) {
  if (n <= 0) return Text();
  auto k = static_cast<std::size_t>(n);
  if (k >= text.size()) return text;
  return text.substr(text.size() - k);
}

namespace {

// Case tables for every byte: only A-Z and a-z have a case; every other
// byte, CP437's accented letters included, stays as it is.
struct CaseTable {
  std::array<char, 256> upper{}, lower{};
  // 1 for a letter, 2 for the blank.
  std::array<std::uint8_t, 256> kind{};
  // The lower forms, then the upper forms: proper[first * 256 + byte].
  std::array<char, 512> proper{};
};

constexpr CaseTable MakeCaseTable() {
  CaseTable t;
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    t.upper[static_cast<std::size_t>(i)] = UpperChar(c);
    t.lower[static_cast<std::size_t>(i)] = LowerChar(c);
    t.kind[static_cast<std::size_t>(i)] = (IsLower(c) || IsUpper(c)) ? 1 : c == kBlank ? 2 : 0;
    t.proper[static_cast<std::size_t>(i)] = t.lower[static_cast<std::size_t>(i)];
    t.proper[static_cast<std::size_t>(256 + i)] = t.upper[static_cast<std::size_t>(i)];
  }
  return t;
}

constexpr CaseTable kCase = MakeCaseTable();

}  // namespace

std::string UpperString(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = UpperChar(c);
  return u;
}

// On a stack copy: these run on every line of every report.
Text UpperText(const Text& text) {
  std::array<char, Text::kMax> s;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) s[i] = kCase.upper[text.byte(i)];
  return Text(std::string_view(s.data(), n));
}

// One pass without branches on the bytes: a letter is put in upper case
// when it is the first letter since the last blank (or the start), every
// other letter in lower case.
std::string_view ProperText(const Text& text, std::array<char, Text::kMax>& out) {
  const std::size_t n = text.size();
  unsigned want = 1;  // no letter yet in the current word
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = text.byte(i);
    const unsigned kind = kCase.kind[c];
    const unsigned first = want & kind;  // 1 for a letter that is the word's first
    out[i] = kCase.proper[(first << 8) | c];
    want = (kind >> 1) | (want & ~kind);
  }
  return {out.data(), n};
}

Text ProperText(const Text& text) {
  std::array<char, Text::kMax> s;
  return Text(ProperText(text, s));
}

std::string LowerString(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = LowerChar(c);
  return l;
}

std::string_view TrimStart(std::string_view s, std::string_view chars) {
  const std::size_t first = s.find_first_not_of(chars);
  return s.substr(first == std::string_view::npos ? s.size() : first);
}

std::string_view TrimEnd(std::string_view s, std::string_view chars) {
  const std::size_t last = s.find_last_not_of(chars);
  return s.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string_view Trim(std::string_view s, std::string_view chars) { return TrimEnd(TrimStart(s, chars), chars); }

Text RemoveChars(RemoveMode mode, char c, const Text& text) {
  const std::string_view v = text.view();
  const std::string_view one(&c, 1);
  switch (mode) {
    case RemoveMode::kLeading: return Text(TrimStart(v, one));
    case RemoveMode::kTrailing: return Text(TrimEnd(v, one));
    case RemoveMode::kBothEnds: return Text(Trim(v, one));
    case RemoveMode::kEvery: {
      std::string s;
      for (char x : v)
        if (x != c) s += x;
      return Text(s);
    }
    case RemoveMode::kNone: break;
  }
  return text;
}

int WordTotal(const Text& text) {
  int n = 0;
  bool in_word = false;
  for (char c : text.view()) {
    if (c == kBlank) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++n;
    }
  }
  return n;
}

Text WordRange(int first, int count, const Text& text) {
  if (first < 1 || count < 1) return Text();
  std::string_view v = text.view();
  Span start = FindWord(v, first);
  if (start.begin == std::string_view::npos) return Text();
  // A text has at most 128 words, so a larger count reaches its end.
  if (count > static_cast<int>(Text::kMax)) return Text(v.substr(start.begin));
  Span after = FindWord(v, first + count);
  if (after.begin == std::string_view::npos) return Text(v.substr(start.begin));
  Span last = FindWord(v, first + count - 1);
  return Text(v.substr(start.begin, last.end - start.begin));
}

Text NumberToText(std::int32_t n) { return Text(std::to_string(n)); }

std::int16_t TextToNumber(const Text& text) {
  std::string_view v = text.view();
  std::size_t i = 0;
  while (i < v.size() && v[i] == kBlank) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  if (i >= v.size()) return 0;
  std::int64_t value = 0;
  if (v[i] == '$') {
    // Hex digits give the 32-bit pattern ($FFFFFFFF is -1); leading zeros
    // do not count against the eight digits.
    ++i;
    if (i >= v.size()) return 0;
    std::uint64_t u = 0;
    for (; i < v.size(); ++i) {
      char c = v[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return 0;
      u = (u << 4) | static_cast<std::uint64_t>(d);
      if (u > 0xFFFFFFFFu) return 0;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
  } else {
    for (; i < v.size(); ++i) {
      char c = v[i];
      if (c < '0' || c > '9') return 0;
      value = value * 10 + (c - '0');
      if (value >= (std::int64_t{1} << 31)) return 0;
    }
  }
  if (negative) value = -value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF));
}

}  // namespace cirra
