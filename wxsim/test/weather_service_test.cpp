#include "wxsim/weather_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wxsim/report_files.h"

namespace cirra::testing {
namespace {

using namespace wxsim;

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    if (!s.empty()) s += "\r\n";
    s += l;
  }
  return s;
}

const std::string kReport = Lines({"FPUS52 KMFL 230300", "ZFPMFL", "", "ZONE FORECAST FOR MIAMI FL",
                                   "NATIONAL WEATHER SERVICE MIAMI FL", "915 PM EST TUE DEC 22 2026",
                                   "", ".TONIGHT...MOSTLY CLEAR. LOW 55.", "$$"});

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
  ReportShelf shelf;
  WeatherService service;
  std::int64_t now = 0;
};

// Every prompt ends in its only "?".
void ExpectPrompt(const std::string& s) {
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
  EXPECT_EQ(c.service.lines().size(), 6u + 2 * 5 + 3);
}

TEST(WeatherService, LogsDeparturesAndAnswersAnyway) {
  Caller c;
  c.Read();
  ExpectPrompt(c.Say("hello"));
  ExpectPrompt(c.Say("132"));
  EXPECT_EQ(c.service.log()[1], "< hello");
  EXPECT_EQ(c.service.log()[2], "! expected \"\", got \"hello\"");
  EXPECT_EQ(c.service.log()[4], "! width \"132\" is not 40, 70 or 80");
}

// The framing a caller's cleaning relies on: seven header lines, a body,
// then a closing line whose word 2 is "Other", its "?" the first after
// the 51st character.
void ExpectFramed(const std::string& report) {
  std::size_t first_mark = report.find('?', 51);
  ASSERT_NE(first_mark, std::string::npos);
  EXPECT_EQ(first_mark, report.size() - 1);
  std::size_t closing = report.rfind("\r\n");
  std::string last = report.substr(closing + 2);
  EXPECT_EQ(last.substr(0, last.find(' ', 7)), "Select Other");
  int line_ends = 0;
  for (std::size_t p = 0; (p = report.find("\r\n", p)) != std::string::npos; p += 2) ++line_ends;
  EXPECT_GE(line_ends, 8);
}

TEST(WeatherService, UnknownTypeOrCityGetsNoDataInTheSameFraming) {
  Caller c;
  c.Read();
  for (std::string_view line : {"", "80", "0", "1", "QV1", "E", "4", "XYZ?", "1200"}) c.Say(line);
  std::string r = c.Say("FCST");
  ExpectFramed(r);
  EXPECT_NE(r.find("NO DATA AVAILABLE FOR REPORT TYPE FCST AT XYZ_."), std::string::npos);
  EXPECT_EQ(c.service.log().back().rfind("* report 1", 0), 0u);
}

TEST(WeatherService, SampleReportsAllLoadAndAreFramed) {
  ReportShelf shelf;
  std::vector<std::string> problems;
  LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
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
  EXPECT_EQ(ReportText("A\nB\r\nC\nD\nE\nF\nG\nH\n\n", problem), "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH");
  EXPECT_TRUE(problem.empty());
  EXPECT_EQ(ReportText("A\nB\nC\nD\nE\nF\nG\nH?\n", problem), "");
  EXPECT_NE(problem.find('?'), std::string::npos);
  ReportText("A\nB\nC\nD\nE\nF\nG\n", problem);
  EXPECT_NE(problem.find("eight lines"), std::string::npos);
}

TEST(WeatherService, Faults) {
  auto to_type = [](Caller& c) {
    c.Read();
    for (std::string_view line : {"", "80", "0", "1", "QV1", "E", "4", "MIA", "1200"}) c.Say(line);
  };
  {
    ServiceOptions o;
    o.faults.drop_after_line = 3;
    Caller c(o);
    c.Read();
    c.Say("");
    c.Say("80");
    EXPECT_EQ(c.Say("0"), "");
    EXPECT_TRUE(c.service.hung_up());
  }
  {
    ServiceOptions o;
    o.faults.silent_after_line = 10;
    Caller c(o);
    to_type(c);
    EXPECT_EQ(c.Say("FCST"), "");
    EXPECT_FALSE(c.service.hung_up());
  }
  {
    ServiceOptions o;
    o.faults.drop_in_report = 1;
    Caller c(o);
    to_type(c);
    std::string r = c.Say("FCST");
    EXPECT_EQ(r, (kReport + "\r\n" + std::string(kClosingLine)).substr(0, r.size()));
    EXPECT_LT(r.size(), kReport.size());
    EXPECT_TRUE(c.service.hung_up());
  }
  {
    ServiceOptions o;
    o.faults.early_prompt = true;
    Caller c(o);
    to_type(c);
    std::string r = c.Say("FCST");
    EXPECT_EQ(r, "?" + kReport + "\r\n" + std::string(kClosingLine));
  }
  {
    ServiceOptions o;
    o.faults.long_report = 70000;
    Caller c(o);
    to_type(c);
    std::string r = c.Say("FCST");
    EXPECT_GT(r.find('?'), 60001u);
    ExpectFramed(r);
  }
}

TEST(WeatherService, PacedSendingKeepsToTheLineSpeed) {
  ServiceOptions o;
  o.chars_per_second = 100;
  o.reply_delay_ms = 500;
  Caller c(o);
  std::string got = c.Read();
  EXPECT_EQ(got, "");
  c.now = 500;
  EXPECT_EQ(c.Read(), "");
  c.now = 600;
  EXPECT_EQ(c.Read().size(), 10u);
  c.now = 100000;
  std::string rest = c.Read();
  EXPECT_EQ(rest.back(), '?');
}

}  // namespace
}  // namespace cirra::testing
