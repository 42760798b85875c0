// The 16 PC text colours, numbered as the screen's attribute byte takes
// them (bits 0-3 foreground, 4-6 background); a foreground of
// kBlink + colour blinks.
#pragma once

namespace cirra {

enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGray = 7,
  kDarkGray = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

inline constexpr int kBlink = 128;
constexpr int Blinking(PcColour colour) { return kBlink + colour; }

// The ANSI colour number (SGR 30 + n foreground, 40 + n background) of PC
// colours 0-7: the PC puts blue at 1, ANSI puts red there. The same
// exchange of red and blue turns an ANSI number back into a PC colour.
inline constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int PcOfAnsi(int ansi) { return kAnsiOfPc[ansi & 7]; }

}  // namespace cirra
