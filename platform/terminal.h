// The real terminal: the screen grid drawn with ANSI codes.
//
// RenderPicture is the model: it takes the picture the terminal shows and
// the one it should show and returns the ANSI string that turns one into
// the other, redrawing only the cells that changed. LinuxTerminal owns the
// output descriptor and writes that string; it draws in place (no
// alternate screen), so the last screen and its messages stay readable
// after the run, and it restores colours and cursor when it goes.
#pragma once

#include <optional>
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

// The one-line notice for a terminal smaller than the grid, cut to fit.
std::string SizeNotice(int columns, int rows);

class LinuxTerminal {
 public:
  // fd is a terminal (standard output).
  explicit LinuxTerminal(int fd);
  ~LinuxTerminal();
  LinuxTerminal(const LinuxTerminal&) = delete;
  LinuxTerminal& operator=(const LinuxTerminal&) = delete;

  // Draws what changed since the last call (or the size notice); rings the
  // bell for bells written to the console since.
  void Draw(const Screen& screen);
  // The last draw, then colours reset, cursor shown and put on the line
  // after the last one in use, so a shell prompt follows the messages.
  void Finish(const Screen& screen);

 private:
  void Emit(const std::string& bytes);
  bool SizeFits(int& columns, int& rows);

  int fd_;
  std::optional<Picture> shown_;
  int notice_columns_ = 0, notice_rows_ = 0;  // the size the notice was written for
  int columns_ = 0, rows_ = 0;                // the size the grid was drawn for
  int bells_ = 0;
  bool finished_ = false;
};

}  // namespace cirra
