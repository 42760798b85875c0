// The viewer agrees with ansilove, a renderer BBS art viewers use, on the
// two styles ansilove reads (ANSI and PCBoard's @X codes): the same
// bulletins, made by the program's bulletin phase, drawn both ways, give
// the same picture pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

#include "testkit/machine.h"
#include "testkit/png_image.h"
#include "view/output.h"
#include "view/test/captures.h"
#include "view/viewer.h"

namespace cirra::testing {
namespace {

constexpr int kCellWidth = 8, kCellHeight = 16;

TEST(AnsiloveAgrees, SamePictureForStyles1And3) {
  if (std::system("command -v ansilove >/dev/null 2>&1") != 0) GTEST_SKIP() << "ansilove is not installed";
  struct Case {
    StyleCase style;
    std::string type;  // ansilove's name of the format
  } cases[] = {{{"1", 1, ""}, "ans"}, {{"3", 3, ""}, "pcb"}};
  for (const NamedCapture& capture : Captures()) {
    for (const Case& c : cases) {
      SCOPED_TRACE("capture " + capture.name + ", Style " + c.style.name);
      const Made made = MakeBulletin(c.style, capture.bytes);
      TempDir dir;
      WriteBytes("BULLETIN", made.bulletin);
      ASSERT_EQ(std::system(("ansilove -q -t " + c.type + " -o theirs.png BULLETIN").c_str()), 0);
      const view::ViewResult view = view::ViewBulletin(made.bulletin, made.view);
      std::string error;
      ASSERT_TRUE(view::WritePng(view.grid, "ours.png", error)) << error;
      const Image theirs = ReadPng("theirs.png"), ours = ReadPng("ours.png");
      ASSERT_GT(theirs.width, 0);
      ASSERT_EQ(ours.width, theirs.width);
      ASSERT_EQ(ours.height, theirs.height) << view.grid.Text();
      for (std::size_t i = 0; i < ours.rgb.size(); ++i) {
        if (ours.rgb[i] == theirs.rgb[i]) continue;
        const int pixel = static_cast<int>(i / 3);
        ADD_FAILURE() << "pictures differ first in the cell at column " << pixel % ours.width / kCellWidth + 1
                      << ", row " << pixel / ours.width / kCellHeight + 1 << "\n"
                      << view.grid.Text();
        break;
      }
    }
  }
}

}  // namespace
}  // namespace cirra::testing
