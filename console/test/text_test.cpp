/*
 * Checks Text's 255-character limit and the CP437 literals, plus one window test with output
 * longer than a Text can hold.
 */
#include <gtest/gtest.h>

#include "console/kit.h"
#include "console/screen.h"
#include "console/text.h"

namespace cirra::testing {
namespace {

using namespace literals;

TEST(Text, JoinsKeepTheFirst255Characters) {
  Text a(std::string(200, 'a'));
  // Only 55 of the b's fit after 200 a's, so the last index, 254, holds a b.
  Text joined = a + std::string(100, 'b');
  EXPECT_EQ(joined.size(), 255u);
  EXPECT_EQ(joined[254], 'b');
  EXPECT_EQ(Text(std::string(300, 'x')).size(), 255u);
}

TEST(Text, Cp437LiteralsAreConvertedAtCompileTime) {
  constexpr std::string_view s = "■ Done ─┘"_cp;
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(static_cast<unsigned char>(s[0]), 254);
  EXPECT_EQ(static_cast<unsigned char>(s[7]), 196);
  EXPECT_EQ(static_cast<unsigned char>(s[8]), 217);
  EXPECT_EQ(ToUtf8("■■ Done! ■■"_t), "■■ Done! ■■");
}

TEST(Screen, ConsoleWrapsAtTheWindowEdgeAndLeavesTheOutsideBlank) {
  Screen s;
  s.SetWindow(2, 20, 79, 23);
  // 315 characters fill the four rows of 78 and scroll once, leaving three on row 23.
  s.Write(std::string(78 * 4 + 3, 'x'));
  EXPECT_EQ(s.TextAt(2, 23, 3), "xxx");
  EXPECT_EQ(s.At(1, 20).ch, ' ');
  EXPECT_EQ(s.At(80, 20).ch, ' ');
  EXPECT_EQ(s.At(2, 19).ch, ' ');
}

}  // namespace
}  // namespace cirra::testing
