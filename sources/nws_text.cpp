/*
 * Parses the plain text of a National Weather Service product into its heading, title block,
 * preamble and UGC segments, then writes it as a report, whole or for one zone. One line index
 * runs through the parse: ReadWmoLines hands its stopping place to ReadTitleBlock, and
 * ReadNwsProduct then moves it through the body, with ReadSegment advancing it past each segment.
 * The line tests expect input already cleaned by Lines, since several look at a line's last
 * character. ShapeNwsProduct drives the whole path: it parses, fills gaps in the heading from the
 * product's record, and only then starts the ReportWriter. Failure is an empty string with the
 * reason in problem.
 */
#include "sources/nws_text.h"

#include <algorithm>
#include <cstdio>

#include "sources/local_time.h"
#include "sources/report_text.h"

namespace cirra::sources {
namespace {

// An empty line counts as blank too; of the whitespace characters only the space is considered.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
// Plain range tests do not depend on the locale and, unlike isupper and isdigit, are well defined
// for negative char values.
bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool UpperOrDigit(char c) { return Upper(c) || Digit(c); }

bool AllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), Digit); }

// "FPUS52 KMFL 240752" with an optional " AAA" (a correction, an amendment).
bool IsWmoHeading(std::string_view s) {
  // 18 is 6 + 1 + 4 + 1 + 6 characters; the suffix adds a space and three letters for 22. Checking
  // the size first keeps every fixed index below in range.
  if (s.size() != 18 && s.size() != 22) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (!Upper(s[i])) return false;
  if (!Digit(s[4]) || !Digit(s[5]) || s[6] != ' ' || s[11] != ' ') return false;
  for (std::size_t i = 7; i < 11; ++i)
    if (!UpperOrDigit(s[i])) return false;
  if (!AllDigits(s.substr(12, 6))) return false;
  return s.size() == 18 || (s[18] == ' ' && Upper(s[19]) && Upper(s[20]) && Upper(s[21]));
}

// "252 AM EST THU DEC 24 2026", "1200 PM ...", "0300 UTC ...", "300 Z ...":
// one to four digits, AM, PM, UTC or Z, and a year at the end.
bool IsIssueTime(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && i < 4 && Digit(s[i])) ++i;
  if (i == 0) return false;
  if (i < s.size() && s[i] == ' ') ++i;
  std::string_view rest = s.substr(i);
  bool marker = rest.rfind("AM ", 0) == 0 || rest.rfind("PM ", 0) == 0 || rest.rfind("UTC ", 0) == 0 ||
                rest.rfind("Z ", 0) == 0;
  // The size test is needed because "3Z " passes the marker test with three characters, and size()
  // - 4 would then wrap around.
  return marker && s.size() >= 4 && AllDigits(s.substr(s.size() - 4));
}

// A UGC group's first line: "FLZ074-" or "FLZ168>174-".
bool IsUgcStart(std::string_view s) {
  return s.size() >= 7 && Upper(s[0]) && Upper(s[1]) && (s[2] == 'C' || s[2] == 'Z') && AllDigits(s.substr(3, 3)) &&
         (s[6] == '-' || s[6] == '>');
}

// The group's last line ends with the six-digit expiry and "-".
bool IsUgcEnd(std::string_view s) { return s.size() >= 7 && s.back() == '-' && AllDigits(s.substr(s.size() - 7, 6)); }

bool IsSeparator(const std::string& s) { return s.rfind("$$", 0) == 0; }

