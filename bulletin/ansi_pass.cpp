// The ANSI pass (Style 1): the work file is made from the capture by
// plain rules (a header length by report type, "THERE" header lines kept,
// separators and bullets without codes), and gets a plain ".ASC" copy
// beside its ".ANS" bulletin.
#include <array>
#include <memory>

#include "bulletin/passes.h"
#include "bulletin/report_note.h"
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

}  // namespace

void CleanCapturePlain(const Text& report_type, const ServiceTextGuard& guard, TextReader& capture, WorkLines& work,
                       CaptureHeading* heading) {
  const int header = HeaderLength(report_type);
  std::string_view line;  // where it stands in the reader's buffer
  std::array<char, Text::kMax> clean;
  for (int i = 0; i < header; ++i) {
    line = capture.NextLine();
    if (heading != nullptr) heading->Saw(line);
    if (UpperText(WordRange(1, 1, Text(line))) == "THERE") work.WriteText({}, ServiceLine(line, guard, clean));
  }
  const Text separator_line = SeparatorRule();
  const WorkLines::Prefix separator = WorkLines::Look(separator_line);
  for (BodyLine kind; (kind = ReadBodyLine(capture, line)) != BodyLine::kEnd;) {
    if (heading != nullptr) heading->Saw(line);
    if (kind == BodyLine::kSeparator) {
      work.WriteAfter(separator, {});
      continue;
    }
    // A leading "." becomes "■" (one character for one).
    const std::string_view text = ServiceLine(line, guard, clean);
    if (!text.empty() && text[0] == '.') clean[0] = "■"_cp[0];
    work.WriteText({}, text);
  }
}

PlainCopy::PlainCopy(RunContext& ctx, ReplacementSet& bulletins, const ReportRequest& request)
    : ctx_(ctx),
      name_(ctx.settings.BullPath + request.base_name + PlainCopyExtension(ctx.settings)),
      file_(bulletins.Create(name_, BulletinNameCase(ctx))) {
  WriteTextLine(*file_, request.title);
  WriteTextLine(*file_, Underline(Text(), request.title));
  WriteTextLine(*file_, " ");
}

void PlainCopy::Line(std::string_view line) { WriteTextLine(*file_, line); }

void PlainCopy::Finish(bool no_data) {
  const Settings& s = ctx_.settings;
  if (no_data) {
    WriteTextLine(*file_, " ");
    WriteTextLine(*file_, Text(" ") + kNoDataNotice);
    WriteTextLine(*file_, " ");
  }
  if (!s.NoTrail) {
    const Text program = Text(kProgramName) + " " + kCreditFirst + kCreditSecond;
    WriteTextLine(*file_, CentreText(program, kPlainWidth, ' '));
    WriteTextLine(*file_, CentreText(Text(kBbsLabel) + s.BBSName, kPlainWidth, ' '));
  }
  WriteTextLine(*file_, s.Sponsor.empty() ? Text() : CentreText(s.Sponsor, kPlainWidth, ' '));
  file_->Close();
  ctx_.RecordBulletin(name_);
}

}  // namespace cirra
