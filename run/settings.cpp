// The configuration reader: one keyword line at a time into Settings.
#include "run/settings.h"

#include <random>
#include <string_view>
#include <variant>

#include "console/kit.h"
#include "platform/files.h"
#include "platform/text_reader.h"
#include "run/colour_file.h"
#include "run/context.h"

namespace cirra {
namespace {

// How a key's value is taken; the kind follows from the field's type.
struct PlaneIdValue {};
using Field = std::variant<Text Settings::*, std::int16_t Settings::*, bool Settings::*, PlaneIdValue>;

struct Key {
  std::string_view name;
  Field field;
};

// The keys, matched exactly (case included) against word 1: the sixteen
// of the original program, then LowerExt.
constexpr Key kKeys[] = {
    {"SysopName", &Settings::SysopName}, {"BBSName", &Settings::BBSName},     {"Sponsor", &Settings::Sponsor},
    {"ComPort", &Settings::ComPort},     {"BaudRate", &Settings::BaudRate},   {"DialCmd", &Settings::DialCmd},
    {"InitCmd", &Settings::InitCmd},     {"BusyTries", &Settings::BusyTries}, {"TimeOut", &Settings::TimeOut},
    {"PlaneID", PlaneIdValue{}},         {"BullPath", &Settings::BullPath},   {"KeepTrans", &Settings::KeepTrans},
    {"OffHook", &Settings::OffHook},     {"NoTrail", &Settings::NoTrail},     {"Style", &Settings::Style},
    {"Debug", &Settings::Debug},         {"LowerExt", &Settings::LowerExt},
};

constexpr std::int16_t kCustomColourStyle = 5;

void TakeLine(RunContext& ctx, const Text& line) {
  Text key = WordRange(1, 1, line);
  for (const Key& k : kKeys) {
    if (key != k.name) continue;
    Settings& s = ctx.settings;
    Text second = WordRange(2, 1, line);
    if (auto* text = std::get_if<Text Settings::*>(&k.field)) {
      s.*(*text) = WordRange(2, WordTotal(line) - 1, line);
    } else if (auto* number = std::get_if<std::int16_t Settings::*>(&k.field)) {
      s.*(*number) = TextToNumber(second);
      if (*number == &Settings::Style && s.Style == kCustomColourStyle) LoadCustomColours(ctx);
    } else if (auto* flag = std::get_if<bool Settings::*>(&k.field)) {
      // Only "Y" sets a flag; nothing in the file sets one back to false.
      if (UpperText(second) == "Y") s.*(*flag) = true;
    } else {
      s.ConfiguredPlaneID = UpperText(second);
      s.PlaneID = s.ConfiguredPlaneID == "UNKNOWN" ? MakePlaneID(ctx) : s.ConfiguredPlaneID;
    }
    return;
  }
}

}  // namespace

void ReadSettings(RunContext& ctx, const Text& file_name) {
  Settings& s = ctx.settings;
  s.BBSName.clear();
  s.Debug = s.OffHook = s.KeepTrans = s.NoTrail = s.LowerExt = false;
  {
    TextReader reader(ctx.platform.files.OpenRead(file_name.view()));
    while (!reader.AtEnd()) TakeLine(ctx, reader.ReadLine());
  }
}

std::vector<std::string_view> SettingKeys() {
  std::vector<std::string_view> keys;
  for (const Key& k : kKeys) keys.push_back(k.name);
  return keys;
}

Text MakePlaneID(RunContext& ctx) {
  TimeOfDay t = ctx.platform.clock.TimeNow();
  auto seed = static_cast<std::uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
  std::minstd_rand generator(seed);
  std::uniform_int_distribution<int> draw(0, 7999);
  return Text("QV") + NumberToText(draw(generator));
}

}  // namespace cirra
