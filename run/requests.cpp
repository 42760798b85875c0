#include "run/requests.h"

#include "console/kit.h"
#include "run/context.h"

namespace cirra {

ReportRequest ParseReportRequest(const Text& line) {
  ReportRequest r;
  r.type = WordRange(1, 1, line);
  r.city = WordRange(2, 1, line);
  r.base_name = WordRange(3, 1, line);
  r.title = WordRange(4, WordTotal(line) - 3, line);
  return r;
}

ReadReportRequests::ReadReportRequests(RunContext& ctx) {
  reader_.emplace(ctx.platform.files.OpenRead("REPORTS.DAT"));
}

std::optional<ReportRequest> ReadReportRequests::Next() {
  if (done_ || reader_->AtEnd()) {
    done_ = true;
    return std::nullopt;
  }
  ReportRequest r = ParseReportRequest(reader_->ReadLine());
  if (r.type == "!END!") {
    done_ = true;
    return std::nullopt;
  }
  return r;
}

}  // namespace cirra
