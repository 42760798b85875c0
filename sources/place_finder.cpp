/*
 * Turns a place name into ready-made map lines for it: NWS products, the nearest airport's reports
 * and an Open-Meteo world forecast. PlaceLines finds the places first, then for each one adds the
 * lines of each service in turn, all through one Web and under one deadline. A service that fails
 * leaves a "#" note instead of ending the run; only a failed place search goes into problem.
 * PrintPlaceLines writes the result and turns an empty list into an error message and exit code.
 */
#include "sources/place_finder.h"

#include <cstdio>

#include "sources/aviation.h"
#include "sources/http_client.h"
#include "sources/nws_source.h"
#include "sources/open_meteo.h"
#include "sources/report_map.h"
#include "sources/web.h"

namespace cirra::sources {
namespace {

// A city code from a name: its first three letters, upper case.
std::string CityCode(const std::string& name) {
  // Bytes that aren't ASCII letters are skipped and don't count: "St. Louis" gives "STL" and
  // "Zürich" gives "ZRI". A name with no such letter gives "XXX", and a very short one gives fewer
  // than three letters.
  std::string code;
  for (char c : name) {
    if (code.size() == 3) break;
    if (c >= 'a' && c <= 'z') code += static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') code += c;
  }
  return code.empty() ? "XXX" : code;
}

// Only ever lengthens. A four-letter type, a blank and a three-letter city take 8 of the 10
// columns, so two blanks remain before the request.
std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// Writes the place as one word, because the options of a line are set apart by blanks: "Miami" in
// "Florida" becomes "Miami,Florida". A region with the same name as the place isn't repeated, so
// New York gives "New_York".
std::string PlaceOption(const PlaceMatch& p) {
  std::string s = p.name + (p.admin1.empty() || p.admin1 == p.name ? "" : "," + p.admin1);
  std::string out;
  for (char c : s) out += c == ' ' ? '_' : c;
  return out.size() > 60 ? out.substr(0, 60) : out;
}

// The NWS lines of a point /points knows, with its office, zone, grid and
// nearest stations; a note when the NWS could not say.
void AddNwsLines(std::vector<std::string>& out, const NwsSource& nws, Web& web,
                 std::chrono::steady_clock::time_point deadline, const std::string& point, const std::string& city) {
  GatherContext cx{web, deadline, 0, {}};
  NwsSource::Point pt;
  Gathered g;
  if (nws.LookUpPoint(point, cx, pt, g)) {
    // The stations get a Gathered of their own, and its problem isn't looked at: without stations
    // the comment is just shorter and the five lines are still written.
    Gathered sg;
    std::vector<std::string> stations = nws.Stations(pt, cx, sg);
    std::string ids;
    for (const std::string& s : stations) ids += (ids.empty() ? "" : ", ") + s;
    out.push_back("# NWS office " + pt.cwa + ", zone " + pt.zone + ", grid " + pt.grid_id + "/" +
                  std::to_string(pt.grid_x) + "," + std::to_string(pt.grid_y) +
                  (ids.empty() ? "" : "; nearest stations " + ids));
    out.push_back(Pad("FCST " + city, 10) + "forecast " + point);
    out.push_back(Pad("XTND " + city, 10) + "extended " + point);
    out.push_back(Pad("HOUR " + city, 10) + "hourly " + point);
    out.push_back(Pad("CURR " + city, 10) + "current " + point);
    out.push_back(Pad("ALRT " + city, 10) + "alerts " + point);
  } else if (!g.problem.empty() && g.problem.find("outside") == std::string::npos) {
    // A problem that contains the word "outside" gets no note, since a point the NWS doesn't cover
    // is no failure. This depends on the wording LookUpPoint uses.
    out.push_back("# the NWS lines are left out: " + g.problem);
  }
}

// The lines of the nearest airport with METARs (and its TAF, if it has one).
void AddAirportLines(std::vector<std::string>& out, Web& web, const PlaceOptions& options, const PlaceMatch& p,
                     std::chrono::steady_clock::time_point deadline, const std::string& city) {
  std::string air_problem;
  // Asks for a single airport, so the loop adds at most one METR and one TAF line.
  std::vector<Airport> airports = NearestAirports(web, options.urls.aviation, p.lat, p.lon, 1, deadline, air_problem);
  const std::string tz = p.time_zone.empty() ? "" : " tz=" + p.time_zone;
  for (const Airport& a : airports) {
    char km[32];
    std::snprintf(km, sizeof km, "%.0f km", a.distance_km);
    out.push_back(Pad("METR " + city, 10) + Pad("metar " + a.icao + tz, 36) + "# " + a.name + ", " + km);
    if (a.taf) out.push_back(Pad("TAF " + city, 10) + "taf " + a.icao + tz);
  }
  if (!air_problem.empty()) out.push_back("# no airport line: " + air_problem);
}

}  // namespace

std::vector<std::string> PlaceLines(const std::string& query, const PlaceOptions& options, std::string& problem) {
  WebOptions wo;
  wo.user_agent = options.user_agent;
  wo.own_urls = options.urls.Own();
  wo.attempts = 2;
  Web web(wo);
  // One deadline for the whole run: time spent on the first place is gone for the later ones.
  const auto deadline = std::chrono::steady_clock::now() + options.bound;
  std::vector<PlaceMatch> places = FindPlaces(web, options.urls.geocoding, query, options.matches, deadline, problem);
  std::vector<std::string> out;
  NwsSource nws(options.urls.nws);
  for (const PlaceMatch& p : places) {
    double lat = 0, lon = 0;
    std::string point;
    char coords[64];
    // The coordinates go through text so that ParsePoint can give the point in the form used in
    // the lines. Four decimals are about ten metres.
    std::snprintf(coords, sizeof coords, "%.4f,%.4f", p.lat, p.lon);
    ParsePoint(coords, lat, lon, point);
    const std::string city = CityCode(p.name);
    std::string where = p.name;
    if (!p.admin1.empty() && p.admin1 != p.name) where += ", " + p.admin1;
    if (!p.country.empty()) where += ", " + p.country;
    out.push_back("# " + where + ": " + point + (p.time_zone.empty() ? "" : " (" + p.time_zone + ")"));
    // A place without a country code might be in the US, so the NWS is asked about it too.
    if (p.country_code == "US" || p.country_code.empty()) AddNwsLines(out, nws, web, deadline, point, city);
    AddAirportLines(out, web, options, p, deadline, city);
    // Needs no lookup, so every place gets this line even when the NWS and the airport search both
    // fail.
    out.push_back(Pad("WRLD " + city, 10) + "world " + point + (p.country_code == "US" ? " units=us" : "") +
                  " place=" + PlaceOption(p));
    out.push_back("");
  }
  // The closing hint is added only when there are lines, as PrintPlaceLines takes an empty list to
  // mean that nothing was found.
  if (!out.empty()) {
    out.push_back("# Each line goes into the map (--map FILE); its TYPE must also be in QVREPORT.LST and the");
    out.push_back("# request in REPORTS.DAT. Rename TYPE and CITY as your lists have them.");
  }
  return out;
}

int PrintPlaceLines(const std::string& query, const PlaceOptions& options, std::FILE* out) {
  std::string problem;
  std::vector<std::string> lines = PlaceLines(query, options, problem);
  for (const std::string& l : lines) std::fprintf(out, "%s\n", l.c_str());
  if (lines.empty()) {
    std::fprintf(out, "wxsim: no place matches \"%s\"%s%s\n", Quote(query).c_str(), problem.empty() ? "" : ": ",
                 problem.c_str());
    // The hint on how to write the name is only for a search that worked and found nothing; after
    // a failure the reason is already printed.
    if (problem.empty())
      std::fprintf(out, "wxsim: give the name alone, then a comma and its state, region or country (\"Miami, FL\")\n");
    return 1;
  }
  return 0;
}

}  // namespace cirra::sources
