// Fuzz target: shaping a report of every source from untrusted answers.
// The first byte picks the kind of map line (and so the part the body is
// given as); the rest is the answer's body, as the API (or a copy on disk)
// could hold it. Whatever comes, a report keeps the caller's rules: seven
// heading lines, CR LF line ends, no "?", no control character, lines of
// at most 255 characters, at most kMaxReport characters; or there is no
// report and a problem says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "report_rules.h"
#include "sources/report_map.h"
#include "sources/source.h"

namespace {

using namespace cirra::sources;

struct Case {
  const char* line;
  std::vector<std::pair<const char*, const char*>> fixed;  // parts the body goes beside
  const char* part;                                        // the part the body is
};

const Case kCases[] = {
    {"T C forecast 25.7743,-80.1937",
     {{"point", R"({"cwa":"MFL","gridId":"MFL","gridX":1,"gridY":2,"zone":"FLZ074","timeZone":"America/New_York"})"}},
     "product"},
    {"T C extended 25.7743,-80.1937", {{"point", R"({"cwa":"MFL","timeZone":"America/New_York"})"}}, "periods"},
    {"T C hourly 25.7743,-80.1937", {{"point", R"({"cwa":"MFL","timeZone":"America/New_York"})"}}, "periods"},
    {"T C current 25.7743,-80.1937", {{"point", "{}"}, {"station", R"({"id":"KMIA"})"}}, "observation"},
    {"T C alerts 25.7743,-80.1937", {{"point", "{}"}}, "alerts"},
    {"T C metar KMIA tz=America/New_York", {}, "metars"},
    {"T C taf KMIA", {}, "taf"},
    {"T C winds MIA", {{"fetched", "1798000000"}}, "winds"},
    {"T C world 52.27,6.87", {}, "forecast"},
    {"T C canada ON s0000430", {}, "citypage"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static std::vector<MapLine> lines = [] {
    std::vector<MapLine> v;
    for (const Case& c : kCases) {
      std::vector<std::string> problems;
      v.push_back(ParseReportMap(c.line, problems).at(0));
    }
    return v;
  }();
  static Sources sources(SourceUrls{}, lines);
  const std::size_t k = data[0] % (sizeof kCases / sizeof kCases[0]);
  Gathered g;
  for (const auto& [name, body] : kCases[k].fixed) g.Add(name, body);
  g.Add(kCases[k].part, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  Shaped s = sources.For(lines[k].kind).Shape(lines[k], g);
  const std::string& r = s.report;
  if (r.empty()) {
    if (s.problem.empty()) std::abort();
    return 0;
  }
  cirra::fuzz::CheckReportRules(r, 8);
  return 0;
}
