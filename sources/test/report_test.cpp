// The map of live reports, the service's text rules every report keeps,
// NWS text products read into a report that reads like a forecast, and
// times in a place's local time: everything that needs no network.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sources/local_time.h"
#include "sources/nws_text.h"
#include "sources/report_map.h"
#include "sources/report_text.h"
#include "testkit/fake_weather.h"

namespace cirra::testing {
namespace {

using sources::MapLine;
using sources::ReportKind;

// Splits a report at each CRLF. What follows the last CRLF is kept as a line too, so "A\r\nB"
// gives {"A", "B"}, text ending in CRLF gives a last empty line, and an empty report gives one
// empty line rather than none.
std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = report.find("\r\n", pos);
    // On the last piece end is npos, so the count is a huge number that substr cuts down to what
    // is left. The push must come before the break or the last line would be lost.
    out.push_back(report.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return out;
}

// The lines after the seven-line heading, which tests compare whole.
std::vector<std::string> Body(const std::string& report) {
  std::vector<std::string> l = Lines(report);
  // The min keeps the start within the vector: a report of fewer than seven lines gives an empty
  // body, not an iterator past the end.
  return {l.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(7, l.size())), l.end()};
}

// Every rule of the service's text a caller relies on.
void ExpectServiceRules(const std::string& r) {
  // Seven heading lines and at least one of body. A failed ASSERT leaves only this helper, so the
  // calling test goes on to its own checks.
  ASSERT_GE(Lines(r).size(), 8u);
  EXPECT_LE(r.size(), sources::kMaxReport);
  EXPECT_EQ(r.find('?'), std::string::npos);
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Unsigned, because the service's text holds CP437 bytes above 0x7F. The degree sign 0xF8
    // would be negative as a signed char and fail the c >= 0x20 check.
    const auto c = static_cast<unsigned char>(r[i]);
    // CR and LF are legal only as a pair. A CR at the very end is caught as well, since
    // r[r.size()] is '\0' and not LF.
    if (c == '\r') EXPECT_EQ(r[i + 1], '\n');
    else if (c == '\n') EXPECT_EQ(r[i - 1], '\r');
    else EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  }
  // Only the ASCII letters a to z are ruled out here; an accented CP437 byte such as 0x82 passes.
  for (const std::string& l : Lines(r)) {
    EXPECT_LE(l.size(), sources::kMaxLine);
    for (char c : l) EXPECT_FALSE(c >= 'a' && c <= 'z') << l;  // upper case: no word "Other"
  }
}

