// Capture cleaning: every capture becomes a work file of the report body.
#include <array>
#include <memory>

#include "bulletin/passes.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/requests.h"

namespace cirra {
namespace {
using namespace cirra::literals;
constexpr char kEsc = 27;
constexpr int kHeaderLines = 7;
}  // namespace

Text CaptureName(const Text& base) { return base + ".$$$"; }
Text WorkName(const Text& base) { return base + ".TMP"; }

Text SeparatorRule() {
  Text rule;
  for (int i = 0; i < kSeparatorLength; ++i) rule += "─"_cp;
  return rule;
}

void DropEscapes(Text& line) {
  if (line.view().find(kEsc) == std::string_view::npos) return;
  Text out;
  for (char c : line.view())
    if (c != kEsc) out += c;
  line = out;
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

bool ReadBodyLine(TextReader& capture, Text& line, const Text& separator) {
  if (capture.AtEnd()) return false;
  capture.ReadLine(line);
  DropEscapes(line);
  if (WordIs(line, 1, "$$")) line = separator;
  return !WordIs(line, 2, "Other");
}

Text MarkBullet(const StyleCodes& codes, const Text& line) {
  if (line.empty() || line[0] != '.') return line;
  return codes.marker + line.view().substr(1);
}

void CleanCaptures(RunContext& ctx) {
  const StyleCodes codes = CurrentStyle(ctx);
  const Text separator = codes.separator + SeparatorRule();
  FileSystem& files = ctx.platform.files;
  ReadReportRequests requests(ctx);
  while (auto request = requests.Next()) {
    TextReader capture(files.OpenRead(CaptureName(request->base_name)));
    std::unique_ptr<WriteFile> work = files.Create(WorkName(request->base_name));
    Text line;  // one line's storage for the whole capture
    std::array<char, Text::kMax> proper;
    for (int i = 0; i < kHeaderLines; ++i) capture.ReadLine(line);
    while (ReadBodyLine(capture, line, separator)) {
      // MarkBullet leaves a line without a leading "." as it is: only those
      // with one are made a text of their own.
      const std::string_view proper_line = ProperText(line, proper);
      if (!proper_line.empty() && proper_line[0] == '.')
        WriteTextLine(*work, MarkBullet(codes, Text(proper_line)));
      else
        WriteTextLine(*work, proper_line);
    }
    work->Close();
  }
}

}  // namespace cirra
