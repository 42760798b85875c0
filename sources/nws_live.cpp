/*
 * Serves one shaped report per map entry, held in the slot with the entry's index. LoadCopies
 * fills slots from disk; after that Run picks the slot that falls due first and hands it to
 * Refresh, which fetches, shapes, saves and schedules. Lookup and FetchAll call the same Refresh
 * from their caller's thread. mutex_ guards the slots and is released during a fetch, so a caller
 * whose report is there does not wait for the network. LoadCopies belongs before StartRefresh,
 * since it overwrites what a slot holds.
 */
#include "sources/nws_live.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "console/kit.h"
#include "sources/atomic_file.h"
#include "sources/nws_text.h"

namespace cirra::sources {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// What a copy on disk was fetched for; a copy for another line of the map
// is not served.
std::string MapKey(const NwsMapEntry& e) { return e.product + " " + e.location + " " + e.zone; }

// The issue time line of a shaped report (its sixth line).
std::string IssuedLine(const std::string& report) {
  // Stepping over five line ends puts pos at the start of the sixth line; a report with fewer
  // gives an empty string. If the sixth line has no line end of its own, the length becomes huge
  // and substr takes the rest.
  std::size_t pos = 0;
  for (int i = 0; i < 5 && pos != std::string::npos; ++i) {
    pos = report.find("\r\n", pos);
    if (pos != std::string::npos) pos += 2;
  }
  if (pos == std::string::npos) return {};
  return report.substr(pos, report.find("\r\n", pos) - pos);
}

// "under a minute", "4 min", "3 h 12 min", "2 d 5 h".
std::string Age(std::chrono::system_clock::duration d) {
  // Whole minutes: 192 gives 192 / 60 = 3 h and 192 % 60 = 12 min; 3185 gives 3185 / 1440 = 2 d
  // and 53 % 24 = 5 h. A negative span, as after the clock is set back, reads "under a minute".
  const long minutes = static_cast<long>(std::chrono::duration_cast<std::chrono::minutes>(d).count());
  if (minutes < 1) return "under a minute";
  if (minutes < 60) return std::to_string(minutes) + " min";
  if (minutes < 24 * 60) return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
  return std::to_string(minutes / (24 * 60)) + " d " + std::to_string(minutes / 60 % 24) + " h";
}

// When a file was last written, on the wall clock.
std::chrono::system_clock::time_point WrittenAt(const std::filesystem::path& file) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(file, ec);
  // The zero time stands for unknown; Origin tests for it and then gives no age.
  if (ec) return {};
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

}  // namespace

// slots_ is sized from the member entries_, because the parameter has been moved from by then.
// This relies on entries_ being declared before slots_.
NwsLive::NwsLive(std::vector<NwsMapEntry> entries, NwsLiveOptions options, LogFn log)
    : entries_(std::move(entries)), options_(std::move(options)), log_(std::move(log)), slots_(entries_.size()) {
  // The client keeps a pointer into this object, which is one reason the class must not be copied
  // or moved.
  options_.client.cancel = &stop_;
}

