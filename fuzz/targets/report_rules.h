// The rules a shaped report keeps for the caller, whatever its source,
// checked by the fuzz targets that shape reports: CR LF line ends, no "?",
// no control character, lines of at most kMaxLine characters, at most
// kMaxReport characters, and at least min_lines lines. A broken rule
// aborts, so libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "sources/report_text.h"

namespace cirra::fuzz {

inline void CheckReportRules(std::string_view r, std::size_t min_lines) {
  using cirra::sources::kMaxLine;
  using cirra::sources::kMaxReport;
  if (r.size() > kMaxReport) std::abort();
  std::size_t lines = 1, length = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(r[i]);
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
  if (lines < min_lines) std::abort();
}

}  // namespace cirra::fuzz
