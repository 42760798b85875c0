// Files made fresh (LinuxFileSystem::Create): whatever holds the name is
// removed first, so a planted link is replaced, never followed, and a file
// linked under another name keeps its contents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files_linux.h"
#include "platform/stop.h"
#include "testkit/machine.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;

// Closes the file before returning, so the checks that follow read the complete contents from
// disk.
void CreateWith(LinuxFileSystem& files, const char* dos_name, const std::string& bytes) {
  auto f = files.Create(dos_name);
  f->Write(bytes);
  f->Close();
}

TEST(FreshFiles, WhatHoldsTheNameIsReplacedAndNothingElseChanges) {
  struct Case {
    const char* what;
    const char* dos_name;
    const char* host_name;  // the entry that holds the name beforehand
    void (*plant)(const char* host_name);
  };
  // In the second case the names differ in case alone: the fresh file must turn up under the
  // planted entry's spelling, since the checks look at host_name.
  const Case cases[] = {
      {"a symbolic link to a file", "ATLCURR.$$$", "ATLCURR.$$$",
       [](const char* n) { fs::create_symlink("target.txt", n); }},
      {"a link found case-insensitively", "ATLCURR.$$$", "atlcurr.$$$",
       [](const char* n) { fs::create_symlink("target.txt", n); }},
      {"a dangling link out of the directory", "LASTCALL.QVZ", "LASTCALL.QVZ",
       [](const char* n) { fs::create_symlink("outside/escaped", n); }},
      {"a hard link to another file", "ATLCURR.TMP", "ATLCURR.TMP",
       [](const char* n) { fs::create_hard_link("target.txt", n); }},
      {"a plain file the run may not write", "OLD.$$$", "OLD.$$$",
       [](const char* n) {
         WriteBytes(n, "old");
         // Opening this file for writing would be refused to an ordinary user; removing it depends
         // on the directory's permissions instead.
         fs::permissions(n, fs::perms::owner_read);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directory("outside");
    // Has to exist before plant runs, because a hard link needs an existing file, whereas a
    // symbolic link may dangle.
    WriteBytes("target.txt", "not to be touched");
    c.plant(c.host_name);
    LinuxFileSystem files;
    CreateWith(files, c.dos_name, "fresh");
    EXPECT_EQ(ReadBytes("target.txt"), "not to be touched");
    EXPECT_FALSE(fs::exists("outside/escaped"));
    // Needed beside the next check, which follows links and would accept one that leads to a
    // regular file.
    EXPECT_FALSE(fs::is_symlink(c.host_name));
    EXPECT_TRUE(fs::is_regular_file(c.host_name));
    // Writing into the hard-linked file in place would leave the count at 2; a count of 1 shows
    // that a new file took the name.
    EXPECT_EQ(fs::hard_link_count(c.host_name), 1u);
    EXPECT_EQ(ReadBytes(c.host_name), "fresh");
    EXPECT_TRUE(files.FileFound(c.dos_name));
  }
}

TEST(FreshFiles, ANameTheRunCannotClearIsAnAccessDeniedError) {
  TempDir dir;
  LinuxFileSystem files;
  fs::create_directory("ATLCURR.$$$");
  EXPECT_EQ(DosErrorOf([&] { files.Create("ATLCURR.$$$"); }), 5) << "a directory was replaced";
  EXPECT_TRUE(fs::is_directory("ATLCURR.$$$"));
  // Root is not held back by permission bits, so the refusal can be provoked only as another user.
  if (::geteuid() != 0) {
    // A directory the run may not change: the planted link stays, unfollowed.
    fs::create_directory("ro");
    WriteBytes("target.txt", "not to be touched");
    // A relative link target is resolved from the link's own directory, so "../target.txt" inside
    // ro is the file written just above.
    fs::create_symlink("../target.txt", "ro/X.$$$");
    // Read and execute still let the name be found, but without write permission no entry can be
    // removed or added.
    fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(DosErrorOf([&] { files.Create("RO\\X.$$$"); }), 5) << "created in a read-only directory";
    // Gives write permission back, so that the directory's contents can be deleted again.
    fs::permissions("ro", fs::perms::owner_all);
    EXPECT_EQ(ReadBytes("target.txt"), "not to be touched");
  }
}

}  // namespace
}  // namespace cirra::testing