std::vector<std::string> Lines(std::string_view utf8) {
  std::vector<std::string> lines = ServiceLines(utf8);
  for (std::string& l : lines) {
    // Cut before trimming, so that a cut which lands on spaces leaves none behind. The UGC and
    // zone name tests need the "-" to be the very last character.
    if (l.size() > kMaxLine) l.resize(kMaxLine);
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

// The WMO heading within the first six lines and the AWIPS id right after
// it; gives the line after them (the first line when there is none).
std::size_t ReadWmoLines(const std::vector<std::string>& lines, NwsProduct& p) {
  std::size_t w = 0;
  while (w < lines.size() && w < 6 && !IsWmoHeading(lines[w])) ++w;
  if (w >= lines.size() || w >= 6) {
    std::size_t first = 0;
    while (first < lines.size() && (Blank(lines[first]) || lines[first] == "000")) ++first;
    // Without a heading, p.wmo and p.awips stay empty, which ShapeNwsProduct takes as the sign to
    // build them.
    return first;
  }
  p.wmo = lines[w];
  std::size_t next = w + 1;
  // An id is one word of at most six characters, such as "ZFPMFL"; anything else is left for the
  // title block.
  if (next < lines.size() && !Blank(lines[next]) && lines[next].size() <= 6 &&
      lines[next].find(' ') == std::string::npos)
    p.awips = lines[next++];
  return next;
}

// The block of title and office lines that ends with the issue time;
// gives where the body starts.
std::size_t ReadTitleBlock(const std::vector<std::string>& lines, std::size_t from, NwsProduct& p) {
  std::size_t k = from;
  while (k < lines.size() && Blank(lines[k])) ++k;
  std::size_t block_end = k;
  // The block ends at a blank line, a UGC line or after six lines, so a time deeper in the body is
  // not taken for the product's issue time.
  while (block_end < lines.size() && block_end - k < 6 && !Blank(lines[block_end]) && !IsUgcStart(lines[block_end]))
    ++block_end;
  std::size_t time_line = block_end;
  for (std::size_t j = k; j < block_end && time_line == block_end; ++j)
    if (IsIssueTime(lines[j])) time_line = j;
  // With no issue time nothing is consumed: the lines stay in the body rather than being lost as a
  // guessed title.
  if (time_line == block_end) return k;
  p.issued = lines[time_line];
  for (std::size_t j = k; j < time_line; ++j) {
    const std::string& l = lines[j];
    // Only the first office line is taken; the other lines before the time are joined with spaces
    // into the title.
    if (p.office.empty() && (l.rfind("NATIONAL WEATHER SERVICE", 0) == 0 || l.rfind("NWS ", 0) == 0)) p.office = l;
    else p.title += (p.title.empty() ? "" : " ") + l;
  }
  return time_line + 1;
}

// One segment from its UGC line at j; j is left after its "$$".
NwsProduct::Segment ReadSegment(const std::vector<std::string>& lines, std::size_t& j) {
  NwsProduct::Segment s;
  std::size_t start = j;
  // Continuation lines are appended until the one with the expiry, so "FLZ063-066-" and
  // "067-240900-" become one string. No space is needed, as the "-" already parts the groups. A
  // blank line or the line limit ends a group that has no expiry.
  s.ugc = lines[j];
  while (!IsUgcEnd(lines[j]) && j + 1 < lines.size() && j - start < 20 && !Blank(lines[j + 1])) s.ugc += lines[++j];
  // This step happens whatever the group looked like, so each call consumes at least one line and
  // the loop in ReadNwsProduct ends.
  ++j;
  std::string names;
  for (int n = 0; j < lines.size() && n < 10 && !Blank(lines[j]) && lines[j].back() == '-' && !IsIssueTime(lines[j]);
       ++n, ++j)
    names += lines[j];
  // A run of names ("GLADES-HENDRY-") cannot be told from one name with a
  // "-" in it ("METRO MIAMI-DADE-"): the names are kept as written, less
  // the "-" that ends them.
  if (!names.empty()) {
    names.pop_back();
    s.names = {names};
  }
  // The first line must start with "INCLUDING" or nothing is taken; once it has, the following
  // lines are its continuation up to a blank line or the issue time.
  for (int n = 0; j < lines.size() && n < 10 && !Blank(lines[j]) && !IsIssueTime(lines[j]); ++n, ++j) {
    if (s.including.empty() && lines[j].rfind("INCLUDING", 0) != 0) break;
    s.including += (s.including.empty() ? "" : " ") + lines[j];
  }
  if (j < lines.size() && IsIssueTime(lines[j])) s.issued = lines[j++];
  while (j < lines.size() && !IsSeparator(lines[j]) && !IsUgcStart(lines[j])) s.lines.push_back(lines[j++]);
  // Only "$$" is consumed. A segment ended by the next UGC line leaves j on that line, so the
  // caller starts the next segment there.
  if (j < lines.size() && IsSeparator(lines[j])) ++j;
  return s;
}

// Three names give "A, B AND C", two give "A AND B".
std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " AND " : ", ";
    out += names[i];
  }
  return out;
}

// The product's own kind of report, for the first body line.
std::string KindInWords(const NwsProduct& p, std::string_view code) {
  if (code == "ZFP") return "ZONE FORECAST";
  std::string t = p.title;
  // The caller adds its own " FOR " and the zone names, so the title's area is cut off here.
  if (std::size_t f = t.find(" FOR "); f != std::string::npos) t.resize(f);
  return t.empty() ? std::string(code) : t;
}

