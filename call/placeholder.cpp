// Placeholder: removed when the service call is built.
#include "call/call.h"
#include "run/not_built.h"

namespace cirra {
void WaitForPrompt(RunContext& ctx) { NotBuiltYet(ctx, "the prompt wait"); }
void CaptureReport(RunContext& ctx) { NotBuiltYet(ctx, "the report capture"); }
void CarrierLostExit(RunContext& ctx) { NotBuiltYet(ctx, "the carrier-lost exit"); }
void RunCallScript(RunContext& ctx) { NotBuiltYet(ctx, "the call script"); }
}  // namespace cirra
