/*
 * Fetches airport weather (METAR observations, TAF forecasts and winds aloft tables) and turns it
 * into plain-worded reports. Prepare sorts the stations into batches, Gather downloads a line's
 * data and keeps the useful part as JSON in a Gathered, and Shape builds the report from that
 * alone, without the network. Prepare has to run before Gather for stations to share requests; a
 * station it did not see is asked for on its own. NearestAirports stands apart and looks up
 * stations around a point.
 */
#include "sources/aviation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "sources/json_fields.h"
#include "sources/local_time.h"
#include "sources/report_text.h"
#include "sources/units.h"

namespace cirra::sources {
namespace {

// The largest number of station ids put into one request; Prepare starts a new batch after it.
constexpr std::size_t kBatch = 40;
// The stale limits are in seconds and are handed on in Shaped::stale_after_s, beside the time of
// the data: 7200 for METARs, 43200 for the two forecasts.
constexpr std::int64_t kMetarStale = 2 * 3600;
constexpr std::int64_t kTafStale = 12 * 3600;
constexpr std::int64_t kWindsStale = 12 * 3600;

// A separator is added once out holds text, so empty strings at the front leave no stray
// separator. Empty strings further on would, which is why callers drop them first.
std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

// A comma goes in where the digits still to come are a multiple of three, but not straight after a
// minus sign: 24000 gives "24,000" and -123000 gives "-123,000".
std::string Thousands(long v) {
  const std::string digits = std::to_string(v);
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// "0551Z (1:51 AM EDT WEDNESDAY, OCTOBER 14, 2026)" with a zone, else
// "0551Z WED OCT 14".
std::string When(std::int64_t unix_s, const std::string& tz, bool words) {
  LocalTime z = AtOffset(unix_s, 0);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02dZ", z.hour, z.minute);
  if (tz.empty()) return ZuluTime(unix_s);
  LocalTime t = ToLocal(unix_s, tz);
  // The UTC time stays in front, and words chooses what stands in the brackets: the full time and
  // date, or just the hour, the zone and the first three letters of the day.
  return std::string(buf) + " (" +
         (words ? TimeInWords(t) : HourOfDay(t) + " " + t.zone + " " + DayName(t).substr(0, 3)) + ")";
}

// Puts the cloud layers into words in the order given, so BKN with base 2500 becomes "BROKEN
// CLOUDS AT 2,500 FEET". A cover code it does not know is kept as it is, and a layer without one
// is skipped. If no layer yields text, the cover of the whole observation decides.
std::string CloudsInWords(const Json& clouds, const Json& obs) {
  std::vector<std::string> out;
  if (clouds.is_array()) {
    for (const Json& c : clouds) {
      std::string cover = Str(c, "cover");
      auto base = Num(c, "base");
      std::string what = cover == "FEW"   ? "FEW CLOUDS"
                         : cover == "SCT" ? "SCATTERED CLOUDS"
                         : cover == "BKN" ? "BROKEN CLOUDS"
                         : cover == "OVC" ? "OVERCAST"
                         : cover == "VV"  ? "SKY OBSCURED, VERTICAL VISIBILITY"
                         : cover == "CLR" || cover == "SKC" || cover == "NSC" || cover == "NCD" ? "SKY CLEAR"
                                                                                                : cover;
      if (what.empty()) continue;
      // A clear sky gets no height, even if the data gives a base with it.
      if (base && what != "SKY CLEAR") what += " AT " + Thousands(Whole(*base)) + " FEET";
      if (Str(c, "type") == "CB") what += " (CUMULONIMBUS)";
      out.push_back(what);
    }
  }
  if (out.empty()) {
    std::string cover = Str(obs, "cover");
    if (cover == "CLR" || cover == "SKC" || cover == "CAVOK")
      out.push_back(cover == "CAVOK" ? "CEILING AND VISIBILITY OK" : "SKY CLEAR");
  }
  return Join(out, ", ");
}

// Gives an empty string when there is no speed, since a direction alone says nothing useful. The
// direction field may hold a number of degrees or the text "VRB", so it is looked at both ways.
std::string WindInWords(const Json& o) {
  auto speed = Num(o, "wspd");
  if (!speed) return {};
  const Json* dir = Field(o, "wdir");
  const bool variable = dir != nullptr && dir->is_string() && dir->get<std::string>() == "VRB";
  auto deg = Num(o, "wdir");
  // Calm takes both a speed under half a knot and a direction that is variable, missing or about
  // 0. A speed of 0 with a direction of 220 is still written out in full.
  if (*speed < 0.5 && (variable || !deg || *deg < 0.5)) return "WIND CALM";
  std::string s = "WIND ";
  if (variable || !deg) s += "VARIABLE";
  else s += "FROM " + CompassInWords(Compass(*deg)) + " (" + std::to_string(Whole(*deg)) + " DEGREES)";
  s += " AT " + std::to_string(Whole(*speed)) + " KNOTS (" + std::to_string(Whole(KnotsToMph(*speed))) + " MPH)";
  // A gust no stronger than the steady wind is left out.
  if (auto gust = Num(o, "wgst"); gust && *gust > *speed)
    s += ", GUSTING TO " + std::to_string(Whole(*gust)) + " KNOTS";
  return s;
}

// The field may be text such as "10+", which gives "VISIBILITY 10 MILES OR MORE", or a number. 1
// gives "1 MILE", 0 gives "0 MILES" and 0.25 gives "0.25 MILE". Missing or unreadable data gives
// an empty string.
std::string VisibilityInWords(const Json& o) {
  const Json* v = Field(o, "visib");
  if (v == nullptr) return {};
  if (v->is_string()) {
    std::string s = v->get<std::string>();
    if (!s.empty() && s.back() == '+') return "VISIBILITY " + s.substr(0, s.size() - 1) + " MILES OR MORE";
  }
  auto miles = Num(o, "visib");
  if (!miles) return {};
  char buf[48];
  if (*miles >= 1 || *miles == 0)
    std::snprintf(buf, sizeof buf, "VISIBILITY %g MILE%s", *miles, *miles == 1 ? "" : "S");
  else std::snprintf(buf, sizeof buf, "VISIBILITY %.2g MILE", *miles);
  return buf;
}

// A missing value gives an empty string rather than a zero reading, so the caller can leave the
// part out.
std::string TemperatureInWords(const char* what, std::optional<double> c) {
  if (!c) return {};
  return std::string(what) + " " + Degrees(*c, 'C') + " (" + Degrees(CelsiusToFahrenheit(*c), 'F') + ")";
}

std::string FlightRules(const std::string& cat) {
  if (cat == "VFR") return "VISUAL FLIGHT RULES (VFR)";
  if (cat == "MVFR") return "MARGINAL VISUAL FLIGHT RULES (MVFR)";
  if (cat == "IFR") return "INSTRUMENT FLIGHT RULES (IFR)";
  if (cat == "LIFR") return "LOW INSTRUMENT FLIGHT RULES (LIFR)";
  return {};
}

// One METAR or TAF period in words, its parts joined by ". ".
std::string ConditionsInWords(const Json& o, bool metar) {
  std::vector<std::string> parts;
  if (std::string w = WindInWords(o); !w.empty()) parts.push_back(w);
  if (std::string v = VisibilityInWords(o); !v.empty()) parts.push_back(v);
  if (std::string wx = WeatherInWords(Str(o, "wxString")); !wx.empty()) parts.push_back(wx);
  const Json* clouds = Field(o, "clouds");
  // Without a clouds field a null Json is passed, so that CloudsInWords can still fall back on the
  // cover of the observation.
  if (std::string c = CloudsInWords(clouds != nullptr ? *clouds : Json(), o); !c.empty()) parts.push_back(c);
  if (metar) {
    std::string t = TemperatureInWords("TEMPERATURE", Num(o, "temp"));
    std::string d = TemperatureInWords("DEW POINT", Num(o, "dewp"));
    // Temperature and dew point share one sentence; the comma appears only when both are there.
    if (!t.empty() || !d.empty()) parts.push_back(t + (t.empty() || d.empty() ? "" : ", ") + d);
    if (auto altim = Num(o, "altim")) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "PRESSURE %ld MB (%.2f INCHES)", Whole(*altim), MillibarsToInches(*altim));
      parts.push_back(buf);
    }
    if (std::string r = FlightRules(Str(o, "fltCat")); !r.empty()) parts.push_back(r);
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ". ") + p;
  return out.empty() ? out : out + ".";
}

// The station's name from the API ("New York/JF Kennedy Intl, NY, US").
std::string StationName(const Json& o, const std::string& id) {
  std::string name = Str(o, "name");
  return name.empty() ? id : name + " (" + id + ")";
}

// A raw TAF on lines of its own, one per change group.
std::vector<std::string> TafLines(const std::string& raw) {
  std::vector<std::string> out;
  std::string words = ServiceWords(raw);
  std::string line;
  std::size_t pos = 0;
  while (pos < words.size()) {
    std::size_t end = words.find(' ', pos);
    if (end == std::string::npos) end = words.size();
    std::string w = words.substr(pos, end - pos);
    pos = end + 1;
    // These words open a change group and so end the line before them. FM and PROB are matched as
    // prefixes because digits follow them directly, as in FM141800 or PROB30.
    bool group = w.rfind("FM", 0) == 0 || w == "TEMPO" || w == "BECMG" || w.rfind("PROB", 0) == 0;
    // True while the line holds nothing but a PROB word. A TEMPO that comes next belongs to it, so
    // "PROB30 TEMPO 1420/1424" stays on one line instead of being split after PROB30.
    bool after_prob = !line.empty() && line.rfind("PROB", 0) == 0 && line.find(' ') == std::string::npos;
    if (group && !line.empty() && !(w == "TEMPO" && after_prob)) {
      out.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + w;
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// A winds aloft field in words: "2222+07" FROM 220 DEGREES AT 22 KNOTS,
// +7C; "9900" LIGHT AND VARIABLE.
std::string WindsAloftInWords(const std::string& field, bool negative_temps) {
  // The four leading digits are checked before stoi, which would throw on text. A blank or short
  // field gives an empty string, and WriteWindsLevels prints that as no forecast.
  if (field.size() < 4 || !std::all_of(field.begin(), field.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  int dd = std::stoi(field.substr(0, 2)), ss = std::stoi(field.substr(2, 2));
  std::string s;
  if (dd == 99 && ss == 0) {
    s = "LIGHT AND VARIABLE";
  } else {
    // Speeds of 100 knots and more are coded by adding 50 to the direction and taking 100 off the
    // speed. For "7545" the direction 75 becomes 25, so 250 degrees, and the speed 45 becomes 145
    // knots.
    if (dd >= 51 && dd <= 86) {
      dd -= 50;
      ss += 100;
    }
    s = "FROM " + std::to_string(dd * 10) + " DEGREES AT " + std::to_string(ss) + " KNOTS";
  }
  std::string temp = field.substr(4);
  if (!temp.empty()) {
    bool sign = temp[0] == '+' || temp[0] == '-';
    std::string digits = sign ? temp.substr(1) : temp;
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      int t = std::stoi(digits);
      // An explicit sign decides; without one, negative_temps does. With it set, "850552" reads as
      // 350 degrees, 105 knots and -52C.
      if ((sign && temp[0] == '-') || (!sign && negative_temps)) t = -t;
      s += ", TEMPERATURE " + std::to_string(t) + "C";
    }
  }
  return s;
}

// A "ddhhmm" group of the table resolved to the month of fetched (the
// day is within about two weeks of it).
std::int64_t DayHourMinute(const std::string& ddhhmm, std::int64_t fetched) {
  if (ddhhmm.size() < 6 ||
      !std::all_of(ddhhmm.begin(), ddhhmm.begin() + 6, [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  int day = std::stoi(ddhhmm.substr(0, 2)), hour = std::stoi(ddhhmm.substr(2, 2)),
      minute = std::stoi(ddhhmm.substr(4, 2));
  if (day < 1 || day > 31 || hour > 23 || minute > 59) return 0;
  LocalTime f = AtOffset(fetched, 0);
  std::int64_t best = 0;
  for (int dm = -1; dm <= 1; ++dm) {
    int y = f.year, m = f.month + dm;
    // Carries the year along: the month before January is December of the previous year, and the
    // month after December is January of the next.
    if (m < 1) m += 12, --y;
    if (m > 12) m -= 12, ++y;
    char iso[64];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:00Z", y, m, day, hour, minute);
    std::int64_t t = 0;
    if (!ParseIsoTime(iso, t)) continue;
    // the table's data time is the latest such moment not after the fetch
    if (t <= fetched + 3600 && t > best) best = t;
  }
  return best;
}

// Blank lines are kept, and a newline at the very end adds no extra line. The limits on the count
// and on the length of lines bound the work for an unexpectedly large answer; text beyond them is
// dropped.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size() && lines.size() < 2000) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, std::min<std::size_t>(end - pos, kMaxLine));
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    pos = end + 1;
  }
  return lines;
}

// Without a space, find gives npos and substr returns the whole string. A line that starts with a
// space has an empty first word, so an indented "FT" is not taken for the column heading.
std::string FirstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

// The haversine formula for the great circle distance on a sphere of radius 6371 km; one degree of
// latitude comes to about 111 km.
double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kPi = 3.14159265358979323846, kR = 6371.0;
  auto rad = [&](double d) { return d * kPi / 180.0; };
  double dlat = rad(lat2 - lat1), dlon = rad(lon2 - lon1);
  double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
             std::cos(rad(lat1)) * std::cos(rad(lat2)) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // Rounding could push the root slightly above 1, where asin gives NaN, so it is capped.
  return 2 * kR * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace

// Translates groups separated by spaces: an optional sign for the strength, then codes of two
// letters. Descriptors are put in front and phenomena joined with AND, so "-RASN" gives "LIGHT
// RAIN AND SNOW" and "+TSRA" gives "HEAVY THUNDERSTORM RAIN". The groups are then joined with
// commas.
std::string WeatherInWords(std::string_view wx) {
  struct Code {
    std::string_view code, words;
  };
  static constexpr Code kDescriptors[] = {{"MI", "SHALLOW"},      {"PR", "PARTIAL"},  {"BC", "PATCHES OF"},
                                          {"DR", "DRIFTING"},     {"BL", "BLOWING"},  {"SH", "SHOWERS OF"},
                                          {"TS", "THUNDERSTORM"}, {"FZ", "FREEZING"}, {"VC", "IN THE VICINITY:"}};
  static constexpr Code kPhenomena[] = {
      {"DZ", "DRIZZLE"},      {"RA", "RAIN"},         {"SN", "SNOW"},
      {"SG", "SNOW GRAINS"},  {"IC", "ICE CRYSTALS"}, {"PL", "ICE PELLETS"},
      {"GR", "HAIL"},         {"GS", "SMALL HAIL"},   {"UP", "UNKNOWN PRECIPITATION"},
      {"BR", "MIST"},         {"FG", "FOG"},          {"FU", "SMOKE"},
      {"VA", "VOLCANIC ASH"}, {"DU", "DUST"},         {"SA", "SAND"},
      {"HZ", "HAZE"},         {"PY", "SPRAY"},        {"PO", "DUST WHIRLS"},
      {"SQ", "SQUALLS"},      {"FC", "FUNNEL CLOUD"}, {"SS", "SANDSTORM"},
      {"DS", "DUSTSTORM"},
  };
  std::vector<std::string> groups;
  // Only the first 200 characters are read, which bounds the work for an odd answer.
  std::string all(wx.substr(0, 200));
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find(' ', pos);
    if (end == std::string::npos) end = all.size();
    std::string g = all.substr(pos, end - pos);
    pos = end + 1;
    if (g.empty()) continue;
    const std::string original = g;
    std::vector<std::string> words;
    if (g[0] == '-') words.push_back("LIGHT"), g.erase(0, 1);
    else if (g[0] == '+') words.push_back("HEAVY"), g.erase(0, 1);
    bool known = true;
    std::vector<std::string> rest;
    // An odd length leaves a single character at the end. It matches no code, so the group counts
    // as unknown.
    for (std::size_t i = 0; i < g.size(); i += 2) {
      std::string_view c = std::string_view(g).substr(i, 2);
      bool found = false;
      for (const Code& d : kDescriptors)
        if (d.code == c) words.emplace_back(d.words), found = true;
      for (const Code& p : kPhenomena)
        if (!found && p.code == c) rest.emplace_back(p.words), found = true;
      known = known && found;
    }
    // One unknown pair sends the whole group through in its original form, sign included, so the
    // reader does not get half a translation.
    if (!known || (rest.empty() && words.empty())) {
      groups.push_back(ServiceWords(original));
      continue;
    }
    std::string text = Join(words, " ");
    if (!rest.empty()) text += (text.empty() ? "" : " ") + Join(rest, " AND ");
    groups.push_back(text);
  }
  return Join(groups, ", ");
}

AviationSource::AviationSource(std::string base_url) : base_(BaseUrl(std::move(base_url))) {}

// Rebuilds the batches from scratch, so stations from an earlier map do not linger. The sets drop
// duplicates and sort the ids, which makes the batches independent of the order of the lines. The
// other methods read these maps without a lock, so this must not run alongside them.
void AviationSource::Prepare(const std::vector<MapLine>& lines) {
  std::map<std::string, std::set<std::string>> wanted;
  for (const MapLine& l : lines) {
    // The hours are part of the METAR request, so stations can share a batch only if their hours
    // agree. TAF requests have no such setting and form one kind. Winds lines are not batched
    // here, as their table is chosen by region.
    if (l.kind == ReportKind::kMetar) wanted["metar " + std::to_string(l.hours)].insert(l.station);
    if (l.kind == ReportKind::kTaf) wanted["taf"].insert(l.station);
  }
  batches_.clear();
  batch_of_.clear();
  for (const auto& [kind, stations] : wanted) {
    std::size_t n = 0;
    for (const std::string& s : stations) {
      // Stations 0 to 39 go into #1 and station 40 starts #2. With 41 METAR stations at 3 hours,
      // "metar 3 #1" holds 40 and "metar 3 #2" holds one.
      std::string batch = kind + " #" + std::to_string(n++ / kBatch + 1);
      batches_[batch].push_back(s);
      batch_of_[kind + " " + s] = batch;
    }
  }
}

// The kind must be spelled exactly as in Prepare, or the lookup misses. A station that was not
// prepared gets a name of its own, such as "taf KJFK"; batches_ has no entry for it, so
// GatherStationReports asks for that station alone.
std::string AviationSource::BatchOf(const MapLine& line) const {
  std::string kind = line.kind == ReportKind::kMetar ? "metar " + std::to_string(line.hours) : "taf";
  auto it = batch_of_.find(kind + " " + line.station);
  return it != batch_of_.end() ? it->second : kind + " " + line.station;
}

// Lines whose requests have the same URL get the same name. For winds that depends on region,
// level and forecast hours, not on the station, since one table holds many stations.
std::string AviationSource::Group(const MapLine& line) const {
  if (line.kind == ReportKind::kWinds)
    return "winds " + line.winds_region + " " + line.winds_level + " " + std::to_string(line.winds_fcst);
  return "aviation " + BatchOf(line);
}

std::string AviationSource::Origin(const MapLine&) const { return UrlOrigin(base_); }

namespace {

// The heading lines, the column heading and the station's row of a winds
// aloft table.
Json WindsTable(const std::vector<std::string>& lines, const std::string& station, bool& table) {
  Json kept = {{"heading", Json::array()}};
  table = false;
  for (const std::string& l : lines) {
    if (!table && FirstWord(l) == "FT") {
      kept["columns"] = l;
      table = true;
    } else if (!table) {
      if (!l.empty() && kept["heading"].size() < 8) kept["heading"].push_back(l);
    } else if (FirstWord(l) == station) {
      kept["row"] = l;
    }
  }
  return kept;
}

void GatherWinds(const std::string& base, const MapLine& line, GatherContext& cx, Gathered& g) {
  char fcst[8];
  // The forecast hours go out with two digits, so 6 is sent as "06".
  std::snprintf(fcst, sizeof fcst, "%02d", line.winds_fcst);
  const std::string url = base + "/api/data/windtemp?region=" + line.winds_region + "&level=" + line.winds_level +
                          "&fcst=" + fcst;
  WebReply r = cx.web.Get(url, {"text/plain"}, cx.deadline, cx.note);
  if (!r.ok()) {
    g.Fail(r, "the winds aloft table of region " + line.winds_region);
    return;
  }
  // An answer from memory, or one the server says is unmodified, does not count as new data.
  g.changed = !(r.from_memory || r.not_modified);
  bool table = false;
  Json kept = WindsTable(SplitLines(r.body), line.station, table);
  // An answer without the column heading may be a passing fault at the server, so it is marked for
  // another try.
  if (!table) {
    g.problem = "the winds aloft answer of region " + line.winds_region + " is no table (no \"FT\" line)";
    g.retryable = true;
    return;
  }
  // Here the table itself was good, so the station or region in the map is the likely cause. The
  // problem comes with advice and is not marked as retryable.
  if (Str(kept, "row").empty()) {
    g.problem = "station " + line.station + " is not in the winds aloft table of region " + line.winds_region + " (" +
                line.winds_level + " levels)";
    g.fix = "the table's stations are ids such as MIA or ATL; check the id and region=";
    return;
  }
  // The replace handler turns invalid UTF-8 from the server into a substitute character; the
  // default handler would throw.
  g.Add("winds", kept.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Serves two cases that mean the same to the user: the server had nothing for the whole batch, or
// its answer lacks this station. Neither is marked as retryable here.
void NoStationReport(const MapLine& line, bool metar, Gathered& g) {
  g.problem = "station " + line.station + " has no " + (metar ? "METAR" : "TAF") +
              (metar ? " in the last " + std::to_string(line.hours) + (line.hours == 1 ? " hour" : " hours")
                     : " in effect");
  g.fix =
      "check the ICAO id; a closed or unknown station has no reports: take a nearby airport "
      "(wxsim --where PLACE lists them)";
}

// The station's reports of a batch answer, newest first: its METARs, or
// its one TAF.
Json NewestReports(const Json& answer, const std::string& station, bool metar) {
  // Pointers avoid copying the reports while sorting. They point into answer, and the reports
  // chosen are copied into kept before returning.
  std::vector<const Json*> mine;
  for (const Json& o : answer)
    if (Str(o, "icaoId") == station) mine.push_back(&o);
  const char* time_key = metar ? "obsTime" : "issueTime";
  // Observation times are compared as numbers and issue times as text, which puts ISO times of one
  // format in order of time. Reports without a time sort last, and the stable sort keeps the
  // server's order among equals.
  std::stable_sort(mine.begin(), mine.end(), [&](const Json* a, const Json* b) {
    if (metar) return Num(*a, time_key).value_or(0) > Num(*b, time_key).value_or(0);
    return Str(*a, time_key) > Str(*b, time_key);
  });
  Json kept = Json::array();
  for (const Json* o : mine)
    if (kept.size() < (metar ? 30u : 1u)) kept.push_back(*o);
  return kept;
}

}  // namespace

Gathered AviationSource::Gather(const MapLine& line, GatherContext& cx) const {
  Gathered g;
  // Stored first, for each kind of line. The winds table gives only a day of the month, and
  // ShapeWinds needs the time of the fetch to find the full date.
  g.Add("fetched", std::to_string(cx.now_unix));
  if (line.kind == ReportKind::kWinds) GatherWinds(base_, line, cx, g);
  else GatherStationReports(line, cx, g);
  return g;
}

// The METARs or the TAF of the line's station, asked for with the rest of
// its batch.
void AviationSource::GatherStationReports(const MapLine& line, GatherContext& cx, Gathered& g) const {
  const bool metar = line.kind == ReportKind::kMetar;
  // Stations of one batch build the same URL, and each call keeps just its own station's reports
  // from the shared answer. The list starts with the station alone for the case that no batch is
  // known.
  std::vector<std::string> ids = {line.station};
  if (auto it = batches_.find(BatchOf(line)); it != batches_.end()) ids = it->second;
  const std::string url = base_ + "/api/data/" + (metar ? "metar" : "taf") + "?ids=" + Join(ids, ",") + "&format=json" +
                          (metar ? "&hours=" + std::to_string(line.hours) : "");
  WebReply r = cx.web.Get(url, {"application/json"}, cx.deadline, cx.note);
  // 204 (no content) is tested before ok() because it is a proper answer, that there are no
  // reports, and not a failed download.
  if (r.status == 204) {
    NoStationReport(line, metar, g);
    return;
  }
  if (!r.ok()) {
    g.Fail(r, std::string(metar ? "the METARs" : "the TAFs") + " of " + Join(ids, ","));
    return;
  }
  Json j = ParseJson(r.body);
  // A body that is no list cannot be searched for the station; it is treated as a passing fault
  // and may be tried again.
  if (!j.is_array()) {
    g.problem = std::string(metar ? "the METARs" : "the TAFs") + " answer is not a JSON list";
    g.retryable = true;
    return;
  }
  Json kept = NewestReports(j, line.station, metar);
  if (kept.empty()) {
    NoStationReport(line, metar, g);
    return;
  }
  g.changed = !(r.from_memory || r.not_modified);
  g.Add(metar ? "metars" : "taf", kept.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// Builds the report from the "metars" part that GatherStationReports stored. That list is newest
// first, so its front gives the time of the report and the station's name. When the part is
// missing or empty, problem is set and no text is written.
Shaped ShapeMetars(const MapLine& line, const Gathered& g) {
  Shaped s;
  const std::string& tz = line.time_zone;
  const std::string* part = g.Body("metars");
  Json list = part != nullptr ? ParseJson(*part) : Json();
  if (!list.is_array() || list.empty()) {
    s.problem = "nothing gathered";
    return s;
  }
  const Json& latest = list.front();
  s.time_unix = static_cast<std::int64_t>(Num(latest, "obsTime").value_or(0));
  s.stale_after_s = kMetarStale;
  const std::string name = StationName(latest, line.station);
  // Without a time zone in the map line, the report is dated in UTC.
  LocalTime t = tz.empty() ? AtOffset(s.time_unix, 0) : ToLocal(s.time_unix, tz);
  ReportWriter w({"METAR " + line.station, "AVIATIONWEATHER.GOV", "SURFACE OBSERVATIONS FOR " + name,
                  "AVIATION WEATHER CENTER", ServiceTime(t)});
  w.Line("SURFACE OBSERVATIONS (METAR) FOR " + name);
  w.Line("LATEST " + When(s.time_unix, tz, true));
  w.Blank();
  for (const Json& o : list) {
    std::int64_t when = static_cast<std::int64_t>(Num(o, "obsTime").value_or(0));
    // The raw observation comes first, with its continuation lines indented by five spaces, and
    // the same data in words follows under its time.
    for (const std::string& l : Wrap(ServiceWords(Str(o, "rawOb")), kWrapColumn, "", "     ")) w.Line(l);
    w.Paragraph(ConditionsInWords(o, true), "." + When(when, tz, false) + "...");
    w.Blank();
  }
  w.Separator();
  s.report = w.Finish();
  s.found = "station " + line.station + " (" + Str(latest, "name") + "), " + std::to_string(list.size()) +
            (list.size() == 1 ? " METAR" : " METARs") + ", the latest at " + ZuluTime(s.time_unix);
  return s;
}

// "TEMPORARILY 1200Z (...) TO 1500Z (...)", the lead of one TAF change group.
std::string TafChangeLead(const Json& f, const std::string& tz) {
  std::int64_t a = static_cast<std::int64_t>(Num(f, "timeFrom").value_or(0));
  std::int64_t b = static_cast<std::int64_t>(Num(f, "timeTo").value_or(0));
  std::string change = Str(f, "fcstChange");
  if (change == "TEMPO") return "TEMPORARILY " + When(a, tz, false) + " TO " + When(b, tz, false);
  if (change == "BECMG") return "BECOMING, " + When(a, tz, false) + " TO " + When(b, tz, false);
  if (change == "PROB")
    return std::to_string(Whole(Num(f, "probability").value_or(0))) + " PERCENT CHANCE " + When(a, tz, false) + " TO " +
           When(b, tz, false);
  return "FROM " + When(a, tz, false);
}

Shaped ShapeTaf(const MapLine& line, const Gathered& g) {
  Shaped s;
  const std::string& tz = line.time_zone;
  const std::string* part = g.Body("taf");
  Json list = part != nullptr ? ParseJson(*part) : Json();
  if (!list.is_array() || list.empty()) {
    s.problem = "nothing gathered";
    return s;
  }
  // NewestReports keeps a single TAF, so the front is the whole forecast.
  const Json& taf = list.front();
  ParseIsoTime(Str(taf, "issueTime"), s.time_unix);
  s.stale_after_s = kTafStale;
  const std::string name = StationName(taf, line.station);
  LocalTime t = tz.empty() ? AtOffset(s.time_unix, 0) : ToLocal(s.time_unix, tz);
  ReportWriter w({"TAF " + line.station, "AVIATIONWEATHER.GOV", "TERMINAL AERODROME FORECAST FOR " + name,
                  "AVIATION WEATHER CENTER", ServiceTime(t)});
  w.Line("TERMINAL AERODROME FORECAST (TAF) FOR " + name);
  w.Line("ISSUED " + When(s.time_unix, tz, true));
  auto from = Num(taf, "validTimeFrom"), to = Num(taf, "validTimeTo");
  // The line is written only when both ends are known, so a half-filled period does not appear.
  if (from && to)
    w.Line("VALID FROM " + ZuluTime(static_cast<std::int64_t>(*from)) + " TO " +
           ZuluTime(static_cast<std::int64_t>(*to)));
  w.Blank();
  std::vector<std::string> raw = TafLines(Str(taf, "rawTAF"));
  // The opening line of the TAF starts at the margin, change groups are indented by five spaces
  // and their wrapped remainders by six, so the groups stand out.
  for (std::size_t i = 0; i < raw.size(); ++i)
    for (const std::string& l : Wrap(raw[i], kWrapColumn, i == 0 ? "" : "     ", "      ")) w.Line(l);
  w.Blank();
  if (const Json* fcsts = Field(taf, "fcsts"); fcsts != nullptr && fcsts->is_array()) {
    for (const Json& f : *fcsts) {
      std::string words = ConditionsInWords(f, false);
      // A period with nothing readable in it still gets a paragraph, so that its times are not
      // lost.
      if (words.empty()) words = "NO CHANGE GIVEN.";
      w.Paragraph(words, "." + TafChangeLead(f, tz) + "...");
    }
  }
  w.Separator();
  s.report = w.Finish();
  s.found = "station " + line.station + " (" + Str(taf, "name") + "), TAF issued " + ZuluTime(s.time_unix);
  return s;
}

// What the heading lines of a winds aloft table say.
struct WindsHeading {
  std::string based, valid, extracted;
  bool negative_above_24000 = false;
};

WindsHeading ReadWindsHeading(const Json& winds) {
  WindsHeading h;
  if (const Json* heading = Field(winds, "heading"); heading != nullptr && heading->is_array()) {
    for (const Json& line : *heading) {
      if (!line.is_string()) continue;
      std::string l = ServiceWords(line.get<std::string>());
      // The numbers are the lengths of the prefixes. "DATA BASED ON 140600Z" leaves "140600Z",
      // whose first six digits DayHourMinute reads.
      if (l.rfind("DATA BASED ON ", 0) == 0) h.based = l.substr(14);
      else if (l.rfind("VALID ", 0) == 0) h.valid = l.substr(6);
      else if (l.rfind("(EXTRACTED FROM ", 0) == 0) h.extracted = l;
      // Tested apart from the prefixes because the remark can stand on the same line as the VALID
      // text.
      if (l.find("TEMPS NEG ABV 24000") != std::string::npos) h.negative_above_24000 = true;
    }
  }
  return h;
}

// One line in words for each level of the row. Each level's field ends
// where its label ends in the column heading.
void WriteWindsLevels(ReportWriter& w, const std::string& columns, const std::string& row, bool negative_above_24000) {
  // Starts at the first space, which skips the "FT" label.
  std::size_t pos = columns.find(' ');
  while (pos != std::string::npos && pos < columns.size()) {
    std::size_t start = columns.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    std::size_t end = columns.find(' ', start);
    if (end == std::string::npos) end = columns.size();
    const std::string level = columns.substr(start, end - start);
    pos = end;
    // Words that are not heights are passed over. The limit of five digits also keeps stol within
    // range.
    if (!std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; }) || level.size() > 5)
      continue;
    const long feet = std::stol(level);
    // Up to 3000 feet a field is wind alone (4 characters), up to 24000 it has a signed
    // temperature (7), and above that the sign is left out (6). Under "FT  3000    6000" the label
    // 6000 ends at 16, so its field is characters 9 to 15 of the row.
    const std::size_t width = feet <= 3000 ? 4 : feet <= 24000 ? 7 : 6;
    // A row that ends before the label does has no field for this level; the empty string then
    // prints as no forecast.
    std::string field = end <= row.size() ? row.substr(end - std::min(end, width), std::min(end, width))
                                          : std::string();
    // For a field of blanks find_first_not_of gives npos, and erasing that many characters empties
    // it.
    field.erase(0, field.find_first_not_of(' '));
    while (!field.empty() && field.back() == ' ') field.pop_back();
    std::string words = WindsAloftInWords(field, feet > 24000 && negative_above_24000);
    w.Line("." + Thousands(feet) + " FEET..." +
           (words.empty() ? "NO FORECAST (BELOW THE STATION OR NOT GIVEN)" : words));
  }
}

Shaped ShapeWinds(const MapLine& line, const Gathered& g) {
  Shaped s;
  const std::string& tz = line.time_zone;
  const std::string* part = g.Body("winds");
  const std::string* fetched_part = g.Body("fetched");
  Json winds = part != nullptr ? ParseJson(*part) : Json();
  if (!winds.is_object()) {
    s.problem = "nothing gathered";
    return s;
  }
  // The time of the fetch turns the day and hour in the heading into a full date. If that yields
  // 0, the report shows the heading's own text in place of a date.
  const std::int64_t fetched = fetched_part != nullptr ? std::atoll(fetched_part->c_str()) : 0;
  const WindsHeading h = ReadWindsHeading(winds);
  s.time_unix = DayHourMinute(h.based, fetched);
  s.stale_after_s = kWindsStale;
  std::string columns = Str(winds, "columns"), row = Str(winds, "row");
  LocalTime t = tz.empty() ? AtOffset(s.time_unix, 0) : ToLocal(s.time_unix, tz);
  ReportWriter w({"FD WINDS " + line.station, "AVIATIONWEATHER.GOV", "WINDS AND TEMPERATURES ALOFT FOR " + line.station,
                  "AVIATION WEATHER CENTER", ServiceTime(t)});
  w.Line("WINDS AND TEMPERATURES ALOFT FORECAST FOR " + line.station);
  if (!h.based.empty()) w.Line("BASED ON DATA OF " + (s.time_unix != 0 ? When(s.time_unix, tz, true) : h.based));
  // 9 is the length of " FOR USE ", and the text is cut at the next period. "141200Z FOR USE
  // 0800-1500Z. TEMPS..." becomes "VALID 141200Z, FOR USE 0800-1500Z". Without a period the rest
  // of the line is taken.
  if (std::size_t f = h.valid.find(" FOR USE "); f != std::string::npos)
    w.Line("VALID " + h.valid.substr(0, f) + ", FOR USE " + h.valid.substr(f + 9, h.valid.find('.', f) - f - 9));
  if (h.negative_above_24000) w.Line("TEMPERATURES ABOVE 24,000 FEET ARE BELOW ZERO.");
  w.Blank();
  // The raw heading and row are printed one above the other, so the reader can check the wording
  // below against them.
  w.Line(columns);
  w.Line(row);
  w.Blank();
  WriteWindsLevels(w, columns, row, h.negative_above_24000);
  w.Separator();
  s.report = w.Finish();
  s.found = "station " + line.station + " in the " + line.winds_region + " table, data of " + h.based;
  return s;
}

}  // namespace

// Winds is the fallback, as in Gather, so a new report kind needs a case in both methods.
Shaped AviationSource::Shape(const MapLine& line, const Gathered& g) const {
  if (line.kind == ReportKind::kMetar) return ShapeMetars(line, g);
  if (line.kind == ReportKind::kTaf) return ShapeTaf(line, g);
  return ShapeWinds(line, g);
}

// Asks for the stations in a box around the point, then measures the distances, keeps those within
// 100 km and returns the n nearest. An empty result with problem untouched means that none were
// found or the answer was no list; a failed download sets problem.
std::vector<Airport> NearestAirports(Web& web, const std::string& base_url, double lat, double lon, std::size_t n,
                                     std::chrono::steady_clock::time_point deadline, std::string& problem) {
  char bbox[128];
  // The box reaches one degree north and south and 1.3 degrees east and west, cut off at the
  // limits of latitude and longitude.
  std::snprintf(bbox, sizeof bbox, "%.4f,%.4f,%.4f,%.4f", std::max(-90.0, lat - 1), std::max(-180.0, lon - 1.3),
                std::min(90.0, lat + 1), std::min(180.0, lon + 1.3));
  WebReply r = web.Get(BaseUrl(base_url) + "/api/data/stationinfo?bbox=" + bbox + "&format=json", {"application/json"},
                       deadline);
  std::vector<Airport> out;
  if (r.status == 204) return out;
  if (!r.ok()) {
    problem = r.Fault("the stations near the place");
    return out;
  }
  Json j = ParseJson(r.body);
  if (!j.is_array()) return out;
  for (const Json& s : j) {
    bool metar = false, taf = false;
    if (const Json* types = Field(s, "siteType"); types != nullptr && types->is_array())
      for (const Json& t : *types) {
        metar = metar || (t.is_string() && t.get<std::string>() == "METAR");
        taf = taf || (t.is_string() && t.get<std::string>() == "TAF");
      }
    std::string icao = Str(s, "icaoId");
    auto slat = Num(s, "lat"), slon = Num(s, "lon");
    // A station must report METARs and have a four-letter id and a position. A TAF is not
    // required, merely noted in the result.
    if (!metar || icao.size() != 4 || !slat || !slon) continue;
    double d = DistanceKm(lat, lon, *slat, *slon);
    if (d > 100) continue;
    out.push_back({icao, Str(s, "site"), d, taf});
  }
  // Sorting has to come before the cut, or the list would keep the first n of the server's order
  // instead of the nearest.
  std::sort(out.begin(), out.end(), [](const Airport& a, const Airport& b) { return a.distance_km < b.distance_km; });
  if (out.size() > n) out.resize(n);
  return out;
}

}  // namespace cirra::sources
