// A real BBS viewer reads what we write: ansilove renders a Style 1 (ANSI)
// and a Style 3 (PCBoard @X codes) bulletin, and the title comes out light
// red, the body in another colour.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <set>
#include <tuple>

#include "bulletin/test/rig.h"
#include "testkit/png_image.h"

namespace cirra::testing {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kLightRed{255, 85, 85};
constexpr int kCellWidth = 8, kCellHeight = 16;  // ansilove's 80x25 font

// The colours drawn (all but the black background) in text row `row`
// (0-based), columns 0 to columns - 1.
std::set<Rgb> InkOfCells(const Image& image, int row, int columns) {
  std::set<Rgb> ink;
  for (int y = row * kCellHeight; y < (row + 1) * kCellHeight && y < image.height; ++y)
    for (int x = 0; x < columns * kCellWidth && x < image.width; ++x)
      if (image.At(x, y) != kBlack) ink.insert(image.At(x, y));
  return ink;
}

TEST(Ansilove, TitleIsDrawnInLightRed) {
  if (std::system("command -v ansilove >/dev/null 2>&1") != 0) GTEST_SKIP() << "ansilove is not installed";
  struct Case {
    int style;
    std::string file, type;
  } cases[] = {{1, "ZONE.ANS", "ans"}, {3, "ZONE", "pcb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BulletinRig rig(c.style);
    rig.Requests({"ZFP MIA ZONE Miami Zone Forecast"});
    rig.Capture("ZONE", {"SOUTH FLORIDA ZONES", "$$", ".TONIGHT...CLEAR."});
    CreateBulletins(rig.ctx);
    const std::string png = c.file + ".png";
    const std::string command = "ansilove -q -t " + c.type + " -o " + png + " BULL/" + c.file;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Image image = ReadPng(png);
    ASSERT_GT(image.width, 0) << "unreadable " << png;
    EXPECT_EQ(InkOfCells(image, 0, 19), std::set<Rgb>{kLightRed});  // "Miami Zone Forecast"
    const std::set<Rgb> body = InkOfCells(image, 3, 19);            // "South Florida Zones"
    EXPECT_FALSE(body.empty());
    EXPECT_FALSE(body.contains(kLightRed));
  }
}

}  // namespace
}  // namespace cirra::testing
