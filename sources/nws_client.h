// Fetching National Weather Service text products over HTTP(S) with
// libcurl: the newest product of a type at a location from
//   {base}/products/types/{PRODUCT}/locations/{LOCATION}  (a JSON-LD
//   collection; its "@graph" lists the products)
// and then its text from {base}/products/{id} ("productText").
// Every answer is untrusted: bodies are bounded, JSON is parsed by
// nlohmann::json without exceptions, and every fault becomes one line of
// text saying what went wrong.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "sources/nws_map.h"
#include "sources/nws_text.h"

namespace cirra::sources {

inline constexpr std::string_view kNwsDefaultUrl = "https://api.weather.gov";
inline constexpr std::size_t kNwsMaxBody = 2 * 1024 * 1024;

struct NwsClientOptions {
  std::string base_url = std::string(kNwsDefaultUrl);
  // The API's own URL: its host, and that of base_url, are the hosts a
  // redirect may go to (another source's requests name their own).
  std::string default_url = std::string(kNwsDefaultUrl);
  std::string user_agent;
  std::size_t max_body = kNwsMaxBody;
  // Tries of a request that failed on the network or with a 5xx, and the
  // pause before the second try (doubled for each further one).
  int attempts = 3;
  std::chrono::milliseconds backoff{500};
  // When set and true, a request under way ends at once (shutting down).
  const std::atomic<bool>* cancel = nullptr;
  // The certificates to trust for https in place of the system's (a test's
  // own authority); empty: the system's.
  std::string ca_file;
};

// One HTTP exchange.
struct HttpAnswer {
  int status = 0;             // 0: no answer (error says why)
  std::string error;          // network, TLS, time-out, size or redirect fault
  bool refused = false;       // refused by this side (size, redirect): trying again cannot help
  std::string body;
  std::string last_modified;  // the Last-Modified header, as sent
  std::int64_t lifetime_s = -1;  // freshness from Cache-Control/Expires; -1 when not given
};

// GET url with the NWS headers (User-Agent, Accept: application/ld+json)
// and, when not empty, If-Modified-Since. Ends by timeout at the latest.
// Redirects (at most three) are followed only as RedirectPolicy allows,
// the hosts of options.default_url and options.base_url being the API's.
HttpAnswer HttpGet(const NwsClientOptions& options, const std::string& url,
                   const std::string& if_modified_since, std::chrono::milliseconds timeout);

struct NwsFetch {
  enum class Outcome { kNew, kNotModified, kFailed };
  Outcome outcome = Outcome::kFailed;
  bool retryable = false;  // a network fault or a 5xx
  std::string error;       // one line, for the log
  NwsProductInfo info;
  std::string text;        // productText, as UTF-8
  std::string last_modified;
  std::int64_t lifetime_s = -1;
};

// Fetches the newest product for the entry, retrying network faults and
// 5xx answers with backoff, and ending by the deadline at the latest. A
// 304 to If-Modified-Since is kNotModified. note receives a line for every
// failed try.
NwsFetch FetchNwsProduct(const NwsClientOptions& options, const NwsMapEntry& entry,
                         const std::string& if_modified_since,
                         std::chrono::steady_clock::time_point deadline,
                         const std::function<void(const std::string&)>& note = {});

// Must be called once before any thread fetches (libcurl's global set-up).
void NwsGlobalInit();

}  // namespace cirra::sources
