#include "platform/modem_driver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fossil_line.h"

namespace cirra {
namespace {

constexpr std::size_t kReadBlock = 65536;
constexpr std::size_t kMaxQueued = 65536;
// While received data waits unread, the socket is still looked at this
// often (to see the far end close, which drops the carrier), up to this
// much data held.
constexpr std::int64_t kBufferedReadMs = 5;
constexpr std::size_t kMaxHeld = 1u << 20;
constexpr int kFastCalls = 256;

}  // namespace

ModemDriver::ModemDriver(Clock& clock, FossilConfig config) : clock_(clock), config_(std::move(config)) {}

// A host-name lookup running in the resolver's thread (getaddrinfo_a).
struct ModemDriver::Lookup {
  std::string host, port;
  addrinfo hints{};
  gaicb request{};
  bool Done() { return ::gai_error(&request) != EAI_INPROGRESS; }
  ~Lookup() {
    if (request.ar_result != nullptr) ::freeaddrinfo(request.ar_result);
  }
};

ModemDriver::~ModemDriver() {
  Close();
  // A lookup still running writes into its request: wait for it to end.
  for (auto& l : abandoned_) {
    const gaicb* list[1] = {&l->request};
    while (!l->Done()) ::gai_suspend(list, 1, nullptr);
  }
}

void ModemDriver::Close() {
  if (lookup_) {
    ::gai_cancel(&lookup_->request);
    abandoned_.push_back(std::move(lookup_));
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connecting_ = false;
  connected_ = false;
  telnet_.reset();
  net_out_.clear();
}

void ModemDriver::Dial(const std::string& dial, HayesOutput& out) {
  Close();
  DialTarget target = ParseDialTarget(dial);
  if (target.valid && target.is_number) {
    std::string address = config_.Phone(target.digits);
    target = address.empty() ? DialTarget{} : ParseDialTarget(address);
    if (target.is_number) target.valid = false;
  }
  if (!target.valid) {
    hayes_.DialFailed(HayesResult::kNoCarrier, out);
    return;
  }
  // A numeric address needs no lookup; a name is looked up without
  // holding the program (the dial stays pending meanwhile).
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) == 0 && found != nullptr) {
    StartConnect(found, out);
    ::freeaddrinfo(found);
    return;
  }
  auto lookup = std::make_unique<Lookup>();
  lookup->host = target.host;
  lookup->port = port;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[1] = {&lookup->request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    hayes_.DialFailed(HayesResult::kNoCarrier, out);
    return;
  }
  lookup_ = std::move(lookup);
}

void ModemDriver::FinishLookup(HayesOutput& out) {
  if (!lookup_->Done()) return;
  std::unique_ptr<Lookup> lookup = std::move(lookup_);
  if (::gai_error(&lookup->request) != 0 || lookup->request.ar_result == nullptr) {
    hayes_.DialFailed(HayesResult::kNoCarrier, out);
    return;
  }
  StartConnect(lookup->request.ar_result, out);
}

void ModemDriver::StartConnect(const addrinfo* found, HayesOutput& out) {
  addresses_.clear();
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    Address a;
    a.family = ai->ai_family;
    a.socktype = ai->ai_socktype;
    a.protocol = ai->ai_protocol;
    a.length = ai->ai_addrlen;
    std::memcpy(&a.address, ai->ai_addr, std::min<std::size_t>(ai->ai_addrlen, sizeof a.address));
    addresses_.push_back(a);
  }
  next_address_ = 0;
  ConnectNext(ECONNREFUSED, out);
}

// Tries the addresses of the name in turn; the last failure decides the
// result when none can be reached.
void ModemDriver::ConnectNext(int error, HayesOutput& out) {
  while (next_address_ < addresses_.size()) {
    const Address& a = addresses_[next_address_++];
    fd_ = ::socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
    if (fd_ < 0) {
      error = errno;
      continue;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0 || errno == EINPROGRESS) {
      connecting_ = true;
      return;
    }
    error = errno;
    ::close(fd_);
    fd_ = -1;
  }
  Close();
  hayes_.DialFailed(error == ECONNREFUSED ? HayesResult::kBusy : HayesResult::kNoCarrier, out);
}

void ModemDriver::FinishConnect(std::int64_t now, HayesOutput& out) {
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error != 0) {
    ::close(fd_);
    fd_ = -1;
    connecting_ = false;
    ConnectNext(error, out);
    return;
  }
  connecting_ = false;
  connected_ = true;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  telnet_ = std::make_unique<TelnetCodec>(TelnetCodec::Side::kClient);
  hayes_.Connected(speed_, now, out);
}

void ModemDriver::ReadSocket(HayesOutput& out) {
  char buf[kReadBlock];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    Close();
    hayes_.RemoteClosed(out);
    return;
  }
  std::string data;
  telnet_->Receive(std::string_view(buf, static_cast<std::size_t>(n)), data);
  net_out_ += telnet_->TakeNetOutput();
  // In on-line command mode what the far end sends is not passed on.
  if (hayes_.OnLine()) rx_ += data;
}

