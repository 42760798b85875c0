// The real terminal: the screen grid drawn with ANSI codes.
//
// RenderPicture (console/picture.h) is the model: it takes the picture the
// terminal shows and the one it should show and returns the ANSI string
// that turns one into the other, redrawing only the cells that changed.
// LinuxTerminal owns the output descriptor and writes that string; it
// draws in place (no alternate screen), so the last screen of a run that
// stopped on a message stays readable after it, and it restores colours
// and cursor when it goes. A terminal smaller than the grid is not drawn on: its console
// shows the size notice and then the run's lines as plain text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/picture.h"
#include "console/screen.h"

namespace cirra {

// The notice for a terminal smaller than the grid, whole, as one line.
std::string SizeNotice(int columns, int rows);
// Text broken at blanks into lines of at most `width` characters (a word
// longer than that is broken where the width ends).
std::vector<std::string> WrapText(const std::string& text, int width);

class LinuxTerminal {
 public:
  // fd is a terminal (standard output).
  explicit LinuxTerminal(int fd);
  ~LinuxTerminal();
  LinuxTerminal(const LinuxTerminal&) = delete;
  LinuxTerminal& operator=(const LinuxTerminal&) = delete;

  // The grid fits (a terminal whose size cannot be read is taken to fit).
  bool Fits();
  // Clears the terminal and writes the size notice, wrapped to its width;
  // the next Draw draws everything.
  void ShowSizeNotice();
  // Draws what changed since the last call (nothing on a terminal too
  // small); rings the bell for bells written to the console since.
  void Draw(const Screen& screen);
  // Colours reset and cursor shown; after a drawn grid, the last draw and
  // the cursor put on the line after the last one in use, so a shell
  // prompt follows the messages.
  void Finish(const Screen& screen, bool draw = true);
  // A line of plain text at the cursor (after Finish).
  void Say(const std::string& utf8);

 private:
  void Emit(const std::string& bytes);
  bool SizeFits(int& columns, int& rows);

  int fd_;
  std::optional<Picture> shown_;
  int columns_ = 0, rows_ = 0;  // the size the grid was drawn for
  int bells_ = 0;
  bool finished_ = false;
};

}  // namespace cirra
