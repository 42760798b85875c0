/*
 * Reads bytes from memory and writes text lines ended by CR LF: WriteTextLine sends a line of up
 * to Text::kMax characters through WriteLine as one write, and a longer one uncut in two.
 */
#include "platform/files.h"

#include <array>
#include <cstring>

namespace cirra {

std::size_t MemoryReadFile::Read(char* buf, std::size_t n) {
  const std::size_t k = bytes_.copy(buf, n, pos_);
  pos_ += k;
  return k;
}

// Each line goes to the file in one write, its CR LF joined to it.
void WriteTextLine(WriteFile& file, std::string_view line) {
  if (line.size() > Text::kMax) {
    file.Write(line);
    file.Write("\r\n");
    return;
  }
  WriteTextLine(file, std::string_view(), line);
}

void WriteTextLine(WriteFile& file, std::string_view prefix, std::string_view rest) { file.WriteLine(prefix, rest); }

void WriteFile::WriteLine(std::string_view prefix, std::string_view rest) {
  // The prefix has first claim on the Text::kMax characters and rest is cut to what remains, so
  // the buffer's two extra bytes are always free for CR LF.
  prefix = prefix.substr(0, Text::kMax);
  rest = rest.substr(0, Text::kMax - prefix.size());
  std::array<char, Text::kMax + 2> line;
  if (!prefix.empty()) std::memcpy(line.data(), prefix.data(), prefix.size());
  if (!rest.empty()) std::memcpy(line.data() + prefix.size(), rest.data(), rest.size());
  const std::size_t n = prefix.size() + rest.size();
  line[n] = '\r';
  line[n + 1] = '\n';
  Write(std::string_view(line.data(), n + 2));
}

}  // namespace cirra
