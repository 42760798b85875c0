#include "run/requests.h"

#include <iterator>
#include <string>
#include <unordered_set>

#include "console/colours.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/run_files.h"

namespace cirra {
namespace {
// Word 1 of the line that ends the requests of REPORTS.DAT.
constexpr Text kEndOfRequests = "!END!";
}  // namespace

ReportRequest ParseReportRequest(const Text& line) {
  ReportRequest r;
  r.type = WordRange(1, 1, line);
  r.city = WordRange(2, 1, line);
  r.base_name = WordRange(3, 1, line);
  r.title = WordRange(4, WordTotal(line) - 3, line);
  return r;
}

ReadReportRequests::ReadReportRequests(RunContext& ctx) { reader_.emplace(ctx.platform.files.OpenRead(kRequestFile)); }

std::optional<ReportRequest> ReadReportRequests::Next() {
  if (done_ || reader_->AtEnd()) {
    done_ = true;
    return std::nullopt;
  }
  ReportRequest r = ParseReportRequest(reader_->ReadLine());
  if (r.type == kEndOfRequests) {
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
  TextReader list(ctx.platform.files.OpenRead(kReportTypeFile));
  while (!list.AtEnd()) known.insert(WordRange(1, 1, list.ReadLine()).str());
  return known;
}

[[noreturn]] void UnlistedType(RunContext& ctx, const Text& type) {
  Screen& s = ctx.screen;
  s.WriteLine();
  s.TextColor(kLightRed);
  s.Write("■ Error! ■  Report type "_cp);
  s.Write(type);
  s.WriteLine(" not found in the valid report list!");
  s.WriteLine("            Cirra halted with exit code 1.");
  s.TextColor(kWhite);
  ctx.Stop(1);
}

[[noreturn]] void BadBaseName(RunContext& ctx, const ListProblem& p) {
  Screen& s = ctx.screen;
  s.WriteLine();
  s.TextColor(kLightRed);
  s.Write("■ Error! ■  Base name "_cp);
  s.Write(Visible(p.subject));
  s.WriteLine(" in REPORTS.DAT is not a DOS file name:");
  s.WriteLine(Text("            ") + std::string_view(p.why) + ".");
  s.WriteLine("            Cirra halted with exit code 1.");
  s.TextColor(kWhite);
  ctx.Stop(1);
}

constexpr std::size_t kMaxBaseName = 64;

}  // namespace

std::string BaseNameProblem(const Text& name) {
  struct Rule {
    bool (*breaks)(unsigned char c);
    const char* why;
  };
  // In this order, so a name is refused for what matters most.
  static constexpr Rule kRules[] = {
      {[](unsigned char c) { return c == '\\' || c == '/'; }, "it holds a path separator"},
      {[](unsigned char c) { return c == ':'; }, "it holds a drive"},
      {[](unsigned char c) { return c < 32 || c == 127; }, "it holds a control character"},
      {[](unsigned char c) { return c == '*' || c == '?'; }, "it holds a wildcard"},
      {[](unsigned char c) { return c == '.'; }, "it holds a dot (the style gives the extension)"},
  };
  std::size_t first = std::size(kRules);
  for (char c : name.view()) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 32 && u < 127 && u != '\\' && u != '/' && u != ':' && u != '*' && u != '?' && u != '.') continue;
    for (std::size_t i = 0; i < first; ++i)
      if (kRules[i].breaks(u)) first = i;
  }
  if (first < std::size(kRules)) return kRules[first].why;
  if (name.size() > kMaxBaseName) return "it is longer than 64 characters";
  return {};
}

Text Visible(const Text& text) {
  Text out;
  for (char c : text.view()) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      out += '^';
      out += static_cast<char>(u == 127 ? '?' : u + 64);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<ListProblem> FindListProblems(RunContext& ctx, bool first_only) {
  std::vector<ListProblem> found;
  // Every line takes part in the type test: blank lines, the terminator
  // and the notes after it; only the requests before it name files.
  TextReader requests(ctx.platform.files.OpenRead(kRequestFile));
  if (requests.AtEnd()) return found;  // nothing requested: the list is never opened
  std::unordered_set<std::string> known = ReadKnownTypes(ctx);
  bool in_requests = true;
  while (!requests.AtEnd()) {
    Text line = requests.ReadLine();
    Text type = WordRange(1, 1, line);
    if (!known.contains(type.str())) {
      found.push_back({ListProblem::Kind::kUnlistedType, type, {}});
      if (first_only) return found;
    }
    if (type == kEndOfRequests) in_requests = false;
    if (!in_requests) continue;
    Text base_name = WordRange(3, 1, line);
    if (std::string why = BaseNameProblem(base_name); !why.empty()) {
      found.push_back({ListProblem::Kind::kBadBaseName, base_name, why});
      if (first_only) return found;
    }
  }
  return found;
}

void ValidateReportTypes(RunContext& ctx) {
  std::vector<ListProblem> problems = FindListProblems(ctx, true);
  if (problems.empty()) return;
  const ListProblem& p = problems.front();
  if (p.kind == ListProblem::Kind::kUnlistedType) UnlistedType(ctx, p.subject);
  BadBaseName(ctx, p);
}

}  // namespace cirra
