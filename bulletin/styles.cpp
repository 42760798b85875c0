#include "bulletin/styles.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/kit.h"
#include "run/context.h"

namespace cirra {
namespace {

using namespace cirra::literals;
using Kind = CodeMeaning::Kind;

// ---- The dialects' codes -------------------------------------------------

constexpr DialectCode C(std::string_view bytes, CodeMeaning meaning) {
  DialectCode c;
  for (std::size_t i = 0; i < bytes.size() && i < DialectCode::kMaxBytes; ++i) c.bytes[i] = bytes[i];
  c.size = static_cast<std::uint8_t>(bytes.size());
  c.meaning = meaning;
  return c;
}
constexpr CodeMeaning Attribute(int a) { return {Kind::kAttribute, a}; }
constexpr CodeMeaning Foreground(int c) { return {Kind::kForeground, c}; }
constexpr CodeMeaning Hue(int c) { return {Kind::kHue, c}; }
constexpr CodeMeaning Background(int c) { return {Kind::kBackground, c}; }
constexpr CodeMeaning SetBits(int bits) { return {Kind::kSetBits, bits}; }
constexpr CodeMeaning kDefault{Kind::kDefault, 0};
constexpr CodeMeaning kClearScreen{Kind::kClearScreen, 0};
constexpr CodeMeaning kWaitEnter{Kind::kWaitEnter, 0};
constexpr CodeMeaning kPagePause{Kind::kPagePause, 0};
constexpr CodeMeaning CursorBack(int n) { return {Kind::kCursorBack, n}; }

// Style 1: the SGR sequences it writes. "1" (bold) makes the PC's bright
// colours, and the colour-only sequences after it keep the brightness.
// clang-format off
constexpr std::array<DialectCode, 7> kAnsiCodes = {{
    C("\x1b[0;1;31m", Attribute(kLightRed)),
    C("\x1b[31m", Hue(kRed)),
    C("\x1b[32m", Hue(kGreen)),
    C("\x1b[34m", Hue(kBlue)),
    C("\x1b[36m", Hue(kCyan)),
    C("\x1b[0m", kDefault),
    C("\x1b[255D", CursorBack(255)),
}};
// clang-format on

// "@" two hex digits "@" (Style 2) and "@X" two hex digits (Style 3): a
// whole attribute, background then foreground. The upper-case spelling of
// each attribute comes first, in attribute order; the lower- and mixed-case
// spellings the boards read too follow.
constexpr std::string_view kHexDigits = "0123456789ABCDEFabcdef";
constexpr int HexValue(char c) { return c <= '9' ? c - '0' : (c <= 'F' ? c - 'A' + 10 : c - 'a' + 10); }
constexpr std::size_t kAttributeSpellings = 22 * 22;

constexpr std::array<DialectCode, kAttributeSpellings> AttributeCodes(std::string_view lead, std::string_view tail) {
  std::array<DialectCode, kAttributeSpellings> out{};
  std::size_t n = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t hi = 0; hi < kHexDigits.size(); ++hi)
      for (std::size_t lo = 0; lo < kHexDigits.size(); ++lo) {
        const bool upper = hi < 16 && lo < 16;
        if (upper != (pass == 0)) continue;
        std::array<char, 8> text{};
        std::size_t size = 0;
        for (char c : lead) text[size++] = c;
        text[size++] = kHexDigits[hi];
        text[size++] = kHexDigits[lo];
        for (char c : tail) text[size++] = c;
        out[n++] = C(std::string_view(text.data(), size),
                     Attribute(HexValue(kHexDigits[hi]) * 16 + HexValue(kHexDigits[lo])));
      }
  return out;
}
constexpr auto kAtCodes = AttributeCodes("@", "@");
constexpr auto kAtXCodes = AttributeCodes("@X", "");
static_assert(kAtCodes[0x0C].code() == "@0C@" && kAtXCodes[0x1F].code() == "@X1F");

constexpr std::string_view Number(int n) {
  constexpr std::string_view kNumbers = "00010203040506070809101112131415161718192021222324";
  return kNumbers.substr(static_cast<std::size_t>(n) * 2, 2);
}

// Style 4: "{" 0-15 "}" a foreground, "{*}" the default colour; "{01}" is
// read as "{1}".
constexpr std::array<DialectCode, 27> BraceCodes() {
  std::array<DialectCode, 27> out{};
  std::size_t n = 0;
  for (int c = 0; c < 16; ++c) {
    const std::string_view digits = c < 10 ? Number(c).substr(1) : Number(c);
    std::array<char, 4> text = {'{', digits[0], digits.size() > 1 ? digits[1] : '}', '}'};
    out[n++] = C(std::string_view(text.data(), digits.size() + 2), Foreground(c));
  }
  out[n++] = C("{*}", kDefault);
  for (int c = 0; c < 10; ++c) {
    const std::array<char, 4> text = {'{', '0', Number(c)[1], '}'};
    out[n++] = C(std::string_view(text.data(), 4), Foreground(c));
  }
  return out;
}
constexpr auto kBraceCodes = BraceCodes();
static_assert(kBraceCodes[12].code() == "{12}" && kBraceCodes[3].code() == "{3}" && kBraceCodes[26].code() == "{09}");

// Style 6: "\" and two letters, a foreground by name.
// clang-format off
constexpr std::array<DialectCode, 16> kBackslashCodes = {{
    C("\\BK", Foreground(kBlack)),       C("\\BL", Foreground(kBlue)),
    C("\\GR", Foreground(kGreen)),       C("\\CY", Foreground(kCyan)),
    C("\\RD", Foreground(kRed)),         C("\\MA", Foreground(kMagenta)),
    C("\\BR", Foreground(kBrown)),       C("\\GY", Foreground(kLightGray)),
    C("\\DG", Foreground(kDarkGray)),    C("\\LB", Foreground(kLightBlue)),
    C("\\LG", Foreground(kLightGreen)),  C("\\LC", Foreground(kLightCyan)),
    C("\\LR", Foreground(kLightRed)),    C("\\LM", Foreground(kLightMagenta)),
    C("\\YL", Foreground(kYellow)),      C("\\WH", Foreground(kWhite)),
}};
// clang-format on

// Style 7: "|" 00-15 a foreground, 16-23 a background; "%PA" a page pause.
constexpr std::array<DialectCode, 25> BarCodes() {
  std::array<DialectCode, 25> out{};
  for (int n = 0; n < 24; ++n) {
    const std::array<char, 3> text = {'|', Number(n)[0], Number(n)[1]};
    out[static_cast<std::size_t>(n)] = C(std::string_view(text.data(), 3), n < 16 ? Foreground(n) : Background(n - 16));
  }
  out[24] = C("%PA", kPagePause);
  return out;
}
constexpr auto kBarCodes = BarCodes();

// Style 8: "[" colour word "]", "[cls]", "[enter]"; grey spelled either way.
// clang-format off
constexpr std::array<DialectCode, 20> kWordCodes = {{
    C("[black]", Foreground(kBlack)),
    C("[blue]", Foreground(kBlue)),
    C("[green]", Foreground(kGreen)),
    C("[cyan]", Foreground(kCyan)),
    C("[red]", Foreground(kRed)),
    C("[magenta]", Foreground(kMagenta)),
    C("[brown]", Foreground(kBrown)),
    C("[lightgray]", Foreground(kLightGray)),
    C("[darkgray]", Foreground(kDarkGray)),
    C("[lightblue]", Foreground(kLightBlue)),
    C("[lightgreen]", Foreground(kLightGreen)),
    C("[lightcyan]", Foreground(kLightCyan)),
    C("[lightred]", Foreground(kLightRed)),
    C("[lightmagenta]", Foreground(kLightMagenta)),
    C("[yellow]", Foreground(kYellow)),
    C("[white]", Foreground(kWhite)),
    C("[cls]", kClearScreen),
    C("[enter]", kWaitEnter),
    C("[lightgrey]", Foreground(kLightGray)),
    C("[darkgrey]", Foreground(kDarkGray)),
}};
// clang-format on

// Style 9: Ctrl-A (1) and one character, upper or lower case alike. A
// letter sets the foreground's colour and keeps its brightness, "H" makes
// it bright, "I" blink, "N" is back to normal (light grey on black), a
// digit 0-7 sets the background (in ANSI's order: 1 red, 4 blue), "L"
// clears the screen, "P" pauses. The style writes upper case.
constexpr char kCtrlA = 1;
constexpr std::string_view kCtrlALetters = "KBGCRMYW";  // PC colours 0-7
constexpr std::array<DialectCode, 2 * 13 + 8> CtrlACodes() {
  std::array<DialectCode, 2 * 13 + 8> out{};
  std::size_t n = 0;
  for (int lower = 0; lower < 2; ++lower) {
    auto code = [&](char c, CodeMeaning m) {
      const char spelled = lower != 0 ? LowerChar(c) : c;
      const std::array<char, 2> text = {kCtrlA, spelled};
      out[n++] = C(std::string_view(text.data(), 2), m);
    };
    for (std::size_t i = 0; i < kCtrlALetters.size(); ++i) code(kCtrlALetters[i], Hue(static_cast<int>(i)));
    code('H', SetBits(0x08));
    code('I', SetBits(0x80));
    code('N', kDefault);
    code('L', kClearScreen);
    code('P', kPagePause);
    if (lower == 0)
      for (int d = 0; d < 8; ++d) code(static_cast<char>('0' + d), Background(PcOfAnsi(d)));
  }
  return out;
}
constexpr auto kCtrlACodes = CtrlACodes();
static_assert(kCtrlACodes[4].code() == "\x01R" && kCtrlACodes[4].meaning == Hue(kRed));

// Style 10: Ctrl-C (3) and a digit, one of the caller's ten colours. Each
// caller may choose their own; these are the colours WWIV gives a new
// caller, which the style's codes are chosen by.
constexpr std::array<int, 10> kHeartColours = {0x07, 0x0B, 0x0E, 0x05, 0x1F, 0x02, 0x0C, 0x09, 0x06, 0x03};
constexpr std::array<DialectCode, 10> HeartCodes() {
  std::array<DialectCode, 10> out{};
  for (int d = 0; d < 10; ++d) {
    const std::array<char, 2> text = {3, static_cast<char>('0' + d)};
    out[static_cast<std::size_t>(d)] = C(std::string_view(text.data(), 2),
                                         Attribute(kHeartColours[static_cast<std::size_t>(d)]));
  }
  return out;
}
constexpr auto kHeartCodes = HeartCodes();

// Style 11: "|" 00-15 a foreground, 16-23 a background, "|CL" a clear
// screen and "|PA" a page pause (case counts).
constexpr std::array<DialectCode, 26> PipeCodes() {
  std::array<DialectCode, 26> out{};
  for (std::size_t n = 0; n < 24; ++n) out[n] = kBarCodes[n];
  out[24] = C("|CL", kClearScreen);
  out[25] = C("|PA", kPagePause);
  return out;
}
constexpr auto kPipeCodes = PipeCodes();

constexpr std::span<const DialectCode> CodesOf(BulletinStyle dialect) {
  switch (dialect) {
    case 1: return kAnsiCodes;
    case 2: return kAtCodes;
    case 3: return kAtXCodes;
    case 4: return kBraceCodes;
    case 6: return kBackslashCodes;
    case 7: return kBarCodes;
    case 8: return kWordCodes;
    case 9: return kCtrlACodes;
    case 10: return kHeartCodes;
    case 11: return kPipeCodes;
    default: return {};
  }
}

constexpr const DialectCode* FirstOf(BulletinStyle dialect, CodeMeaning m) {
  for (const DialectCode& c : CodesOf(dialect))
    if (c.meaning == m) return &c;
  return nullptr;
}

// ---- The styles' entries -------------------------------------------------

// One piece of an entry: text, or a code by its meaning.
struct Piece {
  std::string_view text;
  CodeMeaning meaning;
  bool is_code = false;
};
constexpr Piece T(std::string_view text) { return Piece{text, {}, false}; }
constexpr Piece P(CodeMeaning m) { return Piece{{}, m, true}; }

// One entry of the table: pieces in order, or a line (1 to 7) of
// QVCOLOR.DAT.
struct Code {
  std::array<Piece, 10> pieces{};
  std::size_t count = 0;
  int colour_line = 0;
  constexpr Code() = default;
  constexpr Code(std::initializer_list<Piece> list) {
    for (const Piece& p : list) pieces[count++] = p;
  }
  constexpr Code(CodeMeaning m) : Code({P(m)}) {}
  constexpr Code(std::string_view text) : Code({T(text)}) {}
  // The entries' pieces one after the other.
  constexpr Code(std::initializer_list<Code> parts) {
    for (const Code& part : parts)
      for (std::size_t i = 0; i < part.count; ++i) pieces[count++] = part.pieces[i];
  }
};

constexpr Code Line(int n) {
  Code c;
  c.colour_line = n;
  return c;
}

constexpr int kStyles = kLastStyle + 1;  // 0 (plain) to 11
template <class T>
using PerStyle = std::array<T, kStyles>;

// The codes of every style, one row per role, one column per style 0 to 11.
// Style 0 holds the plain forms, which carry no codes.
struct StyleTable {
  PerStyle<Code> marker, separator, title, underline, body;
  PerStyle<Code> program1, program2, program3;
  PerStyle<bool> blank_before_first_credit_code;
  PerStyle<int> program_width;
  PerStyle<Code> bbs1, bbs2;
  PerStyle<int> bbs_width;
  PerStyle<Code> sponsor, closing;
  PerStyle<Code> reset;  // Style 1's last line
  PerStyle<bool> has_page_pause;
  PerStyle<Code> page_pause;
  PerStyle<bool> has_bulletin;
  PerStyle<Code> extension;
};

constexpr Piece kCr = T("\r");
constexpr Piece kSquare = T("■"_cp);
constexpr Piece kBlank = T(" ");
constexpr Piece kSquareBlank = T("■ "_cp);

// Style 2's colours, which the others write too but where noted.
constexpr CodeMeaning kTitleRed = Foreground(kLightRed), kBodyCyan = Foreground(kLightCyan),
                      kRuleBlue = Foreground(kBlue);

// Style 9's colours: a whole colour each time, from normal ("N"), made
// bright ("H") for colours 8 to 15, then the colour's letter.
constexpr Code CtrlA(int colour) {
  if (colour >= 8) return {P(kDefault), P(SetBits(0x08)), P(Hue(colour & 7))};
  return {P(kDefault), P(Hue(colour))};
}
// Style 10's colours are a new caller's colours (kHeartColours) of the
// codes it writes: 6 light red, 1 light cyan, 7 light blue, 5 green, 0
// light grey.
constexpr CodeMeaning kHeartRed = Attribute(0x0C), kHeartCyan = Attribute(0x0B), kHeartBlue = Attribute(0x09),
                      kHeartGreen = Attribute(0x02), kHeartNormal = Attribute(0x07);

// clang-format off
constexpr StyleTable kTable = {
    //  0  1  2  3  4  5  6  7  8  9  10  11
    .marker = {{{T("\r■ "_cp)},
                {kCr, P(Hue(kRed)), kSquareBlank, P(Hue(kCyan))},
                {kCr, P(Attribute(0x0C)), kSquare, P(Attribute(0x0B)), kBlank},
                {kCr, P(Attribute(0x0C)), kSquare, P(Attribute(0x0B)), kBlank},
                {kCr, P(kTitleRed), kSquare, P(kDefault), kBlank},
                Line(5),
                {kCr, P(kTitleRed), kSquare, P(kBodyCyan), kBlank},
                {kCr, P(kTitleRed), kSquare, P(kBodyCyan), kBlank},
                {kCr, P(kTitleRed), kSquare, P(kBodyCyan), kBlank},
                {{kCr}, CtrlA(kLightRed), {kSquare}, CtrlA(kLightCyan), {kBlank}},
                {kCr, P(kHeartRed), kSquare, P(kHeartCyan), kBlank},
                {kCr, P(kTitleRed), kSquare, P(kBodyCyan), kBlank}}},
    .separator = {{{}, Hue(kBlue), Attribute(0x01), Attribute(0x01), Foreground(kLightBlue), Line(4), kRuleBlue,
                   kRuleBlue, Foreground(kLightBlue), CtrlA(kBlue), kHeartBlue, kRuleBlue}},
    .title = {{{}, Attribute(0x0C), Attribute(0x0C), Attribute(0x0C), kTitleRed, Line(1), kTitleRed, kTitleRed,
               {P(kClearScreen), P(kTitleRed)}, {{P(kClearScreen)}, CtrlA(kLightRed)}, kHeartRed,
               {P(kClearScreen), P(kTitleRed)}}},
    .underline = {{{}, Hue(kBlue), Attribute(0x01), Attribute(0x01), kRuleBlue, Line(4), kRuleBlue, kRuleBlue,
                   kRuleBlue, CtrlA(kBlue), kHeartBlue, kRuleBlue}},
    .body = {{{}, Hue(kCyan), Attribute(0x0B), Attribute(0x0B), kDefault, Line(2), kBodyCyan, kBodyCyan,
              kBodyCyan, CtrlA(kLightCyan), kHeartCyan, kBodyCyan}},
    .program1 = {{{}, Attribute(0x0C), Attribute(0x0C), Attribute(0x0C), Foreground(kRed), Line(1), kTitleRed,
                  kTitleRed, kTitleRed, CtrlA(kLightRed), kHeartRed, kTitleRed}},
    .program2 = {{{}, Hue(kCyan), Attribute(0x0B), Attribute(0x0B), kDefault, Line(2), kBodyCyan, kBodyCyan,
                  Foreground(kCyan), CtrlA(kLightCyan), kHeartCyan, kBodyCyan}},
    .program3 = {{{}, Hue(kGreen), Attribute(0x0A), Attribute(0x0A), Foreground(kLightGreen), Line(3),
                  Foreground(kGreen), Foreground(kLightGreen), Foreground(kLightGreen), CtrlA(kLightGreen),
                  kHeartGreen, Foreground(kLightGreen)}},
    .blank_before_first_credit_code = {{false, false, false, false, true, false, false, false, true, false, false,
                                        false}},
    // Styles 9 to 11 centre the trailer's text in 79 columns whatever the
    // length of their codes: the widths are 79 and the codes' bytes.
    .program_width = {{80, 80, 80, 80, 73, 80, 80, 80, 85, 97, 85, 88}},
    .bbs1 = {{{}, Hue(kCyan), Attribute(0x0B), Attribute(0x0B), kBodyCyan, Line(2), kBodyCyan, kBodyCyan,
              Foreground(kCyan), CtrlA(kLightCyan), kHeartCyan, kBodyCyan}},
    .bbs2 = {{{}, Attribute(0x0C), Attribute(0x0C), Attribute(0x0C), Foreground(kRed), Line(1), kTitleRed,
              kTitleRed, kTitleRed, CtrlA(kLightRed), kHeartRed, kTitleRed}},
    .bbs_width = {{80, 80, 80, 80, 73, 80, 80, 80, 80, 91, 83, 85}},
    .sponsor = {{{}, Attribute(0x0C), Attribute(0x0C), Attribute(0x0C), Foreground(kRed), Line(1), kTitleRed,
                 kTitleRed, kTitleRed, CtrlA(kLightRed), kHeartRed, kTitleRed}},
    // The styles made for today's packages close with their normal colour,
    // so nothing the board shows next comes in the sponsor's.
    .closing = {{{}, {}, {}, {}, {}, {}, {}, {}, {P(kWaitEnter), P(kClearScreen)}, kDefault, kHeartNormal,
                 Foreground(kLightGray)}},
    .reset = {{{}, {P(kDefault), P(CursorBack(255))}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}},
    .has_page_pause = {{false, false, false, false, false, true, false, true, false, true, false, true}},
    .page_pause = {{{}, {}, {}, {}, {}, Line(7), {}, kPagePause, {}, kPagePause, {}, kPagePause}},
    .has_bulletin = {{false, true, true, true, true, true, true, true, true, true, true, true}},
    .extension = {{{}, {".ANS"}, {".BBS"}, {"."}, {".TXT"}, Line(6), {".TXT"}, {".ASC"}, {".MEC"}, {".ASC"},
                   {".MSG"}, {".ASC"}}},
};
// clang-format on

// Every code an entry names is one of its dialect's, checked as the
// program is built.
constexpr bool Resolves(const PerStyle<Code>& row) {
  for (BulletinStyle s = 0; s < kStyles; ++s)
    for (std::size_t i = 0; i < row[static_cast<std::size_t>(s)].count; ++i) {
      const Piece& p = row[static_cast<std::size_t>(s)].pieces[i];
      if (p.is_code && FirstOf(s, p.meaning) == nullptr) return false;
    }
  return true;
}
static_assert(Resolves(kTable.marker) && Resolves(kTable.separator) && Resolves(kTable.title) &&
              Resolves(kTable.underline) && Resolves(kTable.body) && Resolves(kTable.program1) &&
              Resolves(kTable.program2) && Resolves(kTable.program3) && Resolves(kTable.bbs1) &&
              Resolves(kTable.bbs2) && Resolves(kTable.sponsor) && Resolves(kTable.closing) && Resolves(kTable.reset) &&
              Resolves(kTable.page_pause) && Resolves(kTable.extension));

}  // namespace