// A line of the product body as the caller should read it: "&&" is a
// break between sections, heading and id lines are the machinery.
void WriteBodyLine(ReportWriter& w, const NwsProduct& p, const std::string& l) {
  // The awips.empty() test below matters: without it an empty line would equal an empty id and be
  // dropped instead of giving a break.
  if (l == "&&" || l.rfind("&& ", 0) == 0) w.Blank();
  else if (IsSeparator(l)) w.Separator();
  else if (l == "000" || IsWmoHeading(l) || (!p.awips.empty() && l == p.awips)) return;
  else if (Blank(l)) w.Blank();
  else w.Line(l);
}

// The one-zone form passes with_names as false because its heading has already written the names
// and the INCLUDING text.
void WriteSegment(ReportWriter& w, const NwsProduct& p, const NwsProduct::Segment& s, bool with_names) {
  if (with_names && !s.names.empty()) w.Line(Join(s.names));
  if (with_names && !s.including.empty()) w.Line(s.including);
  w.Blank();
  for (const std::string& l : s.lines) WriteBodyLine(w, p, l);
}

// The record's time is preferred, since it can be converted to the place's time zone. Otherwise
// the time printed in the text is used, the segment's own before the product's, and if that cannot
// be parsed it is given as written.
std::string IssuedInWords(const NwsProduct& p, const NwsProductInfo& info, std::string_view tz_name,
                          const std::string& segment_issued) {
  std::int64_t t = 0;
  if (!tz_name.empty() && ParseIsoTime(info.issuance_time, t)) return TimeInWords(ToLocal(t, tz_name));
  LocalTime local;
  if (ParseServiceTime(segment_issued.empty() ? p.issued : segment_issued, local)) return TimeInWords(local);
  return segment_issued.empty() ? p.issued : segment_issued;
}

std::string OfficeId(const NwsProductInfo& info, const NwsProduct& p) {
  std::string id = info.issuing_office;
  // "KMFL" becomes "MFL", the form that also ends an id such as "ZFPMFL", from which the next line
  // takes it when the record names no office.
  if (id.size() == 4 && (id[0] == 'K' || id[0] == 'P')) id = id.substr(1);
  if (id.empty() && p.awips.size() == 6) id = p.awips.substr(3);
  for (char& c : id)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return id;
}

}  // namespace

NwsProduct ReadNwsProduct(std::string_view utf8) {
  NwsProduct p;
  std::vector<std::string> lines = Lines(utf8);
  std::size_t j = ReadTitleBlock(lines, ReadWmoLines(lines, p), p);
  while (j < lines.size()) {
    if (IsUgcStart(lines[j])) {
      p.segments.push_back(ReadSegment(lines, j));
    } else if (p.segments.empty()) {
      // Lines go to the preamble only until the first segment is read.
      p.preamble.push_back(lines[j++]);
    } else {
      ++j;  // between segments: blank lines, a forecaster's name
    }
  }
  return p;
}

// Expands a group into full zone ids: "FLZ063-066>068-240900-" gives FLZ063, FLZ066, FLZ067 and
// FLZ068. The state and type prefix carries over to later numbers until another one replaces it.
std::vector<std::string> UgcZones(std::string_view ugc) {
  std::vector<std::string> zones;
  std::string prefix;
  for (std::size_t pos = 0; pos <= ugc.size() && zones.size() < 500;) {
    std::size_t end = ugc.find('-', pos);
    if (end == std::string_view::npos) end = ugc.size();
    std::string_view t = ugc.substr(pos, end - pos);
    // After a closing "-" this equals ugc.size(), which allows one more pass with an empty item;
    // that fails the length test below and the loop ends.
    pos = end + 1;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.size() >= 3 && Upper(t[0]) && Upper(t[1]) && (t[2] == 'C' || t[2] == 'Z')) {
      prefix = std::string(t.substr(0, 3));
      t.remove_prefix(3);
    }
    if (t.size() == 6 && AllDigits(t)) continue;  // the expiry time
    std::size_t gt = t.find('>');
    std::string_view first = t.substr(0, gt);
    std::string_view last = gt == std::string_view::npos ? first : t.substr(gt + 1);
    // Exactly three digits on both sides means stoi can neither throw nor overflow.
    if (prefix.empty() || first.size() != 3 || last.size() != 3 || !AllDigits(first) || !AllDigits(last)) continue;
    int a = std::stoi(std::string(first)), b = std::stoi(std::string(last));
    // A range that runs backwards adds nothing, and the limit is tested here too because one item
    // can add many zones.
    for (int z = a; z <= b && zones.size() < 500; ++z) {
      char buf[8];
      // The leading zeros must be restored, as UgcNamesZone compares whole ids such as "FLZ066".
      std::snprintf(buf, sizeof buf, "%03d", z);
      zones.push_back(prefix + buf);
    }
  }
  return zones;
}

