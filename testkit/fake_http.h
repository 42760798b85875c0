// A fake HTTP server on 127.0.0.1 for the tests and benchmarks: each
// connection gets one reply from the handler and is closed; a test can
// put any reply (a fault) in front of the handler's. Every request is
// recorded with its headers.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/kit.h"
#include "testkit/net.h"

namespace cirra::testing {

// One thread accepts connections and starts a further thread for each, which reads the request,
// records it, asks the override and then the handler, and sends the reply. The mutex guards only
// the recorded requests and the override. Handler and override run outside it, possibly on several
// threads at once, so whatever state they share needs its own protection.
class FakeHttp {
 public:
  struct Request {
    std::string path;                            // with its query
    std::map<std::string, std::string> headers;  // names in lower case
    // The path without its query.
    std::string Path() const { return path.substr(0, path.find('?')); }
    // A query value, percent-decoded; empty when not given.
    std::string Query(const std::string& key) const {
      std::size_t q = path.find('?');
      if (q == std::string::npos) return {};
      std::string query = path.substr(q + 1);
      // For the last pair end is query.size(), so pos becomes one more and the loop stops.
      for (std::size_t pos = 0; pos <= query.size();) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(pos, end - pos);
        pos = end + 1;
        // Matching the key with its "=" at the start keeps "lat" from matching "latitude=5". Keys
        // are compared undecoded, and the first match wins.
        if (pair.rfind(key + "=", 0) != 0) continue;
        std::string v = pair.substr(key.size() + 1), out;
        for (std::size_t i = 0; i < v.size(); ++i) {
          // "x%20y" and "x+y" both give "x y"; a "%" with fewer than two characters after it stays
          // as it is.
          if (v[i] == '%' && i + 2 < v.size()) {
            out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
          } else {
            out += v[i] == '+' ? ' ' : v[i];
          }
        }
        return out;
      }
      return {};
    }
    std::string Header(const std::string& name) const {
      // Serve stores names in lower case, so name must be given that way too.
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };
  struct Reply {
    Reply() = default;
    Reply(int s, std::string b, std::string type = "application/json", std::vector<std::string> h = {}, int stall = 0)
        : status(s), body(std::move(b)), content_type(std::move(type)), headers(std::move(h)), stall_ms(stall) {}
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::string> headers;  // extra "Name: value" lines
    int stall_ms = 0;                  // wait this long before replying
  };
  using Handler = std::function<Reply(const Request&)>;
  // Asked before the handler: a reply, or nullopt for the handler's.
  using Override = std::function<std::optional<Reply>(const Request&)>;

  explicit FakeHttp(Handler handler) : handler_(std::move(handler)) {
    // Started in the body, when all members exist, because AcceptLoop uses ones declared after
    // accept_.
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~FakeHttp() { Stop(); }
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  int port() const { return listener_.port(); }

  void SetOverride(Override o) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Applies to requests recorded from now on; one already past that point keeps the copy it
    // took. An empty function brings back the handler's replies.
    override_ = std::move(o);
  }
  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so a test can walk it while the server goes on recording.
    return requests_;
  }
  // Requests whose path (with its query) holds text.
  std::size_t Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const Request& r : requests_) n += r.path.find(text) != std::string::npos;
    return n;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }
  // Stops listening (later connections are refused) and ends every reply.
  void Stop() {
    // The exchange lets only the first call through, so the destructor may follow an explicit
    // Stop.
    if (stopped_.exchange(true)) return;
    listener_.Close();
    // The accept thread has to end before workers_ is touched here, since it adds and removes
    // entries without a lock. Joining the workers can take a while: one whose client is silent
    // sits out its 5 s poll.
    if (accept_.joinable()) accept_.join();
    for (Worker& w : workers_) w.thread.join();
    workers_.clear();
  }

 private:
  struct Worker {
    std::thread thread;
    // Shared between the list entry and the thread's lambda, which sets it as its last step.
    std::shared_ptr<std::atomic<bool>> done;
  };

  void AcceptLoop() {
    while (!stopped_) {
      // finished replies are joined as the server goes
      for (auto it = workers_.begin(); it != workers_.end();) {
        // Only finished threads are joined, so a stalled reply does not hold up new connections.
        if (it->done->load()) {
          it->thread.join();
          it = workers_.erase(it);
        } else {
          ++it;
        }
      }
      // The short timeout lets the loop notice stopped_ and collect finished workers even when no
      // client comes.
      int fd = listener_.Accept(std::chrono::milliseconds(50));
      if (fd < 0) continue;
      auto done = std::make_shared<std::atomic<bool>>(false);
      // The lambda owns fd and closes it once, whichever way Serve returns.
      workers_.push_back({std::thread([this, fd, done] {
                            Serve(fd);
                            ::close(fd);
                            *done = true;
                          }),
                          done});
    }
  }

  void Serve(int fd) {
    std::string in;
    char buf[4096];
    // Reads up to the blank line that ends the headers, or about 64 KiB; a request body is not
    // waited for.
    while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      if (in[0] == '\x16') {  // a TLS handshake: answered in plain HTTP, as a plain server does
        static constexpr std::string_view kPlain = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
        (void)!::send(fd, kPlain.data(), kPlain.size(), MSG_NOSIGNAL);
        return;
      }
    }
    Request r;
    std::size_t sp = in.find(' ');
    // The target lies between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    r.path = in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
    for (std::size_t pos = in.find("\r\n") + 2; pos < in.size();) {
      std::size_t end = in.find("\r\n", pos);
      // An empty line marks the end of the headers.
      if (end == pos || end == std::string::npos) break;
      std::string line = in.substr(pos, end - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        name = LowerString(name);
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        // A repeated header keeps its last value.
        r.headers[name] = v == std::string::npos ? std::string() : line.substr(v);
      }
      pos = end + 2;
    }
    Override o;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before replying, so a client that has its reply can count on the request being
      // listed.
      requests_.push_back(r);
      // Copied so that it runs without the lock; an override may then call SetOverride or
      // requests() without deadlock.
      o = override_;
    }
    std::optional<Reply> reply = o ? o(r) : std::nullopt;
    Reply a = reply ? *reply : handler_(r);
    // Waiting in 20 ms steps lets Stop cut a long stall short; the connection then closes without
    // a reply.
    for (int waited = 0; waited < a.stall_ms && !stopped_; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (stopped_ && a.stall_ms > 0) return;
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\n";
    // HTTP gives 204 and 304 no body, so a body set in the reply is dropped along with its
    // headers.
    if (a.status != 204 && a.status != 304)
      out += "Content-Type: " + a.content_type + "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const std::string& h : a.headers) out += h + "\r\n";
    out += "\r\n";
    if (a.status != 204 && a.status != 304) out += a.body;
    for (std::string_view rest = out; !rest.empty();) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that has
      // gone an error here instead of a SIGPIPE that would end the test process.
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  Handler handler_;
  LoopbackListener listener_{false, 64};
  std::atomic<bool> stopped_{false};
  std::thread accept_;
  std::list<Worker> workers_;  // only the accept thread touches it until Stop
  mutable std::mutex mutex_;
  Override override_;
  std::vector<Request> requests_;
};

}  // namespace cirra::testing
