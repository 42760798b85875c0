// What a terminal shows of the 80x25 grid, and the ANSI string that turns
// one picture into the next: only the cells that changed are redrawn.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

namespace cirra {

// What the terminal shows: the cells and the cursor.
struct Picture {
  Screen::Grid cells;
  bool cursor_visible = true;
  int cursor_column = 1, cursor_row = 1;
  friend bool operator==(const Picture&, const Picture&) = default;
};

Picture Snapshot(const Screen& screen);

// The SGR sequence of a PC attribute byte: 16 foregrounds (the bright ones
// as 90-97), 8 backgrounds, blink.
std::string SgrFor(std::uint8_t attr);

// The ANSI string that turns `shown` into `wanted` on a terminal whose top
// left 80x25 cells show the grid; without `shown` the terminal is cleared
// and everything drawn. Characters are CP437 glyphs as UTF-8.
std::string RenderPicture(const Picture* shown, const Picture& wanted);

}  // namespace cirra
