/*
 * Turns one map line into a report in two steps joined by the named parts in Gathered. Gather asks
 * the NWS web service and stores the answers, cut down to what is needed; Shape reads the parts
 * back and lays out the text without using the network. For a place, /points is asked first,
 * because its office, grid and zone decide the later requests, and it is stored as the first part;
 * a product line skips it. Part names and JSON keys must agree on both sides, or Shape finds
 * nothing to work on.
 */
#include "sources/nws_source.h"

#include <algorithm>
#include <cstdio>

#include "sources/json_fields.h"
#include "sources/local_time.h"
#include "sources/nws_text.h"
#include "sources/report_text.h"
#include "sources/units.h"

namespace cirra::sources {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kGeoJson = "application/geo+json";
constexpr std::string_view kLdJson = "application/ld+json";
// In seconds, like kForecastStale. It is both the greatest age GatherCurrent accepts and the age
// after which shaped observations and alerts count as stale. Messages below say "2 hours" in words
// and must change with it.
constexpr std::int64_t kObservationRecent = 2 * 3600;
constexpr std::int64_t kForecastStale = 24 * 3600;
// GatherCurrent may spend one request on each station, so this also bounds how long a place with
// silent stations takes.
constexpr std::size_t kMaxStations = 3;

bool Letters(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// An id as it may go into a URL path: letters, digits and "-".
bool SafeId(std::string_view id) {
  // An empty id, or one with a slash or question mark, is refused because it would turn the
  // request into one for a different path.
  return !id.empty() && id.size() <= 100 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The length is tested first, so the fixed positions after it exist: FLZ173 and FLC086 pass, FLZ17
// and FLZALL do not.
bool Ugc(std::string_view s) {
  return s.size() == 6 && Letters(s.substr(0, 2), 2) && (s[2] == 'C' || s[2] == 'Z') &&
         std::all_of(s.begin() + 3, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// /points names zones by URL: one that ends in "/forecast/FLZ173" gives "FLZ173". Text without a
// slash comes back whole; a URL ending in a slash gives an empty string, which Ugc then refuses.
std::string LastPathPart(const std::string& url) {
  std::size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The stored form of a point, written by Gather and read back by PointFrom in Shape. A new field
// needs the same key in both functions.
Json PointJson(const NwsSource::Point& p) {
  return {{"cwa", p.cwa},   {"gridId", p.grid_id},     {"gridX", p.grid_x}, {"gridY", p.grid_y},
          {"zone", p.zone}, {"timeZone", p.time_zone}, {"city", p.city},    {"state", p.state},
          {"type", p.type}, {"county", p.county}};
}

NwsSource::Point PointFrom(const Json& j) {
  NwsSource::Point p;
  p.cwa = Str(j, "cwa");
  p.grid_id = Str(j, "gridId");
  // The 0 is only a filler for a missing number; LookUpPoint has already refused a point without a
  // grid.
  p.grid_x = static_cast<int>(Num(j, "gridX").value_or(0));
  p.grid_y = static_cast<int>(Num(j, "gridY").value_or(0));
  p.zone = Str(j, "zone");
  p.time_zone = Str(j, "timeZone");
  p.city = Str(j, "city");
  p.state = Str(j, "state");
  p.type = Str(j, "type");
  p.county = Str(j, "county");
  return p;
}

// "Miami" and "FL" give "Miami, FL"; without a state the city stands alone, and without a city the
// point is shown as the map line has it.
std::string Place(const NwsSource::Point& p, const MapLine& line) {
  if (p.city.empty()) return line.point;
  return p.state.empty() ? p.city : p.city + ", " + p.state;
}

// MFL, 110 and 50 give "MFL/110,50", which serves both as part of the /gridpoints path and as the
// grid's name in reports and messages.
std::string Grid(const NwsSource::Point& p) {
  return p.grid_id + "/" + std::to_string(p.grid_x) + "," + std::to_string(p.grid_y);
}

// 0 stands for a missing or unreadable time. GatherCurrent, ShapeObservation and ShapeAlerts test
// for it before they rely on the time.
std::int64_t IsoUnix(const std::string& iso) {
  std::int64_t t = 0;
  return ParseIsoTime(iso, t) ? t : 0;
}

// The local time of an ISO time at the place (its zone, or the offset the
// time is written with).
LocalTime Local(const std::string& iso, const std::string& tz) {
  std::int64_t t = 0;
  std::optional<int> offset;
  ParseIsoTime(iso, t, &offset);
  return ToLocal(t, tz, offset);
}

// The periods of a gridpoint forecast, kept to what a report needs.
Json ReducePeriods(const Json& props) {
  Json periods = Json::array();
  const Json* list = Field(props, "periods");
  if (list != nullptr && list->is_array()) {
    for (const Json& p : *list) {
      if (!p.is_object() || periods.size() >= 200) continue;
      // Null, not 0, marks a value the forecast does not give: a chance of 0 is printed as "0%" by
      // Percent, a null as nothing.
      Json pop = Json();
      if (const Json* f = Field(p, "probabilityOfPrecipitation"); f != nullptr)
        if (auto v = Num(*f, "value")) pop = *v;
      Json t = Json();
      if (auto v = Num(p, "temperature")) t = *v;
      periods.push_back({{"name", Str(p, "name")},
                         {"startTime", Str(p, "startTime")},
                         {"endTime", Str(p, "endTime")},
                         {"temperature", t},
                         {"temperatureUnit", Str(p, "temperatureUnit")},
                         {"pop", pop},
                         {"windSpeed", Str(p, "windSpeed")},
                         {"windDirection", Str(p, "windDirection")},
                         {"shortForecast", Str(p, "shortForecast")},
                         {"detailedForecast", Str(p, "detailedForecast")}});
    }
  }
  std::string updated = Str(props, "updateTime");
  // generatedAt is kept as well, since ShapePeriods falls back on it when both of these are empty.
  if (updated.empty()) updated = Str(props, "updated");
  return {{"updateTime", updated}, {"generatedAt", Str(props, "generatedAt")}, {"periods", periods}};
}

// The newest product in a "@graph" list that has a plain id and a time.
const Json* NewestProduct(const Json& graph) {
  // The result points into graph, so the caller's JSON must outlive it. Null means that the list
  // has no usable entry.
  const Json* newest = nullptr;
  std::string newest_time;
  if (!graph.is_array()) return nullptr;
  for (const Json& p : graph) {
    std::string t = Str(p, "issuanceTime");
    if (Str(p, "id").empty() || t.empty()) continue;
    // The times are compared as text, which gives the right order as long as they share one format
    // and one offset. Of two equal times the first in the list stays.
    if (newest == nullptr || t > newest_time) {
      newest = &p;
      newest_time = t;
    }
  }
  return newest;
}

NwsProductInfo InfoFrom(const Json& j) {
  // The values follow the order of NwsProductInfo's members. Since they are all strings, a change
  // of that order would mix them up without a compile error.
  return {Str(j, "id"), Str(j, "issuanceTime"), Str(j, "productCode"), Str(j, "issuingOffice"), Str(j, "productName")};
}

std::string Percent(const Json& v) {
  return v.is_number() ? std::to_string(Whole(v.get<double>())) + "%" : std::string();
}

// "NW 14 MPH", "SW 5 TO 10 MPH", "CALM"
std::string Wind(const Json& period) {
  std::string speed = Str(period, "windSpeed"), dir = Str(period, "windDirection");
  // Without a speed nothing is printed, even when a direction is given, and a speed of "0 mph"
  // drops the direction. The service's own case is kept here: "NW" and "14 mph" give "NW 14 mph",
  // which the hourly table passes through ServiceWords.
  if (speed.empty()) return {};
  if (speed == "0 mph") return "CALM";
  return dir.empty() ? speed : dir + " " + speed;
}

// A period in words when the forecast gives no prose of its own.
std::string PeriodText(const Json& p) {
  std::string text = Str(p, "detailedForecast");
  if (!text.empty()) return text;
  // "Sunny" with 84 F and a "5 mph" wind from "SE" becomes "Sunny. TEMPERATURE 84F. WIND SE 5
  // mph."; a missing temperature or wind drops its sentence.
  text = Str(p, "shortForecast");
  if (auto t = Num(p, "temperature"))
    text += ". TEMPERATURE " + Degrees(*t, Str(p, "temperatureUnit") == "C" ? 'C' : 'F');
  if (std::string w = Wind(p); !w.empty()) text += ". WIND " + w;
  return text + ".";
}

// One alert's fields a report needs.
Json AlertJson(const Json& a) {
  // Stays empty unless the first identifier in the list is a string. AlertProse uses it to
  // recognise a first line that only repeats the id.
  std::string awips;
  if (const Json* params = Field(a, "parameters"); params != nullptr)
    if (const Json* ids = Field(*params, "AWIPSidentifier");
        ids != nullptr && ids->is_array() && !ids->empty() && ids->front().is_string())
      awips = ids->front().get<std::string>();
  return {{"event", Str(a, "event")},
          {"headline", Str(a, "headline")},
          {"areaDesc", Str(a, "areaDesc")},
          {"description", Str(a, "description")},
          {"instruction", Str(a, "instruction")},
          {"effective", Str(a, "effective")},
          {"onset", Str(a, "onset")},
          {"expires", Str(a, "expires")},
          {"ends", Str(a, "ends")},
          {"senderName", Str(a, "senderName")},
          {"messageType", Str(a, "messageType")},
          {"awips", awips}};
}

}  // namespace

NwsSource::NwsSource(std::string base_url) : base_(BaseUrl(std::move(base_url))) {}

// The zone of a product line is not part of the name, so lines that take different zones of one
// product fall into one group.
std::string NwsSource::Group(const MapLine& line) const {
  // Lines of one point share its /points and forecast answers; lines of
  // one office's product share its product list.
  if (line.kind == ReportKind::kProduct) return "nws product " + line.product + " " + line.location;
  return "nws point " + line.point;
}

std::string NwsSource::Origin(const MapLine&) const { return UrlOrigin(base_); }

bool NwsSource::LookUpPoint(const std::string& point, GatherContext& cx, Point& p, Gathered& g) const {
  const std::string url = base_ + "/points/" + point;
  WebReply r = cx.web.Get(url, {std::string(kGeoJson), 72h, true}, cx.deadline, cx.note);
  // Tested ahead of the general failure below, so that a place outside the coverage gets its own
  // message and advice.
  if (r.status == 404) {
    g.problem = "the point " + point + " lies outside the NWS's coverage (/points answered 404)";
    g.fix =
        "the NWS serves the United States and its territories only: for a forecast anywhere write "
        "a world line, TYPE CITY world " +
        point;
    return false;
  }
  if (!r.ok()) {
    g.Fail(r, "/points/" + point);
    return false;
  }
  Json j = ParseJson(r.body);
  const Json& props = Properties(j);
  if (!props.is_object()) {
    // The reply came with a good status, so it may have been kept; dropping it makes the next
    // attempt ask the service again instead of meeting the same unusable body.
    cx.web.Forget(url);
    g.problem = "/points/" + point + ": not a JSON object";
    return false;
  }
  p.cwa = Str(props, "cwa");
  p.grid_id = Str(props, "gridId");
  // -1 marks a missing number, because 0 is a valid grid position; the check below then refuses
  // it.
  p.grid_x = static_cast<int>(Num(props, "gridX").value_or(-1));
  p.grid_y = static_cast<int>(Num(props, "gridY").value_or(-1));
  p.zone = LastPathPart(Str(props, "forecastZone"));
  p.county = LastPathPart(Str(props, "county"));
  p.time_zone = Str(props, "timeZone");
  p.type = Str(props, "type");
  if (const Json* rel = Field(props, "relativeLocation"); rel != nullptr) {
    const Json& rp = Properties(*rel);
    p.city = Str(rp, "city");
    p.state = Str(rp, "state");
  }
  // What later requests are built from is checked here, before it goes into a URL: office and grid
  // id of three capitals, a grid position and a zone code. City, state, county and time zone may
  // be missing without harm to those requests.
  if (!Letters(p.cwa, 3) || !Letters(p.grid_id, 3) || p.grid_x < 0 || p.grid_y < 0 || !Ugc(p.zone)) {
    cx.web.Forget(url);
    g.problem = "/points/" + point + " gives no forecast office, grid and zone for this point";
    g.fix = "try a point a little inland, or a world line for this place";
    return false;
  }
  // An overlong name is treated as no time zone; ShapePeriods can then work from the offset
  // written in the first period.
  if (p.time_zone.size() > 60) p.time_zone.clear();
  return true;
}

std::vector<std::string> NwsSource::Stations(const Point& p, GatherContext& cx, Gathered& g) const {
  WebReply r = cx.web.Get(base_ + "/gridpoints/" + Grid(p) + "/stations", {std::string(kGeoJson), 72h, true},
                          cx.deadline, cx.note);
  std::vector<std::pair<double, std::string>> found;
  if (!r.ok()) {
    g.Fail(r, "the stations of grid " + Grid(p));
    return {};
  }
  Json j = ParseJson(r.body);
  if (const Json* features = Field(j, "features"); features != nullptr && features->is_array()) {
    for (const Json& f : *features) {
      const Json& props = Properties(f);
      std::string id = Str(props, "stationIdentifier");
      if (!SafeId(id) || id.size() > 8) continue;
      // A station without a distance sorts after those that have one, since 1e12 is larger than a
      // real distance in metres; adding the count so far keeps such stations in list order.
      double distance = Quantity(props, "distance").value_or(1e12 + static_cast<double>(found.size()));
      found.emplace_back(distance, id);
    }
  }
  // Used when the features gave no station: the plain list of URLs has no distances, so the
  // position in the list stands in for one and the service's order is kept.
  if (found.empty())
    if (const Json* urls = Field(j, "observationStations"); urls != nullptr && urls->is_array())
      for (const Json& u : *urls)
        if (u.is_string() && SafeId(LastPathPart(u.get<std::string>())))
          found.emplace_back(static_cast<double>(found.size()), LastPathPart(u.get<std::string>()));
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ids;
  for (const auto& f : found)
    if (ids.size() < kMaxStations) ids.push_back(f.second);
  if (ids.empty()) g.problem = "grid " + Grid(p) + " lists no observation stations";
  return ids;
}

// Makes two requests, the office's product list and then the newest product by its id. Product
// lines use the result as it is, while GatherForecast uses it to try the ZFP. On failure the
// result has a problem and no parts.
Gathered NwsSource::GatherProduct(const std::string& product, const std::string& location, GatherContext& cx) const {
  Gathered g;
  const std::string list_path = "/products/types/" + product + "/locations/" + location;
  WebReply list = cx.web.Get(base_ + list_path, {std::string(kLdJson)}, cx.deadline, cx.note);
  if (!list.ok()) {
    g.Fail(list, "the product list " + list_path);
    return g;
  }
  Json j = ParseJson(list.body);
  const Json* graph = Field(j, "@graph");
  if (!j.is_object() || graph == nullptr || !graph->is_array()) {
    g.problem = "the product list " + list_path + ": no \"@graph\" array";
    // A reply of the wrong shape is marked as worth another try. An empty list below is not: the
    // office and product do not go together, so the map line needs changing.
    g.retryable = true;
    return g;
  }
  const Json* newest = NewestProduct(*graph);
  if (newest == nullptr) {
    g.problem = "empty product list: " + location + " does not issue " + product + " under that code";
    g.fix =
        "the office of a place is the cwa of its /points answer (wxsim --where PLACE prints it); the offices "
        "that issue " +
        product + " are listed at /products/types/" + product + "/locations";
    return g;
  }
  const std::string id = Str(*newest, "id");
  if (!SafeId(id)) {
    g.problem = "the product list " + list_path + ": product id \"" + Quote(id) + "\" is not a plain id";
    return g;
  }
  // A product never changes under its id.
  WebReply r = cx.web.Get(base_ + "/products/" + id, {std::string(kLdJson), 24h}, cx.deadline, cx.note);
  if (!r.ok()) {
    g.Fail(r, "the product /products/" + id);
    return g;
  }
  Json p = ParseJson(r.body);
  if (!p.is_object() || Str(p, "productText").empty()) {
    g.problem = "the product /products/" + id + ": no \"productText\"";
    return g;
  }
  Json kept = {{"id", id},
               {"issuanceTime", Str(p, "issuanceTime").empty() ? Str(*newest, "issuanceTime") : Str(p, "issuanceTime")},
               {"productCode", Str(p, "productCode").empty() ? product : Str(p, "productCode")},
               {"issuingOffice", Str(p, "issuingOffice")},
               {"productName", Str(p, "productName")},
               {"productText", Str(p, "productText")}};
  // True when at least one of the two replies was newly fetched, neither taken from memory nor
  // reported as not modified.
  g.changed = !(list.from_memory || list.not_modified) || !(r.from_memory || r.not_modified);
  g.Add("product", kept.dump(-1, ' ', false, Json::error_handler_t::replace));
  return g;
}

// A gridpoint forecast; a 404 or a move (redirect) means the point's
// grid changed: /points is asked anew, and a 404 tried once more.
bool NwsSource::GatherGridForecast(const MapLine& line, Point& p, const std::string& suffix, const std::string& part,
                                   GatherContext& cx, Gathered& g) const {
  // The second look exists for a grid that has changed: only the first one may look the point up
  // again, and whatever the second one returns is final.
  for (int look = 0; look < 2; ++look) {
    WebReply r = cx.web.Get(base_ + "/gridpoints/" + Grid(p) + suffix, {std::string(kGeoJson)}, cx.deadline, cx.note);
    const bool gone = r.status == 404 || !r.redirect_to.empty();
    // When a redirect was followed to a good answer, that answer is used now, and forgetting the
    // point makes the next gathering start from the new grid.
    if (gone || r.redirects > 0) {
      cx.web.Forget(base_ + "/points/" + line.point);
      if (cx.note) cx.note("the grid " + Grid(p) + " of " + line.point + " moved: /points is looked up anew");
    }
    if (gone && look == 0) {
      // A separate result keeps a failed lookup from disturbing the parts already in g; only its
      // problem, fix and retryable flag are copied over.
      Gathered again;
      if (!LookUpPoint(line.point, cx, p, again)) {
        g.problem = again.problem;
        g.fix = again.fix;
        g.retryable = again.retryable;
        return false;
      }
      // Shape prints the grid from the stored point, so that part is replaced too. This relies on
      // Gather having added "point" before any other part.
      g.parts.front().second = PointJson(p).dump();
      continue;
    }
    if (!r.ok()) {
      g.Fail(r, "the forecast of grid " + Grid(p));
      return false;
    }
    Json j = ParseJson(r.body);
    if (!j.is_object()) {
      g.problem = "the forecast of grid " + Grid(p) + ": not a JSON object";
      g.retryable = true;
      return false;
    }
    g.changed = !(r.from_memory || r.not_modified);
    g.Add(part, ReducePeriods(Properties(j)).dump(-1, ' ', false, Json::error_handler_t::replace));
    return true;
  }
  return false;
}

// The zone's segment of the office's newest ZFP, else the point's periods
// with the reason the ZFP would not serve.
void NwsSource::GatherForecast(const MapLine& line, Point& p, GatherContext& cx, Gathered& g) const {
  // Gathered apart from g, so that a ZFP that cannot be used leaves no part or problem behind and
  // the point's own forecast can still succeed.
  Gathered zfp = GatherProduct("ZFP", p.cwa, cx);
  std::string why;
  if (zfp.problem.empty()) {
    Json prod = ParseJson(zfp.parts.front().second);
    NwsProduct text = ReadNwsProduct(Str(prod, "productText"));
    // Checked now because Shape cannot make requests: if the zone were found missing only there,
    // it would be too late to fetch the periods.
    bool named = std::any_of(text.segments.begin(), text.segments.end(),
                             [&](const NwsProduct::Segment& s) { return UgcNamesZone(s.ugc, p.zone); });
    if (named) {
      g.changed = zfp.changed;
      g.Add("product", zfp.parts.front().second);
      return;
    }
    why = p.cwa + "'s newest ZFP names no segment for zone " + p.zone;
  } else {
    why = zfp.problem;
  }
  // Stored as plain text, not JSON. Shape puts it in the note that explains why periods are
  // served.
  g.Add("why", why);
  GatherGridForecast(line, p, "/forecast", "periods", cx, g);
}

// The latest observation of the nearest station that has a recent one.
void NwsSource::GatherCurrent(const MapLine& line, const Point& p, GatherContext& cx, Gathered& g) const {
  std::vector<std::string> ids = Stations(p, cx, g);
  // Stations has already set the problem in g when it returns an empty list.
  if (ids.empty()) return;
  std::string tried;
  for (const std::string& id : ids) {
    tried += (tried.empty() ? "" : ", ") + id;
    WebReply r = cx.web.Get(base_ + "/stations/" + id + "/observations/latest", {std::string(kGeoJson)}, cx.deadline,
                            cx.note);
    if (!r.ok()) {
      // A fault at an earlier station just leads to the next one. At the last station, one that
      // may pass is reported as the failure; otherwise the general message after the loop names
      // the stations tried.
      if (r.retryable() && id == ids.back()) g.Fail(r, "the observation of " + id);
      continue;
    }
    Json j = ParseJson(r.body);
    const Json& obs = Properties(j);
    std::int64_t when = IsoUnix(Str(obs, "timestamp"));
    // A missing or unreadable timestamp gives 0 and is passed over like an old one. With now_unix
    // at 10000, a report from 2800 is exactly 7200 s old and still accepted, one from 2799 is not.
    if (when == 0 || cx.now_unix - when > kObservationRecent) {
      if (cx.note) cx.note("station " + id + " has no observation in the last 2 hours");
      continue;
    }
    g.problem.clear();
    g.Add("station", Json{{"id", id}, {"timeZone", p.time_zone}}.dump());
    g.Add("observation", obs.dump(-1, ' ', false, Json::error_handler_t::replace));
    g.changed = !(r.from_memory || r.not_modified);
    return;
  }
  if (g.problem.empty()) {
    g.problem = "no station near " + line.point + " has an observation in the last 2 hours (" + tried + ")";
    g.fix = "the nearest stations are out of service; a metar line for a nearby airport may serve";
  }
}

// The alerts in effect at the point, kept to what a report needs.
void NwsSource::GatherAlerts(const MapLine& line, GatherContext& cx, Gathered& g) const {
  WebReply r = cx.web.Get(base_ + "/alerts/active?point=" + line.point, {std::string(kGeoJson)}, cx.deadline, cx.note);
  if (!r.ok()) {
    g.Fail(r, "the alerts at " + line.point);
    return;
  }
  Json j = ParseJson(r.body);
  const Json* features = Field(j, "features");
  // The list may come under either name, "features" being tried first.
  if (features == nullptr) features = Field(j, "@graph");
  if (!j.is_object() || features == nullptr || !features->is_array()) {
    g.problem = "the alerts at " + line.point + ": no \"features\" list";
    g.retryable = true;
    return;
  }
  Json alerts = Json::array();
  for (const Json& f : *features) {
    const Json& a = Properties(f);
    // Entries that are not objects are passed over, and at most 50 alerts are kept so that the
    // stored part stays bounded.
    if (!a.is_object() || alerts.size() >= 50) continue;
    alerts.push_back(AlertJson(a));
  }
  g.changed = !(r.from_memory || r.not_modified);
  g.Add("alerts",
        Json{{"updated", Str(j, "updated")}, {"alerts", alerts}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Gathered NwsSource::Gather(const MapLine& line, GatherContext& cx) const {
  if (line.kind == ReportKind::kProduct) return GatherProduct(line.product, line.location, cx);
  Gathered g;
  Point p;
  if (!LookUpPoint(line.point, cx, p, g)) return g;
  // Must be the first part added: GatherGridForecast replaces the front part when the grid has
  // moved.
  g.Add("point", PointJson(p).dump());
  switch (line.kind) {
    case ReportKind::kForecast: GatherForecast(line, p, cx, g); return g;
    // Both period kinds are stored under the name "periods"; Shape tells them apart by the kind of
    // the map line.
    case ReportKind::kExtended: GatherGridForecast(line, p, "/forecast", "periods", cx, g); return g;
    case ReportKind::kHourly: GatherGridForecast(line, p, "/forecast/hourly", "periods", cx, g); return g;
    case ReportKind::kCurrent: GatherCurrent(line, p, cx, g); return g;
    case ReportKind::kAlerts: GatherAlerts(line, cx, g); return g;
    default: g.problem = "not an NWS line"; return g;
  }
}

namespace {

Shaped ShapeProductPart(const MapLine& line, const Json& prod, const std::string& zone, const std::string& tz) {
  Shaped s;
  NwsProductInfo info = InfoFrom(prod);
  const std::string text = Str(prod, "productText");
  s.report = ShapeNwsProduct(text, info, zone, tz, s.problem);
  // The text is read a second time for its segments, which give the zone names for the fix or for
  // the line that says what was found.
  NwsProduct p = ReadNwsProduct(text);
  const std::string code = info.product_code.empty() ? line.product : info.product_code;
  // Set before the problem is looked at, so a result without a report still has the product's
  // time.
  s.time_unix = IsoUnix(info.issuance_time);
  s.stale_after_s = kForecastStale;
  // A four-letter office loses its first letter, so "KMFL" becomes "MFL", the three-letter form
  // that the map lines and /points use.
  std::string office = info.issuing_office.size() == 4 ? info.issuing_office.substr(1) : info.issuing_office;
  if (!s.problem.empty()) {
    // the zones the product does name, for the fix
    std::string named;
    // count runs across the segments, so the message names at most 12 zones in total. A segment
    // with a single zone also shows its first name, since only then is it clear which zone the
    // name belongs to.
    std::size_t count = 0;
    for (const NwsProduct::Segment& seg : p.segments) {
      std::vector<std::string> zones = UgcZones(seg.ugc);
      for (std::size_t i = 0; i < zones.size() && count < 12; ++i, ++count) {
        named += (named.empty() ? "" : ", ") + zones[i];
        if (zones.size() == 1 && !seg.names.empty()) named += " " + seg.names.front();
      }
    }
    s.fix = named.empty() ? "the product has no zone segments: leave the zone out to serve it whole"
                          : "its segments name " + named + (count >= 12 ? ", ..." : "") +
                                "; or map the place by its coordinates, TYPE CITY forecast LAT,LON";
    return s;
  }
  s.found = "office " + office;
  if (!zone.empty()) {
    // Only the first segment that names the zone is described.
    for (const NwsProduct::Segment& seg : p.segments)
      if (UgcNamesZone(seg.ugc, zone)) {
        std::string names;
        for (const std::string& n : seg.names) names += (names.empty() ? "" : ", ") + n;
        s.found += ", zone " + zone + (names.empty() ? "" : " (" + names + ")");
        break;
      }
  }
  s.found += ", " + code + " issued " + p.issued;
  return s;
}

void Heading(ReportWriter& w, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) w.Line(l);
  w.Blank();
}

Shaped ShapePeriods(const MapLine& line, const NwsSource::Point& pt, const Json& fc) {
  Shaped s;
  const Json* periods = Field(fc, "periods");
  if (periods == nullptr || !periods->is_array() || periods->empty()) {
    s.problem = "the forecast of grid " + Grid(pt) + " has no periods";
    return s;
  }
  std::string updated = Str(fc, "updateTime");
  if (updated.empty()) updated = Str(fc, "generatedAt");
  s.time_unix = IsoUnix(updated);
  s.stale_after_s = kForecastStale;
  // The place's own offset from the first period when the zone is unknown.
  std::optional<int> offset;
  std::int64_t dummy = 0;
  // The issue time itself may be written in UTC, so the offset is taken from a period's start,
  // which is written in the place's time.
  ParseIsoTime(Str(periods->front(), "startTime"), dummy, &offset);
  LocalTime issued = ToLocal(s.time_unix, pt.time_zone, offset);
  const std::string place = Place(pt, line);
  const bool hourly = line.kind == ReportKind::kHourly;
  const std::string what = hourly                               ? "HOURLY FORECAST"
                           : line.kind == ReportKind::kExtended ? "7-DAY FORECAST"
                                                                : "FORECAST";
  ReportWriter w({"NWS " + what + " " + Grid(pt), pt.cwa + " " + pt.zone, what + " FOR " + place,
                  "NATIONAL WEATHER SERVICE " + pt.cwa, ServiceTime(issued)});
  Heading(w, {what + " FOR " + place, "ISSUED " + TimeInWords(issued)});
  if (hourly) {
    w.Line("TIME         TEMP  WIND           SKY                        RAIN");
    // No day of the month is -1, so the first row shows its weekday; after that the weekday
    // appears only where the day changes, for example on the midnight row.
    int day = -1;
    std::size_t n = 0;
    for (const Json& p : *periods) {
      // The table stops after 24 rows, though the gathered forecast may hold up to 200 periods.
      if (n++ >= 24) break;
      LocalTime t = Local(Str(p, "startTime"), pt.time_zone);
      std::string when = HourOfDay(t);
      if (t.day != day) when += " " + DayName(t).substr(0, 3);
      day = t.day;
      std::string temp;
      if (auto v = Num(p, "temperature")) temp = Degrees(*v, Str(p, "temperatureUnit") == "C" ? 'C' : 'F');
      std::string sky = ServiceWords(Str(p, "shortForecast"));
      // Cut to the width of the SKY column, or RAIN would be pushed out of line.
      if (sky.size() > 26) sky.resize(26);
      const Json* pop = Field(p, "pop");
      const std::string rain = pop != nullptr ? Percent(*pop) : std::string();
      char buf[160];
      // The widths 12, 4, 14, 26 and 4 with the blanks between them start the columns at 0, 13,
      // 19, 34 and 61, as in the heading line above; change the two together.
      std::snprintf(buf, sizeof buf, "%-12s %4s  %-14s %-26s %4s", when.c_str(), temp.c_str(),
                    ServiceWords(Wind(p)).substr(0, 14).c_str(), sky.c_str(), rain.c_str());
      w.Line(buf);
    }
  } else {
    for (const Json& p : *periods) {
      std::string name = ServiceWords(Str(p, "name"));
      // A period without a name is called by the weekday on which it starts at the place.
      if (name.empty()) name = DayName(Local(Str(p, "startTime"), pt.time_zone));
      w.Paragraph(PeriodText(p), "." + name + "...");
    }
  }
  w.Separator();
  s.report = w.Finish();
  s.found = "office " + pt.cwa + ", zone " + pt.zone + ", grid " + Grid(pt) + ", " +
            (hourly ? "hourly forecast" : "forecast") + " updated " + ServiceTime(issued);
  return s;
}

// "84F", with the wind chill or heat index where the station gives one.
Shaped ShapeObservation(const MapLine& line, const NwsSource::Point& pt, const Json& station, const Json& obs) {
  Shaped s;
  const std::string id = Str(station, "id");
  std::string name = Str(obs, "stationName");
  if (name.empty()) name = id;
  // GatherCurrent stores the point's time zone with the station, so the times are those of the
  // place asked for.
  const std::string tz = Str(station, "timeZone").empty() ? pt.time_zone : Str(station, "timeZone");
  s.time_unix = IsoUnix(Str(obs, "timestamp"));
  if (s.time_unix == 0) {
    s.problem = "the observation of " + id + " has no time";
    return s;
  }
  s.stale_after_s = kObservationRecent;
  LocalTime t = ToLocal(s.time_unix, tz);
  ReportWriter w({"NWS OBSERVATION " + id, "CURRENT " + pt.cwa, "CURRENT CONDITIONS AT " + name,
                  "NATIONAL WEATHER SERVICE " + pt.cwa, ServiceTime(t)});
  Heading(w, {"CURRENT CONDITIONS AT " + name + " (" + id + ")", "OBSERVED " + TimeInWords(t)});
  auto f = [](std::optional<double> c) { return c ? Degrees(CelsiusToFahrenheit(*c), 'F') : std::string(); };
  if (std::string sky = Str(obs, "textDescription"); !sky.empty()) w.Line("." + sky);
  if (auto v = Quantity(obs, "temperature")) w.Line(".TEMPERATURE " + f(v));
  if (auto v = Quantity(obs, "dewpoint")) w.Line(".DEW POINT " + f(v));
  if (auto v = Quantity(obs, "relativeHumidity")) w.Line(".HUMIDITY " + std::to_string(Whole(*v)) + "%");
  auto speed = Quantity(obs, "windSpeed");
  if (speed) {
    long mph = Whole(KmhToMph(*speed));
    std::string wind;
    // Decided on the converted whole number, so 0.7 km/h, about 0.4 mph, is CALM and not a wind of
    // 0 MPH.
    if (mph == 0) {
      wind = "CALM";
    } else {
      auto dir = Quantity(obs, "windDirection");
      // A wind with a speed but no direction is written as VARIABLE.
      wind = (dir ? CompassInWords(Compass(*dir)) : std::string("VARIABLE")) + " " + std::to_string(mph) + " MPH";
      if (auto gust = Quantity(obs, "windGust"))
        if (Whole(KmhToMph(*gust)) > mph) wind += ", GUSTS " + std::to_string(Whole(KmhToMph(*gust))) + " MPH";
    }
    w.Line(".WIND " + wind);
  }
  auto pressure = Quantity(obs, "seaLevelPressure");
  // The barometric pressure stands in only when the station gives no sea level pressure.
  if (!pressure) pressure = Quantity(obs, "barometricPressure");
  if (pressure) {
    double mb = PascalToMillibars(*pressure);
    char buf[64];
    // 101325 Pa is 1013.25 mb and prints as ".PRESSURE 1013 MB (29.92 INCHES)".
    std::snprintf(buf, sizeof buf, ".PRESSURE %ld MB (%.2f INCHES)", Whole(mb), MillibarsToInches(mb));
    w.Line(buf);
  }
  if (auto v = Quantity(obs, "visibility")) {
    double miles = MetresToMiles(*v);
    char buf[64];
    // 16093 m is about 10.0 miles and reads "10 MILES OR MORE", 4828 m reads "3 MILES", and 800 m,
    // about 0.497 miles, reads "0.5 MILE".
    if (miles >= 9.95) std::snprintf(buf, sizeof buf, ".VISIBILITY 10 MILES OR MORE");
    else if (miles >= 1) std::snprintf(buf, sizeof buf, ".VISIBILITY %ld MILES", Whole(miles));
    else std::snprintf(buf, sizeof buf, ".VISIBILITY %.1f MILE", miles);
    w.Line(buf);
  }
  // At most one of the two is printed, the heat index first.
  if (auto v = Quantity(obs, "heatIndex")) w.Line(".HEAT INDEX " + f(v));
  else if (auto c = Quantity(obs, "windChill")) w.Line(".WIND CHILL " + f(c));
  w.Separator();
  s.report = w.Finish();
  s.found = "station " + id + " (" + name + "), observed " + ServiceTime(t);
  (void)line;
  return s;
}

std::string InEffect(const Json& a, const std::string& tz) {
  // The onset and end of the event itself are preferred; the effective and expiry times of the
  // message fill in for them. Either half may be missing, and with both missing the result is
  // empty and the caller prints no line.
  std::string from = Str(a, "onset").empty() ? Str(a, "effective") : Str(a, "onset");
  std::string until = Str(a, "ends").empty() ? Str(a, "expires") : Str(a, "ends");
  std::string s;
  if (!from.empty()) s += "FROM " + TimeInWords(Local(from, tz));
  if (!until.empty()) s += std::string(s.empty() ? "" : " ") + "UNTIL " + TimeInWords(Local(until, tz));
  return s;
}

// Prose of an alert: its paragraphs (blank lines between them) rewrapped;
// a first line that is only the product's id is left out.
void AlertProse(ReportWriter& w, const std::string& text, const std::string& awips, std::size_t max_chars) {
  // The limit applies to the raw text before it is split into lines, so the cut may fall inside a
  // word; the closing notice below compares the same size and limit.
  std::vector<std::string> lines = ServiceLines(text.substr(0, std::min(text.size(), max_chars)));
  std::string paragraph;
  bool first = true;
  auto flush = [&] {
    if (!paragraph.empty()) w.Paragraph(paragraph);
    paragraph.clear();
  };
  for (const std::string& l : lines) {
    // Only the first line can be dropped; the same text further down is kept. An empty awips turns
    // the test off, as for the instructions.
    if (first && !awips.empty() && l == ServiceWords(awips)) {
      first = false;
      continue;
    }
    first = false;
    if (l.find_first_not_of(' ') == std::string::npos) {
      flush();
      w.Blank();
    } else if (l.rfind("* ", 0) == 0 || l.rfind("- ", 0) == 0) {
      flush();
      paragraph = l;
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + l;
    }
  }
  // The last paragraph has no blank line after it to write it out, so it is written here.
  flush();
  if (text.size() > max_chars) w.Line("(THE REST OF THIS ALERT IS LEFT OUT HERE.)");
}

Shaped ShapeAlerts(const MapLine& line, const NwsSource::Point& pt, const Json& list) {
  Shaped s;
  const Json* alerts = Field(list, "alerts");
  s.time_unix = IsoUnix(Str(list, "updated"));
  s.stale_after_s = kObservationRecent;
  const std::string place = Place(pt, line);
  LocalTime t = ToLocal(s.time_unix, pt.time_zone);
  // Without an update time the clock value would be that of second 0, so the heading uses fixed
  // words in place of t.
  ReportWriter w({"NWS ALERTS " + line.point, "ALERTS " + pt.cwa, "WATCHES, WARNINGS AND ADVISORIES FOR " + place,
                  "NATIONAL WEATHER SERVICE " + pt.cwa, s.time_unix != 0 ? ServiceTime(t) : "ISSUE TIME NOT GIVEN"});
  Heading(w, {"WATCHES, WARNINGS AND ADVISORIES FOR " + place,
              s.time_unix != 0 ? "AS OF " + TimeInWords(t) : std::string("AS OF THE LATEST UPDATE")});
  // A missing list counts as no alerts here; GatherAlerts has already refused an answer without
  // one.
  std::size_t n = alerts != nullptr && alerts->is_array() ? alerts->size() : 0;
  if (n == 0) {
    w.Line("NO WATCHES, WARNINGS OR ADVISORIES ARE IN EFFECT FOR " + place + ".");
  }
  std::string events;
  for (std::size_t i = 0; i < n; ++i) {
    const Json& a = (*alerts)[i];
    // Goes between alerts only; the one after the loop closes the last.
    if (i > 0) w.Separator();
    std::string event = Str(a, "event");
    events += (events.empty() ? "" : ", ") + event;
    w.Line("." + ServiceWords(event) + "...");
    if (std::string h = Str(a, "headline"); !h.empty()) w.Paragraph(h);
    if (std::string area = Str(a, "areaDesc"); !area.empty()) w.Paragraph(area, "AREA: ", "      ");
    if (std::string when = InEffect(a, pt.time_zone); !when.empty()) w.Paragraph(when, "IN EFFECT ", "  ");
    w.Blank();
    AlertProse(w, Str(a, "description"), Str(a, "awips"), 8000);
    if (std::string ins = Str(a, "instruction"); !ins.empty()) {
      w.Blank();
      w.Line("WHAT TO DO:");
      AlertProse(w, ins, {}, 4000);
    }
  }
  w.Separator();
  s.report = w.Finish();
  s.found = n == 0 ? "no alerts in effect"
                   : std::to_string(n) + (n == 1 ? " alert" : " alerts") + " in effect (" + events + ")";
  return s;
}

}  // namespace

Shaped NwsSource::Shape(const MapLine& line, const Gathered& g) const {
  Shaped s;
  if (line.kind == ReportKind::kProduct) {
    const std::string* prod = g.Body("product");
    if (prod == nullptr) {
      s.problem = "nothing gathered";
      return s;
    }
    // The zone comes from the map line and may be empty, which serves the whole product. No time
    // zone is passed, because a product line has no point to take one from.
    return ShapeProductPart(line, ParseJson(*prod), line.zone, {});
  }
  const std::string* point = g.Body("point");
  if (point == nullptr) {
    s.problem = "nothing gathered";
    return s;
  }
  Point pt = PointFrom(ParseJson(*point));
  switch (line.kind) {
    case ReportKind::kForecast:
      // The product part is there only if GatherForecast found the zone in the ZFP; without it,
      // control falls through to the periods stored in its place.
      if (const std::string* prod = g.Body("product"))
        return ShapeProductPart(line, ParseJson(*prod), pt.zone, pt.time_zone);
      [[fallthrough]];
    case ReportKind::kExtended:
    case ReportKind::kHourly: {
      const std::string* periods = g.Body("periods");
      if (periods == nullptr) {
        s.problem = "nothing gathered";
        return s;
      }
      s = ShapePeriods(line, pt, ParseJson(*periods));
      // Only a forecast that gave up on the ZFP has this part, so extended and hourly reports get
      // no note.
      if (const std::string* why = g.Body("why")) s.note = *why + ": the point's 12-hour periods are served";
      return s;
    }
    case ReportKind::kCurrent: {
      const std::string* station = g.Body("station");
      const std::string* obs = g.Body("observation");
      if (station == nullptr || obs == nullptr) {
        s.problem = "nothing gathered";
        return s;
      }
      return ShapeObservation(line, pt, ParseJson(*station), ParseJson(*obs));
    }
    case ReportKind::kAlerts: {
      const std::string* alerts = g.Body("alerts");
      if (alerts == nullptr) {
        s.problem = "nothing gathered";
        return s;
      }
      return ShapeAlerts(line, pt, ParseJson(*alerts));
    }
    default: s.problem = "not an NWS line"; return s;
  }
}

}  // namespace cirra::sources
