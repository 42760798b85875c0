/*
 * Finds and fetches a site's newest citypage XML, then writes it as a text report. CitypageFiles
 * picks file names out of a folder listing; Gather uses it while walking the hour folders back
 * from the present, and stores the raw XML with its file name. Shape parses that XML again and
 * hands its nodes to the Write functions, which add to one ReportWriter. Lookups of missing nodes
 * give empty text, so the helpers leave out what the document lacks.
 */
#include "sources/eccc.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sources/local_time.h"
#include "sources/report_text.h"

namespace cirra::sources {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kStale = 24 * 3600;
// Folders tried, the current hour included: at 01:30 UTC these are 01, 00, 23 and 22.
constexpr int kHoursBack = 4;

// A missing node gives an empty string. For text of blanks only, find_first_not_of returns npos
// and the erase empties the string.
std::string Text(const pugi::xml_node& n) {
  std::string s = n.text().as_string();
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

std::string Child(const pugi::xml_node& n, const char* name) { return Text(n.child(name)); }

// A time of the document: the UTC entry gives the moment, the local one
// its zone and offset; French summaries are the document's own words.
struct DocTime {
  std::int64_t unix_s = 0;
  LocalTime local;
  std::string summary;  // the local entry's textSummary
  bool ok = false;
};

// The UTC and local entries may come in either order, so the loop only collects them and the local
// time is worked out after it. Without a readable UTC entry unix_s stays 0 and ok stays false.
DocTime ReadTime(const pugi::xml_node& parent, const char* name) {
  DocTime t;
  double offset_h = 0;
  std::string zone;
  for (pugi::xml_node d : parent.children("dateTime")) {
    if (std::string(d.attribute("name").as_string()) != name) continue;
    std::string z = d.attribute("zone").as_string();
    if (z == "UTC") {
      std::string stamp = Child(d, "timeStamp");
      // Twelve digits reach to the minute: 202506011530 becomes 2025-06-01T15:30Z, and seconds are
      // ignored. A shorter stamp would break the substr calls.
      if (stamp.size() >= 12) {
        std::string iso = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "T" +
                          stamp.substr(8, 2) + ":" + stamp.substr(10, 2) + "Z";
        t.ok = ParseIsoTime(iso, t.unix_s);
      }
    } else {
      zone = z;
      offset_h = std::strtod(d.attribute("UTCOffset").as_string("0"), nullptr);
      t.summary = Child(d, "textSummary");
    }
  }
  // An offset beyond 14 hours either way is replaced by 0. Fractions of an hour are kept: -3.5
  // becomes -12600 seconds.
  if (offset_h < -14 || offset_h > 14) offset_h = 0;
  t.local = AtOffset(t.unix_s, static_cast<int>(offset_h * 3600), zone.empty() ? "UTC" : zone);
  return t;
}

std::string Hour(std::int64_t unix_s) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", AtOffset(unix_s, 0).hour);
  return buf;
}

// The fixed words of a report in one language. Both tables below fill it by position, so a new
// word has to go into the same place in all three.
struct Words {
  const char *forecast, *issued, *current, *observed, *warnings, *temperature, *dew_point, *wind_chill, *humidex,
      *pressure, *visibility, *humidity, *wind, *gusts, *calm, *at;
};
constexpr Words kEnglish = {
    "FORECAST FOR", "ISSUED",  "CURRENT CONDITIONS", "OBSERVED",   "WARNINGS IN EFFECT", "TEMPERATURE", "DEW POINT",
    "WIND CHILL",   "HUMIDEX", "PRESSURE",           "VISIBILITY", "HUMIDITY",           "WIND",        "GUSTS",
    "CALM",         "AT"};
constexpr Words kFrench = {"PRÉVISIONS POUR",
                           "ÉMISES",
                           "CONDITIONS ACTUELLES",
                           "OBSERVÉES",
                           "AVERTISSEMENTS EN VIGUEUR",
                           "TEMPÉRATURE",
                           "POINT DE ROSÉE",
                           "REFROIDISSEMENT ÉOLIEN",
                           "HUMIDEX",
                           "PRESSION",
                           "VISIBILITÉ",
                           "HUMIDITÉ",
                           "VENT",
                           "RAFALES",
                           "CALME",
                           "À"};

// "13.6" "C" as "-13.6C"; units as the document gives them.
std::string Value(const pugi::xml_node& n, const char* unit_fallback = "") {
  std::string v = Text(n);
  if (v.empty()) return {};
  // The fallback applies only when the node has no units attribute. Percent and C stand right
  // after the number, other units after a space, as in 101.3 kPa.
  std::string unit = n.attribute("units").as_string(unit_fallback);
  if (unit == "%") return v + "%";
  if (unit == "C") return v + "C";
  return unit.empty() ? v : v + " " + unit;
}

}  // namespace

