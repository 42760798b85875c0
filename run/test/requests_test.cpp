#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/stop.h"
#include "run/context.h"
#include "run/requests.h"
#include "testkit/machine.h"

namespace cirra::testing {
namespace {

std::vector<ReportRequest> ReadAll(RunContext& ctx) {
  std::vector<ReportRequest> all;
  ReadReportRequests requests(ctx);
  while (auto r = requests.Next()) all.push_back(*r);
  return all;
}

TEST(ReportRequests, LinesSplitIntoFields) {
  struct Case {
    std::string_view line, type, city, base, title;
  };
  const Case cases[] = {
      {"SA   MIA    MIAMI", "SA", "MIA", "MIAMI", ""},
      {"  SA MIA MIAMI Miami  Beach today", "SA", "MIA", "MIAMI", "Miami  Beach today"},
      {"SA\tMIA X", "SA\tMIA", "X", "", ""},             // a tab joins two codes
      {"SA MIA MIAMI   ", "SA", "MIA", "MIAMI   ", ""},  // trailing blanks reach the base name
      {"SA MIA", "SA", "MIA", "", ""},
      {"SA  ", "SA  ", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    ReportRequest r = ParseReportRequest(Text(c.line));
    EXPECT_EQ(r.type, Text(c.type)) << c.line;
    EXPECT_EQ(r.city, Text(c.city)) << c.line;
    EXPECT_EQ(r.base_name, Text(c.base)) << c.line;
    EXPECT_EQ(r.title, Text(c.title)) << c.line;
  }
}

TEST(ReportRequests, StopAtTheTerminatorAndReadAfreshEachTime) {
  TestMachine m;
  RunContext ctx(m.platform());
  WriteBytes("REPORTS.DAT",
             "SA MIA MIAMI Miami\r\n\r\n!END!   \r\nFT ORL ORLANDO\r\n!END! notes follow\r\nXX notes\r\n");
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<ReportRequest> all = ReadAll(ctx);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].title, "Miami");
    EXPECT_EQ(all[1].type, "");          // a blank line is a request of empty fields
    EXPECT_EQ(all[2].type, "!END!   ");  // with trailing blanks it is no terminator
    EXPECT_EQ(all[3].base_name, "ORLANDO");
  }
  // Without a terminator every line is a request; a 300-character line counts
  // with its first 255 and the next line is read normally; LF alone is no line end.
  WriteBytes("REPORTS.DAT", "SA A " + std::string(295, 'b') + "\r\nFT B C\nFT D E");
  std::vector<ReportRequest> all = ReadAll(ctx);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].base_name.size(), 250u);
  EXPECT_EQ(all[1].base_name, Text(std::string_view("C\nFT")));
  WriteBytes("REPORTS.DAT", "");
  EXPECT_TRUE(ReadAll(ctx).empty());
}

// The type the check reports as unlisted, or nothing when it passes.
std::optional<std::string> Unlisted(std::string_view reports, std::string_view list) {
  TestMachine m;
  RunContext ctx(m.platform());
  WriteBytes("REPORTS.DAT", reports);
  WriteBytes("QVREPORT.LST", list);
  try {
    ValidateReportTypes(ctx);
    return std::nullopt;
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.exit_code(), 1);
    // The rows joined: a long message wraps on into the next row.
    std::string text;
    for (int row = 1; row <= kScreenRows; ++row) text += m.screen.RowText(row);
    const std::string head = "■ Error! ■  Report type ";
    std::size_t at = text.find(head);
    std::size_t tail = text.find(" not found in the valid report list!", at);
    if (at != std::string::npos && tail != std::string::npos)
      return text.substr(at + head.size(), tail - at - head.size());
    ADD_FAILURE() << "no message:\n" << m.screen.Dump();
    return "?";
  }
}

TEST(ValidateReportTypes, FirstUnlistedTypeInFileOrder) {
  struct Case {
    std::string_view reports, list;
    std::optional<std::string> unlisted;
  };
  const Case cases[] = {
      {"SA A B\r\nFT C D\r\n", "FT\r\nSA x y\r\n", std::nullopt},
      {"SA\r\nXX\r\nYY\r\n", "SA\r\n", "XX"},
      {"sa MIA MIAMI\r\n", "SA\r\n", "sa"},        // case counts
      {"SA\r\n\r\n", "SA\r\n", ""},                // a blank line has the empty type
      {"SA\r\n\r\n", "SA\r\n\r\n", std::nullopt},  // ... listed by a blank line
      {"SA  \r\n", "SA\r\n", "SA  "},              // trailing blanks are part of it
      {"SA  \r\n", "SA  \r\n", std::nullopt},
      {"SA A\r\n!END!\r\nnotes here\r\n", "SA\r\n!END!\r\n", "notes"},  // every line takes part
      {"SA A\r\n!END!\r\nnotes here\r\n", "SA\r\n!END!\r\nnotes\r\n", std::nullopt},
      {"FT\r\n", "!END!\r\nFT\r\n", std::nullopt},  // the list has no terminator
      {"FT\r\n", "SA\nFT\r\n", "FT"},               // LF alone in a CR file: one entry
      {"FT\n", "SA\nFT\n", std::nullopt},           // no CR at all: LF ends the lines
      {"", "", std::nullopt},
      {"SA\r\n", "", "SA"},
      {"SA\r\nFT\x1aXX\r\n", "SA\r\nFT\r\n", std::nullopt},  // Ctrl-Z ends the file
  };
  for (const Case& c : cases) EXPECT_EQ(Unlisted(c.reports, c.list), c.unlisted) << c.reports << " | " << c.list;
}

TEST(ValidateReportTypes, EmptyRequestListNeverOpensTheTypeList) {
  TestMachine m;
  RunContext ctx(m.platform());
  WriteBytes("REPORTS.DAT", "");
  std::filesystem::create_directory("QVREPORT.LST");
  EXPECT_NO_THROW(ValidateReportTypes(ctx));
  WriteBytes("REPORTS.DAT", "SA\r\n");
  EXPECT_EQ(DosErrorOf([&] { ValidateReportTypes(ctx); }), 5);
}

// Fault inputs: binary garbage and lines of a megabyte in both files.
TEST(ValidateReportTypes, GarbageAndHugeLinesAreHarmless) {
  std::string garbage;
  for (int i = 0; i < 200000; ++i) {
    char c = static_cast<char>((i * 31 + i / 7) % 256);
    garbage += c == 26 ? 'z' : c;
  }
  const std::string huge = std::string(1 << 20, 'H');
  // The same bytes in both files: every type is listed, so the check passes.
  // (After the terminator, so the garbage is notes, whose third words name no file.)
  const std::string notes = "!END!\r\n" + garbage + "\r\n" + huge + "\r\nSA\r\n";
  EXPECT_EQ(Unlisted(notes, notes), std::nullopt);
  // A megabyte line counts with its first 255 characters.
  EXPECT_EQ(Unlisted(huge + "\r\n", std::string(255, 'H') + "\r\n"), std::nullopt);
  EXPECT_EQ(Unlisted(huge + "\r\n", std::string(254, 'H') + "\r\n"), std::string(255, 'H'));
  TestMachine m;
  RunContext ctx(m.platform());
  WriteBytes("REPORTS.DAT", garbage + "\r\n" + huge);
  std::size_t n = 0;
  for (const ReportRequest& r : ReadAll(ctx)) {
    EXPECT_LE(r.type.size() + r.city.size() + r.base_name.size(), 255u);
    ++n;
  }
  EXPECT_GT(n, 1u);
}

}  // namespace
}  // namespace cirra::testing
