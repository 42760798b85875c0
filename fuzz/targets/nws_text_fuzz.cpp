// Fuzz target: shaping an NWS product text. The first byte picks a zone
// (none or one of a few); the rest is the product text. Whatever comes,
// the report keeps the caller's rules: seven header lines, CR LF line
// ends, no "?", no control character, lines of at most 255 characters,
// at most kMaxReport characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sources/nws_text.h"
#include "sources/report_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra::sources;
  if (size == 0) return 0;
  static const char* kZones[] = {"", "FLZ173", "GAZ033", "WAZ558"};
  std::string_view zone = kZones[data[0] % 4];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string problem;
  std::string r =
      ShapeNwsProduct(text, {"id", "2026-12-24T07:52:00+00:00", "ZFP", "KMFL", "Zone"}, zone, "America/New_York", problem);
  if (r.empty()) {
    if (problem.empty()) std::abort();
    return 0;
  }
  if (r.size() > kMaxReport) std::abort();
  std::size_t lines = 1, length = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (c == '?') std::abort();
    if (c == '\r') {
      if (i + 1 >= r.size() || r[i + 1] != '\n') std::abort();
      ++i;
      ++lines;
      length = 0;
      continue;
    }
    if (c < 0x20 || c == 0x7F) std::abort();
    if (++length > kMaxLine) std::abort();
  }
  if (lines < 8) std::abort();  // seven header lines and a body
  return 0;
}