void ModemDriver::WriteSocket() {
  while (fd_ >= 0 && connected_ && !net_out_.empty()) {
    ssize_t n = ::send(fd_, net_out_.data(), net_out_.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // full, or gone: the next read tells which
    net_out_.erase(0, static_cast<std::size_t>(n));
  }
}

void ModemDriver::Apply(HayesOutput& out) {
  // Actions first: a dial that fails at once adds its own result.
  for (std::size_t i = 0; i < out.actions.size(); ++i) {
    const HayesAction a = out.actions[i];
    HayesOutput more;
    if (a.kind == HayesAction::Kind::kDial) {
      Dial(a.target, more);
    } else {
      Close();
    }
    out.to_computer += more.to_computer;
  }
  rx_ += out.to_computer;
  if (answers_ && !out.to_computer.empty()) answers_(out.to_computer);
  if (!out.to_line.empty() && telnet_ && connected_) {
    telnet_->Send(out.to_line);
    net_out_ += telnet_->TakeNetOutput();
  }
  WriteSocket();
  out = HayesOutput{};
}

void ModemDriver::CatchUp(std::int64_t now) {
  HayesOutput out;
  hayes_.Poll(now, out);
  if (lookup_ && hayes_.mode() == HayesModem::Mode::kDialling) FinishLookup(out);
  if (connecting_ && hayes_.mode() == HayesModem::Mode::kDialling) FinishConnect(now, out);
  for (std::size_t i = 0; i < abandoned_.size();) {
    if (abandoned_[i]->Done()) {
      abandoned_.erase(abandoned_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  const bool buffered = rx_pos_ < rx_.size();
  if (connected_ && (!buffered || (now - last_read_ms_ >= kBufferedReadMs && rx_.size() - rx_pos_ < kMaxHeld))) {
    last_read_ms_ = now;
    ReadSocket(out);
  }
  if (!net_out_.empty()) WriteSocket();
  Apply(out);
  if (rx_pos_ > 0 && rx_pos_ >= rx_.size()) {
    rx_.clear();
    rx_pos_ = 0;
  } else if (rx_pos_ > kReadBlock && rx_pos_ * 2 > rx_.size()) {
    rx_.erase(0, rx_pos_);
    rx_pos_ = 0;
  }
}

std::uint16_t ModemDriver::Status() const {
  std::uint8_t al = kStatusAlwaysSetAl | (Carrier() ? kStatusCarrierAl : 0);
  std::uint8_t ah = rx_pos_ < rx_.size() ? kStatusDataReadyAh : 0;
  if (net_out_.size() < kMaxQueued) ah |= kStatusRoomInOutputAh;
  if (net_out_.empty()) ah |= kStatusOutputEmptyAh;
  return static_cast<std::uint16_t>(ah << 8 | al);
}

Registers ModemDriver::Int14(const Registers& in) {
  Registers r;
  // The capture's path, a status and a receive call per character: with
  // received data buffered, a receive call, and a status call
  // right after one, answer from what is known without the clock or a
  // system call; every kFastCalls-th call, and any other, looks afresh.
  const bool receive = in.ah() == kFossilReceiveChar;
  const bool status_after_receive = in.ah() == kFossilStatus && last_was_receive_;
  last_was_receive_ = false;
  if ((receive || status_after_receive) && rx_pos_ < rx_.size() && ++fast_calls_ < kFastCalls) {
    if (receive) {
      r.ax = static_cast<unsigned char>(rx_[rx_pos_++]);
      last_was_receive_ = true;
    } else {
      r.ax = Status();
    }
    return r;
  }
  fast_calls_ = 0;
  const std::int64_t now = clock_.NowMs();
  HayesOutput out;
  switch (in.ah()) {
    case kFossilInit:
      r.ax = kFossilSignature;
      r.bx = 0x051B;
      return r;
    case kFossilSetLine:
      speed_ = DecodeLineParameters(in.al()).speed;
      break;
    case kFossilSendChar: {
      CatchUp(now);
      if (net_out_.size() >= kMaxQueued) {
        r.set_ah(kFossilWouldWaitAh);
        return r;
      }
      const char c = static_cast<char>(in.al());
      hayes_.FromComputer(std::string_view(&c, 1), now, out);
      Apply(out);
      break;
    }
    case kFossilReceiveChar:
      if (rx_pos_ >= rx_.size() || now - last_read_ms_ >= kBufferedReadMs) CatchUp(now);
      if (rx_pos_ < rx_.size()) {
        r.ax = static_cast<unsigned char>(rx_[rx_pos_++]);
        last_was_receive_ = true;
      } else {
        r.set_ah(kFossilWouldWaitAh);
      }
      return r;
    case kFossilStatus:
      break;
    case kFossilDtr:
      hayes_.SetDtr(in.al() != 0, out);
      Apply(out);
      break;
    case kFossilFlushOutput:
      CatchUp(now);
      if (!net_out_.empty()) r.set_ah(kFossilWouldWaitAh);
      return r;
    case kFossilPurgeOutput:
      net_out_.clear();
      return r;
    case kFossilPurgeInput:
      rx_.clear();
      rx_pos_ = 0;
      return r;
    default:
      return r;
  }
  // Only when nothing received is waiting: a status call with data
  // buffered makes no system call.
  if (rx_pos_ >= rx_.size() || connecting_ || lookup_ || now - last_read_ms_ >= kBufferedReadMs) CatchUp(now);
  r.ax = Status();
  return r;
}

void ModemDriver::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  // A lookup gives no descriptor: look again soon.
  if (lookup_ && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
  if (fd_ < 0) return;
  short events = 0;
  if (connecting_ || !net_out_.empty()) events |= POLLOUT;
  // With received data unread there is something to do already: waking on
  // more (or on the close) would only spin the wait.
  if (connected_ && rx_pos_ >= rx_.size()) events |= POLLIN;
  if (events == 0) return;
  fds.push_back(pollfd{fd_, events, 0});
}

}  // namespace cirra
