// Many callers of a weather service at once, for the tests and the
// benchmark: each a telnet client on its own loopback socket, all driven
// by one thread (epoll). A scripted caller plays the caller's side of the
// dialogue as cirra23 does, one line after each "?" (without its pauses),
// and times each report from its request to the report's closing "?".
// The hostile callers: one that connects and says nothing, one that types
// a long script ahead and never reads, one that floods bare CR bytes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "proto/telnet_codec.h"

namespace cirra::testing {

class WxCallers {
 public:
  enum class Kind { kScripted, kIdle, kNeverReads, kCrFlood };
  struct Report {
    std::string city, type;
  };
  struct Result {
    Kind kind = Kind::kScripted;
    bool connected = false;
    bool done = false;                    // a scripted caller: every report captured and the goodbye heard
    bool closed = false;                  // the service hung up
    std::string reports;                  // the captures, one after another
    std::vector<std::int64_t> report_us;  // each report: its request to its closing "?"
    std::int64_t call_us = -1;            // dialled to hung up
    // When each report ended and when the call did, on the steady clock (us).
    std::vector<std::int64_t> reported_at_us;
    std::int64_t ended_at_us = -1;
    std::string heard;  // the first bytes heard (the busy line, a goodbye)
    std::size_t sent = 0;
  };

  explicit WxCallers(int port) : port_(port) { epoll_ = ::epoll_create1(EPOLL_CLOEXEC); }
  ~WxCallers() {
    for (auto& c : callers_)
      if (c->fd >= 0) ::close(c->fd);
    ::close(epoll_);
  }
  WxCallers(const WxCallers&) = delete;
  WxCallers& operator=(const WxCallers&) = delete;

  // Adds a caller; it dials at the next Run. A scripted caller asks for
  // these reports; a flood sends flood_bytes CR bytes.
  void Add(Kind kind, std::vector<Report> reports = {{"BOS", "XTND"}}, std::size_t flood_bytes = 20u << 20) {
    auto c = std::make_unique<Caller>();
    c->index = callers_.size();
    c->result.kind = kind;
    c->flood_left = flood_bytes;
    if (kind == Kind::kScripted || kind == Kind::kNeverReads) {
      c->lines = {"", "80", "0", "1", "QV" + std::to_string(callers_.size()), "E"};
      const int repeat = kind == Kind::kNeverReads ? 400 : 1;
      for (int r = 0; r < repeat; ++r)
        for (const Report& rep : reports) {
          c->report_lines.push_back(c->lines.size() + 3);
          for (const std::string& l : {std::string("4"), rep.city, std::string("1200"), rep.type, std::string("N")})
            c->lines.push_back(l);
        }
      c->lines.insert(c->lines.end(), {"M", "X", "N"});
    }
    callers_.push_back(std::move(c));
  }

