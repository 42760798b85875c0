// The modem's result codes, picked out of what it sends the computer, so
// that a log says why a dial failed: CONNECT (with its speed), BUSY,
// NO CARRIER, NO DIALTONE, NO ANSWER. Only whole lines in the modem's
// words count (its echo of a command, or any other line, is passed by);
// the bytes themselves go on to the program untouched.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fossil_driver.h"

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

// The carrier of a line that has no carrier to read (a serial device
// without modem lines, a network serial server with CARRIER ALWAYS or
// without the COM-PORT option): taken as up, as before, but what the modem
// says still counts. In its command mode (at first, and after each DTR
// drop) what arrives is the modem's own: it goes to the answer observer,
// and BUSY, NO CARRIER, NO ANSWER or NO DIALTONE say that no call was
// made; CONNECT puts the modem on line, where what arrives is the
// service's. NO CARRIER on a line of its own ends a call on line too.
// After either the carrier is down until the next CONNECT, so that a call
// that never came up, or has ended, is a lost carrier at once instead of
// a long wait for the service.
class AssumedCarrier {
 public:
  // Takes what arrived; hands the modem's part of it to the observer.
  void Received(std::string_view bytes, const ModemAnswerObserver& observer);
  void DtrDropped() { on_line_ = false; }
  bool Up() const { return up_; }
  bool OnLine() const { return on_line_; }
  // Why the carrier went down, once; empty otherwise.
  std::string TakeDownReason() { return std::exchange(down_reason_, {}); }

 private:
  static constexpr std::size_t kLongestLine = 80;
  void LineEnded();
  bool on_line_ = false;
  bool up_ = true;
  std::string line_;
  bool overlong_ = false;
  std::string down_reason_;
};

}  // namespace cirra
