/*
 * Answers FOSSIL register calls by passing bytes through a Hayes interpreter to a scripted far
 * end. Nothing happens between calls: each call first catches up with the clock, settling a dial
 * that has come due and fetching the far end's text, and then does its own work. What the
 * interpreter puts out goes through one step that fills the receive buffer, feeds the far end and
 * sets or drops the pending dial.
 */
#include "sim/sim_modem.h"

#include <utility>

#include "platform/fossil_line.h"

namespace cirra::sim {

void SimModem::ScriptDials(std::vector<DialOutcome> outcomes) {
  script_.assign(outcomes.begin(), outcomes.end());
}

std::uint16_t SimModem::Status() const {
  std::uint8_t al = kStatusAlwaysSetAl | (carrier() ? kStatusCarrierAl : 0);
  std::uint8_t ah = kStatusRoomInOutputAh | kStatusOutputEmptyAh | (rx_pos_ < rx_.size() ? kStatusDataReadyAh : 0);
  return static_cast<std::uint16_t>(ah << 8 | al);
}

void SimModem::Apply(HayesOutput& out, std::int64_t now) {
  rx_ += out.to_computer;
  if (!out.to_line.empty()) {
    line_sent_ += out.to_line;
    if (remote_ != nullptr) remote_->OnData(out.to_line, now);
  }
  for (const auto& a : out.actions) {
    if (a.kind == HayesAction::Kind::kDial) {
      dials_.push_back(a.target);
      DialOutcome o = fallback_;
      if (!script_.empty()) {
        o = script_.front();
        script_.pop_front();
      }
      pending_ = o;
      pending_due_ms_ = now + o.after_ms;
    } else {
      pending_.reset();  // hung up: the far end is gone
    }
  }
  // Emptied because callers go on using the same object; otherwise the next pass would deliver
  // these bytes and actions twice.
  out = HayesOutput{};
}

void SimModem::CatchUp(std::int64_t now) {
  HayesOutput out;
  hayes_.Poll(now, out);
  Apply(out, now);
  // Checked after the poll, so a dial the interpreter has just given up on is no longer answered.
  if (pending_ && hayes_.mode() == HayesModem::Mode::kDialling && now >= pending_due_ms_) {
    DialOutcome o = *pending_;
    pending_.reset();
    switch (o.kind) {
      case DialOutcome::Kind::kAnswer:
        hayes_.Connected(speed_, now, out);
        if (remote_ != nullptr) remote_->OnConnect(now);
        break;
      case DialOutcome::Kind::kBusy:
        hayes_.DialFailed(HayesResult::kBusy, out);
        break;
      case DialOutcome::Kind::kNoCarrier:
        hayes_.DialFailed(HayesResult::kNoCarrier, out);
        break;
      case DialOutcome::Kind::kNoAnswer:
        break;  // the modem's own carrier wait (S7) ends it
    }
    Apply(out, now);
  }
  if (hayes_.Connection() && remote_ != nullptr) {
    std::string got;
    bool alive = remote_->Pump(now, got);
    // Text that comes while connected but not on line is taken from the far end and lost.
    if (hayes_.OnLine()) rx_ += got;
    if (!alive) hayes_.RemoteClosed(out);
    Apply(out, now);
  }
  // Drops the read part once it is large and more than half: of 10000 bytes, 5000 read stay, 5001
  // go.
  if (rx_pos_ > 4096 && rx_pos_ * 2 > rx_.size()) {
    rx_.erase(0, rx_pos_);
    rx_pos_ = 0;
  }
}

Registers SimModem::Int14(const Registers& in) {
  const std::int64_t now = clock_ != nullptr ? clock_->NowMs() : 0;
  CatchUp(now);
  Registers r;
  HayesOutput out;
  switch (in.ah()) {
    case kFossilInit:
      r.ax = no_driver_ ? 0 : kFossilSignature;
      r.bx = 0x051B;  // revision 5, highest function 1Bh
      break;
    case kFossilSetLine:
      line_settings_.push_back(in.al());
      speed_ = DecodeLineParameters(in.al()).speed;
      r.ax = Status();
      break;
    case kFossilSendChar:
      sent_.push_back(static_cast<char>(in.al()));
      // Even a dial with no delay is answered by the next call at the earliest, as this call has
      // already caught up.
      hayes_.FromComputer(std::string_view(reinterpret_cast<const char*>(&sent_.back()), 1), now, out);
      Apply(out, now);
      r.ax = Status();
      break;
    case kFossilReceiveChar:
      if (rx_pos_ < rx_.size()) {
        // Unsigned, so that a byte from 80h up does not spill into AH.
        r.ax = static_cast<unsigned char>(rx_[rx_pos_++]);
      } else {
        r.set_ah(kFossilWouldWaitAh);
      }
      break;
    case kFossilStatus:
      r.ax = Status();
      break;
    case kFossilDtr:
      dtr_ = in.al() != 0;
      hayes_.SetDtr(dtr_, out);
      Apply(out, now);
      r.ax = Status();
      break;
    case kFossilPurgeInput:
      rx_.clear();
      rx_pos_ = 0;
      break;
    default:  // 05h, 08h, 09h: nothing is ever waiting to go out
      break;
  }
  if (recording_) calls_.push_back({in, r});
  return r;
}

}  // namespace cirra::sim
