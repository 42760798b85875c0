/*
 * Plays whole calls against a WeatherService in memory, with no modem or real waiting: a caller's
 * lines go in through OnData, and Pump hands out what is due at a time the test chooses. Caller
 * wraps the two for tests that say a script of lines and then check the answer and the log.
 * Reports come from a ReportShelf, filled by Put, by a live source or from files. A call starts
 * with OnConnect, and the tests read its opening prompt before they say the first line.
 */
#include "wxsim/weather_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "wxsim/report_files.h"

namespace cirra::testing {
namespace {

using namespace wxsim;

// Puts CR LF between lines and none after the last. The separator depends on text being there
// already, so the first line must not be empty; an empty one further in becomes two line ends in a
// row.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    if (!s.empty()) s += "\r\n";
    s += l;
  }
  return s;
}

// Seven header lines, two of them empty, then the body, as ExpectFramed wants. It holds no "?",
// which a caller would take for a prompt.
const std::string kReport = Lines({"FPUS52 KMFL 230300", "ZFPMFL", "", "ZONE FORECAST FOR MIAMI FL",
                                   "NATIONAL WEATHER SERVICE MIAMI FL", "915 PM EST TUE DEC 22 2026", "",
                                   ".TONIGHT...MOSTLY CLEAR. LOW 55.", "$$"});

// Drives a service the way a caller does: each answer is sent once the
// service has sent its "?"; returns what came back after each line.
struct Caller {
  explicit Caller(ServiceOptions options = {}) : service(shelf, options) {
    shelf.Put("FCST", "MIA", kReport);
    service.OnConnect(now);
  }
  std::string Read() {
    std::string out;
    service.Pump(now, out);
    return out;
  }
  std::string Say(std::string_view line) {
    service.OnData(std::string(line) + "\r\n", now);
    return Read();
  }
  // Declared ahead of service, which is built on it and looks reports up in it during the call:
  // members are made in this order and destroyed in reverse.
  ReportShelf shelf;
  WeatherService service;
  std::int64_t now = 0;
};

// Every prompt ends in its only "?".
void ExpectPrompt(const std::string& s) {
  // Stops before back() is called on an empty string. The first "?" found must also be the last
  // character, so there is no second.
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), '?') << s;
  EXPECT_EQ(s.find('?'), s.size() - 1) << s;
}

TEST(WeatherService, WholeCallAsTheCallerDialsIt) {
  Caller c;
  ExpectPrompt(c.Read());
  for (std::string_view line : {"", "80", "0", "1", "QV1234", "E"}) ExpectPrompt(c.Say(line));
  for (int i = 0; i < 2; ++i) {
    ExpectPrompt(c.Say("4"));
    ExpectPrompt(c.Say("MIA"));
    ExpectPrompt(c.Say("1200"));
    EXPECT_EQ(c.Say("fcst"), kReport + "\r\n" + std::string(kClosingLine));
    ExpectPrompt(c.Say("N"));
  }
  ExpectPrompt(c.Say("M"));
  ExpectPrompt(c.Say("X"));
  std::string last = c.Say("N");
  EXPECT_NE(last.find("Goodbye"), std::string::npos);
  EXPECT_EQ(last.find('?'), std::string::npos);
  EXPECT_TRUE(c.service.hung_up());
  for (const std::string& l : c.service.log()) EXPECT_NE(l[0], '!') << l;
  ASSERT_EQ(c.service.reports_sent().size(), 2u);
  // Six opening lines, five for each of two reports (4, MIA, 1200, fcst, N) and three to end: 19,
  // the empty first line included.
  EXPECT_EQ(c.service.lines().size(), 6u + 2 * 5 + 3);
}

TEST(WeatherService, LogsDeparturesAndAnswersAnyway) {
  Caller c;
  c.Read();
  ExpectPrompt(c.Say("hello"));
  ExpectPrompt(c.Say("132"));
  // Each line heard is logged with "< ", followed by a "!" line if it departs from what was
  // expected, so entries 1 and 2 belong to "hello" and entry 4 to "132".
  EXPECT_EQ(c.service.log()[1], "< hello");
  EXPECT_EQ(c.service.log()[2], "! expected \"\", got \"hello\"");
  EXPECT_EQ(c.service.log()[4], "! width \"132\" is not 40, 70 or 80");
}

