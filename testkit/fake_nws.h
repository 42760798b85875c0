// A fake National Weather Service API on 127.0.0.1 for the tests: it
// serves product collections and products in the API's JSON-LD shapes,
// and a test can put any reply (a fault) in front of them. Each
// connection gets one reply and is closed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/kit.h"
#include "testkit/net.h"

namespace cirra::testing {

// Answers HTTP requests with a thread per connection: the accept loop hands each socket to a
// worker, which reads one request, records it, asks the override and, when that gives nothing,
// builds the reply from the stored products. Tests change the products, headers and override while
// workers read them, so one mutex guards that shared state. A request is recorded before its reply
// is made, so a test that has received a reply will find its request in the record. Stop, which
// the destructor also runs, ends accepting before it joins the workers, and nothing starts the
// server again.
class FakeNws {
 public:
  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };
  struct Reply {
    Reply() = default;
    Reply(int s, std::string b, std::string type = "application/ld+json", std::vector<std::string> h = {},
          int stall = 0)
        : status(s), body(std::move(b)), content_type(std::move(type)), headers(std::move(h)), stall_ms(stall) {}
    int status = 200;
    std::string body;
    std::string content_type = "application/ld+json";
    std::vector<std::string> headers;  // extra "Name: value" lines
    int stall_ms = 0;                  // wait this long before replying
  };
  // Asked before the products: a reply, or nullopt for the normal one.
  using Override = std::function<std::optional<Reply>(const Request&)>;

  FakeNws() {
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~FakeNws() { Stop(); }
  FakeNws(const FakeNws&) = delete;
  FakeNws& operator=(const FakeNws&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

  // Adds a product to the collection of its type and location.
  void Product(const std::string& type, const std::string& location, const std::string& id,
               const std::string& issued, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    products_[id] = {type, location, issued, text};
  }
  // An empty function restores the normal replies, since Serve tests the copy it takes before
  // calling it.
  void SetOverride(Override o) {
    std::lock_guard<std::mutex> lock(mutex_);
    override_ = std::move(o);
  }
  // Extra header lines on every normal reply (caching headers).
  void SetHeaders(std::vector<std::string> h) {
    std::lock_guard<std::mutex> lock(mutex_);
    headers_ = std::move(h);
  }
  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Stops listening (later connections are refused) and ends every reply.
  void Stop() {
    // The exchange lets only the first call do the joining, so a test may call Stop itself and the
    // destructor's later call returns at once.
    if (stopped_.exchange(true)) return;
    listener_.Close();
    // The accept thread must end before the loop below, because it is the one that appends to
    // workers_ and would otherwise change the vector during the walk.
    if (accept_.joinable()) accept_.join();
    for (std::thread& t : workers_) t.join();
  }

 private:
  struct Stored {
    std::string type, location, issued, text;
  };

  void AcceptLoop() {
    while (!stopped_) {
      // The short wait brings the loop back to check stopped_ even when no client connects.
      int fd = listener_.Accept(std::chrono::milliseconds(50));
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] {
        Serve(fd);
        ::close(fd);
      });
    }
  }

