/*
 * Puts exit messages on the console; the user abort builds on the notice and pauses three seconds
 * before Stop throws, so the text can be read.
 */
#include "run/exits.h"

#include "console/colours.h"
#include "run/context.h"

namespace cirra {

void ShowExitNotice(RunContext& ctx, std::string_view message) {
  Screen& s = ctx.screen;
  s.ClrScr();
  s.CursorShow();
  s.ScreenWrite(1, 1, kWhite, kBlack, message);
  s.Note(message);
}

void AbortByUser(RunContext& ctx) {
  ShowExitNotice(ctx, "User Abort: <Esc> Pressed!");
  Screen& s = ctx.screen;
  s.WriteLine();
  s.WriteLine("Cirra exiting with error level 1!");
  ctx.Pause(3000);
  ctx.Stop(1);
}

}  // namespace cirra
