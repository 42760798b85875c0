// A virtual machine for tests and benchmarks: a clock that only moves when
// the run waits, a keyboard whose keys are scripted in virtual time, and a
// speaker that counts. A whole run on it takes milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace cirra::testing {

class VirtualClock : public Clock {
 public:
  std::int64_t NowMs() override { return now_ms_; }
  TimeOfDay TimeNow() override {
    std::int64_t t = kStartOfDayMs + now_ms_;
    TimeOfDay d;
    d.hundredths = static_cast<int>((t / 10) % 100);
    d.second = static_cast<int>((t / 1000) % 60);
    d.minute = static_cast<int>((t / 60000) % 60);
    d.hour = static_cast<int>((t / 3600000) % 24);
    return d;
  }
  void Advance(std::int64_t ms) { now_ms_ += ms; }

 private:
  // Wall-clock time of day at virtual time 0: ten in the evening.
  static constexpr std::int64_t kStartOfDayMs = 22 * 3600000LL;
  std::int64_t now_ms_ = 0;
};

// Pauses and idle waits move the virtual clock; every wait is recorded.
class VirtualWaiter : public Waiter {
 public:
  explicit VirtualWaiter(VirtualClock& clock) : clock_(clock) {}
  void Pause(int ms) override {
    pauses_.push_back(ms);
    if (ms > 0) clock_.Advance(ms);
    if (on_wait_) on_wait_();
  }
  void Idle(int max_ms) override {
    ++idles_;
    clock_.Advance(max_ms > 0 ? max_ms : 1);
    if (on_wait_) on_wait_();
  }
  // The fixed pauses, in order.
  const std::vector<int>& pauses() const { return pauses_; }
  long idles() const { return idles_; }
  // Called after every wait (a test can act at a virtual moment).
  void OnWait(std::function<void()> f) { on_wait_ = std::move(f); }

 private:
  VirtualClock& clock_;
  std::vector<int> pauses_;
  long idles_ = 0;
  std::function<void()> on_wait_;
};

// Keys that become pressed at given virtual times.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(Clock& clock) : clock_(clock) {}
  void PressAt(std::int64_t ms, int key) { keys_.push_back({ms, key}); }
  bool KeyPressed() override { return !keys_.empty() && keys_.front().first <= clock_.NowMs(); }
  int KeyRead() override {
    // Nothing can arrive while a virtual run blocks here: take the next key.
    if (keys_.empty()) return 0;
    int key = keys_.front().second;
    keys_.pop_front();
    return key;
  }

 private:
  Clock& clock_;
  std::deque<std::pair<std::int64_t, int>> keys_;
};

class CountingSpeaker : public Speaker {
 public:
  void AlertTone() override { ++tones_; }
  int tones() const { return tones_; }

 private:
  int tones_ = 0;
};

}  // namespace cirra::testing
