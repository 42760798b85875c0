// Placeholder: removed when the run control is built.
#include "run/not_built.h"
#include "run/requests.h"
#include "run/run_program.h"
#include "run/status_monitor.h"

namespace cirra {
void CheckRequiredFiles(RunContext&) {}
// NotBuiltYet shows its notice and throws through Stop(1), so control does not come back to the
// caller.
void StartUp(RunContext& ctx) { NotBuiltYet(ctx, "the start-up"); }
void ShowUsage(RunContext& ctx) { NotBuiltYet(ctx, "the usage screen"); }
void ReadSettings(RunContext& ctx, const Text&) { NotBuiltYet(ctx, "the configuration reader"); }
// The context is not consulted: each call gives the same text.
Text MakePlaneID(RunContext&) { return "QV0"; }
void ValidateReportTypes(RunContext& ctx) { NotBuiltYet(ctx, "the report type check"); }
void ShowStatusMonitor(RunContext&) {}
}  // namespace cirra
