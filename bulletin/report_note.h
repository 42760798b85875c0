// What the log says of each request's bulletin, so that a sysop reading it
// the next morning tells a good night from a night of "no data": the
// bulletin written, its body lines and the issue time the report's heading
// gives, or "no data" when the service answered with its "no data" report
// or the report had no body.
#pragma once

#include <string>
#include <string_view>

#include "console/text.h"

namespace cirra {

struct ReportRequest;

// The first lines of a capture as received: its seven heading lines and
// the first line after them. The cleaning hands it every line it reads.
class CaptureHeading {
 public:
  static constexpr int kLines = 8;
  void Saw(std::string_view line) {
    if (seen_ < kLines) lines_[seen_++] = Text(line);
  }
  // The issue time of the heading ("915 PM EST TUE DEC 22 2026"): its
  // first line of that form; empty when it gives none.
  Text IssueTime() const;
  // The service's own "no data" report: its first body line says so.
  bool ServiceNoData() const;

 private:
  Text lines_[kLines];
  int seen_ = 0;
};

struct BulletinNote {
  Text type, city;
  Text bulletin;    // the bulletin's DOS name
  Text plain_copy;  // Style 1's plain copy, if any
  long body_lines = 0;
  Text issued;
  bool service_no_data = false;
  bool NoData() const { return service_no_data || body_lines == 0; }
};

BulletinNote MakeBulletinNote(const ReportRequest& request, const Text& bulletin, const CaptureHeading& heading,
                              long body_lines);

// "FCST MIA: BULL\MIAFCST.ANS, 23 body lines, issued 915 PM EST TUE DEC 22 2026."
// "CURR ATL: BULL\ATLCURR.ANS, no data (the service's "no data" report)."
// (A text of its own: a BullPath alone may take 255 characters.)
std::string BulletinNoteLine(const BulletinNote& note);

}  // namespace cirra
