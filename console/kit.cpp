#include "console/kit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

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

namespace {

constexpr std::uint64_t Bytes(std::uint8_t b) { return 0x0101010101010101ull * b; }

// Proper case of eight bytes at once (little-endian: the first byte in the
// low bits). `want` is 1 while the current word has had no letter yet,
// carried from the bytes before and out to the bytes after.
//
// The letters are lower-cased; then a word's first letter is found by an
// addition: each byte that starts a word (a non-blank after a blank, or
// the first byte while `want` is 1) adds 1 into a mask that is 0xFF on
// every byte that is neither letter nor blank. The carry runs through
// those bytes and stops at the first letter (which then reads 1) or at a
// blank (where the next word starts afresh), so no two carries meet; one
// that runs out of the top leaves `want` at 1, as the last blank says.
static_assert(std::endian::native == std::endian::little, "ProperEight reads the first byte from the low bits");
[[maybe_unused]] std::uint64_t ProperEight(std::uint64_t x, unsigned& want) {
  const std::uint64_t high = Bytes(0x80);
  const std::uint64_t low7 = x & Bytes(0x7F);
  const std::uint64_t ascii = ~x & high;
  const std::uint64_t upper = (low7 + Bytes(0x80 - 'A')) & ~(low7 + Bytes(0x80 - 'Z' - 1)) & ascii;
  const std::uint64_t lower = (low7 + Bytes(0x80 - 'a')) & ~(low7 + Bytes(0x80 - 'z' - 1)) & ascii;
  const std::uint64_t t = x ^ Bytes(' ');
  const std::uint64_t blank = ~(((t & Bytes(0x7F)) + Bytes(0x7F)) | t) & high;
  const std::uint64_t letter = upper | lower;
  const std::uint64_t other = ((~(letter | blank) & high) >> 7) * 0xFF;  // 0xFF a byte
  const std::uint64_t non_blank = (~blank & high) >> 7;                  // 1 a byte
  const std::uint64_t starts = (((blank >> 7) << 8) | want) & non_blank;
  const std::uint64_t first = (other + starts) & (letter >> 7);
  // After the eight bytes the last blank or letter decides; the two masks
  // have no bit in common, so the greater one holds the later byte.
  if ((letter | blank) != 0) want = letter < blank ? 1u : 0u;
  return (x | (upper >> 2)) - (first << 5);
}

#if defined(__SSE2__)
// The watched bytes as vectors, set up once a text: the first two always
// (a control when there are fewer), any more in a loop.
struct WatchVectors {
  explicit WatchVectors(const ByteWatch& watch) : count(watch.count) {
    first = _mm_set1_epi8(static_cast<char>(count > 0 ? watch.bytes[0] : 0));
    second = _mm_set1_epi8(static_cast<char>(count > 1 ? watch.bytes[1] : 0));
    for (std::size_t w = 2; w < count; ++w) more[w - 2] = _mm_set1_epi8(static_cast<char>(watch.bytes[w]));
  }
  // The bytes of x that are controls (0 to 31) or watched, 0xFF each.
  __m128i Hits(__m128i x) const {
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(31)), x);
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(x, second)));
    for (std::size_t w = 2; w < count; ++w) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, more[w - 2]));
    return hit;
  }
  std::size_t count;
  __m128i first, second;
  __m128i more[6];
};

// 0x20 in each byte whose bit is set, for the eight bits of an index.
constexpr std::array<std::uint64_t, 256> MakeCaseBits() {
  std::array<std::uint64_t, 256> t{};
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t b = 0; b < 8; ++b)
      if ((i >> b) & 1) t[i] |= std::uint64_t{0x20} << (8 * b);
  return t;
}
constexpr std::array<std::uint64_t, 256> kCaseBits = MakeCaseBits();

// ProperEight's rule on sixteen characters: the vector compares give a bit
// a character for letters and blanks (a letter is a byte that an added
// 0x20 puts in a to z; bytes of 128 and more stay above z), and the
// addition that finds each word's first letter runs on those sixteen bits.
// `want` comes in for the first character and goes out for the next block.
// The watched characters are added to hits.
template <bool kWatch>
inline __m128i ProperSixteen(__m128i x, unsigned& want, const WatchVectors& watch, __m128i& hits) {
  const __m128i from_a = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8('z' - 'a')), from_a);
  const auto letter = static_cast<unsigned>(_mm_movemask_epi8(is_letter));
  const auto blank = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
  if constexpr (kWatch) hits = _mm_or_si128(hits, watch.Hits(x));
  const unsigned other = ~(letter | blank) & 0xFFFFu;
  const unsigned starts = ((blank << 1) | want) & ~blank & 0xFFFFu;
  const unsigned first = (other + starts) & letter;
  if ((letter | blank) != 0) want = letter < blank ? 1u : 0u;
  const __m128i lowered = _mm_or_si128(x, _mm_and_si128(is_letter, _mm_set1_epi8(0x20)));
  const __m128i up = _mm_set_epi64x(static_cast<long long>(kCaseBits[first >> 8]),
                                    static_cast<long long>(kCaseBits[first & 0xFF]));
  return _mm_sub_epi8(lowered, up);
}

