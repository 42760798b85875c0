// The PC text screen as plain data: 80x25 cells, each a CP437 character
// and an attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
// Columns 1-80 and rows 1-25 from the top left, as the PC counts them.
//
// Two ways to write on it, as on the PC:
//  - kit writes (ScreenWrite, windows) put characters at fixed cells and
//    leave the console untouched;
//  - the console stream (Write, WriteLine) writes at the console cursor in
//    the current text colour inside the current text window, wrapping at
//    its right edge and scrolling it at its bottom. CR, LF, backspace and
//    bell are acted on; every other byte is stored as its glyph, so text
//    from outside can never become a control sequence.
//
// The grid is the one truth of what the user sees: the terminal renderer
// draws it and the tests read it. An optional ConsoleSink receives the
// console stream as well, for a log when no terminal is attached.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/text.h"

namespace cirra {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The attribute of a kit write: (background x 16 + foreground) mod 256.
constexpr std::uint8_t KitAttribute(int foreground, int background) {
  return static_cast<std::uint8_t>((background * 16 + foreground) & 0xFF);
}

// Receives what the console stream writes, for a plain-text log.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // Console stream bytes as written (CR, LF included), CP437.
  virtual void ConsoleText(std::string_view cp437) = 0;
  // A message written at fixed cells (a failure notice) that a log
  // should show as a line of its own.
  virtual void ConsoleNote(std::string_view cp437) = 0;
  // The console cursor went to the start of a line without a line end
  // being written (the text window cleared or set): what follows starts a
  // line of its own in a log.
  virtual void ConsoleLineBreak() {}
};

class Screen {
 public:
  using Grid = std::array<Cell, kScreenColumns * kScreenRows>;

  Screen();

  // --- cells -------------------------------------------------------------
  const Grid& cells() const { return grid_; }
  Cell At(int column, int row) const;
  void Put(int column, int row, Cell cell);
  // Replaces the whole grid (the status monitor's image).
  void Load(const Grid& image) { grid_ = image; }

  // --- kit writes --------------------------------------------------------
  // The first 80 characters from that cell on, past column 80 into the
  // next row; nothing is written past the last cell.
  void ScreenWrite(int column, int row, int foreground, int background, std::string_view text);
  // ScreenWrite at column 40 - (length div 2).
  void ScreenWriteCentred(int row, int foreground, int background, std::string_view text);
  // Saves the rectangle and the cursor (a stack of at most ten), draws the
  // frame (1: single line; 0: none) and blanks the interior, all in the
  // given colours. A window beyond the stack's depth is drawn, not saved.
  void WindowOpen(int x1, int y1, int x2, int y2, int foreground, int background, int frame);
  // Restores the last saved rectangle and cursor; nothing when none.
  void WindowClose();
  int OpenWindows() const { return static_cast<int>(saved_.size()); }
  void CursorShow() { cursor_visible_ = true; }
  void CursorHide() { cursor_visible_ = false; }
  bool CursorVisible() const { return cursor_visible_; }

  // --- console stream ----------------------------------------------------
  // Foreground 0-15, plus 128 for blinking; the background stays.
  void TextColor(int colour);
  void TextBackground(int colour);
  std::uint8_t TextAttr() const { return text_attr_; }
  // The text window, in screen coordinates; the cursor goes to its top left.
  void SetWindow(int x1, int y1, int x2, int y2);
  // Blanks the text window in the current colour; cursor to its top left.
  void ClrScr();
  void Write(std::string_view cp437);
  void WriteLine(std::string_view cp437 = {});
  // A fixed-cell message that a log should show too (goes to the sink only).
  void Note(std::string_view cp437);
  // Console cursor, in screen coordinates.
  int CursorColumn() const { return cur_x_; }
  int CursorRow() const { return cur_y_; }
  void GotoXY(int column_in_window, int row_in_window);
  int WindowLeft() const { return win_x1_; }
  int WindowTop() const { return win_y1_; }
  int WindowRight() const { return win_x2_; }
  int WindowBottom() const { return win_y2_; }

  // Bell characters written to the console stream since the start.
  int Bells() const { return bells_; }

  void SetSink(ConsoleSink* sink) { sink_ = sink; }

  // --- for tests -----------------------------------------------------------
  // Row `row` as UTF-8 glyphs, trailing blanks kept (80 glyphs).
  std::string RowText(int row) const;
  // The characters from (column, row) on, `count` of them, as UTF-8.
  std::string TextAt(int column, int row, int count) const;
  // All 25 rows, trailing blanks removed, joined with '\n'.
  std::string Dump() const;

 private:
  struct Saved {
    int x1, y1, x2, y2;
    std::vector<Cell> cells;
    int cur_x, cur_y;
  };

  static int Index(int column, int row) { return (row - 1) * kScreenColumns + (column - 1); }
  void PutChar(std::uint8_t ch);
  void LineFeed();
  void ScrollWindowUp();

  Grid grid_;
  std::vector<Saved> saved_;
  bool cursor_visible_ = true;
  std::uint8_t text_attr_ = 0x07;
  int win_x1_ = 1, win_y1_ = 1, win_x2_ = kScreenColumns, win_y2_ = kScreenRows;
  int cur_x_ = 1, cur_y_ = 1;
  int bells_ = 0;
  ConsoleSink* sink_ = nullptr;
};

}  // namespace cirra
