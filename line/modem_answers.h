// The modem's result codes, picked out of what it sends the computer, so
// that a log says why a dial failed: CONNECT (with its speed), BUSY,
// NO CARRIER, NO DIALTONE, NO ANSWER. Only whole lines in the modem's
// words count (its echo of a command, or any other line, is passed by);
// the bytes themselves go on to the program untouched.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cirra {

class ModemAnswerWatch {
 public:
  explicit ModemAnswerWatch(std::function<void(const std::string&)> on_code) : on_code_(std::move(on_code)) {}
  void Feed(std::string_view bytes);

 private:
  static constexpr std::size_t kLongestLine = 80;  // longer lines are no result codes
  std::function<void(const std::string&)> on_code_;
  std::string line_;
  bool overlong_ = false;
};

// The result code a line is, or empty.
std::string ResultCodeOf(std::string_view line);

}  // namespace cirra