std::span<const DialectCode> DialectCodes(BulletinStyle dialect) { return CodesOf(dialect); }

const DialectCode* CodeFor(BulletinStyle dialect, CodeMeaning m) { return FirstOf(dialect, m); }

std::array<ColourLineUse, 7> CustomColourLineUses() {
  std::array<ColourLineUse, 7> uses{};
  auto mark = [&](const PerStyle<Code>& row, ColourLineUse use) {
    const int line = row[kCustomStyle].colour_line;
    if (line > 0) uses[static_cast<std::size_t>(line - 1)] = use;
  };
  for (const PerStyle<Code>* row :
       {&kTable.separator, &kTable.title, &kTable.underline, &kTable.body, &kTable.program1, &kTable.program2,
        &kTable.program3, &kTable.bbs1, &kTable.bbs2, &kTable.sponsor, &kTable.closing, &kTable.reset})
    mark(*row, ColourLineUse::kColour);
  mark(kTable.marker, ColourLineUse::kMarker);
  mark(kTable.page_pause, ColourLineUse::kPagePause);
  mark(kTable.extension, ColourLineUse::kExtension);
  return uses;
}

StyleCodes StylesOf(BulletinStyle style, const CustomColours& colours) {
  const BulletinStyle s = (style >= 1 && style < kStyles) ? style : 0;
  auto code = [&](const PerStyle<Code>& row) {
    const Code& c = row[static_cast<std::size_t>(s)];
    if (c.colour_line > 0) return colours[static_cast<std::size_t>(c.colour_line - 1)];
    Text out;
    for (std::size_t i = 0; i < c.count; ++i) {
      const Piece& p = c.pieces[i];
      out += p.is_code ? CodeFor(s, p.meaning)->code() : p.text;
    }
    return out;
  };
  StyleCodes out;
  out.marker = code(kTable.marker);
  out.separator = code(kTable.separator);
  out.title = code(kTable.title);
  out.underline = code(kTable.underline);
  out.body = code(kTable.body);
  out.program = {code(kTable.program1), code(kTable.program2), code(kTable.program3)};
  out.blank_before_first_credit_code = kTable.blank_before_first_credit_code[static_cast<std::size_t>(s)];
  out.program_width = kTable.program_width[static_cast<std::size_t>(s)];
  out.bbs = {code(kTable.bbs1), code(kTable.bbs2)};
  out.bbs_width = kTable.bbs_width[static_cast<std::size_t>(s)];
  out.sponsor = code(kTable.sponsor);
  out.closing = code(kTable.closing);
  out.reset = code(kTable.reset);
  out.has_reset = !out.reset.empty();
  out.has_page_pause = kTable.has_page_pause[static_cast<std::size_t>(s)];
  out.page_pause = code(kTable.page_pause);
  out.has_bulletin = kTable.has_bulletin[static_cast<std::size_t>(s)];
  out.extension = code(kTable.extension);
  return out;
}

