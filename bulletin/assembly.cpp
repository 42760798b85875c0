// Bulletin assembly: a work file becomes a bulletin of title block,
// body (the body code before each line, a page pause after every 17) and
// trailer, in the codes of the run's style.
#include <memory>

#include "bulletin/passes.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/requests.h"

namespace cirra {
namespace {
using namespace cirra::literals;
constexpr int kBodyLinesPerPage = 17;
constexpr int kSponsorWidth = 80;
}  // namespace

Text Underline(const Text& prefix, const Text& title) {
  Text line = prefix + " ";
  for (std::size_t i = 1; i < title.size(); ++i) line += "─"_cp;
  return line + "┘"_cp;
}

void WriteTitleBlock(const StyleCodes& codes, WriteFile& bulletin, const Text& title) {
  WriteTextLine(bulletin, codes.title + title);
  WriteTextLine(bulletin, Underline(codes.underline, title));
  WriteTextLine(bulletin, " ");
}

void WriteTrailer(RunContext& ctx, const StyleCodes& codes, WriteFile& bulletin) {
  const Settings& s = ctx.settings;
  if (!s.NoTrail) {
    Text program = codes.program[0] + kProgramName;
    if (codes.blank_before_first_credit_code) program += Text(" ") + codes.program[1];
    else program += codes.program[1] + " ";
    program += Text(kCreditFirst) + codes.program[2] + kCreditSecond;
    WriteTextLine(bulletin, CentreText(program, codes.program_width, ' '));
    const Text bbs = codes.bbs[0] + kBbsLabel + codes.bbs[1] + s.BBSName;
    WriteTextLine(bulletin, CentreText(bbs, codes.bbs_width, ' '));
  }
  WriteTextLine(bulletin, codes.sponsor + CentreText(s.Sponsor, kSponsorWidth, ' '));
  WriteTextLine(bulletin, codes.closing);
  if (codes.has_reset) WriteTextLine(bulletin, codes.reset);
}

// DOS reads a name that ends in a dot as a name without extension (Style
// 3's bulletins, or an empty custom extension): ZONE. is the file ZONE.
Text BulletinName(const RunContext& ctx, const Text& base, const Text& extension) {
  Text name = ctx.settings.BullPath + base + extension;
  while (!name.empty() && name.back() == '.') name = name.substr(0, name.size() - 1);
  return name;
}

NameCase BulletinNameCase(const RunContext& ctx) {
  return ctx.settings.LowerExt ? NameCase::kAsWritten : NameCase::kAsFound;
}

BulletinWriter::BulletinWriter(RunContext& ctx, const StyleCodes& codes, ReplacementSet& bulletins,
                               const ReportRequest& request)
    : ctx_(ctx),
      codes_(codes),
      name_(BulletinName(ctx, request.base_name, codes.extension)),
      file_(bulletins.Create(name_, BulletinNameCase(ctx))) {
  WriteTitleBlock(codes_, *file_, request.title);
}

void BulletinWriter::Line(std::string_view line) {
  if (counter_ == kBodyLinesPerPage + 1) {
    if (codes_.has_page_pause) WriteTextLine(*file_, codes_.page_pause);
    counter_ = 1;
  }
  ++counter_;
  ++body_lines_;
  WriteTextLine(*file_, codes_.body, line);
}

void BulletinWriter::Finish(bool no_data) {
  if (no_data) {
    WriteTextLine(*file_, " ");
    WriteTextLine(*file_, kNoDataNotice);
    WriteTextLine(*file_, " ");
  }
  WriteTrailer(ctx_, codes_, *file_);
  file_->Close();
  ctx_.RecordBulletin(name_);
}

}  // namespace cirra
