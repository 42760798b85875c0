// The bulletin styles: the colour-code dialect of each BBS package, as one
// table of the codes each style writes.
//
// Each dialect (Styles 1 to 4 and 6 to 11) has a list of codes, each with
// what it does on the caller's screen: a PC colour or a screen action.
// A style's entries (title, body, marker, ...) say what they do in those
// terms, and StylesOf writes each with the dialect's first code of that
// meaning. The custom style (5) has no list: its entries name a line of
// QVCOLOR.DAT (CustomColours). The viewer reads the same lists the other
// way round, code to meaning, so writer and reader share one source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/text.h"
#include "run/settings.h"

namespace cirra {

struct RunContext;

// The Style setting. 1 to 11 select a dialect; 0 and every other value
// are refused by the start-up once the settings are echoed
// (ValidateBulletinStyle), so only the plain forms of the cleaning and
// title block ever see them.
using BulletinStyle = std::int16_t;

inline constexpr BulletinStyle kAnsiStyle = 1;
inline constexpr BulletinStyle kCustomStyle = 5;
inline constexpr BulletinStyle kLastStyle = 11;

inline constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

// What one code does on the caller's screen, in the PC's terms.
struct CodeMeaning {
  enum class Kind : std::uint8_t {
    kAttribute,    // value: a whole attribute byte (blink, background, foreground)
    kForeground,   // value: a colour 0-15; background and blink stay
    kHue,          // value: a colour 0-7; the foreground's brightness stays
    kBackground,   // value: a colour 0-7; foreground and blink stay
    kSetBits,      // value: attribute bits turned on (0x08 bright, 0x80 blink)
    kDefault,      // back to kDefaultAttribute
    kClearScreen,  // a new page
    kWaitEnter,    // the caller presses Enter
    kPagePause,    // the caller is asked to go on
    kCursorBack,   // value: columns to the left, stopping at the first
  };
  Kind kind = Kind::kDefault;
  int value = 0;
  friend constexpr bool operator==(const CodeMeaning&, const CodeMeaning&) = default;
};

// The attribute after a code of meaning `m` on `attr`; a screen action
// leaves it as it is.
constexpr std::uint8_t AttributeAfter(CodeMeaning m, std::uint8_t attr) {
  using Kind = CodeMeaning::Kind;
  switch (m.kind) {
    case Kind::kAttribute: return static_cast<std::uint8_t>(m.value);
    case Kind::kForeground: return static_cast<std::uint8_t>((attr & 0xF0) | (m.value & 0x0F));
    case Kind::kHue: return static_cast<std::uint8_t>((attr & 0xF8) | (m.value & 0x07));
    case Kind::kBackground: return static_cast<std::uint8_t>((attr & 0x8F) | ((m.value & 0x07) << 4));
    case Kind::kSetBits: return static_cast<std::uint8_t>(attr | m.value);
    case Kind::kDefault: return kDefaultAttribute;
    default: return attr;
  }
}

// One code of a dialect: its bytes and what it does.
struct DialectCode {
  static constexpr std::size_t kMaxBytes = 15;
  std::array<char, kMaxBytes> bytes{};
  std::uint8_t size = 0;
  CodeMeaning meaning;
  constexpr std::string_view code() const { return {bytes.data(), size}; }
};

// Every code of a dialect (1 to 4, 6 to 11; none under any other value).
// The first code of each meaning is the one the style writes; the others
// are codes the program never writes but a sysop's bulletin may hold (the
// dialect's other colours, other spellings of a colour). Style 1's list
// holds only the sequences it writes: ANSI is a grammar, and the viewer
// parses it with the colour numbers of console/colours.h.
std::span<const DialectCode> DialectCodes(BulletinStyle dialect);
// The code a dialect writes for `m`, or nullptr when it has none.
const DialectCode* CodeFor(BulletinStyle dialect, CodeMeaning m);

// What the custom style writes each line (1 to 7) of QVCOLOR.DAT as.
enum class ColourLineUse : std::uint8_t {
  kUnused,
  kColour,     // a colour code in front of a title, body or trailer text
  kMarker,     // the bullet marker: codes and text
  kPagePause,  // a line of its own after every 17 body lines
  kExtension,  // the bulletins' file name extension
};
std::array<ColourLineUse, 7> CustomColourLineUses();

// Every code one style writes.
struct StyleCodes {
  Text marker;     // replaces a leading "." of a cleaned line
  Text separator;  // in front of the 69 "─" of a "$$" line
  Text title;
  Text underline;
  Text body;  // in front of every body line
  // Before the program name, the first credit text, the second credit text.
  std::array<Text, 3> program;
  // Styles 4 and 8 put the blank after the program name before the second
  // code; the others after it.
  bool blank_before_first_credit_code = false;
  int program_width = 80;
  // Before the label, before the BBS name.
  std::array<Text, 2> bbs;
  int bbs_width = 80;
  Text sponsor;
  Text closing;  // the line after the sponsor line
  bool has_reset = false;
  Text reset;  // Style 1's last line
  bool has_page_pause = false;
  Text page_pause;  // the line after every 17 body lines
  // A bulletin file can be written (Styles 1 to 11).
  bool has_bulletin = false;
  Text extension;  // with its dot, as the style table has it
};

// The codes of a style; values outside 1 to 11 give the plain forms of 0.
StyleCodes StylesOf(BulletinStyle style, const CustomColours& colours);
// The codes of the run's style, its extension as the run writes it.
StyleCodes CurrentStyle(const RunContext& ctx);

// An extension as the run writes it: in lower case (A to Z only) when
// LowerExt is on, as the style gives it otherwise.
Text ExtensionAsWritten(const Settings& settings, const Text& extension);
// The extension of Style 1's plain copies, ".ASC", as the run writes it.
Text PlainCopyExtension(const Settings& settings);

// Only Styles 1 to 11 name a bulletin dialect. Every other value, 0
// included (what a Style that is not a number gives), is refused: the
// console shows "INVALID BULLETIN STYLE n!" with the values allowed and
// the run ends with exit 1. The start-up calls this once the settings are
// read, before anything is dialled; CreateBulletins checks again.
void ValidateBulletinStyle(RunContext& ctx);

}  // namespace cirra
