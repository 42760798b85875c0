#include <gtest/gtest.h>
#include <algorithm>

#include <climits>
#include <random>
#include <string>

#include "console/kit.h"

namespace cirra::testing {
namespace {

using namespace literals;

Text T(std::string_view s) { return Text(s); }

struct WordCase {
  std::string_view text;
  int first, count;
  std::string_view want;
};

TEST(Kit, WordRangeFollowsTheWordRules) {
  const std::string_view line = "  a  b   c  ";
  const WordCase cases[] = {
      {line, 1, 1, "a"},
      {line, 2, 1, "b"},
      {line, 3, 1, "c  "},      // no word 4: to the end, trailing blanks kept
      {line, 1, 2, "a  b"},     // inner blanks as written
      {line, 2, 5, "b   c  "},  // word 7 missing: to the end
      {line, 2, INT_MAX, "b   c  "},
      {line, 4, 1, ""},  // word 4 missing
      {line, 1, 0, ""},  // the key alone: WordTotal - 1 = 0
      {line, 0, 1, ""},
      {line, 1, -1, ""},
      {"a\tb c", 1, 1, "a\tb"},  // a tab is an ordinary character
      {"", 1, 1, ""},
      {"abc", 1, 1, "abc"},
      {"SA MIA MIAMI   ", 3, 1, "MIAMI   "},
  };
  for (const WordCase& c : cases)
    EXPECT_EQ(WordRange(c.first, c.count, T(c.text)), T(c.want))
        << "WordRange(" << c.first << ", " << c.count << ", \"" << c.text << "\")";
}

TEST(Kit, WordTotalCountsRunsOfNonBlanks) {
  EXPECT_EQ(WordTotal(T("  a  b   c  ")), 3);
  EXPECT_EQ(WordTotal(T("")), 0);
  EXPECT_EQ(WordTotal(T("    ")), 0);
  EXPECT_EQ(WordTotal(T("a\tb")), 1);
  EXPECT_EQ(WordTotal(Text(std::string(255, 'x'))), 1);
}

TEST(Kit, TextToNumberTakesTheLow16BitsOrGivesZero) {
  const std::pair<std::string_view, int> cases[] = {
      {"12", 12},
      {"  12", 12},
      {"+7", 7},
      {"-3", -3},
      {"007", 7},
      {"$2", 2},
      {"$ff", 255},
      {"$FFFF", -1},
      {"$10000", 0},
      {"$FFFFFFFF", -1},
      {"$000000000F", 15},
      {"$100000000", 0},
      {"-$10", -16},
      {"38400", -27136},
      {"65537", 1},
      {"2147483647", -1},
      {"2147483648", 0},
      {"-2147483648", 0},
      {"", 0},
      {" ", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"$G", 0},
      {"--1", 0},
      {"12 ", 0},
      {"1.5", 0},
      {"2,400", 0},
      {"three", 0},
      {"1 2", 0},
  };
  for (auto [text, want] : cases) EXPECT_EQ(TextToNumber(T(text)), want) << '"' << text << '"';
}

TEST(Kit, ProperTextCapitalisesTheFirstLetterOfEachWord) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"hELLO wORLD", "Hello World"},
      {"  two  blanks", "  Two  Blanks"},
      {"1st place", "1St Place"},  // the first a-z letter after a blank
      {"o'neil a-b", "O'neil A-b"},
      {"tab\tword", "Tab\tword"},              // only the blank starts a word
      {"@q [r `s {t ZZ@", "@Q [R `S {T Zz@"},  // the bytes either side of A-Z and a-z
      {"", ""},
  };
  for (auto [text, want] : cases) EXPECT_EQ(ProperText(T(text)), T(want)) << text;
  // Letters outside A-Z/a-z are left alone.
  EXPECT_EQ(ProperText(Text("élan"_cp)), Text("éLan"_cp));
}

// ProperText against the rule written plainly: every length, every kind
// of byte, words and runs of other bytes far into the text.
TEST(Kit, ProperTextAgreesWithTheRuleAtEveryLength) {
  auto rule = [](std::string_view in) {
    std::string out(in);
    bool want = true;
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c == ' ') want = true;
      else if (want && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32), want = false;
    }
    return out;
  };
  const std::string_view bytes("aZ .'1@[`{\x80\x82\xe1\xfa\x00", 15);
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round)
    for (std::size_t length = 0; length <= Text::kMax; ++length) {
      std::string in(length, ' ');
      for (char& c : in) c = round % 2 == 0 ? bytes[random() % bytes.size()] : static_cast<char>(random());
      EXPECT_EQ(ProperText(Text(in)).view(), rule(in)) << "length " << length << " round " << round;
      // The same with a watch, which also tells whether a control or a
      // watched byte occurs.
      ByteWatch watch;
      watch.count = static_cast<std::size_t>(round % 4);
      watch.bytes = {'@', '[', 0x80, '.'};
      const bool hit = std::any_of(in.begin(), in.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 32 || std::find(watch.bytes.begin(), watch.bytes.begin() + watch.count, u) !=
                             watch.bytes.begin() + watch.count;
      });
      std::array<char, Text::kMax> out;
      bool watched = !hit;
      EXPECT_EQ(ProperText(in, out, watch, watched), rule(in)) << "length " << length << " round " << round;
      EXPECT_EQ(watched, hit) << "length " << length << " round " << round;
    }
  // A word, or a run of other bytes after a blank, deep into the text.
  for (std::size_t edge : {63u, 64u, 127u, 128u, 191u, 192u}) {
    for (std::string_view tail : {"ab cd", " ab", "..ab", "a.b", " ..b"}) {
      std::string in = std::string(edge - 1, 'x') + " " + std::string(tail);
      EXPECT_EQ(ProperText(Text(in)).view(), rule(in)) << edge << " " << tail;
      in = std::string(edge - 1, '.') + " " + std::string(tail);
      EXPECT_EQ(ProperText(Text(in)).view(), rule(in)) << edge << " " << tail;
    }
  }
  // A long run of other bytes between a blank and a letter.
  for (std::size_t run : {60u, 130u, 200u}) {
    const std::string in = "a " + std::string(run, '.') + "bc";
    EXPECT_EQ(ProperText(Text(in)).view(), rule(in)) << run;
  }
}

