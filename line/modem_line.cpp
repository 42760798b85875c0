#include "line/modem_line.h"

#include <cerrno>

#include "line/line_parameters.h"

namespace cirra {
namespace {

// The link is not read while this much is held for the computer.
constexpr std::size_t kMaxHeld = 1u << 20;

}  // namespace

ModemLine::ModemLine(Clock& clock, FossilConfig config)
    : clock_(clock), config_(std::move(config)), link_(clock, false) {}

DialTarget ResolveDial(const FossilConfig& config, const std::string& dial) {
  DialTarget target = ParseDialTarget(dial);
  if (target.valid && target.is_number) {
    std::string address = config.Phone(target.digits);
    target = address.empty() ? DialTarget{} : ParseDialTarget(address);
    if (target.is_number) target.valid = false;
  }
  return target;
}

std::string DialStringOf(std::string_view command_line) {
  HayesModem modem;
  HayesOutput out;
  modem.FromComputer(std::string(command_line) + "\r", 0, out);
  for (const HayesAction& a : out.actions)
    if (a.kind == HayesAction::Kind::kDial) return a.target;
  return {};
}

void ModemLine::Dial(const std::string& dial, HayesOutput& out) {
  link_.Close();
  was_up_ = false;
  const DialTarget target = ResolveDial(config_, dial);
  if (!target.valid) {
    hayes_.DialFailed(HayesResult::kNoCarrier, out);
    return;
  }
  // The dial stays pending while the link looks the name up and connects;
  // the modem's own carrier wait (S7) bounds it.
  link_.Connect(target.host, target.port);
}

// What the link did since the last look, in the modem's words: a refused
// connection is BUSY, any other failure NO CARRIER, the far end closing
// the connection NO CARRIER.
void ModemLine::FollowLink(std::int64_t now, HayesOutput& out) {
  link_.Progress();
  const bool up = link_.Up();
  if (hayes_.mode() == HayesModem::Mode::kDialling) {
    if (up) {
      hayes_.Connected(speed_, now, out);
    } else if (link_.state() == TelnetLink::State::kDown) {
      hayes_.DialFailed(link_.error() == ECONNREFUSED ? HayesResult::kBusy : HayesResult::kNoCarrier, out);
      link_.Close();
    }
  } else if (was_up_ && !up && link_.state() == TelnetLink::State::kDown) {
    link_.Close();
    hayes_.RemoteClosed(out);
  }
  was_up_ = link_.Up();
}

// With a buffer to read into and nothing held before, what the far end
// sends goes straight into it; otherwise it is held behind what is.
void ModemLine::ReadLink(HayesOutput& out, ReceiveBuffer* into, std::size_t max) {
  // In on-line command mode what the far end sends is not passed on.
  if (!hayes_.OnLine()) {
    std::string dropped;
    link_.ReadOnce(dropped);
  } else if (into != nullptr && rx_.empty()) {
    link_.ReadOnce(*into, max);
  } else {
    link_.ReadOnce(rx_);
  }
  FollowLink(clock_.NowMs(), out);
}

void ModemLine::Apply(HayesOutput& out) {
  // Actions first: a dial that fails at once adds its own result.
  for (std::size_t i = 0; i < out.actions.size(); ++i) {
    const HayesAction a = out.actions[i];
    HayesOutput more;
    if (a.kind == HayesAction::Kind::kDial) {
      Dial(a.target, more);
    } else {
      link_.Close();
      was_up_ = false;
    }
    out.to_computer += more.to_computer;
  }
  rx_ += out.to_computer;
  if (answers_ && !out.to_computer.empty()) answers_(out.to_computer);
  if (!out.to_line.empty()) link_.Send(out.to_line);
  out = HayesOutput{};
}

// Moves the modem and the link on, sending nothing: what is queued goes
// out at PushOutput or OutputEmpty. With a buffer, what is held goes into
// it first, and only once nothing is held does the far end's data go
// straight into it after that, at most max bytes in all; without one, the
// far end's data is held, up to kMaxHeld.
void ModemLine::CatchUp(std::int64_t now, ReceiveBuffer* into, std::size_t max) {
  HayesOutput out;
  hayes_.Poll(now, out);
  FollowLink(now, out);
  // The modem's own answers so far (CONNECT above all) come before
  // anything the far end sends, as on a real modem.
  Apply(out);
  const std::size_t start = into != nullptr ? into->size() : 0;
  auto room = [&] { return into != nullptr ? max - (into->size() - start) : 0; };
  auto give = [&] {
    if (into != nullptr) HandOver(rx_, *into, room());
  };
  give();
  const bool read = into != nullptr ? rx_.empty() && room() > 0 : rx_.size() < kMaxHeld;
  if (link_.Up() && read) ReadLink(out, into, room());
  // A sub-negotiation left open is a stray IAC SB: what it held is data.
  std::string data;
  if (link_.EndStalledSubnegotiation(data) && hayes_.OnLine()) rx_ += data;
  Apply(out);
  give();
}

LineRead ModemLine::Read(ReceiveBuffer& into, std::size_t max) {
  const std::size_t before = into.size();
  CatchUp(clock_.NowMs(), &into, max);
  return into.size() > before ? LineRead::kData : LineRead::kNothingYet;
}

// What the computer sends is queued for the far end; the link is only read
// when the port is looked at, and the queue goes out then, at a wait, or
// once it holds a block.
std::size_t ModemLine::Write(std::string_view bytes) {
  const std::int64_t now = clock_.NowMs();
  HayesOutput out;
  hayes_.Poll(now, out);
  FollowLink(now, out);
  Apply(out);
  if (link_.Queued() >= TelnetLink::kMaxQueued) link_.Flush();
  if (link_.Queued() >= TelnetLink::kMaxQueued) return 0;
  hayes_.FromComputer(bytes, now, out);
  Apply(out);
  if (link_.Queued() >= kSendBlock) link_.Flush();
  return bytes.size();
}

bool ModemLine::OutputEmpty() {
  link_.Flush();
  return link_.Queued() == 0;
}

void ModemLine::SetDtr(bool on) {
  HayesOutput out;
  hayes_.SetDtr(on, out);
  Apply(out);
}

void ModemLine::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  // With data held for the computer there is something to do already:
  // waking on more (or on the close) would only spin the wait.
  link_.AddWaitSources(fds, timeout_ms, rx_.empty());
}

}  // namespace cirra
