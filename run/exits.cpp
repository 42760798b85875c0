#include "run/exits.h"

#include "run/context.h"

namespace cirra {

void AbortByUser(RunContext& ctx) {
  Screen& s = ctx.screen;
  s.ClrScr();
  s.CursorShow();
  s.ScreenWrite(1, 1, 15, 0, "User Abort: <Esc> Pressed!");
  s.Note("User Abort: <Esc> Pressed!");
  s.WriteLine();
  s.WriteLine("Cirra exiting with error level 1!");
  ctx.Pause(3000);
  ctx.Stop(1);
}

}  // namespace cirra
