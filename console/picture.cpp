/*
 * Turns a Screen into the escape string a terminal needs. Snapshot copies the grid and cursor into
 * a Picture, and RenderPicture compares two of them cell by cell and writes moves, colours and
 * glyphs just where they differ. Nothing is kept between calls, so the caller must pass the
 * picture the terminal really shows.
 */
#include "console/picture.h"

#include <algorithm>

#include "console/colours.h"
#include "console/cp437.h"

namespace cirra {
namespace {

const char* const kClear = "\x1b[0m\x1b[H\x1b[2J";
const char* const kShowCursor = "\x1b[?25h";
const char* const kHideCursor = "\x1b[?25l";

void MoveTo(std::string& out, int column, int row) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

Picture Snapshot(const Screen& screen) {
  Picture p;
  p.cells = screen.cells();
  p.cursor_visible = screen.CursorVisible();
  p.cursor_column = std::clamp(screen.CursorColumn(), 1, kScreenColumns);
  p.cursor_row = std::clamp(screen.CursorRow(), 1, kScreenRows);
  return p;
}

std::string SgrFor(std::uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  // The leading 0 drops earlier attributes, so blink can't linger. For 0x8F this gives 90 +
  // kAnsiOfPc[7], then 40 + kAnsiOfPc[0], then 5.
  s += std::to_string((fg >= 8 ? 90 : 30) + kAnsiOfPc[fg & 7]);
  s += ';';
  s += std::to_string(40 + kAnsiOfPc[bg]);
  if (attr & 0x80) s += ";5";
  s += 'm';
  return s;
}

std::string RenderPicture(const Picture* shown, const Picture& wanted) {
  std::string out;
  if (shown == nullptr) out += kClear;
  // No attribute byte equals -1, so the first cell drawn sets its colour.
  int pen = -1;  // the attribute the terminal writes with; unknown at first
  for (int row = 1; row <= kScreenRows; ++row) {
    int next_column = 0;  // where the terminal's cursor stands after the last glyph
    for (int col = 1; col <= kScreenColumns; ++col) {
      auto i = static_cast<std::size_t>((row - 1) * kScreenColumns + col - 1);
      const Cell& cell = wanted.cells[i];
      if (shown != nullptr && shown->cells[i] == cell) continue;
      // Neighbouring changes need one move; next_column restarts at 0, so no row relies on the
      // terminal's own wrapping.
      if (col != next_column) MoveTo(out, col, row);
      if (cell.attr != pen) {
        out += SgrFor(cell.attr);
        pen = cell.attr;
      }
      AppendUtf8(out, kCp437ToUnicode[cell.ch]);
      next_column = col + 1;
    }
  }
  if (pen >= 0) out += "\x1b[0m";
  bool cursor_moved = shown == nullptr || shown->cursor_column != wanted.cursor_column ||
                      shown->cursor_row != wanted.cursor_row || !out.empty();
  if (wanted.cursor_visible) {
    if (cursor_moved) MoveTo(out, wanted.cursor_column, wanted.cursor_row);
    if (shown == nullptr || !shown->cursor_visible || cursor_moved) out += kShowCursor;
  } else if (shown == nullptr || shown->cursor_visible) {
    out += kHideCursor;
  }
  return out;
}

}  // namespace cirra
