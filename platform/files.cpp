#include "platform/files.h"

namespace cirra {

void WriteTextLine(WriteFile& file, std::string_view line) {
  file.Write(line);
  file.Write("\r\n");
}

void WriteTextLine(WriteFile& file, std::string_view prefix, std::string_view rest) {
  prefix = prefix.substr(0, Text::kMax);
  file.Write(prefix);
  file.Write(rest.substr(0, Text::kMax - prefix.size()));
  file.Write("\r\n");
}

}  // namespace cirra
