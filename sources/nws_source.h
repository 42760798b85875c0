// The National Weather Service API (api.weather.gov) as a source:
// - product lines (TYPE CITY PRODUCT LOCATION [ZONE]): the newest product
//   of a type from an issuing location, whole or one zone's segment;
// - point lines: /points/{lat},{lon} gives the office, the grid, the
//   forecast zone, the time zone and the place (kept on disk for days,
//   looked up anew when the grid answers 404 or moves), and from there
//   forecast: the zone's segment of the office's newest ZFP, else the
//     point's 12-hour periods;
//   extended: every 12-hour period; hourly: the next 24 hours;
//   current: the latest observation of the nearest station that has a
//     recent one;
//   alerts: the alerts in effect at the point.
// Every request sends the User-Agent (an application name and a contact,
// as the NWS asks) and the Accept type of the answer's shape.
#pragma once

#include <string>

#include "sources/source.h"

namespace cirra::sources {

class NwsSource : public Source {
 public:
  explicit NwsSource(std::string base_url);
  std::string Group(const MapLine& line) const override;
  std::string Origin(const MapLine& line) const override;
  Gathered Gather(const MapLine& line, GatherContext& cx) const override;
  Shaped Shape(const MapLine& line, const Gathered& g) const override;

  // What /points says about a point, or why it says nothing.
  struct Point {
    std::string cwa, grid_id, zone, time_zone, city, state, type, county;
    int grid_x = 0, grid_y = 0;
  };
  bool LookUpPoint(const std::string& point, GatherContext& cx, Point& p, Gathered& g) const;
  // The nearest observation stations of a point's grid, nearest first.
  std::vector<std::string> Stations(const Point& p, GatherContext& cx, Gathered& g) const;
  const std::string& base() const { return base_; }

 private:
  Gathered GatherProduct(const std::string& product, const std::string& location, GatherContext& cx) const;
  bool GatherGridForecast(const MapLine& line, Point& p, const std::string& suffix, const std::string& part,
                          GatherContext& cx, Gathered& g) const;
  void GatherForecast(const MapLine& line, Point& p, GatherContext& cx, Gathered& g) const;
  void GatherCurrent(const MapLine& line, const Point& p, GatherContext& cx, Gathered& g) const;
  void GatherAlerts(const MapLine& line, GatherContext& cx, Gathered& g) const;
  const std::string base_;
};

// The limits chosen for the NWS API (it publishes none; fast polling is
// blocked for a while).
inline constexpr int kNwsRequestsPerMinute = 120;

}  // namespace cirra::sources
