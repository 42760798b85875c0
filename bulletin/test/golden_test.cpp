// Each style's bulletin of one capture, byte for byte against expected
// files worked out from the rules (golden/README.md tells how).
#include <gtest/gtest.h>

#include <filesystem>

#include "bulletin/test/rig.h"
#include "run/colour_file.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
const fs::path kGolden = CIRRA_GOLDEN_DIR;

struct GoldenCase {
  int style;
  std::vector<std::string> files;  // bulletin files of the request ZONE
};

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, BulletinMatchesExpectedBytes) {
  const GoldenCase& c = GetParam();
  BulletinRig rig(c.style);
  fs::copy_file(kGolden / "ZONE.$$$", "ZONE.$$$");
  fs::copy_file(kGolden / "REPORTS.DAT", "REPORTS.DAT");
  if (c.style == 5) {
    fs::copy_file(kGolden / "QVCOLOR.DAT", "QVCOLOR.DAT");
    LoadCustomColours(rig.ctx);
  }
  CreateBulletins(rig.ctx);
  CleanUp(rig.ctx);

  for (const auto& name : c.files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rig.Bulletin(name), ReadBytes(kGolden / "expected" / ("style" + std::to_string(c.style)) / name));
  }
  // Nothing else in the bulletin directory (no temporary file left), and
  // no work or capture file in the current directory.
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator("BULL")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, c.files.size());
  EXPECT_FALSE(Exists("ZONE.TMP"));
  EXPECT_FALSE(Exists("ZONE.$$$"));
  EXPECT_FALSE(Exists("LASTCALL.QVZ"));
}

INSTANTIATE_TEST_SUITE_P(Styles, GoldenTest,
                         ::testing::Values(GoldenCase{1, {"ZONE.ANS", "ZONE.ASC"}}, GoldenCase{2, {"ZONE.BBS"}},
                                           GoldenCase{3, {"ZONE"}}, GoldenCase{4, {"ZONE.TXT"}},
                                           GoldenCase{5, {"ZONE.CUS"}}, GoldenCase{6, {"ZONE.TXT"}},
                                           GoldenCase{7, {"ZONE.ASC"}}, GoldenCase{8, {"ZONE.MEC"}},
                                           GoldenCase{9, {"ZONE.ASC"}}, GoldenCase{10, {"ZONE.MSG"}},
                                           GoldenCase{11, {"ZONE.ASC"}}),
                         [](const auto& test) { return "Style" + std::to_string(test.param.style); });

}  // namespace
}  // namespace cirra::testing
