/*
 * Drives one telnet connection over TCP as a state machine that advances when its owner calls in.
 * Connect starts a lookup or a connect, Progress moves it on to kUp, and from then on ReadOnce,
 * Send and Flush carry the bytes. Outgoing data waits as plain bytes in pending_ and as encoded
 * bytes in net_out_, with the codec between them; the codec's replies to what was read join
 * net_out_ as well. Failures end in Down, which drops the socket and both queues but keeps the
 * error and the reason.
 */
#include "line/telnet_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cirra {
namespace {

// Plain data is encoded this much at a time, when the socket has taken
// everything encoded before.
constexpr std::size_t kEncodeBlock = 16384;
// A lookup gives no descriptor to wait on: it is looked at this often.
constexpr int kLookupLookMs = 10;

}  // namespace

// A host-name lookup running in the resolver's thread (getaddrinfo_a).
struct TelnetLink::Lookup {
  // The request points into these strings and hints while the resolver works, so a Lookup must
  // stay at one address until Done; that is why it is handed around by unique_ptr.
  std::string host, port;
  addrinfo hints{};
  gaicb request{};
  bool Done() { return ::gai_error(&request) != EAI_INPROGRESS; }
  ~Lookup() {
    if (request.ar_result != nullptr) ::freeaddrinfo(request.ar_result);
  }
};

TelnetLink::TelnetLink(Clock& clock, bool com_port) : clock_(clock), com_port_(com_port) {}

TelnetLink::~TelnetLink() {
  Close();
  // A lookup still running writes into its request: wait for it to end.
  for (auto& l : abandoned_) {
    // gai_suspend may return early, on a signal for instance, so Done is asked again each time
    // round.
    const gaicb* list[1] = {&l->request};
    while (!l->Done()) ::gai_suspend(list, 1, nullptr);
  }
}

void TelnetLink::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TelnetLink::Close() {
  if (lookup_) {
    ::gai_cancel(&lookup_->request);
    // A cancel can fail when the resolver is already at work, so the request is kept alive here
    // until Reap finds it ended.
    abandoned_.push_back(std::move(lookup_));
  }
  CloseSocket();
  DiscardQueued();
  state_ = State::kClosed;
}

// The codec, opening_ and first_received_ are left as they are, so EchoedOpening can still be
// asked after the loss.
void TelnetLink::Down(int error, std::string reason) {
  if (lookup_) {
    ::gai_cancel(&lookup_->request);
    abandoned_.push_back(std::move(lookup_));
  }
  CloseSocket();
  DiscardQueued();
  state_ = State::kDown;
  error_ = error;
  reason_ = std::move(reason);
}

void TelnetLink::Reap() {
  std::erase_if(abandoned_, [](const std::unique_ptr<Lookup>& l) { return l->Done(); });
}

void TelnetLink::Connect(const std::string& host, std::uint16_t port, std::int64_t bound_ms) {
  Close();
  Reap();
  error_ = 0;
  reason_.clear();
  codec_ = std::make_unique<TelnetCodec>(TelnetCodec::Side::kClient, com_port_);
  opening_.clear();
  first_received_.clear();
  // Set once for the lookup and all the addresses together: a bound of 5000 at clock time 20000
  // gives 25000, however many connects are tried.
  deadline_ms_ = bound_ms > 0 ? clock_.NowMs() + bound_ms : -1;
  last_byte_ms_ = clock_.NowMs();
  // A numeric address needs no lookup; a name is looked up without
  // holding the program.
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With this flag a name fails at once instead of being looked up, so the call does not block.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0 && found != nullptr) {
    TakeAddresses(found);
    ::freeaddrinfo(found);
    // ECONNREFUSED is reported only if the address list is empty; a failed attempt replaces it
    // with its own error.
    ConnectNext(ECONNREFUSED);
    return;
  }
  auto lookup = std::make_unique<Lookup>();
  lookup->host = host;
  lookup->port = service;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[1] = {&lookup->request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    Down(0, "the name cannot be looked up");
    return;
  }
  // Stored only once the request is accepted, so that the failure above frees it instead of moving
  // it to abandoned_.
  lookup_ = std::move(lookup);
  state_ = State::kResolving;
}

void TelnetLink::TakeAddresses(const addrinfo* found) {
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
}

// Tries the addresses in turn; the last failure decides the reason when
// none can be reached.
void TelnetLink::ConnectNext(int error) {
  while (next_address_ < addresses_.size()) {
    // The index moves on before the attempt, so when FinishConnect reports a failure the next call
    // takes the following address.
    const Address& a = addresses_[next_address_++];
    fd_ = ::socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
    if (fd_ < 0) {
      error = errno;
      continue;
    }
    // A connect that succeeds at once also goes to kConnecting; FinishConnect then finds the
    // socket writable and brings the link up.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0 || errno == EINPROGRESS) {
      state_ = State::kConnecting;
      return;
    }
    error = errno;
    CloseSocket();
  }
  Down(error, std::strerror(error));
}

void TelnetLink::FinishConnect() {
  pollfd p{fd_, POLLOUT, 0};
  // Writable means the connect has ended, well or badly; SO_ERROR below tells which.
  if (::poll(&p, 1, 0) <= 0) return;
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error != 0) {
    CloseSocket();
    ConnectNext(error);
    return;
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  state_ = State::kUp;
  last_byte_ms_ = clock_.NowMs();
}

