// The devices that are not there: a keyboard no key is ever pressed on, a
// speaker that makes no sound, waits that return at once, and a FOSSIL
// driver that serves no port. A run without a terminal, the set-up check
// and the tests use these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/fossil_driver.h"
#include "platform/keyboard.h"

namespace cirra {

class NoKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  int KeyRead() override { return 0; }
};

class NoSpeaker : public Speaker {
 public:
  void AlertTone() override {}
};

// For a run that must never wait: no step the set-up check runs pauses.
class NoWaiter : public Waiter {
 public:
  void Pause(int) override {}
  void Idle(int) override {}
};

// Function 04h never answers 1954h and every call answers AX 0; the
// no-driver message gives `reason` (empty: the message's own words).
class NoFossilDriver : public FossilDriver {
 public:
  explicit NoFossilDriver(std::string reason = {}) : reason_(std::move(reason)) {}
  Registers Int14(const Registers& in) override {
    Registers out = in;
    out.ax = 0;
    return out;
  }
  std::string NoDriverReason(std::uint16_t) override { return reason_; }

 private:
  std::string reason_;
};

}  // namespace cirra
