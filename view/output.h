// The viewer's three outputs of a grid: colour for a terminal, plain text,
// and a picture made with libansilove in the IBM PC font.
#pragma once

#include <string>

#include "view/viewer.h"

namespace cirra::view {

// The grid in colour for a terminal: the project's SGR codes of each PC
// attribute (console/picture.h), CP437 glyphs as UTF-8, one line a row,
// colours reset at the end of every row.
std::string TerminalText(const ViewGrid& grid);

// The grid as an ANSI file in CP437, the form BBS art renderers read: each
// row is placed with a cursor position and drawn with the SGR codes of its
// attributes (bold for the bright foregrounds, blink for bit 7).
// Characters that an ANSI reader acts on (CR, LF, ESC, Ctrl-Z, tab) are
// drawn as blanks; every other byte as its glyph.
std::string GridAnsi(const ViewGrid& grid);

// Renders the grid with libansilove into the PNG file `path` (8-pixel
// cells, 16 high). False with `error` set when it cannot.
bool WritePng(const ViewGrid& grid, const std::string& path, std::string& error);

}  // namespace cirra::view
