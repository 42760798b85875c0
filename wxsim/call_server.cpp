#include "wxsim/call_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "proto/telnet_codec.h"

namespace cirra::wxsim {
namespace {

// What an epoll event or a timer is for: the kind in the top byte, a call's
// number or a socket below it.
constexpr std::uint64_t kKindShift = 56;
constexpr std::uint64_t kListenKey = 1ULL << kKindShift;
constexpr std::uint64_t kWakeKey = 2ULL << kKindShift;
constexpr std::uint64_t kStopKey = 3ULL << kKindShift;
constexpr std::uint64_t kCallKind = 4;
constexpr std::uint64_t kLingerKind = 5;
constexpr std::uint64_t Key(std::uint64_t kind, std::uint64_t value) { return kind << kKindShift | value; }
constexpr std::uint64_t KindOf(std::uint64_t key) { return key >> kKindShift; }
constexpr std::uint64_t ValueOf(std::uint64_t key) { return key & ((1ULL << kKindShift) - 1); }

// Read per wake-up from one caller, so a flood shares the loop with the rest.
constexpr std::size_t kReadPerWake = 16 * 1024;
// Taken from the dialogue at a time, and held unsent before the dialogue
// is asked for more.
constexpr std::size_t kSlice = 16 * 1024;
// A turned-away caller's socket is drained (so the busy line is not lost
// to a reset) for at most this long, and at most so many at once.
constexpr std::int64_t kLingerMs = 2000;
constexpr std::size_t kMaxLingering = 1024;

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Seconds(std::int64_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

struct CallServer::Call {
  Call(int socket, long number, const ReportShelf& shelf, const ServiceOptions& o, WeatherService::LogFn log)
      : fd(socket), id(number), service(shelf, o, std::move(log)) {}
  int fd;
  long id;
  TelnetCodec telnet{TelnetCodec::Side::kServer};
  WeatherService service;
  std::string out;  // telnet bytes for the socket; out_sent of them gone
  std::size_t out_sent = 0;
  std::int64_t progress_ms = 0;  // the last time the socket took bytes, or bytes began to wait
  bool lookup_asked = false;
  bool reading = true;
  bool writing = false;
  std::int64_t timer = INT64_MAX;
  int recorded = 0;
  std::size_t Unsent() const { return out.size() - out_sent; }
};

// The pool that makes the lookups that may wait: jobs in, answers out,
// the loop woken by an eventfd when answers are there.
class CallServer::Lookups {
 public:
  struct Answer {
    std::uint64_t call;
    std::optional<std::string> text;
    std::string origin;
  };
  Lookups(const ReportShelf& shelf, int threads) : shelf_(shelf) {
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Lookups() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    more_.notify_all();
    for (std::thread& t : threads_) t.join();
    ::close(wake_fd_);
  }
  int wake_fd() const { return wake_fd_; }
  void Ask(std::uint64_t call, ReportLookup what) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back({call, std::move(what)});
    }
    more_.notify_one();
  }
  std::vector<Answer> Take() {
    std::uint64_t n;
    (void)!::read(wake_fd_, &n, sizeof n);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Answer> answers(std::make_move_iterator(done_.begin()), std::make_move_iterator(done_.end()));
    done_.clear();
    return answers;
  }

 private:
  struct Job {
    std::uint64_t call;
    ReportLookup what;
  };
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      std::string origin;
      std::optional<std::string> text = shelf_.Lookup(job.what.type, job.what.city, &origin);
      lock.lock();
      done_.push_back({job.call, std::move(text), std::move(origin)});
      std::uint64_t one = 1;
      (void)!::write(wake_fd_, &one, sizeof one);
    }
  }
  const ReportShelf& shelf_;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<Job> jobs_;
  std::deque<Answer> done_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

CallServer::CallServer(int listen_fd, const ReportShelf& shelf, CallServerOptions options, ServiceLog& log)
    : listen_fd_(listen_fd), shelf_(shelf), options_(std::move(options)), log_(log) {
  ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  // Lookups are made in the pool only where they can wait: a shelf of
  // files answers at once.
  options_.service.defer_lookups = shelf_.HasSource();
  options_.service.keep_record = false;
  if (options_.service.defer_lookups) lookups_ = std::make_unique<Lookups>(shelf_, options_.lookup_threads);
  if (!options_.record.empty()) std::filesystem::create_directories(options_.record);
}

