#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal.h"

namespace cirra::testing {
namespace {

// The notice is shown whole: wrapped at blanks to the terminal's width, a
// word longer than the width broken where it ends.
TEST(Terminal, SizeNoticeIsWrappedWhole) {
  for (int width : {200, 80, 70, 40, 12}) {
    const std::string notice = SizeNotice(width, 20);
    std::vector<std::string> lines = WrapText(notice, width);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << line;
      joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, notice) << width;
  }
  EXPECT_EQ(WrapText(SizeNotice(200, 20), 200).size(), 1u);
  EXPECT_EQ(WrapText("abcdefghij  k", 4), (std::vector<std::string>{"abcd", "efgh", "ij k"}));
}

}  // namespace
}  // namespace cirra::testing
