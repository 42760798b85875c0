/*
 * Keeps a copy of the picture last sent to the terminal and writes just the difference to the next
 * one. Draw measures the terminal, snapshots the screen, has RenderPicture compare it with shown_
 * and stores the new picture there. An empty shown_ means the terminal's contents are unknown, so
 * ShowSizeNotice, a too small terminal and a resize all empty it. Finish uses the same field to
 * choose between placing the cursor under the grid and leaving it below plain lines.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/write_all.h"

namespace cirra {
namespace {

// Colours are reset before the erase, since many terminals fill erased cells with the current
// background.
const char* const kClear = "\x1b[0m\x1b[H\x1b[2J";
const char* const kShowCursor = "\x1b[?25h";

// Both are counted from 1; the sequence takes the row first, the reverse of the parameters.
void MoveTo(std::string& out, int column, int row) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

std::string SizeNotice(int columns, int rows) {
  return "Cirra needs an 80x25 terminal (this one is " + std::to_string(columns) + "x" + std::to_string(rows) +
         "); enlarge it to see the screen. Until then the run's messages follow as plain lines.";
}

// Runs of blanks collapse to one. With width 3, "ab cdefgh" gives "ab", "cde", "fgh": the long
// word first ends the line begun, then is cut while it exceeds the width, and its rest starts the
// next line.
std::vector<std::string> WrapText(const std::string& text, int width) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end;
    // Only blanks were left at the end of the text.
    if (word.empty()) break;
    if (!line.empty() && line.size() + 1 + word.size() > w) {
      lines.push_back(line);
      line.clear();
    }
    while (word.size() > w) {  // longer than a whole line
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      }
      lines.push_back(word.substr(0, w));
      word.erase(0, w);
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

LinuxTerminal::LinuxTerminal(int fd) : fd_(fd) {}

LinuxTerminal::~LinuxTerminal() {
  if (!finished_) Emit(std::string("\x1b[0m") + kShowCursor + "\r\n");
}

void LinuxTerminal::Emit(const std::string& bytes) {
  (void)WriteAll(fd_, bytes);  // a terminal gone away is no failure of the run
}

bool LinuxTerminal::SizeFits(int& columns, int& rows) {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    columns = kScreenColumns;  // size unknown: assume the grid fits
    rows = kScreenRows;
    return true;
  }
  columns = ws.ws_col;
  rows = ws.ws_row;
  return columns >= kScreenColumns && rows >= kScreenRows;
}

bool LinuxTerminal::Fits() {
  int columns = 0, rows = 0;
  return SizeFits(columns, rows);
}

void LinuxTerminal::ShowSizeNotice() {
  int columns = 0, rows = 0;
  SizeFits(columns, rows);
  std::string out = std::string(kClear) + kShowCursor;
  for (const std::string& line : WrapText(SizeNotice(columns, rows), columns)) out += line + "\r\n";
  shown_.reset();  // a full redraw once the terminal is large enough
  Emit(out);
}

void LinuxTerminal::Say(const std::string& utf8) { Emit(utf8 + "\r\n"); }

void LinuxTerminal::Draw(const Screen& screen) {
  std::string out;
  // However many bells came since the last call, one is sent, and it sounds even when the grid
  // does not fit.
  if (screen.Bells() > bells_) {
    out += '\a';
    bells_ = screen.Bells();
  }
  int columns = 0, rows = 0;
  if (!SizeFits(columns, rows)) {
    shown_.reset();  // a full redraw once the terminal is large enough
    Emit(out);
    return;
  }
  if (columns != columns_ || rows != rows_) shown_.reset();  // a resized terminal may have reflowed
  columns_ = columns;
  rows_ = rows;
  Picture wanted = Snapshot(screen);
  out += RenderPicture(shown_ ? &*shown_ : nullptr, wanted);
  shown_ = std::move(wanted);
  Emit(out);
}

void LinuxTerminal::Finish(const Screen& screen, bool draw) {
  if (finished_) return;
  if (draw) Draw(screen);
  else shown_.reset();
  // Keeps the destructor from sending the reset and its line end again.
  finished_ = true;
  std::string out = std::string("\x1b[0m") + kShowCursor;
  // Also taken when Draw above found the terminal too small.
  if (!shown_) {
    Emit(out);  // plain lines on the terminal, the cursor below them
    return;
  }
  int last = 0;  // the last row that holds anything but blanks
  for (int row = 1; row <= kScreenRows; ++row)
    for (int col = 1; col <= kScreenColumns; ++col) {
      const Cell& c = shown_->cells[static_cast<std::size_t>((row - 1) * kScreenColumns + col - 1)];
      if (c.ch != ' ' && c.ch != 0 && c.ch != 255) last = row;
    }
  if (last < kScreenRows) {
    MoveTo(out, 1, last + 1);
  } else {
    // No grid row is left below, so the line feed makes one, scrolling if the terminal has just
    // the grid's rows.
    MoveTo(out, 1, kScreenRows);
    out += "\r\n";
  }
  Emit(out);
}

}  // namespace cirra
