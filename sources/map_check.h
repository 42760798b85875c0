// `wxsim --check-map FILE`: every line of a map tried once against the
// live sources, one line of output each: "OK" with what it found (office,
// zone, product time, station, age), or the problem and its fix. Nothing
// is written to the cache.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/report_map.h"
#include "sources/source.h"

namespace cirra::sources {

struct CheckOptions {
  SourceUrls urls;
  std::string user_agent;
  std::chrono::seconds bound{30};  // for each line
};

// One line of output per map line; ok is false when any line has a problem.
std::vector<std::string> CheckMap(const std::vector<MapLine>& map, const CheckOptions& options, bool& ok);

// Reads, parses and checks the file, printing every line; the exit code:
// 0 when every line is OK, 1 otherwise.
int CheckMapFile(const std::filesystem::path& file, const CheckOptions& options, std::FILE* out);

}  // namespace cirra::sources
