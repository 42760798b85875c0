/*
 * Builds the four report sources from one set of base URLs and hands out the one that serves a
 * report kind, so callers deal only with the Source interface. The URLs are kept after
 * construction because the request limits are set per origin from them. Gathered's helpers let a
 * source find an answer by name or record why a request failed.
 */
#include "sources/source.h"

#include "sources/aviation.h"
#include "sources/eccc.h"
#include "sources/nws_source.h"
#include "sources/open_meteo.h"

namespace cirra::sources {

// If two parts share a name, the first one added is found.
const std::string* Gathered::Body(std::string_view name) const {
  for (const auto& [n, body] : parts)
    if (n == name) return &body;
  return nullptr;
}

void Gathered::Fail(const WebReply& reply, const std::string& what, std::string fix_text) {
  problem = reply.Fault(what);
  fix = std::move(fix_text);
  retryable = reply.retryable();
  retry_after_s = reply.retry_after_s;
}

std::string BaseUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::vector<std::string> SourceUrls::Own() const {
  // Holds the built-in addresses whatever this object's fields were set to.
  const SourceUrls defaults;
  return {defaults.nws, defaults.aviation, defaults.open_meteo, defaults.geocoding, defaults.eccc,
          nws,          aviation,          open_meteo,          geocoding,          eccc};
}

Sources::Sources(const SourceUrls& urls, const std::vector<MapLine>& map) : urls_(urls) {
  nws_ = std::make_unique<NwsSource>(urls.nws);
  aviation_ = std::make_unique<AviationSource>(urls.aviation);
  world_ = std::make_unique<OpenMeteoSource>(urls.open_meteo);
  canada_ = std::make_unique<EcccSource>(urls.eccc);
  // Has to come before the first gathering, so that stations can be batched.
  aviation_->Prepare(map);
}

Sources::~Sources() = default;

const Source& Sources::For(ReportKind kind) const {
  switch (kind) {
    case ReportKind::kMetar:
    case ReportKind::kTaf:
    case ReportKind::kWinds: return *aviation_;
    case ReportKind::kWorld: return *world_;
    case ReportKind::kCanada: return *canada_;
    // A kind without a case above goes to the NWS.
    default: return *nws_;
  }
}

void Sources::SetLimits(Web& web) const {
  web.SetLimit(UrlOrigin(urls_.nws), {kNwsRequestsPerMinute, std::chrono::minutes(1)});
  web.SetLimit(UrlOrigin(urls_.aviation), {kAviationRequestsPerMinute, std::chrono::minutes(1)});
  web.SetLimit(UrlOrigin(urls_.open_meteo), {kOpenMeteoRequestsPerMinute, std::chrono::minutes(1)});
  web.SetLimit(UrlOrigin(urls_.geocoding), {kOpenMeteoRequestsPerMinute, std::chrono::minutes(1)});
  web.SetLimit(UrlOrigin(urls_.eccc), {kEcccRequestsPerMinute, std::chrono::minutes(1)});
}

}  // namespace cirra::sources
