#include "run/requests.h"

#include <string>
#include <unordered_set>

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

namespace {

using namespace literals;

// The word-1 texts of QVREPORT.LST, read once: every lookup is then one
// hash probe, so the check is linear in the two files' sizes. The list has
// no terminator; a blank line is the entry with the empty type.
std::unordered_set<std::string> ReadKnownTypes(RunContext& ctx) {
  std::unordered_set<std::string> known;
  TextReader list(ctx.platform.files.OpenRead("QVREPORT.LST"));
  while (!list.AtEnd()) known.insert(WordRange(1, 1, list.ReadLine()).str());
  return known;
}

[[noreturn]] void UnlistedType(RunContext& ctx, const Text& type) {
  Screen& s = ctx.screen;
  s.WriteLine();
  s.TextColor(12);
  s.Write("■ Error! ■  Report type "_cp);
  s.Write(type);
  s.WriteLine(" not found in the valid report list!");
  s.WriteLine("            Cirra halted with exit code 1.");
  s.TextColor(15);
  ctx.Stop(1);
}

}  // namespace

void ValidateReportTypes(RunContext& ctx) {
  // Every line takes part: blank lines, the terminator and the notes after it.
  TextReader requests(ctx.platform.files.OpenRead("REPORTS.DAT"));
  if (requests.AtEnd()) return;  // nothing requested: the list is never opened
  std::unordered_set<std::string> known = ReadKnownTypes(ctx);
  while (!requests.AtEnd()) {
    Text type = WordRange(1, 1, requests.ReadLine());
    if (!known.contains(type.str())) UnlistedType(ctx, type);
  }
}

}  // namespace cirra