  // Dials every caller not yet dialled, then runs until every scripted
  // caller is done or has been hung up, or the bound passes. The hostile
  // callers stay on line until the object goes.
  // With floods, also until every flood has been sent.
  void Run(std::chrono::milliseconds bound, bool floods = false) {
    for (std::size_t i = 0; i < callers_.size(); ++i)
      if (callers_[i]->fd < 0) Dial(i);
    const auto end = std::chrono::steady_clock::now() + bound;
    epoll_event events[256];
    while ((Waiting() || (floods && Flooding())) && std::chrono::steady_clock::now() < end) {
      int n = ::epoll_wait(epoll_, events, 256, 20);
      for (int k = 0; k < n; ++k) {
        Caller& c = *callers_[events[k].data.u64];
        if ((events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) Receive(c);
        if ((events[k].events & EPOLLOUT) != 0) Send(c);
      }
    }
  }

  std::vector<Result> results() const {
    std::vector<Result> r;
    for (const auto& c : callers_) r.push_back(c->result);
    return r;
  }
  std::size_t size() const { return callers_.size(); }

 private:
  struct Caller {
    std::size_t index = 0;
    int fd = -1;
    Result result;
    std::vector<std::size_t> report_lines;  // which lines are report types
    TelnetCodec telnet{TelnetCodec::Side::kClient};
    std::vector<std::string> lines;
    std::size_t next = 0;  // the next line to send
    std::string out;       // bytes for the socket
    std::string capture;   // the report under way
    bool capturing = false;
    std::chrono::steady_clock::time_point asked;
    std::chrono::steady_clock::time_point dialled;
    std::size_t flood_left = 0;
  };
  static constexpr std::size_t kKeptHeard = 4096;
  static std::int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  bool Waiting() const {
    for (const auto& c : callers_)
      if (c->result.kind == Kind::kScripted && !c->result.done && !c->result.closed) return true;
    return false;
  }

  bool Flooding() const {
    for (const auto& c : callers_)
      if (c->result.kind == Kind::kCrFlood && !c->result.closed && (c->flood_left > 0 || !c->out.empty())) return true;
    return false;
  }

  void Dial(std::size_t i) {
    Caller& c = *callers_[i];
    c.dialled = std::chrono::steady_clock::now();
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (c.result.kind == Kind::kNeverReads) {
      int small = 4096;  // what it never reads piles up at the service, not here
      ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    c.result.connected = true;
    if (c.result.kind == Kind::kNeverReads) {
      // The whole script typed ahead, at once.
      for (const std::string& l : c.lines) c.telnet.Send(l + "\r\n");
      c.out = c.telnet.TakeNetOutput();
    }
    epoll_event e{};
    e.events = EPOLLOUT | (c.result.kind == Kind::kNeverReads ? 0u : static_cast<unsigned>(EPOLLIN));
    e.data.u64 = i;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &e);
  }

  void Send(Caller& c) {
    if (c.result.kind == Kind::kCrFlood && c.out.size() < 65536 && c.flood_left > 0) {
      std::size_t n = std::min<std::size_t>(65536, c.flood_left);
      c.out.append(n, '\r');
      c.flood_left -= n;
    }
    while (!c.out.empty()) {
      ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      c.result.sent += static_cast<std::size_t>(n);
      c.out.erase(0, static_cast<std::size_t>(n));
    }
    if (c.out.empty() && c.flood_left == 0) {
      epoll_event e{};
      e.events = c.result.kind == Kind::kNeverReads ? 0u : static_cast<unsigned>(EPOLLIN);
      e.data.u64 = Index(c);
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e);
    }
  }

  static std::uint64_t Index(const Caller& c) { return c.index; }

  void Say(Caller& c, const std::string& line) {
    c.telnet.Send(line + "\r\n");
    c.out += c.telnet.TakeNetOutput();
    Send(c);
    if (!c.out.empty()) {
      epoll_event e{};
      e.events = EPOLLIN | EPOLLOUT;
      e.data.u64 = Index(c);
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e);
    }
  }

  void Receive(Caller& c) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      if (n <= 0) {
        c.result.closed = true;
        c.result.call_us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - c.dialled).count();
        c.result.ended_at_us = SteadyUs();
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        if (c.result.kind == Kind::kScripted && c.next == c.lines.size()) c.result.done = true;
        return;
      }
      std::string data;
      c.telnet.Receive(std::string_view(buf, static_cast<std::size_t>(n)), data);
      if (c.telnet.HasNetOutput()) {
        c.out += c.telnet.TakeNetOutput();
        Send(c);
      }
      if (c.result.heard.size() < kKeptHeard) c.result.heard += data.substr(0, kKeptHeard - c.result.heard.size());
      if (c.result.kind == Kind::kScripted) Dialogue(c, data);
    }
  }

  // One line after each "?"; after the report type, the capture runs to
  // the first "?" past its 51st character.
  void Dialogue(Caller& c, std::string_view data) {
    for (char ch : data) {
      if (c.capturing) {
        c.capture += ch;
        if (ch != '?' || c.capture.size() <= 51) continue;
        c.capturing = false;
        c.result.report_us.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - c.asked).count());
        c.result.reports += c.capture;
        c.result.reported_at_us.push_back(SteadyUs());
        c.capture.clear();
      } else if (ch != '?') {
        continue;
      }
      if (c.next >= c.lines.size()) continue;
      const std::size_t at = c.next++;
      if (std::find(c.report_lines.begin(), c.report_lines.end(), at) != c.report_lines.end()) {
        c.capturing = true;
        c.asked = std::chrono::steady_clock::now();
      }
      Say(c, c.lines[at]);
    }
  }

  int port_;
  int epoll_ = -1;
  std::vector<std::unique_ptr<Caller>> callers_;
};

}  // namespace cirra::testing
