// The sources' one way to the web: every GET goes through here, so every
// source is a good client alike.
// - Answers are kept in memory and reused while fresh (the server's
//   Cache-Control/Expires, or the least freshness the asker gives, or the
//   default); when stale they are asked for again with their validators
//   (If-None-Match, If-Modified-Since), and a 304 keeps the body held.
//   Answers asked to be kept on disk (the NWS's points: days) survive a
//   restart.
// - One gate per host: at most the host's limit of requests in its window,
//   and after a 429 or 503 with Retry-After, no request to it before then.
// - Network faults, 429 and 5xx are tried again with doubling pauses, or
//   after the server's Retry-After, within the asker's deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sources/atomic_file.h"
#include "sources/http_client.h"

namespace cirra::sources {

struct WebOptions {
  std::string user_agent;
  std::size_t max_body = kMaxBody;
  // Tries of a request that failed on the network, with a 429 or a 5xx,
  // and the pause before the second try (doubled for each further one).
  int attempts = 3;
  std::chrono::milliseconds backoff{500};
  // The shortest time an answer is reused without asking again.
  std::chrono::seconds min_fresh{60};
  // The answers kept on disk; empty: none. Read at start, written when
  // they change, unless write_disk is off.
  std::filesystem::path disk_file;
  bool write_disk = true;
  // The APIs' own URLs, for the redirect policy (SourceUrls::Own), and
  // the certificates to trust (empty: the system's).
  std::vector<std::string> own_urls;
  std::string ca_file;
  const std::atomic<bool>* cancel = nullptr;
};

// A host's published (or chosen) limit: at most requests in every window;
// 0 requests: no limit (a host no source names).
struct HostLimit {
  int requests = 0;
  std::chrono::milliseconds window{60000};
};

struct WebAsk {
  std::string accept = "application/json";
  // Reuse a good answer at least this long without asking again.
  std::chrono::seconds keep{0};
  // Keep the answer on disk too (needs keep).
  bool on_disk = false;
};

struct WebReply {
  int status = 0;  // 0: no answer (error says why)
  std::string error;
  std::string body;
  std::string content_type;
  bool from_memory = false;   // served without a request
  bool not_modified = false;  // the server said 304 to the validators
  bool refused = false;       // a size or redirect fault: not tried again
  int redirects = 0;
  std::string redirect_to;  // where a redirect that was refused pointed
  std::int64_t retry_after_s = -1;
  std::int64_t age_s = 0;  // how old the answer held is

  bool ok() const { return status == 200; }
  // A fault that may pass: no answer (but for a refused one), a 429 or a
  // 5xx.
  bool retryable() const;
  // "what: HTTP 404: <the problem's detail>" or "what: <error>".
  std::string Fault(const std::string& what) const;
};

class Web {
 public:
  explicit Web(WebOptions options);
  ~Web();
  Web(const Web&) = delete;
  Web& operator=(const Web&) = delete;

  // The limit of requests to an origin ("https://aviationweather.gov").
  void SetLimit(const std::string& origin, HostLimit limit);
  // The GET of url, by the deadline at the latest. note gets a line for
  // every failed try.
  WebReply Get(const std::string& url, const WebAsk& ask, std::chrono::steady_clock::time_point deadline,
               const std::function<void(const std::string&)>& note = {});
  // Drops the answer held for url (it is asked for anew next time).
  void Forget(const std::string& url);
  // Requests made to the network so far.
  std::uint64_t requests() const { return requests_; }

 private:
  struct Held {
    std::string body, content_type, etag, last_modified;
    std::chrono::steady_clock::time_point stored{};
    std::int64_t stored_unix = 0;
    std::int64_t lifetime_s = -1;
    std::chrono::seconds keep{0};
    bool on_disk = false;
    std::list<std::string>::iterator lru;
  };
  struct Gate {
    HostLimit limit;
    std::deque<std::chrono::steady_clock::time_point> sent;
    std::chrono::steady_clock::time_point paused_until{};
  };
  // Waits for the host's gate; false (with why) when the deadline comes first.
  bool Pass(const std::string& origin, std::chrono::steady_clock::time_point deadline, std::string& why);
  void Pause(const std::string& origin, std::chrono::seconds for_how_long);
  HttpRequest Request(const std::string& url, const WebAsk& ask) const;
  // An answer held and still fresh, into r; else the held answer's
  // validators go into q.
  bool FromMemory(const std::string& url, const WebAsk& ask, HttpRequest& q, WebReply& r);
  // After a 304: the held answer, stored anew, into r; false when none is held.
  bool NotModified(const std::string& url, const HttpAnswer& a, WebReply& r);
  void Keep(const std::string& url, const HttpAnswer& a, const WebAsk& ask);
  void Touch(Held& h, const std::string& url);
  void Evict();
  void LoadDisk();
  void SaveDisk();  // with mutex_ held

  AtomicFileWriter writer_;
  WebOptions options_;
  mutable std::mutex mutex_;
  std::map<std::string, Held> held_;
  std::list<std::string> lru_;  // most recently used first
  std::size_t held_bytes_ = 0;
  std::map<std::string, Gate> gates_;
  std::atomic<std::uint64_t> requests_{0};
};

}  // namespace cirra::sources
