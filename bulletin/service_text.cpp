#include "bulletin/service_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    {'|', "│"_cp[0]},                                // reads the same
    {'<', "≤"_cp[0]},                                // reads nearly the same
    {'>', "≥"_cp[0]}, {'~', "≈"_cp[0]}, {'{', '('},  // no brace in CP437 but the one replaced
    {'[', '('},       {'@', "ª"_cp[0]},              // no lookalike: the small raised a
    {'\\', '/'},      {'`', '\''},
};
// For any other code character (a custom style's, or "%").
constexpr char kStandIn = "·"_cp[0];

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Some byte of x is below 32 (exact for every byte value).
constexpr bool HasControl(std::uint64_t x) { return ((x - kOnes * kFirstPrintable) & ~x & kHighBits) != 0; }
// Some byte of x is c.
constexpr bool HasByte(std::uint64_t x, unsigned char c) {
  const std::uint64_t y = x ^ (kOnes * c);
  return ((y - kOnes) & ~y & kHighBits) != 0;
}

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

ServiceTextGuard::ServiceTextGuard(BulletinStyle style, const CustomColours& colours) {
  for (unsigned c = 0; c < kFirstPrintable; ++c) acts_[c] = true;
  switch (style) {
    case 2:  // "@0C@", and the "@" macros of those boards
    case 3:  // "@X0C"
      Guard('@');
      break;
    case 4: Guard('{'); break;   // "{12}", "{*}"
    case 6: Guard('\\'); break;  // "\LR"
    case 7:                      // "|12", "|CL"; "%PA"
      Guard('|');
      Guard('%', true);
      break;
    case 8: Guard('['); break;  // "[lightred]", "[cls]"
    case 9:                     // Ctrl-A codes go as controls; Synchronet also acts on its
                                // "@" codes ("@EXEC:...@" runs a module) and, where the sysop
                                // allows them, on the "@X" and "|" codes of other boards
      Guard('@');
      Guard('|');
      break;
    case 10:  // heart and Ctrl-P codes go as controls; WWIV also acts on
              // "|" codes ("|#1", "|12")
    case 11:  // "|12", "|CL", "|PA" and Mystic's other "|" display codes
      Guard('|');
      break;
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
  if (!acts_[static_cast<unsigned char>(c)] && guarded_.count < guarded_.bytes.size())
    guarded_.bytes[guarded_.count++] = static_cast<unsigned char>(c);
  acts_[static_cast<unsigned char>(c)] = true;
}

std::size_t ServiceTextGuard::Apply(char* text, std::size_t size) const {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a look: a byte from 0 to 31 (bytes of 128 and more
  // compare as negative and are kept apart), or a code character.
  for (; i + 16 <= size; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i hit = _mm_andnot_si128(_mm_cmplt_epi8(x, _mm_setzero_si128()),
                                   _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(kFirstPrintable))));
    for (std::size_t g = 0; g < guarded_.count; ++g)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(guarded_.bytes[g]))));
    if (_mm_movemask_epi8(hit) != 0) break;
  }
#endif
  for (; i + 8 <= size; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text + i, 8);
    bool acts = HasControl(x);
    for (std::size_t g = 0; g < guarded_.count && !acts; ++g) acts = HasByte(x, guarded_.bytes[g]);
    if (acts) break;
  }
  while (i < size && !acts_[static_cast<unsigned char>(text[i])]) ++i;
  std::size_t n = i;
  for (; i < size; ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < kFirstPrintable) {
      if (c == kTab) text[n++] = ' ';
      continue;
    }
    char r = replace_[u];
    if (r != 0 && only_before_word_[u]) {
      // The next character that stays in the text decides.
      std::size_t j = i + 1;
      while (j < size && static_cast<unsigned char>(text[j]) < kFirstPrintable && text[j] != kTab) ++j;
      if (j == size || !IsLetterOrDigit(text[j])) r = 0;
    }
    text[n++] = r != 0 ? r : c;
  }
  return n;
}

Text ServiceTextGuard::Apply(std::string_view line) const {
  std::array<char, Text::kMax> out;
  const std::size_t size = line.size() < out.size() ? line.size() : out.size();
  line.copy(out.data(), size);
  return Text(std::string_view(out.data(), Apply(out.data(), size)));
}

}  // namespace cirra
