/*
 * Gets the newest text product for a map entry with two GETs, the product list and then the
 * product it names, and reports a fault as a line of text. FetchNwsProduct repeats TryOnce with
 * growing pauses; TryOnce goes through HttpGet, which follows redirects hop by hop with GetOnce,
 * where libcurl's callbacks fill an Exchange. One deadline covers the tries, both requests and
 * their hops, so each step is given only the time left. JSON is read by lenient parsers that
 * return false or an empty string in place of throwing.
 */
#include "sources/nws_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "console/kit.h"
#include "sources/redirect_policy.h"

namespace cirra::sources {
namespace {

using json = nlohmann::json;

// What the callbacks gather during one transfer. libcurl holds a bare pointer to it, so it has to
// outlive curl_easy_perform; the header fields describe the latest response only.
struct Exchange {
  std::size_t max_body = 0;
  bool too_big = false;
  std::string body;
  std::string last_modified;
  std::string cache_control;
  std::string expires;
  std::string date;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  // Tested before the append, so body never grows past max_body. The flag tells GetOnce why the
  // transfer ended, since libcurl itself reports just a write error.
  if (x->body.size() + n > x->max_body) {
    x->too_big = true;
    return 0;  // ends the transfer
  }
  x->body.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  // A non-zero return makes libcurl abort the transfer. The flag is polled, so a cancel takes
  // effect at the next progress call.
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {  // a new response (after a redirect): forget the last one's
    x->last_modified.clear();
    x->cache_control.clear();
    x->expires.clear();
    x->date.clear();
    return n;
  }
  std::size_t colon = line.find(':');
  // A line without a colon, such as the blank one ending the headers, is skipped, but n must still
  // be returned: any other count makes libcurl fail the transfer.
  if (colon == std::string::npos) return n;
  std::string name = LowerString(line.substr(0, colon));
  std::string value(TrimStart(std::string_view(line).substr(colon + 1)));
  if (value.size() > 200) value.resize(200);
  if (name == "last-modified") x->last_modified = value;
  else if (name == "cache-control") x->cache_control = LowerString(value);
  else if (name == "expires") x->expires = value;
  else if (name == "date") x->date = value;
  return n;
}

// Seconds the answer stays fresh: Cache-Control max-age (no-cache and
// no-store: 0), else Expires against Date (or now); -1 when neither says.
std::int64_t Lifetime(const Exchange& x) {
  // Tested first so that these win over a max-age beside them: "max-age=600, no-cache" gives 0.
  if (x.cache_control.find("no-cache") != std::string::npos || x.cache_control.find("no-store") != std::string::npos)
    return 0;
  if (std::size_t p = x.cache_control.find("max-age="); p != std::string::npos) {
    std::int64_t v = 0;
    bool any = false;
    for (std::size_t i = p + 8; i < x.cache_control.size() && x.cache_control[i] >= '0' && x.cache_control[i] <= '9'; ++i) {
      // Capped at one year after each digit, so a long run of digits cannot overflow: 99999999999
      // ends as 31536000.
      v = std::min<std::int64_t>(v * 10 + (x.cache_control[i] - '0'), 365LL * 24 * 3600);
      any = true;
    }
    // A max-age without digits says nothing, and Expires is tried instead.
    if (any) return v;
  }
  if (!x.expires.empty()) {
    std::time_t expires = curl_getdate(x.expires.c_str(), nullptr);
    if (expires < 0) return 0;  // an invalid Expires means already expired
    // Measured against the server's own Date where there is one, so a local clock that is off does
    // not matter: Expires 12:10 with Date 12:00 gives 600. A Date that cannot be read falls back
    // to the local clock, and an Expires in the past gives 0.
    std::time_t now = x.date.empty() ? std::time(nullptr) : curl_getdate(x.date.c_str(), nullptr);
    if (now < 0) now = std::time(nullptr);
    return std::max<std::int64_t>(0, expires - now);
  }
  return -1;
}

// Printable ASCII only and short: for quoting the server in the log.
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

std::string Detail(const std::string& body) {
  // With exceptions off, a body that is not JSON parses to a discarded value, which is no object,
  // so an HTML error page simply yields no detail. A "detail" that is not a string lets "title"
  // have its turn.
  json j = json::parse(body, nullptr, false);
  if (j.is_object()) {
    for (const char* key : {"detail", "title"}) {
      auto it = j.find(key);
      if (it != j.end() && it->is_string()) return Quote(it->get<std::string>());
    }
  }
  return {};
}

std::string StringField(const json& j, const char* key) {
  auto it = j.find(key);
  // A missing key and a value of another type both come back empty, so callers need one test for
  // the two.
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A product id as it may go into a URL path: letters, digits and "-".
bool SafeId(const std::string& id) {
  // The id comes from the server and becomes part of the next URL; a "/" or "?" in it would ask
  // for a different resource.
  if (id.empty() || id.size() > 100) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The request's headers: JSON-LD wanted, and the product list only when
// it changed since the copy held.
curl_slist* RequestHeaders(const std::string& if_modified_since) {
  // The caller owns the list and must keep it until the transfer is over, because libcurl does not
  // copy it.
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/ld+json");
  if (!if_modified_since.empty())
    headers = curl_slist_append(headers, ("If-Modified-Since: " + if_modified_since).c_str());
  return headers;
}

// A GET of url within timeout: HTTP(S) only, redirects not followed (the
// caller follows those the policy allows), the body bounded and gathered
// into x, and the transfer cancelled when options.cancel is set.
void SetUpRequest(CURL* c, const NwsClientOptions& options, const std::string& url, curl_slist* headers,
                  std::chrono::milliseconds timeout, Exchange& x) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  // Keeps libcurl from using signals for its time-outs, which would not suit a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Connecting may take 10 s at most, or the whole timeout if that is shorter: 30 s allows 10, 4 s
  // allows 4.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(timeout.count(), 10000)));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  // Catches a length the server declares up front; OnBody catches a body that grows too large
  // without one.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  if (options.cancel != nullptr) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, options.cancel);
    // libcurl leaves progress calls off by default, so without this OnProgress would never run and
    // cancel would go unseen.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
}

}  // namespace

void NwsGlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }

namespace {

bool IsRedirect(long status) {
  // 304 is left out on purpose of this list: it has to reach TryOnce as an answer, meaning the
  // copy held is current.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET of url, no redirect followed; where it points to in redirect.
HttpAnswer GetOnce(const NwsClientOptions& options, const std::string& url, const std::string& if_modified_since,
                   std::chrono::milliseconds timeout, std::string& redirect) {
  HttpAnswer a;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    a.error = "libcurl could not start a request";
    return a;
  }
  Exchange x;
  x.max_body = options.max_body;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(RequestHeaders(if_modified_since),
                                                                          curl_slist_free_all);
  CURL* c = curl.get();
  SetUpRequest(c, options, url, header_list.get(), timeout, x);
  // Starts empty because libcurl does not fill it for every fault; the generic text for the code
  // is used then.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The limit can trip in OnBody or in libcurl's own check. Both are marked refused, since
    // another try would meet the same limit.
    if (x.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
      a.error = "the answer is larger than " + std::to_string(options.max_body / 1024) + " KB";
      a.refused = true;
    } else {
      a.error = Quote(error[0] != '\0' ? error : curl_easy_strerror(rc));
    }
    return a;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  a.status = static_cast<int>(status);
  a.body = std::move(x.body);
  a.last_modified = Quote(x.last_modified);
  a.lifetime_s = Lifetime(x);
  char* location = nullptr;
  redirect.clear();
  // libcurl gives the target as an absolute URL, even for a relative Location header. The string
  // belongs to the handle, so it is copied before the handle is freed. A redirect status without a
  // target leaves redirect empty.
  if (IsRedirect(status) && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    redirect = location;
  return a;
}

}  // namespace

HttpAnswer HttpGet(const NwsClientOptions& options, const std::string& url,
                   const std::string& if_modified_since, std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  constexpr int kMaxRedirects = 3;
  const RedirectPolicy policy({options.default_url, options.base_url});
  // Fixed once for the whole chain, so redirects cannot stretch the timeout: if the first hop uses
  // 4 s of 10, the next gets 6.
  const auto deadline = steady_clock::now() + timeout;
  std::string at = url;
  for (int hops = 0;; ++hops) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) {
      HttpAnswer a;
      a.error = hops == 0 ? "no time left for the request" : "no time left for the redirect";
      return a;
    }
    std::string redirect;
    HttpAnswer a = GetOnce(options, at, if_modified_since, left, redirect);
    // No target means this is the final answer, whatever its status.
    if (redirect.empty()) return a;
    // A fresh answer with status 0, so HttpFault reports the error text and not the redirect's
    // status, and refused rules out another try.
    HttpAnswer refused;
    refused.refused = true;
    // Hops 0 to 2 may each lead on; a redirect from the fourth GET is refused.
    if (hops == kMaxRedirects) {
      refused.error = "more than " + std::to_string(kMaxRedirects) + " redirects";
      return refused;
    }
    // Judged against the URL that sent the redirect, not the first one, so each hop is checked on
    // its own.
    if (std::string why = policy.Refusal(at, redirect); !why.empty()) {
      refused.error = "redirect refused " + why;
      return refused;
    }
    at = redirect;
  }
}

