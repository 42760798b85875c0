// The status monitor image, its fields and markers, the debug window and
// the Esc abort, checked cell by cell.
#include <gtest/gtest.h>

#include <string>

#include "platform/stop.h"
#include "run/context.h"
#include "run/exits.h"
#include "run/status_monitor.h"
#include "testkit/machine.h"

namespace cirra::testing {
namespace {

struct Monitor {
  TestMachine m;
  RunContext ctx{m.platform()};
  Screen& s = m.screen;
  Monitor() {
    ctx.settings.ComPort = 2;
    ctx.settings.BaudRate = -27136;  // BaudRate 38400 as the settings hold it
    ShowStatusMonitor(ctx);
  }
};

// Runs of equal attribute: text at (column, row).
struct Expect {
  int column, row;
  const char* text;
  std::uint8_t attr;
};

// Every cell outside the debug window's interior (columns 2-79, rows 20-23)
// is as it was.
::testing::AssertionResult SameOutsideInterior(const Screen& s, const Screen::Grid& was) {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      bool inside = row >= 20 && row <= 23 && col >= 2 && col <= 79;
      if (!inside && !(s.At(col, row) == was[static_cast<std::size_t>((row - 1) * 80 + col - 1)]))
        return ::testing::AssertionFailure() << "cell " << col << "," << row << " changed";
    }
  return ::testing::AssertionSuccess();
}

TEST(StatusMonitor, ImageCellsAndFields) {
  Monitor mon;
  const Expect cells[] = {
      {1, 1, " ", 0x1F},
      {36, 1, "Cirra v", 0x1E},
      {43, 1, "2.3", 0x1E},
      {80, 1, " ", 0x0F},
      {2, 3, "█", 0x0F},
      {3, 3, "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀", 0x3F},
      {34, 3, "▀", 0x7F},
      {3, 4, "  ", 0x3F},
      {5, 4, "·· Cirra Status Monitor ··   ", 0x34},
      {34, 4, "█", 0x07},
      {54, 4, "─══ ", 0x0B},
      {58, 4, "Legend ", 0x0C},
      {65, 4, "══─", 0x0B},
      {3, 5, "                               ", 0x3F},
      {51, 5, "┌───────────────────┐", 0x0B},
      {4, 6, "Modem Init ··············  ", 0x31},
      {4, 8, "Connect    ··············  ", 0x31},
      {4, 10, "Request Reports ·········  ", 0x31},
      {4, 12, "Modem Offhook ···········  ", 0x31},
      {4, 14, "Clean Up ················  ", 0x31},
      {51, 6, "│", 0x0B},
      {52, 6, "■", 0x04},
      {52, 7, "■", 0x84},
      {52, 8, "■", 0x02},
      {54, 7, "··", 0x08},
      {57, 6, "Pending Action", 0x0E},
      {57, 7, "In Progress", 0x0E},
      {57, 8, "Finished", 0x0E},
      {71, 8, "│", 0x0B},
      {51, 9, "└───────────────────┘", 0x0B},
      {47, 10, "Current City/Report:  ■■■/■■■", 0x0B},
      {44, 15, "Port Number:", 0x0E},
      {58, 15, "2", 0x0E},
      {5, 16, "Press <Esc> To Abort Cirra!  ", 0x3E},
      {46, 16, "Baud Rate:", 0x0E},
      {58, 16, "-27136", 0x0E},
      {2, 17, "▀", 0x7F},
      {3, 17, "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀", 0x73},
      {34, 17, " ", 0x73},
  };
  for (const Expect& e : cells) {
    std::string glyphs;
    int n = 0;
    for (std::size_t i = 0; i < std::string_view(e.text).size(); ++i)
      if ((static_cast<unsigned char>(e.text[i]) & 0xC0) != 0x80) ++n;
    EXPECT_EQ(mon.s.TextAt(e.column, e.row, n), e.text) << e.column << "," << e.row;
    for (int i = 0; i < n; ++i) EXPECT_EQ(mon.s.At(e.column + i, e.row).attr, e.attr) << e.column + i << "," << e.row;
  }
  // Every step row: panel edge, label, pending marker, right edge.
  for (int row = 6; row <= 14; ++row) {
    EXPECT_EQ(mon.s.TextAt(2, row, 2), "█ ");
    EXPECT_EQ(mon.s.At(3, row).attr, 0x3F);
    EXPECT_EQ(mon.s.TextAt(31, row, 4), "■  █");
    EXPECT_EQ(mon.s.At(31, row).attr, 0x34);
    EXPECT_EQ(mon.s.At(34, row).attr, 0x07);
  }
  EXPECT_EQ(mon.s.TextAt(36, 1, 10), "Cirra v2.3");
  // Rows 2 and 18-25 are blank, white on black.
  for (int row : {2, 18, 19, 20, 24, 25})
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(mon.s.At(col, row), (Cell{' ', 0x0F})) << col << "," << row;
}

// Collects what a log would show.
struct LogLines : ConsoleSink {
  std::string text;
  void ConsoleText(std::string_view cp437) override { text += Cp437ToUtf8(cp437); }
  void ConsoleNote(std::string_view cp437) override { text += "[" + Cp437ToUtf8(cp437) + "]"; }
};

TEST(StatusMonitor, MarkersMoveForward) {
  Monitor mon;
  LogLines log;
  mon.s.SetSink(&log);
  MarkStep(mon.ctx, StatusStep::kModemInit, StepState::kInProgress);
  EXPECT_EQ(mon.s.At(31, 6), (Cell{254, 0xB4}));
  MarkStep(mon.ctx, StatusStep::kModemInit, StepState::kFinished);
  EXPECT_EQ(mon.s.At(31, 6), (Cell{254, 0x3A}));
  MarkStep(mon.ctx, StatusStep::kCleanUp, StepState::kFinished);
  EXPECT_EQ(mon.s.At(31, 14), (Cell{254, 0x3A}));
  EXPECT_EQ(mon.s.At(31, 13), (Cell{254, 0x34}));
  // Without a terminal the log follows the steps.
  EXPECT_EQ(log.text, "[■ Modem Init: in progress][■ Modem Init: finished][■ Clean Up: finished]");
  ShowCurrentRequest(mon.ctx, "MIA", "SA");
  EXPECT_TRUE(log.text.ends_with("[Current City/Report:  MIA/SA]"));
  mon.s.SetSink(nullptr);
}

TEST(StatusMonitor, CurrentRequestFieldsOverlap) {
  struct Step {
    const char* city;
    const char* type;
    const char* shows;  // columns 69-76
  };
  // One sequence of requests on one monitor: each leaves on the row what
  // a shorter write does not cover, for the next.
  const Step steps[] = {
      {"MIA", "SA", "MIA/SA  "},   {"MI", "FT", "MIA/FT  "},  // a shorter city leaves the longer one's tail
      {"MIAMI", "SA", "MIAMSA  "},                            // five characters run over the "/"
      {"ORL", "SAXX", "ORLMSAXX"},                            // MIAMI's tail stays; a four-character type reaches 76
      {"ORL", "FT", "ORLMFT X"},                              // only 73-75 are blanked
  };
  Monitor mon;
  for (const Step& st : steps) {
    ShowCurrentRequest(mon.ctx, Text(std::string_view(st.city)), Text(std::string_view(st.type)));
    EXPECT_EQ(mon.s.TextAt(69, 10, 8), st.shows) << st.city << " " << st.type;
  }
  EXPECT_EQ(mon.s.At(69, 10).attr, 0x0E);
  EXPECT_EQ(mon.s.At(75, 10).attr, 0x00);  // blanked black on black
  // A two-character city over the placeholders keeps the last "■".
  Monitor fresh;
  ShowCurrentRequest(fresh.ctx, "MI", "SA");
  EXPECT_EQ(fresh.s.TextAt(69, 10, 7), "MI■/SA ");
}

TEST(StatusMonitor, NoDebugWindowWindowCloseChangesNothing) {
  Monitor mon;
  const Screen::Grid before = mon.s.cells();
  mon.s.WindowClose();
  EXPECT_EQ(mon.s.cells(), before);
}

TEST(DebugWindow, WrapsAndScrollsInsideRows20To23) {
  Monitor mon;
  const Screen::Grid before = mon.s.cells();
  OpenDebugWindow(mon.ctx);
  auto line = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "─";
    return out;
  };
  EXPECT_EQ(mon.s.RowText(19), "┌" + line(31) + " Debug Window " + line(33) + "┐");
  EXPECT_EQ(mon.s.RowText(24), "└" + line(78) + "┘");
  EXPECT_EQ(mon.s.At(2, 19).attr, 0x03);
  EXPECT_EQ(mon.s.TextAt(33, 19, 14), " Debug Window ");
  EXPECT_EQ(mon.s.At(33, 19).attr, 0x0E);
  EXPECT_EQ(mon.s.At(1, 20), (Cell{179, 0x03}));
  EXPECT_EQ(mon.s.At(40, 21), (Cell{' ', 0x03}));
  EXPECT_EQ(mon.s.CursorColumn(), 2);
  EXPECT_EQ(mon.s.CursorRow(), 20);
  const Screen::Grid framed = mon.s.cells();

