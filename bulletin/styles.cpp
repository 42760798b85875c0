#include "bulletin/styles.h"

#include <string_view>

#include "run/context.h"

namespace cirra {
namespace {

using namespace cirra::literals;

// One code of the table: a literal, or a line (1 to 7) of QVCOLOR.DAT.
struct Code {
  std::string_view text;
  int colour_line = 0;
};

constexpr Code Line(int n) { return Code{{}, n}; }

constexpr int kStyles = 9;  // 0 (plain) to 8
template <class T>
using PerStyle = std::array<T, kStyles>;

// The codes of every style, one row per role, one column per style 0 to 8.
// Style 0 holds the plain forms, which carry no codes.
struct StyleTable {
  PerStyle<Code> marker, separator, title, underline, body;
  PerStyle<Code> program1, program2, program3;
  PerStyle<bool> blank_before_first_credit_code;
  PerStyle<int> program_width;
  PerStyle<Code> bbs1, bbs2;
  PerStyle<int> bbs_width;
  PerStyle<Code> sponsor, closing;
  PerStyle<bool> has_reset;
  PerStyle<bool> has_page_pause;
  PerStyle<Code> page_pause;
  PerStyle<bool> has_bulletin;
  PerStyle<Code> extension;
};

constexpr StyleTable kTable = {
    //  0          1                                   2                     3                 4              5        6                 7              8
    .marker = {{{"\r■ "_cp}, {"\r\x1b[31m■ \x1b[36m"_cp}, {"\r@0C@■@0B@ "_cp}, {"\r@X0C■@X0B "_cp},
                {"\r{12}■{*} "_cp}, Line(5), {"\r\\LR■\\LC "_cp}, {"\r|12■|11 "_cp},
                {"\r[lightred]■[lightcyan] "_cp}}},
    .separator = {{{}, {"\x1b[34m"}, {"@01@"}, {"@X01"}, {"{9}"}, Line(4), {"\\BL"}, {"|01"}, {"[lightblue]"}}},
    .title = {{{}, {"\x1b[0;1;31m"}, {"@0C@"}, {"@X0C"}, {"{12}"}, Line(1), {"\\LR"}, {"|12"},
               {"[cls][lightred]"}}},
    .underline = {{{}, {"\x1b[34m"}, {"@01@"}, {"@X01"}, {"{1}"}, Line(4), {"\\BL"}, {"|01"}, {"[blue]"}}},
    .body = {{{}, {"\x1b[36m"}, {"@0B@"}, {"@X0B"}, {"{*}"}, Line(2), {"\\LC"}, {"|11"}, {"[lightcyan]"}}},
    .program1 = {{{}, {"\x1b[0;1;31m"}, {"@0C@"}, {"@X0C"}, {"{4}"}, Line(1), {"\\LR"}, {"|12"},
                  {"[lightred]"}}},
    .program2 = {{{}, {"\x1b[36m"}, {"@0B@"}, {"@X0B"}, {"{*}"}, Line(2), {"\\LC"}, {"|11"}, {"[cyan]"}}},
    .program3 = {{{}, {"\x1b[32m"}, {"@0A@"}, {"@X0A"}, {"{10}"}, Line(3), {"\\GR"}, {"|10"},
                  {"[lightgreen]"}}},
    .blank_before_first_credit_code = {{false, false, false, false, true, false, false, false, true}},
    .program_width = {{80, 80, 80, 80, 73, 80, 80, 80, 85}},
    .bbs1 = {{{}, {"\x1b[36m"}, {"@0B@"}, {"@X0B"}, {"{11}"}, Line(2), {"\\LC"}, {"|11"}, {"[cyan]"}}},
    .bbs2 = {{{}, {"\x1b[0;1;31m"}, {"@0C@"}, {"@X0C"}, {"{4}"}, Line(1), {"\\LR"}, {"|12"}, {"[lightred]"}}},
    .bbs_width = {{80, 80, 80, 80, 73, 80, 80, 80, 80}},
    .sponsor = {{{}, {"\x1b[0;1;31m"}, {"@0C@"}, {"@X0C"}, {"{4}"}, Line(1), {"\\LR"}, {"|12"},
                 {"[lightred]"}}},
    .closing = {{{}, {}, {}, {}, {}, {}, {}, {}, {"[enter][cls]"}}},
    .has_reset = {{false, true, false, false, false, false, false, false, false}},
    .has_page_pause = {{false, false, false, false, false, true, false, true, false}},
    .page_pause = {{{}, {}, {}, {}, {}, Line(7), {}, {"%PA"}, {}}},
    .has_bulletin = {{false, true, true, true, true, true, true, true, true}},
    .extension = {{{}, {".ANS"}, {".BBS"}, {"."}, {".TXT"}, Line(6), {".TXT"}, {".ASC"}, {".MEC"}}},
};

constexpr std::string_view kResetLine = "\x1b[0m\x1b[255D";

}  // namespace

StyleCodes StylesOf(BulletinStyle style, const CustomColours& colours) {
  const std::size_t s = (style >= 1 && style < kStyles) ? static_cast<std::size_t>(style) : 0;
  auto code = [&](const PerStyle<Code>& row) {
    const Code& c = row[s];
    return c.colour_line > 0 ? colours[static_cast<std::size_t>(c.colour_line - 1)] : Text(c.text);
  };
  StyleCodes out;
  out.marker = code(kTable.marker);
  out.separator = code(kTable.separator);
  out.title = code(kTable.title);
  out.underline = code(kTable.underline);
  out.body = code(kTable.body);
  out.program = {code(kTable.program1), code(kTable.program2), code(kTable.program3)};
  out.blank_before_first_credit_code = kTable.blank_before_first_credit_code[s];
  out.program_width = kTable.program_width[s];
  out.bbs = {code(kTable.bbs1), code(kTable.bbs2)};
  out.bbs_width = kTable.bbs_width[s];
  out.sponsor = code(kTable.sponsor);
  out.closing = code(kTable.closing);
  out.has_reset = kTable.has_reset[s];
  if (out.has_reset) out.reset = Text(kResetLine);
  out.has_page_pause = kTable.has_page_pause[s];
  out.page_pause = code(kTable.page_pause);
  out.has_bulletin = kTable.has_bulletin[s];
  out.extension = code(kTable.extension);
  return out;
}

StyleCodes CurrentStyle(const RunContext& ctx) { return StylesOf(ctx.settings.Style, ctx.colours); }

}  // namespace cirra
