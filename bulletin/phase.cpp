// The bulletin phase and the clean-up after it.
#include <memory>
#include <set>
#include <string>

#include "bulletin/bulletin.h"
#include "bulletin/passes.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/requests.h"
#include "run/run_files.h"
#include "run/status_monitor.h"

namespace cirra {

void CreateBulletins(RunContext& ctx) {
  MarkStep(ctx, StatusStep::kCreateBulletins, StepState::kInProgress);
  // The start-up refuses styles without a bulletin; this keeps a run that
  // got here another way from writing files of no defined name.
  ValidateBulletinStyle(ctx);
  CleanCaptures(ctx);
  // Every bulletin is written whole before any takes its name; a failure
  // before the commit leaves all of yesterday's in place.
  std::unique_ptr<ReplacementSet> bulletins = ctx.platform.files.CreateSet();
  const std::size_t made_before = ctx.bulletins.size();
  try {
    if (ctx.settings.Style == kAnsiStyle) AnsiPass(ctx, *bulletins);
    AssembleBulletins(ctx, *bulletins);
    bulletins->Commit();
  } catch (...) {
    // None of tonight's set took its name: the run made no bulletin.
    ctx.bulletins.resize(made_before);
    throw;
  }
  MarkStep(ctx, StatusStep::kCreateBulletins, StepState::kFinished);
}

// Every deletion expects its file: one that is missing or cannot be
// deleted ends the run with the input/output failure stop. The one
// exception is a file this clean-up has already deleted, as two requests
// of the same base name ask for; stopping there would end a complete run
// with an error and leave the modem off hook.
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
    remove(WorkName(request->base_name));
    remove(CaptureName(request->base_name));
  }
  if (!ctx.settings.KeepTrans) files.Delete(kTranscriptFile);
  MarkStep(ctx, StatusStep::kCleanUp, StepState::kFinished);
}

}  // namespace cirra
