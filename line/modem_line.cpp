#include "line/modem_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "line/line_parameters.h"

namespace cirra {
namespace {

constexpr std::size_t kReadBlock = 65536;
constexpr std::size_t kMaxQueued = 65536;
// The socket is not read while this much is held for the computer.
constexpr std::size_t kMaxHeld = 1u << 20;

}  // namespace

ModemLine::ModemLine(Clock& clock, FossilConfig config) : clock_(clock), config_(std::move(config)) {}

// A host-name lookup running in the resolver's thread (getaddrinfo_a).
struct ModemLine::Lookup {
  std::string host, port;
  addrinfo hints{};
  gaicb request{};
  bool Done() { return ::gai_error(&request) != EAI_INPROGRESS; }
  ~Lookup() {
    if (request.ar_result != nullptr) ::freeaddrinfo(request.ar_result);
  }
};

ModemLine::~ModemLine() {
  Close();
  // A lookup still running writes into its request: wait for it to end.
  for (auto& l : abandoned_) {
    const gaicb* list[1] = {&l->request};
    while (!l->Done()) ::gai_suspend(list, 1, nullptr);
  }
}

void ModemLine::Close() {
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

void ModemLine::Dial(const std::string& dial, HayesOutput& out) {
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

void ModemLine::FinishLookup(HayesOutput& out) {
  if (!lookup_->Done()) return;
  std::unique_ptr<Lookup> lookup = std::move(lookup_);
  if (::gai_error(&lookup->request) != 0 || lookup->request.ar_result == nullptr) {
    hayes_.DialFailed(HayesResult::kNoCarrier, out);
    return;
  }
  StartConnect(lookup->request.ar_result, out);
}

void ModemLine::StartConnect(const addrinfo* found, HayesOutput& out) {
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
void ModemLine::ConnectNext(int error, HayesOutput& out) {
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

void ModemLine::FinishConnect(std::int64_t now, HayesOutput& out) {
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

void ModemLine::ReadSocket(HayesOutput& out) {
  char buf[kReadBlock];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    Close();
    hayes_.RemoteClosed(out);
    return;
  }
  last_byte_ms_ = clock_.NowMs();
  // In on-line command mode what the far end sends is not passed on.
  const std::string_view bytes(buf, static_cast<std::size_t>(n));
  if (hayes_.OnLine()) {
    telnet_->Receive(bytes, rx_);
  } else {
    std::string dropped;
    telnet_->Receive(bytes, dropped);
  }
  net_out_ += telnet_->TakeNetOutput();
}

void ModemLine::WriteSocket() {
  while (fd_ >= 0 && connected_ && !net_out_.empty()) {
    ssize_t n = ::send(fd_, net_out_.data(), net_out_.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // full, or gone: the next read tells which
    net_out_.erase(0, static_cast<std::size_t>(n));
  }
}

void ModemLine::Apply(HayesOutput& out) {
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

void ModemLine::CatchUp(std::int64_t now) {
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
  // The modem's own answers so far (CONNECT above all) come before
  // anything the far end sends, as on a real modem.
  Apply(out);
  if (connected_ && rx_.size() < kMaxHeld) ReadSocket(out);
  // A sub-negotiation left open is a stray IAC SB: what it held is data.
  if (telnet_ && telnet_->InSubnegotiation() && now - last_byte_ms_ >= TelnetCodec::kStalledSubnegotiationMs) {
    std::string data;
    telnet_->EndStalledSubnegotiation(data);
    if (hayes_.OnLine()) rx_ += data;
  }
  if (!net_out_.empty()) WriteSocket();
  Apply(out);
}

LineRead ModemLine::Read(std::string& into, std::size_t max) {
  CatchUp(clock_.NowMs());
  return HandOver(rx_, into, max);
}

std::size_t ModemLine::Write(std::string_view bytes) {
  const std::int64_t now = clock_.NowMs();
  CatchUp(now);
  if (net_out_.size() >= kMaxQueued) return 0;
  HayesOutput out;
  hayes_.FromComputer(bytes, now, out);
  Apply(out);
  return bytes.size();
}

bool ModemLine::OutputEmpty() {
  if (!net_out_.empty()) WriteSocket();
  return net_out_.empty();
}

void ModemLine::SetDtr(bool on) {
  HayesOutput out;
  hayes_.SetDtr(on, out);
  Apply(out);
}

void ModemLine::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  // A lookup gives no descriptor: look again soon.
  if (lookup_ && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
  if (fd_ < 0) return;
  short events = 0;
  if (connecting_ || !net_out_.empty()) events |= POLLOUT;
  // With data held for the computer there is something to do already:
  // waking on more (or on the close) would only spin the wait.
  if (connected_ && rx_.empty()) events |= POLLIN;
  if (events == 0) return;
  fds.push_back(pollfd{fd_, events, 0});
}

}  // namespace cirra
