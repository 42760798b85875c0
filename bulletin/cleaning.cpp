// Capture cleaning: every capture becomes a work file of the report body.
#include <array>
#include <memory>

#include "bulletin/passes.h"
#include "bulletin/service_text.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/requests.h"

namespace cirra {
namespace {
using namespace cirra::literals;
constexpr int kHeaderLines = 7;
}  // namespace

Text SeparatorRule() {
  Text rule;
  for (int i = 0; i < kSeparatorLength; ++i) rule += "─"_cp;
  return rule;
}

bool WordIs(const Text& line, int n, std::string_view word) {
  const std::string_view v = line.view();
  std::size_t i = 0, begin = 0, end = 0;
  for (int seen = 0; seen < n; ++seen) {
    while (i < v.size() && v[i] == ' ') ++i;
    if (i == v.size()) return word.empty();  // no word n: WordRange gives ""
    begin = i;
    while (i < v.size() && v[i] != ' ') ++i;
    end = i;
  }
  while (i < v.size() && v[i] == ' ') ++i;
  // With no word after it the range runs to the end, trailing blanks included.
  if (i == v.size()) end = v.size();
  return v.substr(begin, end - begin) == word;
}

BodyLine ReadBodyLine(TextReader& capture, Text& line) {
  if (capture.AtEnd()) return BodyLine::kEnd;
  capture.ReadLine(line);
  if (WordIs(line, 1, "$$")) return BodyLine::kSeparator;
  return WordIs(line, 2, "Other") ? BodyLine::kEnd : BodyLine::kText;
}

std::string_view ServiceLine(const Text& line, const ServiceTextGuard& guard, std::array<char, Text::kMax>& out) {
  const std::string_view proper = ProperText(line, out);
  return {out.data(), guard.Apply(out.data(), proper.size())};
}

Text MarkBullet(const StyleCodes& codes, const Text& line) {
  if (line.empty() || line[0] != '.') return line;
  return codes.marker + line.view().substr(1);
}

void CleanCaptures(RunContext& ctx) {
  const StyleCodes codes = CurrentStyle(ctx);
  const ServiceTextGuard guard(ctx.settings.Style, ctx.colours);
  // The separator's codes go in exactly as the style gives them.
  const Text separator = codes.separator + SeparatorRule();
  FileSystem& files = ctx.platform.files;
  ReadReportRequests requests(ctx);
  while (auto request = requests.Next()) {
    TextReader capture(files.OpenRead(CaptureName(request->base_name)));
    std::unique_ptr<WriteFile> work = files.Create(WorkName(request->base_name));
    Text line;  // one line's storage for the whole capture
    std::array<char, Text::kMax> clean;
    for (int i = 0; i < kHeaderLines; ++i) capture.ReadLine(line);
    for (BodyLine kind; (kind = ReadBodyLine(capture, line)) != BodyLine::kEnd;) {
      if (kind == BodyLine::kSeparator) {
        WriteTextLine(*work, separator);
        continue;
      }
      // MarkBullet leaves a line without a leading "." as it is: only those
      // with one are made a text of their own.
      const std::string_view text = ServiceLine(line, guard, clean);
      if (!text.empty() && text[0] == '.')
        WriteTextLine(*work, MarkBullet(codes, Text(text)));
      else
        WriteTextLine(*work, text);
    }
    work->Close();
  }
}

}  // namespace cirra
