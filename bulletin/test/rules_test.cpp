// The cleaning, ANSI pass and assembly rules on their worked examples.
#include <gtest/gtest.h>

#include "bulletin/service_text.h"
#include "bulletin/styles.h"
#include "bulletin/test/rig.h"
#include "console/cp437.h"
#include "run/colour_file.h"

namespace cirra::testing {
namespace {

using namespace cirra::literals;

std::string Rule(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "─"_cp;
  return out;
}
// A literal's bytes as a string, through a function: clang 14 crashes
// compiling a const std::string made from the literal in place.
std::string Bytes(std::string_view cp437) { return std::string(cp437); }

const std::string kBullet = Bytes("■"_cp);
const std::string kCorner = Bytes("┘"_cp);
const std::string kEsc = "\x1b";

// The work file of one capture line under a style, as the next pass
// reads it (a marker's CR gives an empty line before the bulleted one).
std::string CleanedLine(int style, const std::string& line) {
  BulletinRig rig(style);
  rig.Capture("ZONE", {line});
  return rig.Work("ZONE");
}

TEST(Cleaning, LineRules) {
  struct Case {
    int style;
    std::string line, work;
  } cases[] = {
      // Letters after dots start no word; "55." has no letter.
      {2, ".TONIGHT...MOSTLY CLEAR. LOW 55.", "\r\n@0C@" + kBullet + "@0B@ Tonight...mostly Clear. Low 55.\r\n"},
      // The separator's codes go in as the style gives them: proper case
      // never turns them into other codes (ESC "[34M" deletes 34 lines).
      {8, "$$", "[lightblue]" + Rule(69) + "\r\n"},
      {6, "$$", "\\BL" + Rule(69) + "\r\n"},
      {1, "$$", kEsc + "[34m" + Rule(69) + "\r\n"},
      // As the last word "$$" keeps its trailing blank: no separator.
      {2, "$$ ", "$$ \r\n"},
      {2, "$$ SOMETHING", "@01@" + Rule(69) + "\r\n"},
      {2, " .AREA...", " .Area...\r\n"},
      {2, "(MIAMI) 1ST", "(Miami) 1St\r\n"},
      // "OTHER" and a sign joined to "Other" do not stop the body.
      {2, "FOR OTHER REPORTS", "For Other Reports\r\n"},
      {2, "FOR Other, REPORTS", "For Other, Reports\r\n"},
      {2, "FOR Other REPORTS", ""},
      // The same rule for "Other" as the last word, and blanks around words.
      {2, "FOR Other ", "For Other \r\n"},
      {2, "  FOR   Other  X", ""},
      {2, "  $$  MORE", "@01@" + Rule(69) + "\r\n"},
      {2, "$$$", "$$$\r\n"},
      // Escapes from the service are dropped, after the word tests: an
      // escape in front of "$$" or "Other" makes neither a separator nor
      // the closing line.
      {2, "\x1b[2J\x1b[5mHELLO", "[2J[5mhello\r\n"},
      {2, "\x1b$$", "$$\r\n"},
      {2, "A \x1bOther LINE", "A Other Line\r\n"},
      // Every other control goes too, a tab becomes a blank; the dot test
      // comes after, so a dot behind a control is a bullet.
      {2, std::string("A\tB\aC\0D\x0c\x08\x0e\x0f\x7f", 13), "A bcd\x7f\r\n"},
      {2, "\x01.DOT", "\r\n@0C@" + kBullet + "@0B@ Dot\r\n"},
      {2, std::string(60, ' '), std::string(60, ' ') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style) + " line «" + c.line + "»");
    EXPECT_EQ(CleanedLine(c.style, c.line), c.work);
  }
}

// Codes of every dialect in one line of the service's text: each style
// breaks its own (the character that would begin one is replaced) and
// leaves the others' as text.
TEST(Cleaning, ServiceTextFormsNoCodeOfTheStyle) {
  const std::string line = "X @0C@ @X0C {12} \\LR |CL %PA [CLS] 50% 20%-30%";
  const std::string at = Bytes("ª"_cp);
  const std::string bar = Bytes("│"_cp);
  const std::string dot = Bytes("·"_cp);
  const std::string tail = " 50% 20%-30%\r\n";
  struct Case {
    int style;
    std::string work;
  } cases[] = {
      {1, "X @0C@ @X0c {12} \\Lr |Cl %Pa [Cls]" + tail},
      {2, "X " + at + "0C" + at + " " + at + "X0c {12} \\Lr |Cl %Pa [Cls]" + tail},
      {3, "X " + at + "0C" + at + " " + at + "X0c {12} \\Lr |Cl %Pa [Cls]" + tail},
      {4, "X @0C@ @X0c (12} \\Lr |Cl %Pa [Cls]" + tail},
      {6, "X @0C@ @X0c {12} /Lr |Cl %Pa [Cls]" + tail},
      // "%" begins a code only in front of a letter or digit: "50%" stays.
      {7, "X @0C@ @X0c {12} \\Lr " + bar + "Cl " + dot + "Pa [Cls]" + tail},
      {8, "X @0C@ @X0c {12} \\Lr |Cl %Pa (Cls]" + tail},
      // Synchronet acts on "@" codes and, where allowed, other boards' "|".
      {9, "X " + at + "0C" + at + " " + at + "X0c {12} \\Lr " + bar + "Cl %Pa [Cls]" + tail},
      {10, "X @0C@ @X0c {12} \\Lr " + bar + "Cl %Pa [Cls]" + tail},
      {11, "X @0C@ @X0c {12} \\Lr " + bar + "Cl %Pa [Cls]" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    EXPECT_EQ(CleanedLine(c.style, line), c.work);
  }
  // The introducers of Styles 9 and 10 are controls: they go, under every
  // style, and no Ctrl-A or Ctrl-C code of the service's reaches a bulletin.
  for (int style : {9, 10, 2}) {
    SCOPED_TRACE("style " + std::to_string(style));
    EXPECT_EQ(CleanedLine(style,
                          "A \x01R \x03"
                          "4 B"),
              "A R 4 B\r\n");
  }
  // The marker's own codes stay whole in front of guarded text.
  EXPECT_EQ(CleanedLine(7, ".|12 |"), "\r\n|12" + kBullet + "|11 " + bar + "12 " + bar + "\r\n");
}

// Lines are looked at eight characters at a time until something acts:
// a control or a code character is caught at every position and length.
TEST(ServiceTextGuard, CatchesEachCharacterAtEveryPosition) {
  const std::string bar = Bytes("│"_cp);
  const std::string dot = Bytes("·"_cp);
  struct Case {
    int style;
    std::string in, out;
  } cases[] = {{7, "|", bar}, {7, "%P", dot + "P"}, {2, "\x1b", ""}, {2, "\t", " "}, {2, std::string(1, '\0'), ""}};
  CustomColours none;
  for (const auto& c : cases) {
    const ServiceTextGuard guard(static_cast<BulletinStyle>(c.style), none);
    for (std::size_t length = c.in.size(); length <= 40; ++length)
      for (std::size_t at = 0; at + c.in.size() <= length; ++at) {
        std::string line(length, 'x');
        line.replace(at, c.in.size(), c.in);
        std::string want(length, 'x');
        want.replace(at, c.in.size(), c.out);
        ASSERT_EQ(guard.Apply(line), Text(std::string_view(want))) << c.style << " at " << at << " of " << length;
      }
  }
}

TEST(Cleaning, LongBulletLineIsCutAt255) {
  // Style 8's marker is 24 characters: 231 of the 254 after the dot stay.
  std::string line = "." + std::string(254, 'X');
  std::string work = CleanedLine(8, line);
  std::string marker = "\r\n[lightred]" + kBullet + "[lightcyan] ";
  ASSERT_EQ(marker.size(), 25u);  // the CR LF of the empty line before it
  EXPECT_EQ(work, marker + "X" + std::string(230, 'x') + "\r\n");
}

TEST(Cleaning, EightLineCaptureWithOtherGivesEmptyWorkFileAndBareBulletin) {
  BulletinRig rig(2);
  rig.Requests({"ZFP MIA ZONE Title"});
  rig.Capture("ZONE", {"FOR Other REPORTS"});
  EXPECT_EQ(rig.Work("ZONE"), "");
  CreateBulletins(rig.ctx);
  auto lines = rig.BulletinLines("ZONE.BBS");
  ASSERT_EQ(lines.size(), 7u);  // title block, then the trailer at once
  EXPECT_EQ(lines[0], "@0C@Title");
  EXPECT_EQ(lines[3], std::string(9, ' ') + "@0C@Cirra v2.3@0B@ Weather Bulletins@0A@ for the BBS Community" +
                          std::string(9, ' '));
}

TEST(Cleaning, ShortCaptureGivesEmptyWorkFile) {
  BulletinRig rig(2);
  rig.Requests({"ZFP MIA ZONE Title"});
  WriteBytes("ZONE.$$$", CrLf({"ONE", "TWO", "THREE"}));
  EXPECT_EQ(rig.Work("ZONE"), "");
}

TEST(AnsiPass, HeaderLengthByReportTypeKeepsThereLines) {
  struct Case {
    std::string type;
    std::vector<std::string> capture;
    std::vector<std::string> work;
  } cases[] = {
      {"rec", {"HEADER", "BODY"}, {"Body"}},
      {"Rec", {"THERE IS A WARNING", "BODY"}, {"There Is A Warning", "Body"}},
      {"MAR",
       {"there ONE", "2", "3", "THERE", "5", "$$", ".SEAS 3 FT", "THERE AGAIN"},
       {"There One", "There", Rule(69), kBullet + "Seas 3 Ft", "There Again"}},
      // A type that only begins with REC has seven header lines.
      {"RECX", {"THERE A", "2", "3", "4", "5", "6", "7", "BODY"}, {"There A", "Body"}},
      // Header lines get no "$$", "Other" or dot rule, but lose controls.
      {"REC", {"THERE $$ Other .X\x1b[1m", "A Other", "NOT REACHED"}, {"There $$ Other .X[1m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + c.type);
    BulletinRig rig(1);
    WriteBytes("ZONE.$$$", CrLf(c.capture));
    EXPECT_EQ(rig.PlainWork("ZONE", c.type), CrLf(c.work));
  }
}

TEST(AnsiPass, PlainCopyTitleAndTrailerForms) {
  struct Case {
    std::string title;
    bool no_trail;
    std::string sponsor;
    std::vector<std::string> lines;
  } cases[] = {
      {"0123456789",
       false,
       "",
       {"0123456789", " " + Rule(9) + kCorner, " ", "Body",
        std::string(15, ' ') + "Cirra v2.3 Weather Bulletins for the BBS Community" + std::string(15, ' '),
        std::string(23, ' ') + "Brought to you by Storm Front BBS" + std::string(24, ' '), ""}},
      // A three-word request line has an empty title.
      {"",
       true,
       std::string(10, 'L') + std::string(80, 'M') + std::string(10, 'R'),
       {"", " " + kCorner, " ", "Body", std::string(80, 'M')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("title «" + c.title + "»");
    BulletinRig rig(1);
    rig.ctx.settings.NoTrail = c.no_trail;
    rig.ctx.settings.Sponsor = Text(std::string_view(c.sponsor));
    rig.Requests({c.title.empty() ? "ZFP MIA ZONE" : "ZFP MIA ZONE " + c.title});
    rig.Capture("ZONE", {"BODY"});
    CreateBulletins(rig.ctx);
    EXPECT_EQ(rig.Bulletin("ZONE.ASC"), CrLf(c.lines));
  }
}

// The bulletin of `body` (capture lines after the header) under a style.
std::vector<std::string> Bulletin(BulletinRig& rig, const std::vector<std::string>& body, const std::string& file) {
  rig.Requests({"ZFP MIA ZONE Miami Zone Forecast"});
  rig.Capture("ZONE", body);
  CreateBulletins(rig.ctx);
  return rig.BulletinLines(file);
}

TEST(Assembly, TitleBlockAndMarkerBodyLines) {
  BulletinRig rig(2);
  auto lines = Bulletin(rig, {".TONIGHT...MOSTLY CLEAR."}, "ZONE.BBS");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "@0C@Miami Zone Forecast");
  EXPECT_EQ(lines[1], "@01@ " + Rule(18) + kCorner);
  EXPECT_EQ(lines[2], " ");
  EXPECT_EQ(lines[3], "@0B@");
  EXPECT_EQ(lines[4], "@0B@@0C@" + kBullet + "@0B@ Tonight...mostly Clear.");
}

TEST(Assembly, Style1TitleTrailerAndNoTrail) {
  BulletinRig rig(1);
  rig.ctx.settings.NoTrail = true;
  auto lines = Bulletin(rig, {"BODY"}, "ZONE.ANS");
  std::string sponsor = std::string(29, ' ') + "Sponsored by the Sysop" + std::string(29, ' ');
  EXPECT_EQ(lines, (std::vector<std::string>{kEsc + "[0;1;31mMiami Zone Forecast", kEsc + "[34m " + Rule(18) + kCorner,
                                             " ", kEsc + "[36mBody", kEsc + "[0;1;31m" + sponsor, "",
                                             kEsc + "[0m" + kEsc + "[255D"}));
}

TEST(Assembly, PagePauseBeforeBodyLines18And35) {
  struct Case {
    int style;
    int body_lines;
    std::vector<int> pauses_before;  // body line numbers
  } cases[] = {{7, 40, {18, 35}}, {7, 17, {}},  {7, 34, {18}},     {2, 40, {}},
               {9, 40, {18, 35}}, {10, 40, {}}, {11, 35, {18, 35}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style) + ", " + std::to_string(c.body_lines) + " lines");
    BulletinRig rig(c.style);
    std::vector<std::string> body;
    for (int i = 1; i <= c.body_lines; ++i) body.push_back("L" + std::to_string(i));
    const StyleCodes codes = StylesOf(static_cast<BulletinStyle>(c.style), rig.ctx.colours);
    auto lines = Bulletin(rig, body, "ZONE" + codes.extension.str());
    std::vector<int> found;
    int body_number = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
      if (codes.has_page_pause && lines[i] == codes.page_pause.str()) found.push_back(body_number + 1);
      if (lines[i].find(codes.body.str() + "L") == 0) ++body_number;
    }
    EXPECT_EQ(body_number, c.body_lines);
    EXPECT_EQ(found, c.pauses_before);
  }
}

TEST(Assembly, TrailerCentringAndSponsorCut) {
  // Style 2's BBS line is 26 characters of codes and label plus the name.
  struct Case {
    std::size_t name_length;
    std::size_t left, right;
  } cases[] = {{46, 4, 4}, {47, 3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_length);
    BulletinRig rig(2);
    rig.ctx.settings.BBSName = Text(std::string(c.name_length, 'N'));
    rig.ctx.settings.Sponsor = Text(std::string(10, 'L') + std::string(80, 'M') + std::string(10, 'R'));
    auto lines = Bulletin(rig, {}, "ZONE.BBS");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], std::string(c.left, ' ') + "@0B@Brought to you by @0C@" + std::string(c.name_length, 'N') +
                            std::string(c.right, ' '));
    EXPECT_EQ(lines[5], "@0C@" + std::string(80, 'M'));
  }
  BulletinRig rig(2);
  rig.ctx.settings.Sponsor = Text();
  EXPECT_EQ(Bulletin(rig, {}, "ZONE.BBS")[5], "@0C@" + std::string(80, ' '));
}

TEST(Assembly, Style8LongTitleIsCutAt255) {
  BulletinRig rig(8);
  {
    auto file = rig.ctx.platform.files.Create("T.MEC");
    WriteTitleBlock(StylesOf(8, rig.ctx.colours), *file, Text(std::string(250, 'T')));
    file->Close();
  }
  auto lines = SplitCrLf(ReadBytes("T.MEC"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[cls][lightred]" + std::string(240, 'T'));
  EXPECT_EQ(lines[1], "[blue] " + Rule(248));
}

TEST(CustomColours, ThreeLineColourFile) {
  BulletinRig rig(5);
  WriteBytes("QVCOLOR.DAT", CrLf({"<T>", "<B>", "<C>"}));
  LoadCustomColours(rig.ctx);
  std::vector<std::string> body = {"$$", ".TODAY..."};
  for (int i = 0; i < 20; ++i) body.push_back("X");
  // An empty extension line becomes "."; the name ending in a dot is
  // the file without extension.
  auto lines = Bulletin(rig, body, "ZONE");
  EXPECT_EQ(lines[1], " " + Rule(18) + kCorner);
  EXPECT_EQ(lines[3], "<B>" + Rule(69));
  EXPECT_EQ(lines[4], "<B>Today...");
  EXPECT_EQ(lines[19], "<B>X");  // body line 17
  EXPECT_EQ(lines[20], "");      // the page pause: an empty line
  EXPECT_EQ(lines[21], "<B>X");
}

TEST(CustomColours, DotRuleAndSecondLoadWins) {
  struct Case {
    std::string line6, extension;
  } cases[] = {{"BBS", ".BBS"}, {".ANS", ".ANS"}, {"", "."}};
  for (const auto& c : cases) {
    BulletinRig rig(5);
    WriteBytes("QVCOLOR.DAT", CrLf({"1", "2", "3", "4", "5", c.line6, "7", "8 is ignored"}));
    LoadCustomColours(rig.ctx);
    EXPECT_EQ(rig.ctx.colours[5], c.extension);
    EXPECT_EQ(rig.ctx.colours[6], "7");
  }
  BulletinRig rig(5);
  WriteBytes("QVCOLOR.DAT", CrLf({"first"}));
  LoadCustomColours(rig.ctx);
  WriteBytes("QVCOLOR.DAT", CrLf({"second"}));
  LoadCustomColours(rig.ctx);
  EXPECT_EQ(rig.ctx.colours[0], "second");
  EXPECT_EQ(rig.ctx.colours[1], "");
}

// The custom style guards the first character of each of its codes; its
// separator and marker go in exactly as the colour file has them.
TEST(CustomColours, ServiceTextFormsNoCustomCode) {
  BulletinRig rig(5);
  WriteBytes("QVCOLOR.DAT", CrLf({"<T>", "[B]", "Green", "\x1b[1;34m", "#*#", "CUS", "(P)"}));
  LoadCustomColours(rig.ctx);
  auto lines = Bulletin(rig, {"$$", ".<T> [B] #1 (P) GREEN"}, "ZONE.CUS");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "[B]\x1b[1;34m" + Rule(69));
  // "[" would read as "(", itself a code character here: it takes the
  // general stand-in, as "#" and "(" do; a code of letters guards nothing.
  const std::string dot = Bytes("·"_cp);
  const std::string le = Bytes("≤"_cp);
  EXPECT_EQ(lines[4], "[B]#*#" + le + "T> " + dot + "B] " + dot + "1 " + dot + "P) Green");
}

}  // namespace
}  // namespace cirra::testing

