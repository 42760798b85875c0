// The clean-up after the bulletin phase.
#include <gtest/gtest.h>

#include "bulletin/test/rig.h"
#include "platform/stop.h"

namespace cirra::testing {
namespace {

TEST(CleanUp, DeletesWorkAndCaptureFilesAndTranscriptUnlessKept) {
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
  EXPECT_EQ(DosErrorOf([&] { CleanUp(rig.ctx); }), 2);
  EXPECT_FALSE(Exists("ZONE.TMP"));  // deleted before the failure
  EXPECT_TRUE(Exists("TAMPA.TMP"));  // not reached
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

}  // namespace
}  // namespace cirra::testing
