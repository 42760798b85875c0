// The simulated modem of the tests: a FOSSIL driver on the virtual clock
// with the built-in modem's Hayes interpreter in it. It records every
// register block, and a dial reaches a scripted far end (a RemoteEnd):
// each dial takes the next scripted outcome (answered, busy, no carrier,
// never answered) after its delay. Transmission takes no time, so the
// output is always empty.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/hayes.h"
#include "platform/clock.h"
#include "platform/fossil_driver.h"
#include "sim/remote.h"

namespace cirra::sim {

struct DialOutcome {
  enum class Kind { kAnswer, kBusy, kNoCarrier, kNoAnswer };
  Kind kind = Kind::kAnswer;
  // From the dial to the answer or the failure (kNoAnswer waits for S7).
  std::int64_t after_ms = 0;
};

struct DriverCall {
  Registers in;
  Registers out;
};

class SimModem : public FossilDriver {
 public:
  explicit SimModem(Clock& clock) : clock_(&clock) {}
  // For a driver made before the machine whose clock it follows.
  SimModem() = default;
  void SetClock(Clock& clock) { clock_ = &clock; }

  // The far end every answered dial reaches (none: a silent line).
  void SetRemote(RemoteEnd* remote) { remote_ = remote; }
  // The outcomes of the coming dials, in order; once they are used up each
  // dial gets the fallback (answered at once unless set).
  void ScriptDials(std::vector<DialOutcome> outcomes);
  void SetFallbackDial(DialOutcome outcome) { fallback_ = outcome; }
  // Function 04h does not answer 1954h (no driver loaded).
  void SetNoDriver(bool none) { no_driver_ = none; }
  // Whether every register block is kept (on by default).
  void SetRecording(bool on) { recording_ = on; }
  // Bytes already waiting in the receive buffer (stale output).
  void Inject(std::string_view bytes) { rx_.append(bytes); }

  Registers Int14(const Registers& in) override;

  const std::vector<DriverCall>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Every byte the program sent (function 01h), in order.
  const std::string& sent() const { return sent_; }
  // The dial strings, one per dial.
  const std::vector<std::string>& dials() const { return dials_; }
  // What reached the far end while on line.
  const std::string& line_sent() const { return line_sent_; }
  // The line parameter bytes of function 00h.
  const std::vector<std::uint8_t>& line_settings() const { return line_settings_; }
  bool dtr() const { return dtr_; }
  bool carrier() const { return hayes_.Connection(); }
  const HayesModem& hayes() const { return hayes_; }
  std::size_t pending_input() const { return rx_.size() - rx_pos_; }

 private:
  void CatchUp(std::int64_t now);
  void Apply(HayesOutput& out, std::int64_t now);
  std::uint16_t Status() const;

  Clock* clock_ = nullptr;
  RemoteEnd* remote_ = nullptr;
  HayesModem hayes_;
  std::deque<DialOutcome> script_;
  DialOutcome fallback_;
  std::optional<DialOutcome> pending_;
  std::int64_t pending_due_ms_ = 0;
  bool no_driver_ = false;
  bool recording_ = true;
  bool dtr_ = true;
  long speed_ = 19200;
  std::string rx_;
  std::size_t rx_pos_ = 0;
  std::vector<DriverCall> calls_;
  std::string sent_;
  std::vector<std::string> dials_;
  std::string line_sent_;
  std::vector<std::uint8_t> line_settings_;
};

}  // namespace cirra::sim