// The framing a caller's cleaning relies on: seven header lines, a body,
// then a closing line whose word 2 is "Other", its "?" the first after
// the 51st character.
void ExpectFramed(const std::string& report) {
  // Index 51 is the 52nd character: a "?" ahead of it is passed over, and from there on the only
  // one allowed is the report's last character.
  std::size_t first_mark = report.find('?', 51);
  ASSERT_NE(first_mark, std::string::npos);
  EXPECT_EQ(first_mark, report.size() - 1);
  std::size_t closing = report.rfind("\r\n");
  std::string last = report.substr(closing + 2);
  // "Select " fills indexes 0 to 6, so the search from 7 finds the blank after word 2 and the cut
  // leaves the first two words.
  EXPECT_EQ(last.substr(0, last.find(' ', 7)), "Select Other");
  int line_ends = 0;
  for (std::size_t p = 0; (p = report.find("\r\n", p)) != std::string::npos; p += 2) ++line_ends;
  // Seven header lines and at least one body line end before the closing line starts, which makes
  // eight.
  EXPECT_GE(line_ends, 8);
}

TEST(WeatherService, UnknownTypeOrCityGetsNoDataInTheSameFraming) {
  Caller c;
  c.Read();
  for (std::string_view line : {"", "80", "0", "1", "QV1", "E", "4", "XYZ?", "1200"}) c.Say(line);
  std::string r = c.Say("FCST");
  ExpectFramed(r);
  // The "?" of the city comes back as "_": echoed as it was, it would look like the end of the
  // report to a caller waiting for a "?".
  EXPECT_NE(r.find("NO DATA AVAILABLE FOR REPORT TYPE FCST AT XYZ_."), std::string::npos);
  EXPECT_EQ(c.service.log().back().rfind("* report 1", 0), 0u);
}

// The log says of every report where it came from: a report file, the
// live source (and what it says of its copy), or no data and why.
TEST(WeatherService, EachReportServedSaysWhereItCameFrom) {
  Caller c;
  c.shelf.Put("CURR", "ATL", kReport, "report file /r/CURR/ATL.TXT");
  // The source has three answers: nothing when it does not map the request, which leaves it to the
  // shelf's own reports; a text to serve; or an empty text when it maps the request but has none,
  // with origin saying why. In the returns below the comma sets origin first and then yields the
  // text.
  c.shelf.SetSource(
      [](std::string_view type, std::string_view city, std::string& origin) -> std::optional<std::string> {
        if (type != "FCST") return std::nullopt;
        if (city == "BOS") return origin = "live from NWS line 2, fetched 4 min ago", kReport;
        if (city == "ORD") return origin = "NWS line 3 has no copy to serve: HTTP 503", std::string();
        return std::nullopt;
      });
  c.Read();
  for (std::string_view line : {"", "80", "0", "1", "QV1", "E"}) c.Say(line);
  // The count covers what is sent: kReport is 159 characters, and CR LF and the closing line bring
  // it to 188. Both no-data reports have 177 although their reasons differ in length, as the
  // reason goes to the log and not to the caller.
  const std::pair<const char*, const char*> cases[] = {
      {"BOS", "* report 1: FCST for BOS, 188 characters, live from NWS line 2, fetched 4 min ago"},
      {"ORD", "* report 2: FCST for ORD, 177 characters, no data: NWS line 3 has no copy to serve: HTTP 503"},
      // Mapped by neither, in no report file: no data, and why.
      {"XYZ", "* report 3: FCST for XYZ, 177 characters, no data: neither the map nor a report file has it"},
  };
  for (const auto& [city, logged] : cases) {
    for (std::string_view line : {"4", city, "1200"}) c.Say(line);
    ExpectFramed(c.Say("FCST"));
    EXPECT_EQ(c.service.log().back(), logged);
    c.Say("N");
  }
  for (std::string_view line : {"4", "ATL", "1200", "CURR"}) c.Say(line);
  EXPECT_EQ(c.service.log().back(), "* report 4: CURR for ATL, 188 characters, report file /r/CURR/ATL.TXT");
}

TEST(WeatherService, SampleReportsAllLoadAndAreFramed) {
  ReportShelf shelf;
  std::vector<std::string> problems;
  LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
  // problems[0] is evaluated only when the check fails, so an empty list is not indexed.
  EXPECT_TRUE(problems.empty()) << problems[0];
  EXPECT_GE(shelf.size(), 24u);
  for (const char* type : {"FCST", "CURR", "XTND", "SHRT"}) {
    const std::string* r = shelf.Find(type, "bos");
    ASSERT_NE(r, nullptr) << type;
    ExpectFramed(*r + "\r\n" + std::string(kClosingLine));
  }
}

TEST(ReportFiles, TextBecomesCrLfAndBadFilesAreRefused) {
  std::string problem;
  // Mixed line ends become CR LF, and empty lines at the end are dropped. The last line is left
  // without a line end, because the service puts one before its closing line.
  EXPECT_EQ(ReportText("A\nB\r\nC\nD\nE\nF\nG\nH\n\n", problem), "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH");
  EXPECT_TRUE(problem.empty());
  EXPECT_EQ(ReportText("A\nB\nC\nD\nE\nF\nG\nH?\n", problem), "");
  EXPECT_NE(problem.find('?'), std::string::npos);
  // Seven lines are one too few: they would be all header and no body.
  ReportText("A\nB\nC\nD\nE\nF\nG\n", problem);
  EXPECT_NE(problem.find("eight lines"), std::string::npos);
}

