// Files replaced together: nothing takes its name before the commit, names
// are resolved at the rename, links are kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files_linux.h"
#include "platform/stop.h"
#include "testkit/machine.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;

void Write(ReplacementSet& set, std::string_view name, std::string_view bytes) {
  auto file = set.Create(name);
  file->Write(bytes);
  file->Close();
}

// The entries of a directory, temporaries included.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReplacementSet, NothingTakesItsNameBeforeTheCommit) {
  TempDir dir;
  fs::create_directory("BULL");
  WriteBytes("BULL/A.BBS", "old a");
  LinuxFileSystem files;
  {
    auto set = files.CreateSet();
    Write(*set, "BULL\\A.BBS", "new a");
    Write(*set, "BULL\\B.BBS", "new b");
    EXPECT_EQ(ReadBytes("BULL/A.BBS"), "old a");
    EXPECT_FALSE(fs::exists("BULL/B.BBS"));
    set->Commit();
  }
  EXPECT_EQ(ReadBytes("BULL/A.BBS"), "new a");
  EXPECT_EQ(ReadBytes("BULL/B.BBS"), "new b");
  EXPECT_EQ(Entries("BULL"), (std::vector<std::string>{"A.BBS", "B.BBS"}));
  // A set given up (a stop during the phase) drops its temporaries.
  {
    auto set = files.CreateSet();
    Write(*set, "BULL\\A.BBS", "newer a");
    auto open = set->Create("BULL\\C.BBS");
    open->Write("never closed");
  }
  EXPECT_EQ(ReadBytes("BULL/A.BBS"), "new a");
  EXPECT_EQ(Entries("BULL"), (std::vector<std::string>{"A.BBS", "B.BBS"}));
}

TEST(ReplacementSet, AFailedRenameLeavesTheFilesAfterItAsTheyWere) {
  TempDir dir;
  fs::create_directory("BULL");
  for (const char* n : {"A", "B", "C"}) WriteBytes(std::string("BULL/") + n + ".BBS", "old");
  LinuxFileSystem files;
  auto set = files.CreateSet();
  for (const char* n : {"A", "B", "C"}) Write(*set, std::string("BULL\\") + n + ".BBS", "new");
  // B's name has become a directory since its file was written.
  fs::remove("BULL/B.BBS");
  fs::create_directories("BULL/B.BBS/inside");
  EXPECT_EQ(DosErrorOf([&] { set->Commit(); }), 5);
  set.reset();
  EXPECT_EQ(ReadBytes("BULL/A.BBS"), "new");
  EXPECT_EQ(ReadBytes("BULL/C.BBS"), "old");
  EXPECT_EQ(Entries("BULL"), (std::vector<std::string>{"A.BBS", "B.BBS", "C.BBS"}));
}

TEST(ReplacementSet, NamesDifferingInCaseEndAsOneFile) {
  TempDir dir;
  fs::create_directory("BULL");
  LinuxFileSystem files;
  auto set = files.CreateSet();
  Write(*set, "BULL\\Zone.Bbs", "first");
  Write(*set, "BULL\\ZONE.BBS", "second");
  set->Commit();
  EXPECT_EQ(Entries("BULL"), std::vector<std::string>{"Zone.Bbs"});
  EXPECT_EQ(ReadBytes("BULL/Zone.Bbs"), "second");
}

// A name taken as written: yesterday's file of the name in another case is
// replaced by it and goes; a link of the name in another case stays a link.
TEST(ReplacementSet, ANameAsWrittenReplacesItsOtherSpelling) {
  TempDir dir;
  fs::create_directories("bull");
  WriteBytes("bull/ZONE.ASC", "yesterday");
  WriteBytes("bull/OTHER.ASC", "not ours");
  WriteBytes("target.asc", "old");
  fs::create_symlink("../target.asc", "bull/LINKED.ASC");
  LinuxFileSystem files;
  auto set = files.CreateSet();
  for (const char* name : {"BULL\\ZONE.asc", "BULL\\LINKED.asc", "BULL\\NEW.asc", "BULL\\new.asc"}) {
    auto file = set->Create(name, NameCase::kAsWritten);
    file->Write(std::string("tonight ") + name);
    file->Close();
  }
  EXPECT_EQ(ReadBytes("bull/ZONE.ASC"), "yesterday");  // nothing before the commit
  set->Commit();
  EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"LINKED.ASC", "OTHER.ASC", "ZONE.asc", "new.asc"}));
  EXPECT_EQ(ReadBytes("bull/ZONE.asc"), "tonight BULL\\ZONE.asc");
  EXPECT_EQ(ReadBytes("bull/new.asc"), "tonight BULL\\new.asc");  // the later of two spellings
  EXPECT_TRUE(fs::is_symlink("bull/LINKED.ASC"));
  EXPECT_EQ(ReadBytes("target.asc"), "tonight BULL\\LINKED.asc");
  // As found (the default), the name keeps the spelling on disk.
  auto again = files.CreateSet();
  Write(*again, "BULL\\zone.ASC", "as found");
  again->Commit();
  EXPECT_EQ(ReadBytes("bull/ZONE.asc"), "as found");
}

TEST(ReplacementSet, ALinkedNameKeepsItsLinkAndReplacesItsTarget) {
  TempDir dir;
  fs::create_directories("BULL");
  fs::create_directories("BBS/TEXT");
  WriteBytes("BBS/TEXT/WXZONE.BBS", "old");
  fs::create_symlink("../BBS/TEXT/WXZONE.BBS", "BULL/ZONE.BBS");              // relative
  fs::create_symlink("ZONE.BBS", "BULL/CHAIN.BBS");                           // a link to a link
  fs::create_symlink(fs::absolute("BBS/TEXT/NEW.BBS"), "BULL/DANGLING.BBS");  // no target yet
  LinuxFileSystem files;
  auto set = files.CreateSet();
  Write(*set, "BULL\\ZONE.BBS", "zone");
  Write(*set, "BULL\\DANGLING.BBS", "made");
  set->Commit();
  EXPECT_TRUE(fs::is_symlink("BULL/ZONE.BBS"));
  EXPECT_EQ(fs::read_symlink("BULL/ZONE.BBS"), "../BBS/TEXT/WXZONE.BBS");
  EXPECT_EQ(ReadBytes("BBS/TEXT/WXZONE.BBS"), "zone");
  EXPECT_TRUE(fs::is_symlink("BULL/DANGLING.BBS"));
  EXPECT_EQ(ReadBytes("BBS/TEXT/NEW.BBS"), "made");
  // Through a chain of links too.
  auto again = files.CreateSet();
  Write(*again, "BULL\\chain.bbs", "chained");
  again->Commit();
  EXPECT_TRUE(fs::is_symlink("BULL/CHAIN.BBS"));
  EXPECT_EQ(ReadBytes("BBS/TEXT/WXZONE.BBS"), "chained");
  // No temporary is left in either directory.
  EXPECT_EQ(Entries("BULL"), (std::vector<std::string>{"CHAIN.BBS", "DANGLING.BBS", "ZONE.BBS"}));
  EXPECT_EQ(Entries("BBS/TEXT"), (std::vector<std::string>{"NEW.BBS", "WXZONE.BBS"}));
}

TEST(ReplacementSet, ALinkLoopIsPathNotFound) {
  TempDir dir;
  fs::create_symlink("LOOP.BBS", "LOOP.BBS");
  LinuxFileSystem files;
  auto set = files.CreateSet();
  EXPECT_EQ(DosErrorOf([&] { set->Create("LOOP.BBS"); }), 3);
}

}  // namespace
}  // namespace cirra::testing
