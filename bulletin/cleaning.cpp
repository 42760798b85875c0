// Capture cleaning: a capture becomes the work file of its report body.
#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bulletin/passes.h"
#include "bulletin/report_note.h"
#include "bulletin/service_text.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/requests.h"

namespace cirra {
namespace {
using namespace cirra::literals;
constexpr int kHeaderLines = 7;
}  // namespace

Text SeparatorRule() {
  Text rule;
  for (int i = 0; i < kSeparatorLength; ++i) rule += "─"_cp;
  return rule;
}

bool WordIs(std::string_view line, int n, std::string_view word) {
  const char* p = line.data();
  const char* const e = p + line.size();
  const char* begin = p;
  for (int seen = 0;;) {
    while (p < e && *p == ' ') ++p;
    if (p == e) return word.empty();  // no word n: WordRange gives ""
    begin = p;
    if (++seen == n) break;
    while (p < e && *p != ' ') ++p;
  }
  // Most lines differ at the word's first character.
  if (word.empty() || *begin != word[0]) return false;
  const char* end = begin;
  while (end < e && *end != ' ') ++end;
  const char* after = end;
  while (after < e && *after == ' ') ++after;
  // With no word after it the range runs to the end, trailing blanks included.
  if (after == e) end = e;
  return std::string_view(begin, static_cast<std::size_t>(end - begin)) == word;
}

namespace {

// The first blank from p on, or e: sixteen characters at a look where the
// processor has SSE2 (a word is rarely longer).
const char* FindBlank(const char* p, const char* e) {
#if defined(__SSE2__)
  for (; e - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))); m != 0)
      return p + __builtin_ctz(static_cast<unsigned>(m));
  }
#endif
  while (p < e && *p != ' ') ++p;
  return p;
}

const char* SkipBlanks(const char* p, const char* e) {
  while (p < e && *p == ' ') ++p;
  return p;
}

}  // namespace

// Both word tests in one look along the line: its first word, the blanks
// after it and, where word 1 is no separator, its second word.
BodyLine KindOfBodyLine(std::string_view line) {
  const char* const e = line.data() + line.size();
  const char* const first = SkipBlanks(line.data(), e);
  if (first == e) return BodyLine::kText;  // no word at all
  const char* const first_blank = FindBlank(first, e);
  const char* const second = SkipBlanks(first_blank, e);
  // A word's range runs to the end, trailing blanks included, when no
  // word follows it.
  const char* const first_end = second == e ? e : first_blank;
  if (*first == '$' && std::string_view(first, static_cast<std::size_t>(first_end - first)) == "$$")
    return BodyLine::kSeparator;
  if (second == e || *second != 'O') return BodyLine::kText;
  const char* const second_blank = FindBlank(second, e);
  const char* const second_end = SkipBlanks(second_blank, e) == e ? e : second_blank;
  return std::string_view(second, static_cast<std::size_t>(second_end - second)) == "Other" ? BodyLine::kEnd
                                                                                            : BodyLine::kText;
}

BodyLine ReadBodyLine(TextReader& capture, std::string_view& line) {
  if (capture.AtEnd()) return BodyLine::kEnd;
  line = capture.NextLine();
  return KindOfBodyLine(line);
}

std::string_view ServiceLine(std::string_view line, const ServiceTextGuard& guard, std::array<char, Text::kMax>& out) {
  bool acts = false;
  const std::string_view proper = ProperText(line, out, guard.watch(), acts);
  if (!acts) return proper;
  return {out.data(), guard.Apply(out.data(), proper.size())};
}

void WorkLines::Write(std::string_view line) { Hand(line.substr(0, Text::kMax)); }

