#include "sources/nws_text.h"

#include "console/cp437.h"
#include "console/kit.h"

namespace cirra::sources {
namespace {

// One code point from UTF-8 at s[i], advancing i; U+FFFD for a byte that
// starts no valid sequence.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char n = b(i + static_cast<std::size_t>(k));
    if ((n & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (n & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The heading and UGC patterns below are matched by hand, in one pass
// over the line: a product's line can be any length, and a backtracking
// matcher over it can take time or stack in proportion.

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "FPUS52 KMFL 240752", optionally " AAA" after it: four letters, two
// digits, four letters or digits, six digits.
bool IsWmoHeading(std::string_view l) {
  if (l.size() != 18 && l.size() != 22) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (!Upper(l[i])) return false;
  if (!Digit(l[4]) || !Digit(l[5]) || l[6] != ' ' || l[11] != ' ') return false;
  for (std::size_t i = 7; i < 11; ++i)
    if (!Upper(l[i]) && !Digit(l[i])) return false;
  if (!AllDigits(l.substr(12, 6))) return false;
  if (l.size() == 18) return true;
  return l[18] == ' ' && Upper(l[19]) && Upper(l[20]) && Upper(l[21]);
}

// "252 AM EST THU DEC 24 2026": one to four digits, an optional blank,
// AM, PM, UTC or Z, a blank, then anything that ends in four digits.
bool IsIssueTime(std::string_view l) {
  std::size_t i = 0;
  while (i < l.size() && i < 5 && Digit(l[i])) ++i;
  if (i == 0 || i > 4) return false;
  if (i < l.size() && l[i] == ' ') ++i;
  std::string_view rest = l.substr(i);
  std::size_t mark = 0;
  for (std::string_view m : {"AM ", "PM ", "UTC ", "Z "})
    if (rest.substr(0, m.size()) == m) mark = m.size();
  if (mark == 0) return false;
  rest.remove_prefix(mark);
  return rest.size() >= 4 && AllDigits(rest.substr(rest.size() - 4));
}

// A line that begins a UGC line: "FLZ168-" or "FLC086>" (state, C or Z,
// three digits, then "-" or ">").
bool StartsUgc(std::string_view l) {
  return l.size() >= 7 && Upper(l[0]) && Upper(l[1]) && (l[2] == 'C' || l[2] == 'Z') && AllDigits(l.substr(3, 3)) &&
         (l[6] == '-' || l[6] == '>');
}

// The end of a UGC line: the six-digit expiry and "-".
bool EndsUgc(std::string_view l) {
  return l.size() >= 7 && l.back() == '-' && AllDigits(l.substr(l.size() - 7, 6));
}

// "2026-12-24T07:52:00+00:00" as a WMO day-hour-minute group "240752".
std::string DayHourMinute(const std::string& iso) {
  if (iso.size() >= 16) return iso.substr(8, 2) + iso.substr(11, 2) + iso.substr(14, 2);
  return "000000";
}

std::string Cut(std::string s) {
  if (s.size() > kMaxNwsLine) s.resize(kMaxNwsLine);
  s.erase(TrimEnd(s).size());
  return s;
}

}  // namespace

std::vector<std::string> NwsTextLines(std::string_view utf8) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp == '\n') {
      line.erase(TrimEnd(line).size());
      lines.push_back(std::move(line));
      line.clear();
    } else if (cp == '\t') {
      do line += ' ';
      while (line.size() % 8 != 0);
    } else if (cp == '?') {
      line += '.';
    } else if (cp >= 0x20 && cp < 0x7F) {
      line += cp >= 'a' && cp <= 'z' ? static_cast<char>(cp - 'a' + 'A') : static_cast<char>(cp);
    } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      // control characters, CR included, are dropped
    } else {
      int b = UnicodeToCp437(cp);
      line += b >= 0x80 ? static_cast<char>(b) : '_';
    }
  }
  line.erase(TrimEnd(line).size());
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool UgcNamesZone(std::string_view ugc, std::string_view zone) {
  if (zone.size() != 6) return false;
  std::string_view want_prefix = zone.substr(0, 3);
  int want = std::stoi(std::string(zone.substr(3)));
  std::string prefix;
  std::vector<std::string_view> tokens;
  for (std::size_t pos = 0; pos <= ugc.size();) {
    std::size_t end = ugc.find('-', pos);
    if (end == std::string_view::npos) end = ugc.size();
    std::string_view t = ugc.substr(pos, end - pos);
    t = Trim(t);
    if (!t.empty()) tokens.push_back(t);
    pos = end + 1;
  }
  for (std::string_view t : tokens) {
    if (t.size() >= 3 && t[0] >= 'A' && t[0] <= 'Z' && t[1] >= 'A' && t[1] <= 'Z' && (t[2] == 'C' || t[2] == 'Z')) {
      prefix = std::string(t.substr(0, 3));
      t.remove_prefix(3);
    }
    if (t.size() == 6 && AllDigits(t)) continue;  // the expiry time
    std::size_t gt = t.find('>');
    std::string_view first = t.substr(0, gt);
    std::string_view last = gt == std::string_view::npos ? first : t.substr(gt + 1);
    if (first.size() != 3 || last.size() != 3 || !AllDigits(first) || !AllDigits(last)) continue;
    int a = std::stoi(std::string(first));
    int b = std::stoi(std::string(last));
    if (prefix == want_prefix && want >= a && want <= b) return true;
  }
  return false;
}

namespace {

// The five lines a report begins with.
struct Heading {
  std::string wmo, awips, title, office, issued;
};

// The WMO heading line within the first six lines and the AWIPS id right
// after it; gives the line after them (0 without a WMO heading).
std::size_t ReadWmoLines(const std::vector<std::string>& lines, Heading& h) {
  std::size_t w = 0;
  while (w < lines.size() && w < 6 && !IsWmoHeading(lines[w])) ++w;
  if (w >= lines.size() || w >= 6) return 0;
  h.wmo = lines[w];
  std::size_t next = w + 1;
  if (next < lines.size() && !Blank(lines[next]) && lines[next].size() <= 6 &&
      lines[next].find(' ') == std::string::npos)
    h.awips = lines[next++];
  return next;
}

// The block of title and office lines that ends with the issue time, from
// the first line that is not blank; gives where the body starts.
std::size_t ReadTitleBlock(const std::vector<std::string>& lines, std::size_t from, Heading& h) {
  std::size_t k = from;
  while (k < lines.size() && Blank(lines[k])) ++k;
  std::size_t block_end = k;
  while (block_end < lines.size() && block_end - k < 6 && !Blank(lines[block_end]) &&
         !StartsUgc(lines[block_end]))
    ++block_end;
  std::size_t time_line = block_end;
  for (std::size_t j = k; j < block_end && time_line == block_end; ++j)
    if (IsIssueTime(lines[j])) time_line = j;
  if (time_line == block_end) return k;
  h.issued = lines[time_line];
  for (std::size_t j = k; j < time_line; ++j) {
    const std::string& l = lines[j];
    if (h.office.empty() && (l.rfind("NATIONAL WEATHER SERVICE", 0) == 0 || l.rfind("NWS ", 0) == 0))
      h.office = l;
    else
      h.title += (h.title.empty() ? "" : " ") + l;
  }
  return time_line + 1;
}

// What the product's own heading lacks, from the product's record.
void FillHeadingGaps(const NwsProductInfo& info, Heading& h) {
  if (h.wmo.empty()) h.wmo = "NOUS00 K" + UpperString(info.issuing_office).substr(0, 3) + " " + DayHourMinute(info.issuance_time);
  if (h.awips.empty()) h.awips = UpperString(info.product_code);
  if (h.title.empty()) h.title = info.product_name.empty() ? UpperString(info.product_code) : UpperString(info.product_name);
  if (h.office.empty()) h.office = "NATIONAL WEATHER SERVICE " + UpperString(info.issuing_office);
  if (h.issued.empty()) h.issued = info.issuance_time.empty() ? "ISSUE TIME NOT GIVEN" : UpperString(info.issuance_time);
}

// The heading as the report's first lines. Its texts pass through the same
// conversion as the body.
std::vector<std::string> HeadingLines(const Heading& h) {
  auto clean = [](const std::string& s) {
    std::vector<std::string> l = NwsTextLines(s);
    return l.empty() ? std::string() : Cut(l.front());
  };
  return {clean(h.wmo), clean(h.awips), "", clean(h.title), clean(h.office), clean(h.issued), ""};
}

// The segments from body on whose UGC line names the zone, each closed by "$$".
std::vector<std::string> ZoneSegments(const std::vector<std::string>& lines, std::size_t body, std::string_view zone) {
  std::vector<std::string> kept;
  std::size_t j = body;
  while (j < lines.size()) {
    if (!StartsUgc(lines[j])) {
      ++j;
      continue;
    }
    std::size_t start = j;
    std::string ugc = lines[j];
    while (!EndsUgc(ugc) && j + 1 < lines.size() && j - start < 20) ugc += lines[++j];
    std::size_t end = j;
    while (end < lines.size() && lines[end].rfind("$$", 0) != 0) ++end;
    if (UgcNamesZone(ugc, zone)) {
      for (std::size_t m = start; m < end && m < lines.size(); ++m) kept.push_back(lines[m]);
      kept.push_back("$$");
    }
    j = end + 1;
  }
  return kept;
}

void TrimBlankEnds(std::vector<std::string>& lines) {
  while (!lines.empty() && Blank(lines.front())) lines.erase(lines.begin());
  while (!lines.empty() && Blank(lines.back())) lines.pop_back();
}

// Heading and body as one CR LF text within the report's size, cut with a
// note where the body does not fit.
std::string JoinReport(const std::vector<std::string>& heading, const std::vector<std::string>& body) {
  static constexpr std::string_view kCutLine = "THE REPORT WAS CUT HERE: THE PRODUCT IS LONGER THAN THE SERVICE SENDS.";
  std::string text;
  for (const std::string& l : heading) text += l + "\r\n";
  const std::size_t room = kMaxNwsReport - kCutLine.size() - 8;  // the cut line, "$$" and line ends
  bool cut = false;
  for (const std::string& l : body) {
    std::string line = Cut(l);
    if (text.size() + line.size() + 2 > room) {
      cut = true;
      break;
    }
    text += line + "\r\n";
  }
  if (cut) text += std::string(kCutLine) + "\r\n$$\r\n";
  text.resize(text.size() - 2);
  return text;
}

}  // namespace

std::string ShapeNwsProduct(std::string_view product_text, const NwsProductInfo& info,
                            std::string_view zone, std::string& problem) {
  problem.clear();
  std::vector<std::string> lines = NwsTextLines(product_text);

  // The heading: WMO line, AWIPS id, then title, office and issue time.
  Heading heading;
  const std::size_t body = ReadTitleBlock(lines, ReadWmoLines(lines, heading), heading);
  FillHeadingGaps(info, heading);

  // The body, or only the segments that name the zone.
  std::vector<std::string> kept;
  if (zone.empty()) {
    kept.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(body, lines.size())), lines.end());
  } else {
    kept = ZoneSegments(lines, body, zone);
    if (kept.empty()) {
      problem = "no segment of the product names zone " + std::string(zone);
      return {};
    }
  }
  TrimBlankEnds(kept);
  if (kept.empty()) {
    problem = "the product text has no body";
    return {};
  }
  // The caller drops the heading, so the body's first line says when the
  // product was issued: a copy days old is told from tonight's.
  const std::vector<std::string> heading_lines = HeadingLines(heading);
  const std::string& issued = heading_lines[5];
  const bool a_time = !issued.empty() && issued[0] >= '0' && issued[0] <= '9';
  kept.insert(kept.begin(), {a_time ? "ISSUED " + issued : issued, ""});
  return JoinReport(heading_lines, kept);
}

}  // namespace cirra::sources
