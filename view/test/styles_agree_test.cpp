// The styles agree: every capture made into a bulletin of each style by the
// program's own bulletin phase, and read back by the viewer, gives the same
// cells (glyph, foreground, background) as its Style 2 bulletin in the
// title, the underline, every body line and the sponsor line.
//
// Differences the style table makes on purpose are exceptions here:
//  - the program and BBS lines are not compared (their codes and widths
//    differ by style: centred in 73 or 85 columns under Styles 4 and 8);
//  - Style 5's custom marker has no carriage return, so it lacks the empty
//    row the others draw before every bulleted line;
//  - rows that mark a page pause, an Enter wait or a clear screen (Style
//    5's line 7, Style 7's "%PA", Style 8's "[enter][cls]", Style 9's
//    Ctrl-A "P", Style 11's "|PA") are left out;
//  - Style 4's "{*}" is the default colour where the others write light
//    cyan, and its sponsor code "{4}" red, not light red; Styles 4 and 8
//    draw the separator in light blue, not blue, and Style 10 (whose
//    colours are a new WWIV caller's, with no blue) the underline too;
//  - Styles 9 and 11 clear the screen before the title, as Style 8 does:
//    before anything is drawn, which changes nothing;
//  - a character that starts a code in some style may be written
//    differently from style to style: the cleaning replaces it in the
//    service's text so that no code can form.
// Style 1 has cleaning rules of its own (the ANSI pass), so its bulletin
// is compared with its plain copy: the same glyphs, in the colours of its
// codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "bulletin/service_text.h"
#include "bulletin/styles.h"
#include "console/colours.h"
#include "console/kit.h"
#include "view/test/captures.h"
#include "view/viewer.h"

namespace cirra::testing {
namespace {

using view::ViewGrid;

constexpr std::uint8_t kSeparatorGlyph = 196;
constexpr std::string_view kCodeStarts = "@{}\\|%[]";

// The rows of a grid without the rules of pauses and new pages.
std::vector<std::vector<Cell>> Rows(const ViewGrid& grid) {
  std::vector<std::vector<Cell>> rows;
  for (int r = 1; r <= grid.rows(); ++r) {
    if (grid.At(1, r).attr == view::kRuleAttribute) continue;
    std::vector<Cell> row;
    for (int c = 1; c <= grid.width(); ++c) row.push_back(grid.At(c, r));
    rows.push_back(row);
  }
  return rows;
}

bool IsSeparatorRow(const std::vector<Cell>& row) {
  int rule = 0;
  for (const Cell& c : row) rule += c.ch == kSeparatorGlyph ? 1 : 0;
  return rule == 69;
}

std::string Glyphs(const std::vector<Cell>& row) {
  std::string out;
  for (const Cell& c : row) out += static_cast<char>(c.ch);
  return ToUtf8(Text(out));
}

// Style 2's rows as Style 5 draws them: its custom marker has no carriage
// return, so no empty row comes before a bulleted line.
std::vector<std::vector<Cell>> WithoutMarkerBlanks(const std::vector<std::vector<Cell>>& rows) {
  constexpr std::uint8_t kMarkerGlyph = 254;
  std::vector<std::vector<Cell>> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool blank = std::all_of(rows[r].begin(), rows[r].end(), [](const Cell& c) { return c.ch == ' '; });
    if (blank && r + 1 < rows.size() && rows[r + 1][0].ch == kMarkerGlyph) continue;
    out.push_back(rows[r]);
  }
  return out;
}

// Where the trailer begins (the program line) and the sponsor line, found
// by their texts; -1 when missing.
struct Trailer {
  int program = -1, sponsor = -1;
};
Trailer FindTrailer(const std::vector<std::vector<Cell>>& rows) {
  Trailer t;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string text = Glyphs(rows[r]);
    if (t.program < 0 && text.find("Cirra v2.3") != std::string::npos) t.program = static_cast<int>(r);
    if (text.find("Sponsored by the Sysop") != std::string::npos) t.sponsor = static_cast<int>(r);
  }
  return t;
}

// The foreground that `style` writes where Style 2 writes `fg`.
int ExpectedForeground(int style, int fg, bool separator, bool sponsor) {
  if (separator && fg == kBlue && (style == 4 || style == 8)) return kLightBlue;
  if (fg == kBlue && style == 10) return kLightBlue;  // the underline and the separators
  if (style == 4 && fg == kLightCyan) return kLightGray;
  if (style == 4 && sponsor) return kRed;
  return fg;
}

// The rows of the title block and body, then the sponsor row.
std::vector<std::size_t> ComparedRows(const std::vector<std::vector<Cell>>& rows) {
  const Trailer t = FindTrailer(rows);
  std::vector<std::size_t> out;
  for (int r = 0; r < t.program; ++r) out.push_back(static_cast<std::size_t>(r));
  if (t.sponsor >= 0) out.push_back(static_cast<std::size_t>(t.sponsor));
  return out;
}

