/*
 * Turns the text of a report map into MapLine entries, and an entry back into canonical text.
 * LoadReportMap reads the file and hands its text to ParseReportMap, which splits each line into
 * words, checks the names and looks the third word up in kKeywords. A match goes to
 * ReadSourceLine, which leaves the key=value words to ReadOptions; anything else goes to
 * ReadProductLine. A reader that refuses a line returns false with the reason in why, and the
 * entry is dropped, so one filled halfway is never handed out.
 */
#include "sources/report_map.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "console/kit.h"
#include "sources/local_time.h"

namespace cirra::sources {
namespace {

constexpr std::size_t kMaxMapBytes = 1 << 20;

// Upper case only: the callers pass words already turned to upper case.
bool Alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Type and city become path names (the cache, --fetch-to), so they keep to
// letters, digits, "_" and "-", and no more than a DOS base name allows.
bool SafeName(const std::string& s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!Alnum(c) && c != '_' && c != '-') return false;
  return true;
}

bool Code(const std::string& s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (!Alnum(c)) return false;
  return true;
}

// An empty text and a sign are both refused, so std::stoi finds at least one digit in whatever
// passes.
bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A UGC code: two letters, C or Z, three digits.
bool Zone(const std::string& s) {
  // The length is tested first, which keeps the indexing and substr(3) in range. FLZ074 passes as
  // F and L, then Z, then 074.
  return s.size() == 6 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z' && (s[2] == 'C' || s[2] == 'Z') &&
         Digits(std::string_view(s).substr(3));
}

const std::set<std::string>& Provinces() {
  static const std::set<std::string> p = {"AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT"};
  return p;
}

struct Keyword {
  std::string_view word;
  ReportKind kind;
};
// Serves both directions: ParseReportMap looks up a word, KindKeyword a kind. The words must be in
// lower case, as the map's word is lowered before the comparison. kProduct has no row, so a word
// without a match is tried as a product code.
constexpr Keyword kKeywords[] = {
    {"forecast", ReportKind::kForecast}, {"extended", ReportKind::kExtended}, {"hourly", ReportKind::kHourly},
    {"current", ReportKind::kCurrent},   {"alerts", ReportKind::kAlerts},     {"metar", ReportKind::kMetar},
    {"taf", ReportKind::kTaf},           {"winds", ReportKind::kWinds},       {"world", ReportKind::kWorld},
    {"canada", ReportKind::kCanada},
};

// A decimal number: optional sign, digits, optional fraction; nothing else.
bool Decimal(std::string_view s, double& v) {
  // strtod alone would also take "1e5", "inf", hexadecimal and trailing text, so the spelling is
  // checked first. "." and "-" fail for want of a digit, while "5." and ".5" pass.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0, dots = 0;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') ++digits;
    else if (s[i] == '.' && dots == 0) ++dots;
    else return false;
  }
  if (digits == 0 || s.size() > 20) return false;
  v = std::strtod(std::string(s).c_str(), nullptr);
  return std::isfinite(v);
}

// Four decimals, trailing zeros and a bare point dropped, as the NWS
// spells a point: 45,-93 and 25.7743,-80.1937.
std::string Spell(double v) {
  // -93 prints as "-93.0000" and loses its zeros, then its point. The point stops the loop, so 10
  // becomes "10." and then "10", not "1".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A small negative value such as -0.00001 has been rounded to minus zero and would otherwise be
  // spelled "-0".
  if (s == "-0") s = "0";
  return s;
}

// A number option's value, lo to hi, into out.
bool NumberOption(const std::string& key, const std::string& value, int lo, int hi, int& out, std::string& why) {
  // The length limit stands before std::stoi, which throws on a number too large for int. A
  // refused value leaves out as it was.
  if (!Digits(value) || value.size() > 3 || std::stoi(value) < lo || std::stoi(value) > hi) {
    why = key + "=" + value + ": " + key + " must be " + std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  }
  out = std::stoi(value);
  return true;
}

// Whether a choice option's value is one of those allowed.
bool ChoiceOption(const std::string& key, const std::string& value, std::initializer_list<std::string_view> allowed,
                  std::string& why) {
  for (std::string_view a : allowed)
    if (value == a) return true;
  why = key + "=" + value + ": " + key + " must be one of";
  for (std::string_view a : allowed) why += " " + std::string(a);
  return false;
}