void WorkLines::Write(std::string_view prefix, std::string_view rest) {
  prefix = prefix.substr(0, Text::kMax);
  rest = rest.substr(0, Text::kMax - prefix.size());
  if (prefix.empty()) return Hand(rest);
  std::array<char, Text::kMax> joined;
  std::copy(prefix.begin(), prefix.end(), joined.begin());
  std::copy(rest.begin(), rest.end(), joined.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
  Hand({joined.data(), prefix.size() + rest.size()});
}

void WorkLines::WriteText(std::string_view prefix, std::string_view text) {
  if (prefix.empty()) {
    if (ended_) return;
    text = text.substr(0, Text::kMax);
    for (WorkReader* r : readers_) r->Line(text);
    return;
  }
  WriteAfter(Look(prefix), text);
}

// Only the prefix can end a line or the file. The usual ones, a marker
// with no line end (a custom one) or with a CR in front and none after
// (the built-in ones: an empty line, then the rest), are plain.
WorkLines::Prefix WorkLines::Look(std::string_view prefix) {
  constexpr char kCR = 13, kLF = 10, kCtrlZ = 26;
  Prefix look;
  look.text = prefix.substr(0, Text::kMax);
  look.leading_cr = !look.text.empty() && look.text[0] == kCR;
  look.plain = true;
  for (std::size_t i = look.leading_cr ? 1 : 0; i < look.text.size(); ++i) {
    const char c = look.text[i];
    if (c == kCR || c == kCtrlZ || (i == 1 && look.leading_cr && c == kLF)) {
      look.plain = false;
      break;
    }
  }
  return look;
}

void WorkLines::WriteAfter(const Prefix& prefix, std::string_view text) {
  if (ended_) return;
  text = text.substr(0, Text::kMax - prefix.text.size());
  if (!prefix.plain) return Write(prefix.text, text);
  std::string_view rest = prefix.text;
  if (prefix.leading_cr) {
    for (WorkReader* r : readers_) r->Line({});
    rest.remove_prefix(1);
  }
  if (text.empty()) {
    for (WorkReader* r : readers_) r->Line(rest);
    return;
  }
  std::array<char, Text::kMax> joined;
  std::memcpy(joined.data(), rest.data(), rest.size());
  std::memcpy(joined.data() + rest.size(), text.data(), text.size());
  const std::string_view line(joined.data(), rest.size() + text.size());
  for (WorkReader* r : readers_) r->Line(line);
}

// The line and the CR LF after it, read back: a line ends at each CR, an
// LF right after a CR is part of that line end, a Ctrl-Z ends the file.
void WorkLines::Hand(std::string_view line) {
  constexpr char kCR = 13, kLF = 10, kCtrlZ = 26;
  std::size_t pos = 0;
  bool after_cr = false;
  for (;;) {
    if (ended_) return;
    if (after_cr && pos < line.size() && line[pos] == kLF) ++pos;
    const std::size_t cr = line.find(kCR, pos);
    // The last piece ends at the CR the line end adds; that CR's LF
    // follows at once, so the next line starts afresh.
    std::string_view piece = line.substr(pos, cr == std::string_view::npos ? std::string_view::npos : cr - pos);
    if (const std::size_t z = piece.find(kCtrlZ); z != std::string_view::npos) {
      ended_ = true;
      // What stands before the Ctrl-Z is still a line, unless it is empty
      // at the start of a line (the file ends there).
      if (z == 0) return;
      piece = piece.substr(0, z);
      for (WorkReader* r : readers_) r->Line(piece);
      return;
    }
    for (WorkReader* r : readers_) r->Line(piece);
    if (cr == std::string_view::npos) return;
    pos = cr + 1;
    after_cr = true;
    if (pos == line.size()) {
      // The CR was the line's last character: the line end's CR ends an
      // empty line, and its LF belongs to that one.
      for (WorkReader* r : readers_) r->Line({});
      return;
    }
  }
}

void CleanCapture(const StyleCodes& codes, const ServiceTextGuard& guard, TextReader& capture, WorkLines& work,
                  CaptureHeading* heading) {
  // The separator's codes go in exactly as the style gives them.
  const Text separator_line = codes.separator + SeparatorRule();
  const WorkLines::Prefix separator = WorkLines::Look(separator_line);
  const WorkLines::Prefix marker = WorkLines::Look(codes.marker);
  std::string_view line;  // where it stands in the reader's buffer
  std::array<char, Text::kMax> clean;
  for (int i = 0; i < kHeaderLines; ++i) {
    line = capture.NextLine();
    if (heading != nullptr) heading->Saw(line);
  }
  for (BodyLine kind; (kind = ReadBodyLine(capture, line)) != BodyLine::kEnd;) {
    if (heading != nullptr) heading->Saw(line);
    if (kind == BodyLine::kSeparator) {
      work.WriteAfter(separator, {});
      continue;
    }
    // Only a line with a leading "." takes the marker in front.
    const std::string_view text = ServiceLine(line, guard, clean);
    if (!text.empty() && text[0] == '.') work.WriteAfter(marker, text.substr(1));
    else work.WriteText({}, text);
  }
}

}  // namespace cirra
