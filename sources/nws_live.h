// The live reports of wxsim: the products of the NWS map, fetched at start
// and refreshed by a background thread, kept on disk so that a restart or
// an outage still serves the last good text. A call is answered at once
// from the freshest copy; only a product that has never been fetched is
// fetched while the caller waits, within a bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sources/atomic_file.h"
#include "sources/nws_client.h"
#include "sources/nws_map.h"

namespace cirra::sources {

struct NwsLiveOptions {
  NwsClientOptions client;
  std::filesystem::path cache_dir;  // empty: no copies on disk
  // The refresh period; the server's caching headers can bring a refresh
  // forward (never below min_refresh), never put it off.
  std::chrono::seconds refresh{15 * 60};
  std::chrono::seconds min_refresh{60};
  // The first pause after a network fault or 5xx, doubled for each further
  // one up to the refresh period.
  std::chrono::seconds first_backoff{30};
  // A fetch while a caller waits, and one in the background.
  std::chrono::milliseconds on_demand_bound{15000};
  std::chrono::milliseconds background_bound{30000};
};

class NwsLive {
 public:
  // log is called from any thread, one call at a time.
  using LogFn = std::function<void(const std::string&)>;

  NwsLive(std::vector<NwsMapEntry> entries, NwsLiveOptions options, LogFn log);
  ~NwsLive();
  NwsLive(const NwsLive&) = delete;
  NwsLive& operator=(const NwsLive&) = delete;

  // Takes the copies on disk that match the map. A copy that cannot be
  // loaded is logged and moved aside (NAME.bad), never served or retried.
  void LoadCopies();
  // Starts the background thread: every product is fetched at once, then
  // refreshed as it falls due.
  void StartRefresh();
  // The report for a type and city: nullopt when the map has no such
  // report; an empty text when it has but there is no copy to serve (the
  // fetch on demand failed or ran past its bound). With origin, where the
  // text came from for the log: live (refreshed in this run) or a cached
  // copy, its product, issue time and age, or why there is none.
  std::optional<std::string> Lookup(std::string_view type, std::string_view city, std::string* origin = nullptr);
  // Fetches every product once, now, in this thread; the failures, one
  // line each.
  std::vector<std::string> FetchAll();
  // The report of entry i, empty when there is none.
  std::string Report(std::size_t i) const;
  const std::vector<NwsMapEntry>& entries() const { return entries_; }

 private:
  struct Slot {
    std::string report;
    std::string last_modified;
    std::chrono::steady_clock::time_point next{};
    int failures = 0;
    // When the report's text was fetched or last confirmed unchanged (a
    // copy from disk: when it was written), and whether the last refresh
    // in this run did so; the last failure's reason.
    std::chrono::system_clock::time_point fetched{};
    bool fresh = false;
    std::string problem;
  };
  // Where slot i's report comes from, as Lookup tells it.
  std::string Origin(std::size_t i, std::chrono::system_clock::time_point now) const;
  // Fetches entry i with the bound and keeps the result; true when a
  // report is there afterwards. Failures go to the log.
  bool Refresh(std::size_t i, std::chrono::milliseconds bound, std::string* failure = nullptr);
  void KeepCopy(std::size_t i, const NwsFetch& f);
  void ScheduleAfterSuccess(Slot& s, const NwsFetch& f, std::chrono::steady_clock::time_point now) const;
  void ScheduleAfterFailure(Slot& s, const NwsFetch& f, std::chrono::steady_clock::time_point now) const;
  void Run();
  std::filesystem::path CopyFile(std::size_t i) const;
  std::string ReadCopy(std::size_t i, const std::filesystem::path& file, std::string& problem,
                       std::string& last_modified) const;
  void MoveAside(std::size_t i, const std::filesystem::path& from, const std::string& why);

  const std::vector<NwsMapEntry> entries_;
  NwsLiveOptions options_;
  LogFn log_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  AtomicFileWriter writer_;  // the refresh and a fetch on demand may keep the same copy
};

}  // namespace cirra::sources
