#include "line/rfc2217_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "line/line_probe.h"
#include "proto/com_port.h"
#include "proto/hayes.h"

namespace cirra {
namespace {

constexpr std::size_t kMaxNotes = 64;
// One look at the line reads at most this many blocks.
constexpr int kReadsPerLook = 4;
// The connection is not read while this much is held for the program, in
// the start-up's look for the answer too: a server that floods cannot make
// the line hold more (the built-in modem holds as much).
constexpr std::size_t kMaxHeld = 1u << 20;
// The last text the server sent, if it came this shortly before the
// connection went, is part of the reason; at most this much of it.
constexpr std::int64_t kSaidBeforeMs = 1000;
constexpr std::size_t kSaidBytes = 120;

std::uint8_t ParityValue(char parity) {
  switch (parity) {
    case 'O': return comport::kParityOdd;
    case 'E': return comport::kParityEven;
    default: return comport::kParityNone;
  }
}

}  // namespace

Rfc2217Line::Rfc2217Line(Clock& clock, std::string address, bool carrier_always)
    : clock_(clock), address_(std::move(address)), carrier_always_(carrier_always), link_(clock, true) {}

Rfc2217Line::~Rfc2217Line() {
  if (phase_ == Phase::kReady && settings_sent_ && dtr_.value_or(false)) {
    dtr_ = false;
    SendDtr();
  }
}

bool Rfc2217Line::Open() {
  const DialTarget target = ParseDialTarget(address_);
  if (!target.valid || target.is_number) {
    reason_ = "RFC2217 " + address_ + ": not a HOST:PORT address";
    phase_ = Phase::kFailed;
    return false;
  }
  phase_ = Phase::kConnecting;
  link_.Connect(target.host, target.port, kConnectBoundMs);
  Advance();
  return true;
}

// Moves the opening on: the connection, then the short look for the
// server's answer to the option; what else it sends meanwhile (a banner)
// is kept as data.
void Rfc2217Line::Advance() {
  if (phase_ == Phase::kConnecting) {
    link_.Progress();
    if (link_.state() == TelnetLink::State::kDown) {
      phase_ = Phase::kFailed;
      reason_ = "RFC2217 " + address_ + ": " + link_.reason();
      return;
    }
    if (!link_.Up()) return;
    link_.Start();
    phase_ = Phase::kAnswer;
    answer_deadline_ms_ = clock_.NowMs() + kAnswerBoundMs;
  }
  if (phase_ != Phase::kAnswer) return;
  Receive();
  if (!link_.Up()) {
    // What the server said before it closed (ser2net: "Device open failure")
    // is the reason's best part.
    const std::string said = PrintableText(std::string_view(rx_).substr(rx_pos_), 120);
    phase_ = Phase::kFailed;
    reason_ = "RFC2217 " + address_ + ": the server closed the connection at once" +
              (said.empty() ? std::string() : ", saying: " + said);
    return;
  }
  if (link_.codec().ComPortAgreed() || link_.codec().ComPortRefused() || link_.EchoedOpening() ||
      clock_.NowMs() >= answer_deadline_ms_)
    Decide();
}

void Rfc2217Line::Decide() {
  phase_ = Phase::kReady;
  decided_ = true;
  if (link_.codec().ComPortAgreed()) {
    modem_lines_ = !carrier_always_;
    Note("COM-PORT-OPTION agreed" + std::string(carrier_always_ ? "; CARRIER ALWAYS: the carrier is the connection"
                                                                : "; the carrier is the server's DCD"));
    SendSettings();
  } else if (link_.EchoedOpening()) {
    Note(
        "our telnet negotiation came back as it was sent: a raw TCP port whose modem echoes, not RFC 2217 "
        "(ser2net: accepter telnet(rfc2217),tcp,...); a plain link, the carrier is the connection");
  } else if (link_.codec().ComPortRefused()) {
    Note("the server refused COM-PORT-OPTION: a plain telnet link, the carrier is the connection");
  } else {
    Note("no answer to COM-PORT-OPTION in " + std::to_string(kAnswerBoundMs) +
         " ms: a plain telnet link, the carrier is the connection");
  }
  // What the program sent meanwhile follows the settings.
  link_.Send(held_);
  held_.clear();
  Flush();
}

LineOpen Rfc2217Line::OpenState() {
  if (phase_ == Phase::kConnecting || phase_ == Phase::kAnswer) Pump();
  switch (phase_) {
    case Phase::kConnecting:
    case Phase::kAnswer: return LineOpen::kOpening;
    case Phase::kFailed: return LineOpen::kFailed;
    default: return LineOpen::kOpen;
  }
}

// A server that keeps answering cannot flood the log: past kMaxNotes
// notes of one connection the rest are only counted.
void Rfc2217Line::Note(std::string note) {
  if (notes_made_ >= kMaxNotes) {
    if (notes_made_++ == kMaxNotes)
      notes_.push_back("RFC2217 " + address_ + ": the server's further answers are not logged");
    return;
  }
  ++notes_made_;
  notes_.push_back("RFC2217 " + address_ + ": " + std::move(note));
}

std::vector<std::string> Rfc2217Line::TakeNotes() {
  std::vector<std::string> out;
  out.swap(notes_);
  return out;
}

// The connection lost once the line serves is the line gone.
void Rfc2217Line::FollowLink() {
  if (phase_ != Phase::kReady || link_.Up()) return;
  phase_ = Phase::kGone;
  carrier_ = false;
  held_.clear();
  // A send into a connection the server closed fails with EPIPE.
  const bool closed = link_.error() == 0 || link_.error() == EPIPE;
  std::string why = closed ? std::string("the server closed the connection")
                           : std::string("connection lost: ") + std::strerror(link_.error());
  // What the server said just before (ser2net: "Device open failure") is
  // the reason's best part.
  if (!said_.empty() && clock_.NowMs() - said_ms_ <= kSaidBeforeMs) why += ", saying: " + said_;
  lost_reason_ = "RFC2217 " + address_ + ": " + why;
  Note(why);
}

// What a read brought (rx_ from `from` on): the modem's part of it to the
// observer, and the carrier without the server's DCD from its words.
void Rfc2217Line::Arrived(std::size_t from) {
  if (from >= rx_.size()) return;
  const std::string_view got = std::string_view(rx_).substr(from);
  if (std::string text = PrintableText(got.substr(got.size() > kSaidBytes ? got.size() - kSaidBytes : 0), kSaidBytes);
      !text.empty()) {
    said_ = std::move(text);
    said_ms_ = clock_.NowMs();
  }
  if (!modem_lines_) {
    assumed_.Received(got, answers_);
    const std::string why = assumed_.TakeDownReason();
    if (!why.empty())
      Note(why + (carrier_always_ ? "; with CARRIER ALWAYS no carrier line is read, so the carrier is taken as down"
                                  : "; on a plain link the carrier is taken as down"));
    return;
  }
  if (answers_ && !carrier_) answers_(got);
  modem_words_.Received(got, {});
  if (modem_words_.OnLine() && !carrier_ && !connect_without_dcd_noted_) {
    connect_without_dcd_noted_ = true;
    Note(
        "the modem answered CONNECT but the server reports no carrier (DCD): a port without modem lines "
        "(a pty, a 3-wire cable, ser2net's local) needs CARRIER ALWAYS");
  }
}

void Rfc2217Line::Receive() {
  for (int reads = 0; link_.Up() && reads < kReadsPerLook && rx_.size() - rx_pos_ < kMaxHeld; ++reads) {
    if (rx_pos_ > 0 && rx_pos_ == rx_.size()) {
      rx_.clear();
      rx_pos_ = 0;
    }
    const std::size_t before = rx_.size();
    const std::size_t n = link_.ReadOnce(rx_);
    for (const std::string& body : link_.codec().TakeComPortBodies()) Handle(body);
    Arrived(before);
    if (n < TelnetLink::kReadBlock) break;
  }
  FollowLink();
  // A late agreement still gets the settings (the carrier stays as decided).
  if (decided_ && !settings_sent_ && link_.Up() && link_.codec().ComPortAgreed()) {
    Note("COM-PORT-OPTION agreed late; the carrier stays the connection");
    SendSettings();
  }
}

void Rfc2217Line::Handle(const std::string& body) {
  const auto m = comport::Parse(body);
  if (!m || !m->FromServer()) {
    Note("a malformed COM-PORT message of " + std::to_string(body.size()) + " bytes ignored");
    return;
  }
  if (m->Base() == comport::kNotifyModemstate) {
    const bool carrier = (*m->Byte() & comport::kModemCarrier) != 0;
    if (++notifications_ == 1 || carrier != carrier_) Note("server: " + comport::Describe(*m));
    carrier_ = carrier;
    return;
  }
  if (m->Base() == comport::kNotifyLinestate) return;
  Note("server: " + comport::Describe(*m));
  // A SIGNATURE without text asks for the client's.
  if (m->Base() == comport::kSignature && m->value.empty()) Command(comport::Encode(comport::kSignature, "Cirra"));
}

// A command goes after what was sent before it, so that the line changes
// where the program changed it.
void Rfc2217Line::Command(std::string_view body) {
  link_.SendComPort(body);
  Flush();
}

void Rfc2217Line::SendLine() {
  const LineParameters& p = *line_;
  Command(comport::EncodeBaudrate(static_cast<std::uint32_t>(p.speed)));
  Command(comport::EncodeByte(comport::kSetDatasize, static_cast<std::uint8_t>(p.data_bits)));
  Command(comport::EncodeByte(comport::kSetParity, ParityValue(p.parity)));
  Command(comport::EncodeByte(comport::kSetStopsize, p.stop_bits == 2 ? comport::kStopTwo : comport::kStopOne));
}

void Rfc2217Line::SendDtr() {
  Command(comport::EncodeByte(comport::kSetControl, *dtr_ ? comport::kControlDtrOn : comport::kControlDtrOff));
}

void Rfc2217Line::SendSettings() {
  settings_sent_ = true;
  if (line_) SendLine();
  Command(comport::EncodeByte(comport::kSetControl, comport::kControlNoFlow));
  Command(comport::EncodeByte(comport::kSetModemstateMask, comport::kModemCarrier));
  if (dtr_) SendDtr();
}

void Rfc2217Line::Flush() {
  link_.Flush();
  FollowLink();
}

void Rfc2217Line::Pump() {
  last_pump_ms_ = clock_.NowMs();
  if (phase_ == Phase::kConnecting || phase_ == Phase::kAnswer) {
    Advance();
    return;
  }
  if (phase_ != Phase::kReady) return;
  Receive();
  const std::size_t before = rx_.size();
  if (link_.EndStalledSubnegotiation(rx_)) {
    Note("a sub-negotiation left open; its text taken as data");
    Arrived(before);
  }
  Flush();
}

LineRead Rfc2217Line::Read(ReceiveBuffer& into, std::size_t max) {
  if (rx_pos_ >= rx_.size()) Pump();
  if (rx_pos_ < rx_.size()) {
    const std::size_t take = std::min(max, rx_.size() - rx_pos_);
    into.Append(std::string_view(rx_).substr(rx_pos_, take));
    rx_pos_ += take;
    if (rx_pos_ == rx_.size()) {
      rx_.clear();
      rx_pos_ = 0;
    }
    return LineRead::kData;
  }
  return phase_ == Phase::kReady || phase_ == Phase::kConnecting || phase_ == Phase::kAnswer ? LineRead::kNothingYet
                                                                                             : LineRead::kGone;
}

std::size_t Rfc2217Line::Write(std::string_view bytes) {
  if (phase_ == Phase::kConnecting || phase_ == Phase::kAnswer) {
    // Held until the line is set up; a full hold makes the sender wait.
    if (held_.size() >= TelnetLink::kMaxQueued) return 0;
    held_.append(bytes);
    return bytes.size();
  }
  if (phase_ != Phase::kReady) return bytes.size();  // the line is gone: nothing to send to
  if (link_.Queued() >= TelnetLink::kMaxQueued) {
    Flush();
    if (link_.Queued() >= TelnetLink::kMaxQueued) return 0;
  }
  link_.Send(bytes);
  Flush();
  return bytes.size();
}

bool Rfc2217Line::OutputEmpty() {
  Flush();
  return held_.empty() && link_.Queued() == 0;
}

void Rfc2217Line::DiscardOutput() {
  held_.clear();
  link_.DiscardPending();
}

void Rfc2217Line::DiscardInput() {
  rx_.clear();
  rx_pos_ = 0;
}

bool Rfc2217Line::Carrier() {
  if (clock_.NowMs() != last_pump_ms_) Pump();
  if (phase_ != Phase::kReady) return false;
  if (!modem_lines_) return assumed_.Up();
  return carrier_;
}

void Rfc2217Line::SetDtr(bool on) {
  dtr_ = on;
  if (!on) {
    assumed_.DtrDropped();
    modem_words_.DtrDropped();
  }
  if (phase_ == Phase::kReady && settings_sent_) SendDtr();
}

void Rfc2217Line::SetLine(const LineParameters& parameters) {
  line_ = parameters;
  if (phase_ == Phase::kReady && settings_sent_) SendLine();
}

void Rfc2217Line::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  switch (phase_) {
    case Phase::kConnecting: link_.AddWaitSources(fds, timeout_ms, false); return;
    case Phase::kAnswer: {
      link_.AddWaitSources(fds, timeout_ms, rx_.size() - rx_pos_ < kMaxHeld);
      const int left = static_cast<int>(std::max<std::int64_t>(0, answer_deadline_ms_ - clock_.NowMs()));
      if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
      return;
    }
    case Phase::kReady: link_.AddWaitSources(fds, timeout_ms, rx_pos_ >= rx_.size()); return;
    default: return;
  }
}

}  // namespace cirra
