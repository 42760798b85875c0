// The custom colour file QVCOLOR.DAT of Style 5.
#include "run/colour_file.h"

#include <string_view>

#include "console/colours.h"
#include "console/kit.h"
#include "platform/files.h"
#include "platform/text_reader.h"
#include "run/context.h"
#include "run/run_files.h"

namespace cirra {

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

}  // namespace cirra
