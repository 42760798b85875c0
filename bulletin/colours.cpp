// The check of the Style setting.
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/styles.h"
#include "console/colours.h"
#include "console/kit.h"
#include "run/context.h"

namespace cirra {

// Only 1 to 11 name a dialect with a bulletin file; 0 (what a Style that is
// not a number gives) and every other value would make bulletins of no
// defined name or body, so the run stops before anything is dialled.
void ValidateBulletinStyle(RunContext& ctx) {
  const BulletinStyle style = ctx.settings.Style;
  if (StylesOf(style, ctx.colours).has_bulletin) return;
  Screen& screen = ctx.screen;
  screen.WriteLine();
  screen.TextColor(kLightRed);
  screen.WriteLine(Text("INVALID BULLETIN STYLE ") + NumberToText(style) + "!");
  screen.TextColor(kWhite);
  screen.WriteLine(Text("The Style line of ") + ctx.config_file_name + " must give a number from 1 to 11:");
  screen.WriteLine("1 ANSI, 2 @ codes, 3 @X codes, 4 brace codes, 5 custom colours (QVCOLOR.DAT),");
  screen.WriteLine("6 backslash codes, 7 bar codes, 8 colour words, 9 Synchronet Ctrl-A codes,");
  screen.WriteLine("10 WWIV heart codes, 11 Mystic pipe codes.");
  screen.WriteLine();
  screen.CursorShow();
  ctx.Stop(1);
}

}  // namespace cirra
