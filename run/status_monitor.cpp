#include "run/status_monitor.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/kit.h"
#include "run/context.h"
#include "run/version.h"

namespace cirra {

using namespace literals;

namespace {

// The monitor's screen image: 25 rows of 80 cells in reading order, each
// cell its CP437 character byte followed by its attribute byte, as the PC
// text page holds them. It is built at compile time from the runs below;
// every cell that no run names is a blank, white on black.
struct Run {
  int row, column;
  std::string_view text;  // CP437
  std::uint8_t attr;
};

// The nine step labels, rows 6-14: a dot leader and two blanks make each 27.
constexpr std::string_view kStepLabels[9] = {
    "Modem Init ··············  "_cp, "Dial Out   ··············  "_cp, "Connect    ··············  "_cp,
    "Log In     ··············  "_cp, "Request Reports ·········  "_cp, "Log Out ·················  "_cp,
    "Modem Offhook ···········  "_cp, "Create Bulletins ········  "_cp, "Clean Up ················  "_cp,
};

constexpr std::string_view kBlanks31 = "                               ";
constexpr std::string_view kUpperHalf31 = "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"_cp;
constexpr std::string_view kBlanks78 = "                                                                              ";

constexpr Run kFixedRuns[] = {
    // Title row: the version text goes into columns 43-45 at run time.
    {1, 1, " ", 0x1F},
    {1, 2, kBlanks78, 0x1E},
    {1, 3, "Weather bulletins for your BBS", 0x1E},
    {1, 36, "Cirra v", 0x1E},
    {1, 48, "Linux edition  -  unattended run", 0x1E},
    // The panel's top edge and heading.
    {3, 2, "█"_cp, 0x0F},
    {3, 3, kUpperHalf31, 0x3F},
    {3, 34, "▀"_cp, 0x7F},
    {4, 2, "█"_cp, 0x0F},
    {4, 3, "  ", 0x3F},
    {4, 5, "·· Cirra Status Monitor ··   "_cp, 0x34},
    {4, 34, "█"_cp, 0x07},
    {5, 2, "█"_cp, 0x0F},
    {5, 3, kBlanks31, 0x3F},
    {5, 34, "█"_cp, 0x07},
    // The legend box.
    {4, 54, "─══ "_cp, 0x0B},
    {4, 58, "Legend ", 0x0C},
    {4, 65, "══─"_cp, 0x0B},
    {5, 51, "┌───────────────────┐"_cp, 0x0B},
    {6, 51, "│"_cp, 0x0B},
    {6, 52, "■"_cp, 0x04},
    {6, 54, "··"_cp, 0x08},
    {6, 57, "Pending Action", 0x0E},
    {6, 71, "│"_cp, 0x0B},
    {7, 51, "│"_cp, 0x0B},
    {7, 52, "■"_cp, 0x84},
    {7, 54, "··"_cp, 0x08},
    {7, 57, "In Progress", 0x0E},
    {7, 71, "│"_cp, 0x0B},
    {8, 51, "│"_cp, 0x0B},
    {8, 52, "■"_cp, 0x02},
    {8, 54, "··"_cp, 0x08},
    {8, 57, "Finished", 0x0E},
    {8, 71, "│"_cp, 0x0B},
    {9, 51, "└───────────────────┘"_cp, 0x0B},
    // Below the steps: the port fields' labels, the Esc hint, the bottom edge.
    {15, 2, "█"_cp, 0x0F},
    {15, 3, kBlanks31, 0x3F},
    {15, 34, "█"_cp, 0x07},
    {15, 44, "Port Number:", 0x0E},
    {16, 2, "█"_cp, 0x0F},
    {16, 3, "  ", 0x3F},
    {16, 5, "Press <Esc> To Abort Cirra!  ", 0x3E},
    {16, 34, "█"_cp, 0x07},
    {16, 46, "Baud Rate:", 0x0E},
    {17, 2, "▀"_cp, 0x7F},
    {17, 3, "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"_cp, 0x73},
    {17, 34, " ", 0x73},
};

using Image = std::array<std::uint8_t, kScreenColumns * kScreenRows * 2>;

constexpr void Paint(Image& image, int row, int column, std::string_view text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t cell = static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1) + i;
    image[cell * 2] = static_cast<std::uint8_t>(text[i]);
    image[cell * 2 + 1] = attr;
  }
}