bool UgcNamesZone(std::string_view ugc, std::string_view zone) {
  if (zone.size() != 6) return false;
  std::vector<std::string> zones = UgcZones(ugc);
  return std::find(zones.begin(), zones.end(), zone) != zones.end();
}

// "NATIONAL WEATHER SERVICE MIAMI FL" gives "MIAMI"; a line with neither lead nor state comes back
// unchanged.
std::string OfficeCity(std::string_view office_line) {
  std::string s(office_line);
  for (std::string_view lead : {"NATIONAL WEATHER SERVICE ", "NWS "})
    if (s.rfind(lead, 0) == 0) s = s.substr(lead.size());
  // the state at the end ("MIAMI FL")
  if (s.size() > 3 && s[s.size() - 3] == ' ' && Upper(s[s.size() - 2]) && Upper(s[s.size() - 1]))
    s.resize(s.size() - 3);
  return s;
}

std::string ShapeNwsProduct(std::string_view product_text, const NwsProductInfo& info, std::string_view zone,
                            std::string_view tz_name, std::string& problem) {
  problem.clear();
  NwsProduct p = ReadNwsProduct(product_text);
  const std::string code = ServiceWords(info.product_code.empty() && p.awips.size() >= 3 ? p.awips.substr(0, 3)
                                                                                         : info.product_code);
  // Read before p.awips is filled in below, because the id from the text is the fallback for the
  // office.
  const std::string office = OfficeId(info, p);
  // What the product's own heading lacks, from the product's record.
  if (p.wmo.empty())
    p.wmo = "NOUS00 K" + office + " " + [&] {
      const std::string& iso = info.issuance_time;
      // "2026-12-24T07:52" gives day, hour and minute as "240752", the same shape as the end of a
      // real heading.
      return iso.size() >= 16 ? iso.substr(8, 2) + iso.substr(11, 2) + iso.substr(14, 2) : std::string("000000");
    }();
  if (p.awips.empty()) p.awips = code + office;
  if (p.title.empty()) p.title = ServiceWords(info.product_name.empty() ? code : info.product_name);
  if (p.office.empty()) p.office = "NATIONAL WEATHER SERVICE " + office;
  if (p.issued.empty())
    p.issued = info.issuance_time.empty() ? "ISSUE TIME NOT GIVEN" : ServiceWords(info.issuance_time);

  // All five heading fields must be filled by this point, since the writer is given them here.
  ReportWriter w({p.wmo, p.awips, p.title, p.office, p.issued});
  const std::string by = "NWS " + OfficeCity(p.office);
  if (!zone.empty()) {
    const NwsProduct::Segment* seg = nullptr;
    // The first segment that names the zone wins. The pointer stays valid because p.segments is
    // not changed afterwards.
    for (const NwsProduct::Segment& s : p.segments)
      if (seg == nullptr && UgcNamesZone(s.ugc, zone)) seg = &s;
    if (seg == nullptr) {
      problem = "zone " + std::string(zone) + " is named by no segment of " + office + "'s newest " + code;
      return {};
    }
    w.Line(KindInWords(p, code) + " FOR " + (seg->names.empty() ? std::string(zone) : Join(seg->names)) + ", " + by);
    if (!seg->including.empty()) w.Line(seg->including);
    w.Line("ISSUED " + IssuedInWords(p, info, tz_name, seg->issued));
    WriteSegment(w, p, *seg, false);
  } else {
    w.Line(p.title + ", " + by);
    w.Line("ISSUED " + IssuedInWords(p, info, tz_name, {}));
    w.Blank();
    for (const std::string& l : p.preamble) WriteBodyLine(w, p, l);
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
      // Separators go between parts, so none is written ahead of the first segment when there is
      // no preamble.
      if (i > 0 || !p.preamble.empty()) w.Separator();
      WriteSegment(w, p, p.segments[i], true);
    }
  }
  w.Separator();
  bool body = false;
  std::string report = w.Finish();
  // a body of more than the two heading lines in words
  std::size_t lines = static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n'));
  // The count is over the finished report, so it includes whatever the writer frames it with: 10
  // newlines still mean no body, 11 pass. Adding or removing heading lines above shifts this
  // limit.
  body = lines > 7 + 3;
  if (!body) {
    problem = "the product text has no body";
    return {};
  }
  return report;
}

}  // namespace cirra::sources
