// Units as people read them, for every source: whole degrees, compass
// points, and the conversions between the APIs' units and the report's.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

namespace cirra::sources {

inline long Whole(double v) { return std::lround(v); }
inline double CelsiusToFahrenheit(double c) { return c * 9.0 / 5.0 + 32.0; }
inline double KmhToMph(double kmh) { return kmh / 1.609344; }
inline double KnotsToMph(double kt) { return kt * 1.150779; }
inline double KnotsToKmh(double kt) { return kt * 1.852; }
inline double MetresToMiles(double m) { return m / 1609.344; }
inline double PascalToMillibars(double pa) { return pa / 100.0; }
inline double MillibarsToInches(double mb) { return mb * 0.0295300; }

// The 16-point compass abbreviation of a bearing ("NNE").
inline std::string Compass(double degrees) {
  static constexpr const char* kPoints[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                            "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  double d = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
  return kPoints[static_cast<int>(std::floor(d / 22.5 + 0.5)) % 16];
}

// A compass abbreviation in words: "NNE" NORTH-NORTHEAST, "W" WEST; what
// is no abbreviation stays as it is.
inline std::string CompassInWords(std::string_view abbreviation) {
  struct Name {
    std::string_view abbr, words;
  };
  static constexpr Name kNames[] = {
      {"N", "NORTH"}, {"NNE", "NORTH-NORTHEAST"}, {"NE", "NORTHEAST"}, {"ENE", "EAST-NORTHEAST"},
      {"E", "EAST"},  {"ESE", "EAST-SOUTHEAST"},  {"SE", "SOUTHEAST"}, {"SSE", "SOUTH-SOUTHEAST"},
      {"S", "SOUTH"}, {"SSW", "SOUTH-SOUTHWEST"}, {"SW", "SOUTHWEST"}, {"WSW", "WEST-SOUTHWEST"},
      {"W", "WEST"},  {"WNW", "WEST-NORTHWEST"},  {"NW", "NORTHWEST"}, {"NNW", "NORTH-NORTHWEST"},
  };
  for (const Name& n : kNames)
    if (n.abbr == abbreviation) return std::string(n.words);
  return std::string(abbreviation);
}

// "76F", "-3C": a temperature as the report writes it.
inline std::string Degrees(double value, char unit) { return std::to_string(Whole(value)) + unit; }

}  // namespace cirra::sources