CallServer::~CallServer() {
  for (auto& [key, c] : calls_) ::close(c->fd);
  for (auto& [fd, deadline] : lingering_) ::close(fd);
  lookups_.reset();
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

int CallServer::Run(int stop_fd) {
  auto add = [&](int fd, std::uint64_t key) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = key;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &e);
  };
  add(listen_fd_, kListenKey);
  if (lookups_) add(lookups_->wake_fd(), kWakeKey);
  if (stop_fd >= 0) add(stop_fd, kStopKey);
  epoll_event events[256];
  for (;;) {
    if (options_.calls > 0 && taken_ >= options_.calls && calls_.empty()) return 0;
    std::int64_t now = NowMs();
    // Timers fall due: a paced chunk, a reply delay, a bound. Each is
    // served once a turn, whatever it sets next.
    std::vector<std::uint64_t> due;
    while (!timers_.empty() && timers_.begin()->first <= now) {
      due.push_back(timers_.begin()->second);
      timers_.erase(timers_.begin());
    }
    for (const std::uint64_t key : due) {
      if (KindOf(key) == kLingerKind) {
        Linger(static_cast<int>(ValueOf(key)), true);
      } else if (Call* c = Find(key)) {
        c->timer = INT64_MAX;
        Serve(*c, now);
      }
    }
    int timeout = -1;
    if (!timers_.empty()) timeout = static_cast<int>(std::clamp<std::int64_t>(timers_.begin()->first - now, 0, 60000));
    int n = ::epoll_wait(epoll_fd_, events, 256, timeout);
    if (n < 0 && errno != EINTR) {
      log_.Line(0, std::string("! the event loop failed: ") + std::strerror(errno));
      return 1;
    }
    now = NowMs();
    for (int i = 0; i < n; ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == kListenKey) {
        Accept(now);
      } else if (key == kWakeKey) {
        TakeLookups(now);
      } else if (key == kStopKey) {
        log_.Line(0, "* stopped by a signal, " + std::to_string(calls_.size()) + " calls under way");
        return 0;
      } else if (KindOf(key) == kLingerKind) {
        Linger(static_cast<int>(ValueOf(key)), false);
      } else if (Call* c = Find(key)) {
        if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && c->reading) Read(*c, now);
        if ((c = Find(key)) != nullptr) Serve(*c, now);
      }
    }
  }
}

CallServer::Call* CallServer::Find(std::uint64_t key) {
  auto it = calls_.find(key);
  return it == calls_.end() ? nullptr : it->second.get();
}

void CallServer::Accept(std::int64_t now) {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        log_.Line(0, std::string("! accept: ") + std::strerror(errno));  // out of descriptors: try at the next call
      return;
    }
    if (calls_.size() >= static_cast<std::size_t>(options_.max_calls)) {
      TurnAway(fd, now);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int buffer = static_cast<int>(options_.send_buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const long id = ++taken_;
    const std::uint64_t key = Key(kCallKind, static_cast<std::uint64_t>(id));
    auto call = std::make_unique<Call>(fd, id, shelf_, options_.service,
                                       [this, id](std::string_view line) { log_.Line(static_cast<int>(id), line); });
    Call& c = *call;
    calls_.emplace(key, std::move(call));
    if (!options_.record.empty()) {
      c.service.SetOnReport([this, &c](const std::string& report) {
        char name[64];
        std::snprintf(name, sizeof name, "%04ld-%04d.TXT", c.id, ++c.recorded);
        std::ofstream(std::filesystem::path(options_.record) / name, std::ios::binary) << report;
      });
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = key;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &e);
    c.telnet.Start();
    c.service.OnConnect(now);
    c.progress_ms = now;
    Serve(c, now);
    if (options_.calls > 0 && taken_ >= options_.calls) {
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
      listening_ = false;
      return;
    }
  }
}

// A caller past the limit: the busy line, then its socket drained until
// it hangs up (a close with its bytes unread would reset the line and
// could lose the busy line), within kLingerMs.
void CallServer::TurnAway(int fd, std::int64_t now) {
  (void)!::send(fd, kAllLinesBusy.data(), kAllLinesBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  log_.Line(0, "* all " + std::to_string(options_.max_calls) + " lines busy: a caller turned away");
  if (lingering_.size() >= kMaxLingering) {
    ::close(fd);
    return;
  }
  const std::uint64_t key = Key(kLingerKind, static_cast<std::uint64_t>(fd));
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = key;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &e);
  lingering_[fd] = now + kLingerMs;
  timers_.insert({now + kLingerMs, key});
}

