// The bulletins of a run replace yesterday's all at once; a bulletin that
// is a link keeps its link.
#include <gtest/gtest.h>

#include <filesystem>

#include "bulletin/test/rig.h"
#include "platform/stop.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;

TEST(BulletinSet, AFailurePartWayLeavesEveryOldBulletin) {
  BulletinRig rig(2);
  rig.Requests({"ZFP MIA A First", "ZFP MIA B Second", "ZFP MIA C Third"});
  for (const char* base : {"A", "B", "C"}) {
    rig.Capture(base, {"TONIGHT"});
    // Old text that no new bulletin would hold, so finding it after the run shows that the file
    // was not replaced.
    WriteBytes(std::string("BULL/") + base + ".BBS", "yesterday\r\n");
  }
  // The third bulletin cannot be written: its name is a directory.
  fs::remove("BULL/C.BBS");
  fs::create_directory("BULL/C.BBS");
  // 5 is the DOS code for access denied.
  EXPECT_EQ(DosErrorOf([&] { CreateBulletins(rig.ctx); }), 5);
  EXPECT_EQ(rig.Bulletin("A.BBS"), "yesterday\r\n");
  EXPECT_EQ(rig.Bulletin("B.BBS"), "yesterday\r\n");
  // The three entries are A.BBS, B.BBS and the directory C.BBS; a fourth would be a leftover.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator("BULL")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3u) << "a temporary file was left behind";
}

TEST(BulletinSet, TwoRequestsOfOneBaseNameEndAsOneFile) {
  BulletinRig rig(1);
  // The two names differ only in case, and the one capture, ZONE, serves both requests.
  rig.Requests({"ZFP MIA ZONE First", "ZFP MIA zone Second"});
  rig.Capture("ZONE", {"TONIGHT"});
  CreateBulletins(rig.ctx);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("BULL")) names.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no set order.
  std::sort(names.begin(), names.end());
  // Style 1 writes an .ANS and an .ASC per base name, so keeping the case apart would leave four
  // files here.
  EXPECT_EQ(names, (std::vector<std::string>{"ZONE.ANS", "ZONE.ASC"}));
  EXPECT_EQ(rig.BulletinLines("ZONE.ASC").at(0), "Second");
}

TEST(BulletinSet, ALinkedBulletinKeepsItsLink) {
  BulletinRig rig(1);
  fs::create_directories("BBS/TEXT");
  WriteBytes("BBS/TEXT/WX.ANS", "yesterday\r\n");
  // A relative target counts from the link's own directory, BULL, hence the "../".
  fs::create_symlink("../BBS/TEXT/WX.ANS", "BULL/ZONE.ANS");
  // This target does not exist yet: the run has to create WX.ASC through a dangling link.
  fs::create_symlink(fs::absolute("BBS/TEXT/WX.ASC"), "BULL/ZONE.ASC");
  rig.Requests({"ZFP MIA ZONE Miami"});
  rig.Capture("ZONE", {"TONIGHT"});
  CreateBulletins(rig.ctx);
  EXPECT_TRUE(fs::is_symlink("BULL/ZONE.ANS"));
  EXPECT_TRUE(fs::is_symlink("BULL/ZONE.ASC"));
  EXPECT_EQ(SplitCrLf(ReadBytes("BBS/TEXT/WX.ANS")).at(0), "\x1b[0;1;31mMiami");
  EXPECT_EQ(SplitCrLf(ReadBytes("BBS/TEXT/WX.ASC")).at(0), "Miami");
}

}  // namespace
}  // namespace cirra::testing
