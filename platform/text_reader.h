// DOS text files, read line by line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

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
  bool AtEnd();
  // The file holds no CR, so its lines end at LF.
  bool LfLineEnds();
  // The next line; at the end of the file an empty line.
  Text ReadLine();
  // The same into line, whose storage is reused (for loops over big files).
  void ReadLine(Text& line);

 private:
  int Peek();  // next byte, or -1 at the end
  // More bytes when all of the buffer is read (the common case, bytes
  // still there, is looked at here, inline, once a line or more).
  void Fill() {
    if (decided_ && (eof_ || pos_ < buf_.size())) return;
    Refill();
  }
  void Refill();
  void DecideLineEnd();

  std::unique_ptr<ReadFile> file_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool decided_ = false;
  bool lf_line_ends_ = false;
  // The buffer is looked at once for its first Ctrl-Z: none before
  // z_scanned_, one at z_ (npos while none is known).
  std::size_t z_ = std::string::npos;
  std::size_t z_scanned_ = 0;
};

}  // namespace cirra