  void Serve(int fd) {
    std::string in;
    char buf[4096];
    // Reading ends at the blank line after the headers, so a request body is never interpreted.
    // The size is checked before each read, so the buffer can pass 65536 by just under one
    // 4096-byte read.
    while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      // The 5 seconds apply to each wait, not to the whole request, and a silent client is dropped
      // without a reply or a record.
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
    // For "GET /products/x HTTP/1.1" the spaces are at 3 and 15, so the path is the 11 characters
    // from 4. A query string stays part of it.
    r.path = in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
    for (std::size_t pos = in.find("\r\n") + 2; pos < in.size();) {
      std::size_t end = in.find("\r\n", pos);
      if (end == pos || end == std::string::npos) break;
      std::string line = in.substr(pos, end - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        // Lower-case names let tests look a header up whatever case the client sent. A repeated
        // header keeps its last value.
        const std::string name = LowerString(line.substr(0, colon));
        r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      pos = end + 2;
    }
    Override o;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(r);
      // The override is copied here and called after the lock is released, so it may stall or call
      // requests() or SetOverride without deadlocking on the non-recursive mutex.
      o = override_;
    }
    std::optional<Reply> reply = o ? o(r) : std::nullopt;
    Reply a = reply ? *reply : Normal(r);
    // Sleeping in steps of 20 ms lets Stop cut a long stall short. A stall of 50 takes three
    // steps, so at least 60 ms, and a stalled reply is dropped once the server is stopped.
    for (int waited = 0; waited < a.stall_ms && !stopped_; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (stopped_ && a.stall_ms > 0) return;
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.content_type +
                      "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    for (const std::string& h : a.headers) out += h + "\r\n";
    out += "\r\n" + a.body;
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a client that has hung up into an error return instead of a SIGPIPE that would end the test
    // process.
    for (std::string_view rest = out; !rest.empty();) {
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  static Reply Problem(int status, const std::string& detail) {
    nlohmann::json j = {{"title", "Not Found"}, {"status", status}, {"detail", detail}};
    return {status, j.dump(), "application/problem+json", {}, 0};
  }

  Reply Normal(const Request& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string types = "/products/types/";
    // This prefix must be tested before "/products/", which matches these paths too.
    // "/products/types/ZFP/locations/MFL" gives type "ZFP" from the first segment and location
    // "MFL" from the last; what lies between is not checked.
    if (r.path.rfind(types, 0) == 0) {
      std::string rest = r.path.substr(types.size());
      std::string type = rest.substr(0, rest.find('/'));
      std::string location = rest.substr(rest.rfind('/') + 1);
      nlohmann::json graph = nlohmann::json::array();
      // The map is walked in id order, so the collection is sorted by id and not by issue time. No
      // match gives a 200 with an empty graph, not a 404.
      for (const auto& [id, p] : products_)
        if (p.type == type && p.location == location)
          graph.push_back({{"@id", url() + "/products/" + id}, {"id", id}, {"wmoCollectiveId", "FPUS52"},
                           {"issuingOffice", "K" + location}, {"issuanceTime", p.issued},
                           {"productCode", type}, {"productName", "Zone Forecast Product"}});
      nlohmann::json j = {{"@context", {{"@version", "1.1"}}}, {"@graph", graph}};
      Reply a{200, j.dump(), "application/ld+json", headers_, 0};
      return a;
    }
    const std::string products = "/products/";
    if (r.path.rfind(products, 0) == 0) {
      auto it = products_.find(r.path.substr(products.size()));
      if (it == products_.end()) return Problem(404, "Product not found");
      const Stored& p = it->second;
      nlohmann::json j = {{"@id", url() + r.path}, {"id", it->first}, {"wmoCollectiveId", "FPUS52"},
                          {"issuingOffice", "K" + p.location}, {"issuanceTime", p.issued},
                          {"productCode", p.type}, {"productName", "Zone Forecast Product"},
                          {"productText", p.text}};
      return {200, j.dump(), "application/ld+json", headers_, 0};
    }
    return Problem(404, "No route for " + r.path);
  }

  LoopbackListener listener_{false, 16};
  std::atomic<bool> stopped_{false};
  std::thread accept_;
  std::vector<std::thread> workers_;  // only the accept thread adds, Stop joins after it
  // Guards the four members below; mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Stored> products_;
  std::vector<std::string> headers_;
  Override override_;
  std::vector<Request> requests_;
};

// A zone forecast product as the API gives its text: a "000" line, the
// WMO heading, the AWIPS id, the title, office and time, then segments.
inline std::string SampleZfp(const std::string& office_id, const std::string& zone_line,
                             const std::string& forecast) {
  // The caller's segment sits between two fixed ones, so a reader has to find it by its zone line
  // and stop at its "$$". The forecast needs no trailing newline.
  return "\n000\nFPUS52 K" + office_id + " 240752\nZFP" + office_id +
         "\n\nZone Forecast Product for South Florida\nNational Weather Service Miami FL\n"
         "252 AM EST Thu Dec 24 2026\n\nFLZ063-066-241530-\nGlades-Hendry-\n252 AM EST Thu Dec 24 2026\n\n"
         ".TODAY...Sunny. Highs in the upper 70s.\n.TONIGHT...Clear. Lows in the mid 50s.\n\n$$\n\n" +
         zone_line + "\nMetro Miami-Dade-\nIncluding the city of Miami\n252 AM EST Thu Dec 24 2026\n\n" +
         forecast + "\n\n$$\n\nFLZ075-241530-\nFar South Miami-Dade-\n\n.TODAY...Breezy.\n\n$$\n";
}

}  // namespace cirra::testing
