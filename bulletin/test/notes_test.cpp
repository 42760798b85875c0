// What the bulletin phase tells the log of each request, and the notice a
// bulletin of the service's "no data" report carries.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "bulletin/passes.h"
#include "bulletin/report_note.h"
#include "bulletin/test/rig.h"

namespace cirra::testing {
namespace {

// The notes the phase writes for the log.
struct Notes : ConsoleSink {
  void ConsoleText(std::string_view) override {}
  void ConsoleNote(std::string_view cp437) override {
    if (cp437.find(": BULL\\") != std::string_view::npos) lines.emplace_back(cp437);  // not the monitor's steps
  }
  std::vector<std::string> lines;
};

std::vector<std::string> Heading(const std::string& issued) {
  return {"FPUS52 KMFL 230300",
          "ZFPMFL",
          "",
          "ZONE FORECAST FOR MIAMI FL",
          "NATIONAL WEATHER SERVICE MIAMI FL",
          issued,
          ""};
}

// A good report with its issue time, the service's "no data" report, a
// report without a body and one whose heading gives no time: one line
// each, and the two without data counted for the last line.
TEST(BulletinNotes, EachRequestIsOneLineAndTheOnesWithoutDataAreCounted) {
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    BulletinRig rig(style);
    Notes notes;
    rig.machine.screen.SetSink(&notes);
    rig.Requests(
        {"FCST MIA MIAMI Miami", "CURR ATL ATLANTA Atlanta", "XTND SEA SEATTLE Seattle", "SHRT BOS BOSTON Boston"});
    auto write = [](const std::string& base, std::vector<std::string> lines) {
      WriteBytes(base + ".$$$", CrLf(lines));
    };
    std::vector<std::string> miami = Heading("915 PM EST TUE DEC 22 2026");
    miami.insert(miami.end(), {".TONIGHT...CLEAR.", "LOW 55.", "$$", "Select Other reports (Y/N)?"});
    write("MIAMI", miami);
    write("ATLANTA",
          {"NOUS00 KSKY 000000", "NODATA", "", "SKYLINE AVIATION WEATHER NETWORK", "REPORT DESK", "ISSUED ON REQUEST",
           "", "NO DATA AVAILABLE FOR REPORT TYPE CURR AT ATL.", "$$", "Select Other reports (Y/N)?"});
    write("SEATTLE", Heading("1000 PM PST TUE DEC 22 2026"));
    rig.Capture("BOSTON", {"SUNNY."});
    CreateBulletins(rig.ctx);
    const std::string ext = style == 1 ? ".ANS" : ".BBS";
    const std::vector<std::string> want = {
        "FCST MIA: BULL\\MIAMI" + ext + ", " + (style == 1 ? "3" : "4") +
            " body lines, issued 915 PM EST TUE DEC 22 2026.",
        "CURR ATL: BULL\\ATLANTA" + ext + ", no data (the service's \"no data\" report).",
        "XTND SEA: BULL\\SEATTLE" + ext + ", no data (the report has no body).",
        "SHRT BOS: BULL\\BOSTON" + ext + ", 1 body line.",
    };
    EXPECT_EQ(notes.lines, want);
    std::vector<Text> no_data = {Text("BULL\\ATLANTA" + ext), Text("BULL\\SEATTLE" + ext)};
    if (style == 1)
      no_data = {Text("BULL\\ATLANTA.ANS"), Text("BULL\\ATLANTA.ASC"), Text("BULL\\SEATTLE.ANS"),
                 Text("BULL\\SEATTLE.ASC")};
    EXPECT_EQ(rig.ctx.no_data_bulletins, no_data);

    // The "no data" report's bulletin says so after its body; one without
    // a body keeps the title block and the trailer alone.
    const std::vector<std::string> atlanta = rig.BulletinLines("ATLANTA" + ext);
    const auto notice = std::find(atlanta.begin(), atlanta.end(), "\xFE No Data Exists For This Report Type!");
    ASSERT_NE(notice, atlanta.end()) << rig.Bulletin("ATLANTA" + ext);
    EXPECT_EQ(*(notice - 1), " ");
    EXPECT_EQ(*(notice + 1), " ");
    if (style == 1) {
      const std::string plain = rig.Bulletin("ATLANTA.ASC");
      EXPECT_NE(plain.find("\r\n \r\n \xFE No Data Exists For This Report Type!\r\n \r\n"), std::string::npos) << plain;
    }
    EXPECT_EQ(rig.Bulletin("SEATTLE" + ext).find("No Data Exists"), std::string::npos);
    rig.machine.screen.SetSink(nullptr);
  }
}

// The heading's time of issue, in the forms the service writes it.
TEST(BulletinNotes, TheIssueTimeIsTheHeadingLineThatHasOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"915 PM EST TUE DEC 22 2026", "915 PM EST TUE DEC 22 2026"},
      {"1200 AM HST MON JAN 1 2027", "1200 AM HST MON JAN 1 2027"},
      {"ISSUED 252 AM EST THU DEC 24 2026", "252 AM EST THU DEC 24 2026"},
      {"0752 UTC THU DEC 24 2026", "0752 UTC THU DEC 24 2026"},
      {"ISSUED ON REQUEST", ""},
      {"ISSUE TIME NOT GIVEN", ""},
      {"915 PM EST", ""},  // no year
      {"NATIONAL WEATHER SERVICE 2026", ""},
  };
  for (const auto& [line, issued] : cases) {
    CaptureHeading heading;
    for (const std::string& l : Heading(line)) heading.Saw(Text(l));
    EXPECT_EQ(heading.IssueTime().str(), issued) << line;
  }
}

}  // namespace
}  // namespace cirra::testing
