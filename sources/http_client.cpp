/*
 * Makes an HTTP GET with libcurl and follows redirects itself, putting each one to RedirectPolicy.
 * HttpGet runs a loop: SetUp fills the handle, OnHeader and OnBody collect one hop's answer in an
 * Exchange, and Redirect decides whether that hop is final. Failed or Answered then turns the
 * Exchange into the caller's HttpAnswer. HttpGlobalInit has to run before threads start making
 * requests.
 */
#include "sources/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "console/kit.h"
#include "sources/redirect_policy.h"

namespace cirra::sources {
namespace {

// Belongs to one hop, so headers and body of a redirect do not leak into the next answer.
struct Exchange {
  std::size_t max_body = 0;
  bool too_big = false;
  std::string body;
  std::string content_type, etag, last_modified, cache_control, expires, date, retry_after;
};

// libcurl passes the body in pieces. Returning fewer bytes than it gave makes it stop with a write
// error, which too_big later tells apart from other failures.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  if (x->body.size() + n > x->max_body) {
    x->too_big = true;
    return 0;  // ends the transfer
  }
  x->body.append(data, n);
  return n;
}

// libcurl calls this during the transfer, and a value other than 0 aborts it; that is how another
// thread can cancel a request.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// Gets one header line per call; a line without a colon, such as HTTP/1.1 200 OK, is skipped. It
// must return n in full, though it reads only the first 1024 bytes, or libcurl aborts.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  std::string line(data, std::min<std::size_t>(n, 1024));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = LowerString(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  value.erase(0, value.find_first_not_of(' '));
  if (value.size() > 200) value.resize(200);
  if (name == "content-type") x->content_type = LowerString(value);
  else if (name == "etag") x->etag = value;
  else if (name == "last-modified") x->last_modified = value;
  else if (name == "cache-control") x->cache_control = LowerString(value);
  else if (name == "expires") x->expires = value;
  else if (name == "date") x->date = value;
  else if (name == "retry-after") x->retry_after = value;
  return n;
}

// Measuring from the server's own Date keeps a wrong local clock out of the result. The local time
// serves when Date is missing or unreadable.
std::time_t ServerNow(const Exchange& x) {
  std::time_t now = x.date.empty() ? -1 : curl_getdate(x.date.c_str(), nullptr);
  return now < 0 ? std::time(nullptr) : now;
}

// Seconds the answer stays fresh: Cache-Control max-age (no-cache and
// no-store: 0), else Expires against Date (or now); -1 when neither says.
std::int64_t Lifetime(const Exchange& x) {
  if (x.cache_control.find("no-cache") != std::string::npos || x.cache_control.find("no-store") != std::string::npos)
    return 0;
  if (std::size_t p = x.cache_control.find("max-age="); p != std::string::npos) {
    std::int64_t v = 0;
    bool any = false;
    for (std::size_t i = p + 8; i < x.cache_control.size() && x.cache_control[i] >= '0' && x.cache_control[i] <= '9';
         ++i) {
      // Capped at a year after each digit, so a long number cannot overflow.
      v = std::min<std::int64_t>(v * 10 + (x.cache_control[i] - '0'), 365LL * 24 * 3600);
      any = true;
    }
    if (any) return v;
  }
  if (!x.expires.empty()) {
    std::time_t expires = curl_getdate(x.expires.c_str(), nullptr);
    if (expires < 0) return 0;  // an invalid Expires means already expired
    return std::max<std::int64_t>(0, expires - ServerNow(x));
  }
  return -1;
}

// Retry-After as seconds: a number, or an HTTP date against Date.
std::int64_t RetryAfter(const Exchange& x) {
  if (x.retry_after.empty()) return -1;
  // More than 7 digits count as one day, which also keeps stol within its range.
  if (std::all_of(x.retry_after.begin(), x.retry_after.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return x.retry_after.size() > 7 ? 24 * 3600 : std::stol(x.retry_after);
  std::time_t when = curl_getdate(x.retry_after.c_str(), nullptr);
  if (when < 0) return -1;
  return std::clamp<std::int64_t>(when - ServerNow(x), 0, 24 * 3600);
}

// The caller frees the list. curl_slist_append copies each string, so the temporaries may go; with
// no field set the list is null.
curl_slist* Headers(const HttpRequest& r) {
  curl_slist* h = nullptr;
  if (!r.accept.empty()) h = curl_slist_append(h, ("Accept: " + r.accept).c_str());
  if (!r.if_none_match.empty()) h = curl_slist_append(h, ("If-None-Match: " + r.if_none_match).c_str());
  if (!r.if_modified_since.empty()) h = curl_slist_append(h, ("If-Modified-Since: " + r.if_modified_since).c_str());
  return h;
}

// libcurl copies the string options but keeps only the pointers to headers, x and r.cancel, so
// these must live until the transfer ends.
void SetUp(CURL* c, const HttpRequest& r, const std::string& url, curl_slist* headers,
           std::chrono::milliseconds timeout, Exchange& x) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_USERAGENT, r.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(timeout.count(), 10000)));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed by hand, under the policy
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!r.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, r.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_body));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  if (r.cancel != nullptr) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, r.cancel);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
}

}  // namespace

void HttpGlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }

// Bytes outside printable ASCII turn into spaces, so a line break cannot split a message; a
// two-byte é becomes two spaces. After 200 characters the rest is replaced by three dots.
std::string Quote(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (out.size() >= 200) {
      out += "...";
      break;
    }
    out += c >= 0x20 && c < 0x7F ? c : ' ';
  }
  return out;
}

// For a single part of a URL, not a whole one, since slashes are escaped too: a b/c becomes
// a%20b%2Fc.
std::string UrlEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Lowers the case and drops port 443 of https and 80 of http, so that equal origins compare equal
// as text. Gives an empty string for another scheme, no host, or user info before an @.
std::string UrlOrigin(const std::string& url) {
  std::string lower = LowerString(url.substr(0, std::min<std::size_t>(url.size(), 300)));
  std::size_t scheme_end = lower.find("://");
  if (scheme_end == std::string::npos) return {};
  std::string scheme = lower.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return {};
  std::size_t host_end = lower.find_first_of("/?#", scheme_end + 3);
  std::string host = lower.substr(scheme_end + 3,
                                  host_end == std::string::npos ? std::string::npos : host_end - scheme_end - 3);
  if (host.empty() || host.find('@') != std::string::npos) return {};
  if (scheme == "https" && host.size() > 4 && host.compare(host.size() - 4, 4, ":443") == 0)
    host.resize(host.size() - 4);
  if (scheme == "http" && host.size() > 3 && host.compare(host.size() - 3, 3, ":80") == 0) host.resize(host.size() - 3);
  return scheme + "://" + host;
}

namespace {

// Why a request that libcurl ended with rc failed.
void Failed(CURLcode rc, const Exchange& x, const char* error, std::size_t max_body, HttpAnswer& a) {
  // OnBody's refusal arrives here as a plain write error, so too_big is tested before libcurl's
  // own text is used.
  if (x.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
    a.error = "the answer is larger than " + std::to_string(max_body / 1024) + " KB";
    a.refused = true;
  } else {
    a.error = Quote(error[0] != '\0' ? error : curl_easy_strerror(rc));
  }
}

enum class Hop { kNone, kFollow, kRefused };

// A redirect of the answer: followed (url moved on to its target), refused
// (a's error says why), or none (the answer is the server's last word).
Hop Redirect(CURL* c, long status, const RedirectPolicy& policy, std::string& url, HttpAnswer& a) {
  // A 304 is not a redirect but the answer to If-None-Match or If-Modified-Since.
  if (status < 300 || status >= 400 || status == 304) return Hop::kNone;
  char* location = nullptr;
  // Gives the target as an absolute URL, but the string belongs to the handle, so it is copied
  // before the next reset.
  curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
  if (location == nullptr) return Hop::kNone;
  const std::string to = location;
  if (a.redirects == 3) {
    a.error = "more than 3 redirects";
    a.refused = true;
    return Hop::kRefused;
  }
  if (std::string why = policy.Refusal(url, to); !why.empty()) {
    a.error = "redirect refused " + why;
    a.refused = true;
    a.redirect_to = Quote(to);
    return Hop::kRefused;
  }
  ++a.redirects;
  url = to;
  return Hop::kFollow;
}

void Answered(long status, Exchange& x, HttpAnswer& a) {
  a.status = static_cast<int>(status);
  a.body = std::move(x.body);
  a.content_type = Quote(x.content_type);
  a.etag = Quote(x.etag);
  a.last_modified = Quote(x.last_modified);
  a.lifetime_s = Lifetime(x);
  a.retry_after_s = RetryAfter(x);
}

}  // namespace

HttpAnswer HttpGet(const HttpRequest& request) {
  using Clock = std::chrono::steady_clock;
  HttpAnswer a;
  // One deadline for all hops: with a 10 s timeout and 4 s spent on a redirect, the next hop has 6
  // s.
  const auto deadline = Clock::now() + request.timeout;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    a.error = "libcurl could not start a request";
    return a;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(Headers(request), curl_slist_free_all);
  const RedirectPolicy policy(request.own_urls);
  std::string url = request.url;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      a.error = "no time left for the request";
      return a;
    }
    Exchange x;
    x.max_body = request.max_body;
    CURL* c = curl.get();
    // Drops the options of the last hop, whose Exchange and error buffer are gone by now, but
    // keeps open connections for reuse.
    curl_easy_reset(c);
    SetUp(c, request, url, headers.get(), left, x);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(c);
    // Set before Redirect moves url on, so after a refused redirect it names the address that sent
    // it.
    a.url = url;
    if (rc != CURLE_OK) {
      Failed(rc, x, error, request.max_body, a);
      return a;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const Hop hop = Redirect(c, status, policy, url, a);
    if (hop == Hop::kRefused) return a;
    if (hop == Hop::kFollow) continue;
    // Any other status, 404 or 500 included, is an answer and leaves error empty.
    Answered(status, x, a);
    return a;
  }
}

}  // namespace cirra::sources
