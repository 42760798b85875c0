#include <gtest/gtest.h>

#include <string>

#include "console/kit.h"
#include "platform/stop.h"
#include "run/context.h"
#include "run/settings.h"
#include "testkit/machine.h"

namespace cirra::testing {
namespace {

// A field of the record as the start-up echo shows it.
std::string Field(const Settings& s, std::string_view key) {
  auto yes_no = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
  if (key == "SysopName") return s.SysopName.str();
  if (key == "BBSName") return s.BBSName.str();
  if (key == "Sponsor") return s.Sponsor.str();
  if (key == "ComPort") return std::to_string(s.ComPort);
  if (key == "BaudRate") return std::to_string(s.BaudRate);
  if (key == "DialCmd") return s.DialCmd.str();
  if (key == "InitCmd") return s.InitCmd.str();
  if (key == "BusyTries") return std::to_string(s.BusyTries);
  if (key == "TimeOut") return std::to_string(s.TimeOut);
  if (key == "PlaneID") return s.PlaneID.str();
  if (key == "ConfiguredPlaneID") return s.ConfiguredPlaneID.str();
  if (key == "BullPath") return s.BullPath.str();
  if (key == "KeepTrans") return yes_no(s.KeepTrans);
  if (key == "OffHook") return yes_no(s.OffHook);
  if (key == "NoTrail") return yes_no(s.NoTrail);
  if (key == "Style") return std::to_string(s.Style);
  if (key == "Debug") return yes_no(s.Debug);
  if (key == "LowerExt") return yes_no(s.LowerExt);
  ADD_FAILURE() << "no field " << key;
  return {};
}

struct ConfigCase {
  std::string file;  // the whole configuration file
  std::string_view field;
  std::string want;
};

TEST(ReadSettings, TableOfLines) {
  const ConfigCase cases[] = {
      {"Debug Y\r\n", "Debug", "TRUE"},
      {"Debug y\r\n", "Debug", "TRUE"},
      {"   Debug     y\r\n", "Debug", "TRUE"},
      {"Debug Yes\r\n", "Debug", "FALSE"},
      {"Debug 1\r\n", "Debug", "FALSE"},
      {"debug Y\r\n", "Debug", "FALSE"},   // keys are case-sensitive
      {"Debug\tY\r\n", "Debug", "FALSE"},  // a tab does not separate words
      {"Debug Y \r\n", "Debug", "FALSE"},  // "Y " is not "Y"
      {"Debug\r\n", "Debug", "FALSE"},
      {"OffHook Y\r\nOffHook N\r\n", "OffHook", "TRUE"},  // nothing sets a flag back
      {"", "KeepTrans", "FALSE"},
      {"KeepTrans N\r\n", "KeepTrans", "FALSE"},
      {"KeepTrans Y\r\n", "KeepTrans", "TRUE"},
      {"NoTrail y\r\n", "NoTrail", "TRUE"},
      {"BBSName   The   Weather Board\r\n", "BBSName", "The   Weather Board"},
      {"BBSName\r\n", "BBSName", ""},
      {"BBSName Old\r\nBBSName \r\n", "BBSName", "Old"},        // "BBSName " is no key
      {"SysopName Jo Smith  \r\n", "SysopName", "Jo Smith  "},  // trailing blanks kept
      {"Sponsor Brought to you by WX\r\n", "Sponsor", "Brought to you by WX"},
      {"DialCmd ATDT 555-1234\r\nInitCmd ATZ\r\n", "DialCmd", "ATDT 555-1234"},
      {"BusyTries 3 times\r\n", "BusyTries", "3"},
      {"BusyTries three\r\n", "BusyTries", "0"},
      {"BaudRate 2,400\r\n", "BaudRate", "0"},
      {"ComPort $2\r\n", "ComPort", "2"},
      {"BaudRate 38400\r\n", "BaudRate", "-27136"},
      {"BaudRate 65537\r\n", "BaudRate", "1"},
      {"ComPort 2 \r\n", "ComPort", "0"},
      {"ComPort\r\n", "ComPort", "0"},
      {"TimeOut -45\r\n", "TimeOut", "-45"},
      {"Style 3\r\n", "Style", "3"},
      // The one key the original sixteen lack, a yes/no like the others; off
      // when the file does not name it.
      {"Style 9\r\n", "LowerExt", "FALSE"},
      {"LowerExt y\r\n", "LowerExt", "TRUE"},
      {"lowerext Y\r\n", "LowerExt", "FALSE"},
      {"PlaneID ab12 extra\r\n", "PlaneID", "AB12"},
      {"PlaneID ab12 extra\r\n", "ConfiguredPlaneID", "AB12"},
      {"BullPath C:\\ONE\r\nBullPath C:\\TWO\\\r\n", "BullPath", "C:\\TWO\\"},
      {"; a comment\r\nComPort 1\r\nMaxBaud 9600\r\n", "ComPort", "1"},
      // Text-file rules: a CR alone ends a line, a lone LF does not, Ctrl-Z ends the file;
      // a file without any CR (a Linux editor's) ends its lines at LF.
      {"Debug Y\rKeepTrans Y", "KeepTrans", "TRUE"},
      {"KeepTrans Y\nDebug Y\r\n", "KeepTrans", "FALSE"},
      {"KeepTrans Y\nDebug Y\n", "KeepTrans", "TRUE"},
      {"Debug Y\x1aKeepTrans Y\r\n", "KeepTrans", "FALSE"},
      {"Debug Y\x1aKeepTrans Y\r\n", "Debug", "TRUE"},
      // Of a 300-character line only the first 255 count; the next line is read.
      {"BBSName " + std::string(292, 'x') + "\r\nComPort 4\r\n", "BBSName", std::string(247, 'x')},
      {"BBSName " + std::string(292, 'x') + "\r\nComPort 4\r\n", "ComPort", "4"},
  };
  for (const ConfigCase& c : cases) {
    TestMachine m;
    RunContext ctx(m.platform());
    WriteBytes("QVCONFIG.DAT", c.file);
    ReadSettings(ctx, "QVCONFIG.DAT");
    EXPECT_EQ(Field(ctx.settings, c.field), c.want) << c.field << " from \"" << c.file << '"';
  }
}

TEST(ReadSettings, UnknownPlaneIdIsGeneratedForEachLine) {
  TestMachine m;
  RunContext ctx(m.platform());
  WriteBytes("QVCONFIG.DAT", "PlaneID unknown\r\n");
  ReadSettings(ctx, "QVCONFIG.DAT");
  EXPECT_EQ(ctx.settings.ConfiguredPlaneID, "UNKNOWN");
  const Text id = ctx.settings.PlaneID;
  ASSERT_GE(id.size(), 3u);
  ASSERT_LE(id.size(), 6u);
  EXPECT_EQ(id.substr(0, 2), "QV");
  EXPECT_EQ(NumberToText(TextToNumber(id.substr(2))), id.substr(2));  // no leading zeros
  EXPECT_LT(TextToNumber(id.substr(2)), 8000);

  // The generator is seeded from the time of day: another moment, another id
  // (over a handful of moments at least one differs).
  bool differs = false;
  for (int i = 0; i < 5 && !differs; ++i) {
    m.clock.Advance(1234);
    EXPECT_EQ(MakePlaneID(ctx).substr(0, 2), "QV");
    differs = MakePlaneID(ctx) != id;
  }
  EXPECT_TRUE(differs);
}

TEST(ReadSettings, ResetsOnlyTheNamedFields) {
  TestMachine m;
  RunContext ctx(m.platform());
  ctx.settings.SysopName = "Kept";
  ctx.settings.ComPort = 3;
  ctx.settings.Sponsor = "Kept too";
  ctx.settings.BBSName = "Gone";
  ctx.settings.Debug = ctx.settings.OffHook = ctx.settings.KeepTrans = ctx.settings.NoTrail = true;
  WriteBytes("EMPTY.CFG", "");
  ReadSettings(ctx, "EMPTY.CFG");
  EXPECT_EQ(ctx.settings.SysopName, "Kept");
  EXPECT_EQ(ctx.settings.ComPort, 3);
  EXPECT_EQ(ctx.settings.Sponsor, "Kept too");
  EXPECT_EQ(ctx.settings.BBSName, "");
  EXPECT_FALSE(ctx.settings.Debug || ctx.settings.OffHook || ctx.settings.KeepTrans || ctx.settings.NoTrail);
}

TEST(ReadSettings, StyleFiveLoadsTheColourFileAtThatLine) {
  // No QVCOLOR.DAT: the run ends at the first Style line; the later line is never read.
  TestMachine m;
  RunContext ctx(m.platform());
  WriteBytes("QVCONFIG.DAT", "Style 5\r\nStyle 1\r\n");
  EXPECT_EQ(testing::RunStep([&] { ReadSettings(ctx, "QVCONFIG.DAT"); }), 1);
  EXPECT_EQ(ctx.settings.Style, 5);
}

TEST(ReadSettings, UnreadableFilesStopWithTheirDosError) {
  struct Case {
    const char* name;
    int dos_error;
  };
  for (Case c : {Case{"MISSING.CFG", 2}, Case{"NODIR\\X.CFG", 3}, Case{"ADIR", 5}}) {
    TestMachine m;
    RunContext ctx(m.platform());
    std::filesystem::create_directory("ADIR");
    EXPECT_EQ(DosErrorOf([&] { ReadSettings(ctx, Text(std::string_view(c.name))); }), c.dos_error) << c.name;
  }
}

TEST(ReadSettings, FindsTheFileWhateverItsCase) {
  TestMachine m;
  RunContext ctx(m.platform());
  WriteBytes("other.cfg", "ComPort 2\r\n");
  ReadSettings(ctx, "OTHER.CFG");
  EXPECT_EQ(ctx.settings.ComPort, 2);
}

// Fault inputs: binary garbage and a line of a megabyte read without harm.
TEST(ReadSettings, GarbageAndHugeLinesAreHarmless) {
  TestMachine m;
  RunContext ctx(m.platform());
  std::string garbage;
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) % 256 == 26 ? 0 : (i * 7919) % 256);
  WriteBytes("QVCONFIG.DAT", garbage + "\r\nBBSName " + std::string(1 << 20, 'w') + "\r\nComPort 7\r\n");
  ReadSettings(ctx, "QVCONFIG.DAT");
  EXPECT_EQ(ctx.settings.BBSName.size(), 247u);
  EXPECT_EQ(ctx.settings.ComPort, 7);
}

}  // namespace
}  // namespace cirra::testing
