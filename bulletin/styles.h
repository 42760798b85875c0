// The bulletin styles: the colour-code dialect of each BBS package, as one
// table of the codes each style writes.
//
// A style's entries are literal codes, except under the custom style (5),
// whose entries name a line of QVCOLOR.DAT (CustomColours); StylesOf
// resolves both into one StyleCodes record.
#pragma once

#include <array>
#include <cstdint>

#include "console/text.h"
#include "run/settings.h"

namespace cirra {

struct RunContext;

// The Style setting. 1 to 8 select a dialect; 0 and every other value
// are refused by the start-up once the settings are echoed (ValidateBulletinStyle), so only
// the plain forms of the cleaning and title block ever see them.
using BulletinStyle = std::int16_t;

inline constexpr BulletinStyle kAnsiStyle = 1;
inline constexpr BulletinStyle kCustomStyle = 5;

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
  // A bulletin file can be written (Styles 1 to 8).
  bool has_bulletin = false;
  Text extension;  // with its dot
};

// The codes of a style; values outside 1 to 8 give the plain forms of 0.
StyleCodes StylesOf(BulletinStyle style, const CustomColours& colours);
// The codes of the run's style.
StyleCodes CurrentStyle(const RunContext& ctx);

}  // namespace cirra
