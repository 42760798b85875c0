/*
 * Turns Open-Meteo's JSON for a point into a report laid out like a zone forecast, and looks
 * places up by name through the geocoding API. Gather requests the forecast and keeps the raw body
 * under "forecast"; Shape parses that body again and writes the report from it alone. Numbers are
 * printed in the units they were requested in, so the unit options in Gather and the labels in
 * Shape have to agree. A missing value drops its own phrase, and a period with neither sky nor
 * temperature is dropped whole. FindPlaces stands apart: one request, its answers filtered by
 * Matches.
 */
#include "sources/open_meteo.h"

#include <algorithm>
#include <cstdio>

#include "sources/json_fields.h"
#include "sources/local_time.h"
#include "sources/report_text.h"
#include "sources/units.h"

namespace cirra::sources {
namespace {

constexpr std::int64_t kStale = 24 * 3600;

// Rounds to the given number of decimals and keeps trailing zeros: 0.256 with 2 decimals gives
// "0.26", 3 gives "3.00".
std::string Fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The n-th value of a daily or hourly array.
std::optional<double> At(const Json& block, std::string_view key, std::size_t i) {
  // A missing array, one that is too short and a JSON null at this index all end the same way, as
  // no value. Callers can therefore read each array by the same index without checking that their
  // lengths agree.
  const Json* a = Field(block, key);
  if (a == nullptr || !a->is_array() || i >= a->size() || !(*a)[i].is_number()) return std::nullopt;
  return (*a)[i].get<double>();
}

// The text counterpart of At. An absent entry comes back as an empty string, which the callers
// reject by its length or by failing to parse it.
std::string TextAt(const Json& block, std::string_view key, std::size_t i) {
  const Json* a = Field(block, key);
  if (a == nullptr || !a->is_array() || i >= a->size() || !(*a)[i].is_string()) return {};
  return (*a)[i].get<std::string>();
}

// The labels that go with the numbers of a reply. Nothing is converted here, so they must name the
// units Gather asked for.
struct Units {
  char temp;
  std::string wind, rain;
  int rain_decimals;
};

// What one period of the forecast holds, gathered from the hours or the day.
struct Period {
  std::string name;
  bool day = true;
  // Empty means the forecast gave no value, which is different from zero: PeriodText leaves the
  // phrase out.
  std::optional<double> high, low, wind, wind_dir, pop, rain;
  // -1 stands for no code, because 0 is a real WMO code (clear sky). It also lets Night start its
  // maximum below every code.
  int code = -1;
};

// Collects the phrases that have a value, then joins them with ". " and ends with a full stop.
// Code 3, wind 2 and a chance of 40 give "CLOUDY. LIGHT WINDS. CHANCE OF PRECIPITATION 40
// PERCENT." A period with no values would give a bare ".", so Shape filters those out before
// calling.
std::string PeriodText(const Period& p, const Units& u) {
  std::vector<std::string> parts;
  if (p.code >= 0) parts.push_back(WmoWeatherInWords(p.code, p.day));
  if (p.high) parts.push_back("HIGH " + Degrees(*p.high, u.temp));
  if (p.low) parts.push_back("LOW " + Degrees(*p.low, u.temp));
  if (p.wind) {
    // The test below uses the same whole number that is printed, so the text can't say "WINDS UP
    // TO 2".
    long w = Whole(*p.wind);
    if (w < 3) parts.push_back("LIGHT WINDS");
    else
      parts.push_back((p.wind_dir ? CompassInWords(Compass(*p.wind_dir)) + " " : std::string()) + "WINDS UP TO " +
                      std::to_string(w) + " " + u.wind);
  }
  // Chances under 10 percent are left unsaid.
  if (p.pop && *p.pop >= 10) parts.push_back("CHANCE OF PRECIPITATION " + std::to_string(Whole(*p.pop)) + " PERCENT");
  if (p.rain && *p.rain > 0.04) parts.push_back("PRECIPITATION " + Fixed(*p.rain, u.rain_decimals) + " " + u.rain);
  std::string out;
  for (const std::string& s : parts) out += (out.empty() ? "" : ". ") + s;
  return out + ".";
}

// The night from 6 PM of a day (YYYY-MM-DD) to 6 AM the next, from the hours.
Period Night(const Json& hourly, const std::string& date, const std::string& next_date, const std::string& name) {
  // Only the low, chance, code and wind are filled in. The high and the rain stay empty, so a
  // night paragraph has no phrase for them.
  Period p;
  p.name = name;
  p.day = false;
  const Json* times = Field(hourly, "time");
  if (times == nullptr || !times->is_array()) return p;
  for (std::size_t i = 0; i < times->size(); ++i) {
    std::string t = TextAt(hourly, "time", i);
    // The text has the form YYYY-MM-DDTHH:MM, so 13 characters reach to the end of the hour.
    // Without this check substr(11, 2) would throw on a text shorter than 11 characters.
    if (t.size() < 13) continue;
    int hour = std::atoi(t.substr(11, 2).c_str());
    // Both halves of the night are needed: 18 to 23 on the first date and 0 to 5 on the next. If
    // next_date is empty, no hour matches the second half and the night ends at midnight.
    bool in = (t.compare(0, 10, date) == 0 && hour >= 18) || (t.compare(0, 10, next_date) == 0 && hour < 6);
    if (!in) continue;
    if (auto v = At(hourly, "temperature_2m", i)) p.low = p.low ? std::min(*p.low, *v) : *v;
    if (auto v = At(hourly, "precipitation_probability", i)) p.pop = p.pop ? std::max(*p.pop, *v) : *v;
    // WMO codes rise roughly from clear sky through rain and snow to thunderstorms, so the highest
    // one stands for the night. Hours with 2, 61 and 3 give 61, "LIGHT RAIN".
    if (auto v = At(hourly, "weather_code", i)) p.code = std::max(p.code, static_cast<int>(*v));
    // The direction has to come from the same hour as the strongest wind, so the two are set
    // together. On a tie the earlier hour stays; if the stronger hour has no direction, the older
    // one is cleared rather than kept.
    if (auto v = At(hourly, "wind_speed_10m", i); v && (!p.wind || *v > *p.wind)) {
      p.wind = *v;
      p.wind_dir = At(hourly, "wind_direction_10m", i);
    }
  }
  return p;
}

// Reads entry d of each daily array, where 0 is today. with_low is false for today because the low
// is told under TONIGHT, which Night works out from the hours.
Period Day(const Json& daily, std::size_t d, const std::string& name, bool with_low) {
  Period p;
  p.name = name;
  p.high = At(daily, "temperature_2m_max", d);
  if (with_low) p.low = At(daily, "temperature_2m_min", d);
  p.pop = At(daily, "precipitation_probability_max", d);
  p.rain = At(daily, "precipitation_sum", d);
  p.wind = At(daily, "wind_speed_10m_max", d);
  p.wind_dir = At(daily, "wind_direction_10m_dominant", d);
  if (auto c = At(daily, "weather_code", d)) p.code = static_cast<int>(*c);
  return p;
}

std::string Coordinates(double lat, double lon) {
  return Fixed(std::abs(lat), 2) + (lat < 0 ? "S " : "N ") + Fixed(std::abs(lon), 2) + (lon < 0 ? "W" : "E");
}

// Ties a postal code to the region name that the geocoder returns in admin1. The comparison in
// Matches is on the full name, so a spelling here that differs from the geocoder's would never
// match.
struct Region {
  std::string_view code, name;
};
// clang-format off
constexpr Region kRegions[] = {
    {"AL", "Alabama"},       {"AK", "Alaska"},        {"AZ", "Arizona"},        {"AR", "Arkansas"},
    {"CA", "California"},    {"CO", "Colorado"},      {"CT", "Connecticut"},    {"DE", "Delaware"},
    {"DC", "District of Columbia"}, {"FL", "Florida"}, {"GA", "Georgia"},       {"HI", "Hawaii"},
    {"ID", "Idaho"},         {"IL", "Illinois"},      {"IN", "Indiana"},        {"IA", "Iowa"},
    {"KS", "Kansas"},        {"KY", "Kentucky"},      {"LA", "Louisiana"},      {"ME", "Maine"},
    {"MD", "Maryland"},      {"MA", "Massachusetts"}, {"MI", "Michigan"},       {"MN", "Minnesota"},
    {"MS", "Mississippi"},   {"MO", "Missouri"},      {"MT", "Montana"},        {"NE", "Nebraska"},
    {"NV", "Nevada"},        {"NH", "New Hampshire"}, {"NJ", "New Jersey"},     {"NM", "New Mexico"},
    {"NY", "New York"},      {"NC", "North Carolina"}, {"ND", "North Dakota"},  {"OH", "Ohio"},
    {"OK", "Oklahoma"},      {"OR", "Oregon"},        {"PA", "Pennsylvania"},   {"RI", "Rhode Island"},
    {"SC", "South Carolina"}, {"SD", "South Dakota"}, {"TN", "Tennessee"},      {"TX", "Texas"},
    {"UT", "Utah"},          {"VT", "Vermont"},       {"VA", "Virginia"},       {"WA", "Washington"},
    {"WV", "West Virginia"}, {"WI", "Wisconsin"},     {"WY", "Wyoming"},        {"PR", "Puerto Rico"},
    {"GU", "Guam"},          {"AB", "Alberta"},       {"BC", "British Columbia"}, {"MB", "Manitoba"},
    {"NB", "New Brunswick"}, {"NL", "Newfoundland and Labrador"}, {"NS", "Nova Scotia"},
    {"NT", "Northwest Territories"}, {"NU", "Nunavut"}, {"ON", "Ontario"}, {"PE", "Prince Edward Island"},
    {"QC", "Quebec"},        {"SK", "Saskatchewan"},  {"YT", "Yukon"},
};
// clang-format on

std::string Upper(std::string s) {
  // Changes ASCII letters only. The bytes of accented letters pass through as they are, so a
  // comparison of two results still tells "é" from "É".
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Trim(std::string s) {
  // For a string of blanks find_first_not_of returns npos, and erase then clears the whole string.
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Decides whether a place fits what the user wrote after the comma, ignoring ASCII case. The tests
// run from the geocoder's own names to the abbreviations it doesn't return, and the first hit is
// enough. A code can fit two ways: "CA" keeps places in Canada by country code and places in
// California by the table.
bool Matches(const PlaceMatch& p, const std::string& qualifier) {
  const std::string q = Upper(qualifier);
  if (q.empty()) return true;
  if (q == Upper(p.admin1) || q == Upper(p.country) || q == Upper(p.country_code)) return true;
  // The added blank makes the match end at a word, so "WEST" fits "West Virginia" but "WES"
  // doesn't.
  if (Upper(p.admin1).rfind(q + " ", 0) == 0) return true;  // "ILE-DE-FRANCE" for "Ile-de-France Region"
  for (const Region& r : kRegions)
    if (q == r.code && Upper(std::string(r.name)) == Upper(p.admin1)) return true;
  if ((q == "USA" || q == "UNITED STATES") && p.country_code == "US") return true;
  // The ISO code for the United Kingdom is GB, so "UK" would not match country_code by itself.
  if ((q == "UK" || q == "GREAT BRITAIN") && p.country_code == "GB") return true;
  return false;
}

}  // namespace

// Only codes 0 and 1 depend on day, since "SUNNY" would be wrong at night. A code without a case
// is written with its number, so it stays visible in the report.
std::string WmoWeatherInWords(int code, bool day) {
  switch (code) {
    case 0: return day ? "SUNNY" : "CLEAR";
    case 1: return day ? "MOSTLY SUNNY" : "MOSTLY CLEAR";
    case 2: return "PARTLY CLOUDY";
    case 3: return "CLOUDY";
    case 45: return "FOG";
    case 48: return "FREEZING FOG";
    case 51: return "LIGHT DRIZZLE";
    case 53: return "DRIZZLE";
    case 55: return "HEAVY DRIZZLE";
    case 56: return "LIGHT FREEZING DRIZZLE";
    case 57: return "FREEZING DRIZZLE";
    case 61: return "LIGHT RAIN";
    case 63: return "RAIN";
    case 65: return "HEAVY RAIN";
    case 66: return "LIGHT FREEZING RAIN";
    case 67: return "FREEZING RAIN";
    case 71: return "LIGHT SNOW";
    case 73: return "SNOW";
    case 75: return "HEAVY SNOW";
    case 77: return "SNOW GRAINS";
    case 80: return "LIGHT RAIN SHOWERS";
    case 81: return "RAIN SHOWERS";
    case 82: return "HEAVY RAIN SHOWERS";
    case 85: return "SNOW SHOWERS";
    case 86: return "HEAVY SNOW SHOWERS";
    case 95: return "THUNDERSTORMS";
    case 96: return "THUNDERSTORMS WITH HAIL";
    case 99: return "THUNDERSTORMS WITH HEAVY HAIL";
    default: return "WEATHER CODE " + std::to_string(code);
  }
}

OpenMeteoSource::OpenMeteoSource(std::string base_url) : base_(BaseUrl(std::move(base_url))) {}

std::string OpenMeteoSource::Group(const MapLine& line) const { return "world " + line.point; }

std::string OpenMeteoSource::Origin(const MapLine&) const { return UrlOrigin(base_); }

Gathered OpenMeteoSource::Gather(const MapLine& line, GatherContext& cx) const {
  Gathered g;
  const std::size_t comma = line.point.find(',');
  std::string url = base_ + "/v1/forecast?latitude=" + line.point.substr(0, comma) +
                    "&longitude=" + line.point.substr(comma + 1) +
                    "&current=temperature_2m,relative_humidity_2m,apparent_temperature,is_day,precipitation,"
                    "weather_code,pressure_msl,wind_speed_10m,wind_direction_10m,wind_gusts_10m"
                    "&hourly=temperature_2m,precipitation_probability,weather_code,wind_speed_10m,wind_direction_10m"
                    "&daily=weather_code,temperature_2m_max,temperature_2m_min,precipitation_sum,"
                    "precipitation_probability_max,wind_speed_10m_max,wind_direction_10m_dominant"
                    "&timezone=auto&forecast_days=" +
                    std::to_string(line.days + 1);
  // Without these options the API answers in Celsius, km/h and millimetres. Shape picks its labels
  // by the same flag, so change both together.
  if (line.us_units) url += "&temperature_unit=fahrenheit&wind_speed_unit=mph&precipitation_unit=inch";
  WebReply r = cx.web.Get(url, {"application/json"}, cx.deadline, cx.note);
  if (!r.ok()) {
    g.Fail(r, "the Open-Meteo forecast of " + line.point);
    return g;
  }
  Json j = ParseJson(r.body);
  // A successful reply can still hold something else than a forecast. Checking here lets it be
  // marked as retryable, where Shape could only report that nothing was gathered.
  if (!j.is_object() || Field(j, "daily") == nullptr || Field(j, "current") == nullptr) {
    g.problem = "the Open-Meteo forecast of " + line.point + ": not a forecast (no \"current\" and \"daily\")";
    g.retryable = true;
    return g;
  }
  // A body served from memory or confirmed as not modified is still stored below, but it doesn't
  // count as a change.
  g.changed = !(r.from_memory || r.not_modified);
  g.Add("forecast", r.body);
  return g;
}

namespace {

// "WIND NW 14 MPH, GUSTS 25 MPH", or "WIND CALM".
std::string CurrentWind(const Json& current, double speed, const Units& u) {
  // Calm is decided on the whole number, and neither a direction nor gusts are given with it.
  if (Whole(speed) < 2) return "WIND CALM";
  std::string wind = "WIND ";
  if (auto d = Num(current, "wind_direction_10m")) wind += CompassInWords(Compass(*d)) + " ";
  wind += std::to_string(Whole(speed)) + " " + u.wind;
  // Compared as printed: gusts of 14.3 over a wind of 14.1 would only repeat the 14, so they are
  // left out.
  if (auto gust = Num(current, "wind_gusts_10m"); gust && Whole(*gust) > Whole(speed))
    wind += ", GUSTS " + std::to_string(Whole(*gust)) + " " + u.wind;
  return wind;
}

// The current conditions in one sentence after another.
std::string NowText(const Json& current, const Units& u) {
  std::vector<std::string> parts;
  // If is_day is missing, the daytime words are used.
  bool day = Num(current, "is_day").value_or(1) > 0.5;
  if (auto c = Num(current, "weather_code")) parts.push_back(WmoWeatherInWords(static_cast<int>(*c), day));
  if (auto t = Num(current, "temperature_2m")) {
    std::string temp = "TEMPERATURE " + Degrees(*t, u.temp);
    // The felt temperature is added only when it differs as a whole number, so 72.4 against 72.2
    // says nothing more.
    if (auto a = Num(current, "apparent_temperature"); a && Whole(*a) != Whole(*t))
      temp += ", FEELS LIKE " + Degrees(*a, u.temp);
    parts.push_back(temp);
  }
  if (auto ws = Num(current, "wind_speed_10m")) parts.push_back(CurrentWind(current, *ws, u));
  if (auto h = Num(current, "relative_humidity_2m")) parts.push_back("HUMIDITY " + std::to_string(Whole(*h)) + "%");
  // The API gives hPa, which equals millibars, and the US unit options don't change it. The label
  // is therefore the same for both unit sets.
  if (auto p = Num(current, "pressure_msl")) parts.push_back("PRESSURE " + std::to_string(Whole(*p)) + " MB");
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ". ") + p;
  return text;
}

// Today (unless the day is over), tonight, then the days that follow, up
// to the line's number of days; days_given is how many days the forecast has.
std::vector<Period> ForecastPeriods(const Json& daily, const Json& hourly, const LocalTime& now,
                                    const std::string& now_text, int days, std::size_t& days_given) {
  std::vector<Period> periods;
  // The date is taken from the forecast's own local time, so it is the place's today and not that
  // of the machine.
  const std::string today = now_text.substr(0, 10);
  const std::string tomorrow = TextAt(daily, "time", 1);
  // From 6 PM on, TODAY is left out, as TONIGHT starts at that hour.
  if (now.hour < 18) periods.push_back(Day(daily, 0, "TODAY", false));
  periods.push_back(Night(hourly, today, tomorrow, "TONIGHT"));
  const Json* list = Field(daily, "time");
  days_given = list != nullptr && list->is_array() ? list->size() : 0;
  for (std::size_t d = 1; d < days_given && d <= static_cast<std::size_t>(days); ++d) {
    std::int64_t t = 0;
    // Noon is parsed at offset 0 and read back at offset 0, so the weekday is that of the date
    // itself and no time zone can shift it. An unreadable date skips its day only.
    if (!ParseIsoTime(TextAt(daily, "time", d) + "T12:00", t, nullptr, 0)) continue;
    periods.push_back(Day(daily, d, DayName(AtOffset(t, 0)), true));
  }
  return periods;
}

}  // namespace

Shaped OpenMeteoSource::Shape(const MapLine& line, const Gathered& g) const {
  Shaped s;
  const std::string* part = g.Body("forecast");
  Json j = part != nullptr ? ParseJson(*part) : Json();
  const Json* current = Field(j, "current");
  const Json* daily = Field(j, "daily");
  if (current == nullptr || daily == nullptr) {
    s.problem = "nothing gathered";
    return s;
  }
  const Json* hourly_p = Field(j, "hourly");
  // With no "hourly" block an empty object stands in: Night finds no times, returns a period
  // without values, and the loop below leaves TONIGHT out.
  const Json hourly = hourly_p != nullptr ? *hourly_p : Json::object();
  const std::string tz = Str(j, "timezone");
  const int offset = static_cast<int>(Num(j, "utc_offset_seconds").value_or(0));
  const std::string now_text = Str(*current, "time");
  // The API's time carries no offset of its own, so the one from the reply is passed in to get the
  // right moment.
  if (!ParseIsoTime(now_text, s.time_unix, nullptr, offset)) {
    s.problem = "the Open-Meteo forecast has no current time";
    return s;
  }
  s.stale_after_s = kStale;
  LocalTime now = ToLocal(s.time_unix, tz, offset);
  // The reply's offset wins over the one found from the zone name, because the dates and hours in
  // the arrays were written with it. Otherwise "TODAY" and the issue time could disagree with the
  // data.
  if (now.offset_s != offset) now = AtOffset(s.time_unix, offset, Str(j, "timezone_abbreviation"));
  const Units u = line.us_units ? Units{'F', "MPH", "INCHES", 2} : Units{'C', "KM/H", "MM", 0};
  const std::string where = line.place_name.empty() ? Coordinates(line.lat, line.lon) : line.place_name;

  ReportWriter w(
      {"OPEN-METEO " + line.point, "WORLD FORECAST", "FORECAST FOR " + where, "OPEN-METEO.COM", ServiceTime(now)});
  w.Line("FORECAST FOR " + where);
  w.Line("ISSUED " + TimeInWords(now));
  w.Blank();
  if (std::string text = NowText(*current, u); !text.empty()) w.Paragraph(text + ".", ".NOW...");
  std::size_t n = 0;
  // ForecastPeriods also sets n, the number of days in the reply with today included; the summary
  // in s.found uses it after the loop.
  for (const Period& p : ForecastPeriods(*daily, hourly, now, now_text, line.days, n))
    if (p.code >= 0 || p.high || p.low) w.Paragraph(PeriodText(p, u), "." + p.name + "...");
  w.Separator();
  w.Line(std::string(kOpenMeteoCredit));
  s.report = w.Finish();
  s.found = "forecast for " + line.point + (tz.empty() ? "" : " (" + tz + ")") + ", " + std::to_string(n) +
            " days, as of " + ServiceTime(now);
  return s;
}

std::vector<PlaceMatch> FindPlaces(Web& web, const std::string& geocoding_url, const std::string& query, std::size_t n,
                                   std::chrono::steady_clock::time_point deadline, std::string& problem) {
  std::vector<PlaceMatch> out;
  const std::size_t comma = query.find(',');
  const std::string name = Trim(query.substr(0, comma));
  const std::string qualifier = comma == std::string::npos ? std::string() : Trim(query.substr(comma + 1));
  // A query such as ", FL" has nothing before the comma and ends here, before a request is made.
  if (name.empty() || name.size() > 100) {
    problem = "a place needs a name (at most 100 characters)";
    return out;
  }
  // Asks for 20 answers whatever n is, because the qualifier is applied here and not by the
  // service. A place the geocoder ranks below those 20 is not found.
  WebReply r = web.Get(
      BaseUrl(geocoding_url) + "/v1/search?name=" + UrlEncode(name) + "&count=20&language=en&format=json",
      {"application/json"}, deadline);
  if (!r.ok()) {
    problem = r.Fault("the Open-Meteo geocoding of \"" + Quote(name) + "\"");
    return out;
  }
  Json j = ParseJson(r.body);
  const Json* results = Field(j, "results");  // no "results" at all when nothing matches
  // The problem stays empty here, which is how a caller tells "no such place" from a failed
  // request.
  if (results == nullptr || !results->is_array()) return out;
  for (const Json& e : *results) {
    PlaceMatch p;
    p.name = Str(e, "name");
    p.admin1 = Str(e, "admin1");
    p.country = Str(e, "country");
    p.country_code = Str(e, "country_code");
    p.time_zone = Str(e, "timezone");
    p.population = static_cast<long>(Num(e, "population").value_or(0));
    auto lat = Num(e, "latitude"), lon = Num(e, "longitude");
    // An entry without a name or with coordinates missing or out of range is skipped, and the
    // others still count.
    if (p.name.empty() || !lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) continue;
    p.lat = *lat;
    p.lon = *lon;
    // The qualifier is tested before the count, so entries that don't fit use up none of the n.
    // The geocoder's order is kept.
    if (Matches(p, qualifier) && out.size() < n) out.push_back(p);
  }
  return out;
}

}  // namespace cirra::sources
