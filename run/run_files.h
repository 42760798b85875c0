// The names of the files a run reads and writes in the current directory.
#pragma once

#include <string_view>

#include "console/text.h"

namespace cirra {

inline constexpr std::string_view kConfigFile = "QVCONFIG.DAT";
inline constexpr std::string_view kRequestFile = "REPORTS.DAT";
inline constexpr std::string_view kReportTypeFile = "QVREPORT.LST";
inline constexpr std::string_view kColourFile = "QVCOLOR.DAT";
inline constexpr std::string_view kTranscriptFile = "LASTCALL.QVZ";
inline constexpr std::string_view kCaptureExtension = ".$$$";
inline constexpr std::string_view kWorkExtension = ".TMP";

// The capture of a request: base name + ".$$$".
inline Text CaptureName(const Text& base) { return base + kCaptureExtension; }
// The work file between the bulletin passes: base name + ".TMP".
inline Text WorkName(const Text& base) { return base + kWorkExtension; }

}  // namespace cirra
