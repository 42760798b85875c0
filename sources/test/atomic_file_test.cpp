// Atomic writes: a link planted where a temporary file could be looked
// for is never followed, nothing is left behind, and writers of one file
// from many threads leave one whole version of it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sources/atomic_file.h"
#include "testkit/machine.h"
#include "testkit/process.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ALinkPlantedAtATemporaryNameIsNeverFollowed) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "keep me";
  const fs::path file = dir.path() / "cache" / "MIA.json";
  fs::create_directories(file.parent_path());
  // The names a guesser would plant: the file's own with a suffix.
  for (const std::string& suffix : std::vector<std::string>{".tmp", ".tmp" + std::to_string(::getpid()), ".new", "~"})
    fs::create_symlink(victim, fs::path(file.string() + suffix));
  std::string error;
  ASSERT_TRUE(sources::WriteFileAtomically(file, "new copy", error)) << error;
  EXPECT_EQ(FileText(victim), "keep me");
  EXPECT_EQ(FileText(file), "new copy");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(Names(file.parent_path()).size(), 5u);  // the file and the four links: no temporary left
}

TEST(AtomicFile, ManyWritersOfOneFileLeaveOneWholeVersion) {
  TempDir dir;
  const fs::path file = dir.path() / "MIA.json";
  sources::AtomicFileWriter writer;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const std::string bytes(256 * 1024, static_cast<char>('A' + t));
      for (int i = 0; i < 10; ++i) writer.Write(file, bytes, errors[static_cast<std::size_t>(t)]);
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  std::string text = FileText(file);
  ASSERT_EQ(text.size(), 256u * 1024);
  EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"MIA.json"});
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path file = dir.path() / "sub" / "MIA.json";
  std::string error;
  ASSERT_TRUE(sources::WriteFileAtomically(file, "old", error));
  fs::create_directory(dir.path() / "sub" / "dir.json");
  EXPECT_FALSE(sources::WriteFileAtomically(dir.path() / "sub" / "dir.json", "x", error));  // a directory there
  EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
  EXPECT_EQ(FileText(file), "old");
  EXPECT_EQ(Names(dir.path() / "sub"), (std::vector<std::string>{"MIA.json", "dir.json"}));
}

}  // namespace
}  // namespace cirra::testing