NwsLive::~NwsLive() {
  stop_ = true;
  {
    // Without this brief lock, the flag and the notice could both fall between Run's test of stop_
    // and its going to sleep, and join would then wait until the next refresh fell due.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// For example cache_dir/ZONE/MIA.json. ParseNwsMap refuses a repeated type and city, so no two
// entries it returns share a file.
std::filesystem::path NwsLive::CopyFile(std::size_t i) const {
  return options_.cache_dir / entries_[i].type / (entries_[i].city + ".json");
}

void NwsLive::MoveAside(std::size_t i, const std::filesystem::path& from, const std::string& why) {
  // The target is the copy's own name plus ".bad", also when from is the ".loading" name, so a
  // later bad copy replaces an earlier one. A failed rename is logged and the start goes on.
  std::filesystem::path bad = CopyFile(i);
  bad += ".bad";
  std::error_code ec;
  std::filesystem::rename(from, bad, ec);
  log_("! nws " + entries_[i].Describe() + ": the copy " + CopyFile(i).string() + " " + why +
       (ec ? "; left out (it cannot be moved aside: " + ec.message() + ")" : "; moved aside to " + bad.string()));
}

// The copy of entry i read and shaped; empty with the reason in problem.
// A copy made for another line of the map is no fault: it is not served.
std::string NwsLive::ReadCopy(std::size_t i, const std::filesystem::path& file, std::string& problem,
                              std::string& last_modified) const {
  const NwsMapEntry& e = entries_[i];
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    problem = "cannot be read";
    return {};
  }
  // With exceptions turned off, text that does not parse yields a discarded value, which is not an
  // object either, so one test covers both cases.
  json j = json::parse(bytes.str(), nullptr, false);
  if (!j.is_object()) {
    problem = "is not a JSON object";
    return {};
  }
  auto field = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // An empty report with problem left empty is how LoadCopies learns that the copy belongs to
  // another map line and is not to be moved aside.
  if (field("map") != MapKey(e)) return {};
  NwsProductInfo info{field("id"), field("issuanceTime"), field("productCode"), field("issuingOffice"),
                      field("productName")};
  std::string report = ShapeNwsProduct(field("productText"), info, e.zone, problem);
  if (report.empty()) problem = "cannot be served: " + problem;
  last_modified = field("lastModified");
  return report;
}

// Each copy is renamed to NAME.loading while it is read and shaped, and
// back when it loads: a copy that stopped an earlier start is found under
// that name and moved aside, so no copy can stop every start.
void NwsLive::LoadCopies() {
  if (options_.cache_dir.empty()) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const NwsMapEntry& e = entries_[i];
    const std::filesystem::path file = CopyFile(i);
    std::filesystem::path loading = file;
    loading += ".loading";
    std::error_code ec;
    if (std::filesystem::exists(loading, ec)) MoveAside(i, loading, "stopped wxsim while it was loaded");
    // A missing file sets ec and is passed over without a log line: it is the normal case for a
    // product not fetched before.
    auto size = std::filesystem::file_size(file, ec);
    if (ec) continue;
    if (size > 2 * kNwsMaxBody) {
      MoveAside(i, file, "is larger than " + std::to_string(2 * kNwsMaxBody / 1024) + " KB");
      continue;
    }
    std::filesystem::rename(file, loading, ec);
    if (ec) {
      log_("! nws " + e.Describe() + ": the copy " + file.string() + " cannot be renamed: " + ec.message() +
           "; left out");
      continue;
    }
    std::string problem, last_modified, report;
    try {
      report = ReadCopy(i, loading, problem, last_modified);
    } catch (const std::exception& x) {
      problem = std::string("cannot be loaded: ") + x.what();
    }
    if (!problem.empty()) {
      MoveAside(i, loading, problem);
      continue;
    }
    // This also puts back a copy made for another map line, which then stays until KeepCopy writes
    // over it. It must come before WrittenAt, which looks for the file under its usual name.
    std::filesystem::rename(loading, file, ec);
    if (report.empty()) continue;  // made for another map line
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[i].report = std::move(report);
    slots_[i].last_modified = last_modified;
    slots_[i].fetched = WrittenAt(file);
    log_("* nws " + e.Describe() + ": copy on disk, issued " + IssuedLine(slots_[i].report));
  }
}

// The product of entry i as fetched, kept on disk for the next start.
void NwsLive::KeepCopy(std::size_t i, const NwsFetch& f) {
  // The raw text is kept, not the report, so ReadCopy shapes it again at the next start; the keys
  // must match those it looks up. The replace handler turns invalid UTF-8 into U+FFFD, where the
  // default would throw.
  json copy = {{"map", MapKey(entries_[i])},
               {"id", f.info.id},
               {"issuanceTime", f.info.issuance_time},
               {"productCode", f.info.product_code},
               {"issuingOffice", f.info.issuing_office},
               {"productName", f.info.product_name},
               {"lastModified", f.last_modified},
               {"productText", f.text}};
  std::string error;
  if (!writer_.Write(CopyFile(i), copy.dump(1, ' ', false, json::error_handler_t::replace), error))
    log_("! nws " + entries_[i].Describe() + ": " + error);
}

// After a fetch that worked: the product's own lifetime, within the
// bounds, or the refresh interval.
void NwsLive::ScheduleAfterSuccess(Slot& s, const NwsFetch& f, Clock::time_point now) const {
  s.failures = 0;
  std::chrono::seconds next = options_.refresh;
  // With the default bounds of 60 s and 900 s, a lifetime of 20 s becomes 60, 300 stays 300 and
  // 3600 becomes 900; a negative lifetime means none was given. The inner max keeps the upper
  // bound from falling below the lower one, which std::clamp does not allow.
  if (f.lifetime_s >= 0)
    next = std::clamp(std::chrono::seconds(f.lifetime_s), options_.min_refresh,
                      std::max(options_.min_refresh, options_.refresh));
  s.next = now + next;
}

// After a failed fetch: a fault that may pass is tried again sooner, each
// time twice as late, never later than the refresh interval.
void NwsLive::ScheduleAfterFailure(Slot& s, const NwsFetch& f, Clock::time_point now) const {
  ++s.failures;
  if (f.retryable) {
    // With the defaults the pauses are 30, 60, 120, 240 and 480 s, then 900 s, as 960 is over the
    // refresh interval. The exponent stops at 16 so that a long outage cannot overflow the shift.
    auto pause = options_.first_backoff * (1LL << std::min(s.failures - 1, 16));
    s.next = now + std::min<std::chrono::seconds>(pause, options_.refresh);
  } else {
    s.next = now + options_.refresh;
  }
}

