// Faults of the bulletin phase: a full disk, a missing bulletin directory,
// a missing or odd colour file, a style with no bulletin.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "bulletin/styles.h"
#include "bulletin/test/rig.h"
#include "platform/stop.h"
#include "run/colour_file.h"

namespace cirra::testing {
namespace {

// The screen's rows as text, for checking a message.
std::string ScreenText(const Screen& screen) {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) out += screen.RowText(row) + "\n";
  return out;
}

// A full disk while a bulletin is written: the input/output failure stop
// (DOS 101), and the bulletin of the run before is still whole.
TEST(BulletinFaults, FullDiskKeepsThePreviousBulletin) {
  BulletinRig rig(2);
  rig.Requests({"ZFP MIA ZONE Miami"});
  std::vector<std::string> body(100, std::string(30, 'W'));
  rig.Capture("ZONE", body);
  WriteBytes("BULL/ZONE.BBS", "the bulletin of yesterday\r\n");
  // The bulletin (about 4,200 bytes) does not fit under the limit.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{3800, 3800};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(DosErrorOf([&] { CreateBulletins(rig.ctx); }));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_FALSE(Exists("ZONE.TMP"));  // the work file is never written
  EXPECT_EQ(ReadBytes("BULL/ZONE.BBS"), "the bulletin of yesterday\r\n");
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator("BULL")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST(BulletinFaults, MissingBulletinDirectoryIsPathNotFound) {
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    BulletinRig rig(style);
    rig.ctx.settings.BullPath = "NOWHERE\\";
    rig.Requests({"ZFP MIA ZONE Miami"});
    rig.Capture("ZONE", {"A"});
    EXPECT_EQ(DosErrorOf([&] { CreateBulletins(rig.ctx); }), 3);
  }
}

// A failure part-way through the requests (a capture gone, the fourth of
// five) leaves every bulletin and plain copy of the run before as it was,
// and no file of tonight's behind: no bulletin, no temporary, no work file.
TEST(BulletinFaults, FailurePartWayLeavesEveryBulletinOfTheRunBefore) {
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    BulletinRig rig(style);
    const std::vector<std::string> extensions = style == 1 ? std::vector<std::string>{".ANS", ".ASC"}
                                                           : std::vector<std::string>{".BBS"};
    std::vector<std::string> requests;
    std::map<std::string, std::string> yesterday;
    for (int i = 0; i < 5; ++i) {
      const std::string base = "R" + std::to_string(i);
      requests.push_back("ZFP MIA " + base + " Report " + std::to_string(i));
      if (i != 3) rig.Capture(base, {"TONIGHT", ".RAIN"});
      for (const auto& ext : extensions) {
        yesterday["BULL/" + base + ext] = "yesterday's " + base + ext + "\r\n";
        WriteBytes("BULL/" + base + ext, yesterday["BULL/" + base + ext]);
      }
    }
    rig.Requests(requests);
    EXPECT_EQ(DosErrorOf([&] { CreateBulletins(rig.ctx); }), 2);
    std::map<std::string, std::string> now;
    for (const auto& e : std::filesystem::directory_iterator("BULL"))
      now["BULL/" + e.path().filename().string()] = ReadBytes(e.path().string());
    EXPECT_EQ(now, yesterday);
    EXPECT_TRUE(rig.ctx.bulletins.empty());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Exists("R" + std::to_string(i) + ".TMP"));
  }
}

TEST(BulletinFaults, MissingCaptureStopsTheCleaning) {
  BulletinRig rig(2);
  rig.Requests({"ZFP MIA ZONE Miami"});
  EXPECT_EQ(DosErrorOf([&] { CreateBulletins(rig.ctx); }), 2);
}

TEST(CustomColourFile, MissingFileEndsTheRunWithItsMessage) {
  BulletinRig rig(5);
  EXPECT_EQ(testing::RunStep([&] { LoadCustomColours(rig.ctx); }), 1);
  EXPECT_EQ(rig.ctx.screen.RowText(1).substr(0, 25), "QVCOLOR.DAT FILE MISSING!");
  EXPECT_EQ(rig.ctx.screen.At(1, 1).attr & 0x0F, 4);  // red
  EXPECT_EQ(rig.ctx.screen.At(1, 2).attr & 0x0F, 15);
  const std::string text = ScreenText(rig.ctx.screen);
  for (const char* line :
       {"You have selected the custom color option, yet no defined",
        "color file exists.  Please create the QVCOLOR.DAT file before", "using the custom color option."})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_TRUE(rig.ctx.screen.CursorVisible());
}

TEST(CustomColourFile, EmptyFileGivesPlainBulletinWithoutExtension) {
  BulletinRig rig(5);
  WriteBytes("QVCOLOR.DAT", "");
  LoadCustomColours(rig.ctx);
  EXPECT_EQ(rig.ctx.colours[5], ".");
  rig.Requests({"ZFP MIA ZONE Miami"});
  rig.Capture("ZONE", {".TODAY...SUNNY"});
  CreateBulletins(rig.ctx);
  auto lines = rig.BulletinLines("ZONE");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Today...sunny");
}

TEST(CustomColourFile, DirectoryOfThatNameIsAnIoFailure) {
  BulletinRig rig(5);
  std::filesystem::create_directory("QVCOLOR.DAT");
  EXPECT_THROW(LoadCustomColours(rig.ctx), IoFailure);
}

TEST(StyleCheck, OnlyStylesOneToElevenPass) {
  for (int style : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
    BulletinRig rig(style);
    EXPECT_NO_THROW(ValidateBulletinStyle(rig.ctx)) << style;
  }
  for (int style : {0, 12, -1, 32767}) {
    SCOPED_TRACE(style);
    BulletinRig rig(style);
    EXPECT_THROW(ValidateBulletinStyle(rig.ctx), ProgramStop);
    const std::string screen = ScreenText(rig.ctx.screen);
    EXPECT_NE(screen.find("INVALID BULLETIN STYLE " + std::to_string(style) + "!"), std::string::npos);
    EXPECT_NE(screen.find("must give a number from 1 to 11:"), std::string::npos);
    EXPECT_NE(screen.find("9 Synchronet Ctrl-A codes"), std::string::npos) << screen;
    EXPECT_NE(screen.find("11 Mystic pipe codes."), std::string::npos) << screen;
    // The bulletin phase refuses it as well, before writing anything.
    rig.Requests({"ZFP MIA ZONE Miami"});
    rig.Capture("ZONE", {"A"});
    EXPECT_THROW(CreateBulletins(rig.ctx), ProgramStop);
    EXPECT_FALSE(Exists("ZONE.TMP"));
  }
}

}  // namespace
}  // namespace cirra::testing
