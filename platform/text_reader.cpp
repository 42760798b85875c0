#include "platform/files.h"

namespace cirra {
namespace {
constexpr int kCR = 13, kLF = 10, kCtrlZ = 26;
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

TextReader::TextReader(std::unique_ptr<ReadFile> file) : file_(std::move(file)) {}

void TextReader::Fill() {
  if (eof_ || pos_ < buf_.size()) return;
  buf_.resize(kChunk);
  std::size_t n = file_->Read(buf_.data(), buf_.size());
  buf_.resize(n);
  pos_ = 0;
  if (n == 0) eof_ = true;
}

int TextReader::Peek() {
  Fill();
  if (pos_ >= buf_.size()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

bool TextReader::AtEnd() {
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

Text TextReader::ReadLine() {
  Text line;
  for (;;) {
    int c = Peek();
    if (c < 0 || c == kCtrlZ) return line;
    ++pos_;
    if (c == kCR) {
      if (Peek() == kLF) ++pos_;
      return line;
    }
    line += static_cast<char>(c);  // past 255 characters the rest is dropped
  }
}

void WriteTextLine(WriteFile& file, std::string_view line) {
  file.Write(line);
  file.Write("\r\n");
}

}  // namespace cirra
