/*
 * Keeps the grid that both ways of writing share. Kit writes go straight to cells by screen
 * position, while Write feeds bytes through PutChar, which moves the console cursor inside the
 * text window and scrolls it. WindowOpen and WindowClose work as a stack that saves cells and the
 * cursor, but not the text window or colour. The sink hears of console writes, notes and window
 * resets, not of kit writes.
 */
#include "console/screen.h"

#include <algorithm>

#include "console/kit.h"

namespace cirra {
namespace {

constexpr std::size_t kWindowStackDepth = 10;
constexpr std::uint8_t kCR = 13, kLF = 10, kBS = 8, kBEL = 7;

// Frame characters: top left, top right, bottom left, bottom right, horizontal, vertical.
constexpr std::uint8_t kSingleFrame[6] = {218, 191, 192, 217, 196, 179};

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

}  // namespace

Screen::Screen() { grid_.fill(Cell{' ', 0x07}); }

Cell Screen::At(int column, int row) const {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return Cell{};
  return grid_[static_cast<std::size_t>(Index(column, row))];
}

void Screen::Put(int column, int row, Cell cell) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  grid_[static_cast<std::size_t>(Index(column, row))] = cell;
}

void Screen::ScreenWrite(int column, int row, int foreground, int background, std::string_view text) {
  if (column < 1 || row < 1 || column > kScreenColumns || row > kScreenRows) return;
  std::uint8_t attr = KitAttribute(foreground, background);
  int pos = Index(column, row);
  // The cut at 80 characters comes first, then the end of the grid: from column 75 of row 25 six
  // characters fit.
  std::size_t n = std::min<std::size_t>(text.size(), kScreenColumns);
  for (std::size_t i = 0; i < n && pos < kScreenColumns * kScreenRows; ++i, ++pos)
    grid_[static_cast<std::size_t>(pos)] = Cell{static_cast<std::uint8_t>(text[i]), attr};
}

void Screen::ScreenWriteCentred(int row, int foreground, int background, std::string_view text) {
  // Five characters start at column 38. From 80 characters on the start falls left of column 1,
  // and ScreenWrite draws nothing.
  ScreenWrite(40 - static_cast<int>(text.size() / 2), row, foreground, background, text);
}

void Screen::WindowOpen(int x1, int y1, int x2, int y2, int foreground, int background, int frame) {
  x1 = Clamp(x1, 1, kScreenColumns);
  // The lower bound is x1, so a reversed pair shrinks to one column: 10 and 5 become 10 and 10.
  // The rows follow the same rule.
  x2 = Clamp(x2, x1, kScreenColumns);
  y1 = Clamp(y1, 1, kScreenRows);
  y2 = Clamp(y2, y1, kScreenRows);
  if (saved_.size() < kWindowStackDepth) {
    Saved s{x1, y1, x2, y2, {}, cur_x_, cur_y_};
    // Cells are saved row by row, left to right; WindowClose reads them back by a running index
    // and must keep this order.
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) s.cells.push_back(At(x, y));
    saved_.push_back(std::move(s));
  }
  std::uint8_t attr = KitAttribute(foreground, background);
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      std::uint8_t ch = ' ';
      if (frame == 1) {
        bool top = y == y1, bottom = y == y2, left = x == x1, right = x == x2;
        // The order of the tests settles thin windows: a single column gets 218, 179 and 192, a
        // single row 218, 196 and 191.
        if (top && left) ch = kSingleFrame[0];
        else if (top && right) ch = kSingleFrame[1];
        else if (bottom && left) ch = kSingleFrame[2];
        else if (bottom && right) ch = kSingleFrame[3];
        else if (top || bottom) ch = kSingleFrame[4];
        else if (left || right) ch = kSingleFrame[5];
      }
      Put(x, y, Cell{ch, attr});
    }
  }
}

void Screen::WindowClose() {
  if (saved_.empty()) return;
  Saved s = std::move(saved_.back());
  saved_.pop_back();
  std::size_t i = 0;
  for (int y = s.y1; y <= s.y2; ++y)
    for (int x = s.x1; x <= s.x2; ++x) Put(x, y, s.cells[i++]);
  cur_x_ = s.cur_x;
  cur_y_ = s.cur_y;
}

// Mask 0x70 keeps the background, 0x8F takes foreground and blink. With 0x17 current, colour 140
// gives 0x9C; a colour without 128 ends blinking.
void Screen::TextColor(int colour) { text_attr_ = static_cast<std::uint8_t>((text_attr_ & 0x70) | (colour & 0x8F)); }

