// Captures for the viewer's tests, and the bulletins the program makes of
// them: the golden capture and captures built to hit the corners of the
// cleaning and the assembly.
#pragma once

#include <string>
#include <vector>

#include "bulletin/styles.h"
#include "bulletin/test/rig.h"
#include "run/colour_file.h"
#include "view/viewer.h"

namespace cirra::testing {

struct NamedCapture {
  std::string name;
  std::string bytes;  // the whole capture file
};

inline std::vector<NamedCapture> Captures() {
  std::vector<NamedCapture> out;
  out.push_back({"golden", ReadBytes(std::string(CIRRA_GOLDEN_DIR) + "/ZONE.$$$")});
  std::vector<std::string> h = Header();
  // Header lines the ANSI pass keeps, bullets, separators, bytes above 127.
  std::vector<std::string> corners = h;
  corners[1] = "THERE IS A HEAT ADVISORY";
  for (const std::string& l :
       {std::string("EXTENDED FORECAST"), std::string("$$"), std::string(".FRIDAY...HOT. HIGHS 95\xF8."),
        std::string(".SATURDAY...STORMS."), std::string("$$"), std::string("$$ TRAILING WORDS GO"),
        std::string("  INDENTED TEXT \xAE\xAF \xB0\xB1\xB2 \xDB\xDC"), std::string(""), std::string("LAST LINE")})
    corners.push_back(l);
  out.push_back({"corners", CrLf(corners)});
  // Long lines (wrapped over several rows) and 40 body lines (page pauses).
  std::vector<std::string> longer = h;
  longer.push_back(std::string(150, 'W') + " END OF A LONG LINE");
  for (int i = 1; i <= 40; ++i) longer.push_back("LINE " + std::to_string(i) + (i % 10 == 0 ? " ..." : ""));
  longer.push_back(".A BULLET AFTER FORTY LINES");
  out.push_back({"long", CrLf(longer)});
  return out;
}

// Colour files of Style 5: one in ANSI codes, one in another dialect's (the
// bar codes of Style 7), each standing for the colours of Style 2's codes.
inline std::string AnsiColourFile() {
  return CrLf(
      {"\x1b[0;1;31m", "\x1b[0;1;36m", "\x1b[0;1;32m", "\x1b[0;34m", "\x1b[0;1;31m\xFE\x1b[0;1;36m ", "ANS", "<MORE>"});
}
inline std::string BarColourFile() { return CrLf({"|12", "|11", "|10", "|01", "|12\xFE|11 ", "CUS", "<MORE>"}); }

// One style as a test makes its bulletins: the Style setting and, for
// Style 5, the colour file.
struct StyleCase {
  std::string name;
  int style;
  std::string colour_file;  // Style 5 only
};

inline std::vector<StyleCase> StyleCases() {
  return {{"2", 2, ""},
          {"3", 3, ""},
          {"4", 4, ""},
          {"5 ANSI", 5, AnsiColourFile()},
          {"5 bar", 5, BarColourFile()},
          {"6", 6, ""},
          {"7", 7, ""},
          {"8", 8, ""},
          {"9", 9, ""},
          {"10", 10, ""},
          {"11", 11, ""}};
}

// The bulletin the program makes of `capture` under `style`, by its own
// bulletin phase, and the codes the viewer needs to read it. `ascii` gets
// the plain copy under Style 1.
struct Made {
  std::string bulletin, plain_copy;
  view::ViewStyle view;
};

inline Made MakeBulletin(const StyleCase& c, const std::string& capture) {
  BulletinRig rig(c.style);
  if (c.style == 5) {
    WriteBytes("QVCOLOR.DAT", c.colour_file);
    LoadCustomColours(rig.ctx);
  }
  rig.Requests({"ZFP MIA ZONE Miami Zone Forecast"});
  WriteBytes("ZONE.$$$", capture);
  CreateBulletins(rig.ctx);
  Made made;
  std::string extension = StylesOf(static_cast<BulletinStyle>(c.style), rig.ctx.colours).extension.str();
  if (extension == ".") extension.clear();  // DOS: a name ending in "." has no extension
  made.bulletin = rig.Bulletin("ZONE" + extension);
  if (c.style == 1) made.plain_copy = rig.Bulletin("ZONE.ASC");
  made.view.style = c.style;
  made.view.colours = rig.ctx.colours;
  return made;
}

}  // namespace cirra::testing
