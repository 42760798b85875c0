#include "view/dialect.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <unordered_map>

namespace cirra::view {
namespace {

constexpr char kEsc = 27;
constexpr int kDialects = kLastStyle + 1;
// How far past a code's first byte the reader looks for its closing byte
// when it reports a code it does not know.
constexpr std::size_t kLongestCode = 16;

// A dialect's codes by their bytes, for the longest match at a position.
struct DialectIndex {
  std::unordered_map<std::string_view, const DialectCode*> codes;
  std::bitset<256> leads;                         // first bytes of codes
  std::bitset<DialectCode::kMaxBytes + 1> sizes;  // lengths of codes
  std::size_t longest = 0;
};

const DialectIndex& IndexOf(int dialect) {
  static const std::array<DialectIndex, kDialects> kIndexes = [] {
    std::array<DialectIndex, kDialects> out;
    for (int d = 0; d < kDialects; ++d) {
      DialectIndex& index = out[static_cast<std::size_t>(d)];
      for (const DialectCode& c : DialectCodes(static_cast<BulletinStyle>(d))) {
        index.codes.emplace(c.code(), &c);
        index.leads.set(static_cast<unsigned char>(c.code()[0]));
        index.sizes.set(c.size);
        index.longest = std::max<std::size_t>(index.longest, c.size);
      }
    }
    return out;
  }();
  return kIndexes[static_cast<std::size_t>(dialect)];
}

// What a code of a dialect looks like when the table does not hold it:
// its opening bytes, and either the byte that closes it or its length.
struct Shape {
  std::string_view lead;
  char closing = 0;
  std::size_t length = 0;
};
constexpr std::array<Shape, kDialects> kShapes = {{
    {},              // plain text
    {},              // ANSI: parsed
    {"@", '@', 0},   // "@0C@"
    {"@X", 0, 4},    // "@X0C"
    {"{", '}', 0},   // "{12}"
    {},              // custom: no dialect of its own
    {"\\", 0, 3},    // "\LR"
    {"|", 0, 3},     // "|12"
    {"[", ']', 0},   // "[lightred]"
    {"\x01", 0, 2},  // Ctrl-A "R"
    {"\x03", 0, 2},  // Ctrl-C "1"
    {"|", 0, 3},     // "|12", "|CL"
}};

CodeRead Text() { return {}; }

// An unknown code reaches to its closing byte when one follows soon, else
// it is the opening byte alone; a code of fixed length is that long.
CodeRead Unknown(std::string_view bytes, std::size_t pos, const Shape& shape) {
  CodeRead r;
  r.kind = CodeRead::Kind::kUnknown;
  r.length = 1;
  if (shape.length != 0) {
    r.length = std::min(shape.length, bytes.size() - pos);
  } else if (shape.closing != 0) {
    // Only so far: a file of opening bytes without a close costs no more
    // than one of plain text.
    const std::size_t end = bytes.substr(pos + 1, kLongestCode - 1).find(shape.closing);
    if (end != std::string_view::npos) r.length = end + 2;
  }
  return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

CodeRead ReadAnsi(std::string_view bytes, std::size_t pos) {
  if (pos + 1 >= bytes.size() || bytes[pos + 1] != '[') return Unknown(bytes, pos, Shape{});
  CodeRead r;
  r.action.ansi = true;
  std::size_t i = pos + 2;
  int value = -1;
  for (; i < bytes.size() && i - pos < kCodeLookahead; ++i) {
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
  return Unknown(bytes, pos, Shape{});
}

// The longest of the dialect's codes at bytes[pos].
CodeRead ReadTable(int dialect, std::string_view bytes, std::size_t pos) {
  const DialectIndex& index = IndexOf(dialect);
  if (index.leads.test(static_cast<unsigned char>(bytes[pos]))) {
    for (std::size_t n = std::min(index.longest, bytes.size() - pos); n >= 1; --n) {
      if (!index.sizes.test(n)) continue;
      const auto found = index.codes.find(bytes.substr(pos, n));
      if (found == index.codes.end()) continue;
      CodeRead r;
      r.kind = CodeRead::Kind::kCode;
      r.length = n;
      r.action.meaning = found->second->meaning;
      return r;
    }
  }
  const Shape& shape = kShapes[static_cast<std::size_t>(dialect)];
  if (!shape.lead.empty() && bytes.substr(pos, shape.lead.size()) == shape.lead) return Unknown(bytes, pos, shape);
  return Text();
}

}  // namespace

CodeRead ReadCode(int dialect, std::string_view bytes, std::size_t pos) {
  if (dialect == kAnsiDialect) return bytes[pos] == kEsc ? ReadAnsi(bytes, pos) : Text();
  if (dialect < 0 || dialect >= kDialects) return Text();
  return ReadTable(dialect, bytes, pos);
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
  const std::array<ColourLineUse, 7> uses = CustomColourLineUses();
  int best = kPlainDialect, best_score = 0;
  for (const int dialect : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11}) {
    int score = 0;
    for (std::size_t line = 0; line < uses.size(); ++line)
      if (uses[line] == ColourLineUse::kColour) score += OnlyCodes(dialect, colours[line].view()) ? 1 : 0;
    if (score > best_score) best = dialect, best_score = score;
  }
  return best;
}

}  // namespace cirra::view
