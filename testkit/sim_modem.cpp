/*
 * Runs a Hayes interpreter as a serial line with no thread or timer of its own: time passes for it
 * only when a caller asks something. Read, Write, Carrier and SetDtr each catch up with the clock
 * first, then act. Apply carries what the interpreter put out to the receive buffer, the far end
 * or the dial script.
 */
#include "testkit/sim_modem.h"

#include <memory>
#include <utility>

namespace cirra::testing {

void SimModemLine::Apply(HayesOutput& out, std::int64_t now) {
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
  // CatchUp passes the same object up to three times; left filled, its bytes would be delivered
  // again.
  out = HayesOutput{};
}

void SimModemLine::CatchUp(std::int64_t now) {
  HayesOutput out;
  hayes_.Poll(now, out);
  Apply(out, now);
  // A dial is noted after its Write has caught up, so even a delay of 0 is answered by the next
  // call that catches up, not within that Write.
  if (pending_ && hayes_.mode() == HayesModem::Mode::kDialling && now >= pending_due_ms_) {
    DialOutcome o = *pending_;
    pending_.reset();
    switch (o.kind) {
      case DialOutcome::Kind::kAnswer:
        hayes_.Connected(speed_, now, out);
        if (remote_ != nullptr) remote_->OnConnect(now);
        break;
      case DialOutcome::Kind::kBusy: hayes_.DialFailed(HayesResult::kBusy, out); break;
      case DialOutcome::Kind::kNoCarrier: hayes_.DialFailed(HayesResult::kNoCarrier, out); break;
      case DialOutcome::Kind::kNoAnswer: break;  // the modem's own carrier wait (S7) ends it
    }
    Apply(out, now);
  }
  if (hayes_.Connection() && remote_ != nullptr) {
    std::string got;
    bool alive = remote_->Pump(now, got);
    // While connected but not on line, the far end's bytes are dropped. They go in before Apply,
    // so the modem's closing message follows the last data.
    if (hayes_.OnLine()) rx_ += got;
    if (!alive) hayes_.RemoteClosed(out);
    Apply(out, now);
  }
}

LineRead SimModemLine::Read(ReceiveBuffer& into, std::size_t max) {
  CatchUp(clock_.NowMs());
  return HandOver(rx_, into, max);
}

std::size_t SimModemLine::Write(std::string_view bytes) {
  const std::int64_t now = clock_.NowMs();
  CatchUp(now);
  sent_.append(bytes);
  HayesOutput out;
  hayes_.FromComputer(bytes, now, out);
  Apply(out, now);
  return bytes.size();
}

bool SimModemLine::Carrier() {
  CatchUp(clock_.NowMs());
  return hayes_.Connection();
}

void SimModemLine::SetDtr(bool on) {
  const std::int64_t now = clock_.NowMs();
  CatchUp(now);
  dtr_ = on;
  HayesOutput out;
  hayes_.SetDtr(on, out);
  Apply(out, now);
}

namespace {
std::unique_ptr<SimModemLine> NewLine(Clock& clock, SimModemLine*& line) {
  auto made = std::make_unique<SimModemLine>(clock);
  line = made.get();
  return made;
}
}  // namespace

// The declaration order matters: clock_ and line_ come before port_, whose initialiser uses the
// one and fills in the other.
SimModem::SimModem() : port_(clock_, NewLine(clock_, line_)) {}

Registers SimModem::Int14(const Registers& in) {
  if (in.ah() == kFossilSetLine) line_settings_.push_back(in.al());
  Registers r = port_.Int14(in);
  if (recording_) calls_.push_back({in, r});
  return r;
}

}  // namespace cirra::testing
