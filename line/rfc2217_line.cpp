#include "line/rfc2217_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "proto/com_port.h"
#include "proto/hayes.h"

namespace cirra {
namespace {

constexpr std::size_t kReadBlock = 65536;
constexpr std::size_t kMaxQueued = 65536;
constexpr std::size_t kEncodeBlock = 16384;
constexpr std::size_t kMaxNotes = 64;

std::int64_t RealMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint8_t ParityValue(char parity) {
  switch (parity) {
    case 'O': return comport::kParityOdd;
    case 'E': return comport::kParityEven;
    default: return comport::kParityNone;
  }
}

// The addresses of host:port, looked up in the resolver's thread so that
// the wait stays bounded; empty (and the reason) when there are none.
addrinfo* LookUp(const DialTarget& target, std::int64_t deadline_ms, std::string& why) {
  const std::string port = std::to_string(target.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) == 0) return found;
  hints.ai_flags = 0;
  gaicb request{};
  request.ar_name = target.host.c_str();
  request.ar_service = port.c_str();
  request.ar_request = &hints;
  gaicb* list[1] = {&request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    why = "the name cannot be looked up";
    return nullptr;
  }
  while (::gai_error(&request) == EAI_INPROGRESS) {
    const std::int64_t left = deadline_ms - RealMs();
    if (left <= 0) {
      ::gai_cancel(&request);
      // A lookup that cannot be cancelled still writes into the request.
      const gaicb* wait[1] = {&request};
      while (::gai_error(&request) == EAI_INPROGRESS) ::gai_suspend(wait, 1, nullptr);
      if (request.ar_result != nullptr) ::freeaddrinfo(request.ar_result);
      why = "the name lookup took too long";
      return nullptr;
    }
    timespec t{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    const gaicb* wait[1] = {&request};
    ::gai_suspend(wait, 1, &t);
  }
  const int error = ::gai_error(&request);
  if (error != 0) {
    why = ::gai_strerror(error);
    return nullptr;
  }
  return request.ar_result;
}

}  // namespace

Rfc2217Line::Rfc2217Line(Clock& clock, std::string address, bool carrier_always)
    : clock_(clock), address_(std::move(address)), carrier_always_(carrier_always) {}

Rfc2217Line::~Rfc2217Line() {
  if (connected_ && settings_sent_ && dtr_.value_or(false)) {
    dtr_ = false;
    SendDtr();
    Flush();
  }
  if (fd_ >= 0) ::close(fd_);
}

bool Rfc2217Line::Connect(int& error) {
  const std::int64_t deadline = RealMs() + kConnectBoundMs;
  const DialTarget target = ParseDialTarget(address_);
  if (!target.valid || target.is_number) {
    reason_ = "RFC2217 " + address_ + ": not a HOST:PORT address";
    return false;
  }
  std::string why;
  addrinfo* found = LookUp(target, deadline, why);
  if (found == nullptr) {
    reason_ = "RFC2217 " + address_ + ": " + why;
    return false;
  }
  error = ECONNREFUSED;
  for (const addrinfo* ai = found; ai != nullptr && fd_ < 0; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
      error = errno;
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    const std::int64_t left = deadline - RealMs();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      error = ETIMEDOUT;
      ::close(fd);
      continue;
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
    if (so_error != 0) {
      error = so_error;
      ::close(fd);
      continue;
    }
    fd_ = fd;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) {
    reason_ = "RFC2217 " + address_ + ": " + std::strerror(error);
    return false;
  }
  return true;
}

bool Rfc2217Line::Open() {
  int error = 0;
  if (!Connect(error)) return false;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connected_ = true;
  last_byte_ms_ = clock_.NowMs();
  codec_.Start();
  net_out_ += codec_.TakeNetOutput();
  Flush();
  // A short look for the server's answer to the option; what else it
  // sends meanwhile (a banner) is kept as data.
  const std::int64_t deadline = RealMs() + kAnswerBoundMs;
  while (connected_ && !codec_.ComPortAgreed() && !codec_.ComPortRefused()) {
    const std::int64_t left = deadline - RealMs();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    Receive();
  }
  if (!connected_) {
    reason_ = "RFC2217 " + address_ + ": the server closed the connection at once";
    return false;
  }
  decided_ = true;
  if (codec_.ComPortAgreed()) {
    modem_lines_ = !carrier_always_;
    Note("COM-PORT-OPTION agreed" + std::string(carrier_always_ ? "; CARRIER ALWAYS: the carrier is the connection"
                                                                 : "; the carrier is the server's DCD"));
    SendSettings();
  } else if (codec_.ComPortRefused()) {
    Note("the server refused COM-PORT-OPTION: a plain telnet link, the carrier is the connection");
  } else {
    Note("no answer to COM-PORT-OPTION in " + std::to_string(kAnswerBoundMs) +
         " ms: a plain telnet link, the carrier is the connection");
  }
  return true;
}

// A server that keeps answering cannot flood the log: past kMaxNotes
// notes of one connection the rest are only counted.
void Rfc2217Line::Note(std::string note) {
  if (notes_made_ >= kMaxNotes) {
    if (notes_made_++ == kMaxNotes) notes_.push_back("RFC2217 " + address_ + ": the server's further answers are not logged");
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

void Rfc2217Line::Lost(const std::string& why) {
  if (!connected_) return;
  connected_ = false;
  carrier_ = false;
  Note(why);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
  net_out_.clear();
}

void Rfc2217Line::Receive() {
  char buf[kReadBlock];
  for (int reads = 0; connected_ && reads < 4; ++reads) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Lost(n == 0 ? "the server closed the connection" : std::string("connection lost: ") + std::strerror(errno));
      break;
    }
    last_byte_ms_ = clock_.NowMs();
    if (rx_pos_ > 0 && rx_pos_ == rx_.size()) {
      rx_.clear();
      rx_pos_ = 0;
    }
    codec_.Receive(std::string_view(buf, static_cast<std::size_t>(n)), rx_);
    for (const std::string& body : codec_.TakeComPortBodies()) Handle(body);
    net_out_ += codec_.TakeNetOutput();
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  // A late agreement still gets the settings (the carrier stays as decided).
  if (decided_ && !settings_sent_ && codec_.ComPortAgreed()) {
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

void Rfc2217Line::Command(std::string_view body) {
  // What was sent so far goes first, so that the line changes where the
  // program changed it.
  while (!pending_.empty()) {
    codec_.Send(pending_);
    pending_.clear();
  }
  codec_.SendComPort(body);
  net_out_ += codec_.TakeNetOutput();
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
  for (;;) {
    if (net_out_.empty() && !pending_.empty()) {
      const std::size_t take = std::min(pending_.size(), kEncodeBlock);
      codec_.Send(std::string_view(pending_).substr(0, take));
      pending_.erase(0, take);
      net_out_ += codec_.TakeNetOutput();
    }
    if (!connected_ || net_out_.empty()) return;
    const ssize_t n = ::send(fd_, net_out_.data(), net_out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      Lost(std::string("connection lost: ") + std::strerror(errno));
      return;
    }
    net_out_.erase(0, static_cast<std::size_t>(n));
  }
}

void Rfc2217Line::Pump() {
  last_pump_ms_ = clock_.NowMs();
  if (!connected_) return;
  Receive();
  if (connected_ && codec_.InSubnegotiation() && clock_.NowMs() - last_byte_ms_ >= TelnetCodec::kStalledSubnegotiationMs) {
    Note("a sub-negotiation left open; its text taken as data");
    codec_.EndStalledSubnegotiation(rx_);
  }
  Flush();
}

LineRead Rfc2217Line::Read(std::string& into, std::size_t max) {
  if (rx_pos_ >= rx_.size()) Pump();
  if (rx_pos_ < rx_.size()) {
    const std::size_t take = std::min(max, rx_.size() - rx_pos_);
    into.append(rx_, rx_pos_, take);
    rx_pos_ += take;
    if (rx_pos_ == rx_.size()) {
      rx_.clear();
      rx_pos_ = 0;
    }
    return LineRead::kData;
  }
  return connected_ ? LineRead::kNothingYet : LineRead::kGone;
}

std::size_t Rfc2217Line::Write(std::string_view bytes) {
  if (!connected_) return bytes.size();  // the line is gone: nothing to send to
  if (pending_.size() + net_out_.size() >= kMaxQueued) {
    Flush();
    if (pending_.size() + net_out_.size() >= kMaxQueued) return 0;
  }
  pending_.append(bytes);
  Flush();
  return bytes.size();
}

bool Rfc2217Line::OutputEmpty() {
  Flush();
  return pending_.empty() && net_out_.empty();
}

void Rfc2217Line::DiscardOutput() { pending_.clear(); }

void Rfc2217Line::DiscardInput() {
  rx_.clear();
  rx_pos_ = 0;
}

bool Rfc2217Line::Carrier() {
  if (clock_.NowMs() != last_pump_ms_) Pump();
  if (!connected_) return false;
  if (!modem_lines_) return true;
  return carrier_;
}

void Rfc2217Line::SetDtr(bool on) {
  dtr_ = on;
  if (connected_ && settings_sent_) SendDtr();
}

void Rfc2217Line::SetLine(const LineParameters& parameters) {
  line_ = parameters;
  if (connected_ && settings_sent_) SendLine();
}

void Rfc2217Line::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  if (!connected_) return;
  short events = 0;
  if (rx_pos_ >= rx_.size()) events |= POLLIN;
  if (!net_out_.empty() || !pending_.empty()) events |= POLLOUT;
  if (events != 0) fds.push_back(pollfd{fd_, events, 0});
  if (codec_.InSubnegotiation()) {
    const int stall = static_cast<int>(TelnetCodec::kStalledSubnegotiationMs);
    if (timeout_ms < 0 || timeout_ms > stall) timeout_ms = stall;
  }
}

}  // namespace cirra
