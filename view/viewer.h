// The bulletin viewer: a bulletin file's bytes, read as the BBS of its
// style reads them, become a grid of CP437 cells with PC attributes.
//
// The grid is `width` columns wide (80 unless told) and as many rows as
// the bulletin fills; rows and columns count from 1 at the top left. A
// character written past the last column wraps to the next row at once, as
// on the PC's screen, so a line of exactly 80 characters followed by CR LF
// leaves an empty row. Screen codes that would stop or clear a caller's
// screen (page pauses, "[enter]", "[cls]" and ESC "[2J" past the first
// row) are drawn as a marked rule on a row of their own, so the whole
// bulletin stays on one grid and every pause can be seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "run/settings.h"

namespace cirra::view {

inline constexpr int kDefaultWidth = 80;
inline constexpr int kMaxWidth = 1000;
// Rows past this one are not kept, only counted: no input can make the
// grid grow without bound.
inline constexpr int kMaxRows = 65536;
// The codes not understood that a reading keeps, with where each stands;
// past these it only counts them.
inline constexpr std::size_t kKeptProblems = 100;
// A rule that marks a pause or a new page: yellow on blue.
inline constexpr std::uint8_t kRuleAttribute = 0x1E;

class ViewGrid {
 public:
  explicit ViewGrid(int width = kDefaultWidth) : width_(width) {}
  int width() const { return width_; }
  int rows() const { return rows_; }
  // A blank default cell outside what was written.
  Cell At(int column, int row) const;
  void Put(int column, int row, Cell cell);
  // Row `row` as UTF-8 glyphs, trailing blanks removed.
  std::string RowText(int row) const;
  // Every row as RowText, each followed by '\n'.
  std::string Text() const;

 private:
  int width_;
  int rows_ = 0;
  std::vector<Cell> cells_;
};

// A code that the viewer did not understand, where it stands in the file
// (line and column from 1, counted in bytes) and its bytes.
struct CodeProblem {
  std::int64_t line = 0, column = 0;
  std::string code;
  friend bool operator==(const CodeProblem&, const CodeProblem&) = default;
};
void PrintTo(const CodeProblem& p, std::ostream* os);

struct ViewResult {
  ViewGrid grid;
  std::vector<CodeProblem> problems;  // the first kKeptProblems
  std::int64_t problem_count = 0;     // every code not understood
  std::int64_t rows_not_drawn = 0;    // rows past kMaxRows that held something
};

// How to read a bulletin: its style (0 plain text, 1 to 11), and for Style 5
// the colour file's seven lines.
struct ViewStyle {
  int style = 0;
  CustomColours colours{};
};

// A bulletin read a piece at a time, as a file is read: it holds its grid,
// the problems it keeps and a few bytes it has not read yet, whatever the
// size of the input.
class BulletinViewer {
 public:
  explicit BulletinViewer(const ViewStyle& style, int width = kDefaultWidth);
  ~BulletinViewer();
  BulletinViewer(const BulletinViewer&) = delete;
  BulletinViewer& operator=(const BulletinViewer&) = delete;
  // The next bytes of the bulletin.
  void Feed(std::string_view bytes);
  // A Ctrl-Z was read: the rest of the file is no part of the bulletin.
  bool Ended() const;
  // The end of the bulletin: what was read.
  ViewResult Finish();

 private:
  class Reading;
  std::unique_ptr<Reading> reading_;
};

// The whole bulletin at once.
ViewResult ViewBulletin(std::string_view bytes, const ViewStyle& style, int width = kDefaultWidth);

// The style a bulletin file is in, from its name and its first bytes:
// ".ANS" 1, ".BBS" 2, no extension (or a name ending in ".") 3, ".TXT" 6
// when it holds a backslash code and else 4, ".ASC" 9 when it holds a
// Ctrl-A code, 11 when it holds "|CL" or "|PA", 7 when it holds another
// "|" colour code and else plain text (the ANSI style's plain copy), ".MEC"
// 8, ".MSG" 10; any other extension is Style 5 when a colour file is given,
// else plain text. Extensions count in either case.
int GuessStyle(std::string_view file_name, std::string_view bytes, bool have_colours);

}  // namespace cirra::view