namespace {

// A request that got no 200 answer: the fault, and whether trying again
// may help (a fault of the connection or of the server, not an answer
// over the size limit or a refusal).
void HttpFault(const HttpAnswer& a, const std::string& what, NwsFetch& f) {
  if (a.status == 0) {
    f.error = what + ": " + a.error;
    f.retryable = !a.refused;
  } else {
    f.error = what + ": HTTP " + std::to_string(a.status);
    std::string detail = Detail(a.body);
    if (!detail.empty()) f.error += ": " + detail;
    // 503 is worth another try; 404, or a redirect status without a target, is not.
    f.retryable = a.status >= 500;
  }
}

// The newest product of a "@graph" list that has an id and an issue time.
const json* NewestProduct(const json& graph, std::string& newest_time) {
  // Points into graph, so the result is valid only while the caller's parsed JSON lives. It stays
  // null when no entry has both fields.
  const json* newest = nullptr;
  for (const json& p : graph) {
    if (!p.is_object()) continue;
    std::string t = StringField(p, "issuanceTime");
    if (StringField(p, "id").empty() || t.empty()) continue;
    // The times are compared as text, which matches time order as long as they share one format
    // and offset: "2026-07-15T20:08" sorts after "2026-07-15T19:55". On a tie the earlier entry in
    // the list stays.
    if (newest == nullptr || t > newest_time) {
      newest = &p;
      newest_time = t;
    }
  }
  return newest;
}

// The id and issue time of the newest product in a product list's body;
// false with the fault in f.error.
bool ReadProductList(const std::string& body, const std::string& list_url, const NwsMapEntry& entry, std::string& id,
                     std::string& newest_time, NwsFetch& f) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    f.error = "product list " + list_url + ": not a JSON object";
    return false;
  }
  auto graph = j.find("@graph");
  if (graph == j.end() || !graph->is_array()) {
    f.error = "product list " + list_url + ": no \"@graph\" array";
    return false;
  }
  const json* newest = NewestProduct(*graph, newest_time);
  if (newest == nullptr) {
    f.error = "product list " + list_url + ": no " + entry.product + " product from " + entry.location +
              " (empty \"@graph\")";
    return false;
  }
  id = StringField(*newest, "id");
  if (!SafeId(id)) {
    f.error = "product list " + list_url + ": product id \"" + Quote(id) + "\" is not a plain id";
    return false;
  }
  return true;
}

