/*
 * Get carries every request: it looks in memory first, then loops through the origin's gate, the
 * network call and the handling of the status until it has an answer to return. A 200 is stored
 * with its validators, a 304 renews the stored copy, and a passing fault leads to a wait and
 * another try. One mutex guards the stored answers, their recency list, the byte count and the
 * gates; it is released before sleeping or going to the network, so stored answers may change
 * while a request is out. Answers marked for disk are loaded at construction and rewritten while
 * the mutex is held.
 */
#include "sources/web.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "sources/atomic_file.h"

namespace cirra::sources {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Crossing either this or the entry limit starts eviction. Only body bytes are counted, not URLs
// or header values.
constexpr std::size_t kMaxHeldBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxHeld = 512;
// LoadDisk ignores a larger file as a whole rather than reading part of it.
constexpr std::size_t kMaxDiskBytes = 4 * 1024 * 1024;

std::string Detail(const std::string& body) {
  // Parsing without exceptions gives a discarded value for text that is not JSON; it is no object,
  // so the result is empty.
  json j = json::parse(body, nullptr, false);
  if (j.is_object()) {
    // The first key holding a string wins: {"error": true, "reason": "bad"} gives the reason,
    // since error is a boolean there.
    for (const char* key : {"detail", "reason", "error", "title"}) {
      auto it = j.find(key);
      if (it != j.end() && it->is_string()) return Quote(it->get<std::string>());
    }
  }
  return {};
}

// Sleeps until t, waking early when cancel is set.
void SleepUntil(Clock::time_point t, const std::atomic<bool>* cancel) {
  while (Clock::now() < t) {
    if (cancel != nullptr && cancel->load()) return;
    // Slices of at most 50 ms bound how long a set cancel flag goes unnoticed.
    std::this_thread::sleep_for(std::min<Clock::duration>(t - Clock::now(), std::chrono::milliseconds(50)));
  }
}

// A reply with what an answer says but its body.
WebReply ReplyWithoutBody(const HttpAnswer& a) {
  // The body is left out because after a 304 it comes from memory; Get moves the answer's own body
  // in only after that check.
  WebReply r;
  r.status = a.status;
  r.error = a.error;
  r.content_type = a.content_type;
  r.redirects = a.redirects;
  r.refused = a.refused;
  r.redirect_to = a.redirect_to;
  r.retry_after_s = a.retry_after_s;
  return r;
}

}  // namespace

bool WebReply::retryable() const {
  if (status == 0) return !refused;
  return status == 429 || status >= 500;
}

std::string WebReply::Fault(const std::string& what) const {
  if (status == 0) return what + ": " + error;
  std::string f = what + ": HTTP " + std::to_string(status);
  std::string detail = Detail(body);
  if (!detail.empty()) f += ": " + detail;
  // Zero is a real Retry-After value, so only a negative one counts as absent.
  if (retry_after_s >= 0) f += " (retry after " + std::to_string(retry_after_s) + " s)";
  return f;
}

Web::Web(WebOptions options) : options_(std::move(options)) { LoadDisk(); }

Web::~Web() = default;

void Web::SetLimit(const std::string& origin, HostLimit limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The key must be spelled as UrlOrigin spells it, or Get will use another gate. Send times and a
  // pause already recorded stay in force.
  gates_[origin].limit = limit;
}

// A sliding window over the send times. With 2 requests per 60 s, sent at 0 s and 10 s, a third
// asked for at 20 s waits until 60 s. After each sleep the gate is checked again, since another
// thread may have taken the free slot.
bool Web::Pass(const std::string& origin, Clock::time_point deadline, std::string& why) {
  for (;;) {
    Clock::time_point until;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Gate& g = gates_[origin];
      const auto now = Clock::now();
      while (!g.sent.empty() && now - g.sent.front() >= g.limit.window) g.sent.pop_front();
      if (g.paused_until > now) {
        until = g.paused_until;
        why = "the server asked to wait (Retry-After) past the deadline";
      } else if (g.limit.requests > 0 && static_cast<int>(g.sent.size()) >= g.limit.requests) {
        until = g.sent.front() + g.limit.window;
        why = "the host's limit of " + std::to_string(g.limit.requests) + " requests in " +
              std::to_string(g.limit.window.count() / 1000) + " s is reached until past the deadline";
      } else {
        // Check and record happen under one lock, so two threads cannot both take the last slot.
        // The slot stays used even if the request then fails.
        g.sent.push_back(now);
        return true;
      }
    }
    // Gives up at once when the wait would overrun, instead of sleeping up to the deadline.
    if (until > deadline) return false;
    SleepUntil(until, options_.cancel);
    if (options_.cancel != nullptr && options_.cancel->load()) {
      why = "shutting down";
      return false;
    }
  }
}

