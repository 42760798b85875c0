// Loopback helpers for tests and benchmarks that dial real sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

namespace cirra::testing {

// Under ThreadSanitizer a host name cannot be looked up in the background:
// glibc starts getaddrinfo_a's thread where the sanitizer does not see it,
// and the first allocation there crashes the test. The tests that dial a
// name leave it out then (numeric addresses go the same way otherwise).
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kNameLookupsUnseen = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kNameLookupsUnseen = true;
#else
inline constexpr bool kNameLookupsUnseen = false;
#endif
#else
inline constexpr bool kNameLookupsUnseen = false;
#endif

// A TCP listener on 127.0.0.1 (or ::1) at a port the system picks.
class LoopbackListener {
 public:
  explicit LoopbackListener(bool ipv6 = false, int backlog = 4) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fd_ = fd;
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage s{};
    socklen_t len = 0;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) {
      Close();
      return;
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  }
  ~LoopbackListener() { Close(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // False when the address could not be had (no IPv6 loopback, say).
  bool listening() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }

  // The next connection, or -1 when none came within the bound.
  int Accept(std::chrono::milliseconds bound = std::chrono::seconds(3)) {
    const int fd = fd_;
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(bound.count())) <= 0) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

  // Stops listening: later connections are refused, and an Accept
  // waiting in another thread returns.
  void Close() {
    const int fd = fd_.exchange(-1);
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

 private:
  std::atomic<int> fd_{-1};  // Close may come from another thread than Accept
  int port_ = 0;
};

// A connection to 127.0.0.1:port, or -1 when it was refused.
inline int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A loopback port where nobody listens: a connection to it is refused.
inline int RefusingPort() {
  int port = 0;
  {
    LoopbackListener gone;
    port = gone.port();
  }
  return port;
}

}  // namespace cirra::testing
