// `wxsim --where PLACE`: a place looked up by name (the Open-Meteo
// geocoder), and for each of the best matches the map lines that serve
// it, ready to paste: the world forecast anywhere; in the United States
// the NWS lines, with the office, zone and nearest stations /points
// gives; the nearest airport's METAR and TAF where one is known.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sources/source.h"

namespace cirra::sources {

struct PlaceOptions {
  SourceUrls urls;
  std::string user_agent;
  std::size_t matches = 3;
  std::chrono::seconds bound{60};
};

// The lines to print for the query (comments start with "#"); empty when
// nothing matches. A fault of an API is said in problem.
std::vector<std::string> PlaceLines(const std::string& query, const PlaceOptions& options, std::string& problem);

// Prints them; the exit code: 0 with at least one match, 1 with none.
int PrintPlaceLines(const std::string& query, const PlaceOptions& options, std::FILE* out);

}  // namespace cirra::sources