bool NwsLive::Refresh(std::size_t i, std::chrono::milliseconds bound, std::string* failure) {
  const NwsMapEntry& e = entries_[i];
  std::string ims;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The date is sent only when there is a report to keep: a "not modified" answer to an empty
    // slot would leave nothing to serve.
    if (!slots_[i].report.empty()) ims = slots_[i].last_modified;
  }
  NwsFetch f = FetchNwsProduct(options_.client, e, ims, Clock::now() + bound,
                               [&](const std::string& line) { log_("! nws " + e.Describe() + ": " + line); });
  std::string report;
  std::string problem = f.error;
  if (f.outcome == NwsFetch::Outcome::kNew) {
    report = ShapeNwsProduct(f.text, f.info, e.zone, problem);
    if (report.empty()) log_("! nws " + e.Describe() + ": product " + f.info.id + ": " + problem);
  }
  // Saved before the lock is taken, so that readers of the slots do not wait for the disk.
  if (f.outcome == NwsFetch::Outcome::kNew && !report.empty() && !options_.cache_dir.empty()) KeepCopy(i, f);

  // Held to the end, log calls included, so a log function that calls back into Lookup or Report
  // would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_[i];
  const auto now = Clock::now();
  if (!report.empty()) {
    s.report = std::move(report);
    s.last_modified = f.last_modified;
    s.fetched = std::chrono::system_clock::now();
    s.fresh = true;
    ScheduleAfterSuccess(s, f, now);
    log_("* nws " + e.Describe() + ": " + f.info.id + ", issued " + IssuedLine(s.report) + ", " +
         std::to_string(s.report.size()) + " characters");
    return true;
  }
  if (f.outcome == NwsFetch::Outcome::kNotModified) {
    if (!f.last_modified.empty()) s.last_modified = f.last_modified;
    s.fetched = std::chrono::system_clock::now();
    s.fresh = true;
    ScheduleAfterSuccess(s, f, now);
    log_("* nws " + e.Describe() + ": not modified");
    return true;
  }
  ScheduleAfterFailure(s, f, now);
  s.fresh = false;
  s.problem = problem;
  if (failure != nullptr) *failure = e.Describe() + ": " + problem;
  log_(s.report.empty() ? "! nws " + e.Describe() + ": no copy to serve"
                        : "! nws " + e.Describe() + ": serving the copy issued " + IssuedLine(s.report));
  // A failed refresh still returns true when an older report is left to serve; failure is filled
  // in either way.
  return !s.report.empty();
}

void NwsLive::StartRefresh() {
  // A second call does nothing. With no entries no thread may start, because Run dereferences the
  // earliest slot and there would be none.
  if (thread_.joinable() || entries_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& s : slots_) s.next = Clock::now();
  }
  thread_ = std::thread([this] { Run(); });
}

void NwsLive::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    auto due = std::min_element(slots_.begin(), slots_.end(),
                                [](const Slot& a, const Slot& b) { return a.next < b.next; });
    std::size_t i = static_cast<std::size_t>(due - slots_.begin());
    if (Clock::now() < due->next) {
      // Only stop_ ends the wait early; otherwise it runs to the due time, and the loop then picks
      // the earliest slot again.
      wake_.wait_until(lock, due->next, [&] { return stop_.load(); });
      continue;
    }
    lock.unlock();
    Refresh(i, options_.background_bound);
    lock.lock();
  }
}

// Reads the slot without locking, so the caller must hold mutex_.
std::string NwsLive::Origin(std::size_t i, std::chrono::system_clock::time_point now) const {
  const Slot& s = slots_[i];
  const std::string what = "NWS " + entries_[i].Describe();
  if (s.report.empty())
    return what + " has no copy to serve" + (s.problem.empty() ? "" : ": " + s.problem);
  const std::string issued = ", issued " + IssuedLine(s.report);
  const std::string age = s.fetched == std::chrono::system_clock::time_point{}
                              ? "fetched at an unknown time"
                              : "fetched " + Age(now - s.fetched) + " ago";
  if (s.fresh) return "live from " + what + issued + ", " + age;
  return "cached copy of " + what + issued + ", " + age +
         (s.problem.empty() ? " (kept on disk, not refreshed yet)" : "; the last refresh failed: " + s.problem);
}

std::optional<std::string> NwsLive::Lookup(std::string_view type, std::string_view city, std::string* origin) {
  const std::string t = UpperString(type);
  const std::string c = UpperString(city);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].type != t || entries_[i].city != c) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!slots_[i].report.empty()) {
        if (origin != nullptr) *origin = Origin(i, std::chrono::system_clock::now());
        return slots_[i].report;
      }
    }
    // This path ignores the slot's next time: while there is no report, each call for it tries a
    // fetch and may wait up to on_demand_bound.
    log_("* nws " + entries_[i].Describe() + ": never fetched yet, fetching while the caller waits");
    Refresh(i, options_.on_demand_bound);
    std::lock_guard<std::mutex> lock(mutex_);
    if (origin != nullptr) *origin = Origin(i, std::chrono::system_clock::now());
    return slots_[i].report;
  }
  return std::nullopt;
}

std::vector<std::string> NwsLive::FetchAll() {
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::string failure;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // With the report gone, Refresh sends no date and gets the full product. If the fetch fails,
      // the former report is not brought back.
      slots_[i].report.clear();  // a full fetch, not a refresh of a copy
    }
    if (!Refresh(i, options_.on_demand_bound, &failure)) failures.push_back(failure);
  }
  return failures;
}

std::string NwsLive::Report(std::size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_[i].report;
}

}  // namespace cirra::sources
