#include "view/dialect.h"

#include <optional>

namespace cirra::view {

const std::array<std::string_view, 16> kBackslashNames = {
    "BK", "BL", "GR", "CY", "RD", "MA", "BR", "GY", "DG", "LB", "LG", "LC", "LR", "LM", "YL", "WH"};
const std::array<std::string_view, 16> kColourWords = {
    "black",    "blue",      "green",      "cyan",      "red",      "magenta",      "brown",  "lightgray",
    "darkgray", "lightblue", "lightgreen", "lightcyan", "lightred", "lightmagenta", "yellow", "white"};

namespace {

constexpr char kEsc = 27;
// How far past a code's first byte the reader looks for its closing byte
// when it reports a code it does not know.
constexpr std::size_t kLongestCode = 16;

using Kind = CodeAction::Kind;

CodeRead Code(std::size_t length, Kind kind, int value = 0) {
  CodeRead r;
  r.kind = CodeRead::Kind::kCode;
  r.length = length;
  r.action.kind = kind;
  r.action.value = value;
  return r;
}

CodeRead Text() { return {}; }

// An unknown code reaches to its closing byte when one follows soon, else
// it is the opening byte alone.
CodeRead Unknown(std::string_view bytes, std::size_t pos, char closing) {
  CodeRead r;
  r.kind = CodeRead::Kind::kUnknown;
  r.length = 1;
  if (closing != 0) {
    const std::size_t end = bytes.find(closing, pos + 1);
    if (end != std::string_view::npos && end - pos < kLongestCode) r.length = end - pos + 1;
  }
  return r;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hex digits at bytes[pos], or nothing.
std::optional<int> HexPair(std::string_view bytes, std::size_t pos) {
  if (pos + 2 > bytes.size()) return std::nullopt;
  const int hi = HexDigit(bytes[pos]), lo = HexDigit(bytes[pos + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return hi * 16 + lo;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

CodeRead ReadAnsi(std::string_view bytes, std::size_t pos) {
  if (pos + 1 >= bytes.size() || bytes[pos + 1] != '[') return Unknown(bytes, pos, 0);
  CodeRead r;
  r.action.kind = Kind::kAnsi;
  std::size_t i = pos + 2;
  int value = -1;
  for (; i < bytes.size() && i - pos < 64; ++i) {
    const char c = bytes[i];
    if (IsDigit(c)) {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) value = 9999;
    } else if (c == ';') {
      r.action.params.push_back(value);
      value = -1;
    } else if (c == '?' && i == pos + 2) {
      // A private sequence: read to its end, known to no BBS here.
    } else if (c >= 0x40 && c <= 0x7E) {
      r.action.params.push_back(value);
      r.action.final_byte = c;
      r.length = i - pos + 1;
      static constexpr std::string_view kKnown = "mABCDHfJKsu";
      const bool private_mode = bytes[pos + 2] == '?';
      r.kind = (!private_mode && kKnown.find(c) != std::string_view::npos) ? CodeRead::Kind::kCode
                                                                           : CodeRead::Kind::kUnknown;
      return r;
    } else {
      break;
    }
  }
  return Unknown(bytes, pos, 0);
}

CodeRead ReadAt(std::string_view bytes, std::size_t pos) {
  if (bytes[pos] != '@') return Text();
  if (const auto a = HexPair(bytes, pos + 1); a && pos + 3 < bytes.size() && bytes[pos + 3] == '@')
    return Code(4, Kind::kAttribute, *a);
  return Unknown(bytes, pos, '@');
}

CodeRead ReadAtX(std::string_view bytes, std::size_t pos) {
  if (bytes[pos] != '@' || pos + 1 >= bytes.size() || bytes[pos + 1] != 'X') return Text();
  if (const auto a = HexPair(bytes, pos + 2)) return Code(4, Kind::kAttribute, *a);
  CodeRead r = Unknown(bytes, pos, 0);
  r.length = std::min<std::size_t>(4, bytes.size() - pos);
  return r;
}

CodeRead ReadBrace(std::string_view bytes, std::size_t pos) {
  if (bytes[pos] != '{') return Text();
  if (bytes.substr(pos, 3) == "{*}") return Code(3, Kind::kDefault);
  std::size_t i = pos + 1;
  int n = 0;
  while (i < bytes.size() && IsDigit(bytes[i]) && i - pos <= 2) n = n * 10 + (bytes[i++] - '0');
  if (i > pos + 1 && i < bytes.size() && bytes[i] == '}' && n <= 15)
    return Code(i - pos + 1, Kind::kForeground, n);
  return Unknown(bytes, pos, '}');
}

CodeRead ReadBackslash(std::string_view bytes, std::size_t pos) {
  if (bytes[pos] != '\\') return Text();
  const std::string_view name = bytes.substr(pos + 1, 2);
  for (std::size_t c = 0; c < kBackslashNames.size(); ++c)
    if (name == kBackslashNames[c]) return Code(3, Kind::kForeground, static_cast<int>(c));
  CodeRead r = Unknown(bytes, pos, 0);
  r.length = 1 + name.size();
  return r;
}

CodeRead ReadBar(std::string_view bytes, std::size_t pos) {
  if (bytes[pos] != '|') return Text();
  if (pos + 2 < bytes.size() && IsDigit(bytes[pos + 1]) && IsDigit(bytes[pos + 2])) {
    const int n = (bytes[pos + 1] - '0') * 10 + (bytes[pos + 2] - '0');
    if (n <= 15) return Code(3, Kind::kForeground, n);
    if (n <= 23) return Code(3, Kind::kBackground, n - 16);
  }
  CodeRead r = Unknown(bytes, pos, 0);
  r.length = std::min<std::size_t>(3, bytes.size() - pos);
  return r;
}

CodeRead ReadWord(std::string_view bytes, std::size_t pos) {
  if (bytes[pos] != '[') return Text();
  const std::size_t end = bytes.find(']', pos + 1);
  if (end != std::string_view::npos && end - pos < kLongestCode) {
    const std::string_view word = bytes.substr(pos + 1, end - pos - 1);
    const std::size_t length = end - pos + 1;
    if (word == "cls") return Code(length, Kind::kClearScreen);
    if (word == "enter") return Code(length, Kind::kWaitEnter);
    if (word == "lightgrey") return Code(length, Kind::kForeground, 7);
    if (word == "darkgrey") return Code(length, Kind::kForeground, 8);
    for (std::size_t c = 0; c < kColourWords.size(); ++c)
      if (word == kColourWords[c]) return Code(length, Kind::kForeground, static_cast<int>(c));
  }
  return Unknown(bytes, pos, ']');
}

}  // namespace

CodeRead ReadCode(int dialect, std::string_view bytes, std::size_t pos) {
  switch (dialect) {
    case 1: return bytes[pos] == kEsc ? ReadAnsi(bytes, pos) : Text();
    case 2: return ReadAt(bytes, pos);
    case 3: return ReadAtX(bytes, pos);
    case 4: return ReadBrace(bytes, pos);
    case 6: return ReadBackslash(bytes, pos);
    case 7: return ReadBar(bytes, pos);
    case 8: return ReadWord(bytes, pos);
    default: return Text();
  }
}

bool OnlyCodes(int dialect, std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodeRead r = ReadCode(dialect, text, pos);
    if (r.kind != CodeRead::Kind::kCode) return false;
    pos += r.length;
  }
  return true;
}

int CustomDialect(const CustomColours& colours) {
  int best = kPlainDialect, best_score = 0;
  for (const int dialect : {1, 2, 3, 4, 6, 7, 8}) {
    int score = 0;
    for (std::size_t line = 0; line < 4; ++line) score += OnlyCodes(dialect, colours[line].view()) ? 1 : 0;
    if (score > best_score) best = dialect, best_score = score;
  }
  return best;
}

}  // namespace cirra::view