// One option of a line, key=value, as written.
bool ReadOption(const std::string& word, MapLine& m, std::string& why) {
  // Keys and values are matched in lower case, while place= and tz= take their value from word to
  // keep the capitals. eq is found in w but also used on word, so both must have the same length.
  std::string w = LowerString(word);
  std::size_t eq = w.find('=');
  if (eq == std::string::npos || eq == 0) {
    why = "\"" + word + "\" is not an option (key=value) of a " + std::string(KindKeyword(m.kind)) + " line";
    return false;
  }
  std::string key = w.substr(0, eq), value = w.substr(eq + 1);
  // A branch needs both the kind and the key to match: days=3 on a metar line reaches the last
  // branch and is refused as unknown. A key given twice is accepted, and the later value stands.
  bool ok = false;
  if (m.kind == ReportKind::kWorld && key == "units") {
    ok = ChoiceOption(key, value, {"metric", "us"}, why);
    // Set even when the value was refused; ok is false then and the whole line is dropped.
    m.us_units = value == "us";
  } else if (m.kind == ReportKind::kWorld && key == "place") {
    m.place_name = word.substr(eq + 1);
    for (char& c : m.place_name)
      if (c == '_') c = ' ';
    // The limit counts bytes, so an accented letter in UTF-8 takes two of the 60.
    ok = !m.place_name.empty() && m.place_name.size() <= 60;
    if (!ok) why = "place= needs a name of 1 to 60 characters (\"_\" for a blank)";
  } else if (m.kind == ReportKind::kWorld && key == "days") {
    ok = NumberOption(key, value, 1, 7, m.days, why);
  } else if (m.kind == ReportKind::kCanada && key == "lang") {
    ok = ChoiceOption(key, value, {"en", "fr"}, why);
    m.french = value == "fr";
  } else if (m.kind == ReportKind::kMetar && key == "hours") {
    ok = NumberOption(key, value, 1, 24, m.hours, why);
  } else if (m.kind == ReportKind::kWinds && key == "fcst") {
    // "6" and "06" both end up as 6, so Text spells them alike.
    ok = ChoiceOption(key, value, {"6", "06", "12", "24"}, why);
    if (ok) m.winds_fcst = std::stoi(value);
  } else if (m.kind == ReportKind::kWinds && key == "level") {
    ok = ChoiceOption(key, value, {"low", "high"}, why);
    m.winds_level = value;
  } else if ((m.kind == ReportKind::kMetar || m.kind == ReportKind::kTaf || m.kind == ReportKind::kWinds) &&
             key == "tz") {
    m.time_zone = word.substr(eq + 1);  // as written: zone names have capitals
    ok = KnownTimeZone(m.time_zone);
    if (!ok) why = "tz=" + m.time_zone + ": not a time zone of the system's database (such as America/New_York)";
  } else if (m.kind == ReportKind::kWinds && key == "region") {
    ok = ChoiceOption(key, value, {"us", "bos", "mia", "chi", "dfw", "slc", "sfo", "alaska", "hawaii", "other_pac"},
                      why);
    m.winds_region = value;
  } else {
    why = "\"" + word + "\": a " + std::string(KindKeyword(m.kind)) + " line has no option " + key;
  }
  return ok;
}

// The options of a line, key=value each; a key the kind does not know or
// a value out of its range is refused.
bool ReadOptions(const std::vector<std::string>& words, std::size_t from, MapLine& m, std::string& why) {
  for (std::size_t i = from; i < words.size(); ++i)
    if (!ReadOption(words[i], m, why)) return false;
  return true;
}

