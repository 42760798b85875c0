// Open-Meteo (open-meteo.com) as a source: a forecast for any point on
// earth, written out as a zone forecast is (".TODAY...", ".TONIGHT...",
// then the next days): the sky from the WMO weather code, highs and lows,
// wind and the chance of precipitation, in metric units or, with
// units=us, in US units. Its terms (free for non-commercial use, data
// under CC BY 4.0) ask for the credit line every report ends with.
// Its geocoding API finds places by name for `wxsim --where`.
#pragma once

#include <string>
#include <vector>

#include "sources/source.h"

namespace cirra::sources {

inline constexpr std::string_view kOpenMeteoCredit = "Weather data by Open-Meteo.com";
inline constexpr int kOpenMeteoRequestsPerMinute = 60;

class OpenMeteoSource : public Source {
 public:
  explicit OpenMeteoSource(std::string base_url);
  std::string Group(const MapLine& line) const override;
  std::string Origin(const MapLine& line) const override;
  Gathered Gather(const MapLine& line, GatherContext& cx) const override;
  Shaped Shape(const MapLine& line, const Gathered& g) const override;

 private:
  const std::string base_;
};

// The sky or weather of a WMO weather code in words ("PARTLY CLOUDY");
// day: "SUNNY" for a clear day, "CLEAR" by night.
std::string WmoWeatherInWords(int code, bool day);

// A place the geocoder knows.
struct PlaceMatch {
  std::string name, admin1, country, country_code, time_zone;
  double lat = 0, lon = 0;
  long population = 0;
};
// The places that match a name such as "Miami, FL", "Hobart" or
// "Paris, France": the geocoder is asked for the name before the first
// comma, and what follows it (a state, province, region, country or
// country code) picks among the answers. At most n, best first; empty
// with the fault in problem when the API fails.
std::vector<PlaceMatch> FindPlaces(Web& web, const std::string& geocoding_url, const std::string& query, std::size_t n,
                                   std::chrono::steady_clock::time_point deadline, std::string& problem);

}  // namespace cirra::sources
