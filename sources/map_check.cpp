/*
 * Runs every map line against its source and turns the outcome into one line of text: OK with what
 * was found, or a problem with its fix. For each line, Sources picks the source, Gather fetches,
 * and Shape runs only when Gather named no problem. The Web, Sources and NwsSource built before
 * the loop serve all lines. CheckMapFile puts the faults of reading the file in front and folds
 * both kinds into the exit code.
 */
#include "sources/map_check.h"

#include <ctime>

#include "sources/local_time.h"
#include "sources/nws_source.h"
#include "sources/web.h"

namespace cirra::sources {
namespace {

// For a product line, what a point line of the same city says about its
// office and zone: the sysop's likely fix.
std::string PointHint(const MapLine& m, const std::vector<MapLine>& map, const NwsSource& nws, GatherContext& cx) {
  for (const MapLine& other : map) {
    if (other.city != m.city || !IsNwsPointKind(other.kind)) continue;
    NwsSource::Point p;
    Gathered g;
    // A failed look-up ends the search with no hint, even if a later line has the same city, so a
    // failing product line costs at most one look-up here.
    if (!nws.LookUpPoint(other.point, cx, p, g)) return {};
    return "the point " + other.point + " (line " + std::to_string(other.line) + ", " + other.city + ") lies in zone " +
           p.zone + " of office " + p.cwa;
  }
  return {};
}

}  // namespace

std::vector<std::string> CheckMap(const std::vector<MapLine>& map, const CheckOptions& options, bool& ok) {
  WebOptions wo;
  wo.user_agent = options.user_agent;
  wo.own_urls = options.urls.Own();
  wo.write_disk = false;  // never the cache
  wo.attempts = 2;
  Web web(wo);
  Sources sources(options.urls, map);
  sources.SetLimits(web);
  NwsSource nws(options.urls.nws);
  std::vector<std::string> out;
  ok = true;
  for (const MapLine& m : map) {
    const std::int64_t now = std::time(nullptr);
    // The deadline starts anew for each line, and the look-up for the hint below gets only what is
    // left of it.
    GatherContext cx{web, std::chrono::steady_clock::now() + options.bound, now, {}};
    const Source& src = sources.For(m.kind);
    Gathered g = src.Gather(m, cx);
    Shaped s;
    if (g.problem.empty()) s = src.Shape(m, g);
    std::string problem = !g.problem.empty() ? g.problem : s.problem;
    std::string fix = !g.problem.empty() ? g.fix : s.fix;
    if (s.report.empty() && problem.empty()) problem = "nothing to serve";
    if (!s.report.empty()) {
      std::string line = m.Describe() + ": OK: " + s.found;
      if (s.time_unix != 0) {
        line += ", " + Span(now - s.time_unix) + " old";
        // An old report still counts as OK: at 5400 s old with a limit of 3600 s the remark is
        // added, but ok stays true.
        if (s.stale_after_s > 0 && now - s.time_unix > s.stale_after_s)
          line += " (older than " + Span(s.stale_after_s) + ": the source has nothing newer)";
      }
      if (!s.note.empty()) line += "; note: " + s.note;
      out.push_back(line);
      continue;
    }
    ok = false;
    if (m.kind == ReportKind::kProduct) {
      std::string hint = PointHint(m, map, nws, cx);
      if (!hint.empty()) fix = hint + (fix.empty() ? "" : "; " + fix);
    }
    out.push_back(m.Describe() + ": " + problem + (fix.empty() ? "" : "; fix: " + fix));
  }
  return out;
}

int CheckMapFile(const std::filesystem::path& file, const CheckOptions& options, std::FILE* out) {
  std::vector<std::string> problems;
  std::vector<MapLine> map = LoadReportMap(file, problems);
  for (const std::string& p : problems) std::fprintf(out, "%s: %s\n", file.string().c_str(), p.c_str());
  bool ok = true;
  for (const std::string& l : CheckMap(map, options, ok)) std::fprintf(out, "%s\n", l.c_str());
  // Lines that failed to load count too: 10 loaded and 2 problems print 12, and the exit code is 1
  // even if all 10 are OK.
  std::fprintf(out, "%zu lines checked: %s\n", map.size() + problems.size(),
               ok && problems.empty() ? "all OK" : "problems above");
  return ok && problems.empty() ? 0 : 1;
}

}  // namespace cirra::sources
