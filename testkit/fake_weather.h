// Fakes of every weather API wxsim reads, on 127.0.0.1, each on a port of
// its own (as each API is a host of its own): the NWS API, the
// aviationweather.gov Data API, Open-Meteo's forecast and geocoding APIs
// and Environment Canada's Datamart. They answer in the shapes of the
// APIs' real answers (testkit/weather_apis/, captured), with the values a
// test gives: places, periods, products, stations, sites. Times that must
// be recent (observations, METARs) are stamped from the clock when asked.
// Faults are put in front with each server's SetOverride.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/kit.h"
#include "testkit/fake_http.h"

namespace cirra::testing {

// A captured answer of testkit/weather_apis/, as its bytes.
inline std::string ApiSample(const std::string& name) {
  // A file that can't be opened gives an empty string rather than an error here; callers that
  // parse it as JSON then get a parse exception.
  std::ifstream in(std::string(CIRRA_WEATHER_APIS) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "2026-12-25T06:40:00+00:00" for now + offset seconds.
inline std::string IsoUtc(std::int64_t offset_s = 0, const char* zone = "+00:00") {
  // The offset moves the time, while zone is only appended as text: the digits are UTC whatever
  // suffix is passed. gmtime_r fills a local tm, so concurrent server threads don't share a
  // buffer.
  std::time_t t = std::time(nullptr) + offset_s;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf) + zone;
}

// Runs five HTTP servers whose handlers answer from maps that the test fills. Most handlers start
// from a captured JSON answer and overwrite the fields that depend on the request or on the test's
// values, so other fields keep their captured contents. The setters and the handlers that read the
// maps share one mutex, which is not recursive: a handler must not call a setter. Data may be
// added or replaced while the servers run, and the next request sees it.
class FakeWeather {
 public:
  using Json = nlohmann::json;
  using Reply = FakeHttp::Reply;
  using Request = FakeHttp::Request;

  // A point the fake NWS knows.
  struct NwsPlace {
    // The lookup compares this text, not numbers, so "25.7743,-80.1937" does not match a request
    // written with other decimals.
    std::string point;      // as requested, "25.7743,-80.1937"
    std::string cwa, grid;  // "MFL", "MFL/110,50"
    std::string zone, tz, city, state;
    std::vector<std::string> stations;  // nearest first
  };
  // One 12-hour period as the fake serves it.
  struct Period {
    std::string name, detailed;
  };

  // The handlers use members that are declared after the servers and so constructed later; no
  // request may arrive before the constructor has finished.
  FakeWeather()
      : nws([this](const Request& r) { return Nws(r); }),
        aviation([this](const Request& r) { return Aviation(r); }),
        open_meteo([this](const Request& r) { return OpenMeteo(r); }),
        geocoding([this](const Request& r) { return Geocoding(r); }),
        eccc([this](const Request& r) { return Eccc(r); }) {
    // The captured METARs and TAFs, restamped recent.
    Json metars = Json::parse(ApiSample("aw_metar.json"));
    // Metar takes the station from the entry and sets its obsTime to 20 minutes ago, so entries of
    // the same station all get that age.
    for (Json& m : metars) Metar(m.value("icaoId", ""), m);
    Json tafs = Json::parse(ApiSample("aw_taf.json"));
    // A TAF is stored with its captured times unchanged, and a later entry for the same station
    // replaces the earlier one.
    for (Json& t : tafs) taf_[t.value("icaoId", "")] = t;
    winds_ = ApiSample("aw_windtemp_low_us_06.txt");
    airports_ = Json::parse(ApiSample("aw_stationinfo.json"));
  }
  // The servers end before the data their handlers read.
  ~FakeWeather() {
    // Members are destroyed in reverse order, so the maps would go before the servers declared
    // above them. Stopping all five here keeps a handler from reading a destroyed map.
    for (FakeHttp* s : {&nws, &aviation, &open_meteo, &geocoding, &eccc}) s->Stop();
  }
  FakeWeather(const FakeWeather&) = delete;
  FakeWeather& operator=(const FakeWeather&) = delete;

  // The command-line options that point wxsim at the fakes.
  std::vector<std::string> UrlOptions() const {
    // Options and values alternate, ready to be appended to an argument list.
    return {"--nws-url",      nws.url(),         "--aviation-url", aviation.url(), "--open-meteo-url",
            open_meteo.url(), "--geocoding-url", geocoding.url(),  "--eccc-url",   eccc.url()};
  }

  // --- NWS ---------------------------------------------------------------
  void Place(NwsPlace p) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving the whole struct is fine although the key comes from it: the map entry is found from
    // p.point before the move assignment empties p.
    places_[p.point] = std::move(p);
  }
  void Periods(const std::string& grid, std::vector<Period> periods) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the 12-hour forecast uses these. A grid without an entry serves the captured periods,
    // while an empty vector serves none.
    periods_[grid] = std::move(periods);
  }
  void Product(const std::string& type, const std::string& location, const std::string& id, const std::string& issued,
               const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    products_[id] = {type, location, issued, text};
  }
  // The observation body a station answers (a captured one, say); empty:
  // the captured one, stamped 10 minutes ago.
  void Observation(const std::string& station, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    observations_[station] = std::move(body);
  }
  // The alert features at a point (the captured alert's properties with
  // changes); none: no alerts.
  void Alerts(const std::string& point, std::vector<Json> properties) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole list for the point. The key must equal the text of the request's "point"
    // query.
    alerts_[point] = std::move(properties);
  }
  // The captured alert's properties, to change.
  static Json SampleAlert() {
    Json j = Json::parse(ApiSample("nws_alerts_active_point.json"));
    return j["features"][0]["properties"];
  }

  // --- aviationweather.gov ----------------------------------------------
  // A METAR entry for a station (icaoId set from station), obsTime
  // minutes_ago before now.
  void Metar(const std::string& station, Json entry, int minutes_ago = 20) {
    entry["icaoId"] = station;
    entry["obsTime"] = static_cast<std::int64_t>(std::time(nullptr)) - minutes_ago * 60;
    std::lock_guard<std::mutex> lock(mutex_);
    // Calls add up and the reply keeps their order, whatever the times: for a station that is also
    // in the captured file, the captured entry comes first and the test's own after it.
    metar_[station].push_back(std::move(entry));
  }
  void Taf(const std::string& station, Json entry) {
    entry["icaoId"] = station;
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike Metar this replaces the station's entry, and it leaves the times in it as given.
    taf_[station] = std::move(entry);
  }
  void WindsRow(const std::string& row) {
    std::lock_guard<std::mutex> lock(mutex_);
    winds_ += row + "\n";
  }
  void Airport(const std::string& icao, const std::string& site, double lat, double lon) {
    std::lock_guard<std::mutex> lock(mutex_);
    airports_.push_back(
        {{"id", icao}, {"icaoId", icao}, {"site", site}, {"lat", lat}, {"lon", lon}, {"siteType", {"METAR", "TAF"}}});
  }
  static Json SampleMetar(const std::string& station) {
    for (Json& m : Json::parse(ApiSample("aw_metar.json")))
      if (m.value("icaoId", "") == station) return m;
    // An unknown station gives a null JSON value. Passing that on to Metar still works, as
    // assigning a key turns null into an object, but the entry then has only the station and the
    // time.
    return {};
  }

  // --- Open-Meteo ----------------------------------------------------------
  void Geocode(const std::string& name, std::vector<Json> results) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored in lower case because the handler lower-cases the query as well, so "Springfield" and
    // "springfield" find the same results.
    geocode_[LowerString(name)] = std::move(results);
  }
  static Json GeoResult(const std::string& name, const std::string& admin1, const std::string& country,
                        const std::string& code, double lat, double lon, const std::string& tz) {
    return {{"id", 1},          {"name", name},         {"latitude", lat},
            {"longitude", lon}, {"country_code", code}, {"country", country},
            {"admin1", admin1}, {"timezone", tz},       {"population", 100000}};
  }

  // --- Environment Canada ------------------------------------------------
  // A citypage file of a site, issued hours_ago hours before now (its
  // folder is that UTC hour's); empty xml: the captured one for the site.
  void Citypage(const std::string& province, const std::string& site, bool french = false, std::string xml = {},
                int hours_ago = 0) {
    if (xml.empty()) {
      xml = ApiSample("eccc_citypage_s0000430_en.xml");
      // The step past the inserted text is what ends the loop when site contains "s0000430"
      // itself; searching again from the same place would find it for ever.
      for (std::size_t p = 0; (p = xml.find("s0000430", p)) != std::string::npos; p += site.size())
        xml.replace(p, 8, site);
    }
    // Folder and file name come from the same shifted time, so they agree across midnight: at
    // 01:10 UTC with hours_ago 2 the folder is "23" and the stamp has the previous day's date.
    std::time_t t = std::time(nullptr) - hours_ago * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32], hour[4];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
    std::strftime(hour, sizeof hour, "%H", &tm);
    // french changes only the file name; the contents are the xml given, or the captured English
    // file when none is.
    std::string name = std::string(stamp) + ".123Z_MSC_CitypageWeather_" + site + (french ? "_fr.xml" : "_en.xml");
    std::lock_guard<std::mutex> lock(mutex_);
    citypages_["/today/citypage_weather/" + province + "/" + hour + "/" + name] = std::move(xml);
  }

  // Public so that tests can reach each server's URL and SetOverride. They stay declared ahead of
  // the data, which the destructor allows for by stopping them first.
  FakeHttp nws, aviation, open_meteo, geocoding, eccc;

 private:
  struct Stored {
    std::string type, location, issued, text;
  };

  static Reply Problem(int status, const std::string& title, const std::string& detail) {
    Json j = {{"correlationId", "6d589947"},
              {"title", title},
              {"type", "https://api.weather.gov/problems/X"},
              {"status", status},
              {"detail", detail}};
    return {status, j.dump(), "application/problem+json"};
  }
  static Reply Geo(const Json& j) { return {200, j.dump(), "application/geo+json"}; }

  // The pointer leads into places_, so it may be used only while the caller holds mutex_. If two
  // places share a grid, the first in order of point text is found.
  const NwsPlace* PlaceOfGrid(const std::string& grid) const {
    for (const auto& [p, place] : places_)
      if (place.grid == grid) return &place;
    return nullptr;
  }

  Reply Nws(const Request& r) {
    // Held for the whole request, so one reply never mixes data from before and after a setter's
    // call.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = r.Path();
    if (path.rfind("/points/", 0) == 0) {
      auto it = places_.find(path.substr(8));
      if (it == places_.end())
        return Problem(404, "Data Unavailable For Requested Point",
                       "Unable to provide data for requested point " + path.substr(8));
      const NwsPlace& p = it->second;
      Json j = Json::parse(ApiSample("nws_points.json"));
      Json& pr = j["properties"];
      // For "MFL/110,50" the slash is at 3 and the comma at 7, giving gridId "MFL", gridX 110 and
      // gridY 50. std::stoi throws on a grid without numbers in those places.
      std::size_t slash = p.grid.find('/'), comma = p.grid.find(',');
      pr["cwa"] = p.cwa;
      pr["gridId"] = p.grid.substr(0, slash);
      pr["gridX"] = std::stoi(p.grid.substr(slash + 1, comma - slash - 1));
      pr["gridY"] = std::stoi(p.grid.substr(comma + 1));
      // The links must carry this server's own address, because a client that follows them would
      // otherwise leave the fake for the captured host.
      pr["forecast"] = nws.url() + "/gridpoints/" + p.grid + "/forecast";
      pr["forecastZone"] = nws.url() + "/zones/forecast/" + p.zone;
      pr["timeZone"] = p.tz;
      pr["relativeLocation"]["properties"]["city"] = p.city;
      pr["relativeLocation"]["properties"]["state"] = p.state;
      return Geo(j);
    }
    if (path.rfind("/gridpoints/", 0) == 0) {
      std::string rest = path.substr(12);
      // Finds the second slash, since the grid holds one itself: "MFL/110,50/forecast" splits at
      // 10 into "MFL/110,50" and "/forecast". Without a second slash the remainder is empty and
      // ends in the 404 below.
      std::size_t end = rest.find('/', rest.find('/') + 1);
      const std::string grid = rest.substr(0, end), what = end == std::string::npos ? "" : rest.substr(end);
      const NwsPlace* place = PlaceOfGrid(grid);
      if (place == nullptr) return Problem(404, "Not Found", "No grid " + grid);
      if (what == "/stations") {
        Json j = Json::parse(ApiSample("nws_gridpoints_stations.json"));
        Json proto = j["features"][0];
        j["features"] = Json::array();
        j["observationStations"] = Json::array();
        // Distances double from 1000 (1000, 2000, 4000), so they rise in the order in which the
        // place lists its stations.
        double distance = 1000;
        for (const std::string& s : place->stations) {
          Json f = proto;
          f["id"] = nws.url() + "/stations/" + s;
          f["properties"]["stationIdentifier"] = s;
          f["properties"]["name"] = s + " Airport";
          f["properties"]["distance"]["value"] = distance;
          distance *= 2;
          j["features"].push_back(f);
          j["observationStations"].push_back(nws.url() + "/stations/" + s);
        }
        return Geo(j);
      }
      const bool hourly = what == "/forecast/hourly";
      if (what != "/forecast" && !hourly) return Problem(404, "Not Found", "No route");
      Json j = Json::parse(ApiSample(hourly ? "nws_gridpoints_forecast_hourly.json" : "nws_gridpoints_forecast.json"));
      Json& pr = j["properties"];
      pr["updateTime"] = IsoUtc(-3600);
      pr["generatedAt"] = IsoUtc(-600);
      Json proto = pr["periods"][0];
      if (hourly) {  // 30 hours from the first one
        pr["periods"] = Json::array();
        for (int h = 0; h < 30; ++h) {
          Json p = proto;
          char start[64];
          // The series starts at hour 16 of the 15th and carries into the next day: h = 8 gives
          // the 16th at 00, and h = 29 the 16th at 21. These dates are fixed, unlike the update
          // times above, which follow the clock.
          std::snprintf(start, sizeof start, "2026-07-%02dT%02d:00:00-04:00", 15 + (16 + h) / 24, (16 + h) % 24);
          p["number"] = h + 1;
          p["startTime"] = start;
          // Falls from 83 to 72 over twelve hours and then starts again at 83, so neighbouring
          // hours always differ.
          p["temperature"] = 83 - h % 12;
          pr["periods"].push_back(p);
        }
      } else if (auto it = periods_.find(grid); it != periods_.end()) {
        pr["periods"] = Json::array();
        int n = 0;
        for (const Period& want : it->second) {
          Json p = proto;
          p["number"] = ++n;
          p["name"] = want.name;
          p["detailedForecast"] = want.detailed;
          pr["periods"].push_back(p);
        }
      }
      return Geo(j);
    }
    if (path.rfind("/stations/", 0) == 0 && path.size() > 27 &&
        path.compare(path.size() - 20, 20, "/observations/latest") == 0) {
      // The prefix has 10 characters and the suffix 20, so 30 in all are not the id:
      // "/stations/KMIA/observations/latest" has 34, which leaves the 4 of "KMIA".
      const std::string id = path.substr(10, path.size() - 30);
      if (auto it = observations_.find(id); it != observations_.end() && !it->second.empty())
        return {200, it->second, "application/geo+json"};
      // A station without a body of its own is answered only if some place lists it; one set
      // through Observation needs no place.
      bool known = false;
      for (const auto& [p, place] : places_)
        known = known || std::find(place.stations.begin(), place.stations.end(), id) != place.stations.end();
      if (!known) return Problem(404, "Not Found", "No observation for " + id);
      Json j = Json::parse(ApiSample("nws_observation_latest.json"));
      j["properties"]["stationId"] = id;
      j["properties"]["stationName"] = id + " International Airport";
      j["properties"]["timestamp"] = IsoUtc(-600);
      return Geo(j);
    }
    if (path == "/alerts/active") {
      const std::string point = r.Query("point");
      Json j = Json::parse(ApiSample("nws_alerts_active_point.json"));
      Json proto = j["features"][0];
      j["features"] = Json::array();
      j["updated"] = IsoUtc(-300);
      j["title"] = "Current watches, warnings, and advisories for " + point;
      // A point without alerts, even one that was never registered, gets a 200 with an empty
      // feature list rather than a 404. Each alert borrows the captured feature's outer fields and
      // replaces its properties as a whole.
      if (auto it = alerts_.find(point); it != alerts_.end())
        for (const Json& props : it->second) {
          Json f = proto;
          f["properties"] = props;
          j["features"].push_back(f);
        }
      return Geo(j);
    }
    // Must come before the "/products/" route, whose prefix matches these paths too and would look
    // up "types/..." as a product id.
    if (path.rfind("/products/types/", 0) == 0) {
      std::string rest = path.substr(16);
      std::string type = rest.substr(0, rest.find('/'));
      std::string location = rest.substr(rest.rfind('/') + 1);
      Json graph = Json::array();
      // Products come out in id order whatever their issue times, so a test of choosing the newest
      // can place it anywhere through its id.
      for (const auto& [id, p] : products_)
        if (p.type == type && p.location == location)
          graph.push_back({{"@id", nws.url() + "/products/" + id},
                           {"id", id},
                           {"wmoCollectiveId", "FPUS52"},
                           {"issuingOffice", "K" + location},
                           {"issuanceTime", p.issued},
                           {"productCode", type},
                           {"productName", "Zone Forecast Product"}});
      Json j = {{"@context", {{"@version", "1.1"}}}, {"@graph", graph}};
      return {200, j.dump(), "application/ld+json"};
    }
    if (path.rfind("/products/", 0) == 0) {
      auto it = products_.find(path.substr(10));
      if (it == products_.end()) return Problem(404, "Not Found", "Product not found");
      const Stored& p = it->second;
      Json j = {{"@id", nws.url() + path},
                {"id", it->first},
                {"wmoCollectiveId", "FPUS52"},
                {"issuingOffice", "K" + p.location},
                {"issuanceTime", p.issued},
                {"productCode", p.type},
                {"productName", "Zone Forecast Product"},
                {"productText", p.text}};
      return {200, j.dump(), "application/ld+json"};
    }
    return Problem(404, "Not Found", "No route for " + path);
  }

  std::vector<std::string> Ids(const Request& r) {
    std::vector<std::string> ids;
    std::string list = r.Query("ids");
    // Empty parts are skipped and repeats kept: "KMIA,,KORD" gives two ids. The last part ends at
    // the list's size, which moves pos one past it and ends the loop.
    for (std::size_t pos = 0; pos <= list.size();) {
      std::size_t end = list.find(',', pos);
      if (end == std::string::npos) end = list.size();
      if (end > pos) ids.push_back(list.substr(pos, end - pos));
      pos = end + 1;
    }
    return ids;
  }

  Reply Aviation(const Request& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = r.Path();
    if (path == "/api/data/metar" || path == "/api/data/taf") {
      Json out = Json::array();
      // The reply follows the order of the ids asked for, and unknown ones are left out without an
      // error. A METAR request can give several entries per station, a TAF request at most one.
      for (const std::string& id : Ids(r)) {
        if (path == "/api/data/metar") {
          if (auto it = metar_.find(id); it != metar_.end())
            for (const Json& m : it->second) out.push_back(m);
        } else if (auto it = taf_.find(id); it != taf_.end()) {
          out.push_back(it->second);
        }
      }
      if (out.empty()) return {204, "", "text/plain"};  // no data: an empty body, no JSON
      return {200, out.dump(), "application/json"};
    }
    if (path == "/api/data/windtemp") return {200, winds_, "text/plain"};
    if (path == "/api/data/stationinfo") {
      double box[4] = {0, 0, 0, 0};
      std::sscanf(r.Query("bbox").c_str(), "%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3]);
      Json out = Json::array();
      for (const Json& a : airports_) {
        double lat = a.value("lat", 0.0), lon = a.value("lon", 0.0);
        // The box is read as south, west, north, east with its edges included: "25,-81,26,-80"
        // takes in a station at 25.8, -80.3. An entry without coordinates counts as 0, 0.
        if (lat >= box[0] && lat <= box[2] && lon >= box[1] && lon <= box[3]) out.push_back(a);
      }
      if (out.empty()) return {204, "", "text/plain"};
      return {200, out.dump(), "application/json"};
    }
    return {404, "{\"status\":\"error\",\"error\":\"Not found\"}", "application/json"};
  }

  Reply OpenMeteo(const Request& r) {
    if (r.Path() != "/v1/forecast") return {404, "{\"reason\":\"Not Found\",\"error\":true}", "application/json"};
    // No lock is taken here, because this handler reads only the request and the captured file,
    // none of the guarded members.
    Json j = Json::parse(ApiSample("om_forecast.json"));
    j["latitude"] = std::atof(r.Query("latitude").c_str());
    j["longitude"] = std::atof(r.Query("longitude").c_str());
    // Every hour of every day, from the day's own values.
    Json& daily = j["daily"];
    Json hourly = {{"time", Json::array()},
                   {"temperature_2m", Json::array()},
                   {"precipitation_probability", Json::array()},
                   {"weather_code", Json::array()},
                   {"wind_speed_10m", Json::array()},
                   {"wind_direction_10m", Json::array()}};
    daily["wind_direction_10m_dominant"] = Json::array();
    for (std::size_t d = 0; d < daily["time"].size(); ++d) {
      const double lo = daily["temperature_2m_min"][d], hi = daily["temperature_2m_max"][d];
      daily["wind_direction_10m_dominant"].push_back(250);
      for (int h = 0; h < 24; ++h) {
        char t[32];
        std::snprintf(t, sizeof t, "T%02d:00", h);
        hourly["time"].push_back(daily["time"][d].get<std::string>() + t);
        // A cosine through the day's extremes, lowest at h = 4 and highest at h = 16, rounded to a
        // tenth. With a low of 10 and a high of 20, hour 4 gives 10, hour 10 gives 15 and hour 16
        // gives 20.
        hourly["temperature_2m"].push_back(
            std::round((lo + (hi - lo) * (1 - std::cos((h - 4) * 3.14159 / 12)) / 2) * 10) / 10);
        hourly["precipitation_probability"].push_back(daily["precipitation_probability_max"][d]);
        hourly["weather_code"].push_back(daily["weather_code"][d]);
        hourly["wind_speed_10m"].push_back(daily["wind_speed_10m_max"][d].get<double>() * 0.7);
        hourly["wind_direction_10m"].push_back(250);
      }
    }
    j["hourly"] = hourly;
    // Converts after the hours are built, so hourly and daily values go through the same formula
    // once each: 20 becomes 68, and 26.3 becomes 79.3. Values that aren't numbers, such as null,
    // are left alone.
    if (r.Query("temperature_unit") == "fahrenheit") {
      auto f = [](Json& v) {
        if (v.is_number()) v = std::round((v.get<double>() * 9 / 5 + 32) * 10) / 10;
      };
      for (const char* k : {"temperature_2m", "apparent_temperature"}) f(j["current"][k]);
      for (Json& v : j["hourly"]["temperature_2m"]) f(v);
      for (const char* k : {"temperature_2m_max", "temperature_2m_min"})
        for (Json& v : j["daily"][k]) f(v);
      j["daily_units"]["temperature_2m_max"] = "°F";
    }
    return {200, j.dump(), "application/json"};
  }

  Reply Geocoding(const Request& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (r.Path() != "/v1/search") return {404, "{\"reason\":\"Not Found\",\"error\":true}", "application/json"};
    const std::string name = LowerString(r.Query("name"));
    // The test's own results come first, so they can replace the captured answer for "paris". An
    // empty vector gives an empty "results" list, which differs from the last reply below, where
    // the key is missing.
    if (auto it = geocode_.find(name); it != geocode_.end()) {
      Json j = {{"results", it->second}, {"generationtime_ms", 0.5}};
      return {200, j.dump(), "application/json"};
    }
    if (name == "paris") return {200, ApiSample("om_geocoding.json"), "application/json"};
    return {200, ApiSample("om_geocoding_empty.json"), "application/json"};  // no "results" at all
  }

  Reply Eccc(const Request& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = r.Path();
    // Exact file paths are tried first; only a path ending in a slash is answered as a folder
    // listing.
    if (auto it = citypages_.find(path); it != citypages_.end()) return {200, it->second, "application/xml"};
    if (!path.empty() && path.back() == '/') {
      std::string page = "<html><head><title>Index of " + path + "</title></head><body><h1>Index of " + path +
                         "</h1><pre><a href=\"../\">Parent Directory</a>\n";
      bool any = false;
      for (const auto& [file, xml] : citypages_)
        if (file.rfind(path, 0) == 0) {
          // The name is all that follows the requested folder. For an hour folder that is the bare
          // file name, in order of time stamp; for the province folder above it, the name still
          // includes the hour, as in "06/...".
          std::string name = file.substr(path.size());
          page += "<a href=\"" + name + "\">" + name + "</a>  25-Dec-2026 06:00  14K\n";
          any = true;
        }
      if (!any) return {404, "<html><body>Not Found</body></html>", "text/html"};
      return {200, page + "</pre></body></html>", "text/html"};
    }
    return {404, "<html><body>Not Found</body></html>", "text/html"};
  }

  // Guards all the maps, winds_ and airports_ below. The constructor alone fills some of them
  // without it.
  std::mutex mutex_;
  std::map<std::string, NwsPlace> places_;
  std::map<std::string, std::vector<Period>> periods_;
  std::map<std::string, Stored> products_;
  std::map<std::string, std::string> observations_;
  std::map<std::string, std::vector<Json>> alerts_;
  std::map<std::string, std::vector<Json>> metar_;
  std::map<std::string, Json> taf_;
  std::string winds_;
  Json airports_;
  std::map<std::string, std::vector<Json>> geocode_;
  std::map<std::string, std::string> citypages_;
};