bool TelnetLink::Progress() {
  const State before = state_;
  if (!abandoned_.empty()) Reap();
  if (state_ == State::kResolving && lookup_->Done()) {
    // Taken out of lookup_ first, so that Down does not put a finished lookup among the abandoned
    // ones; it is freed at the end of this block.
    std::unique_ptr<Lookup> lookup = std::move(lookup_);
    const int error = ::gai_error(&lookup->request);
    if (error != 0 || lookup->request.ar_result == nullptr) {
      Down(0, error != 0 ? ::gai_strerror(error) : "the name has no address");
    } else {
      TakeAddresses(lookup->request.ar_result);
      ConnectNext(ECONNREFUSED);
    }
  }
  if (state_ == State::kConnecting) FinishConnect();
  // Tested after the connect, so a link that came up in this same call is kept even if the bound
  // has just passed.
  if (Opening() && deadline_ms_ >= 0 && clock_.NowMs() >= deadline_ms_) {
    Down(state_ == State::kResolving ? 0 : ETIMEDOUT,
         state_ == State::kResolving ? "the name lookup took too long" : std::strerror(ETIMEDOUT));
  }
  // Going from one failed address to the next stays in kConnecting and so returns false.
  return state_ != before;
}

std::size_t TelnetLink::ReadOnce(std::string& data) {
  if (state_ != State::kUp) return 0;
  char buf[kReadBlock];
  ssize_t n;
  do {
    n = ::recv(fd_, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  if (n <= 0) {
    const int error = n == 0 ? 0 : errno;
    Down(error, n == 0 ? "the far end closed the connection" : std::strerror(error));
    return 0;
  }
  last_byte_ms_ = clock_.NowMs();
  // Kept raw, before decoding, to compare with opening_: with an opening of 9 bytes and 6 already
  // kept, a read of 20 adds 3.
  if (first_received_.size() < opening_.size())
    first_received_.append(buf, std::min(opening_.size() - first_received_.size(), static_cast<std::size_t>(n)));
  codec_->Receive(std::string_view(buf, static_cast<std::size_t>(n)), data);
  net_out_ += codec_->TakeNetOutput();
  return static_cast<std::size_t>(n);
}

bool TelnetLink::EndStalledSubnegotiation(std::string& data) {
  if (state_ != State::kUp || !codec_->InSubnegotiation() ||
      clock_.NowMs() - last_byte_ms_ < TelnetCodec::kStalledSubnegotiationMs)
    return false;
  codec_->EndStalledSubnegotiation(data);
  return true;
}

void TelnetLink::Start() {
  if (state_ != State::kUp) return;
  codec_->Start();
  opening_ = codec_->TakeNetOutput();
  net_out_ += opening_;
  Flush();
}

void TelnetLink::Send(std::string_view data) {
  if (state_ == State::kUp) pending_.append(data);
}

void TelnetLink::SendComPort(std::string_view body) {
  if (state_ != State::kUp) return;
  // Everything pending is encoded now, whatever its size, so the command lands behind it in
  // net_out_; DiscardPending can no longer drop that data.
  if (!pending_.empty()) {
    codec_->Send(pending_);
    pending_.clear();
  }
  codec_->SendComPort(body);
  net_out_ += codec_->TakeNetOutput();
}

void TelnetLink::Flush() {
  // What the codec has to say of its own (its opening negotiation) first.
  if (state_ == State::kUp && codec_->HasNetOutput()) net_out_ += codec_->TakeNetOutput();
  while (state_ == State::kUp) {
    // Encoding waits until net_out_ is empty, which leaves the rest where DiscardPending can reach
    // it: 40000 pending bytes go as 16384, 16384 and 7232.
    if (net_out_.empty() && !pending_.empty()) {
      const std::size_t take = std::min(pending_.size(), kEncodeBlock);
      codec_->Send(std::string_view(pending_).substr(0, take));
      pending_.erase(0, take);
      net_out_ += codec_->TakeNetOutput();
    }
    if (net_out_.empty()) return;
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the program.
    const ssize_t n = ::send(fd_, net_out_.data(), net_out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      const int error = n < 0 ? errno : EPIPE;
      Down(error, std::strerror(error));
      return;
    }
    net_out_.erase(0, static_cast<std::size_t>(n));
  }
}

void TelnetLink::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms, bool want_read) {
  // Shortens the wait but does not lengthen it; a negative timeout means none yet. From -1, 250
  // gives 250, a later 400 changes nothing, and a time already past gives 0.
  auto at_most = [&timeout_ms](std::int64_t ms) {
    const int t = static_cast<int>(std::max<std::int64_t>(0, ms));
    if (timeout_ms < 0 || timeout_ms > t) timeout_ms = t;
  };
  const std::int64_t now = clock_.NowMs();
  if (Opening() && deadline_ms_ >= 0) at_most(deadline_ms_ - now);
  if (state_ == State::kResolving) {
    at_most(kLookupLookMs);
    return;
  }
  if (fd_ < 0) return;
  short events = 0;
  if (state_ == State::kConnecting || Queued() > 0) events |= POLLOUT;
  if (state_ == State::kUp && want_read) events |= POLLIN;
  // With no events wanted the descriptor is left out, since poll would report a hang-up on it
  // regardless and wake the caller.
  if (events != 0) fds.push_back(pollfd{fd_, events, 0});
  if (state_ == State::kUp && codec_->InSubnegotiation())
    at_most(last_byte_ms_ + TelnetCodec::kStalledSubnegotiationMs - now);
}

}  // namespace cirra
