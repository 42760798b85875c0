// Loading the service's reports from a directory of plain text files:
// <dir>/<TYPE>/<CITY>.TXT, one file per report type and city (see
// wxsim/README.md for the layout and the rules a report file must keep).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "wxsim/weather_service.h"

namespace cirra::wxsim {

// Puts every good report of dir on the shelf. A file that would break the
// framing a caller relies on (a "?" in it, fewer than eight lines) is left
// out and named in problems.
void LoadReportShelf(const std::filesystem::path& dir, ReportShelf& shelf, std::vector<std::string>& problems);

// One report file's text as the service sends it: LF or CR LF line ends
// become CR LF, with no line end after the last line. Empty with a reason
// in problem when the text breaks the framing.
std::string ReportText(const std::string& file_bytes, std::string& problem);

}  // namespace cirra::wxsim