TEST(StylesAgree, EveryStyleDrawsTheCellsOfStyle2) {
  for (const NamedCapture& capture : Captures()) {
    SCOPED_TRACE("capture " + capture.name);
    const Made reference = MakeBulletin({"2", 2, ""}, capture.bytes);
    const auto style2 = Rows(view::ViewBulletin(reference.bulletin, reference.view).grid);
    ASSERT_GE(ComparedRows(style2).size(), 4u);
    for (const StyleCase& c : StyleCases()) {
      SCOPED_TRACE("Style " + c.name);
      const auto ref = c.style == 5 ? WithoutMarkerBlanks(style2) : style2;
      const std::vector<std::size_t> compared = ComparedRows(ref);
      Made made = MakeBulletin(c, capture.bytes);
      const view::ViewResult view = view::ViewBulletin(made.bulletin, made.view);
      const ServiceTextGuard guard(static_cast<BulletinStyle>(c.style), made.view.colours);
      if (capture.name != "golden") {
        EXPECT_TRUE(view.problems.empty()) << ::testing::PrintToString(view.problems);
      }
      const auto rows = Rows(view.grid);
      ASSERT_EQ(ComparedRows(rows), compared) << view.grid.Text();
      for (const std::size_t r : compared) {
        const bool separator = IsSeparatorRow(ref[r]);
        const bool sponsor = r == compared.back();
        SCOPED_TRACE("row " + std::to_string(r + 1) + ": " + Glyphs(ref[r]) + " | " + Glyphs(rows[r]));
        for (std::size_t col = 0; col < rows[r].size(); ++col) {
          const Cell want = ref[r][col], got = rows[r][col];
          if (kCodeStarts.find(static_cast<char>(want.ch)) != std::string_view::npos ||
              kCodeStarts.find(static_cast<char>(got.ch)) != std::string_view::npos) {
            continue;
          }
          // A character of the service's text that begins a code of this
          // style is drawn as its replacement.
          if (const char replaced = guard.ReplacementOf(static_cast<char>(want.ch));
              replaced != 0 && static_cast<unsigned char>(replaced) == got.ch) {
            continue;
          }
          ASSERT_EQ(got.ch, want.ch) << "column " << col + 1;
          if (want.ch == ' ' && (want.attr & 0x70) == 0 && (got.attr & 0x70) == 0) continue;  // blank on black
          ASSERT_EQ(got.attr >> 4, want.attr >> 4) << "background, column " << col + 1;
          ASSERT_EQ(got.attr & 0x0F, ExpectedForeground(c.style, want.attr & 0x0F, separator, sponsor))
              << "foreground, column " << col + 1;
        }
      }
    }
  }
}

TEST(StylesAgree, AnsiBulletinDrawsItsPlainCopyInItsColours) {
  constexpr std::uint8_t kTitle = 0x0C, kUnderline = 0x09, kBody = 0x0B, kSponsor = 0x0C;
  for (const NamedCapture& capture : Captures()) {
    SCOPED_TRACE("capture " + capture.name);
    const Made made = MakeBulletin({"1", 1, ""}, capture.bytes);
    const view::ViewResult ansi = view::ViewBulletin(made.bulletin, made.view);
    EXPECT_TRUE(ansi.problems.empty()) << ::testing::PrintToString(ansi.problems);
    const auto rows = Rows(ansi.grid);
    const auto plain = Rows(view::ViewBulletin(made.plain_copy, view::ViewStyle{0, {}}).grid);
    const std::vector<std::size_t> compared = ComparedRows(rows);
    ASSERT_GE(compared.size(), 4u);
    const Trailer plain_trailer = FindTrailer(plain);
    ASSERT_EQ(plain_trailer.program, FindTrailer(rows).program) << ansi.grid.Text();
    for (const std::size_t r : compared) {
      const bool sponsor = r == compared.back();
      const std::vector<Cell>& plain_row = plain[sponsor ? static_cast<std::size_t>(plain_trailer.sponsor) : r];
      SCOPED_TRACE("row " + std::to_string(r + 1) + ": " + Glyphs(rows[r]));
      EXPECT_EQ(Glyphs(rows[r]), Glyphs(plain_row));
      const std::uint8_t want = r == 0 ? kTitle : r == 1 ? kUnderline : sponsor ? kSponsor : kBody;
      for (std::size_t col = 0; col < rows[r].size(); ++col) {
        if (rows[r][col].ch == ' ') continue;
        ASSERT_EQ(rows[r][col].attr, want) << "column " << col + 1;
      }
    }
  }
}

}  // namespace
}  // namespace cirra::testing