StyleCodes CurrentStyle(const RunContext& ctx) {
  StyleCodes codes = StylesOf(ctx.settings.Style, ctx.colours);
  codes.extension = ExtensionAsWritten(ctx.settings, codes.extension);
  return codes;
}

Text ExtensionAsWritten(const Settings& settings, const Text& extension) {
  if (!settings.LowerExt) return extension;
  return Text(LowerString(extension));
}

Text PlainCopyExtension(const Settings& settings) { return ExtensionAsWritten(settings, Text(".ASC")); }

// Only 1 to 11 name a dialect with a bulletin file; 0 (what a Style that is
// not a number gives) and every other value would make bulletins of no
// defined name or body, so the run stops before anything is dialled.
void ValidateBulletinStyle(RunContext& ctx) {
  const BulletinStyle style = ctx.settings.Style;
  if (StylesOf(style, ctx.colours).has_bulletin) return;
  Screen& screen = ctx.screen;
  screen.WriteLine();
  screen.TextColor(kLightRed);
  screen.WriteLine(Text("INVALID BULLETIN STYLE ") + NumberToText(style) + "!");
  screen.TextColor(kWhite);
  screen.WriteLine(Text("The Style line of ") + ctx.config_file_name + " must give a number from 1 to 11:");
  screen.WriteLine("1 ANSI, 2 @ codes, 3 @X codes, 4 brace codes, 5 custom colours (QVCOLOR.DAT),");
  screen.WriteLine("6 backslash codes, 7 bar codes, 8 colour words, 9 Synchronet Ctrl-A codes,");
  screen.WriteLine("10 WWIV heart codes, 11 Mystic pipe codes.");
  screen.WriteLine();
  screen.CursorShow();
  ctx.Stop(1);
}

}  // namespace cirra
