// The viewer's reading of each dialect: the round trip of every code of
// the style table and of every role it writes, the screen codes, the codes it does not know, the
// guess of a file's style, and cirraview's exit codes.
#include <gtest/gtest.h>

#include <map>

#include "bulletin/styles.h"
#include "console/colours.h"
#include "testkit/machine.h"
#include "testkit/process.h"
#include "view/dialect.h"
#include "view/output.h"
#include "view/test/captures.h"
#include "view/viewer.h"

namespace cirra::testing {
namespace {

using view::ViewBulletin;
using view::ViewStyle;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

// The foreground of the last character the viewer draws of `bytes`.
int LastForeground(const ViewStyle& style, const std::string& bytes, std::vector<view::CodeProblem>* problems) {
  const view::ViewResult r = ViewBulletin(bytes, style);
  *problems = r.problems;
  for (int row = r.grid.rows(); row >= 1; --row)
    for (int col = r.grid.width(); col >= 1; --col)
      if (r.grid.At(col, row).ch == 'X') return r.grid.At(col, row).attr & 0x0F;
  return -1;
}

// Every code of the style table read back: each role's code, written after
// the title code as in a bulletin, gives the colour of the role. The
// colours are those of Style 2's attribute codes (light red title, blue
// underline and separator, light cyan body, ...); the entries below are
// where a style's table writes another colour on purpose.
TEST(StyleTableRoundTrip, EveryCodeReadsBackItsColour) {
  const std::map<std::string, int> kRoleColours = {
      {"title", kLightRed},   {"underline", kBlue},    {"separator", kBlue},     {"body", kLightCyan},
      {"marker", kLightCyan}, {"program1", kLightRed}, {"program2", kLightCyan}, {"program3", kLightGreen},
      {"bbs1", kLightCyan},   {"bbs2", kLightRed},     {"sponsor", kLightRed}};
  // Style 1 keeps the title's bold, so blue is light blue after it; Style
  // 4's "{*}" is the default colour; "{4}" is red; Style 6's "\GR" green;
  // Style 8's separator light blue and "[cyan]" cyan; a new WWIV caller's
  // colours (Style 10) have light blue for the rules and green.
  const std::map<std::pair<std::string, std::string>, int> kOnPurpose = {{{"1", "underline"}, kLightBlue},
                                                                         {{"1", "separator"}, kLightBlue},
                                                                         {{"4", "separator"}, kLightBlue},
                                                                         {{"4", "body"}, kLightGray},
                                                                         {{"4", "marker"}, kLightGray},
                                                                         {{"4", "program1"}, kRed},
                                                                         {{"4", "program2"}, kLightGray},
                                                                         {{"4", "bbs2"}, kRed},
                                                                         {{"4", "sponsor"}, kRed},
                                                                         {{"6", "program3"}, kGreen},
                                                                         {{"8", "separator"}, kLightBlue},
                                                                         {{"8", "program2"}, kCyan},
                                                                         {{"8", "bbs1"}, kCyan},
                                                                         {{"10", "underline"}, kLightBlue},
                                                                         {{"10", "separator"}, kLightBlue},
                                                                         {{"10", "program3"}, kGreen}};
  std::vector<StyleCase> cases = StyleCases();
  cases.insert(cases.begin(), StyleCase{"1", 1, ""});
  for (const StyleCase& c : cases) {
    SCOPED_TRACE("Style " + c.name);
    const CustomColours colours = ReadColourFile(c.colour_file);
    const StyleCodes codes = StylesOf(static_cast<BulletinStyle>(c.style), colours);
    const ViewStyle style{c.style, colours};
    const std::vector<std::pair<std::string, Text>> roles = {
        {"title", codes.title},         {"underline", codes.underline}, {"separator", codes.separator},
        {"body", codes.body},           {"marker", codes.marker},       {"program1", codes.program[0]},
        {"program2", codes.program[1]}, {"program3", codes.program[2]}, {"bbs1", codes.bbs[0]},
        {"bbs2", codes.bbs[1]},         {"sponsor", codes.sponsor}};
    for (const auto& [role, code] : roles) {
      SCOPED_TRACE(role);
      const auto special = kOnPurpose.find({c.name, role});
      const int want = special != kOnPurpose.end() ? special->second : kRoleColours.at(role);
      std::vector<view::CodeProblem> problems;
      EXPECT_EQ(LastForeground(style, codes.title.str() + code.str() + "X", &problems), want);
      EXPECT_TRUE(problems.empty()) << problems.size() << " codes not understood, first: " << problems[0].code;
    }
    // The screen codes of the table (closing line, reset line, page pause)
    // are all understood too.
    for (const Text& screen_code : {codes.closing, codes.reset, codes.page_pause}) {
      if (screen_code.empty()) continue;
      SCOPED_TRACE(ToUtf8(screen_code));
      EXPECT_TRUE(ViewBulletin(screen_code.view(), style).problems.empty());
    }
    // The marker's "■" is light red, under every style.
    std::vector<view::CodeProblem> problems;
    const std::string marker = codes.marker.str();
    const std::size_t square = marker.find('\xFE');
    ASSERT_NE(square, std::string::npos);
    EXPECT_EQ(LastForeground(style, codes.title.str() + marker.substr(0, square) + "X", &problems), kLightRed);
  }
}

// The style table read both ways, entry by entry: each code of each
// dialect, drawn after a few starting colours, gives the attribute its
// meaning makes of that colour, or the screen action it names; and the
// code the table writes for that meaning reads back to the same meaning.
TEST(StyleTableRoundTrip, EveryDialectCodeReadsBackItsMeaning) {
  using Kind = CodeMeaning::Kind;
  for (const int dialect : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11}) {
    SCOPED_TRACE("dialect " + std::to_string(dialect));
    const auto d = static_cast<BulletinStyle>(dialect);
    ASSERT_FALSE(DialectCodes(d).empty());
    // The starting colours: the default, (light) red, and one with a
    // background (and blink) where the dialect can write one.
    std::vector<const DialectCode*> starts = {nullptr, CodeFor(d, {Kind::kAttribute, 0x0C})};
    if (starts.back() == nullptr) starts.back() = CodeFor(d, {Kind::kForeground, kLightRed});
    if (starts.back() == nullptr) starts.back() = CodeFor(d, {Kind::kHue, kRed});
    starts.push_back(CodeFor(d, {Kind::kAttribute, 0x9E}));
    if (starts.back() == nullptr) starts.back() = CodeFor(d, {Kind::kBackground, kBlue});
    ASSERT_NE(starts[1], nullptr);
    for (const DialectCode& entry : DialectCodes(d)) {
      const std::string code(entry.code());
      SCOPED_TRACE(ToUtf8(Text(code)));
      // Code to meaning.
      if (dialect != view::kAnsiDialect) {
        const view::CodeRead read = view::ReadCode(dialect, code, 0);
        ASSERT_EQ(read.kind, view::CodeRead::Kind::kCode);
        EXPECT_EQ(read.length, code.size());
        EXPECT_TRUE(read.action.meaning == entry.meaning);
      }
      for (std::size_t i = 0; i < starts.size(); ++i) {
        const DialectCode* start = starts[i];
        if (start == nullptr && i != 0) continue;
        const std::string prefix = start != nullptr ? std::string(start->code()) : std::string();
        const std::uint8_t before = start != nullptr ? AttributeAfter(start->meaning, kDefaultAttribute)
                                                     : kDefaultAttribute;
        const view::ViewResult r = ViewBulletin(prefix + "AB" + code + "X", ViewStyle{dialect, {}});
        EXPECT_TRUE(r.problems.empty());
        switch (entry.meaning.kind) {
          case Kind::kClearScreen:
          case Kind::kWaitEnter:
          case Kind::kPagePause:
            ASSERT_EQ(r.grid.rows(), 3);
            EXPECT_EQ(r.grid.At(1, 2).attr, view::kRuleAttribute);
            EXPECT_EQ(r.grid.At(1, 3), (Cell{'X', before}));
            break;
          case Kind::kCursorBack:
            EXPECT_EQ(r.grid.RowText(1), "XB");
            EXPECT_EQ(r.grid.At(1, 1).attr, before);
            break;
          default:
            EXPECT_EQ(r.grid.RowText(1), "ABX");
            EXPECT_EQ(r.grid.At(3, 1).attr, AttributeAfter(entry.meaning, before)) << "from " << int(before);
        }
      }
      // Meaning to code: the code the table writes for this meaning (this
      // one, or the first spelling of it) reads back to the same meaning.
      const DialectCode* written = CodeFor(d, entry.meaning);
      ASSERT_NE(written, nullptr);
      EXPECT_TRUE(written->meaning == entry.meaning);
      EXPECT_LE(written, &entry);
      if (dialect != view::kAnsiDialect) {
        EXPECT_TRUE(view::ReadCode(dialect, written->code(), 0).action.meaning == entry.meaning);
      }
    }
  }
}

// The screen codes: page pauses, Enter waits and clear screens are drawn as
// a rule of their own; a clear screen before anything is drawn is none.
TEST(Viewer, ScreenCodesBecomeMarkedRules) {
  struct Case {
    std::string name;
    int style;
    std::string colour_file, bytes;
    std::vector<std::string> rows;  // "=" stands for a rule row
  } cases[] = {
      {"bar page pause", 7, "", "A\r\n%PA\r\nB\r\n", {"A", "=", "B"}},
      {"custom page pause", 5, BarColourFile(), "|11A\r\n<MORE>\r\nB<MORE>\r\n", {"A", "=", "B<MORE>"}},
      {"cls first, enter and cls last", 8, "", "[cls][lightred]T\r\nB\r\n[enter][cls]\r\n", {"T", "B", "=", "="}},
      {"ansi clear and moves", 1, "", "\x1b[2JA\x1b[2CB\x1b[255DC\r\n\x1b[2J\x1b[1;3HD", {"C  B", "=", "  D"}},
      {"ctrl-a clear first, pause line and pause in a line",
       9,
       "",
       "\x01L\x01n\x01h\x01rT\r\n\x01P\r\nA\x01pB\r\n",
       {"T", "=", "A", "=", "B"}},
      {"pipe clear first and page pause", 11, "", "|CL|12T\r\nA\r\n|PA\r\nB\r\n", {"T", "A", "=", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const view::ViewResult r = ViewBulletin(c.bytes, ViewStyle{c.style, ReadColourFile(c.colour_file)});
    EXPECT_TRUE(r.problems.empty());
    std::vector<std::string> rows;
    for (int row = 1; row <= r.grid.rows(); ++row)
      rows.push_back(r.grid.At(1, row).attr == view::kRuleAttribute ? "=" : r.grid.RowText(row));
    EXPECT_EQ(rows, c.rows);
  }
}

// A code the viewer does not know is drawn as text and reported where it
// stands, so a mistake in a colour file shows at once.
TEST(Viewer, UnknownCodesAreShownAndReported) {
  struct Case {
    std::string name;
    int style;
    std::string colour_file, bytes, row1;
    std::vector<view::CodeProblem> problems;
  } cases[] = {
      {"attribute with a bad digit", 2, "", "ab@0G@c@0C@", "ab@0G@c", {{1, 3, "@0G@"}}},
      {"brace colour past 15", 4, "", "{16}x {*}y", "{16}x y", {{1, 1, "{16}"}}},
      {"unknown colour word",
       8,
       "",
       "[pink]x [Lightblue]y",
       "[pink]x [Lightblue]y",
       {{1, 1, "[pink]"}, {1, 9, "[Lightblue]"}}},
      {"backslash code", 6, "", "\\LRa\\ZZb", "a\\ZZb", {{1, 5, "\\ZZ"}}},
      {"ansi sequence a BBS does not act on", 1, "", "a\x1b[5Mb", "a\x1b[5Mb", {{1, 2, "\x1b[5M"}}},
      {"colour file line that is no code",
       5,
       CrLf({"|12", "<B>", "|10", "|01"}),
       "|12T\r\n<B>body",
       "T",
       {{2, 1, "<B>"}}},
      {"ctrl-a code it does not act on",
       9,
       "",
       "\x01hA\x01"
       "Db\x01",
       "A\x01"
       "Db\x01",
       {{1, 4,
         "\x01"
         "D"},
        {1, 7, "\x01"}}},
      {"heart with no digit",
       10,
       "",
       "\x03"
       "6A\x03"
       "Bb",
       "A\x03"
       "Bb",
       {{1, 4,
         "\x03"
         "B"}}},
      {"pipe display code and bar pause", 11, "", "|12a|UNb %PA", "a|UNb %PA", {{1, 5, "|UN"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const view::ViewResult r = ViewBulletin(c.bytes, ViewStyle{c.style, ReadColourFile(c.colour_file)});
    EXPECT_EQ(r.problems, c.problems);
    std::string row1;
    for (int col = 1; col <= r.grid.width(); ++col) row1 += static_cast<char>(r.grid.At(col, 1).ch);
    row1.erase(row1.find_last_not_of(' ') + 1);
    EXPECT_EQ(row1, c.row1);
  }
}

TEST(Viewer, StyleIsGuessedFromNameAndCodes) {
  struct Case {
    std::string name, bytes;
    bool colours;
    int style;
  } cases[] = {
      {"BULL/ZONE.ANS", "", false, 1},
      {"ZONE.bbs", "", false, 2},
      {"BULL/ZONE", "", false, 3},
      {"ZONE.", "", false, 3},
      {"ZONE.TXT", "{12}T", false, 4},
      {"ZONE.TXT", "\\LRT", false, 6},
      {"ZONE.ASC", "|12T", false, 7},
      {"ZONE.ASC", "T | x", false, 0},
      {"ZONE.MEC", "", false, 8},
      {"ZONE.CUS", "", true, 5},
      {"ZONE.CUS", "", false, 0},
      {"DIR.X/ZONE", "", false, 3},
      {"ZONE.ASC", "\x01N\x01HT", false, 9},
      {"zone.asc", "|CL|12T", false, 11},
      {"ZONE.ASC", "|12T\r\n|PA", false, 11},
      {"zone.asc", "|12T", false, 7},
      {"ZONE.MSG", "", false, 10},
      {"zone.msg",
       "\x03"
       "6T",
       false, 10},
      {"zone.ans", "", false, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(view::GuessStyle(c.name, c.bytes, c.colours), c.style) << c.name;
}

// A bulletin fed in pieces, as cirraview reads a file, is read as it is
// whole: codes, page-pause lines and line ends split across pieces included.
TEST(Viewer, ReadsInPiecesAsWhole) {
  for (const NamedCapture& capture : Captures()) {
    std::vector<StyleCase> cases = StyleCases();
    cases.insert(cases.begin(), StyleCase{"1", 1, ""});
    for (const StyleCase& c : cases) {
      SCOPED_TRACE(capture.name + ", Style " + c.name);
      const Made made = MakeBulletin(c, capture.bytes);
      const view::ViewResult whole = ViewBulletin(made.bulletin, made.view);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{65}}) {
        view::BulletinViewer viewer(made.view);
        for (std::size_t at = 0; at < made.bulletin.size(); at += piece)
          viewer.Feed(std::string_view(made.bulletin).substr(at, piece));
        const view::ViewResult pieces = viewer.Finish();
        ASSERT_EQ(pieces.grid.rows(), whole.grid.rows()) << piece;
        for (int row = 1; row <= whole.grid.rows(); ++row)
          for (int col = 1; col <= whole.grid.width(); ++col)
            ASSERT_EQ(pieces.grid.At(col, row), whole.grid.At(col, row)) << piece << " at " << col << "," << row;
        EXPECT_EQ(pieces.problems, whole.problems) << piece;
      }
    }
  }
}

TEST(Viewer, WrapsAtTheWidthAndKeepsBytesAbove127) {
  const view::ViewResult r = ViewBulletin("@0B@" + std::string(12, '\xB1') + "\r\n", ViewStyle{2, {}}, 10);
  ASSERT_EQ(r.grid.rows(), 2);
  EXPECT_EQ(r.grid.RowText(1), "▒▒▒▒▒▒▒▒▒▒");
  EXPECT_EQ(r.grid.RowText(2), "▒▒");
  EXPECT_EQ(r.grid.At(2, 2).attr, 0x0B);
}

// cirraview end to end: 0 when every code is understood, 1 when one is not
// (reported on standard error with line and column), 2 for a file it
// cannot read; without a terminal it prints plain text.
TEST(Cirraview, ExitCodesAndPlainText) {
  const std::string program = (BuildDir() / "cirraview").string();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " not built";
  TempDir dir;
  WriteBytes("GOOD.BBS", "@0C@Title\r\n@0B@Body\r\n");
  WriteBytes("BAD.MEC", "[lightred]Title\r\n[pinkish]Body\r\n");
  WriteBytes("QVCOLOR.DAT", BarColourFile());
  WriteBytes("ZONE.CUS", "|12Title\r\n<MORE>\r\n|11Body\r\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string output;
  } cases[] = {
      {{"GOOD.BBS"}, 0, "Title\nBody\n"},
      {{"BAD.MEC"}, 1, "BAD.MEC:2:1: code not understood: \"[pinkish]\"\nTitle\n[pinkish]Body\n"},
      {{"--colours", "QVCOLOR.DAT", "ZONE.CUS"}, 0, ""},
      {{"ZONE.CUS", "--style", "5"}, 2, ""},
      {{"MISSING.BBS"}, 2, "cirraview: cannot read MISSING.BBS\n"},
      {{"."}, 2, "cirraview: cannot read .\n"},
      {{"--colours", "MISSING.DAT", "GOOD.BBS"}, 2, "cirraview: cannot read MISSING.DAT\n"},
      {{"--png", "out.png", "GOOD.BBS"}, 0, ""},
      {{"--png", "NO_SUCH_DIR/out.png", "GOOD.BBS"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Captured r = RunCaptured(program, c.args, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    if (!c.output.empty()) {
      EXPECT_EQ(r.out, c.output);
    }
  }
  EXPECT_GT(std::filesystem::file_size("out.png"), 100u);
}

// A bulletin of any size: the codes not understood are listed up to a
// hundred and then counted, rows past the last one kept are said, and a
// picture past what a PNG file may hold is refused (exit 2) with nothing
// left in its place.
TEST(Cirraview, BoundsOnHugeBulletins) {
  const std::string program = (BuildDir() / "cirraview").string();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " not built";
  TempDir dir;
  std::string unknown;
  for (int i = 0; i < 150; ++i) unknown += "@GG@ ";
  WriteBytes("UNKNOWN.BBS", unknown);
  std::string tall;
  for (int i = 1; i <= view::kMaxRows + 4; ++i) tall += "@0B@" + std::to_string(i) + "\r\n";
  WriteBytes("TALL.BBS", tall);
  WriteBytes("KEPT.png", "an earlier picture");

  Captured r = RunCaptured(program, {"UNKNOWN.BBS"}, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 101u) << r.out;
  EXPECT_EQ(lines[99], "UNKNOWN.BBS:1:496: code not understood: \"@GG@\"");
  EXPECT_EQ(lines[100], "UNKNOWN.BBS: 50 more codes not understood (150 in all)");

  r = RunCaptured(program, {"TALL.BBS"}, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("TALL.BBS: 4 rows past row 65536 not drawn\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n65536\n"), std::string::npos);
  EXPECT_EQ(r.out.find("\n65537\n"), std::string::npos);

  for (const char* png : {"NEW.png", "KEPT.png"}) {
    SCOPED_TRACE(png);
    r = RunCaptured(program, {"--png", png, "TALL.BBS"}, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("at 80 columns a picture holds at most 62500 rows"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists("NEW.png"));
  EXPECT_EQ(ReadBytes("KEPT.png"), "an earlier picture");
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) entries += e.is_regular_file() ? 1u : 0u;
  EXPECT_EQ(entries, 3u);  // no temporary left
}

// cirraview reads QVCOLOR.DAT by the program's own rules: a colour file
// without any CR (as Linux editors write it) has seven LF-ended lines for
// both, so the viewer shows the bulletin in the colours it was made with.
TEST(Cirraview, ReadsAColourFileAsTheProgramDoes) {
  const std::string program = (BuildDir() / "cirraview").string();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " not built";
  TempDir dir;
  std::string lf_only = BarColourFile();
  std::erase(lf_only, '\r');
  const Made made = MakeBulletin({"5 bar, LF only", 5, lf_only}, Captures()[0].bytes);
  ASSERT_EQ(made.view.colours[5], Text(".CUS"));  // the program read seven lines
  WriteBytes("QVCOLOR.DAT", lf_only);
  WriteBytes("ZONE.CUS", made.bulletin);
  const view::ViewResult shown = ViewBulletin(made.bulletin, made.view);
  ASSERT_TRUE(shown.problems.empty());

  const Captured text = RunCaptured(program, {"--colours", "QVCOLOR.DAT", "ZONE.CUS"}, std::chrono::seconds(20));
  EXPECT_EQ(text.exit_code, 0) << text.out;
  EXPECT_EQ(text.out, shown.grid.Text());
  const Captured picture = RunCaptured(program, {"--colours", "QVCOLOR.DAT", "--png", "viewer.png", "ZONE.CUS"},
                                       std::chrono::seconds(20));
  ASSERT_EQ(picture.exit_code, 0) << picture.out;
  std::string error;
  ASSERT_TRUE(view::WritePng(shown.grid, "program.png", error)) << error;
  EXPECT_TRUE(ReadBytes("viewer.png") == ReadBytes("program.png")) << "the pictures differ";
}

}  // namespace
}  // namespace cirra::testing
