// The status monitor: the screen from the end of the start-up to the end
// of the run, its step markers, run-time fields and the debug window.
#pragma once

#include "console/text.h"

namespace cirra {

struct RunContext;

enum class StatusStep {
  kModemInit = 1,
  kDialOut = 2,
  kConnect = 3,
  kLogIn = 4,
  kRequestReports = 5,
  kLogOut = 6,
  kModemOffhook = 7,
  kCreateBulletins = 8,
  kCleanUp = 9,
};

enum class StepState { kInProgress, kFinished };

void ShowStatusMonitor(RunContext& ctx);
void MarkStep(RunContext& ctx, StatusStep step, StepState state);
void ShowCurrentRequest(RunContext& ctx, const Text& city, const Text& type);
void OpenDebugWindow(RunContext& ctx);

}  // namespace cirra
