// The bulletin phase and the clean-up after it.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "bulletin/passes.h"
#include "bulletin/report_note.h"
#include "bulletin/service_text.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/requests.h"
#include "run/run_files.h"
#include "run/status_monitor.h"

namespace cirra {

namespace {

// One request through the passes: its capture read once, its work file
// handed on in memory to the plain copy (Style 1) and the bulletin. What
// the log will say of it.
BulletinNote MakeBulletin(RunContext& ctx, const StyleCodes& codes, const ServiceTextGuard& guard,
                          ReplacementSet& bulletins, const ReportRequest& request) {
  TextReader capture(ctx.platform.files.OpenRead(CaptureName(request.base_name)));
  WorkLines work;
  CaptureHeading heading;
  if (ctx.settings.Style == kAnsiStyle) {
    // The style's own cleaning would make a work file that the plain
    // rules at once make anew: only the plain one is made.
    PlainCopy copy(ctx, bulletins, request);
    BulletinWriter bulletin(ctx, codes, bulletins, request);
    work.Add(copy);
    work.Add(bulletin);
    CleanCapturePlain(request.type, guard, capture, work, &heading);
    // The bulletins tell their callers of the service's "no data" answer;
    // a report without a body keeps the title block and the trailer alone.
    const bool no_data = heading.ServiceNoData();
    copy.Finish(no_data);
    bulletin.Finish(no_data);
    BulletinNote note = MakeBulletinNote(request, bulletin.name(), heading, bulletin.body_lines());
    note.plain_copy = copy.name();
    return note;
  }
  BulletinWriter bulletin(ctx, codes, bulletins, request);
  work.Add(bulletin);
  CleanCapture(codes, guard, capture, work, &heading);
  bulletin.Finish(heading.ServiceNoData());
  return MakeBulletinNote(request, bulletin.name(), heading, bulletin.body_lines());
}

}  // namespace

void CreateBulletins(RunContext& ctx) {
  MarkStep(ctx, StatusStep::kCreateBulletins, StepState::kInProgress);
  // The start-up refuses styles without a bulletin; this keeps a run that
  // got here another way from writing files of no defined name.
  ValidateBulletinStyle(ctx);
  const StyleCodes codes = CurrentStyle(ctx);
  const ServiceTextGuard guard(ctx.settings.Style, ctx.colours);
  // Every bulletin is written whole before any takes its name; a failure
  // before the commit leaves all of yesterday's in place.
  std::unique_ptr<ReplacementSet> bulletins = ctx.platform.files.CreateSet();
  const std::size_t made_before = ctx.bulletins.size();
  std::vector<BulletinNote> notes;
  try {
    ReadReportRequests requests(ctx);
    while (auto request = requests.Next()) notes.push_back(MakeBulletin(ctx, codes, guard, *bulletins, *request));
    bulletins->Commit();
  } catch (...) {
    // None of tonight's set took its name: the run made no bulletin.
    ctx.ForgetBulletinsFrom(made_before);
    throw;
  }
  // One line per request for the log: a night of "no data" must not read
  // like a good one.
  for (const BulletinNote& note : notes) {
    ctx.screen.Note(BulletinNoteLine(note));
    if (!note.NoData()) continue;
    ctx.no_data_bulletins.push_back(note.bulletin);
    if (!note.plain_copy.empty()) ctx.no_data_bulletins.push_back(note.plain_copy);
  }
  MarkStep(ctx, StatusStep::kCreateBulletins, StepState::kFinished);
}

// Every deletion expects its file: one that is missing or cannot be
// deleted ends the run with the input/output failure stop. The one
// exception is a file this clean-up has already deleted, as two requests
// of the same base name ask for; stopping there would end a complete run
// with an error and leave the modem off hook. The passes keep their work
// files in memory, so there are only the captures and the transcript.
void CleanUp(RunContext& ctx) {
  MarkStep(ctx, StatusStep::kCleanUp, StepState::kInProgress);
  FileSystem& files = ctx.platform.files;
  std::set<std::string> deleted;  // upper-cased: DOS names ignore case
  auto remove = [&](const Text& name) {
    std::string key = UpperText(name).str();
    if (deleted.contains(key) && !files.FileFound(name)) return;
    files.Delete(name);
    deleted.insert(std::move(key));
  };
  ReadReportRequests requests(ctx);
  while (auto request = requests.Next()) {
    remove(CaptureName(request->base_name));
  }
  if (!ctx.settings.KeepTrans) files.Delete(kTranscriptFile);
  MarkStep(ctx, StatusStep::kCleanUp, StepState::kFinished);
}

}  // namespace cirra
