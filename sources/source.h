// A source of live reports: how the reports of its map lines are gathered
// from the web and shaped into the service's text. Gathering makes the
// requests (through Web) and keeps the answers' bodies a report is made of;
// shaping turns those bodies into the report, reading no clock and making
// no request, so the same bodies always give the same bytes, and a copy of
// the bodies on disk gives the same report after a restart.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/report_map.h"
#include "sources/web.h"

namespace cirra::sources {

// What a gathering may use.
struct GatherContext {
  Web& web;
  std::chrono::steady_clock::time_point deadline;
  std::int64_t now_unix = 0;                     // the wall clock, for how recent an observation is
  std::function<void(const std::string&)> note;  // a line for the log
};

// The bodies gathered for one map line, by name, or the problem met.
struct Gathered {
  std::vector<std::pair<std::string, std::string>> parts;
  std::string problem;     // empty: everything the report needs is here
  std::string fix;         // what the sysop can do about the problem
  bool retryable = false;  // a fault that may pass (network, 429, 5xx)
  std::int64_t retry_after_s = -1;
  bool changed = true;  // false: every answer was the one held before (304 or fresh)

  const std::string* Body(std::string_view name) const;
  void Add(std::string name, std::string body) { parts.emplace_back(std::move(name), std::move(body)); }
  // The problem from a reply that failed, with its retry facts.
  void Fail(const WebReply& reply, const std::string& what, std::string fix_text = {});
};

// A report shaped from gathered bodies.
struct Shaped {
  std::string report;  // the report text; empty with the problem
  std::string problem;
  std::string fix;
  // What the line found, for --check-map and the log: "office MFL, zone
  // FLZ074 (Metro Miami-Dade), ZFP issued 252 AM EST THU DEC 24 2026".
  std::string found;
  // A remark that is no fault ("MFL's newest ZFP names no segment for
  // FLZ074: the point's 12-hour periods are served").
  std::string note;
  std::int64_t time_unix = 0;      // when issued or observed; 0 unknown
  std::int64_t stale_after_s = 0;  // older than this by its own time is stale
};

class Source {
 public:
  virtual ~Source() = default;
  // Every line of the map this source serves, once, before any gathering
  // (to batch stations into one request).
  virtual void Prepare(const std::vector<MapLine>& lines) { (void)lines; }
  // Lines of the same group share requests and are refreshed together.
  virtual std::string Group(const MapLine& line) const = 0;
  // The origin the line's requests go to (one refresh queue per origin).
  virtual std::string Origin(const MapLine& line) const = 0;
  virtual Gathered Gather(const MapLine& line, GatherContext& cx) const = 0;
  virtual Shaped Shape(const MapLine& line, const Gathered& g) const = 0;
};

// The base URLs of the APIs.
struct SourceUrls {
  std::string nws = "https://api.weather.gov";
  std::string aviation = "https://aviationweather.gov";
  std::string open_meteo = "https://api.open-meteo.com";
  std::string geocoding = "https://geocoding-api.open-meteo.com";
  std::string eccc = "https://dd.weather.gc.ca";

  // The APIs' own URLs for the redirect policy: their default URLs and
  // the base URLs given in their place.
  std::vector<std::string> Own() const;
};

// The source of every kind, for one map.
class Sources {
 public:
  Sources(const SourceUrls& urls, const std::vector<MapLine>& map);
  ~Sources();
  const Source& For(ReportKind kind) const;
  // The limits of the APIs' hosts, set on a Web.
  void SetLimits(Web& web) const;
  const SourceUrls& urls() const { return urls_; }

 private:
  SourceUrls urls_;
  std::unique_ptr<Source> nws_, aviation_, world_, canada_;
};

// A URL's base without a trailing "/".
std::string BaseUrl(std::string url);

}  // namespace cirra::sources
