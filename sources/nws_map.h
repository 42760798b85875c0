// The map of live reports: which National Weather Service product answers
// a caller's report type and city. One line per report,
//   TYPE CITY PRODUCT LOCATION [ZONE]
// words separated by blanks, "#" starting a comment. TYPE and CITY are
// what the caller asks for (any case); PRODUCT is an NWS product code
// (ZFP, AFD, ...), LOCATION the issuing location (MFL, BOX, ...), and ZONE
// a UGC code (FLZ173) that keeps only the segment naming that zone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cirra::sources {

struct NwsMapEntry {
  std::string type;      // upper case
  std::string city;      // upper case
  std::string product;   // upper case
  std::string location;  // upper case
  std::string zone;      // upper case, empty for the whole product
  int line = 0;          // line number in the map file, from 1

  // "line N (TYPE CITY PRODUCT LOCATION [ZONE])", for log lines.
  std::string Describe() const;
};

// Parses the map's text. Every bad line adds "line N: reason" to problems;
// the entries are the good lines, in file order.
std::vector<NwsMapEntry> ParseNwsMap(std::string_view text, std::vector<std::string>& problems);

// Reads and parses a map file; an unreadable file is one problem.
std::vector<NwsMapEntry> LoadNwsMap(const std::filesystem::path& file, std::vector<std::string>& problems);

}  // namespace cirra::sources