void Web::Pause(const std::string& origin, std::chrono::seconds for_how_long) {
  std::lock_guard<std::mutex> lock(mutex_);
  Gate& g = gates_[origin];
  // Taking the later time keeps a short Retry-After from cutting an earlier, longer pause.
  g.paused_until = std::max(g.paused_until, Clock::now() + for_how_long);
}

void Web::Touch(Held& h, const std::string& url) {
  // Erasing invalidates h.lru, so it has to be pointed at the new front node before anyone uses it
  // again.
  lru_.erase(h.lru);
  lru_.push_front(url);
  h.lru = lru_.begin();
}

void Web::Evict() {
  // Goes from the least recently used end, so an entry just added is the last to go; it still goes
  // if its body alone exceeds the byte limit.
  while ((held_.size() > kMaxHeld || held_bytes_ > kMaxHeldBytes) && !lru_.empty()) {
    auto it = held_.find(lru_.back());
    lru_.pop_back();
    if (it == held_.end()) continue;
    held_bytes_ -= it->second.body.size();
    held_.erase(it);
  }
}

void Web::Keep(const std::string& url, const HttpAnswer& a, const WebAsk& ask) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, fresh] = held_.try_emplace(url);
  Held& h = it->second;
  if (fresh) {
    lru_.push_front(url);
    h.lru = lru_.begin();
  } else {
    // The old body's size must come off before the body is replaced, or held_bytes_ would drift.
    held_bytes_ -= h.body.size();
    Touch(h, url);
  }
  h.body = a.body;
  h.content_type = a.content_type;
  h.etag = a.etag;
  h.last_modified = a.last_modified;
  // The steady clock measures age within this run; the Unix time is what can be written to disk
  // and understood after a restart.
  h.stored = Clock::now();
  h.stored_unix = std::time(nullptr);
  h.lifetime_s = a.lifetime_s;
  h.keep = ask.keep;
  h.on_disk = ask.on_disk && ask.keep.count() > 0;
  held_bytes_ += h.body.size();
  // h may be gone after this call. Evicting before saving also leaves evicted answers out of the
  // file.
  Evict();
  if (ask.on_disk) SaveDisk();
}

void Web::Forget(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_.find(url);
  if (it == held_.end()) return;
  // Read before the erase, which destroys the entry.
  bool disk = it->second.on_disk;
  held_bytes_ -= it->second.body.size();
  lru_.erase(it->second.lru);
  held_.erase(it);
  if (disk) SaveDisk();
}

HttpRequest Web::Request(const std::string& url, const WebAsk& ask) const {
  // The timeout and validators are not set here: FromMemory adds the validators, and Get sets the
  // timeout anew for each try.
  HttpRequest q;
  q.url = url;
  q.user_agent = options_.user_agent;
  q.accept = ask.accept;
  q.max_body = options_.max_body;
  q.own_urls = options_.own_urls;
  q.ca_file = options_.ca_file;
  q.cancel = options_.cancel;
  return q;
}

bool Web::FromMemory(const std::string& url, const WebAsk& ask, HttpRequest& q, WebReply& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_.find(url);
  if (it == held_.end()) return false;
  Held& h = it->second;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - h.stored);
  // The longest of the four periods wins. With no server lifetime (-1, taken as 0), no keep and a
  // min_fresh of 60 s, an answer aged 59 s is reused and one aged 60 s is asked for again.
  const std::chrono::seconds fresh_for = std::max(
      {std::chrono::seconds(std::max<std::int64_t>(h.lifetime_s, 0)), h.keep, ask.keep, options_.min_fresh});
  Touch(h, url);
  if (age < fresh_for) {
    r.status = 200;
    r.body = h.body;
    r.content_type = h.content_type;
    r.from_memory = true;
    r.age_s = age.count();
    return true;
  }
  q.if_none_match = h.etag;
  q.if_modified_since = h.last_modified;
  return false;
}

bool Web::NotModified(const std::string& url, const HttpAnswer& a, WebReply& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_.find(url);
  // The entry can have been evicted or forgotten while the request was out.
  if (it == held_.end()) return false;
  it->second.stored = Clock::now();
  it->second.stored_unix = std::time(nullptr);
  // A 304 without a lifetime leaves the earlier one in place.
  if (a.lifetime_s >= 0) it->second.lifetime_s = a.lifetime_s;
  r.status = 200;
  r.body = it->second.body;
  r.content_type = it->second.content_type;
  r.not_modified = true;
  return true;
}