// Miami as the fake NWS knows it: office MFL, zone FLZ074, three stations.
inline FakeWeather::NwsPlace Miami() {
  // This only builds the value; a test must pass it to Place before the fake answers for the
  // point.
  return {"25.7743,-80.1937", "MFL",   "MFL/110,50", "FLZ074",
          "America/New_York", "Miami", "FL",         {"KMIA", "KTMB", "KOPF"}};
}

// A zone forecast product as the API gives its text: a "000" line, the
// WMO heading, the AWIPS id, the title, office and time, then segments.
inline std::string ZoneForecastText(const std::string& office_id, const std::string& zone_line,
                                    const std::string& forecast) {
  return "\n000\nFPUS52 K" + office_id + " 240752\nZFP" + office_id +
         "\n\nZone Forecast Product for South Florida\nNational Weather Service Miami FL\n"
         "252 AM EST Thu Dec 24 2026\n\nFLZ063-066-241530-\nGlades-Hendry-\n252 AM EST Thu Dec 24 2026\n\n"
         ".TODAY...Sunny. Highs in the upper 70s.\n.TONIGHT...Clear. Lows in the mid 50s.\n\n$$\n\n" +
         zone_line + "\nMetro Miami-Dade-\nIncluding the city of Miami\n252 AM EST Thu Dec 24 2026\n\n" + forecast +
         "\n\n$$\n\nFLZ075-241530-\nFar South Miami-Dade-\n\n.TODAY...Breezy.\n\n$$\n";
}

