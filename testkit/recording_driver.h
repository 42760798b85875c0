// A FOSSIL driver that passes every call on to another driver and keeps
// each call with the virtual time it was made at, so a test can read what
// the program did to the port and when (DTR drops, the carrier tests).
// It can also fail one call, as a driver with a fault would.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/clock.h"
#include "platform/fossil_driver.h"

namespace cirra::testing {

class RecordingDriver : public FossilDriver {
 public:
  struct Call {
    std::int64_t ms;
    Registers in, out;
  };
  struct DtrChange {
    std::int64_t ms;
    bool high;
    friend bool operator==(const DtrChange&, const DtrChange&) = default;
  };

  RecordingDriver(FossilDriver& inner, Clock& clock) : inner_(inner), clock_(clock) {}

  Registers Int14(const Registers& in) override {
    if (fail_when_ && fail_when_(in)) {
      fail_when_ = nullptr;
      throw std::runtime_error("driver fault");
    }
    Registers out = inner_.Int14(in);
    calls_.push_back({clock_.NowMs(), in, out});
    return out;
  }
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override { inner_.AddWaitSources(fds, timeout_ms); }
  void PushOutput() override { inner_.PushOutput(); }

  // The next call for which the test says yes throws (once).
  void FailOnce(std::function<bool(const Registers&)> when) { fail_when_ = std::move(when); }

  const std::vector<Call>& calls() const { return calls_; }
  // The time of the first status answer with the carrier, or -1.
  std::int64_t FirstCarrierMs() const {
    for (const Call& c : calls_)
      if (c.in.ah() == kFossilStatus && (c.out.al() & kStatusCarrierAl) != 0) return c.ms;
    return -1;
  }
  // The DTR calls made at or after from_ms, in order.
  std::vector<DtrChange> DtrChangesFrom(std::int64_t from_ms) const {
    std::vector<DtrChange> out;
    for (const Call& c : calls_)
      if (c.in.ah() == kFossilDtr && c.ms >= from_ms) out.push_back({c.ms, c.in.al() != 0});
    return out;
  }

 private:
  FossilDriver& inner_;
  Clock& clock_;
  std::vector<Call> calls_;
  std::function<bool(const Registers&)> fail_when_;
};

}  // namespace cirra::testing