constexpr Image BuildImage() {
  Image image{};
  for (std::size_t cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
    image[cell * 2] = ' ';
    image[cell * 2 + 1] = 0x0F;
  }
  for (const Run& run : kFixedRuns) Paint(image, run.row, run.column, run.text, run.attr);
  for (int step = 1; step <= 9; ++step) {
    int row = 5 + step;
    Paint(image, row, 2, "█"_cp, 0x0F);
    Paint(image, row, 3, " ", 0x3F);
    Paint(image, row, 4, kStepLabels[step - 1], 0x31);
    Paint(image, row, 31, "■"_cp, 0x34);  // pending
    Paint(image, row, 32, "  ", 0x34);
    Paint(image, row, 34, "█"_cp, 0x07);
  }
  return image;
}

constexpr bool LabelsFit() {
  for (std::string_view label : kStepLabels)
    if (label.size() != 27) return false;
  return true;
}
static_assert(LabelsFit(), "every step label fills columns 4-30");

}  // namespace

// The 4,000 bytes of the monitor's screen image.
constexpr Image kStatusMonitorImage = BuildImage();

void ShowStatusMonitor(RunContext& ctx) {
  Screen::Grid grid;
  for (std::size_t cell = 0; cell < grid.size(); ++cell)
    grid[cell] = Cell{kStatusMonitorImage[cell * 2], kStatusMonitorImage[cell * 2 + 1]};
  ctx.screen.Load(grid);
  ctx.screen.ScreenWrite(47, 10, kLightCyan, kBlack, "Current City/Report:  ■■■/■■■"_cp);
  ctx.screen.ScreenWrite(43, 1, kYellow, kBlue, kProgramVersion);
  ctx.screen.ScreenWrite(58, 16, kYellow, kBlack, NumberToText(ctx.settings.BaudRate));
  ctx.screen.ScreenWrite(58, 15, kYellow, kBlack, NumberToText(ctx.settings.ComPort));
}

namespace {

// The step's name without its dot leader, for the log.
std::string_view StepName(StatusStep step) {
  std::string_view label = kStepLabels[static_cast<int>(step) - 1];
  return TrimEnd(label.substr(0, label.find("·"_cp)));
}

}  // namespace

void MarkStep(RunContext& ctx, StatusStep step, StepState state) {
  int row = 5 + static_cast<int>(step);
  bool finished = state == StepState::kFinished;
  if (finished) ctx.screen.ScreenWrite(31, row, kLightGreen, kCyan, "■"_cp);
  else ctx.screen.ScreenWrite(31, row, Blinking(kRed), kCyan, "■"_cp);
  // Without a terminal the log shows the monitor's progress.
  ctx.screen.Note("■ "_t + StepName(step) + (finished ? Text(": finished") : Text(": in progress")));
}

void ShowCurrentRequest(RunContext& ctx, const Text& city, const Text& type) {
  ctx.screen.ScreenWrite(73, 10, kBlack, kBlack, "   ");
  ctx.screen.ScreenWrite(69, 10, kYellow, kBlack, city);
  ctx.screen.ScreenWrite(73, 10, kYellow, kBlack, type);
  ctx.screen.Note(Text("Current City/Report:  ") + city + "/" + type);
}

void OpenDebugWindow(RunContext& ctx) {
  ctx.screen.WindowOpen(1, 19, 80, 24, kCyan, kBlack, 1);
  ctx.screen.ScreenWriteCentred(19, kYellow, kBlack, " Debug Window ");
  ctx.screen.SetWindow(2, 20, 79, 23);
}

}  // namespace cirra
