// Shaping a National Weather Service product's text into a report as the
// service sends it, keeping every rule the caller depends on:
// - exactly seven header lines (WMO heading, AWIPS id, blank, title,
//   office, issue time, blank), so the caller's seven-line cut drops the
//   heading and nothing else;
// - a first body line that gives the issue time again ("ISSUED 252 AM EST
//   THU DEC 24 2026"), and a blank line, so the bulletin says when its
//   product was issued;
// - printable CP437 only: UTF-8 becomes the CP437 glyph where there is
//   one and "_" where there is none, a tab becomes blanks to the next
//   column of eight, other control characters are dropped;
// - no "?" (it would end the caller's capture): each becomes ".";
// - upper case, as the service's texts are, so no body line can hold the
//   word "Other" that ends the caller's cleaned body;
// - lines of at most 255 characters;
// - at most kMaxNwsReport characters, cut at a line end with a last line
//   saying so, so the report and its closing question fit the caller's
//   capture;
// - the segment end "$$" kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cirra::sources {

inline constexpr std::size_t kMaxNwsLine = 255;
inline constexpr std::size_t kMaxNwsReport = 59000;

// What the API says about a product, for a heading the text itself lacks.
struct NwsProductInfo {
  std::string id;
  std::string issuance_time;  // ISO 8601, as the API gives it
  std::string product_code;
  std::string issuing_office;
  std::string product_name;
};

// The product text as CP437 lines (see above for what is converted how),
// in upper case, trailing blanks dropped.
std::vector<std::string> NwsTextLines(std::string_view utf8);

// True when a UGC line ("FLZ168-172>174-241530-") names the zone: codes
// carry over their state and type, "A>B" is a range, the six-digit
// expiry at the end is no zone.
bool UgcNamesZone(std::string_view ugc, std::string_view zone);

// The report text (lines joined by CR LF, no line end after the last), or
// empty with the reason in problem. With a zone, only the segments whose
// UGC line names it are kept; none is a problem.
std::string ShapeNwsProduct(std::string_view product_text, const NwsProductInfo& info,
                            std::string_view zone, std::string& problem);

}  // namespace cirra::sources