// Each fault the service can be told to make, as a caller meets it: the
// lines said before the one whose answer shows the fault.
TEST(WeatherService, Faults) {
  const std::vector<std::string_view> to_the_type = {"", "80", "0", "1", "QV1", "E", "4", "MIA", "1200"};
  const std::string whole = kReport + "\r\n" + std::string(kClosingLine);
  struct Case {
    const char* what;
    ServiceFaults faults;
    std::vector<std::string_view> before;
    std::string_view line;
    std::function<void(const std::string& answer, const WeatherService& service)> expect;
  };
  const Case cases[] = {
      {"hangs up on line 3",
       {.drop_after_line = 3},
       {"", "80"},
       "0",
       [](const std::string& r, const WeatherService& s) {
         EXPECT_EQ(r, "");
         EXPECT_TRUE(s.hung_up());
       }},
      {"silent from line 10",
       {.silent_after_line = 10},
       to_the_type,
       "FCST",
       [](const std::string& r, const WeatherService& s) {
         EXPECT_EQ(r, "");
         EXPECT_FALSE(s.hung_up());
       }},
      {"hangs up in the first report",
       {.drop_in_report = 1},
       to_the_type,
       "FCST",
       [&](const std::string& r, const WeatherService& s) {
         EXPECT_EQ(r, whole.substr(0, r.size()));
         EXPECT_LT(r.size(), kReport.size());
         EXPECT_TRUE(s.hung_up());
       }},
      {"a \"?\" before the report",
       {.early_prompt = true},
       to_the_type,
       "FCST",
       [&](const std::string& r, const WeatherService&) { EXPECT_EQ(r, "?" + whole); }},
      {"a report of 70,000 characters",
       {.long_report = 70000},
       to_the_type,
       "FCST",
       [](const std::string& r, const WeatherService&) {
         EXPECT_GT(r.find('?'), 60001u);
         ExpectFramed(r);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ServiceOptions o;
    o.faults = k.faults;
    Caller c(o);
    c.Read();
    for (std::string_view line : k.before) c.Say(line);
    k.expect(c.Say(k.line), c.service);
  }
}

TEST(WeatherService, PacedSendingKeepsToTheLineSpeed) {
  ServiceOptions o;
  o.chars_per_second = 100;
  o.reply_delay_ms = 500;
  Caller c(o);
  std::string got = c.Read();
  EXPECT_EQ(got, "");
  // At 100 characters a second one is due every 10 ms, counted from the end of the 500 ms delay:
  // none at 500, ten at 600.
  c.now = 500;
  EXPECT_EQ(c.Read(), "");
  c.now = 600;
  EXPECT_EQ(c.Read().size(), 10u);
  c.now = 100000;
  std::string rest = c.Read();
  EXPECT_EQ(rest.back(), '?');
}

// Each bound of a call ends it with a goodbye (no "?" in it) and the line
// dropped, logged once; an answer in time keeps the call going.
TEST(WeatherService, EveryCallIsBoundedInTimeAndReports) {
  struct Case {
    const char* what;
    ServiceLimits limits;
    std::vector<std::pair<std::int64_t, std::string>> answers;  // at this time, this line
    std::int64_t end_ms;
    bool hung_up;
    const char* log;
    const char* goodbye;
  };
  const std::vector<std::string> to_type = {"", "80", "0", "1", "QV1", "E", "4", "MIA", "1200"};
  auto at = [](std::int64_t ms, std::vector<std::string> lines) {
    std::vector<std::pair<std::int64_t, std::string>> a;
    // lines is the lambda's own copy, so moving out of it leaves to_type whole for the next case.
    for (std::string& l : lines) a.push_back({ms, std::move(l)});
    return a;
  };
  auto then = [](std::vector<std::pair<std::int64_t, std::string>> a,
                 const std::vector<std::pair<std::int64_t, std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The idle limit runs from the last answer: after 50,000 it has not passed at 109,999 and ends
  // the call at 110,000. The call limit runs from the connect: answers at 100,000 would allow
  // silence until 160,000, yet the call ends at 120,000. The report limit acts on the request
  // after the last one allowed, so the same lines end the call with a limit of 1 and not with 2.
  const Case cases[] = {
      {"silent caller", {.idle_ms = 60000}, {}, 60000, true, "* no answer for 1 min: goodbye", "No answer"},
      {"silent at a later prompt", {.idle_ms = 60000}, at(50000, {"", "80"}), 109999, false, "", ""},
      {"silent at a later prompt",
       {.idle_ms = 60000},
       at(50000, {"", "80"}),
       110000,
       true,
       "* no answer for 1 min: goodbye",
       "No answer"},
      {"answering, but too long",
       {.idle_ms = 60000, .call_ms = 120000},
       then(at(50000, {"", "80"}), at(100000, {"0", "1"})),
       120000,
       true,
       "* the call reached its limit of 2 min: goodbye",
       "time limit"},
      {"a report too many",
       {.max_reports = 1},
       then(at(0, to_type), at(0, {"FCST", "N", "4", "MIA", "1200", "FCST"})),
       0,
       true,
       "* a request past the limit of 1 reports a call: goodbye",
       "last report"},
      {"reports within the limit",
       {.max_reports = 2},
       then(at(0, to_type), at(0, {"FCST", "N", "4", "MIA", "1200", "FCST"})),
       0,
       false,
       "",
       ""},
  };
  for (const Case& k : cases) {
    ServiceOptions o;
    o.limits = k.limits;
    Caller c(o);
    std::string heard = c.Read();
    for (const auto& [ms, line] : k.answers) {
      c.now = ms;
      heard += c.Say(line);
    }
    // No line is said here: for the time limits, the clock alone must end the call at the next
    // Pump.
    c.now = k.end_ms;
    heard += c.Read();
    EXPECT_EQ(c.service.hung_up(), k.hung_up) << k.what;
    if (!k.hung_up) continue;
    // The goodbye is what follows the last prompt; if it ended in a "?" of its own, this would be
    // empty and the search below would fail.
    const std::string goodbye = heard.substr(heard.rfind('?') + 1);
    EXPECT_NE(goodbye.find(k.goodbye), std::string::npos) << k.what << ": " << goodbye;
    const auto& log = c.service.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string(k.log)), 1) << k.what;
    EXPECT_EQ(c.service.NextEventMs(), INT64_MAX) << k.what;
  }
}

// A flood of bare CR bytes is one empty answer and one log line, however
// long: it earns no report, and the call keeps none of it.
TEST(WeatherService, AFloodOfEmptyLinesIsOneAnswerLoggedOnce) {
  ServiceOptions o;
  o.keep_record = false;
  std::vector<std::string> logged;
  ReportShelf shelf;
  WeatherService service(shelf, o, [&](std::string_view l) { logged.emplace_back(l); });
  std::string out;
  service.OnConnect(0);
  service.Pump(0, out);
  // 1,048,576 CRs sent 20 times make 20,971,520 empty lines; the first is the answer, which leaves
  // the 20,971,519 of the log line below.
  const std::string flood(1 << 20, '\r');
  for (int i = 0; i < 20; ++i) service.OnData(flood, 0);
  out.clear();
  service.Pump(0, out);
  EXPECT_EQ(out, "\r\nColumns on your screen (40, 70 or 80)?");  // the answer to the first empty line only
  // The flood's count is known only when it is over, so a line with text and the end of the call
  // come before the log is checked.
  service.OnData("80\r", 0);
  service.OnCallEnd();
  EXPECT_LE(logged.size(), 6u);
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "! " + std::to_string(20 * (1 << 20) - 1) +
                          " more empty lines after an empty line: taken as one answer"),
            logged.end());
  EXPECT_TRUE(service.log().empty());
  EXPECT_TRUE(service.lines().empty());
}

