// The simulated modem of the tests: a serial line on the virtual clock
// with the built-in modem's Hayes interpreter in it, under the one FOSSIL
// port adapter. A dial reaches a scripted far end (a RemoteEnd): each dial
// takes the next scripted outcome (answered, busy, no carrier, never
// answered) after its delay. Transmission takes no time, so the output is
// always empty. SimModem is the driver the tests wire: the adapter over
// that line, recording every register block.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/fossil_port.h"
#include "line/port_line.h"
#include "platform/clock.h"
#include "platform/fossil_driver.h"
#include "proto/hayes.h"
#include "wxsim/remote_end.h"

namespace cirra::testing {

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

// The clock a driver follows, for a driver made before the machine whose
// clock it is (time stands at 0 until it is set).
class FollowedClock : public Clock {
 public:
  void Set(Clock& clock) { clock_ = &clock; }
  std::int64_t NowMs() override { return clock_ != nullptr ? clock_->NowMs() : 0; }
  TimeOfDay TimeNow() override { return clock_ != nullptr ? clock_->TimeNow() : TimeOfDay{}; }

 private:
  Clock* clock_ = nullptr;
};

class SimModemLine : public PortLine {
 public:
  explicit SimModemLine(Clock& clock) : clock_(clock) {}

  void SetRemote(wxsim::RemoteEnd* remote) { remote_ = remote; }
  void ScriptDials(std::vector<DialOutcome> outcomes) { script_.assign(outcomes.begin(), outcomes.end()); }
  void SetFallbackDial(DialOutcome outcome) { fallback_ = outcome; }
  void Inject(std::string_view bytes) { rx_.append(bytes); }

  LineRead Read(ReceiveBuffer& into, std::size_t max) override;
  std::size_t Write(std::string_view bytes) override;
  bool OutputEmpty() override { return true; }
  void DiscardOutput() override {}
  void DiscardInput() override { rx_.clear(); }
  bool Carrier() override;
  void SetDtr(bool on) override;
  void SetLine(const LineParameters& parameters) override { speed_ = parameters.speed; }
  void AddWaitSources(std::vector<pollfd>&, int&) override {}

  const std::string& sent() const { return sent_; }
  const std::vector<std::string>& dials() const { return dials_; }
  const std::string& line_sent() const { return line_sent_; }
  bool dtr() const { return dtr_; }
  long speed() const { return speed_; }
  const HayesModem& hayes() const { return hayes_; }
  std::size_t held() const { return rx_.size(); }

 private:
  void CatchUp(std::int64_t now);
  void Apply(HayesOutput& out, std::int64_t now);

  Clock& clock_;
  wxsim::RemoteEnd* remote_ = nullptr;
  HayesModem hayes_;
  std::deque<DialOutcome> script_;
  DialOutcome fallback_;
  std::optional<DialOutcome> pending_;
  std::int64_t pending_due_ms_ = 0;
  bool dtr_ = true;
  long speed_ = 19200;
  std::string rx_;  // for the computer, not yet taken by the port
  std::string sent_;
  std::vector<std::string> dials_;
  std::string line_sent_;
};

class SimModem : public FossilDriver {
 public:
  explicit SimModem(Clock& clock) : SimModem() { SetClock(clock); }
  // For a driver made before the machine whose clock it follows.
  SimModem();
  void SetClock(Clock& clock) { clock_.Set(clock); }

  // The far end every answered dial reaches (none: a silent line).
  void SetRemote(wxsim::RemoteEnd* remote) { line_->SetRemote(remote); }
  // The outcomes of the coming dials, in order; once they are used up each
  // dial gets the fallback (answered at once unless set).
  void ScriptDials(std::vector<DialOutcome> outcomes) { line_->ScriptDials(std::move(outcomes)); }
  void SetFallbackDial(DialOutcome outcome) { line_->SetFallbackDial(outcome); }
  // No driver serves the port: function 04h does not answer 1954h, and
  // every other call answers nothing.
  void SetNoDriver(bool none) { port_.SetNoDriver(none ? "no driver serves it" : ""); }
  // Whether every register block is kept (on by default).
  void SetRecording(bool on) { recording_ = on; }
  // Bytes already waiting in the receive buffer (stale output).
  void Inject(std::string_view bytes) { line_->Inject(bytes); }

  Registers Int14(const Registers& in) override;
  std::string_view Received(std::uint16_t driver_port) override { return port_.Received(driver_port); }
  void Consume(std::uint16_t driver_port, std::size_t n) override { port_.Consume(driver_port, n); }

  const std::vector<DriverCall>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Every byte the program sent (function 01h), in order.
  const std::string& sent() const { return line_->sent(); }
  // The dial strings, one per dial.
  const std::vector<std::string>& dials() const { return line_->dials(); }
  // What reached the far end while on line.
  const std::string& line_sent() const { return line_->line_sent(); }
  // The line parameter bytes of function 00h.
  const std::vector<std::uint8_t>& line_settings() const { return line_settings_; }
  // The speed the line runs at: 19200 until function 00h sets it.
  long line_speed() const { return line_->speed(); }
  bool dtr() const { return line_->dtr(); }
  bool carrier() const { return line_->hayes().Connection(); }
  const HayesModem& hayes() const { return line_->hayes(); }
  // Received bytes the program has not taken yet.
  std::size_t pending_input() const { return port_.Buffered() + line_->held(); }

 private:
  FollowedClock clock_;
  SimModemLine* line_;  // owned by port_
  FossilPort port_;
  bool recording_ = true;
  std::vector<DriverCall> calls_;
  std::vector<std::uint8_t> line_settings_;
};

}  // namespace cirra::testing
