/*
 * Opens and closes the transcript held in the run context, letting an earlier one go before
 * creating anew.
 */
#include "run/transcript.h"

#include "run/context.h"
#include "run/run_files.h"

namespace cirra {

void CreateTranscript(RunContext& ctx) {
  ctx.transcript.reset();
  ctx.transcript = ctx.platform.files.Create(kTranscriptFile);
}

void CloseTranscript(RunContext& ctx) {
  if (!ctx.transcript) return;
  auto file = std::move(ctx.transcript);
  file->Close();
}

}  // namespace cirra