TEST(WeatherService, ALongLineIsCutAtItsLimit) {
  ServiceOptions o;
  o.limits.max_line = 20;
  Caller c(o);
  c.Read();
  c.Say("");
  c.Say(std::string(100000, 'Y'));
  EXPECT_EQ(c.service.lines().back(), std::string(20, 'Y'));
}

// With deferred lookups the report waits for its text; input that comes
// meanwhile is taken after it, in order.
TEST(WeatherService, ADeferredLookupHoldsTheCallersInputUntilItsAnswer) {
  ServiceOptions o;
  o.defer_lookups = true;
  Caller c(o);
  c.Read();
  for (std::string_view line : {"", "80", "0", "1", "QV1", "E", "4", "MIA", "1200"}) c.Say(line);
  // With defer_lookups the service names the city in PendingLookup and sends nothing until the
  // text is handed to FinishLookup, although the shelf already has a report for MIA.
  EXPECT_EQ(c.Say("FCST"), "");
  ASSERT_TRUE(c.service.PendingLookup());
  EXPECT_EQ(c.service.PendingLookup()->city, "MIA");
  EXPECT_EQ(c.Say("N"), "");  // held
  c.service.FinishLookup(std::string(kReport), c.now);
  EXPECT_FALSE(c.service.PendingLookup());
  std::string after = c.Read();
  EXPECT_EQ(after.substr(0, kReport.size()), kReport);
  EXPECT_NE(after.find("WEATHER DESK"), std::string::npos);  // the held "N" answered
}

}  // namespace
}  // namespace cirra::testing
