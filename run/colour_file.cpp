// The custom colour file QVCOLOR.DAT of Style 5.
#include "run/colour_file.h"

#include <string>
#include <string_view>
#include <utility>

#include "console/colours.h"
#include "console/kit.h"
#include "platform/files.h"
#include "platform/text_reader.h"
#include "run/context.h"
#include "run/run_files.h"

namespace cirra {

// The one reading path for both sources: the caller hands over the file, and the reader takes
// ownership of it.
CustomColours ReadColourFile(std::unique_ptr<ReadFile> file) {
  TextReader reader(std::move(file));
  CustomColours colours;
  for (Text& line : colours) line = reader.ReadLine();
  Text& extension = colours[5];
  if (LeftChars(1, extension) != ".") extension = Text(".") + extension;
  return colours;
}

CustomColours ReadColourFile(std::string_view bytes) {
  // The bytes are copied first, so the caller's view need not outlast the call.
  return ReadColourFile(std::make_unique<MemoryReadFile>(std::string(bytes)));
}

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
    // Stop throws, so the open below is not reached and ctx.colours keeps its earlier values.
    ctx.Stop(1);
  }
  // A name that is found but cannot be read (a directory) throws IoFailure.
  ctx.colours = ReadColourFile(ctx.platform.files.OpenRead(kColourFile));
}

}  // namespace cirra
