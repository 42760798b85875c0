/*
 * Checks RenderPicture by round trip: FakeTerminal parses the returned bytes into cells, pen and
 * cursor, and Shows compares those with the wanted picture. The terminal's state lasts from one
 * Apply to the next, so an update has to be rendered against the picture the terminal already
 * holds. The remaining tests build pictures with Screen and Snapshot, or call SgrFor, and pin the
 * exact codes expected.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/cp437.h"
#include "console/picture.h"

namespace cirra::testing {
namespace {

using namespace literals;

// A tiny terminal for the codes the renderer writes (CUP, ED 2, SGR,
// cursor show/hide, UTF-8 text): the renderer's output is applied to it
// and the picture must come back.
struct FakeTerminal {
  struct Glyph {
    char32_t cp = U' ';
    std::uint8_t attr = 0x07;
  };
  Glyph cells[kScreenRows][kScreenColumns];
  int row = 1, col = 1;
  std::uint8_t pen = 0x07;
  bool cursor_visible = true;

  // ANSI puts red in bit 0 and blue in bit 2, PC attributes the reverse, so 1 (red) becomes 4 and
  // 3 (yellow) becomes 6, while 0, 2, 5 and 7 stay.
  static int PcOf(int ansi) {
    constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kPcOfAnsi[ansi];
  }

  void Sgr(const std::string& params) {
    std::size_t i = 0;
    // The <= gives an empty list one pass, where the missing field reads as 0 and resets the pen.
    // After the last field i is size + 1, which ends the loop.
    while (i <= params.size()) {
      std::size_t semi = params.find(';', i);
      if (semi == std::string::npos) semi = params.size();
      int n = semi > i ? std::stoi(params.substr(i, semi - i)) : 0;
      // Foreground codes keep blink and background (0xF0); background codes keep blink and
      // foreground (0x8F). So "0;91;44" takes the pen through 0x07, 0x0C and 0x1C.
      if (n == 0) pen = 0x07;
      else if (n >= 30 && n <= 37) pen = static_cast<std::uint8_t>((pen & 0xF0) | PcOf(n - 30));
      else if (n >= 90 && n <= 97) pen = static_cast<std::uint8_t>((pen & 0xF0) | (8 + PcOf(n - 90)));
      else if (n >= 40 && n <= 47) pen = static_cast<std::uint8_t>((pen & 0x8F) | (PcOf(n - 40) << 4));
      else if (n == 5) pen |= 0x80;
      else ADD_FAILURE() << "SGR " << n;
      i = semi + 1;
    }
  }

  void Apply(const std::string& out) {
    std::size_t i = 0;
    while (i < out.size()) {
      auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x1b) {
        ASSERT_EQ(out[i + 1], '[');
        std::size_t end = i + 2;
        while (!(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
        std::string params = out.substr(i + 2, end - i - 2);
        char f = out[end];
        if (f == 'H' && params.empty()) {
          row = col = 1;
        } else if (f == 'H') {
          std::size_t semi = params.find(';');
          row = std::stoi(params.substr(0, semi));
          col = std::stoi(params.substr(semi + 1));
        } else if (f == 'J') {
          ASSERT_EQ(params, "2");
          // The clear uses the current pen, not the default attribute, and leaves the cursor where
          // it was.
          for (auto& r : cells)
            for (auto& c : r) c = Glyph{U' ', pen};
        } else if (f == 'm') {
          Sgr(params);
        } else if (params == "?25" && (f == 'h' || f == 'l')) {
          cursor_visible = f == 'h';
        } else {
          ADD_FAILURE() << "unexpected sequence " << params << f;
        }
        i = end + 1;
        continue;
      }
      ASSERT_GE(b, 0x20) << "control byte " << int(b) << " in the output";
      int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
      // The mask drops the lead byte's length bits. For ■, bytes E2 96 A0, len is 3 and the mask
      // 0x0F, so cp grows from 0x2 to 0x96 to 0x25A0.
      char32_t cp = static_cast<char32_t>(len == 1 ? b : b & (0x7F >> len));
      for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(out[i + static_cast<std::size_t>(k)]) & 0x3F);
      i += static_cast<std::size_t>(len);
      ASSERT_TRUE(row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenColumns) << row << "," << col;
      cells[row - 1][col - 1] = Glyph{cp, pen};
      // There is no wrap: after the last column another glyph fails the range check above unless a
      // cursor move comes first.
      ++col;
    }
  }

  ::testing::AssertionResult Shows(const Picture& p) const {
    for (int r = 1; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenColumns; ++c) {
        const Cell& want = p.cells[static_cast<std::size_t>((r - 1) * kScreenColumns + c - 1)];
        const Glyph& got = cells[r - 1][c - 1];
        if (got.cp != kCp437ToUnicode[want.ch] || got.attr != want.attr)
          return ::testing::AssertionFailure() << "cell " << c << "," << r;
      }
    if (cursor_visible != p.cursor_visible) return ::testing::AssertionFailure() << "cursor visibility";
    // A hidden cursor may be anywhere, so its position counts only when it is shown.
    if (p.cursor_visible && (row != p.cursor_row || col != p.cursor_column))
      return ::testing::AssertionFailure() << "cursor at " << col << "," << row;
    return ::testing::AssertionSuccess();
  }
};

// Starts from base, or from a default picture when base is null. Draws may hit one cell twice or
// repeat its value, so changes is an upper limit. The cursor is redrawn at random even with 0
// changes.
Picture RandomPicture(std::mt19937& rng, const Picture* base, int changes) {
  Picture p = base ? *base : Picture{};
  std::uniform_int_distribution<int> byte(0, 255), cell(0, kScreenColumns * kScreenRows - 1);
  for (int i = 0; i < changes; ++i) {
    auto& c = p.cells[static_cast<std::size_t>(cell(rng))];
    c.ch = static_cast<std::uint8_t>(byte(rng));
    c.attr = static_cast<std::uint8_t>(byte(rng));
  }
  p.cursor_visible = byte(rng) % 2 == 0;
  p.cursor_column = 1 + byte(rng) % kScreenColumns;
  p.cursor_row = 1 + byte(rng) % kScreenRows;
  return p;
}

TEST(Renderer, OutputAppliedToTheOldPictureGivesTheNewOne) {
  std::mt19937 rng(2026);
  FakeTerminal term;
  Picture shown = RandomPicture(rng, nullptr, 4000);
  term.Apply(RenderPicture(nullptr, shown));  // a full draw over whatever was there
  ASSERT_TRUE(term.Shows(shown));
  for (int round = 0; round < 200; ++round) {
    // Every seventh round makes up to 3000 changes, the others 0 to 19; round 20 makes none,
    // leaving only the cursor to differ. Since the terminal is not reset, a cell wrongly skipped
    // stays wrong and is caught.
    Picture next = RandomPicture(rng, &shown, round % 7 == 0 ? 3000 : round % 20);
    term.Apply(RenderPicture(&shown, next));
    ASSERT_TRUE(term.Shows(next)) << "round " << round;
    shown = next;
  }
}

TEST(Renderer, RedrawsOnlyChangedCells) {
  Screen s;
  s.CursorHide();
  Picture a = Snapshot(s);
  EXPECT_EQ(RenderPicture(&a, a), "");
  s.ScreenWrite(10, 5, 12, 1, "■"_cp);
  s.ScreenWrite(11, 5, 12, 1, "x");
  Picture b = Snapshot(s);
  // The two changed cells are neighbours with the same attribute, so one move (row 5, then column
  // 10) and one colour code serve both. The hidden cursor adds no codes.
  EXPECT_EQ(RenderPicture(&a, b), "\x1b[5;10H\x1b[0;91;44m■x\x1b[0m");
  // Control characters in cells are drawn as glyphs, never sent as controls.
  s.ScreenWrite(1, 1, 7, 0, "\x1b\a\r\n");
  std::string out = RenderPicture(&b, Snapshot(s));
  EXPECT_NE(out.find("←•♪◙"), std::string::npos);
  EXPECT_EQ(out.find('\a'), std::string::npos);
}

TEST(Renderer, ColoursOfAttributes) {
  // Each code starts with 0, so its result does not depend on the pen before it.
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x0F, "\x1b[0;97;40m"},    // white
      {0x1E, "\x1b[0;93;44m"},    // yellow on blue
      {0x34, "\x1b[0;31;46m"},    // red on cyan
      {0x3A, "\x1b[0;92;46m"},    // light green on cyan
      {0x84, "\x1b[0;31;40;5m"},  // blinking red
      {0xB4, "\x1b[0;31;46;5m"},  // blinking red on cyan
      {0x08, "\x1b[0;90;40m"},    // dark grey
      {0x7F, "\x1b[0;97;47m"},
  };
  for (auto [attr, sgr] : cases) EXPECT_EQ(SgrFor(attr), sgr) << int(attr);
}

TEST(Renderer, CursorFollowsTheConsole) {
  Screen s;
  s.CursorHide();
  Picture hidden = Snapshot(s);
  s.CursorShow();
  s.GotoXY(7, 3);
  std::string out = RenderPicture(&hidden, Snapshot(s));
  // No cell differs, so no colour code is expected, and the cursor is placed before it is shown.
  EXPECT_EQ(out, "\x1b[3;7H\x1b[?25h");
  EXPECT_EQ(RenderPicture(&hidden, hidden), "");
}

}  // namespace
}  // namespace cirra::testing