void CallServer::Linger(int fd, bool done) {
  auto it = lingering_.find(fd);
  if (it == lingering_.end()) return;
  char buf[4096];
  while (!done) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) continue;
    done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    break;
  }
  if (!done) return;
  timers_.erase({it->second, Key(kLingerKind, static_cast<std::uint64_t>(fd))});
  lingering_.erase(it);
  ::close(fd);
}

void CallServer::Read(Call& c, std::int64_t now) {
  char buf[kReadPerWake];
  ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    End(c, "the caller hung up");
    return;
  }
  std::string data;
  c.telnet.Receive(std::string_view(buf, static_cast<std::size_t>(n)), data);
  if (!data.empty()) c.service.OnData(data, now);
}

// Writes what the socket takes; false when the caller has gone.
bool CallServer::Flush(Call& c, std::int64_t now) {
  while (c.Unsent() > 0) {
    ssize_t n = ::send(c.fd, c.out.data() + c.out_sent, c.Unsent(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out_sent += static_cast<std::size_t>(n);
      c.progress_ms = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    End(c, "the caller hung up");
    return false;
  }
  if (c.out_sent == c.out.size()) {
    c.out.clear();
    c.out_sent = 0;
  }
  return true;
}

// Moves the call on: a lookup asked for, the dialogue's output taken as the
// socket takes it, the bounds of the caller's side kept, the next timer set.
void CallServer::Serve(Call& c, std::int64_t now) {
  const std::uint64_t key = Key(kCallKind, static_cast<std::uint64_t>(c.id));
  if (lookups_ && c.service.PendingLookup() && !c.lookup_asked) {
    c.lookup_asked = true;
    lookups_->Ask(key, *c.service.PendingLookup());
  }
  bool alive = true;
  for (;;) {
    if (!Flush(c, now)) return;
    if (c.Unsent() >= kSlice) break;
    std::string slice;
    alive = c.service.Pump(now, slice, kSlice) && alive;
    if (!slice.empty()) c.telnet.Send(slice);
    if (!c.telnet.HasNetOutput()) break;
    if (c.Unsent() == 0) c.progress_ms = now;
    c.out += c.telnet.TakeNetOutput();
  }
  if (!alive && c.Unsent() == 0) {
    End(c, "");
    return;
  }
  if (c.Unsent() > 0 && now - c.progress_ms >= options_.send_timeout_ms) {
    End(c, "the caller has not read for " + Seconds(options_.send_timeout_ms) + ": hung up");
    return;
  }
  // A caller who does not take what waits for it is not read any further.
  Watch(c, alive && c.service.Queued() + c.Unsent() < options_.send_buffer, c.Unsent() > 0);
  std::int64_t next = c.Unsent() >= kSlice ? INT64_MAX : c.service.NextEventMs();
  if (c.Unsent() > 0) next = std::min(next, c.progress_ms + options_.send_timeout_ms);
  Schedule(key, c.timer, next);
}

void CallServer::Watch(Call& c, bool read, bool write) {
  if (read == c.reading && write == c.writing) return;
  c.reading = read;
  c.writing = write;
  epoll_event e{};
  e.events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
  e.data.u64 = Key(kCallKind, static_cast<std::uint64_t>(c.id));
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &e);
}

void CallServer::Schedule(std::uint64_t key, std::int64_t& slot, std::int64_t when) {
  if (slot == when) return;
  if (slot != INT64_MAX) timers_.erase({slot, key});
  slot = when;
  if (when != INT64_MAX) timers_.insert({when, key});
}

void CallServer::TakeLookups(std::int64_t now) {
  for (auto& answer : lookups_->Take()) {
    Call* c = Find(answer.call);
    if (c == nullptr) continue;  // the caller has gone meanwhile
    c->lookup_asked = false;
    c->service.FinishLookup(std::move(answer.text), now, std::move(answer.origin));
    Serve(*c, now);
  }
}

void CallServer::End(Call& c, const std::string& why) {
  const std::uint64_t key = Key(kCallKind, static_cast<std::uint64_t>(c.id));
  if (!why.empty()) log_.Line(static_cast<int>(c.id), "* " + why);
  c.service.OnCallEnd();
  log_.Line(static_cast<int>(c.id), "* call ended");
  Schedule(key, c.timer, INT64_MAX);
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
  ::close(c.fd);
  calls_.erase(key);  // c is gone from here on
}

}  // namespace cirra::wxsim
