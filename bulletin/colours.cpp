// The custom colour file QVCOLOR.DAT and the check of the Style setting.
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "platform/files.h"
#include "run/context.h"

namespace cirra {
namespace {
constexpr std::string_view kColourFile = "QVCOLOR.DAT";
constexpr int kRed = 4, kLightRed = 12, kWhite = 15;
}  // namespace

void LoadCustomColours(RunContext& ctx) {
  Screen& screen = ctx.screen;
  if (!ctx.platform.files.FileFound(kColourFile)) {
    screen.ClrScr();
    screen.TextColor(kRed);
    screen.WriteLine("QVCOLOR.DAT FILE MISSING!");
    screen.TextColor(kWhite);
    screen.WriteLine("You have selected the custom color option, yet no defined");
    screen.WriteLine("color file exists.  Please create the QVCOLOR.DAT file before");
    screen.WriteLine("using the custom color option.");
    screen.WriteLine();
    screen.CursorShow();
    ctx.Stop(1);
  }
  // A name that is found but cannot be read (a directory) throws IoFailure.
  TextReader file(ctx.platform.files.OpenRead(kColourFile));
  for (Text& line : ctx.colours) line = file.ReadLine();
  Text& extension = ctx.colours[5];
  if (LeftChars(1, extension) != ".") extension = Text(".") + extension;
}

// Only 1 to 8 name a dialect with a bulletin file; 0 (what a Style that is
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
  screen.WriteLine(Text("The Style line of ") + ctx.config_file_name + " must give a number from 1 to 8:");
  screen.WriteLine("1 ANSI, 2 @ codes, 3 @X codes, 4 brace codes, 5 custom colours (QVCOLOR.DAT),");
  screen.WriteLine("6 backslash codes, 7 bar codes, 8 colour words.");
  screen.WriteLine();
  screen.CursorShow();
  ctx.Stop(1);
}

}  // namespace cirra
