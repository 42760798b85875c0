#include "bulletin/service_text.h"

#include <cstdint>

namespace cirra {
namespace {

using namespace cirra::literals;

constexpr char kTab = 9;
constexpr unsigned char kFirstPrintable = 32;

// A character of the service's text that would begin a code, and what
// stands in for it. Where CP437 has a character that reads the same it is
// that one; where it has none, the nearest that forms no code.
struct Lookalike {
  char code;
  char stand_in;
};
constexpr Lookalike kLookalikes[] = {
    {'|', "│"_cp[0]},  // reads the same
    {'<', "≤"_cp[0]},  // reads nearly the same
    {'>', "≥"_cp[0]},
    {'~', "≈"_cp[0]},
    {'{', '('},        // no brace in CP437 but the one replaced
    {'[', '('},
    {'@', "ª"_cp[0]},  // no lookalike: the small raised a
    {'\\', '/'},
    {'`', '\''},
};
// For any other code character (a custom style's, or "%").
constexpr char kStandIn = "·"_cp[0];

bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

ServiceTextGuard::ServiceTextGuard(BulletinStyle style, const CustomColours& colours) {
  switch (style) {
    case 2:  // "@0C@", and the "@" macros of those boards
    case 3:  // "@X0C"
      Guard('@');
      break;
    case 4: Guard('{'); break;     // "{12}", "{*}"
    case 6: Guard('\\'); break;    // "\LR"
    case 7:                        // "|12", "|CL"; "%PA"
      Guard('|');
      Guard('%', true);
      break;
    case 8: Guard('['); break;     // "[lightred]", "[cls]"
    case kCustomStyle: {
      // Each code of the colour file begins with a character the service's
      // text must not hold. A code that begins with a letter, a digit or a
      // blank cannot be told from text and guards nothing.
      for (std::size_t line : {0u, 1u, 2u, 3u, 4u, 6u}) {
        const Text& code = colours[line];
        if (code.empty()) continue;
        const char c = code[0];
        if (static_cast<unsigned char>(c) < kFirstPrintable || c == ' ' || IsLetterOrDigit(c)) continue;
        Guard(c);
      }
      // A stand-in that is itself a code character of this file gives way.
      for (char& r : replace_)
        if (r != 0 && replace_[static_cast<unsigned char>(r)] != 0)
          r = replace_[static_cast<unsigned char>(kStandIn)] == 0 ? kStandIn : ' ';
      break;
    }
    default:  // Style 1: its codes begin with ESC, which goes as a control
      break;
  }
}

void ServiceTextGuard::Guard(char c, bool only_before_word) {
  char stand_in = kStandIn;
  for (const Lookalike& l : kLookalikes)
    if (l.code == c) stand_in = l.stand_in;
  replace_[static_cast<unsigned char>(c)] = stand_in;
  only_before_word_[static_cast<unsigned char>(c)] = only_before_word;
}

std::string_view ServiceTextGuard::Apply(std::string_view line, std::array<char, Text::kMax>& out) const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size() && n < out.size(); ++i) {
    const char c = line[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < kFirstPrintable) {
      if (c == kTab) out[n++] = ' ';
      continue;
    }
    char r = replace_[u];
    if (r != 0 && only_before_word_[u]) {
      // The next character that stays in the text decides.
      std::size_t j = i + 1;
      while (j < line.size() && static_cast<unsigned char>(line[j]) < kFirstPrintable && line[j] != kTab) ++j;
      if (j == line.size() || !IsLetterOrDigit(line[j])) r = 0;
    }
    out[n++] = r != 0 ? r : c;
  }
  return {out.data(), n};
}

Text ServiceTextGuard::Apply(std::string_view line) const {
  std::array<char, Text::kMax> out;
  return Text(Apply(line, out));
}

}  // namespace cirra
