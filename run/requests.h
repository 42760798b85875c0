// The request list REPORTS.DAT and the list of known report types QVREPORT.LST.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/text.h"
#include "platform/files.h"
#include "platform/text_reader.h"

namespace cirra {

struct RunContext;

// One line of REPORTS.DAT; a missing word gives an empty field.
struct ReportRequest {
  Text type;       // word 1, as written
  Text city;       // word 2
  Text base_name;  // word 3: a DOS file name without extension
  Text title;      // word 4 to the end of the line, inner blanks kept
};

// The requests of REPORTS.DAT in file order, up to the end of the file or
// the terminator line (word 1 exactly "!END!"). Each phase makes its own
// and reads the file afresh:
//   ReadReportRequests requests(ctx);
//   while (auto r = requests.Next()) { ... }
class ReadReportRequests {
 public:
  explicit ReadReportRequests(RunContext& ctx);
  std::optional<ReportRequest> Next();

 private:
  std::optional<TextReader> reader_;
  bool done_ = false;
};

// Splits one request line into its fields.
ReportRequest ParseReportRequest(const Text& line);

// Why a base name is not a DOS file name without extension (a path
// separator, a drive, a dot, a wildcard, a control character, more than
// 64 characters); empty when it is one.
std::string BaseNameProblem(const Text& base_name);

// A line of the two lists the run cannot take, in file order.
struct ListProblem {
  enum class Kind { kUnlistedType, kBadBaseName };
  Kind kind;
  Text subject;     // the type or the base name, as written
  std::string why;  // for a base name
};
// Every word 1 of every line of REPORTS.DAT must be a line's word 1 in
// QVREPORT.LST, and every request's base name a DOS file name; all the
// problems, or only the first.
std::vector<ListProblem> FindListProblems(RunContext& ctx, bool first_only);

// Ends the run at the first problem of FindListProblems.
void ValidateReportTypes(RunContext& ctx);

// A text as a console line may show it: a control character as ^ and its letter.
Text Visible(const Text& text);

}  // namespace cirra
