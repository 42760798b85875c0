// Time, behind an interface: the real clock, or a virtual one in tests.
#pragma once

#include <cstdint>

namespace cirra {

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic scale.
  virtual std::int64_t NowMs() = 0;
  // Nanoseconds on the same scale, for deadlines kept in the clock's own
  // resolution: a pause measured from a time cut to whole milliseconds
  // could end up to a millisecond early.
  virtual std::int64_t NowNs() { return NowMs() * 1000000; }
  // The wall-clock time of day (to seed the plane-id generator).
  virtual TimeOfDay TimeNow() = 0;
};

// Where the run blocks. The Linux one also draws the screen, watches for
// signals (ending the run by ProgramStop, or a resized terminal) and blocks
// on the port's and the keyboard's descriptors; the virtual one only moves
// its clock.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // A fixed pause: returns once ms milliseconds have passed, never sooner.
  virtual void Pause(int ms) = 0;
  // A polling loop found nothing ready: block until the port or the
  // keyboard may have something, for at most max_ms.
  virtual void Idle(int max_ms) = 0;
  // The same for a loop that nothing ends but what the port and the
  // keyboard bring (and their drivers' own timeouts) or its own deadline,
  // max_ms away: a waiter that blocks on their descriptors blocks until
  // one of those; one that watches none (the virtual one) takes one
  // step_ms step of Idle.
  virtual void IdleLong(int max_ms, int step_ms) {
    (void)max_ms;
    Idle(step_ms);
  }
};

}  // namespace cirra
