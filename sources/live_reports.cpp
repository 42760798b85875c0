/*
 * Keeps one slot of report text per map line and renews the slots group by group on background
 * threads. The constructor sorts the lines into groups, LoadCopies fills slots from disk, and
 * Start runs one thread per origin. Run picks the group of its origin that falls due first and
 * hands it to Refresh, which gathers, shapes and stores each line through RefreshLine and then
 * sets the group's next time. mutex_ guards the slots and the schedule and is not held while a
 * line is gathered, so Lookup is not held up by it. LoadCopies belongs before Start, because it
 * overwrites a slot whatever that holds.
 */
#include "sources/live_reports.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sources/atomic_file.h"
#include "sources/local_time.h"

namespace cirra::sources {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxCopyBytes = 4 * 1024 * 1024;

// The issue time line of a shaped report (its sixth line).
std::string IssuedLine(const std::string& report) {
  // Steps past five CRLFs to the start of the sixth line; a report with fewer gives an empty
  // string.
  std::size_t pos = 0;
  for (int i = 0; i < 5 && pos != std::string::npos; ++i) {
    pos = report.find("\r\n", pos);
    if (pos != std::string::npos) pos += 2;
  }
  if (pos == std::string::npos) return {};
  // With no closing CRLF, find returns npos and the huge count makes substr take the rest of the
  // text.
  return report.substr(pos, report.find("\r\n", pos) - pos);
}

// Changes only ASCII a to z, whatever the locale; other bytes pass unchanged.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// slots_ can be sized from map_ because map_ is declared, and so initialised, before it; the
// parameter map has been moved from by then.
LiveReports::LiveReports(std::vector<MapLine> map, LiveOptions options, LogFn log)
    : map_(std::move(map)), options_(std::move(options)), log_(std::move(log)), slots_(map_.size()) {
  // Must be set before web_ is built from these options. The pointer leads into this object, so
  // stop_ has to outlive web_.
  options_.web.cancel = &stop_;
  if (options_.web.own_urls.empty()) options_.web.own_urls = options_.urls.Own();
  if (options_.web.disk_file.empty() && !options_.cache_dir.empty())
    options_.web.disk_file = options_.cache_dir / "web.json";
  web_ = std::make_unique<Web>(options_.web);
  sources_ = std::make_unique<Sources>(options_.urls, map_);
  sources_->SetLimits(*web_);
  std::map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < map_.size(); ++i) {
    const Source& src = sources_->For(map_[i].kind);
    const std::string key = src.Group(map_[i]);
    auto [it, fresh] = by_key.try_emplace(key, groups_.size());
    if (fresh) groups_.push_back({key, src.Origin(map_[i]), {}, {}, 0, false});
    groups_[it->second].lines.push_back(i);
  }
}