std::vector<std::string> CitypageFiles(const std::string& listing, const std::string& site, bool french) {
  const std::string tail = "_MSC_CitypageWeather_" + site + (french ? "_fr.xml" : "_en.xml");
  std::vector<std::string> files;
  std::size_t pos = 0;
  // Stops after 1000 matching names, or at a link with no closing quote or over 200 characters;
  // the names found until then are still returned.
  while (files.size() < 1000 && (pos = listing.find("href=\"", pos)) != std::string::npos) {
    pos += 6;
    std::size_t end = listing.find('"', pos);
    if (end == std::string::npos || end - pos > 200) break;
    std::string name = listing.substr(pos, end - pos);
    pos = end;
    if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
    // a plain file name of this folder: the stamp, digits, "T", ".", "Z"
    bool plain = std::all_of(name.begin(), name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                             [](char c) { return (c >= '0' && c <= '9') || c == 'T' || c == '.' || c == 'Z'; });
    // The name is later joined to the folder address, so one with a slash, a query or a percent
    // sign is left out.
    if (plain) files.push_back(name);
  }
  // Sorting through reverse iterators puts the largest name first. The names share their tail, so
  // the leading stamp decides: 20250601T15 comes before 20250601T14. The sort also brings equal
  // names together, which unique needs.
  std::sort(files.rbegin(), files.rend());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

EcccSource::EcccSource(std::string base_url) : base_(BaseUrl(std::move(base_url))) {}

std::string EcccSource::Group(const MapLine& line) const { return "canada " + line.province; }

std::string EcccSource::Origin(const MapLine&) const { return UrlOrigin(base_); }

// Goes from the newest hour to older ones and stops at the first folder with a file for the site.
// Shape finds the results under the keys file and citypage.
Gathered EcccSource::Gather(const MapLine& line, GatherContext& cx) const {
  Gathered g;
  // Keeps the last listing failure other than a 404. It is reported only when no hour gives a
  // file; a find in an older folder makes it moot.
  WebReply failed;
  for (int back = 0; back < kHoursBack; ++back) {
    const std::string folder = base_ + "/today/citypage_weather/" + line.province + "/" +
                               Hour(cx.now_unix - back * 3600) + "/";
    WebReply listing = cx.web.Get(folder, {"text/html"}, cx.deadline, cx.note);
    if (listing.status == 404) continue;  // nothing issued in that hour yet
    if (!listing.ok()) {
      failed = listing;
      continue;
    }
    std::vector<std::string> files = CitypageFiles(listing.body, line.site, line.french);
    if (files.empty()) continue;
    // Each issue is a new file: one fetched is kept for the day.
    WebReply r = cx.web.Get(folder + files.front(), {"application/xml", 24h}, cx.deadline, cx.note);
    // A failed file fetch ends the search, so an older issue is not passed off as the newest.
    if (!r.ok()) {
      g.Fail(r, "the citypage file " + files.front());
      return g;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(r.body.data(), r.body.size()) || !doc.child("siteData")) {
      // The body was fetched to be kept for 24 hours; without this a retry could get the same bad
      // body back.
      cx.web.Forget(folder + files.front());
      g.problem = "the citypage file " + files.front() + " is not citypage XML";
      g.retryable = true;
      return g;
    }
    g.changed = !(r.from_memory || r.not_modified);
    g.Add("file", files.front());
    g.Add("citypage", r.body);
    return g;
  }
  // Reached when no hour gave a file. A listing that failed is reported first, since the missing
  // file may have been in it; the message below is for hours that were all 404 or had no matching
  // name.
  if (failed.status != 0 || !failed.error.empty()) {
    g.Fail(failed, "the citypage listing of " + line.province);
    return g;
  }
  g.problem = "no citypage file for site " + line.site + " in " + line.province + "'s listings of the last " +
              std::to_string(kHoursBack) + " hours";
  g.fix = "check the site code and province in the site list, /today/citypage_weather/docs/site_list_towns_en.csv";
  return g;
}

namespace {

// A time as the report says it: the document's own French words, else in
// words from its local time.
std::string TimeSaid(const DocTime& t, bool french) {
  return french && !t.summary.empty() ? t.summary : TimeInWords(t.local);
}

// The warnings, as Environment Canada words them; how many there are.
std::size_t WriteWarnings(ReportWriter& w, const pugi::xml_node& site, const Words& wd, bool french) {
  std::size_t warnings = 0;
  for (pugi::xml_node e : site.child("warnings").children("event")) {
    std::string description = e.attribute("description").as_string();
    if (description.empty()) continue;
    // The heading is written with the first event that has a description, so events without one
    // leave no bare heading and are not counted.
    if (warnings++ == 0) w.Line(std::string(".") + wd.warnings + "...");
    w.Line(description);
    DocTime t = ReadTime(e, "eventIssue");
    if (t.ok) w.Line(std::string("  ") + wd.issued + " " + TimeSaid(t, french));
  }
  if (warnings > 0) w.Blank();
  return warnings;
}

// "WIND NW 20 KM/H, GUSTS 40 KM/H", or "" when no speed is given.
std::string WindSaid(const pugi::xml_node& wind, const Words& wd) {
  std::string speed = Text(wind.child("speed"));
  if (speed.empty()) return {};
  std::string dir = Text(wind.child("direction"));
  // With speed 20 km/h and no direction this gives WIND 20 km/h; a speed of 0 or calm gives WIND
  // CALM, whatever the direction.
  std::string text = std::string(wd.wind) + " " +
                     (speed == "0" || speed == "calm" ? std::string(wd.calm)
                                                      : (dir.empty() ? "" : dir + " ") + Value(wind.child("speed")));
  if (std::string gust = Value(wind.child("gust")); !gust.empty()) text += ", " + std::string(wd.gusts) + " " + gust;
  return text;
}

// The current conditions in one sentence after another.
std::string ConditionsSaid(const pugi::xml_node& cc, const Words& wd) {
  std::vector<std::string> parts;
  if (std::string c = Child(cc, "condition"); !c.empty()) parts.push_back(c);
  parts.push_back(std::string(wd.temperature) + " " + Value(cc.child("temperature")));
  if (std::string v = Value(cc.child("dewpoint")); !v.empty()) parts.push_back(std::string(wd.dew_point) + " " + v);
  // Wind chill and humidex are index values, so Text is used and no unit follows them.
  if (std::string v = Text(cc.child("windChill")); !v.empty()) parts.push_back(std::string(wd.wind_chill) + " " + v);
  if (std::string v = Text(cc.child("humidex")); !v.empty()) parts.push_back(std::string(wd.humidex) + " " + v);
  if (std::string v = Value(cc.child("relativeHumidity")); !v.empty())
    parts.push_back(std::string(wd.humidity) + " " + v);
  if (std::string v = WindSaid(cc.child("wind"), wd); !v.empty()) parts.push_back(v);
  if (std::string v = Value(cc.child("pressure")); !v.empty()) {
    std::string tendency = cc.child("pressure").attribute("tendency").as_string();
    parts.push_back(std::string(wd.pressure) + " " + v + (tendency.empty() ? "" : " " + tendency));
  }
  if (std::string v = Value(cc.child("visibility")); !v.empty()) parts.push_back(std::string(wd.visibility) + " " + v);
  std::string text;
  // A period and a space go between parts but not after the last; WriteCurrent adds the closing
  // period. An example is Sunny. TEMPERATURE 21.0C. HUMIDITY 40%
  for (const std::string& p : parts) text += (text.empty() ? "" : ". ") + p;
  return text;
}

// The current conditions at the site's station, when it gives a temperature.
void WriteCurrent(ReportWriter& w, const pugi::xml_node& site, const Words& wd, bool french) {
  const pugi::xml_node cc = site.child("currentConditions");
  if (!cc || Child(cc, "temperature").empty()) return;
  DocTime t = ReadTime(cc, "observation");
  std::string station = Child(cc, "station");
  std::string text = ConditionsSaid(cc, wd);
  w.Paragraph(station.empty() ? std::string() : std::string(wd.at) + " " + station,
              std::string(".") + wd.current + "...", "");
  if (t.ok) w.Line(std::string(wd.observed) + " " + TimeSaid(t, french));
  w.Paragraph(text + ".");
  w.Blank();
}

// The forecast periods, each in Environment Canada's words; how many there are.
std::size_t WritePeriods(ReportWriter& w, const pugi::xml_node& fg) {
  std::size_t periods = 0;
  for (pugi::xml_node f : fg.children("forecast")) {
    std::string period = f.child("period").attribute("textForecastName").as_string();
    if (period.empty()) period = Text(f.child("period"));
    std::string text = Child(f, "textSummary");
    // A period without a name or a text is neither written nor counted, and Shape relies on the
    // count.
    if (period.empty() || text.empty()) continue;
    w.Paragraph(text, "." + period + "...");
    ++periods;
  }
  return periods;
}

}  // namespace

// Makes no request. The order of the Write calls is the order of the report, and their counts
// decide whether there is a report at all.
Shaped EcccSource::Shape(const MapLine& line, const Gathered& g) const {
  Shaped s;
  const std::string* xml = g.Body("citypage");
  pugi::xml_document doc;
  if (xml == nullptr || !doc.load_buffer(xml->data(), xml->size())) {
    s.problem = "nothing gathered";
    return s;
  }
  const pugi::xml_node site = doc.child("siteData");
  const Words& wd = line.french ? kFrench : kEnglish;
  std::string name = Child(site.child("location"), "name");
  const std::string province = Child(site.child("location"), "province");
  if (name.empty()) name = line.site;
  const pugi::xml_node fg = site.child("forecastGroup");
  DocTime issued = ReadTime(fg, "forecastIssue");
  // The file's creation time stands in for a missing forecast issue time. If both fail, time_unix
  // is 0 and the report says that no time was given.
  if (!issued.ok) issued = ReadTime(site, "xmlCreation");
  s.time_unix = issued.unix_s;
  s.stale_after_s = kStale;
  const std::string where = name + (province.empty() ? "" : ", " + province);

  ReportWriter w(
      {"CITYPAGE " + line.province + " " + line.site, "ECCC", std::string(wd.forecast) + " " + name,
       line.french ? "ENVIRONNEMENT ET CHANGEMENT CLIMATIQUE CANADA" : "ENVIRONMENT AND CLIMATE CHANGE CANADA",
       issued.ok ? ServiceTime(issued.local) : "ISSUE TIME NOT GIVEN"});
  w.Line(std::string(wd.forecast) + " " + where);
  if (issued.ok) w.Line(std::string(wd.issued) + " " + TimeSaid(issued, line.french));
  w.Blank();
  const std::size_t warnings = WriteWarnings(w, site, wd, line.french);
  WriteCurrent(w, site, wd, line.french);
  const std::size_t periods = WritePeriods(w, fg);
  // Warnings alone are enough for a report. With neither, s goes back with a problem and no
  // report, though lines were already written to w.
  if (periods == 0 && warnings == 0) {
    s.problem = "the citypage file of " + line.site + " has no forecast periods";
    return s;
  }
  w.Separator();
  w.Line(std::string(line.french ? kEcccCreditFrench : kEcccCredit));
  s.report = w.Finish();
  const std::string* file = g.Body("file");
  s.found = "site " + line.site + " (" + name + "), " + std::to_string(periods) + " periods, " +
            std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") + ", issued " +
            (issued.ok ? ServiceTime(issued.local) : "at no given time") + (file != nullptr ? ", file " + *file : "");
  return s;
}

}  // namespace cirra::sources