WebReply Web::Get(const std::string& url, const WebAsk& ask, Clock::time_point deadline,
                  const std::function<void(const std::string&)>& note) {
  WebReply r;
  HttpRequest q = Request(url, ask);
  if (FromMemory(url, ask, q, r)) return r;
  const std::string origin = UrlOrigin(url);
  std::chrono::milliseconds pause = options_.backoff;
  for (int attempt = 1;; ++attempt) {
    std::string why;
    if (!Pass(origin, deadline, why)) {
      // Drops what an earlier try left in r, so the caller sees status 0 and the gate's reason.
      r = WebReply{};
      r.error = why;
      return r;
    }
    // Computed after the gate, so time spent waiting there is taken from the request's own time.
    q.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    ++requests_;
    HttpAnswer a = HttpGet(q);
    r = ReplyWithoutBody(a);
    if (a.status == 304 && NotModified(url, a, r)) return r;
    r.body = std::move(a.body);
    if (r.status == 200) {
      HttpAnswer kept = a;
      kept.body = r.body;
      Keep(url, kept, ask);
      return r;
    }
    // This holds back every caller of the origin, not just this one, for at most a day.
    if ((r.status == 429 || r.status == 503) && r.retry_after_s >= 0)
      Pause(origin, std::chrono::seconds(std::min<std::int64_t>(r.retry_after_s, 24 * 3600)));
    const auto wait = r.retry_after_s >= 0 ? std::chrono::milliseconds(r.retry_after_s * 1000) : pause;
    // With 3 attempts and a 500 ms backoff, the waits are 500 ms and 1000 ms, and the third
    // failure is returned. A wait that would reach the deadline is not begun.
    const bool again = r.retryable() && attempt < options_.attempts && Clock::now() + wait < deadline &&
                       !(options_.cancel != nullptr && options_.cancel->load());
    if (note && r.retryable()) note(r.Fault(url) + (again ? " (trying again)" : ""));
    if (!again) return r;
    SleepUntil(Clock::now() + wait, options_.cancel);
    pause *= 2;
  }
}

void Web::LoadDisk() {
  if (options_.disk_file.empty()) return;
  std::error_code ec;
  auto size = std::filesystem::file_size(options_.disk_file, ec);
  if (ec || size > kMaxDiskBytes) return;
  std::ifstream in(options_.disk_file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  json j = json::parse(bytes.str(), nullptr, false);
  if (!j.is_object()) return;
  const std::int64_t now_unix = std::time(nullptr);
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& item : j.items()) {
    const std::string url = item.key();
    const json& e = item.value();
    if (!e.is_object()) continue;
    // A missing or wrongly typed field reads as empty, or as 0 for numbers, so an entry without a
    // valid keep is skipped below.
    auto str = [&](const char* k) {
      auto it = e.find(k);
      return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto num = [&](const char* k) {
      auto it = e.find(k);
      return it != e.end() && it->is_number_integer() ? it->get<std::int64_t>() : std::int64_t{0};
    };
    const std::int64_t stored = num("stored"), keep = num("keep");
    // With stored 1000 and keep 600, the entry loads at 1500 but not at 1600. One stamped in the
    // future is skipped too.
    if (keep <= 0 || stored > now_unix || stored + keep <= now_unix) continue;
    Held h;
    h.body = str("body");
    h.content_type = str("contentType");
    h.etag = str("etag");
    h.last_modified = str("lastModified");
    h.stored_unix = stored;
    // Moves the stored time onto this run's steady clock, so that FromMemory computes the true
    // age.
    h.stored = now - std::chrono::seconds(now_unix - stored);
    h.keep = std::chrono::seconds(keep);
    h.on_disk = true;
    lru_.push_front(url);
    h.lru = lru_.begin();
    held_bytes_ += h.body.size();
    held_.emplace(url, std::move(h));
  }
}

void Web::SaveDisk() {
  if (options_.disk_file.empty() || !options_.write_disk) return;
  json j = json::object();
  for (const auto& [url, h] : held_) {
    if (!h.on_disk) continue;
    j[url] = {{"body", h.body},          {"contentType", h.content_type},
              {"etag", h.etag},          {"lastModified", h.last_modified},
              {"stored", h.stored_unix}, {"keep", h.keep.count()}};
  }
  std::string error;
  // The replace handler substitutes invalid UTF-8 in a body, where the default would throw.
  writer_.Write(options_.disk_file, j.dump(1, ' ', false, json::error_handler_t::replace), error);
}

}  // namespace cirra::sources