// The arguments of a source line from word 3 on (words as written).
bool ReadSourceLine(const std::vector<std::string>& words, MapLine& m, std::string& why) {
  const std::string kw(KindKeyword(m.kind));
  // The index of the first option word: 4 where one argument follows the keyword, 5 for canada,
  // which takes two.
  std::size_t options = 4;
  if (IsNwsPointKind(m.kind) || m.kind == ReportKind::kWorld) {
    // The count is tested first so that words[3] exists; ParsePoint then fills lat, lon and point
    // together.
    if (words.size() < 4 || !ParsePoint(words[3], m.lat, m.lon, m.point)) {
      why = "a " + kw + " line needs LAT,LON (decimal degrees, such as 25.7743,-80.1937)";
      return false;
    }
    if (IsNwsPointKind(m.kind) && words.size() > 4) {
      why = "a " + kw + " line has no options";
      return false;
    }
  } else if (m.kind == ReportKind::kMetar || m.kind == ReportKind::kTaf) {
    m.station = words.size() >= 4 ? UpperString(words[3]) : "";
    // A missing word has become an empty string, which Code refuses before station[0] is read.
    // Digits may follow the first letter.
    if (!Code(m.station, 4, 4) || m.station[0] < 'A' || m.station[0] > 'Z') {
      why = "a " + kw + " line needs a four-letter ICAO station id (KMIA, EGLL)";
      return false;
    }
  } else if (m.kind == ReportKind::kWinds) {
    m.station = words.size() >= 4 ? UpperString(words[3]) : "";
    if (!Code(m.station, 3, 4)) {
      why = "a winds line needs the station id of the winds aloft table (MIA, ATL)";
      return false;
    }
  } else if (m.kind == ReportKind::kCanada) {
    m.province = words.size() >= 4 ? UpperString(words[3]) : "";
    m.site = words.size() >= 5 ? LowerString(words[4]) : "";
    if (Provinces().count(m.province) == 0) {
      why = "a canada line needs a province (AB BC MB NB NL NS NT NU ON PE QC SK YT) and a site (s0000430)";
      return false;
    }
    // s0000430 passes with eight characters, an "s" and seven digits. The site is in lower case by
    // now, so S0000430 is accepted too.
    if (m.site.size() != 8 || m.site[0] != 's' || !Digits(std::string_view(m.site).substr(1))) {
      why = "site \"" + m.site + "\" is not an Environment Canada site code such as s0000430";
      return false;
    }
    options = 5;
  }
  return ReadOptions(words, options, m, why);
}

