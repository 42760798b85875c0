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
  const int magnitude = std::abs(offset_minutes);
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return std::string(stamp) + zone;
}

std::string RunStartLine(const std::string& iso_time, const std::string& directory, const std::string& config_path) {
  return std::string("Cirra ") + std::string(kProgramVersion) + " started " + iso_time + " in " + directory +
         ", configuration file " + config_path + ".";
}

std::string RunEndLine(const std::string& iso_time, int exit_code, const std::vector<std::string>& bulletin_paths,
                       double wall_seconds) {
  std::string line = "Cirra ended " + iso_time + ": exit code " + std::to_string(exit_code) + ", ";
  if (bulletin_paths.empty()) {
    line += "no bulletins";
  } else {
    line += std::to_string(bulletin_paths.size()) + (bulletin_paths.size() == 1 ? " bulletin: " : " bulletins: ");
    for (std::size_t i = 0; i < bulletin_paths.size(); ++i) line += (i == 0 ? "" : ", ") + bulletin_paths[i];
  }
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.1f", wall_seconds);
  return line + "; wall time " + wall + " s.";
}

std::string RunEndNote(int exit_code, const std::vector<std::string>& bulletin_paths) {
  std::string line = "Cirra ended with exit code " + std::to_string(exit_code);
  if (bulletin_paths.empty()) return line + "; no bulletins were made.";
  std::string directory;
  bool first = true;
  for (const std::string& path : bulletin_paths) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (first || dir != directory) {
      line += (first ? "; bulletins in " : "; in ") + dir + ": ";
      directory = dir;
    } else {
      line += ", ";
    }
    line += name;
    first = false;
  }
  return line + ".";
}

}  // namespace cirra
