// One HTTP(S) GET with libcurl, as every source makes it: the request's
// headers (User-Agent, Accept, the validators of a copy held), the body
// bounded, the answer's caching headers read, redirects followed by hand
// and only where the policy allows. Every answer is untrusted; every
// fault is one line of text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace cirra::sources {

inline constexpr std::size_t kMaxBody = 2 * 1024 * 1024;

struct HttpRequest {
  std::string url;
  std::string user_agent;
  std::string accept;
  std::string if_none_match;      // an ETag held
  std::string if_modified_since;  // a Last-Modified held
  std::size_t max_body = kMaxBody;
  std::chrono::milliseconds timeout{15000};
  // The APIs' own URLs (their defaults and the base URLs given in their
  // place): a redirect is followed only from https to https and only to
  // their hosts (sources/redirect_policy.h).
  std::vector<std::string> own_urls;
  std::string ca_file;                        // the certificates to trust; empty: the system's
  const std::atomic<bool>* cancel = nullptr;  // set: the transfer ends at once
};

struct HttpAnswer {
  int status = 0;     // 0: no answer (error says why)
  std::string error;  // network, TLS, time-out, size or redirect fault
  std::string body;
  std::string content_type;
  std::string etag;                 // the ETag header, as sent
  std::string last_modified;        // the Last-Modified header, as sent
  std::int64_t lifetime_s = -1;     // freshness from Cache-Control/Expires; -1 when not given
  std::int64_t retry_after_s = -1;  // Retry-After in seconds; -1 when not given
  bool refused = false;             // a fault trying again cannot mend (size, redirect)
  int redirects = 0;                // redirects followed
  std::string redirect_to;          // where a redirect that was not followed pointed
  std::string url;                  // the URL that answered
};

// The GET, ending by request.timeout at the latest (redirects included).
HttpAnswer HttpGet(const HttpRequest& request);

// The origin of a URL: scheme, host and port, lower case
// ("https://api.weather.gov", "http://127.0.0.1:8080"); empty when it is
// no http or https URL. Each origin has a request queue of its own.
std::string UrlOrigin(const std::string& url);
// Printable ASCII only and at most 200 characters: for quoting a server.
std::string Quote(std::string_view s);
// Percent-encodes a query value.
std::string UrlEncode(std::string_view s);

// Must be called once before any thread makes a request.
void HttpGlobalInit();

}  // namespace cirra::sources
