// Fuzz target: shaping an NWS product text. The first byte picks a zone
// (none or one of a few); the rest is the product text. Whatever comes,
// the report keeps the caller's rules: seven header lines, CR LF line
// ends, no "?", no control character, lines of at most 255 characters,
// at most kMaxReport characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report_rules.h"
#include "sources/nws_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra::sources;
  if (size == 0) return 0;
  static const char* kZones[] = {"", "FLZ173", "GAZ033", "WAZ558"};
  std::string_view zone = kZones[data[0] % 4];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string problem;
  std::string r = ShapeNwsProduct(text, {"id", "2026-12-24T07:52:00+00:00", "ZFP", "KMFL", "Zone"}, zone,
                                  "America/New_York", problem);
  if (r.empty()) {
    if (problem.empty()) std::abort();
    return 0;
  }
  cirra::fuzz::CheckReportRules(r, 8);  // seven header lines and a body
  return 0;
}
