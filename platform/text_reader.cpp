#include "platform/text_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace cirra {
namespace {
constexpr char kCR = 13, kLF = 10, kCtrlZ = 26;
constexpr std::size_t kChunk = 64 * 1024;

// The first byte from begin on that is `end_byte` or a Ctrl-Z, or end: a
// line's end and the file's in one look, sixteen bytes at a time where the
// processor has SSE2 (the last sixteen of a range that is no multiple of
// sixteen are looked at again).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CIRRA_LINE_END_AVX2 1
// The same 32 bytes at a time, for processors with AVX2 and ranges of 32
// bytes or more.
__attribute__((target("avx2"))) const char* FindLineEndAvx2(const char* begin, const char* end, char end_byte) {
  const auto n = static_cast<std::size_t>(end - begin);
  const __m256i line_end = _mm256_set1_epi8(end_byte), ctrl_z = _mm256_set1_epi8(kCtrlZ);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i));
    const auto m = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(x, line_end), _mm256_cmpeq_epi8(x, ctrl_z))));
    if (m != 0) return begin + i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  if (i == n) return end;
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + n - 32));
  const auto m = static_cast<unsigned>(_mm256_movemask_epi8(
                     _mm256_or_si256(_mm256_cmpeq_epi8(x, line_end), _mm256_cmpeq_epi8(x, ctrl_z)))) >>
                 (i + 32 - n);
  return m != 0 ? begin + i + static_cast<std::size_t>(__builtin_ctz(m)) : end;
}
#endif

const char* FindLineEnd(const char* begin, const char* end, char end_byte) {
  const auto n = static_cast<std::size_t>(end - begin);
#if defined(CIRRA_LINE_END_AVX2)
  if (n >= 32 && __builtin_cpu_supports("avx2")) return FindLineEndAvx2(begin, end, end_byte);
#endif
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i line_end = _mm_set1_epi8(end_byte), ctrl_z = _mm_set1_epi8(kCtrlZ);
    auto hits = [&](std::size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, line_end), _mm_cmpeq_epi8(x, ctrl_z))));
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
      if (const unsigned m = hits(i); m != 0) return begin + i + static_cast<std::size_t>(__builtin_ctz(m));
    if (i == n) return end;
    if (const unsigned m = hits(n - 16) >> (i + 16 - n); m != 0)
      return begin + i + static_cast<std::size_t>(__builtin_ctz(m));
    return end;
  }
#endif
  for (const char* p = begin; p < end; ++p)
    if (*p == end_byte || *p == kCtrlZ) return p;
  return end;
}

}  // namespace

TextReader::TextReader(std::unique_ptr<ReadFile> file) : file_(std::move(file)) {}

std::size_t TextReader::ReadMore(std::size_t n) {
  if (size_ + n > capacity_) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), buf_.get(), size_);
    buf_ = std::move(bigger);
    capacity_ = capacity;
  }
  const std::size_t got = file_->Read(buf_.get() + size_, n);
  size_ += got;
  if (got == 0) eof_ = true;
  return got;
}

// Before the first line: the file is read ahead until its first CR (or
// its Ctrl-Z or end), so a file without any CR, as Linux editors write
// them, is known before a line is taken. Only such a file is held whole.
void TextReader::DecideLineEnd() {
  decided_ = true;
  std::size_t scanned = 0;
  for (;;) {
    const char* end = buf_.get() + size_;
    const char* p = FindLineEnd(buf_.get() + scanned, end, kCR);
    if (p < end && *p == kCR) return;
    if (p < end || eof_) break;  // a Ctrl-Z, or the end, before any CR
    scanned = size_;
    ReadMore(kChunk);
  }
  // A single line without any line end reads the same either way.
  lf_line_ends_ = size_ > 0 && std::memchr(buf_.get(), kLF, size_) != nullptr;
  line_end_ = lf_line_ends_ ? kLF : kCR;
}

void TextReader::Refill() {
  if (!decided_) {
    size_ = pos_ = 0;
    ReadMore(kChunk);
    DecideLineEnd();
  } else {
    if (eof_ || pos_ < size_) return;
    size_ = pos_ = 0;
    ReadMore(kChunk);
  }
}

bool TextReader::LfLineEnds() {
  Fill();
  return lf_line_ends_;
}

Text TextReader::ReadLine() { return Text(NextLine()); }

void TextReader::ReadLine(Text& line) { line = Text(NextLine()); }

// The common case: the line and its line end lie in the buffer, and with
// CR line ends so does the byte after the CR (or the file ends there).
// A Ctrl-Z ends the line and the file; the reader stays on it.
std::string_view TextReader::NextLine() {
  Fill();
  if (pos_ >= size_) return {};  // the physical end
  const char* data = buf_.get();
  const char* begin = data + pos_;
  const char* p = FindLineEnd(begin, data + size_, line_end_);
  if (p < data + size_) {
    const std::string_view line(begin, std::min(static_cast<std::size_t>(p - begin), Text::kMax));
    if (*p == kCtrlZ) {
      pos_ = static_cast<std::size_t>(p - data);
      return line;
    }
    const std::size_t after = static_cast<std::size_t>(p - data) + 1;
    if (lf_line_ends_ || after < size_ || eof_) {
      pos_ = after;
      if (!lf_line_ends_ && after < size_ && data[after] == kLF) ++pos_;
      return line;
    }
  }
  return SpilledLine();
}

// A line that goes on past the buffer (or whose CR is its last byte, the
// LF that may follow still unread): joined in spill_ as the buffer is
// read anew; past 255 characters the rest is dropped.
std::string_view TextReader::SpilledLine() {
  spill_.clear();
  for (;;) {
    Fill();
    if (pos_ >= size_) return spill_.view();  // the physical end
    const char* data = buf_.get();
    const char* begin = data + pos_;
    const char* end = data + size_;
    const char* p = FindLineEnd(begin, end, line_end_);
    spill_ += std::string_view(begin, static_cast<std::size_t>(p - begin));
    pos_ = static_cast<std::size_t>(p - data);
    if (p == end) continue;  // the line goes on in the next chunk
    if (*p == kCtrlZ) return spill_.view();
    ++pos_;
    if (!lf_line_ends_) {
      Fill();
      if (pos_ < size_ && buf_[pos_] == kLF) ++pos_;
    }
    return spill_.view();
  }
}

}  // namespace cirra
