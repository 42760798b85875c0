#include "platform/text_reader.h"

#include <algorithm>
#include <cstring>

namespace cirra {
namespace {
constexpr char kCR = 13, kLF = 10, kCtrlZ = 26;
constexpr std::size_t kChunk = 64 * 1024;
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
    const char* begin = buf_.get() + scanned;
    std::size_t left = size_ - scanned;
    const void* z = std::memchr(begin, kCtrlZ, left);
    if (z != nullptr) left = static_cast<std::size_t>(static_cast<const char*>(z) - begin);
    if (std::memchr(begin, kCR, left) != nullptr) return;
    if (z != nullptr || eof_) break;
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
  // The buffer's first Ctrl-Z, looked for once: no line is read past it.
  const void* z = size_ > 0 ? std::memchr(buf_.get(), kCtrlZ, size_) : nullptr;
  z_ = z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - buf_.get()) : kNone;
}

bool TextReader::LfLineEnds() {
  Fill();
  return lf_line_ends_;
}

Text TextReader::ReadLine() { return Text(NextLine()); }

void TextReader::ReadLine(Text& line) { line = Text(NextLine()); }

// The common case: the line and its line end lie in the buffer, and with
// CR line ends so does the byte after the CR (or the file ends there).
std::string_view TextReader::NextLine() {
  Fill();
  if (pos_ >= size_) return {};  // the physical end
  const char* data = buf_.get();
  const char* begin = data + pos_;
  const char* stop = data + (z_ != kNone ? z_ : size_);
  const void* found = std::memchr(begin, line_end_, static_cast<std::size_t>(stop - begin));
  if (found != nullptr) {
    const auto* p = static_cast<const char*>(found);
    const std::size_t after = static_cast<std::size_t>(p - data) + 1;
    if (lf_line_ends_ || after < size_ || eof_) {
      pos_ = after;
      if (!lf_line_ends_ && after < size_ && data[after] == kLF) ++pos_;
      return {begin, std::min(static_cast<std::size_t>(p - begin), Text::kMax)};
    }
  } else if (z_ != kNone) {
    // A Ctrl-Z ends the line and the file; the reader stays on it.
    pos_ = z_;
    return {begin, std::min(static_cast<std::size_t>(stop - begin), Text::kMax)};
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
    const char* stop = data + (z_ != kNone ? z_ : size_);
    const void* found = std::memchr(begin, line_end_, static_cast<std::size_t>(stop - begin));
    const char* p = found != nullptr ? static_cast<const char*>(found) : stop;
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
