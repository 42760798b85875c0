// The configuration record and its reader.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/text.h"

namespace cirra {

struct RunContext;

// One field per configuration key (they bear the keys' names) plus the
// plane id as configured. Texts are at most 255 characters, numbers 16-bit
// signed. Fields the file does not give stay empty or 0.
struct Settings {
  Text SysopName;
  Text BBSName;
  Text Sponsor;
  std::int16_t ComPort = 0;
  std::int16_t BaudRate = 0;
  Text DialCmd;
  Text InitCmd;
  std::int16_t BusyTries = 0;
  std::int16_t TimeOut = 0;
  Text PlaneID;
  Text ConfiguredPlaneID;
  Text BullPath;
  bool KeepTrans = false;
  bool OffHook = false;
  bool NoTrail = false;
  std::int16_t Style = 0;
  bool Debug = false;
  // Not one of the sixteen original keys: bulletin extensions in lower case,
  // as BBS packages on Linux look for them. Off when the file says nothing.
  bool LowerExt = false;
};

// The seven lines of QVCOLOR.DAT, the codes of the custom colour style.
using CustomColours = std::array<Text, 7>;

// Fills ctx.settings from the file (QVCONFIG.DAT or the one named on the
// command line). Ends the run on a file that cannot be read.
void ReadSettings(RunContext& ctx, const Text& file_name);
// The configuration keys, each exactly as a line must write it.
std::vector<std::string_view> SettingKeys();
// "QV" and a number 0-7999 drawn from a generator seeded by the time of day.
Text MakePlaneID(RunContext& ctx);

}  // namespace cirra
