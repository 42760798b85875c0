#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files_linux.h"
#include "platform/stop.h"

namespace cirra {
namespace {

TEST(TextReader, FollowsTheTextFileRules) {
  auto dir = std::filesystem::temp_directory_path() / "cirra-files-test";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  {
    std::ofstream f("lines.txt", std::ios::binary);
    f << "one\r\ntwo\nstill two\rthree" << std::string(300, 'x') << "\r\nfour\x1a" << "ignored";
  }
  LinuxFileSystem fs;
  TextReader r(fs.OpenRead("LINES.TXT"));
  EXPECT_EQ(r.ReadLine(), "one");
  EXPECT_EQ(r.ReadLine(), Text(std::string_view("two\nstill two")));
  EXPECT_EQ(r.ReadLine().size(), 255u);
  EXPECT_EQ(r.ReadLine(), "four");
  EXPECT_TRUE(r.AtEnd());
  try {
    fs.OpenRead("MISSING.TXT");
    FAIL();
  } catch (const IoFailure& e) {
    EXPECT_EQ(e.dos_error(), 2);
  }
}

}  // namespace
}  // namespace cirra