  // Received text: five lines and a long one that wraps at column 79.
  mon.s.TextColor(14);
  for (int i = 1; i <= 5; ++i) mon.s.Write("line " + std::to_string(i) + "\r\n");
  mon.s.Write(std::string(78, 'w') + "xy");
  EXPECT_EQ(mon.s.TextAt(2, 20, 6), "line 4");
  EXPECT_EQ(mon.s.TextAt(2, 21, 6), "line 5");
  EXPECT_EQ(mon.s.TextAt(2, 22, 78), std::string(78, 'w'));
  EXPECT_EQ(mon.s.TextAt(2, 23, 3), "xy ");
  EXPECT_EQ(mon.s.At(2, 23).attr, 0x0E);
  EXPECT_TRUE(SameOutsideInterior(mon.s, framed));
  // Closing gives back the rows under it.
  mon.s.WindowClose();
  EXPECT_EQ(mon.s.cells(), before);
}

TEST(EscAbort, InsideTheDebugWindowClearsOnlyItsInterior) {
  Monitor mon;
  OpenDebugWindow(mon.ctx);
  mon.s.Write("received text\r\nmore");
  const Screen::Grid framed = mon.s.cells();
  mon.m.keyboard.PressAt(0, 'x');
  mon.ctx.CheckEsc();  // any other key is read and dropped
  EXPECT_FALSE(mon.m.keyboard.KeyPressed());
  mon.m.keyboard.PressAt(0, 27);
  EXPECT_EQ(testing::RunStep([&] { mon.ctx.CheckEsc(); }), 1);
  const Screen& s = mon.s;
  EXPECT_EQ(s.TextAt(1, 1, 26), "User Abort: <Esc> Pressed!");
  EXPECT_EQ(s.At(1, 1).attr, 0x0F);
  EXPECT_EQ(s.At(27, 1).attr, 0x1E);  // the rest of the title row stays
  EXPECT_EQ(s.TextAt(36, 1, 10), "Cirra v2.3");
  EXPECT_EQ(s.TextAt(2, 20, 78), std::string(78, ' '));
  EXPECT_EQ(s.TextAt(2, 21, 33), "Cirra exiting with error level 1!");
  EXPECT_EQ(s.TextAt(2, 22, 78), std::string(78, ' '));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(mon.m.waiter.pauses().back(), 3000);
  Screen::Grid title_written = framed;
  for (int col = 1; col <= 26; ++col) title_written[static_cast<std::size_t>(col - 1)] = s.At(col, 1);
  EXPECT_TRUE(SameOutsideInterior(s, title_written));
}

TEST(EscAbort, WithoutTheDebugWindowClearsTheScreen) {
  Monitor mon;
  mon.s.SetWindow(1, 1, 80, 24);
  mon.s.TextColor(14);
  mon.m.keyboard.PressAt(0, 27);
  EXPECT_THROW(AbortByUser(mon.ctx), ProgramStop);
  EXPECT_EQ(mon.s.RowText(1), "User Abort: <Esc> Pressed!" + std::string(54, ' '));
  EXPECT_EQ(mon.s.TextAt(1, 2, 33), "Cirra exiting with error level 1!");
  EXPECT_EQ(mon.s.At(1, 2).attr, 0x0E);
  EXPECT_EQ(mon.s.RowText(10), std::string(80, ' '));
}

}  // namespace
}  // namespace cirra::testing
