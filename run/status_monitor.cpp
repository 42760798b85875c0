#include "run/status_monitor.h"

#include "console/cp437.h"
#include "run/context.h"

namespace cirra {

using namespace literals;

void MarkStep(RunContext& ctx, StatusStep step, StepState state) {
  int row = 5 + static_cast<int>(step);
  if (state == StepState::kInProgress)
    ctx.screen.ScreenWrite(31, row, 132, 3, "■"_cp);
  else
    ctx.screen.ScreenWrite(31, row, 10, 3, "■"_cp);
}

void ShowCurrentRequest(RunContext& ctx, const Text& city, const Text& type) {
  ctx.screen.ScreenWrite(73, 10, 0, 0, "   ");
  ctx.screen.ScreenWrite(69, 10, 14, 0, city);
  ctx.screen.ScreenWrite(73, 10, 14, 0, type);
}

void OpenDebugWindow(RunContext& ctx) {
  ctx.screen.WindowOpen(1, 19, 80, 24, 3, 0, 1);
  ctx.screen.ScreenWriteCentred(19, 14, 0, " Debug Window ");
  ctx.screen.SetWindow(2, 20, 79, 23);
}

}  // namespace cirra