// The text and record of a product from its body; false with the fault
// in f.error. An issue time the product lacks is the list's.
bool ReadProduct(const std::string& body, const std::string& product_url, const std::string& id,
                 const std::string& list_time, NwsFetch& f) {
  json p = json::parse(body, nullptr, false);
  if (p.is_discarded() || !p.is_object()) {
    f.error = "product " + product_url + ": not a JSON object";
    return false;
  }
  auto text = p.find("productText");
  if (text == p.end() || !text->is_string() || text->get<std::string>().empty()) {
    f.error = "product " + product_url + ": no \"productText\"";
    return false;
  }
  f.text = text->get<std::string>();
  // The id asked for is recorded, not one read from the body.
  f.info.id = id;
  f.info.issuance_time = StringField(p, "issuanceTime");
  if (f.info.issuance_time.empty()) f.info.issuance_time = list_time;
  f.info.product_code = StringField(p, "productCode");
  f.info.issuing_office = StringField(p, "issuingOffice");
  f.info.product_name = StringField(p, "productName");
  return true;
}

// One try of the two requests: the product list (conditional on ims),
// then the newest product in it.
NwsFetch TryOnce(const NwsClientOptions& options, const NwsMapEntry& entry, const std::string& ims,
                 std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  // Starts as kFailed, so each early return below is a failure unless it sets the outcome first.
  NwsFetch f;
  // Worked out afresh at each call, so the second request gets what the first one left.
  auto left = [&] { return duration_cast<milliseconds>(deadline - steady_clock::now()); };
  const std::string base(TrimEnd(options.base_url, "/"));
  const std::string list_url = base + "/products/types/" + entry.product + "/locations/" + entry.location;
  HttpAnswer list = HttpGet(options, list_url, ims, left());
  if (list.status == 304) {
    f.outcome = NwsFetch::Outcome::kNotModified;
    // A 304 may omit Last-Modified; keeping the value that was sent lets the next request stay
    // conditional.
    f.last_modified = list.last_modified.empty() ? ims : list.last_modified;
    f.lifetime_s = list.lifetime_s;
    return f;
  }
  if (list.status != 200) {
    HttpFault(list, "product list " + list_url, f);
    return f;
  }
  std::string id, newest_time;
  if (!ReadProductList(list.body, list_url, entry, id, newest_time, f)) return f;
  const std::string product_url = base + "/products/" + id;
  HttpAnswer product = HttpGet(options, product_url, "", left());
  if (product.status != 200) {
    HttpFault(product, "product " + product_url, f);
    return f;
  }
  if (!ReadProduct(product.body, product_url, id, newest_time, f)) return f;
  f.outcome = NwsFetch::Outcome::kNew;
  // Both values come from the list's answer, not the product's, because the list is what the next
  // conditional request asks about.
  f.last_modified = list.last_modified;
  f.lifetime_s = list.lifetime_s;
  return f;
}

}  // namespace

NwsFetch FetchNwsProduct(const NwsClientOptions& options, const NwsMapEntry& entry,
                         const std::string& if_modified_since,
                         std::chrono::steady_clock::time_point deadline,
                         const std::function<void(const std::string&)>& note) {
  using namespace std::chrono;
  // With the defaults of 3 tries and 500 ms, the pauses are 500 ms and then 1000 ms.
  milliseconds pause = options.backoff;
  for (int attempt = 1;; ++attempt) {
    NwsFetch f = TryOnce(options, entry, if_modified_since, deadline);
    if (f.outcome != NwsFetch::Outcome::kFailed) return f;
    // No pause is begun that would reach the deadline; the last fault is returned at once instead.
    // The first try is made even if attempts is 0.
    bool again = f.retryable && attempt < options.attempts && steady_clock::now() + pause < deadline;
    // Called on the fetching thread before the pause, and for the last failed try as well.
    if (note) note(f.error + (again ? " (trying again)" : ""));
    if (!again) return f;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

}  // namespace cirra::sources
