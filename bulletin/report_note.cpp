/*
 * Builds the log text for one request from its captured lines and body line count.
 * MakeBulletinNote asks CaptureHeading for the issue time and the "no data" mark, and
 * BulletinNoteLine words the result. The heading must have seen its lines first, because the note
 * keeps the answers and not the heading.
 */
#include "bulletin/report_note.h"

#include "console/kit.h"
#include "run/requests.h"

namespace cirra {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// "915 PM EST TUE DEC 22 2026", "1200 AM", "0752 UTC THU DEC 24 2026":
// one to four digits, AM, PM, UTC or Z, and a year of four digits at the end.
bool IsIssueTime(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // A fifth digit stays in the rest and fails the mark test: "12345 PM " leaves "5 PM ".
  std::size_t i = 0;
  while (i < s.size() && i < 4 && Digit(s[i])) ++i;
  if (i == 0) return false;
  if (i < s.size() && s[i] == ' ') ++i;
  std::string_view rest = s.substr(i);
  const bool marked = rest.starts_with("AM ") || rest.starts_with("PM ") || rest.starts_with("UTC ") ||
                      rest.starts_with("Z ");
  // The size is unsigned, so a text under four characters must leave before the subtraction below.
  if (!marked || s.size() < 4) return false;
  for (std::size_t k = s.size() - 4; k < s.size(); ++k)
    if (!Digit(s[k])) return false;
  return true;
}

}  // namespace

Text CaptureHeading::IssueTime() const {
  // Stops before the last slot, which holds the first body line.
  for (int i = 0; i < seen_ && i < kLines - 1; ++i) {
    std::string_view line = lines_[i].view();
    // The service's own words for a time of issue count too.
    if (line.starts_with("ISSUED ")) line.remove_prefix(7);
    if (IsIssueTime(line)) return Text(line);
  }
  return Text();
}

bool CaptureHeading::ServiceNoData() const {
  // With fewer than eight lines seen, the body slot was never filled.
  if (seen_ < kLines) return false;
  return UpperText(lines_[kLines - 1]).view().starts_with("NO DATA AVAILABLE");
}

BulletinNote MakeBulletinNote(const ReportRequest& request, const Text& bulletin, const CaptureHeading& heading,
                              long body_lines) {
  BulletinNote note;
  note.type = request.type;
  note.city = request.city;
  note.bulletin = bulletin;
  note.body_lines = body_lines;
  note.issued = heading.IssueTime();
  note.service_no_data = heading.ServiceNoData();
  return note;
}

std::string BulletinNoteLine(const BulletinNote& note) {
  std::string line = note.type.str() + " " + note.city.str() + ": " + note.bulletin.str() + ", ";
  // Tested before the count, since this report has a body line of its own.
  if (note.service_no_data) return line + "no data (the service's \"no data\" report).";
  if (note.body_lines == 0) return line + "no data (the report has no body).";
  line += std::to_string(note.body_lines) + (note.body_lines == 1 ? " body line" : " body lines");
  if (!note.issued.empty()) line += ", issued " + note.issued.str();
  return line + ".";
}

}  // namespace cirra
