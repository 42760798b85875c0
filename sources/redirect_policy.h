// Which redirects a source's HTTP requests follow: only from https to
// https, and only to the source's own hosts (the host of its default URL
// and of a base URL the sysop gave in its place). Anything else ends the
// request as a failure the caller logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cirra::sources {

class RedirectPolicy {
 public:
  // The hosts (with their ports) of these URLs are the source's own; a
  // URL that cannot be read adds none.
  explicit RedirectPolicy(const std::vector<std::string>& own_urls);

  // Empty when a redirect from `from` to `to` may be followed; else why
  // not, as a phrase for the log ("to http://... : not https").
  std::string Refusal(std::string_view from, std::string_view to) const;

 private:
  std::vector<std::string> own_;  // "host:port", host in lower case
};

}  // namespace cirra::sources