// `want` at the k-th character of a block that began with `want_in`: the
// last letter or blank before it decides, as in ProperSixteen.
inline unsigned WantAt(__m128i x, unsigned want_in, std::size_t k) {
  const __m128i from_a = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8('z' - 'a')), from_a);
  const unsigned below = (1u << k) - 1;
  const auto letter = static_cast<unsigned>(_mm_movemask_epi8(is_letter)) & below;
  const auto blank = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')))) & below;
  if ((letter | blank) == 0) return want_in;
  return letter < blank ? 1u : 0u;
}

// ProperText sixteen characters at a time. A line that is no multiple of
// sixteen ends with the block of its last sixteen characters, taken again
// from the input with the word state at its start; a line shorter than
// sixteen goes through a block of its own, the zeros after it neither
// letters nor blanks and not counted as controls. Whether a watched
// character was seen.
template <bool kWatch>
bool ProperLine(const char* in, std::size_t n, char* out, const WatchVectors& watch) {
  __m128i hits = _mm_setzero_si128();
  unsigned want = 1;  // no letter yet in the current word
  if (n >= 16) {
    std::size_t i = 0;
    unsigned want_before = 1;
    __m128i x = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      want_before = want;
      x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), ProperSixteen<kWatch>(x, want, watch, hits));
    }
    if (i < n) {
      // The last block starts within the block before: its word state
      // there follows from that block's characters before it.
      const std::size_t back = i + 16 - n;
      want = WantAt(x, want_before, 16 - back);
      const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), ProperSixteen<kWatch>(last, want, watch, hits));
    }
  } else if (n > 0) {
    alignas(16) char block[16] = {};
    CopyShort(block, in, n);
    __m128i block_hits = _mm_setzero_si128();
    _mm_store_si128(
        reinterpret_cast<__m128i*>(block),
        ProperSixteen<kWatch>(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), want, watch, block_hits));
    CopyShort(out, block, n);
    if ((static_cast<unsigned>(_mm_movemask_epi8(block_hits)) & ((1u << n) - 1)) != 0) return true;
  }
  return _mm_movemask_epi8(hits) != 0;
}
#endif

}  // namespace

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
// Some byte of x is below 32, or is c (exact for every byte value): the
// eight-byte look, for processors without SSE2.
[[maybe_unused]] constexpr bool HasControl(std::uint64_t x) { return ((x - kOnes * 32) & ~x & kHighBits) != 0; }
[[maybe_unused]] constexpr bool HasByte(std::uint64_t x, unsigned char c) {
  const std::uint64_t y = x ^ (kOnes * c);
  return ((y - kOnes) & ~y & kHighBits) != 0;
}

