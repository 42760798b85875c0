// National Weather Service text products (zone forecasts, discussions,
// roundups) read into their parts and shaped into a report a caller
// reads like a forecast a person wrote: the heading in words ("ZONE
// FORECAST FOR METRO MIAMI-DADE, NWS MIAMI" and the issue time), then the
// product's own lines without the machinery (UGC lines, the zone-name
// lines with their trailing "-", product ids, "&&", a "$$" only between
// segments). The report keeps the service's rules (sources/report_text.h).
// The text is read without regular expressions, line by line, each line
// cut to 255 characters first, so no product can make it slow or crash.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cirra::sources {

// What the API says about a product, for a heading the text itself lacks.
struct NwsProductInfo {
  std::string id;
  std::string issuance_time;  // ISO 8601, as the API gives it
  std::string product_code;
  std::string issuing_office;
  std::string product_name;
};

// A product's text in its parts, CP437 upper case.
struct NwsProduct {
  std::string wmo, awips, title, office, issued;  // the product's heading
  struct Segment {
    std::string ugc;                 // the UGC group, its lines joined
    std::vector<std::string> names;  // the zone names, without their "-"
    std::string including;           // "INCLUDING THE CITIES OF ...", joined
    std::string issued;              // the segment's issue time line
    std::vector<std::string> lines;  // the rest, up to its "$$"
  };
  std::vector<std::string> preamble;  // body lines before the first segment
  std::vector<Segment> segments;
};

NwsProduct ReadNwsProduct(std::string_view utf8);

// True when a UGC group ("FLZ168-172>174-241530-") names the zone: codes
// carry over their state and type, "A>B" is a range, the six-digit
// expiry at the end is no zone.
bool UgcNamesZone(std::string_view ugc, std::string_view zone);
// Every zone a UGC group names, in order (ranges expanded, at most 500).
std::vector<std::string> UgcZones(std::string_view ugc);

// "NATIONAL WEATHER SERVICE MIAMI FL" as "MIAMI" (the office's city).
std::string OfficeCity(std::string_view office_line);

// The report of a product: with a zone only the segment that names it
// (none is a problem), else the whole product. tz_name (the place's time
// zone, may be empty) writes the issue time in words. Empty with the
// reason in problem.
std::string ShapeNwsProduct(std::string_view product_text, const NwsProductInfo& info, std::string_view zone,
                            std::string_view tz_name, std::string& problem);

}  // namespace cirra::sources
