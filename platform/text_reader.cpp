#include "platform/text_reader.h"

#include <algorithm>
#include <cstring>

namespace cirra {
namespace {
constexpr int kCR = 13, kLF = 10, kCtrlZ = 26;
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

TextReader::TextReader(std::unique_ptr<ReadFile> file) : file_(std::move(file)) {}

// Before the first line: the file is read ahead until its first CR (or
// its Ctrl-Z or end), so a file without any CR, as Linux editors write
// them, is known before a line is taken. Only such a file is held whole.
void TextReader::DecideLineEnd() {
  decided_ = true;
  std::size_t scanned = 0;
  for (;;) {
    const char* begin = buf_.data() + scanned;
    std::size_t left = buf_.size() - scanned;
    const void* z = std::memchr(begin, kCtrlZ, left);
    if (z != nullptr) left = static_cast<std::size_t>(static_cast<const char*>(z) - begin);
    if (std::memchr(begin, kCR, left) != nullptr) return;
    if (z != nullptr) break;
    if (eof_) break;
    scanned = buf_.size();
    buf_.resize(scanned + kChunk);
    std::size_t n = file_->Read(buf_.data() + scanned, kChunk);
    buf_.resize(scanned + n);
    if (n == 0) eof_ = true;
  }
  // A single line without any line end reads the same either way.
  lf_line_ends_ = std::memchr(buf_.data(), kLF, buf_.size()) != nullptr;
}

void TextReader::Refill() {
  if (!decided_) {
    buf_.resize(kChunk);
    std::size_t n = file_->Read(buf_.data(), buf_.size());
    buf_.resize(n);
    pos_ = 0;
    if (n == 0) eof_ = true;
    DecideLineEnd();
    z_ = std::string::npos;
    z_scanned_ = 0;
    return;
  }
  if (eof_ || pos_ < buf_.size()) return;
  buf_.resize(kChunk);
  std::size_t n = file_->Read(buf_.data(), buf_.size());
  buf_.resize(n);
  pos_ = 0;
  if (n == 0) eof_ = true;
  z_ = std::string::npos;
  z_scanned_ = 0;
}

int TextReader::Peek() {
  Fill();
  if (pos_ >= buf_.size()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

bool TextReader::LfLineEnds() {
  Fill();
  return lf_line_ends_;
}

bool TextReader::AtEnd() {
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

Text TextReader::ReadLine() {
  Text line;
  ReadLine(line);
  return line;
}

void TextReader::ReadLine(Text& line) {
  line.clear();
  for (;;) {
    Fill();
    if (pos_ >= buf_.size()) return;  // the physical end
    // The run of ordinary bytes up to the next line end or Ctrl-Z joins at
    // once; past 255 characters the rest is dropped.
    const char* begin = buf_.data() + pos_;
    const char* end = buf_.data() + buf_.size();
    const int line_end = lf_line_ends_ ? kLF : kCR;
    const void* cr = std::memchr(begin, line_end, static_cast<std::size_t>(end - begin));
    const char* p = cr != nullptr ? static_cast<const char*>(cr) : end;
    if (z_ == std::string::npos && z_scanned_ < buf_.size()) {
      const std::size_t from = std::max(z_scanned_, pos_);
      const void* z = std::memchr(buf_.data() + from, kCtrlZ, buf_.size() - from);
      if (z != nullptr) z_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_.data());
      z_scanned_ = buf_.size();
    }
    if (z_ != std::string::npos && buf_.data() + z_ < p) p = buf_.data() + z_;
    if (line.size() < Text::kMax) line += std::string_view(begin, static_cast<std::size_t>(p - begin));
    pos_ += static_cast<std::size_t>(p - begin);
    if (p == end) continue;  // the line goes on in the next chunk
    if (*p == kCtrlZ) return;
    ++pos_;
    if (!lf_line_ends_ && Peek() == kLF) ++pos_;
    return;
  }
}

}  // namespace cirra
