// DOS text files, read line by line.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "console/text.h"
#include "platform/files.h"

namespace cirra {

// Reads a file under the text-file rules: a line ends at CR, and an LF
// right after it belongs to the line end (an LF elsewhere is ordinary);
// a file that holds no CR at all before its end (as Linux editors write
// them) has LF as its line end instead;
// Ctrl-Z or the physical end ends the file; a last line without a line end
// is still read; of a longer line the first 255 characters are read and
// the rest of the line is skipped.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<ReadFile> file);
  // At the physical end or at a Ctrl-Z.
  bool AtEnd() {
    Fill();
    return pos_ >= size_ || buf_[pos_] == '\x1a';
  }
  // The file holds no CR, so its lines end at LF.
  bool LfLineEnds();
  // The next line; at the end of the file an empty line.
  Text ReadLine();
  // The same into line, whose storage is reused (for loops over big files).
  void ReadLine(Text& line);
  // The same without a copy: the line where it stands in the reader's
  // buffer, valid until the next read (for the loops over captures).
  std::string_view NextLine();

 private:
  // More bytes when all of the buffer is read (the common case, bytes
  // still there, is looked at here, inline, once a line or more).
  void Fill() {
    if (decided_ && (eof_ || pos_ < size_)) return;
    Refill();
  }
  void Refill();
  void DecideLineEnd();
  // Reads up to n more bytes after the first size_, growing the buffer.
  std::size_t ReadMore(std::size_t n);
  // The rest of a line that goes on past the buffer, joined in spill_.
  std::string_view SpilledLine();

  std::unique_ptr<ReadFile> file_;
  // The bytes read and not yet taken: [pos_, size_) of buf_ (capacity_
  // bytes, not zeroed: only what was read is ever looked at).
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0, size_ = 0, pos_ = 0;
  bool eof_ = false;
  bool decided_ = false;
  bool lf_line_ends_ = false;
  char line_end_ = '\r';
  // A line that does not lie whole in the buffer, joined here.
  Text spill_;
};

}  // namespace cirra
