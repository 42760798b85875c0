// The aviationweather.gov Data API as a source: a station's METARs of the
// last hours (every metar line of the map in one request), its current
// TAF (every taf line in one request), and a station's line of the winds
// and temperatures aloft forecast. Each report gives the raw text a pilot
// reads, then its reading in words. The API answers an unknown station, or
// one with no report, with 204 and an empty body. It allows 100 requests
// a minute, and one poll of an endpoint a minute.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sources/source.h"

namespace cirra::sources {

inline constexpr int kAviationRequestsPerMinute = 100;

class AviationSource : public Source {
 public:
  explicit AviationSource(std::string base_url);
  void Prepare(const std::vector<MapLine>& lines) override;
  std::string Group(const MapLine& line) const override;
  std::string Origin(const MapLine& line) const override;
  Gathered Gather(const MapLine& line, GatherContext& cx) const override;
  Shaped Shape(const MapLine& line, const Gathered& g) const override;

 private:
  // The stations of one request: "metar 3" or "taf", then its batch.
  std::string BatchOf(const MapLine& line) const;
  void GatherStationReports(const MapLine& line, GatherContext& cx, Gathered& g) const;
  const std::string base_;
  std::map<std::string, std::vector<std::string>> batches_;  // batch -> station ids
  std::map<std::string, std::string> batch_of_;              // "metar 3 KMIA" -> batch
};

// An airport near a place, for ready map lines.
struct Airport {
  std::string icao, name;
  double distance_km = 0;
  bool taf = false;
};
// The airports with METARs within about 100 km of a point, nearest first
// (at most n); empty with the fault in problem when the API fails.
std::vector<Airport> NearestAirports(Web& web, const std::string& base_url, double lat, double lon, std::size_t n,
                                     std::chrono::steady_clock::time_point deadline, std::string& problem);

// A METAR weather group in words: "-RA BR" LIGHT RAIN, MIST.
std::string WeatherInWords(std::string_view wx);

}  // namespace cirra::sources
