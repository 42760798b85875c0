// The text of a report as the service sends it, whatever its source,
// keeping every rule the caller depends on:
// - exactly seven heading lines (product id, source id, blank, title,
//   office, issue time, blank), so the caller's seven-line cut drops the
//   heading and nothing else;
// - printable CP437 only: UTF-8 becomes the CP437 glyph where there is
//   one and "_" where there is none, a tab becomes blanks to the next
//   column of eight, other control characters are dropped;
// - no "?" (it would end the caller's capture): each becomes ".";
// - upper case, as the service's texts are, so no body line can hold the
//   word "Other" that ends the caller's cleaned body; accented letters
//   in lower case (the caller's proper case leaves them as they are);
// - "$$" as the first word of a line only where a separator is meant;
// - lines of at most 255 characters; prose wrapped at 69 columns, no
//   continuation line starting with "." (the caller's bullet);
// - at most kMaxReport characters, cut at a line end with a last line
//   saying so, so the report and its closing question fit the caller's
//   capture.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cirra::sources {

inline constexpr std::size_t kMaxLine = 255;
inline constexpr std::size_t kMaxReport = 59000;
inline constexpr std::size_t kWrapColumn = 69;

// Text as CP437 lines (see above for what is converted how), in upper
// case, trailing blanks dropped. Lines end at LF; CR is dropped.
std::vector<std::string> ServiceLines(std::string_view utf8);
// The same as one line: line ends and runs of blanks become one blank,
// no blanks at either end.
std::string ServiceWords(std::string_view utf8);
// CP437 text wrapped into lines of at most width characters at blanks
// (a longer word is cut); the first line begins with lead, the others
// with indent.
std::vector<std::string> Wrap(std::string_view text, std::size_t width, std::string_view lead = {},
                              std::string_view indent = {});

// The seven heading lines, as UTF-8 (converted like the body).
struct ReportHeading {
  std::string code;    // line 1: the product's id ("FPUS52 KMFL 240752", "METAR KMIA")
  std::string id;      // line 2: the source's id of it ("ZFPMFL", "AVIATIONWEATHER.GOV")
  std::string title;   // line 4
  std::string office;  // line 5: who issued it
  std::string issued;  // line 6: when, "252 AM EST THU DEC 24 2026"
};

class ReportWriter {
 public:
  explicit ReportWriter(ReportHeading heading) : heading_(std::move(heading)) {}

  // One line as it stands (converted and cut at 255 characters). A line
  // whose first word is "$$" is left out: only Separator writes one.
  void Line(std::string_view utf8);
  // Prose, wrapped at 69 columns; lead begins the first line (".TODAY..."),
  // indent every further one.
  void Paragraph(std::string_view utf8, std::string_view lead = {}, std::string_view indent = {});
  // An empty line; never two in a row, none at the start.
  void Blank();
  // The "$$" separator line.
  void Separator();
  bool empty() const { return body_.empty(); }

  // Heading and body joined by CR LF, no line end after the last line,
  // within kMaxReport characters.
  std::string Finish() const;

 private:
  void Add(std::string cp437);
  ReportHeading heading_;
  std::vector<std::string> body_;
};

}  // namespace cirra::sources