LiveReports::~LiveReports() {
  // The empty lock that follows waits out a thread that has tested stop_ but is not yet asleep.
  // Without it the notification could fall in that gap and the join would last until the thread's
  // next refresh.
  stop_ = true;
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::filesystem::path LiveReports::CopyFile(std::size_t i) const {
  return options_.cache_dir / map_[i].type / (map_[i].city + ".json");
}

// from may be the copy or its .loading name; the .bad name is built from the copy's own name
// either way, so a line keeps at most one, the latest.
void LiveReports::MoveAside(std::size_t i, const std::filesystem::path& from, const std::string& why) {
  std::filesystem::path bad = CopyFile(i);
  bad += ".bad";
  std::error_code ec;
  std::filesystem::rename(from, bad, ec);
  log_("! " + map_[i].Describe() + ": the copy " + CopyFile(i).string() + " " + why +
       (ec ? "; left out (it cannot be moved aside: " + ec.message() + ")" : "; moved aside to " + bad.string()));
}

Shaped LiveReports::ReadCopy(std::size_t i, const std::filesystem::path& file, std::int64_t& fetched,
                             std::string& problem) const {
  const MapLine& m = map_[i];
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // Catches a file that did not open. An empty file passes here and is turned down by the JSON
  // check below.
  if (!in) {
    problem = "cannot be read";
    return {};
  }
  // Parsing without exceptions gives a discarded value for malformed text, which is no object
  // either, so one test covers both.
  json j = json::parse(bytes.str(), nullptr, false);
  if (!j.is_object()) {
    problem = "is not a JSON object";
    return {};
  }
  auto map_it = j.find("map");
  // The path holds only type and city, so a changed map line can find its predecessor's copy.
  // Returning with no problem set tells LoadCopies to leave the file in place and the slot empty.
  if (map_it == j.end() || !map_it->is_string() || map_it->get<std::string>() != m.Text()) return {};  // another line's
  Gathered g;
  auto parts = j.find("parts");
  if (parts != j.end() && parts->is_object())
    for (auto& [name, body] : parts->items())
      if (body.is_string()) g.Add(name, body.get<std::string>());
  if (auto f = j.find("fetched"); f != j.end() && f->is_number_integer()) fetched = f->get<std::int64_t>();
  // The copy holds the gathered answers, not the finished text, so it is shaped again here just as
  // a live answer is.
  Shaped s = sources_->For(m.kind).Shape(m, g);
  if (s.report.empty()) problem = "cannot be served: " + s.problem;
  return s;
}

// Each copy is renamed to NAME.loading while it is read and shaped, and
// back when it loads: a copy that stopped an earlier start is found under
// that name and moved aside, so no copy can stop every start.
void LiveReports::LoadCopies() {
  if (options_.cache_dir.empty()) return;
  const std::int64_t now = std::time(nullptr);
  for (std::size_t i = 0; i < map_.size(); ++i) {
    const MapLine& m = map_[i];
    const std::filesystem::path file = CopyFile(i);
    std::filesystem::path loading = file;
    loading += ".loading";
    std::error_code ec;
    if (std::filesystem::exists(loading, ec)) MoveAside(i, loading, "stopped wxsim while it was loaded");
    // A missing file sets ec as well, so a line without a copy is passed over silently.
    auto size = std::filesystem::file_size(file, ec);
    if (ec) continue;
    if (size > kMaxCopyBytes) {
      MoveAside(i, file, "is larger than " + std::to_string(kMaxCopyBytes / 1024) + " KB");
      continue;
    }
    std::filesystem::rename(file, loading, ec);
    if (ec) {
      log_("! " + m.Describe() + ": the copy " + file.string() + " cannot be renamed: " + ec.message() + "; left out");
      continue;
    }
    std::string problem;
    std::int64_t fetched = 0;
    Shaped s;
    // Shaping may throw on odd content; caught here, it costs this one copy and not the start.
    try {
      s = ReadCopy(i, loading, fetched, problem);
    } catch (const std::exception& x) {
      problem = std::string("cannot be loaded: ") + x.what();
    }
    if (!problem.empty()) {
      MoveAside(i, loading, problem);
      continue;
    }
    std::filesystem::rename(loading, file, ec);
    if (s.report.empty()) continue;  // made for another map line
    std::lock_guard<std::mutex> lock(mutex_);
    // fresh stays false, so Origin calls this a cached copy until a refresh succeeds.
    slots_[i].report = {s.report, true, fetched, s.time_unix};
    log_("* " + m.Describe() + ": copy on disk, issued " + IssuedLine(s.report) + ", fetched " + Span(now - fetched) +
         " ago");
  }
}

void LiveReports::KeepCopy(std::size_t i, const Gathered& g, std::int64_t fetched_unix) {
  json parts = json::object();
  for (const auto& [name, body] : g.parts) parts[name] = body;
  json copy = {{"map", map_[i].Text()}, {"fetched", fetched_unix}, {"parts", parts}};
  std::string error;
  // By default dump throws on bytes that are not UTF-8; the replace handler writes a substitution
  // character instead.
  if (!writer_.Write(CopyFile(i), copy.dump(1, ' ', false, json::error_handler_t::replace), error))
    log_("! " + map_[i].Describe() + ": " + error);
}

// Only logs; the report is served all the same. The limit itself still passes: with 7200 s, an age
// of 7200 is quiet and 7201 is logged. A time of 0 is unknown and is not judged.
void LiveReports::StaleCheck(std::size_t i, const Shaped& s, std::int64_t now_unix) {
  if (s.time_unix == 0 || s.stale_after_s <= 0 || now_unix - s.time_unix <= s.stale_after_s) return;
  log_("! " + map_[i].Describe() + ": the report is " + Span(now_unix - s.time_unix) + " old by its own time (" +
       IssuedLine(s.report) + "), older than " + Span(s.stale_after_s) + ": the source has nothing newer");
}

// Gathers and shapes without the lock, then stores the outcome under it. retry_after_s and
// retryable gather over the lines of a group: the longest wait wins, and one retryable fault is
// enough.
bool LiveReports::RefreshLine(std::size_t i, std::int64_t& retry_after_s, bool& retryable, std::string* failure) {
  const MapLine& m = map_[i];
  const Source& src = sources_->For(m.kind);
  const std::int64_t now_unix = std::time(nullptr);
  GatherContext cx{*web_, Clock::now() + options_.bound, now_unix,
                   [&](const std::string& line) { log_("! " + m.Describe() + ": " + line); }};
  Gathered g = src.Gather(m, cx);
  Shaped s;
  if (g.problem.empty()) s = src.Shape(m, g);
  const std::string problem = !g.problem.empty() ? g.problem : s.problem;
  const std::string fix = !g.problem.empty() ? g.fix : s.fix;
  // Written before the lock is taken, so that a slow disk does not hold up Lookup.
  if (!s.report.empty() && !options_.cache_dir.empty()) KeepCopy(i, g, now_unix);

  std::lock_guard<std::mutex> lock(mutex_);
  Slot& slot = slots_[i];
  if (!s.report.empty()) {
    // Must be compared before the slot is overwritten in the next statement.
    const bool same = s.report == slot.report.text;
    slot.report = {s.report, false, now_unix, s.time_unix};
    slot.fresh = true;
    slot.problem.clear();
    if (!s.note.empty()) log_("* " + m.Describe() + ": " + s.note);
    if (same && !g.changed) log_("* " + m.Describe() + ": not modified");
    else log_("* " + m.Describe() + ": " + s.found + ", " + std::to_string(s.report.size()) + " characters");
    StaleCheck(i, s, now_unix);
    return true;
  }
  retryable = retryable || g.retryable;
  retry_after_s = std::max(retry_after_s, g.retry_after_s);
  const std::string said = m.Describe() + ": " + problem + (fix.empty() ? "" : " (" + fix + ")");
  // slot.report is left alone, so the last good text goes on being served.
  slot.fresh = false;
  slot.problem = problem;
  if (failure != nullptr) *failure = said;
  log_("! " + said);
  log_(slot.report.text.empty() ? "! " + m.Describe() + ": no copy to serve: callers get the \"no data\" report"
                                : "! " + m.Describe() + ": serving the copy issued " + IssuedLine(slot.report.text));
  return false;
}

bool LiveReports::Refresh(std::size_t gi, std::vector<std::string>* failures) {
  std::vector<std::size_t> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines = groups_[gi].lines;
  }
  bool all = true, retryable = false;
  std::int64_t retry_after_s = -1;
  for (std::size_t i : lines) {
    // Leaves the group unscheduled and untried; Run and WaitFirstRound both watch stop_
    // themselves.
    if (stop_) return false;
    std::string failure;
    if (!RefreshLine(i, retry_after_s, retryable, &failure)) {
      all = false;
      if (failures != nullptr) failures->push_back(failure);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Group& g = groups_[gi];
  const auto now = Clock::now();
  const bool first = !g.tried;
  g.tried = true;
  // A fault that trying again cannot mend waits the full interval, just as a success does.
  if (all || !retryable) {
    g.failures = all ? 0 : g.failures + 1;
    // After the first round the groups' refreshes are spread over the
    // interval; each keeps its place in it from then on.
    auto offset = first ? options_.refresh * static_cast<long>(gi) /
                              static_cast<long>(std::max<std::size_t>(groups_.size(), 1))
                        : std::chrono::seconds(0);
    // With a refresh of 900 s and 30 groups, group 10 gets an offset of 300 s: its second round
    // comes after 1200 s, later ones 900 s apart.
    g.next = now + options_.refresh + offset;
  } else {
    ++g.failures;
    // With a first pause of 30 s, failures 1, 2 and 3 give 30, 60 and 120 s. The shift stops at 16
    // so that a long outage cannot overflow it.
    auto pause = options_.first_backoff * (1LL << std::min(g.failures - 1, 16));
    pause = std::max<std::chrono::seconds>(pause, std::chrono::seconds(std::max<std::int64_t>(retry_after_s, 0)));
    // The interval caps both the doubled pause and Retry-After: at 900 s, a sixth failure's 960 s
    // becomes 900.
    g.next = now + std::min<std::chrono::seconds>(pause, options_.refresh);
  }
  // Meant for WaitFirstRound; the Run threads woken too find stop_ unset and sleep on.
  wake_.notify_all();
  return all;
}

void LiveReports::Start() {
  if (!threads_.empty() || groups_.empty()) return;
  std::set<std::string> origins;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Group& g : groups_) {
      g.next = Clock::now();
      origins.insert(g.origin);
    }
  }
  for (const std::string& o : origins) threads_.emplace_back([this, o] { Run(o); });
}

