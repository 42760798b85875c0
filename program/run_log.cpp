/*
 * Builds the texts that mark the start and end of a run: a start line, a full end line for the log
 * and a shorter closing note. The functions keep no state and read no clock; main passes in the
 * times, the exit code and the bulletins. The end line and the note count and mark the bulletins
 * without data in the same way.
 */
#include "program/run_log.h"

#include <cstdio>
#include <cstdlib>

#include "run/version.h"

namespace cirra {

std::string IsoLocalTime(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  // An offset is less than a day: hours and minutes of two digits each.
  const int offset_minutes = static_cast<int>((local.tm_gmtoff / 60) % (24 * 60));
  // The sign is written apart from the digits. An offset of -12600 seconds is -210 minutes and
  // gives "-03:30"; dividing the negative number would put a minus into both parts.
  const int magnitude = std::abs(offset_minutes);
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return std::string(stamp) + zone;
}

std::string RunStartLine(const std::string& iso_time, const std::string& directory, const std::string& config_path) {
  return std::string("Cirra ") + std::string(kProgramVersion) + " started " + iso_time + " in " + directory +
         ", configuration file " + config_path + ".";
}

namespace {

// Starts with a blank, as it is put straight after a path or name.
constexpr std::string_view kNoDataMark = " (no data)";

long NoDataCount(const std::vector<MadeBulletin>& bulletins) {
  long n = 0;
  for (const MadeBulletin& b : bulletins) n += b.no_data ? 1 : 0;
  return n;
}

}  // namespace

std::string RunEndLine(const std::string& iso_time, int exit_code, const std::vector<MadeBulletin>& bulletins,
                       double wall_seconds) {
  std::string line = "Cirra ended " + iso_time + ": exit code " + std::to_string(exit_code) + ", ";
  // Without bulletins the line reads "exit code 1, no bulletins; wall time 2.5 s."
  if (bulletins.empty()) {
    line += "no bulletins";
  } else {
    // A night of "no data" must not read like a good one.
    const long without = NoDataCount(bulletins);
    // With three bulletins, one of them empty, this gives "3 bulletins (2 with data, 1 without):
    // ".
    const long with = static_cast<long>(bulletins.size()) - without;
    line += std::to_string(bulletins.size()) + (bulletins.size() == 1 ? " bulletin (" : " bulletins (") +
            std::to_string(with) + " with data, " + std::to_string(without) + " without): ";
    for (std::size_t i = 0; i < bulletins.size(); ++i) {
      line += (i == 0 ? "" : ", ") + bulletins[i].path;
      if (bulletins[i].no_data) line += kNoDataMark;
    }
  }
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.1f", wall_seconds);
  return line + "; wall time " + wall + " s.";
}

std::string RunEndNote(int exit_code, const std::vector<MadeBulletin>& bulletins) {
  std::string line = "Cirra ended with exit code " + std::to_string(exit_code);
  if (bulletins.empty()) return line + "; no bulletins were made.";
  // Says nothing about data when all bulletins have some.
  if (const long without = NoDataCount(bulletins); without > 0)
    line += "; " + std::to_string(without) + " of " + std::to_string(bulletins.size()) +
            (bulletins.size() == 1 ? " bulletin has" : " bulletins have") + " no data";
  // The directory named last. A new one is named only when it changes from one bulletin to the
  // next: /r/A, /r/B and /s/C give "; bulletins in /r: A, B; in /s: C". The order of the list is
  // kept, so a directory that comes back later is named again.
  std::string directory;
  bool first = true;
  for (const MadeBulletin& b : bulletins) {
    const std::string& path = b.path;
    const std::size_t slash = path.rfind('/');
    // A path without a slash counts as in ".". For "/A" the slash is at 0 and is kept, or the
    // directory would be empty.
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (first || dir != directory) {
      line += (first ? "; bulletins in " : "; in ") + dir + ": ";
      directory = dir;
    } else {
      line += ", ";
    }
    line += name;
    if (b.no_data) line += kNoDataMark;
    first = false;
  }
  return line + ".";
}

}  // namespace cirra