namespace cirra::testing {
namespace {

// The work file in memory reads back as the same lines written to a file
// with CR LF would: CRs within a line, an LF after one, a CR at the end,
// a Ctrl-Z, a line of 255 characters made of a prefix and the rest.
TEST(WorkLines, ReadBackAsTheFileWouldBe) {
  struct Lines : WorkReader {
    void Line(std::string_view line) override { got.emplace_back(line); }
    std::vector<std::string> got;
  };
  const std::string long_rest(250, 'r');
  const std::vector<std::vector<std::string>> files = {
      {"plain", "", "two"},
      {"\rmarker", "a\rb\rc", "end\r", "\r", "\r\n", "x\r\ny", "\n\rz", "\r\r\nq"},
      {"before", "stop\x1a here", "never read"},
      {"\x1a", "never read"},
      {std::string(300, 'w')},
  };
  for (const auto& lines : files) {
    SCOPED_TRACE(lines.front());
    BulletinRig rig(2);
    WriteBytes("WORK", CrLf(lines));
    TextReader file(rig.ctx.platform.files.OpenRead("WORK"));
    std::vector<std::string> want;
    while (!file.AtEnd()) want.push_back(file.ReadLine().str());
    Lines got;
    WorkLines work;
    work.Add(got);
    for (const auto& line : lines) work.Write(Text(std::string_view(line)));
    EXPECT_EQ(got.got, want);
  }
  // A prefix and its rest are one line, cut at 255 as a Text would be.
  Lines got;
  WorkLines work;
  work.Add(got);
  work.Write("\rprefix", long_rest);
  ASSERT_EQ(got.got.size(), 2u);
  EXPECT_EQ(got.got[1], "prefix" + long_rest.substr(0, 248));
  // A line of service text (no control in it) after a marker or as a
  // separator reads back as the same line written whole.
  for (std::string prefix : {"", "\xfe", "\r@0C@\xfe@0B@ ", "\r", "\r\nx", "a\rb", "z\x1a", "\x1a", "a\nb"})
    for (const std::string& text : {std::string(), std::string("Tonight...mostly Clear"), long_rest}) {
      Lines whole, fast;
      WorkLines one, two;
      one.Add(whole);
      two.Add(fast);
      one.Write(prefix, text);
      two.WriteText(prefix, text);
      EXPECT_EQ(fast.got, whole.got) << "prefix «" << prefix << "» text of " << text.size();
    }
}

}  // namespace
}  // namespace cirra::testing