void LiveReports::Run(const std::string& origin) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // groups_.size() stands for none found. On equal times the lower index wins, since the
    // comparison is strict.
    std::size_t due = groups_.size();
    for (std::size_t g = 0; g < groups_.size(); ++g)
      if (groups_[g].origin == origin && (due == groups_.size() || groups_[g].next < groups_[due].next)) due = g;
    if (due == groups_.size()) return;
    if (Clock::now() < groups_[due].next) {
      wake_.wait_until(lock, groups_[due].next, [&] { return stop_.load(); });
      continue;
    }
    // Refresh takes mutex_ itself, and the mutex is not recursive.
    lock.unlock();
    Refresh(due);
    lock.lock();
  }
}

bool LiveReports::WaitFirstRound(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Also true when stop_ is set, and at once when there are no groups.
  return wake_.wait_for(lock, bound, [&] {
    return stop_.load() || std::all_of(groups_.begin(), groups_.end(), [](const Group& g) { return g.tried; });
  });
}

// Reads the slot without locking, so the caller must hold mutex_, as Lookup does.
std::string LiveReports::Origin(std::size_t i, std::int64_t now_unix) const {
  const Slot& s = slots_[i];
  const MapLine& m = map_[i];
  const char* source = m.kind == ReportKind::kMetar || m.kind == ReportKind::kTaf || m.kind == ReportKind::kWinds
                           ? "aviationweather.gov"
                       : m.kind == ReportKind::kWorld  ? "Open-Meteo"
                       : m.kind == ReportKind::kCanada ? "Environment Canada"
                                                       : "NWS";
  const std::string what = std::string(source) + " " + m.Describe();
  if (s.report.text.empty()) return what + " has no copy to serve" + (s.problem.empty() ? "" : ": " + s.problem);
  const std::string issued = ", issued " + IssuedLine(s.report.text);
  const std::string age = s.report.fetched_unix == 0 ? "fetched at an unknown time"
                                                     : "fetched " + Span(now_unix - s.report.fetched_unix) + " ago";
  if (s.fresh) return "live from " + what + issued + ", " + age;
  return "cached copy of " + what + issued + ", " + age +
         (s.problem.empty() ? " (kept on disk, not refreshed yet)" : "; the last refresh failed: " + s.problem);
}

// map_ is const and is searched without the lock. The first match wins, and the report is returned
// as a copy taken under the same lock as origin, so the two agree.
std::optional<LiveReport> LiveReports::Lookup(std::string_view type, std::string_view city, std::string* origin) const {
  const std::string t = Upper(type), c = Upper(city);
  for (std::size_t i = 0; i < map_.size(); ++i) {
    if (map_[i].type != t || map_[i].city != c) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (origin != nullptr) *origin = Origin(i, std::time(nullptr));
    return slots_[i].report;
  }
  return std::nullopt;
}

std::vector<std::string> LiveReports::FetchAll() {
  std::vector<std::string> failures;
  // Goes through Refresh, so it also sets each group's next time and marks it tried.
  for (std::size_t g = 0; g < groups_.size(); ++g) Refresh(g, &failures);
  return failures;
}

std::vector<Clock::time_point> LiveReports::NextRefreshes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Clock::time_point> out;
  for (const Group& g : groups_) out.push_back(g.next);
  return out;
}

// i is not checked; it must be below map().size().
std::string LiveReports::Report(std::size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_[i].report.text;
}

}  // namespace cirra::sources
