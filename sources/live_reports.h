// The live reports of wxsim: every line of the map gathered at start and
// refreshed in the background, kept on disk so that a restart or an outage
// still serves the last good text. One refresh queue per API host (a
// stalled host holds up no other); lines that share requests (one point,
// one office's product, one batch of stations) are refreshed together;
// after the first round the refreshes are spread over the interval
// instead of all falling due at once. A call is answered at once from the
// copy held: it never waits on the network.
//
// Every fault is logged with the map line it concerns and the sysop's fix
// where there is one; a report older than it should be by its own time
// (an observation over 2 hours, a forecast over 24) is logged too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sources/atomic_file.h"
#include "sources/report_map.h"
#include "sources/source.h"
#include "sources/web.h"

namespace cirra::sources {

struct LiveOptions {
  WebOptions web;
  SourceUrls urls;
  std::filesystem::path cache_dir;  // empty: no copies on disk
  std::chrono::seconds refresh{15 * 60};
  // The first pause after a fault that may pass, doubled for each further
  // one up to the refresh interval (a longer Retry-After wins).
  std::chrono::seconds first_backoff{30};
  // The time one group's gathering may take.
  std::chrono::milliseconds bound{30000};
};

struct LiveReport {
  std::string text;               // empty: mapped, but nothing to serve
  bool from_disk = false;         // the copy read at start, not yet refreshed by this run
  std::int64_t fetched_unix = 0;  // when its answers were gathered
  std::int64_t issued_unix = 0;   // the report's own time (0: unknown)
};

class LiveReports {
 public:
  // log is called from any thread, one call at a time.
  using LogFn = std::function<void(const std::string&)>;

  LiveReports(std::vector<MapLine> map, LiveOptions options, LogFn log);
  ~LiveReports();
  LiveReports(const LiveReports&) = delete;
  LiveReports& operator=(const LiveReports&) = delete;

  // Takes the copies on disk that match the map.
  void LoadCopies();
  // Starts one refresh thread per API host: every group is gathered at
  // once, then refreshed as it falls due.
  void Start();
  // Waits until every group has been tried once since Start, at most
  // bound; true when they all have.
  bool WaitFirstRound(std::chrono::milliseconds bound);
  // The report for a type and city, at once: nullopt when the map has no
  // such line; an empty text when there is nothing to serve. With origin,
  // where the text came from, for the log: live (refreshed in this run) or
  // a cached copy, the source and line, the issue time and its age, or
  // why there is none.
  std::optional<LiveReport> Lookup(std::string_view type, std::string_view city, std::string* origin = nullptr) const;
  // Gathers every line once, now, in this thread; the failures, one line
  // each.
  std::vector<std::string> FetchAll();
  // The report of map line i, empty when there is none.
  std::string Report(std::size_t i) const;
  const std::vector<MapLine>& map() const { return map_; }
  // When each group of lines is refreshed next, in the order of their
  // first lines.
  std::vector<std::chrono::steady_clock::time_point> NextRefreshes() const;
  const Web& web() const { return *web_; }

 private:
  struct Slot {
    LiveReport report;
    bool fresh = false;   // refreshed in this run by the last refresh
    std::string problem;  // the last refresh's failure
  };
  std::string Origin(std::size_t i, std::int64_t now_unix) const;
  struct Group {
    std::string key, origin;
    std::vector<std::size_t> lines;
    std::chrono::steady_clock::time_point next{};
    int failures = 0;
    bool tried = false;
  };
  // Gathers and shapes the lines of group g; false when any failed (the
  // failures, one line each, added to failures when given).
  bool Refresh(std::size_t g, std::vector<std::string>* failures = nullptr);
  bool RefreshLine(std::size_t i, std::int64_t& retry_after_s, bool& retryable, std::string* failure);
  void KeepCopy(std::size_t i, const Gathered& g, std::int64_t fetched_unix);
  // The copy of line i read and shaped (empty: made for another line),
  // or the problem that keeps it from being served.
  Shaped ReadCopy(std::size_t i, const std::filesystem::path& file, std::int64_t& fetched, std::string& problem) const;
  void MoveAside(std::size_t i, const std::filesystem::path& from, const std::string& why);
  std::filesystem::path CopyFile(std::size_t i) const;
  void Run(const std::string& origin);
  void StaleCheck(std::size_t i, const Shaped& s, std::int64_t now_unix);

  const std::vector<MapLine> map_;
  LiveOptions options_;
  LogFn log_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<Web> web_;
  std::unique_ptr<Sources> sources_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Slot> slots_;
  std::vector<Group> groups_;
  std::vector<std::thread> threads_;
  AtomicFileWriter writer_;  // one writer at a time per copy
};

}  // namespace cirra::sources
