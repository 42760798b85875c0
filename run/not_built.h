// Until a subsystem is built, its operations end the run with this notice.
#pragma once

#include "run/context.h"

namespace cirra {

[[noreturn]] inline void NotBuiltYet(RunContext& ctx, const char* what) {
  ctx.screen.WriteLine();
  ctx.screen.WriteLine(Text("Cirra stops here: ") + std::string_view(what) + " is not built yet.");
  ctx.screen.CursorShow();
  ctx.Stop(1);
}

}  // namespace cirra