bool ReadProductLine(const std::vector<std::string>& upper, MapLine& m, std::string& why) {
  // The fifth word is the optional zone. kind needs no setting here, as MapLine starts out as
  // kProduct.
  if (upper.size() < 4 || upper.size() > 5) {
    why = "needs TYPE CITY PRODUCT LOCATION [ZONE] or a source keyword, found " + std::to_string(upper.size()) +
          " words";
    return false;
  }
  // A misspelled source keyword also lands here, which is why the message lists the keywords.
  if (!Code(upper[2], 3, 3)) {
    why = "\"" + upper[2] +
          "\" is neither a source keyword (forecast, extended, hourly, current, alerts, metar, "
          "taf, winds, world, canada) nor a three-character NWS product code";
    return false;
  }
  if (!Code(upper[3], 3, 4)) {
    why = "location \"" + upper[3] + "\" is not an NWS location id (3 or 4 letters and digits)";
    return false;
  }
  if (upper.size() == 5 && !Zone(upper[4])) {
    why = "zone \"" + upper[4] + "\" is not a UGC code such as FLZ074";
    return false;
  }
  m.product = upper[2];
  m.location = upper[3];
  m.zone = upper.size() == 5 ? upper[4] : "";
  return true;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. "product" is not a
// keyword the map accepts.
std::string_view KindKeyword(ReportKind kind) {
  for (const Keyword& k : kKeywords)
    if (k.kind == kind) return k.word;
  return "product";
}

bool IsNwsPointKind(ReportKind kind) {
  return kind == ReportKind::kForecast || kind == ReportKind::kExtended || kind == ReportKind::kHourly ||
         kind == ReportKind::kCurrent || kind == ReportKind::kAlerts;
}

bool ParsePoint(std::string_view text, double& lat, double& lon, std::string& point) {
  // Only the first comma splits the text; a second one stays in the longitude, where Decimal
  // refuses it.
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  double a = 0, b = 0;
  if (!Decimal(text.substr(0, comma), a) || !Decimal(text.substr(comma + 1), b)) return false;
  if (a < -90 || a > 90 || b < -180 || b > 180) return false;
  // Rounding before spelling keeps the numbers and the text in step: 25.77427 becomes 25.7743 in
  // both. The outputs are written only after every check, so a failure leaves them untouched.
  lat = std::round(a * 10000) / 10000;
  lon = std::round(b * 10000) / 10000;
  point = Spell(lat) + "," + Spell(lon);
  return true;
}

// Options appear only where they differ from the defaults in MapLine, so "metar KMIA hours=3"
// comes back as "metar KMIA". A default changed there must be changed in these tests too, or the
// text would leave out a value that is no longer the default.
std::string MapLine::Text() const {
  std::string s = type + " " + city + " ";
  switch (kind) {
    case ReportKind::kProduct:
      s += product + " " + location;
      if (!zone.empty()) s += " " + zone;
      return s;
    case ReportKind::kMetar:
      s += "metar " + station;
      if (hours != 3) s += " hours=" + std::to_string(hours);
      if (!time_zone.empty()) s += " tz=" + time_zone;
      return s;
    case ReportKind::kTaf: return s + "taf " + station + (time_zone.empty() ? "" : " tz=" + time_zone);
    case ReportKind::kWinds:
      s += "winds " + station;
      if (winds_fcst != 6) s += " fcst=" + std::to_string(winds_fcst);
      if (winds_level != "low") s += " level=" + winds_level;
      if (winds_region != "us") s += " region=" + winds_region;
      if (!time_zone.empty()) s += " tz=" + time_zone;
      return s;
    case ReportKind::kWorld:
      s += "world " + point;
      if (us_units) s += " units=us";
      if (days != 7) s += " days=" + std::to_string(days);
      if (!place_name.empty()) {
        std::string spelled = place_name;
        for (char& c : spelled)
          if (c == ' ') c = '_';
        s += " place=" + spelled;
      }
      return s;
    case ReportKind::kCanada: return s + "canada " + province + " " + site + (french ? " lang=fr" : "");
    // The NWS point kinds share this spelling, keyword and then point.
    default: return s + std::string(KindKeyword(kind)) + " " + point;
  }
}

std::string MapLine::Describe() const { return "line " + std::to_string(line) + " (" + Text() + ")"; }

std::vector<MapLine> ParseReportMap(std::string_view text, std::vector<std::string>& problems) {
  std::vector<MapLine> entries;
  // The TYPE/CITY pairs accepted so far. SafeName allows no "/" in either name, so two different
  // pairs cannot give the same key.
  std::set<std::string> seen;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    // Counted before blank and comment lines are skipped, so the number matches the line in the
    // file.
    ++number;
    // Cut off before the words are split, so a "#" inside an option's value starts a comment as
    // well.
    if (std::size_t hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    std::vector<std::string> words;
    std::istringstream in{std::string(raw)};
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) continue;
    // Both spellings are needed: names and product codes are stored in upper case, while tz= and
    // place= must keep theirs.
    std::vector<std::string> upper;
    for (const std::string& w : words) upper.push_back(UpperString(w));

    MapLine m;
    m.line = number;
    std::string why;
    bool ok = false;
    if (words.size() < 3) {
      why = "needs TYPE CITY and a source keyword or NWS product code, found " + std::to_string(words.size()) +
            " words";
    } else if (!SafeName(upper[0])) {
      why = "type \"" + upper[0] + "\" must be 1 to 8 letters, digits, \"_\" or \"-\"";
    } else if (!SafeName(upper[1])) {
      why = "city \"" + upper[1] + "\" must be 1 to 8 letters, digits, \"_\" or \"-\"";
    } else {
      m.type = upper[0];
      m.city = upper[1];
      const std::string keyword = LowerString(words[2]);
      bool source = false;
      for (const Keyword& k : kKeywords)
        if (keyword == k.word) {
          m.kind = k.kind;
          source = true;
        }
      ok = source ? ReadSourceLine(words, m, why) : ReadProductLine(upper, m, why);
      // The pair is entered only when the rest of the line is good, so a refused line does not
      // block a later one for the same pair. Of two good lines the first is kept.
      if (ok && !seen.insert(m.type + "/" + m.city).second) {
        why = "type " + m.type + " for city " + m.city + " is mapped twice";
        ok = false;
      }
    }
    if (ok) entries.push_back(std::move(m));
    else problems.push_back("line " + std::to_string(number) + ": " + why);
  }
  return entries;
}

std::vector<MapLine> LoadReportMap(const std::filesystem::path& file, std::vector<std::string>& problems) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problems.push_back(file.string() + ": cannot be read");
    return {};
  }
  // One byte more than the limit is asked for, so a file that is too large shows itself without
  // being read whole.
  std::string text(kMaxMapBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reading a shorter file sets the stream's fail bit, so gcount and not the stream's state tells
  // how much arrived.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxMapBytes) {
    problems.push_back(file.string() + ": larger than 1 MB, not a map");
    return {};
  }
  for (char& c : text)
    if (c == '\r' || c == '\t') c = ' ';
  return ParseReportMap(text, problems);
}

}  // namespace cirra::sources