// Sixteen bytes at a time where the processor has SSE2 (ProperSixteen),
// then eight (ProperEight), the rest one by one: a letter is put in upper
// case when it is the first letter since the last blank (or the start),
// every other letter in lower case. With a watch, each block is also
// looked at for the watched bytes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// ProperLine on 32 characters at a time, for processors with AVX2 (chosen
// at run time) and lines of 32 characters or more: the same steps on
// twice the width, each block's first letters turned into 0x20 a byte by
// a shuffle of their bits.
template <bool kWatch>
__attribute__((target("avx2"))) bool ProperLineAvx2(const char* in, std::size_t n, char* out, const ByteWatch& watch) {
  const __m256i to_a = _mm256_set1_epi8('a'), span = _mm256_set1_epi8('z' - 'a'), x20 = _mm256_set1_epi8(0x20);
  const __m256i blank_byte = _mm256_set1_epi8(' '), control = _mm256_set1_epi8(31);
  const __m256i watch1 = _mm256_set1_epi8(static_cast<char>(watch.count > 0 ? watch.bytes[0] : 0));
  const __m256i watch2 = _mm256_set1_epi8(static_cast<char>(watch.count > 1 ? watch.bytes[1] : 0));
  // Byte i of a block takes bit i of the first letters: bytes 0 to 7 of
  // the mask's byte 0 and so on, each tested against its own bit.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                          3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  __m256i hits = _mm256_setzero_si256();
  unsigned want = 1, want_before = 1;
  __m256i x = _mm256_setzero_si256();
  std::size_t i = 0;
  // Each block from `in + at` into `out + at`.
  for (std::size_t at = 0;; at += 32) {
    if (at + 32 > n) {
      if (at == n) break;
      // The last 32 characters, which begin within the block before: the
      // word state there follows from that block's characters before them.
      const std::size_t k = 32 - (at + 32 - n);
      const __m256i from_a = _mm256_sub_epi8(_mm256_or_si256(x, x20), to_a);
      const auto below = static_cast<std::uint32_t>((std::uint64_t{1} << k) - 1);
      const auto letter = static_cast<std::uint32_t>(
                              _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(from_a, span), from_a))) &
                          below;
      const auto blank = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, blank_byte))) & below;
      want = (letter | blank) == 0 ? want_before : letter < blank ? 1u : 0u;
      at = n - 32;
      i = n;  // the loop ends after this block
    }
    want_before = want;
    x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    const __m256i from_a = _mm256_sub_epi8(_mm256_or_si256(x, x20), to_a);
    const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(from_a, span), from_a);
    const auto letter = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_letter));
    const auto blank = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, blank_byte)));
    if constexpr (kWatch) {
      __m256i hit = _mm256_cmpeq_epi8(_mm256_min_epu8(x, control), x);
      hit = _mm256_or_si256(hit, _mm256_or_si256(_mm256_cmpeq_epi8(x, watch1), _mm256_cmpeq_epi8(x, watch2)));
      for (std::size_t w = 2; w < watch.count; ++w)
        hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(watch.bytes[w]))));
      hits = _mm256_or_si256(hits, hit);
    }
    const std::uint32_t other = ~(letter | blank);
    const std::uint32_t starts = ((blank << 1) | want) & ~blank;
    const std::uint32_t first = (other + starts) & letter;
    if ((letter | blank) != 0) want = letter < blank ? 1u : 0u;
    const __m256i chosen = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(first)), spread);
    const __m256i up = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(chosen, bit), bit), x20);
    const __m256i lowered = _mm256_or_si256(x, _mm256_and_si256(is_letter, x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_sub_epi8(lowered, up));
    if (i == n) break;
  }
  return _mm256_movemask_epi8(hits) != 0;
}

// Whether this processor has AVX2 (the compiler's own test, made once at
// start-up by its run-time library).
inline bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#define CIRRA_PROPER_AVX2 1
#endif

template <bool kWatch>
std::string_view Proper(std::string_view text, std::array<char, Text::kMax>& out, const ByteWatch* watch,
                        bool* watched) {
  const std::size_t n = text.size() < Text::kMax ? text.size() : Text::kMax;
  const char* in = text.data();
#if defined(__SSE2__)
#if defined(CIRRA_PROPER_AVX2)
  if (n >= 32 && HasAvx2()) {
    const bool seen = ProperLineAvx2<kWatch>(in, n, out.data(), kWatch ? *watch : ByteWatch{});
    if constexpr (kWatch) *watched = seen;
    return {out.data(), n};
  }
#endif
  const WatchVectors vectors(kWatch ? *watch : ByteWatch{});
  const bool seen = ProperLine<kWatch>(in, n, out.data(), vectors);
  if constexpr (kWatch) *watched = seen;
#else
  unsigned want = 1;  // no letter yet in the current word
  std::size_t i = 0;
  bool seen = false;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, in + i, 8);
    if constexpr (kWatch) {
      seen = seen || HasControl(x);
      for (std::size_t w = 0; w < watch->count && !seen; ++w) seen = HasByte(x, watch->bytes[w]);
    }
    x = ProperEight(x, want);
    std::memcpy(out.data() + i, &x, 8);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(in[i]);
    if constexpr (kWatch) {
      seen = seen || c < 32;
      for (std::size_t w = 0; w < watch->count && !seen; ++w) seen = c == watch->bytes[w];
    }
    const unsigned kind = kCase.kind[c];
    const unsigned first = want & kind;  // 1 for a letter that is the word's first
    out[i] = kCase.proper[(first << 8) | c];
    want = (kind >> 1) | (want & ~kind);
  }
  if constexpr (kWatch) *watched = seen;
#endif
  return {out.data(), n};
}

}  // namespace

std::string_view ProperText(std::string_view text, std::array<char, Text::kMax>& out) {
  return Proper<false>(text, out, nullptr, nullptr);
}

std::string_view ProperText(std::string_view text, std::array<char, Text::kMax>& out, const ByteWatch& watch,
                            bool& watched) {
  return Proper<true>(text, out, &watch, &watched);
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
