/*
 * Drives Screen and reads back its cells, using one-based screen coordinates. Write follows the
 * cursor, colours and window set beforehand, while ScreenWrite brings its own position and
 * attribute and leaves that console state unchanged. WindowOpen and WindowClose are tested as a
 * stack, where the last saved area is restored first.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"

namespace cirra::testing {
namespace {

using namespace literals;

TEST(Screen, ConsoleActsOnCrLfBackspaceAndBellOnly) {
  Screen s;
  // The backspace only moves the cursor; it is the c that replaces the b. The bell is counted and
  // takes up no cell.
  s.Write("ab\bc\r\nd\a");
  EXPECT_EQ(s.TextAt(1, 1, 3), "ac ");
  EXPECT_EQ(s.TextAt(1, 2, 2), "d ");
  EXPECT_EQ(s.Bells(), 1);
  s.Write("\r\b\bx");  // backspace stops at the window's left edge
  EXPECT_EQ(s.TextAt(1, 2, 1), "x");
  // Any other byte is a glyph: an escape sequence from outside stays text.
  s.Write("\x1b[31m\t\x1a");
  EXPECT_EQ(s.TextAt(2, 2, 7), "←[31m○→");
  EXPECT_EQ(s.At(2, 2).ch, 27);
}

TEST(Screen, ConsoleWrapsAndScrollsInsideItsWindow) {
  Screen s;
  s.ScreenWrite(1, 19, 15, 0, std::string(80, '#'));
  s.SetWindow(2, 20, 79, 23);
  s.TextColor(3);
  // With the tail this makes seven lines for four rows, so three scrolls push out a, b and c, and
  // d ends on row 20.
  for (char c = 'a'; c <= 'f'; ++c) s.Write(std::string(78, c));  // six full lines in four rows
  s.Write("tail");
  EXPECT_EQ(s.TextAt(2, 20, 78), std::string(78, 'd'));
  EXPECT_EQ(s.TextAt(2, 22, 78), std::string(78, 'f'));
  EXPECT_EQ(s.TextAt(2, 23, 6), "tail  ");
  EXPECT_EQ(s.At(2, 23).attr, 0x03);
  // The cursor is reported in screen coordinates, not relative to the window: four characters from
  // column 2 end at 6.
  EXPECT_EQ(s.CursorColumn(), 6);
  EXPECT_EQ(s.CursorRow(), 23);
  for (int row = 20; row <= 23; ++row) {
    EXPECT_EQ(s.At(1, row).ch, ' ') << row;
    EXPECT_EQ(s.At(80, row).ch, ' ') << row;
  }
  EXPECT_EQ(s.RowText(19), std::string(80, '#'));
  EXPECT_EQ(s.RowText(24), std::string(80, ' '));
}

TEST(Screen, TextColourKeepsTheBackgroundAndBlinks) {
  Screen s;
  s.TextBackground(1);
  s.TextColor(14);
  EXPECT_EQ(s.TextAttr(), 0x1E);
  // 132 is 128 + 4, blink and red; over background 1 that gives 0x80 + 0x10 + 0x04 = 0x94.
  s.TextColor(132);
  EXPECT_EQ(s.TextAttr(), 0x94);
  s.ClrScr();
  EXPECT_EQ(s.At(80, 25).attr, 0x94);
}

TEST(Screen, ScreenWriteRunsOnIntoTheNextRowAndLeavesTheConsoleAlone) {
  Screen s;
  s.GotoXY(5, 5);
  s.TextColor(12);
  s.ScreenWrite(78, 1, 14, 1, "abcde");
  EXPECT_EQ(s.TextAt(78, 1, 3), "abc");
  EXPECT_EQ(s.TextAt(1, 2, 2), "de");
  EXPECT_EQ(s.At(1, 2).attr, 0x1E);
  EXPECT_EQ(s.CursorColumn(), 5);
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.TextAttr(), 0x0C);
  s.ScreenWrite(1, 3, 15, 0, std::string(100, 'x'));  // only the first 80 characters
  EXPECT_EQ(s.RowText(4), std::string(80, ' '));
  s.ScreenWrite(79, 25, 15, 0, "xyz");  // nothing past the last cell
  EXPECT_EQ(s.TextAt(79, 25, 2), "xy");
  s.ScreenWriteCentred(10, 15, 0, " Debug Window ");  // 40 - 14 div 2 = 33
  EXPECT_EQ(s.TextAt(33, 10, 14), " Debug Window ");
  EXPECT_EQ(KitAttribute(132, 3), 0xB4);
}

TEST(Screen, WindowsStackAndRestore) {
  Screen s;
  s.ScreenWrite(1, 1, 15, 0, std::string(80, 'a'));
  const Screen::Grid before = s.cells();
  s.WindowOpen(1, 1, 10, 3, 9, 0, 1);
  EXPECT_EQ(s.TextAt(1, 1, 10), "┌────────┐");
  EXPECT_EQ(s.TextAt(1, 2, 10), "│        │");
  EXPECT_EQ(s.TextAt(1, 3, 10), "└────────┘");
  EXPECT_EQ(s.At(5, 2).attr, 0x09);
  // Overlaps the first window, so closing it must bring back that window's cells, not the original
  // screen.
  s.WindowOpen(5, 2, 20, 5, 3, 0, 1);
  s.WindowClose();
  EXPECT_EQ(s.TextAt(1, 2, 10), "│        │");
  s.WindowClose();
  EXPECT_EQ(s.cells(), before);
  s.WindowClose();  // none open: nothing happens
  EXPECT_EQ(s.cells(), before);
  // Past ten saved windows a window is drawn but not saved.
  for (int i = 0; i < 11; ++i) s.WindowOpen(1, 1, 3, 3, 9, 0, 1);
  EXPECT_EQ(s.OpenWindows(), 10);
  // The eleventh window covered the same square and saved nothing, so ten closes still end at the
  // first saved copy.
  for (int i = 0; i < 10; ++i) s.WindowClose();
  EXPECT_EQ(s.cells(), before);
}

}  // namespace
}  // namespace cirra::testing