// Text() is the canonical spelling of a line: type and city in upper case, source keywords in
// lower case whatever case they were read in, coordinates rounded to four decimals without
// trailing zeros (25.77431 becomes 25.7743, 45.0 becomes 45). A product line has no source keyword
// and is upper case throughout.
TEST(ReportMap, EveryKindOfLineIsReadAndSpelledBack) {
  struct Case {
    const char* line;
    ReportKind kind;
    const char* text;
  } cases[] = {
      {"fcst mia zfp mfl flz074", ReportKind::kProduct, "FCST MIA ZFP MFL FLZ074"},
      {"XTND SEA AFD SEW", ReportKind::kProduct, "XTND SEA AFD SEW"},
      {"FCST MIA Forecast 25.77431,-80.19366", ReportKind::kForecast, "FCST MIA forecast 25.7743,-80.1937"},
      {"XTND DEN extended 39.7392,-104.9903", ReportKind::kExtended, "XTND DEN extended 39.7392,-104.9903"},
      {"SHRT BOS HOURLY 42.3601000,-71.05890", ReportKind::kHourly, "SHRT BOS hourly 42.3601,-71.0589"},
      {"CURR ATL current 45.0,-93", ReportKind::kCurrent, "CURR ATL current 45,-93"},
      {"ALRT MIA alerts 25.7743,-80.1937", ReportKind::kAlerts, "ALRT MIA alerts 25.7743,-80.1937"},
      {"METR MIA metar kmia", ReportKind::kMetar, "METR MIA metar KMIA"},
      {"METR LHR metar EGLL hours=2 tz=Europe/London", ReportKind::kMetar,
       "METR LHR metar EGLL hours=2 tz=Europe/London"},
      {"TAF MIA taf KMIA", ReportKind::kTaf, "TAF MIA taf KMIA"},
      {"WIND MIA winds mia fcst=12 level=high", ReportKind::kWinds, "WIND MIA winds MIA fcst=12 level=high"},
      {"WRLD HOB world -42.8794,147.3294 place=Hobart,_Tasmania", ReportKind::kWorld,
       "WRLD HOB world -42.8794,147.3294 place=Hobart,_Tasmania"},
      {"WRLD NYC world 40.7143,-74.006 UNITS=US days=3", ReportKind::kWorld,
       "WRLD NYC world 40.7143,-74.006 units=us days=3"},
      {"CAN OTT canada on S0000430 lang=fr", ReportKind::kCanada, "CAN OTT canada ON s0000430 lang=fr"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    std::vector<MapLine> m = sources::ParseReportMap(c.line, problems);
    // Later checks index m[0], so a wrong count must end the test here. The message looks at
    // problems[0] only when there is one.
    ASSERT_EQ(m.size(), 1u) << c.line << ": " << (problems.empty() ? "" : problems[0]);
    EXPECT_EQ(m[0].kind, c.kind) << c.line;
    EXPECT_EQ(m[0].Text(), c.text) << c.line;
    // the spelling reads back to the same line
    std::vector<MapLine> again = sources::ParseReportMap(m[0].Text(), problems);
    // Parsing the canonical text must give one line with that same text, so that a map written out
    // with Text() can be read in again unchanged.
    ASSERT_EQ(again.size(), 1u) << c.text;
    EXPECT_EQ(again[0].Text(), c.text);
  }
}

TEST(ReportMap, EachBadLineIsNamedByNumberWithWhatIsWrong) {
  std::vector<std::string> problems;
  auto entries = sources::ParseReportMap(
      "# live reports\n"
      "FCST MIA forecast 25.7743,-80.1937   # good\n"
      "\n"
      "FCST BOS ZFP\n"                              // 4
      "FCST ../X ZFP MFL\n"                         // 5
      "FCST ATL ZFP FFC GAZ33\n"                    // 6
      "FCST MIA ZFP MFL\n"                          // 7: mapped twice
      "FCST ORD ZFPX LOT\n"                         // 8
      "CURR ORD current 91,-87\n"                   // 9
      "CURR DEN current 39.7,-104.9 units=us\n"     // 10
      "METR MIA metar MIA\n"                        // 11
      "METR MIA2 metar KMIA hours=30\n"             // 12
      "WRLD PAR world 48.85,2.35 units=imperial\n"  // 13
      "CAN OTT canada XX s0000430\n"                // 14
      "CAN OTT2 canada ON 430\n"                    // 15
      "TAF MIA taf KMIA tz=Mars/Olympus\n"          // 16
      "WIND MIA winds mia fcst=abc\n",              // 17
      problems);
  ASSERT_EQ(entries.size(), 1u);
  const std::vector<std::pair<int, std::string>> want = {
      {4, "needs TYPE CITY PRODUCT LOCATION"},
      {5, "city \"../X\""},
      {6, "not a UGC code"},
      {7, "mapped twice"},
      {8, "neither a source keyword"},
      {9, "needs LAT,LON"},
      {10, "has no options"},
      {11, "four-letter ICAO"},
      {12, "hours must be 1 to 24"},
      {13, "units must be one of metric us"},
      {14, "needs a province"},
      {15, "not an Environment Canada site"},
      {16, "not a time zone"},
      {17, "fcst must be one of 6 06 12 24"},
  };
  // The loop below indexes both lists by the same i, so their sizes must agree first.
  ASSERT_EQ(problems.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // rfind with position 0 looks only at the start, so 0 means the problem begins with this text.
    // The colon closes the number.
    EXPECT_EQ(problems[i].rfind("line " + std::to_string(want[i].first) + ":", 0), 0u) << problems[i];
    EXPECT_NE(problems[i].find(want[i].second), std::string::npos) << problems[i];
  }
}

// The sample map serves live every request of the sample request list and
// every report type of the sample type list for the eight sample cities.
TEST(ReportMap, TheSampleMapServesEveryRequestAndTypeOfTheSamples) {
  auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::vector<std::string> problems;
  // CIRRA_SAMPLES has to be a string literal macro, since it is joined to the file name by literal
  // concatenation.
  std::vector<MapLine> map = sources::LoadReportMap(CIRRA_SAMPLES "/wxsim.map", problems);
  ASSERT_TRUE(problems.empty()) << problems.front();
  std::set<std::string> mapped;
  // The same "TYPE CITY" spelling that words() builds for two words; the lookups below depend on
  // both matching.
  for (const MapLine& m : map) mapped.insert(m.type + " " + m.city);
  // Reads the first word of each line, or the first two joined by a space when n is not 1, up to a
  // line starting with "!END!". Blank lines are skipped. The files are read in binary, but >>
  // treats a CR as white space, so CRLF files give the same words.
  auto words = [&](const std::string& file, std::size_t n) {
    std::vector<std::string> out;
    std::istringstream in(read(file));
    for (std::string line; std::getline(in, line);) {
      std::istringstream w(line);
      std::string a, b;
      w >> a >> b;
      if (a == "!END!") break;
      if (!a.empty()) out.push_back(n == 1 ? a : a + " " + b);
    }
    return out;
  };
  std::vector<std::string> requests = words(CIRRA_SAMPLES "/REPORTS.DAT", 2);
  // A file that cannot be opened reads as empty text, which would let the loop below pass without
  // checking anything.
  ASSERT_FALSE(requests.empty());
  for (const std::string& r : requests) EXPECT_EQ(mapped.count(r), 1u) << r;
  for (const std::string& type : words(CIRRA_SAMPLES "/QVREPORT.LST", 1))
    for (const char* city : {"ATL", "BOS", "DEN", "DFW", "MIA", "ORD", "PHX", "SEA"})
      EXPECT_EQ(mapped.count(type + " " + city), 1u) << type << " " << city;
  for (const MapLine& m : map) EXPECT_NE(m.kind, ReportKind::kProduct) << m.Describe();  // by place, every one
}

// Line() and Paragraph() differ on long text: Line() cuts 300 characters to 255 and drops the
// rest, Paragraph() wraps. Control characters vanish, so an escape sequence leaves just its
// printable tail "[31M.", while a tab fills up to column 8. A caller's line starting with "$$" is
// left out, as only Separator() may write one, and two Blank() calls give one empty line.
TEST(ReportText, EveryReportKeepsTheServiceRules) {
  sources::ReportWriter w({"FXUS62 KMFL 240752", "AFDMFL", "Will it rain?", "National Weather Service", "252 AM"});
  w.Line("Will it rain? Maybe\x07 later\x1b[31m.");
  w.Line("A\tB");
  w.Line("Temps near 75\xc2\xb0 in Mi\xc3\xa9mi \xe2\x82\xac \xff");
  w.Line("In other words, warm.");
  w.Line("$$ not a separator here");
  w.Line(std::string(300, 'X'));
  // The nine-character lead and the 68 letters make 77, too long for one line, so the lead stands
  // alone. The next piece starts with ".5", which at the start of a line would look like a new
  // section such as ".TODAY...", so it gets a space in front.
  w.Paragraph(std::string(68, 'A') + " .5 inch of rain, then clearing skies through the weekend.", ".TODAY...");
  w.Blank();
  w.Blank();
  w.Separator();
  std::string r = w.Finish();
  ExpectServiceRules(r);
  std::vector<std::string> l = Lines(r);
  // The third heading string lands at index 3, after an empty line at index 2, and follows the
  // same text rules as the body.
  EXPECT_EQ(l[3], "WILL IT RAIN.");
  std::vector<std::string> want = {
      "WILL IT RAIN. MAYBE LATER[31M.",
      "A       B",
      "TEMPS NEAR 75\xf8 IN MI\x82MI _ _",  // ° and é in CP437, € and a bad byte replaced
      "IN OTHER WORDS, WARM.",              // never the caller's "Other"
      std::string(255, 'X'),
      ".TODAY...",
      std::string(68, 'A'),
      " .5 INCH OF RAIN, THEN CLEARING SKIES THROUGH THE WEEKEND.",  // a continuation is no bullet
      "",
      "$$",
  };
  EXPECT_EQ(Body(r), want);
}

// A word longer than a line is cut across lines, after a lead or not.
TEST(ReportText, AWordLongerThanALineIsCutAcrossLines) {
  const std::string word(150, 'W');
  for (const char* lead : {"", ".THURSDAY NIGHT..."}) {
    std::vector<std::string> l = sources::Wrap("LOW " + word + " AROUND 62.", sources::kWrapColumn, lead);
    // The pieces are joined with nothing between them, so a letter lost or doubled at a cut shows
    // up in the count of W: 150 from the word and one from LOW. Neither lead contains a W.
    std::string joined;
    for (const std::string& line : l) {
      EXPECT_LE(line.size(), sources::kWrapColumn) << lead;
      joined += line;
    }
    EXPECT_NE(joined.find(std::string(60, 'W')), std::string::npos);
    EXPECT_EQ(std::count(joined.begin(), joined.end(), 'W'), 151) << lead;  // LOW's too
    EXPECT_EQ(l.back().substr(l.back().size() - 10), "AROUND 62.");
  }
}

TEST(ReportText, ALongReportIsCutAtALineEndToFitTheCapture) {
  sources::ReportWriter w({"A", "B", "C", "D", "E"});
  // About 104,000 bytes with line ends, more than kMaxReport allows.
  for (int i = 0; i < 3000; ++i) w.Line(".LINE " + std::to_string(i) + "...CLOUDY WITH SHOWERS.");
  std::string r = w.Finish();
  ExpectServiceRules(r);
  std::vector<std::string> l = Lines(r);
  // Finish() ends the report with "$$" though Separator() was never called. The end reads: a last
  // body line, a line saying the report was cut, "$$". Room for the last two has to be kept within
  // the limit.
  EXPECT_EQ(l.back(), "$$");
  EXPECT_NE(l[l.size() - 2].find("CUT"), std::string::npos);
  EXPECT_EQ(l[l.size() - 3].rfind(".LINE ", 0), 0u);
}

// "FLZ168-172>174-241530-" names 168 and 172 to 174, both ends included. A bare number takes the
// prefix last given, so after GAZ001 the numbers belong to GAZ and no longer to FLZ. The closing
// six digits are a day and time, never a zone, so FLZ241 is not named. FLC and FLZ codes are kept
// apart even when the numbers match.
TEST(NwsText, UgcGroupsNameZonesWithRangesAndCarriedPrefixes) {
  struct Case {
    const char* ugc;
    const char* zone;
    bool named;
  } cases[] = {
      {"FLZ168-172>174-241530-", "FLZ168", true},     {"FLZ168-172>174-241530-", "FLZ173", true},
      {"FLZ168-172>174-241530-", "FLZ169", false},    {"FLZ168-172>174-241530-", "FLZ175", false},
      {"FLZ168-172>174-241530-", "GAZ173", false},    {"FLZ168-GAZ001>003-241530-", "GAZ002", true},
      {"FLZ168-GAZ001>003-241530-", "FLZ002", false}, {"FLZ168-241530-", "FLZ241", false},
      {"FLC001>005-241530-", "FLZ003", false},        {"FLC001>005-241530-", "FLC003", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sources::UgcNamesZone(c.ugc, c.zone), c.named) << c.ugc << " " << c.zone;
}

// A zone's segment: the heading in words, no UGC line, no zone names with
// their "-", the issue time in words, the forecast lines, one "$$".
TEST(NwsText, AZoneSegmentReadsLikeAForecastAPersonWrote) {
  std::string problem;
  // FLZ074 is written only as "074" in the UGC line, so finding the segment needs the carried
  // prefix. The issue time 07:52 UTC becomes 2:52 AM in New York, five hours behind in December.
  std::string r = sources::ShapeNwsProduct(
      ZoneForecastText("MFL", "FLZ068-074-241530-",
                       "...HEAT ADVISORY IN EFFECT...\n\n.TODAY...Mostly sunny. Highs around 80.\n"
                       "East winds 10 mph.\n&&\n.TONIGHT...Lows near 65."),
      {"z1", "2026-12-24T07:52:00+00:00", "ZFP", "KMFL", "Zone Forecast Product"}, "FLZ074", "America/New_York",
      problem);
  ASSERT_EQ(problem, "");
  ExpectServiceRules(r);
  std::vector<std::string> l = Lines(r);
  // Body() skips these seven lines, so they are compared here.
  std::vector<std::string> heading = {l.begin(), l.begin() + 7};
  EXPECT_EQ(heading,
            (std::vector<std::string>{"FPUS52 KMFL 240752", "ZFPMFL", "", "ZONE FORECAST PRODUCT FOR SOUTH FLORIDA",
                                      "NATIONAL WEATHER SERVICE MIAMI FL", "252 AM EST THU DEC 24 2026", ""}));
  std::vector<std::string> want = {
      "ZONE FORECAST FOR METRO MIAMI-DADE, NWS MIAMI",
      "INCLUDING THE CITY OF MIAMI",
      "ISSUED 2:52 AM EST THURSDAY, DECEMBER 24, 2026",
      "",
      "...HEAT ADVISORY IN EFFECT...",
      "",
      ".TODAY...MOSTLY SUNNY. HIGHS AROUND 80.",
      "EAST WINDS 10 MPH.",
      "",
      ".TONIGHT...LOWS NEAR 65.",
      "",
      "$$",
  };
  // "&&" goes, and the blank lines around it must not pile up: one empty line is left between the
  // two periods.
  EXPECT_EQ(Body(r), want);

  // A zone no segment names is a problem that says so.
  EXPECT_EQ(sources::ShapeNwsProduct(ZoneForecastText("MFL", "FLZ074-241530-", ".TODAY...X."),
                                     {"z", "", "ZFP", "KMFL", ""}, "FLZ173", "", problem),
            "");
  // An empty report always comes with the reason in problem here; callers tell failure from
  // success that way.
  EXPECT_EQ(problem, "zone FLZ173 is named by no segment of MFL's newest ZFP");
}

// A whole product: its machinery gone, "$$" only between segments.
TEST(NwsText, AWholeProductLosesItsMachinery) {
  std::string problem;
  std::string afd =
      "000\nFXUS66 KSEW 240930\nAFDSEW\n\nArea Forecast Discussion\nNational Weather Service Seattle WA\n"
      "130 AM PST Thu Dec 24 2026\n\n.SYNOPSIS...A wet pattern continues.\n\n&&\n\n.DISCUSSION...Rain.\n\n&&\n\n$$\n";
  // With empty product details and no time zone, the office and issue time have to come from the
  // text's own heading lines. The empty zone asks for the whole product instead of one segment.
  std::vector<std::string> body = Body(sources::ShapeNwsProduct(afd, {}, "", "", problem));
  EXPECT_EQ(body, (std::vector<std::string>{
                      "AREA FORECAST DISCUSSION, NWS SEATTLE", "ISSUED 1:30 AM PST THURSDAY, DECEMBER 24, 2026", "",
                      ".SYNOPSIS...A WET PATTERN CONTINUES.", "", ".DISCUSSION...RAIN.", "", "$$"}));
  std::string zfp = sources::ShapeNwsProduct(ZoneForecastText("MFL", "FLZ074-241530-", ".TODAY...Warm."), {}, "", "",
                                             problem);
  ExpectServiceRules(zfp);
  // Starts past the heading, where a code such as ZFPMFL is a proper part of the text and would
  // fail the search below.
  std::string text = zfp.substr(zfp.find("ISSUED"));
  // "-\r\n" catches the dash that ends UGC and zone name lines; the hyphen inside MIAMI-DADE must
  // survive.
  for (const char* gone : {"FLZ", "241530", "-\r\n", "ZFPMFL", "&&"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  EXPECT_NE(text.find("\r\n$$\r\nMETRO MIAMI-DADE\r\nINCLUDING THE CITY OF MIAMI\r\n"), std::string::npos) << text;
}

TEST(NwsText, LinesOfAnyLengthThatLookLikeAHeadingOrAUgcLineAreShaped) {
  // Single lines of 70,000 characters or more that begin like a time, a WMO heading or a UGC
  // group, so that parsing goes some way into them before it can decide.
  const std::string run(70000, 'X');
  const std::string digits(70000, '1');
  const std::pair<std::string, std::string> cases[] = {
      {"FXUS62 KMFL 240752\nAFDMFL\n\n1 AM " + run + "\nBODY\n", ""},
      {"\n1 AM " + run + digits + "\nBODY\n", ""},
      {"FXUS62 KMFL 240752 " + run + "\nBODY\n", ""},
      {"FXUS62 KMFL 240752\nZFPMFL\n\nFLZ173-" + run + "\n.TODAY...SUNNY.\n$$\n", "FLZ173"},
      {"FXUS62 KMFL 240752\nZFPMFL\n\nFLZ173-" + digits + "-\n.TODAY...SUNNY.\n$$\n", "FLZ173"},
  };
  for (const auto& [text, zone] : cases) {
    std::string problem;
    std::string r = sources::ShapeNwsProduct(text, {"id", "2026-12-24T07:52:00+00:00", "AFD", "KMFL", "Area"}, zone, "",
                                             problem);
    // Either outcome is accepted: no report with a reason given, or a report that keeps every
    // service rule. An empty report without a reason fails.
    if (r.empty()) EXPECT_FALSE(problem.empty());
    else ExpectServiceRules(r);
  }
}

TEST(LocalTime, TimesAreReadAndWrittenInThePlacesZone) {
  std::int64_t t = 0;
  std::optional<int> offset;
  ASSERT_TRUE(sources::ParseIsoTime("2026-07-15T16:08:47-04:00", t, &offset));
  // 16:08:47 at four hours behind UTC is 20:08:47 UTC; the offset comes back in seconds, -14400.
  // The next reading gives the same instant, its fraction of a second dropped.
  EXPECT_EQ(t, 1784146127);
  EXPECT_EQ(offset, -4 * 3600);
  ASSERT_TRUE(sources::ParseIsoTime("2026-07-15T20:08:47.123Z", t));
  EXPECT_EQ(t, 1784146127);
  // The last argument is the offset used when the text has none: 12:30 at +7200 is stored as 10:30
  // UTC, and AtOffset adds the two hours back for 1230 PM.
  ASSERT_TRUE(sources::ParseIsoTime("2026-10-03T12:30", t, nullptr, 7200));  // Open-Meteo: local, no offset
  EXPECT_EQ(sources::ServiceTime(sources::AtOffset(t, 7200, "CEST")), "1230 PM CEST SAT OCT 3 2026");
  // Refused: empty text, month 13, a date without a time, hour 25, and an offset of a single
  // digit.
  for (const char* bad : {"", "2026-13-01T00:00Z", "2026-07-15", "2026-07-15T25:00Z", "2026-07-15T10:00+5"})
    EXPECT_FALSE(sources::ParseIsoTime(bad, t)) << bad;

  struct Case {
    const char* zone;
    const char* words;
  } cases[] = {
      {"America/New_York", "4:08 PM EDT WEDNESDAY, JULY 15, 2026"},
      {"Australia/Hobart", "6:08 AM AEST THURSDAY, JULY 16, 2026"},
      {"America/Phoenix", "1:08 PM MST WEDNESDAY, JULY 15, 2026"},
      {"Not/AZone", "4:08 PM UTC-4 WEDNESDAY, JULY 15, 2026"},  // the offset the data gave
  };
  // One instant, 20:08:47 UTC, in each zone. Hobart is ten hours ahead and already on the next
  // day. The offset passed in counts only when the zone name is unknown; for Phoenix the zone's
  // own seven hours win over the four given.
  for (const Case& c : cases) EXPECT_EQ(sources::TimeInWords(sources::ToLocal(1784146127, c.zone, -4 * 3600)), c.words);
  EXPECT_EQ(sources::ServiceTime(sources::ToLocal(1798098720, "America/New_York")), "252 AM EST THU DEC 24 2026");

  sources::LocalTime back;
  // Day and month names are read in mixed case, as NWS products write them, and the zone
  // abbreviation is carried through to the words.
  ASSERT_TRUE(sources::ParseServiceTime("252 AM EST Thu Dec 24 2026", back));
  EXPECT_EQ(sources::TimeInWords(back), "2:52 AM EST THURSDAY, DECEMBER 24, 2026");
  EXPECT_FALSE(sources::ParseServiceTime("252 XM EST THU DEC 24 2026", back));
}

}  // namespace
}  // namespace cirra::testing