// Fills the fakes with `copies` places and gives a map of ten lines for
// each: the five NWS point kinds, an NWS product line, a METAR, a TAF (or,
// for every other place, a winds aloft line), a world and a Canadian line.
// Place k's city is "Ckk".
inline std::string EveryKindMap(FakeWeather& f, int copies) {
  using Json = nlohmann::json;
  std::string map;
  for (int k = 0; k < copies; ++k) {
    char city[16], point[48], office[8], grid[32], zone[16], icao[16], site[24], winds[16];
    std::snprintf(city, sizeof city, "C%02d", k);
    std::snprintf(point, sizeof point, "%.2f,%.2f", 30.01 + k * 0.25, -90.01 - k * 0.25);
    // The letters count in base 26 with the lowest digit first: k = 0 gives "AAX", k = 1 "BAX" and
    // k = 27 "BBX". Names repeat from k = 676, and a repeated grid, station or product id would
    // mix up places.
    std::snprintf(office, sizeof office, "%c%cX", 'A' + k % 26, 'A' + k / 26 % 26);
    std::snprintf(grid, sizeof grid, "%s/%d,%d", office, 10 + k, 20 + k);
    std::snprintf(zone, sizeof zone, "FLZ%03d", 100 + k);
    std::snprintf(icao, sizeof icao, "K%c%cX", 'A' + k % 26, 'A' + k / 26 % 26);
    std::snprintf(site, sizeof site, "s%07d", 100 + k);
    std::snprintf(winds, sizeof winds, "W%02d", k);
    // The place's only station is its own icao, so the current-conditions line finds an
    // observation, stamped on request from the captured one.
    f.Place({point, office, grid, zone, "America/Chicago", std::string("Town ") + city, "FL", {icao}});
    f.Product(
        "ZFP", office, std::string("zfp-") + office, "2026-12-24T07:52:00+00:00",
        ZoneForecastText(office, std::string(zone) + "-241530-",
                         ".TODAY...Sunny in " + std::string(city) + ". Highs in the lower 80s.\n.TONIGHT...Clear."));
    Json metar = FakeWeather::SampleMetar("KORD");
    f.Metar(icao, metar);
    // Every place gets the first captured TAF under its own station id, so the forecasts differ
    // only in icaoId.
    Json taf = Json::parse(ApiSample("aw_taf.json"))[0];
    f.Taf(icao, taf);
    f.WindsRow(std::string(winds) + " 1916 2222+07 2134+04 2142+00 2257-12 2370-25 248341 740249 750755");
    f.Citypage("ON", site);
    // The spaces on both sides separate the fields, so the first line for k = 0 reads "FCST C00
    // forecast 30.01,-90.01".
    const std::string c = std::string(" ") + city + " ";
    map += "FCST" + c + "forecast " + point + "\n";
    map += "XTND" + c + "extended " + point + "\n";
    map += "HOUR" + c + "hourly " + point + "\n";
    map += "CURR" + c + "current " + point + "\n";
    map += "ALRT" + c + "alerts " + point + "\n";
    map += "ZONE" + c + "ZFP " + office + " " + zone + "\n";
    map += "METR" + c + "metar " + icao + "\n";
    // Even places get the TAF line and odd ones the winds line, though the data for both is
    // registered for every place. The parentheses keep the choice apart from the newline, which
    // both kinds need.
    map += (k % 2 == 0 ? "TAF" + c + "taf " + icao : "WIND" + c + "winds " + winds) + "\n";
    map += "WRLD" + c + "world " + point + "\n";
    map += "CAN" + c + "canada ON " + site + "\n";
  }
  return map;
}

}  // namespace cirra::testing
