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

void AssumedCarrier::LineEnded() {
  const std::string code = overlong_ ? std::string() : ResultCodeOf(line_);
  line_.clear();
  overlong_ = false;
  if (code.empty()) return;
  if (code.starts_with("CONNECT")) {
    if (!on_line_) {
      on_line_ = true;
      up_ = true;
    }
    return;
  }
  if (on_line_ && code != "NO CARRIER") return;  // the service's text
  on_line_ = false;
  if (up_) down_reason_ = "the modem answered " + code;
  up_ = false;
}

void AssumedCarrier::Received(std::string_view bytes, const ModemAnswerObserver& observer) {
  // The modem's part: from the start (or the last line end) while in
  // command mode, up to where the modem went on line.
  std::size_t from = on_line_ ? std::string_view::npos : 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      if (line_.size() < kLongestLine) {
        line_ += c;
      } else {
        overlong_ = true;
      }
      continue;
    }
    const bool was_on_line = on_line_;
    const bool was_up = up_;
    LineEnded();
    if (!was_on_line && on_line_) {
      if (observer) observer(bytes.substr(from, i + 1 - from));
      from = std::string_view::npos;
    } else if (was_on_line && !on_line_) {
      // The call ended: the modem's word is logged as it came.
      if (observer && was_up) observer("NO CARRIER\r");
      from = i + 1;
    }
  }
  if (observer && from < bytes.size()) observer(bytes.substr(from));
}

}  // namespace cirra