void Screen::TextBackground(int colour) {
  text_attr_ = static_cast<std::uint8_t>((text_attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::SetWindow(int x1, int y1, int x2, int y2) {
  x1 = Clamp(x1, 1, kScreenColumns);
  x2 = Clamp(x2, x1, kScreenColumns);
  y1 = Clamp(y1, 1, kScreenRows);
  y2 = Clamp(y2, y1, kScreenRows);
  win_x1_ = x1;
  win_y1_ = y1;
  win_x2_ = x2;
  win_y2_ = y2;
  cur_x_ = x1;
  cur_y_ = y1;
  if (sink_ != nullptr) sink_->ConsoleLineBreak();
}

void Screen::ClrScr() {
  for (int y = win_y1_; y <= win_y2_; ++y)
    for (int x = win_x1_; x <= win_x2_; ++x) Put(x, y, Cell{' ', text_attr_});
  cur_x_ = win_x1_;
  cur_y_ = win_y1_;
  if (sink_ != nullptr) sink_->ConsoleLineBreak();
}

void Screen::GotoXY(int column_in_window, int row_in_window) {
  int x = win_x1_ + column_in_window - 1;
  int y = win_y1_ + row_in_window - 1;
  // A target outside the text window is ignored and the cursor stays. In a window from column 10
  // to 20, column 3 means screen column 12.
  if (x < win_x1_ || x > win_x2_ || y < win_y1_ || y > win_y2_) return;
  cur_x_ = x;
  cur_y_ = y;
}

void Screen::ScrollWindowUp() {
  // Runs from the top down so each row is read before it is overwritten; upwards, the bottom row
  // would be copied into every row.
  for (int y = win_y1_; y < win_y2_; ++y)
    for (int x = win_x1_; x <= win_x2_; ++x) Put(x, y, At(x, y + 1));
  for (int x = win_x1_; x <= win_x2_; ++x) Put(x, win_y2_, Cell{' ', text_attr_});
}

void Screen::LineFeed() {
  // The column stays as it is; only CR or a wrap returns it to the left edge.
  if (cur_y_ < win_y2_) ++cur_y_;
  else ScrollWindowUp();
}

void Screen::PutChar(std::uint8_t ch) {
  switch (ch) {
    case kCR: cur_x_ = win_x1_; return;
    case kLF: LineFeed(); return;
    case kBS:
      // Backspace moves without erasing and stops at the window's left edge.
      if (cur_x_ > win_x1_) --cur_x_;
      return;
    case kBEL: ++bells_; return;
    default: break;
  }
  Put(cur_x_, cur_y_, Cell{ch, text_attr_});
  // The wrap happens at once, not at the next character. Filling the bottom right cell therefore
  // scrolls the window, and a line exactly as wide as the window followed by CR LF leaves an empty
  // row.
  if (++cur_x_ > win_x2_) {
    cur_x_ = win_x1_;
    LineFeed();
  }
}

void Screen::Write(std::string_view cp437) {
  for (char c : cp437) PutChar(static_cast<std::uint8_t>(c));
  if (sink_ != nullptr && !cp437.empty()) sink_->ConsoleText(cp437);
}

void Screen::WriteLine(std::string_view cp437) {
  Write(cp437);
  Write("\r\n");
}

void Screen::Note(std::string_view cp437) {
  if (sink_ != nullptr) sink_->ConsoleNote(cp437);
}

std::string Screen::TextAt(int column, int row, int count) const {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    // Positions run on past column 80 into the next row, and the text ends early at the last cell.
    int pos = Index(column, row) + i;
    if (pos < 0 || pos >= kScreenColumns * kScreenRows) break;
    bytes += static_cast<char>(grid_[static_cast<std::size_t>(pos)].ch);
  }
  return Cp437ToUtf8(bytes);
}

std::string Screen::RowText(int row) const { return TextAt(1, row, kScreenColumns); }

std::string Screen::Dump() const {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string bytes;
    for (int col = 1; col <= kScreenColumns; ++col) bytes += static_cast<char>(At(col, row).ch);
    // The length 2 is needed because the second character is a zero byte, which would end a plain
    // literal. Trimming comes before the conversion, while one byte is still one cell.
    bytes.erase(TrimEnd(bytes, std::string_view(" \0", 2)).size());
    out += Cp437ToUtf8(bytes);
    if (row < kScreenRows) out += '\n';
  }
  return out;
}

}  // namespace cirra
