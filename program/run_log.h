// The first and the last line of a run's log, for a scheduler or a sysop
// reading it the next morning: when and where the run started, and how it
// ended.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace cirra {

// Local time in ISO 8601 with the offset from UTC: 2026-12-24T08:22:11+01:00.
std::string IsoLocalTime(std::time_t when);

// "Cirra 2.3 started <time> in <directory>, configuration file <path>."
std::string RunStartLine(const std::string& iso_time, const std::string& directory, const std::string& config_path);

// A bulletin the run made, as the last lines name it: its Linux path and
// whether it holds no data (the service's "no data" report or no body).
struct MadeBulletin {
  std::string path;
  bool no_data = false;
};

// "Cirra ended <time>: exit code <n>, <k> bulletins (<d> with data, <u>
// without): <path>, <path> (no data); wall time <s> s."
std::string RunEndLine(const std::string& iso_time, int exit_code, const std::vector<MadeBulletin>& bulletins,
                       double wall_seconds);

// The line under the cleared screen of a terminal: how the run ended and
// where the bulletins are, the names grouped by directory, those without
// data marked and counted.
// "Cirra ended with exit code 0; bulletins in /srv/bbs/BULL: A.ANS, B.ANS."
std::string RunEndNote(int exit_code, const std::vector<MadeBulletin>& bulletins);

}  // namespace cirra
