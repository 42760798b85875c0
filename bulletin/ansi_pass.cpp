// The ANSI pass (Style 1): the work files are written anew from the
// captures by plain rules (a header length by report type, "THERE" header
// lines kept, separators and bullets without codes), then every work file
// gets a plain ".ASC" copy beside its ".ANS" bulletin.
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

constexpr int kPlainWidth = 80;

// Header lines of a capture by report type: REC 1, MAR 5, any other 7.
int HeaderLength(const Text& report_type) {
  const Text type = UpperText(report_type);
  if (type == "REC") return 1;
  if (type == "MAR") return 5;
  return 7;
}

void RewriteWorkFile(RunContext& ctx, const ReportRequest& request, const ServiceTextGuard& guard) {
  FileSystem& files = ctx.platform.files;
  TextReader capture(files.OpenRead(CaptureName(request.base_name)));
  std::unique_ptr<WriteFile> work = files.Create(WorkName(request.base_name));
  const int header = HeaderLength(request.type);
  Text line;  // one line's storage for the whole capture
  std::array<char, Text::kMax> clean;
  for (int i = 0; i < header; ++i) {
    capture.ReadLine(line);
    if (UpperText(WordRange(1, 1, line)) == "THERE") WriteTextLine(*work, ServiceLine(line, guard, clean));
  }
  const Text separator = SeparatorRule();
  for (BodyLine kind; (kind = ReadBodyLine(capture, line)) != BodyLine::kEnd;) {
    if (kind == BodyLine::kSeparator) {
      WriteTextLine(*work, separator);
      continue;
    }
    // A leading "." becomes "■" (one character for one).
    const std::string_view text = ServiceLine(line, guard, clean);
    if (!text.empty() && text[0] == '.') clean[0] = "■"_cp[0];
    WriteTextLine(*work, text);
  }
  work->Close();
}

void WritePlainCopy(RunContext& ctx, ReplacementSet& bulletins, const ReportRequest& request) {
  FileSystem& files = ctx.platform.files;
  const Settings& s = ctx.settings;
  TextReader work(files.OpenRead(WorkName(request.base_name)));
  const Text name = s.BullPath + request.base_name + PlainCopyExtension(s);
  std::unique_ptr<WriteFile> copy = bulletins.Create(name, BulletinNameCase(ctx));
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

void AnsiPass(RunContext& ctx, ReplacementSet& bulletins) {
  const ServiceTextGuard guard(ctx.settings.Style, ctx.colours);
  {
    ReadReportRequests requests(ctx);
    while (auto request = requests.Next()) RewriteWorkFile(ctx, *request, guard);
  }
  ReadReportRequests requests(ctx);
  while (auto request = requests.Next()) WritePlainCopy(ctx, bulletins, *request);
}

}  // namespace cirra
