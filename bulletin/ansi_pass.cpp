// The ANSI pass (Style 1): the work files are written anew from the
// captures by plain rules (a header length by report type, "THERE" header
// lines kept, separators and bullets without codes), then every work file
// gets a plain ".ASC" copy beside its ".ANS" bulletin.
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

constexpr int kPlainWidth = 80;

// Header lines of a capture by report type: REC 1, MAR 5, any other 7.
int HeaderLength(const Text& report_type) {
  const Text type = UpperText(report_type);
  if (type == "REC") return 1;
  if (type == "MAR") return 5;
  return 7;
}

void RewriteWorkFile(RunContext& ctx, const ReportRequest& request, const Text& separator) {
  FileSystem& files = ctx.platform.files;
  TextReader capture(files.OpenRead(CaptureName(request.base_name)));
  std::unique_ptr<WriteFile> work = files.Create(WorkName(request.base_name));
  const int header = HeaderLength(request.type);
  Text line;  // one line's storage for the whole capture
  for (int i = 0; i < header; ++i) {
    capture.ReadLine(line);
    DropEscapes(line);
    if (UpperText(WordRange(1, 1, line)) == "THERE") WriteTextLine(*work, ProperText(line));
  }
  std::array<char, Text::kMax> proper;
  while (ReadBodyLine(capture, line, separator)) {
    // A leading "." becomes "■" (one character for one).
    const std::string_view proper_line = ProperText(line, proper);
    if (!proper_line.empty() && proper_line[0] == '.') proper[0] = "■"_cp[0];
    WriteTextLine(*work, proper_line);
  }
  work->Close();
}

void WritePlainCopy(RunContext& ctx, const ReportRequest& request) {
  FileSystem& files = ctx.platform.files;
  const Settings& s = ctx.settings;
  TextReader work(files.OpenRead(WorkName(request.base_name)));
  const Text name = s.BullPath + request.base_name + ".ASC";
  std::unique_ptr<WriteFile> copy = files.CreateReplacing(name);
  WriteTextLine(*copy, request.title);
  WriteTextLine(*copy, Underline(Text(), request.title));
  WriteTextLine(*copy, " ");
  Text line;
  while (!work.AtEnd()) {
    work.ReadLine(line);
    WriteTextLine(*copy, line);
  }
  if (!s.NoTrail) {
    const Text program = Text(kProgramName) + " " + kCreditFirst + kCreditSecond;
    WriteTextLine(*copy, CentreText(program, kPlainWidth, ' '));
    WriteTextLine(*copy, CentreText(Text(kBbsLabel) + s.BBSName, kPlainWidth, ' '));
  }
  WriteTextLine(*copy, s.Sponsor.empty() ? Text() : CentreText(s.Sponsor, kPlainWidth, ' '));
  copy->Close();
  ctx.RecordBulletin(name);
}

}  // namespace

void AnsiPass(RunContext& ctx) {
  const Text separator = SeparatorRule();
  {
    ReadReportRequests requests(ctx);
    while (auto request = requests.Next()) RewriteWorkFile(ctx, *request, separator);
  }
  ReadReportRequests requests(ctx);
  while (auto request = requests.Next()) WritePlainCopy(ctx, *request);
}

}  // namespace cirra
