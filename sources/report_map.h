// The map of live reports: which source answers a caller's report type
// and city. One line per report, words separated by blanks, "#" starting
// a comment:
//
//   TYPE CITY PRODUCT LOCATION [ZONE]      an NWS text product, as issued
//   TYPE CITY forecast LAT,LON             the NWS zone forecast of a point
//   TYPE CITY extended LAT,LON             the NWS 7-day forecast
//   TYPE CITY hourly LAT,LON               the NWS next 24 hours, hour by hour
//   TYPE CITY current LAT,LON              the NWS latest observation nearby
//   TYPE CITY alerts LAT,LON               the NWS alerts in effect at a point
//   TYPE CITY metar ICAO [hours=N] [tz=ZONE]   aviationweather.gov METARs
//   TYPE CITY taf ICAO [tz=ZONE]               aviationweather.gov TAF
//   TYPE CITY winds STATION [fcst=H] [level=L] [region=R] [tz=ZONE]  winds aloft
//   TYPE CITY world LAT,LON [units=U] [days=N] [place=NAME]   Open-Meteo, anywhere
//   TYPE CITY canada PROVINCE SITE [lang=L]      Environment Canada citypage
//
// TYPE and CITY are what the caller asks for; the third word is a source
// keyword (any case) or else an NWS product code. Options follow the
// arguments as key=value words.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cirra::sources {

enum class ReportKind {
  kProduct,   // an NWS text product by code and issuing location
  kForecast,  // NWS, by point
  kExtended,
  kHourly,
  kCurrent,
  kAlerts,
  kMetar,  // aviationweather.gov
  kTaf,
  kWinds,
  kWorld,   // Open-Meteo
  kCanada,  // Environment and Climate Change Canada
};

// The keyword of a kind as written in the map ("forecast"); the product
// kind has none.
std::string_view KindKeyword(ReportKind kind);
// True for the kinds the NWS API serves by point.
bool IsNwsPointKind(ReportKind kind);

struct MapLine {
  std::string type;  // upper case
  std::string city;  // upper case
  ReportKind kind = ReportKind::kProduct;
  int line = 0;  // line number in the map file, from 1

  // kProduct: the product code, location and optional UGC zone, upper case.
  std::string product, location, zone;
  // By point: the coordinates rounded to 4 decimals, and as written in
  // requests ("25.7743,-80.1937", trailing zeros dropped).
  double lat = 0, lon = 0;
  std::string point;
  // kMetar, kTaf: the ICAO id; kWinds: the station of the winds table.
  std::string station;
  // kCanada: the province (two letters, upper case) and site (s0000430).
  std::string province, site;

  // Options, with their defaults.
  bool us_units = false;            // world: units=us (else metric)
  bool french = false;              // canada: lang=fr
  int hours = 3;                    // metar: the last N hours, 1 to 24
  int days = 7;                     // world: 1 to 7 days
  std::string place_name;           // world: the place in words, "_" for a blank in the map
  int winds_fcst = 6;               // winds: the 6, 12 or 24 hour forecast
  std::string winds_level = "low";  // winds: low or high
  std::string winds_region = "us";  // winds: the region of the table
  // metar, taf, winds: the station's time zone ("America/New_York"), for
  // local times beside the UTC ones; empty: UTC only.
  std::string time_zone;

  // The line in its canonical spelling, the words after TYPE and CITY
  // included ("FCST MIA forecast 25.7743,-80.1937").
  std::string Text() const;
  // "line N (TEXT)", for log lines.
  std::string Describe() const;
};

// Parses the map's text. Every bad line adds "line N: reason" to problems;
// the entries are the good lines, in file order.
std::vector<MapLine> ParseReportMap(std::string_view text, std::vector<std::string>& problems);

// Reads and parses a map file (at most 1 MB); an unreadable file is one
// problem.
std::vector<MapLine> LoadReportMap(const std::filesystem::path& file, std::vector<std::string>& problems);

// "25.77,-80.19" read as coordinates; false unless both are numbers in
// range. The canonical spelling goes to point.
bool ParsePoint(std::string_view text, double& lat, double& lon, std::string& point);

}  // namespace cirra::sources