TEST(Kit, CentreTextPadsOrCutsAroundTheMiddle) {
  EXPECT_EQ(CentreText(T("ab"), 6, '*'), T("**ab**"));
  EXPECT_EQ(CentreText(T("abc"), 6, '*'), T("*abc**"));  // (6-3) div 2 = 1 on the left
  EXPECT_EQ(CentreText(T("abcdef"), 3, ' '), T("bcd"));  // loses (6-3) div 2 = 1 at the left
  EXPECT_EQ(CentreText(T("abcdefg"), 4, ' '), T("bcde"));
  EXPECT_EQ(CentreText(T(""), 3, '-'), T("---"));
  EXPECT_EQ(CentreText(T("x"), 0, '-'), T(""));
  EXPECT_EQ(CentreText(T("x"), 300, '-').size(), 255u);
}

TEST(Kit, RemoveCharsByMode) {
  const Text t = T("**a*b**");
  EXPECT_EQ(RemoveChars(RemoveMode::kLeading, '*', t), T("a*b**"));
  EXPECT_EQ(RemoveChars(RemoveMode::kTrailing, '*', t), T("**a*b"));
  EXPECT_EQ(RemoveChars(RemoveMode::kBothEnds, '*', t), T("a*b"));
  EXPECT_EQ(RemoveChars(RemoveMode::kEvery, '*', t), T("ab"));
  EXPECT_EQ(RemoveChars(RemoveModeOf('b'), '*', t), T("a*b"));  // the mode letter in either case
  EXPECT_EQ(RemoveChars(RemoveModeOf('X'), '*', t), t);
  EXPECT_EQ(RemoveChars(RemoveMode::kBothEnds, ' ', T("   ")), T(""));
}

TEST(Kit, SmallStringOperations) {
  EXPECT_EQ(LeftChars(2, T("abc")), T("ab"));
  EXPECT_EQ(LeftChars(5, T("abc")), T("abc"));
  EXPECT_EQ(LeftChars(0, T("abc")), T(""));
  EXPECT_EQ(RightChars(2, T("abc")), T("bc"));
  EXPECT_EQ(RightChars(9, T("abc")), T("abc"));
  EXPECT_EQ(UpperText(T("abc xyz{")), T("ABC XYZ{"));
  EXPECT_EQ(UpperText(T("`az{@AZ[")), T("`AZ{@AZ["));
  EXPECT_EQ(UpperText(Text("é"_cp)), Text("é"_cp));
  EXPECT_EQ(NumberToText(-27136), T("-27136"));
  EXPECT_EQ(NumberToText(INT32_MIN), T("-2147483648"));
}

// The string and char forms follow UpperText's rule on every byte, and
// keep what is longer than a Text.
TEST(Kit, UpperStringAndCharFollowUpperText) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string one(1, c);
    EXPECT_EQ(std::string(1, UpperChar(c)), UpperText(Text(one)).str()) << b;
    EXPECT_EQ(UpperString(one), UpperText(Text(one)).str()) << b;
  }
  EXPECT_EQ(UpperString("fcst/mia \x82t\xe9"), "FCST/MIA \x82T\xe9");
  EXPECT_EQ(UpperString(std::string(300, 'a')), std::string(300, 'A'));
}

// Lower-casing is the mirror of upper-casing: A-Z only, every other byte
// (CP437's accented capitals among them) as it is.
TEST(Kit, LowerStringTouchesOnlyAToZ) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char want = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
    EXPECT_EQ(LowerChar(c), want) << b;
    EXPECT_EQ(LowerString(std::string(1, c)), std::string(1, want)) << b;
  }
  EXPECT_EQ(LowerString("Cache-Control: MAX-AGE=60 \x90"), "cache-control: max-age=60 \x90");
  EXPECT_EQ(LowerString(std::string(300, 'A')), std::string(300, 'a'));
}

TEST(Kit, TrimTakesTheGivenCharactersOffTheEnds) {
  struct Case {
    std::string_view in, chars, start, end, both;
  };
  const Case cases[] = {
      {"  a b  ", " ", "a b  ", "  a b", "a b"},
      {"", " ", "", "", ""},
      {"   ", " ", "", "", ""},
      {"ab", " ", "ab", "ab", "ab"},
      {" 12 ; ;", " ;", "12 ; ;", " 12", "12"},
      {std::string_view("x \0\0", 4), std::string_view(" \0", 2), std::string_view("x \0\0", 4), "x", "x"},
      {"https://host//", "/", "https://host//", "https://host", "https://host"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimStart(c.in, c.chars), c.start) << c.in;
    EXPECT_EQ(TrimEnd(c.in, c.chars), c.end) << c.in;
    EXPECT_EQ(Trim(c.in, c.chars), c.both) << c.in;
  }
  EXPECT_EQ(Trim(std::string(300, ' ') + "x"), "x");
}

}  // namespace
}  // namespace cirra::testing
