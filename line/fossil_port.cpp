#include "line/fossil_port.h"

#include <iterator>

#include "line/line_parameters.h"

namespace cirra {
namespace {

// What one look at the line may bring in: a block of a fast stream that
// holds several reports, so that most of one is a single run.
constexpr std::size_t kReadBlock = 256 * 1024;
// While received data waits unread, the line is still looked at this often
// (to see the far end close, or more data come), up to this much data held.
constexpr std::int64_t kBufferedReadMs = 5;
constexpr std::size_t kMaxHeld = 1u << 20;
// The capture's status and receive pairs answered from what is known
// before the line is looked at afresh.
constexpr int kFastCalls = 256;
// BX after function 04h: revision 5, highest function 1Bh.
constexpr std::uint16_t kFossilRevision = 0x051B;

}  // namespace

FossilPort::FossilPort(Clock& clock, std::unique_ptr<PortLine> line) : clock_(clock), line_(std::move(line)) {}

void FossilPort::ReadLine(std::int64_t now) {
  if (gone_) return;
  last_read_ms_ = now;
  if (line_->Read(rx_, kReadBlock) == LineRead::kGone) {
    // The one place where a line that has hung up becomes carrier loss.
    gone_ = true;
    carrier_ = false;
    output_empty_ = true;
  }
}

void FossilPort::Look(std::int64_t now, bool send) {
  if (gone_) return;
  if (Buffered() == 0 || (now - last_read_ms_ >= kBufferedReadMs && Buffered() < kMaxHeld)) ReadLine(now);
  if (gone_) return;
  carrier_ = line_->Carrier();
  output_empty_ = send && line_->OutputEmpty();
}

std::uint16_t FossilPort::Status(std::int64_t now) {
  Look(now);
  return StatusWord();
}

std::uint16_t FossilPort::StatusWord() const {
  std::uint8_t al = kStatusAlwaysSetAl | (carrier_ ? kStatusCarrierAl : 0);
  std::uint8_t ah = Buffered() > 0 ? kStatusDataReadyAh : 0;
  if (room_ || output_empty_) ah |= kStatusRoomInOutputAh;
  if (output_empty_) ah |= kStatusOutputEmptyAh;
  return static_cast<std::uint16_t>(ah << 8 | al);
}

// The per-character capture path, a status and a receive call per
// character: with received data buffered and nothing waiting to go out,
// a receive call and a status call right after one are answered from
// what is known, without the clock or a system call; every kFastCalls-th
// call, and any other, looks at the line afresh.
bool FossilPort::AnswerFromBuffer(std::uint8_t function, Registers& r) {
  const bool receive = function == kFossilReceiveChar;
  const bool status_after_receive = function == kFossilStatus && last_was_receive_;
  last_was_receive_ = false;
  if (!(receive || status_after_receive) || Buffered() == 0 || !output_empty_ || ++fast_calls_ >= kFastCalls)
    return false;
  if (receive) {
    r.ax = static_cast<unsigned char>(rx_.Front());
    rx_.Consume(1);
    last_was_receive_ = true;
  } else {
    r.ax = StatusWord();
  }
  return true;
}

// Each function the port serves, by its code in AH; the others answer nothing.
const FossilPort::Function FossilPort::kFunctions[] = {
    &FossilPort::SetLine,      // 00h
    &FossilPort::SendChar,     // 01h
    &FossilPort::ReceiveChar,  // 02h
    &FossilPort::LineStatus,   // 03h
    &FossilPort::Init,         // 04h
    nullptr,                   // 05h
    &FossilPort::Dtr,          // 06h
    nullptr,                   // 07h
    &FossilPort::FlushOutput,  // 08h
    &FossilPort::PurgeOutput,  // 09h
    &FossilPort::PurgeInput,   // 0Ah
};

Registers FossilPort::Int14(const Registers& in) {
  Registers r;
  if (!Served()) return r;
  if (AnswerFromBuffer(in.ah(), r)) return r;
  fast_calls_ = 0;
  const std::int64_t now = clock_.NowMs();
  if (in.ah() < std::size(kFunctions) && kFunctions[in.ah()] != nullptr) (this->*kFunctions[in.ah()])(in, now, r);
  return r;
}

void FossilPort::Init(const Registers&, std::int64_t now, Registers& r) {
  if (opening_) {
    Look(now);  // moves the line on; what it receives meanwhile is kept
    const LineOpen state = line_->OpenState();
    if (state == LineOpen::kOpening) {
      r.set_ah(kFossilWouldWaitAh);
      return;
    }
    opening_ = false;
    if (state == LineOpen::kFailed) {
      failed_ = true;
      return;
    }
  }
  r.ax = kFossilSignature;
  r.bx = kFossilRevision;
}

// A change of the line's settings or of DTR comes after what was sent
// before it: what the line holds goes out first.
void FossilPort::SetLine(const Registers& in, std::int64_t now, Registers& r) {
  if (!gone_) {
    line_->PushOutput();
    line_->SetLine(DecodeLineParameters(in.al()));
  }
  r.ax = Status(now);
}

// A line that has gone takes what is sent into nothing, as a modem without
// a carrier would: a sender never waits for it. The character waits in the
// line's output with those sent before it, and the status looks at the
// line without sending: the characters of a line, sent a call each, go out
// together at the next status call or wait.
void FossilPort::SendChar(const Registers& in, std::int64_t now, Registers& r) {
  if (!gone_) {
    const char c = static_cast<char>(in.al());
    room_ = line_->Write(std::string_view(&c, 1)) == 1;
    if (!room_) {
      r.set_ah(kFossilWouldWaitAh);
      return;
    }
  }
  Look(now, false);
  r.ax = StatusWord();
}

void FossilPort::ReceiveChar(const Registers&, std::int64_t now, Registers& r) {
  Look(now);
  if (Buffered() > 0) {
    r.ax = static_cast<unsigned char>(rx_.Front());
    rx_.Consume(1);
    last_was_receive_ = true;
  } else {
    r.set_ah(kFossilWouldWaitAh);
  }
}

void FossilPort::LineStatus(const Registers&, std::int64_t now, Registers& r) { r.ax = Status(now); }

void FossilPort::Dtr(const Registers& in, std::int64_t now, Registers& r) {
  if (!gone_) {
    line_->PushOutput();
    line_->SetDtr(in.al() != 0);
  }
  r.ax = Status(now);
}

void FossilPort::FlushOutput(const Registers&, std::int64_t now, Registers& r) {
  Look(now);
  if (!output_empty_) r.set_ah(kFossilWouldWaitAh);
}

void FossilPort::PurgeOutput(const Registers&, std::int64_t, Registers&) {
  if (!gone_) line_->DiscardOutput();
  room_ = true;
}

void FossilPort::PurgeInput(const Registers&, std::int64_t, Registers&) {
  rx_.Clear();
  if (!gone_) line_->DiscardInput();
}

std::string FossilPort::NoDriverReason(std::uint16_t) {
  if (!no_driver_reason_.empty() || !failed_) return no_driver_reason_;
  return line_->FailureReason();
}

std::string FossilPort::LineLost(std::uint16_t) {
  if (!Served()) return {};
  Look(clock_.NowMs());
  if (!gone_) return {};
  std::string why = line_->LostReason();
  return why.empty() ? std::string("the line has hung up") : why;
}

std::string_view FossilPort::Received(std::uint16_t) {
  if (!Served()) return {};
  last_was_receive_ = false;
  fast_calls_ = 0;
  if (Buffered() == 0) ReadLine(clock_.NowMs());
  return rx_.Data();
}

void FossilPort::Consume(std::uint16_t, std::size_t n) { rx_.Consume(n); }

void FossilPort::PushOutput() {
  if (Served() && !gone_) line_->PushOutput();
}

void FossilPort::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  // A line that has hung up stays "ready" (POLLHUP) for ever: watching it
  // would only spin the wait.
  if (!Served() || gone_) return;
  const std::size_t first = fds.size();
  line_->AddWaitSources(fds, timeout_ms);
  if (Buffered() == 0) return;
  // With received data unread there is something to do already: waking on
  // more (or on a close) would only spin the wait.
  std::size_t kept = first;
  for (std::size_t i = first; i < fds.size(); ++i) {
    fds[i].events = static_cast<short>(fds[i].events & ~POLLIN);
    if (fds[i].events != 0) fds[kept++] = fds[i];
  }
  fds.resize(kept);
}

}  // namespace cirra
