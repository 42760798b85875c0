// The clean-up after the bulletin phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bulletin/test/rig.h"
#include "platform/stop.h"
#include "run/colour_file.h"

namespace cirra::testing {
namespace {

TEST(CleanUp, DeletesCaptureFilesAndTranscriptUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "KeepTrans on" : "KeepTrans off");
    BulletinRig rig(1);
    rig.ctx.settings.KeepTrans = keep;
    rig.Requests({"ZFP MIA ZONE Miami", "REC TPA TAMPA Tampa"});
    rig.Capture("ZONE", {"A"});
    rig.Capture("TAMPA", {"B"});
    CreateBulletins(rig.ctx);
    CleanUp(rig.ctx);
    for (const char* gone : {"ZONE.TMP", "ZONE.$$$", "TAMPA.TMP", "TAMPA.$$$"}) EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_EQ(Exists("LASTCALL.QVZ"), keep);
    for (const char* kept : {"BULL/ZONE.ANS", "BULL/ZONE.ASC", "BULL/TAMPA.ANS", "BULL/TAMPA.ASC"})
      EXPECT_TRUE(Exists(kept)) << kept;
  }
}

// Two requests of one base name share their files: the second finds them
// already deleted by this clean-up, which is no failure (a stop here would
// end a complete run with an error and the modem off hook).
TEST(CleanUp, DuplicateBaseNameIsNoFailure) {
  BulletinRig rig(2);
  rig.Requests({"ZFP MIA ZONE Miami", "ZFP TPA zone Tampa"});
  rig.Capture("ZONE", {"A"});
  CreateBulletins(rig.ctx);
  CleanUp(rig.ctx);
  EXPECT_FALSE(Exists("ZONE.TMP"));
  EXPECT_FALSE(Exists("ZONE.$$$"));
  EXPECT_FALSE(Exists("LASTCALL.QVZ"));
  // Both requests wrote the one bulletin; the second title won.
  EXPECT_EQ(rig.BulletinLines("ZONE.BBS")[0], "@0C@Tampa");
}

TEST(CleanUp, MissingFileStopsTheRunThere) {
  BulletinRig rig(2);
  rig.Requests({"ZFP MIA ZONE Miami", "ZFP TPA TAMPA Tampa"});
  rig.Capture("ZONE", {"A"});
  rig.Capture("TAMPA", {"B"});
  CreateBulletins(rig.ctx);
  std::filesystem::remove("ZONE.$$$");
  EXPECT_FALSE(Exists("ZONE.TMP"));  // the passes wrote no work file
  EXPECT_EQ(DosErrorOf([&] { CleanUp(rig.ctx); }), 2);
  EXPECT_TRUE(Exists("TAMPA.$$$"));  // not reached
  EXPECT_TRUE(Exists("LASTCALL.QVZ"));
}

TEST(CleanUp, MissingTranscriptStopsTheRun) {
  BulletinRig rig(2);
  rig.Requests({"!END!"});
  std::filesystem::remove("LASTCALL.QVZ");
  EXPECT_THROW(CleanUp(rig.ctx), IoFailure);
}

TEST(CleanUp, EmptyRequestListTouchesOnlyTheTranscript) {
  BulletinRig rig(1);
  rig.Requests({"!END!", "ZFP MIA ZONE Miami"});
  CreateBulletins(rig.ctx);
  CleanUp(rig.ctx);
  EXPECT_TRUE(std::filesystem::is_empty("BULL"));
  EXPECT_FALSE(Exists("LASTCALL.QVZ"));
}

// LowerExt: every bulletin (and Style 1's plain copy) takes its extension
// in lower case, and replaces yesterday's of the name in upper case; a
// bulletin of another style of the same base name is none of this run's.
// Without it the names stay as they were found (old behaviour).
TEST(LowerExt, ExtensionsInLowerCaseReplaceYesterdaysUpperCase) {
  struct Case {
    int style;
    bool lower;
    std::vector<std::string> before, after;  // the bulletin directory
  } cases[] = {
      {1, true, {"ZONE.ANS", "ZONE.ASC"}, {"ZONE.ans", "ZONE.asc"}},
      {9, true, {"ZONE.ANS", "ZONE.ASC"}, {"ZONE.ANS", "ZONE.asc"}},
      {5, true, {}, {"ZONE.cus"}},
      {3, true, {}, {"ZONE"}},
      {10, false, {"zone.msg"}, {"zone.msg"}},
      {10, false, {}, {"ZONE.MSG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Style " + std::to_string(c.style) + (c.lower ? ", LowerExt" : ""));
    BulletinRig rig(c.style);
    rig.ctx.settings.LowerExt = c.lower;
    if (c.style == 5) {
      WriteBytes("QVCOLOR.DAT", CrLf({"<T>", "<B>", "<C>", "<S>", "<*>", "CUS", "<P>"}));
      LoadCustomColours(rig.ctx);
    }
    for (const std::string& old : c.before) WriteBytes("BULL/" + old, "yesterday");
    rig.Requests({"ZFP MIA ZONE Miami"});
    rig.Capture("ZONE", {"A"});
    CreateBulletins(rig.ctx);
    CleanUp(rig.ctx);
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator("BULL")) after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.after);
    EXPECT_NE(ReadBytes("BULL/" + c.after.back()), "yesterday");
    EXPECT_FALSE(Exists("ZONE.TMP"));
    EXPECT_FALSE(Exists("ZONE.$$$"));
  }
}

}  // namespace
}  // namespace cirra::testing
