#include "line/modem_answers.h"

#include "console/kit.h"

namespace cirra {

std::string ResultCodeOf(std::string_view line) {
  line = Trim(line);
  for (std::string_view code : {"BUSY", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER"})
    if (line == code) return std::string(line);
  // CONNECT, alone or with the speed and protocol after a blank or slash.
  if (line.starts_with("CONNECT") && (line.size() == 7 || line[7] == ' ' || line[7] == '/')) {
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return {};
    return std::string(line);
  }
  return {};
}

void ModemAnswerWatch::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!overlong_ && !line_.empty()) {
        std::string code = ResultCodeOf(line_);
        if (!code.empty()) on_code_(code);
      }
      line_.clear();
      overlong_ = false;
      continue;
    }
    if (line_.size() >= kLongestLine) {
      overlong_ = true;
      continue;
    }
    line_ += c;
  }
}

}  // namespace cirra
