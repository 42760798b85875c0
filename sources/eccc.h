// Environment and Climate Change Canada's citypage weather (the MSC
// Datamart) as a source: a site's warnings, current conditions and
// forecast periods, in English or, with lang=fr, in French. Since June
// 2025 each issue is a new file in a folder of the UTC hour it was issued
// in, /today/citypage_weather/{PROV}/{HH}/{stamp}_MSC_CitypageWeather_
// {SITE}_{en|fr}.xml: the newest is found from the folder listings of the
// last hours (one listing per province and hour, shared by its sites).
// Warnings are given as Environment Canada words them; every report ends
// with the credit line its licence asks for.
#pragma once

#include <string>

#include "sources/source.h"

namespace cirra::sources {

inline constexpr std::string_view kEcccCredit = "Data Source: Environment and Climate Change Canada";
inline constexpr std::string_view kEcccCreditFrench =
    "Source des données : Environnement et Changement climatique Canada";
inline constexpr int kEcccRequestsPerMinute = 60;

class EcccSource : public Source {
 public:
  explicit EcccSource(std::string base_url);
  std::string Group(const MapLine& line) const override;
  std::string Origin(const MapLine& line) const override;
  Gathered Gather(const MapLine& line, GatherContext& cx) const override;
  Shaped Shape(const MapLine& line, const Gathered& g) const override;

 private:
  const std::string base_;
};

// The file names of a folder listing (an HTML index) for one site and
// language, newest first.
std::vector<std::string> CitypageFiles(const std::string& listing, const std::string& site, bool french);

}  // namespace cirra::sources
