/*
 * Decides whether a redirect may be followed by comparing origins, each a host in lower case with
 * its port, as read by libcurl's URL parser. The constructor keeps the origins of the source's own
 * URLs, and Refusal reads both ends of a redirect the same way and looks the target up among them.
 * With no readable own URL, every redirect is refused.
 */
#include "sources/redirect_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "console/kit.h"

namespace cirra::sources {
namespace {

struct Url {
  std::string scheme;
  std::string origin;  // "host:port", host in lower case
};

std::string UrlPiece(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so an https URL with
  // :443 and one without give the same origin.
  if (curl_url_get(u, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || text == nullptr) return {};
  std::string s(text);
  curl_free(text);
  return s;
}

// The scheme and origin of an absolute URL; both empty when it is none.
Url Read(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  Url r;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return r;
  std::string host = UrlPiece(u.get(), CURLUPART_HOST);
  std::string port = UrlPiece(u.get(), CURLUPART_PORT);
  if (host.empty() || port.empty()) return r;
  host = LowerString(host);
  r.scheme = UrlPiece(u.get(), CURLUPART_SCHEME);
  r.origin = host + ":" + port;
  return r;
}

}  // namespace

RedirectPolicy::RedirectPolicy(const std::vector<std::string>& own_urls) {
  for (const std::string& url : own_urls) {
    Url u = Read(url);
    if (!u.origin.empty()) own_.push_back(u.origin);
  }
}

std::string RedirectPolicy::Refusal(std::string_view from, std::string_view to) const {
  Url f = Read(from);
  Url t = Read(to);
  std::string where = "to ";
  // The phrase is meant for a log line, so the target is held to 200 characters, and blanks,
  // control characters and bytes from 0x7F up become "_".
  for (char c : to.substr(0, 200)) where += c > 0x20 && c < 0x7F ? c : '_';
  if (t.origin.empty()) return where + ": not a URL";
  if (f.scheme != "https") return where + ": only a request made over https may be redirected";
  if (t.scheme != "https") return where + ": not https";
  if (std::find(own_.begin(), own_.end(), t.origin) == own_.end()) return where + ": not the API's own host";
  return {};
}

}  // namespace cirra::sources
