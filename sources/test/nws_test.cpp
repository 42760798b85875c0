// The live products of wxsim: the map, the text shaping, the fetcher
// against a fake NWS API on loopback with its faults, and the refreshed
// copies (on disk, conditional refresh, fetch on demand with its bound).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "testkit/fake_nws.h"
#include "sources/nws_client.h"
#include "sources/nws_live.h"
#include "sources/nws_map.h"
#include "sources/nws_text.h"
#include "wxsim/weather_service.h"
#include "testkit/machine.h"
#include "testkit/net.h"

namespace cirra::testing {
namespace {

using namespace std::chrono_literals;
using sources::NwsFetch;
using sources::NwsMapEntry;

// Splits a report at its CRLFs and keeps empty lines: "A\r\n\r\nB" gives "A", "" and "B". A report
// that ended in CRLF would show one more empty line at the end, and an empty report gives one
// empty line, so the result is never empty.
std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = report.find("\r\n", pos);
    // On the last line end is npos, and npos less pos still reaches past the text, so substr takes
    // all that is left.
    out.push_back(report.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return out;
}

TEST(NwsMap, GoodLinesAreEntriesAndEachBadLineIsNamedByNumber) {
  std::vector<std::string> problems;
  auto entries = sources::ParseNwsMap(
      "# live reports\n"
      "fcst mia zfp mfl flz173   # Miami\n"
      "\n"
      "XTND SEA AFD SEW\n"
      "FCST BOS ZFP\n"                    // 5: too few words
      "FCST ../X ZFP MFL\n"               // 6: city not a plain name
      "FCST ATL ZFP FFC GAZ33\n"          // 7: not a UGC code
      "FCST MIA ZFP MFL\n"                // 8: mapped twice
      "FCST ORD ZFPX LOT\n"               // 9: product code
      "FCST ORD ZFP LOT ILZ014 extra\n",  // 10: too many words
      problems);
  ASSERT_EQ(entries.size(), 2u);
  // The map line is written in lower case, and the entry holds it in capitals.
  EXPECT_EQ(entries[0].type, "FCST");
  EXPECT_EQ(entries[0].city, "MIA");
  EXPECT_EQ(entries[0].product, "ZFP");
  EXPECT_EQ(entries[0].location, "MFL");
  EXPECT_EQ(entries[0].zone, "FLZ173");
  EXPECT_EQ(entries[0].line, 2);
  // The zone is the one word that may be left out, and it is then empty.
  EXPECT_EQ(entries[1].zone, "");
  EXPECT_EQ(entries[1].line, 4);
  ASSERT_EQ(problems.size(), 6u);
  const char* numbers[] = {"line 5:", "line 6:", "line 7:", "line 8:", "line 9:", "line 10:"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(problems[i].rfind(numbers[i], 0), 0u) << problems[i];
}

TEST(NwsMap, SampleMapIsGood) {
  std::vector<std::string> problems;
  auto entries = sources::LoadNwsMap(CIRRA_SAMPLE_NWS_MAP, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Changes with the sample map: adding or removing an entry there means changing this count.
  EXPECT_EQ(entries.size(), 8u);
}

// In a UGC line "-" separates codes, ">" makes a range and a bare number takes the last prefix
// written. FLZ168-172>174 thus names 168, 172, 173 and 174 but not 169. The closing six digits are
// a time and not a zone, so 241530 does not name FLZ241. Z and C codes are kept apart: FLC001>005
// covers FLC003 and not FLZ003.
TEST(NwsText, UgcLinesNameZonesWithRangesAndCarriedPrefixes) {
  struct Case {
    const char* ugc;
    const char* zone;
    bool named;
  } cases[] = {
      {"FLZ168-172>174-241530-", "FLZ168", true},  {"FLZ168-172>174-241530-", "FLZ172", true},
      {"FLZ168-172>174-241530-", "FLZ173", true},  {"FLZ168-172>174-241530-", "FLZ174", true},
      {"FLZ168-172>174-241530-", "FLZ169", false}, {"FLZ168-172>174-241530-", "FLZ175", false},
      {"FLZ168-172>174-241530-", "GAZ173", false}, {"FLZ168-GAZ001>003-241530-", "GAZ002", true},
      {"FLZ168-GAZ001>003-241530-", "FLZ002", false}, {"FLZ168-241530-", "FLZ241", false},
      {"FLC001>005-241530-", "FLZ003", false},      {"FLC001>005-241530-", "FLC003", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sources::UgcNamesZone(c.ugc, c.zone), c.named) << c.ugc << " " << c.zone;
}

TEST(NwsText, ShapedReportHasSevenHeaderLinesAndTheForecastAsItsBody) {
  std::string problem;
  // FLZ173 is not written out in this UGC line; it lies inside the range 172>174, so the segment
  // is found only if ranges are understood.
  std::string r = sources::ShapeNwsProduct(
      SampleZfp("MFL", "FLZ168-172>174-241530-", ".TODAY...Mostly sunny. Highs around 80.\n.TONIGHT...Lows near 65."),
      {}, "FLZ173", problem);
  ASSERT_EQ(problem, "");
  auto l = Lines(r);
  // Guards the fixed indexes below and the iterator at begin() + 7.
  ASSERT_GE(l.size(), 9u);
  EXPECT_EQ(l[0], "FPUS52 KMFL 240752");
  EXPECT_EQ(l[1], "ZFPMFL");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "ZONE FORECAST PRODUCT FOR SOUTH FLORIDA");
  EXPECT_EQ(l[4], "NATIONAL WEATHER SERVICE MIAMI FL");
  EXPECT_EQ(l[5], "252 AM EST THU DEC 24 2026");
  EXPECT_EQ(l[6], "");
  // The issue time for the bulletin, then only the segment that names the
  // zone, from its UGC line to its "$$".
  std::vector<std::string> body(l.begin() + 7, l.end());
  // The ISSUED line and the blank after it are added by the shaping; the rest is the segment's own
  // text in capitals.
  std::vector<std::string> want = {"ISSUED 252 AM EST THU DEC 24 2026", "", "FLZ168-172>174-241530-", "METRO MIAMI-DADE-", "INCLUDING THE CITY OF MIAMI",
                                   "252 AM EST THU DEC 24 2026", "", ".TODAY...MOSTLY SUNNY. HIGHS AROUND 80.",
                                   ".TONIGHT...LOWS NEAR 65.", "", "$$"};
  EXPECT_EQ(body, want);
  // The first line feed comes right after the first carriage return, so the first line does not
  // end in a bare one.
  EXPECT_EQ(r.find('\n'), r.find("\r\n") + 1);
  // CRLF stands between lines and not after the last one, which is why Lines finds no empty line
  // at the end.
  EXPECT_NE(r.substr(r.size() - 2), "\r\n");

  // Without a zone the whole body after the heading; a zone no segment
  // names is a problem.
  r = sources::ShapeNwsProduct(SampleZfp("MFL", "FLZ173-241530-", ".TODAY...Sunny."), {}, "", problem);
  // Index 9 follows seven heading lines, the ISSUED line and a blank. Without a zone the body
  // starts with the sample's first segment, which is not the one for FLZ173.
  EXPECT_EQ(Lines(r)[9], "FLZ063-066-241530-");
  // Failure is an empty report with the reason in problem, so a caller has to look at one of the
  // two.
  EXPECT_EQ(sources::ShapeNwsProduct(SampleZfp("MFL", "FLZ173-241530-", "x"), {}, "FLZ999", problem), "");
  EXPECT_NE(problem.find("FLZ999"), std::string::npos);
}

TEST(NwsText, QuestionMarksTabsUtf8AndControlCharactersBecomePrintableCp437) {
  std::string problem;
  std::string text =
      "FXUS62 KMFL 240752\nAFDMFL\n\nArea Forecast Discussion\nNational Weather Service Miami FL\n"
      "252 AM EST Thu Dec 24 2026\n\n"
      "Will it rain? Maybe\x07 later\x1b[31m.\n"
      "A\tB\n"
      "Temps near 75\xc2\xb0 in Mi\xc3\xa9mi \xe2\x82\xac \xff\n"
      "In other words, warm.\n"
      "$$\n";
  std::string r = sources::ShapeNwsProduct(text, {}, "", problem);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(r.find('?'), std::string::npos);
  for (char ch : r) {
    // Where char is signed, a CP437 byte such as 0xf8 is negative and would fail the comparison
    // with 0x20, so it is made unsigned first.
    const auto c = static_cast<unsigned char>(ch);
    EXPECT_TRUE(c >= 0x20 || c == '\r' || c == '\n') << int(c);
  }
  auto l = Lines(r);
  // Seven heading lines, the ISSUED line and its blank make nine, and the five lines of the body
  // bring it to 14.
  ASSERT_EQ(l.size(), 14u);
  // The bell and the escape byte are dropped, but the "[31m" after the escape is printable and
  // stays, in capitals. The question mark becomes a full stop.
  EXPECT_EQ(l[9], "WILL IT RAIN. MAYBE LATER[31M.");
  // The tab is filled to the next multiple of eight columns: A takes column 0, seven blanks
  // follow, and B stands in column 8.
  EXPECT_EQ(l[10], "A       B");
  EXPECT_EQ(l[11], "TEMPS NEAR 75\xf8 IN MI\x82MI _ _");  // ° and é in CP437, € and a bad byte replaced
  EXPECT_EQ(l[12], "IN OTHER WORDS, WARM.");            // never the caller's "Other"
  EXPECT_EQ(l[13], "$$");
}

TEST(NwsText, LongLinesAreCutAndALongProductFitsTheCaptureWithACutLine) {
  std::string text = "FXUS62 KMFL 240752\nAFDMFL\n\nArea Forecast Discussion\nNational Weather Service Miami FL\n"
                     "252 AM EST Thu Dec 24 2026\n\n" +
                     std::string(300, 'X') + "\n";
  // About 100,000 bytes in all, enough that the report has to be cut to stay within kMaxNwsReport.
  for (int i = 0; i < 3000; ++i) text += ".LINE " + std::to_string(i) + "...CLOUDY WITH SHOWERS.\n";
  text += "$$\n";
  std::string problem;
  std::string r = sources::ShapeNwsProduct(text, {}, "", problem);
  ASSERT_EQ(problem, "");
  EXPECT_LE(r.size(), sources::kMaxNwsReport);
  auto l = Lines(r);
  // 300 characters go in and 255 come out; the rest of the line is dropped and not wrapped, or it
  // would show up as a line of its own.
  EXPECT_EQ(l[9], std::string(255, 'X'));
  for (const std::string& line : l) EXPECT_LE(line.size(), 255u);
  // A cut report ends with a last whole forecast line, then the line that tells of the cut, then
  // "$$". The closing mark is kept even though the text before it was dropped.
  EXPECT_EQ(l.back(), "$$");
  EXPECT_NE(l[l.size() - 2].find("CUT"), std::string::npos);
  EXPECT_EQ(l[l.size() - 3].rfind(".LINE ", 0), 0u);  // cut at a line end
}

// Lines far longer than any the shaping keeps, in every place a heading
// or UGC pattern is looked for: each is shaped in time and memory in
// proportion, never taking the stack with it.
TEST(NwsText, LinesOfAnyLengthThatLookLikeAHeadingOrAUgcLineAreShaped) {
  const std::string run(70000, 'X');
  const std::string digits(70000, '1');
  struct Case {
    const char* what;
    std::string text;
    std::string zone;
  };
  // The long run is put where an issue time, a WMO heading or a UGC code would end, so a pattern
  // that starts to match must go on through all 70,000 characters or more. The UGC cases ask for a
  // zone, because the segment search is part of what they try.
  const Case cases[] = {
      {"an issue time", "FXUS62 KMFL 240752\nAFDMFL\n\n1 AM " + run + "\nBODY\n", ""},
      {"an issue time ending in digits", "\n1 AM " + run + digits + "\nBODY\n", ""},
      {"a WMO heading", "FXUS62 KMFL 240752 " + run + "\nBODY\n", ""},
      {"a UGC line", "FXUS62 KMFL 240752\nZFPMFL\n\nFLZ173-" + run + "\n.TODAY...SUNNY.\n$$\n", "FLZ173"},
      {"a UGC line's end", "FXUS62 KMFL 240752\nZFPMFL\n\nFLZ173-" + digits + "-\n.TODAY...SUNNY.\n$$\n",
       "FLZ173"},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::string r = sources::ShapeNwsProduct(c.text, {"id", "2026-12-24T07:52:00+00:00", "AFD", "KMFL", "Area"}, c.zone,
                                         problem);
    // Either outcome will do, a report or a refusal with its reason. What matters is that the call
    // returns, and that a report it gives keeps to the line limit.
    if (r.empty()) {
      EXPECT_FALSE(problem.empty()) << c.what;
      continue;
    }
    for (const std::string& line : Lines(r)) EXPECT_LE(line.size(), sources::kMaxNwsLine) << c.what;
  }
}

TEST(NwsText, TextWithoutARecognisedHeadingGetsOneFromTheProductInfo) {
  std::string problem;
  // Stands in for the heading the text lacks: the name becomes the title line and the issuance
  // time the date line.
  sources::NwsProductInfo info{"abc", "2026-12-24T07:52:00+00:00", "RWR", "KBOX", "Regional Weather Roundup"};
  auto l = Lines(sources::ShapeNwsProduct("Boston sunny 30\nWorcester cloudy 25\n", info, "", problem));
  // Nine lines come before the body as usual, and the two lines of the roundup make 11. No "$$" is
  // added to a text that had none.
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[0], "NOUS00 KKBO 240752");
  EXPECT_EQ(l[3], "REGIONAL WEATHER ROUNDUP");
  // With no issue time in the text, the API's timestamp is shown as it came and not rewritten as
  // local time.
  EXPECT_EQ(l[5], "2026-12-24T07:52:00+00:00");
  EXPECT_EQ(l[7], "ISSUED 2026-12-24T07:52:00+00:00");  // a roundup's bulletin says when, too
  EXPECT_EQ(l[9], "BOSTON SUNNY 30");
  // Product info alone does not make a report: blank lines and spaces count as no body, and the
  // heading it could supply is not served by itself.
  EXPECT_EQ(sources::ShapeNwsProduct("\n\n  \n", info, "", problem), "");
  EXPECT_FALSE(problem.empty());
}

NwsMapEntry Entry(std::string zone = "FLZ173") { return {"FCST", "MIA", "ZFP", "MFL", std::move(zone), 3}; }

sources::NwsClientOptions Client(const FakeNws& fake) {
  sources::NwsClientOptions o;
  o.base_url = fake.url();
  o.user_agent = "wxsim-test (test@example.invalid)";
  // Short, so the tests that go through retries stay quick.
  o.backoff = 20ms;
  return o;
}

TEST(NwsFetch, TakesTheNewestProductAndSendsTheNwsHeaders) {
  FakeNws fake;
  // The newest product is added second of three, so taking either the first or the last of them
  // would fail; the issuance time has to decide.
  fake.Product("ZFP", "MFL", "old-1", "2026-12-23T19:00:00+00:00", SampleZfp("MFL", "FLZ173-241530-", ".OLD...X."));
  fake.Product("ZFP", "MFL", "new-2", "2026-12-24T07:52:00+00:00", SampleZfp("MFL", "FLZ173-241530-", ".NEW...Y."));
  fake.Product("ZFP", "MFL", "mid-3", "2026-12-24T01:00:00+00:00", SampleZfp("MFL", "FLZ173-241530-", ".MID...Z."));
  NwsFetch f = sources::FetchNwsProduct(Client(fake), Entry(), "", std::chrono::steady_clock::now() + 5s);
  ASSERT_EQ(f.outcome, NwsFetch::Outcome::kNew) << f.error;
  EXPECT_EQ(f.info.id, "new-2");
  EXPECT_NE(f.text.find(".NEW...Y."), std::string::npos);
  auto requests = fake.requests();
  // One request lists the products and one fetches the chosen text; the two older products are not
  // fetched.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/products/types/ZFP/locations/MFL");
  EXPECT_EQ(requests[1].path, "/products/new-2");
  for (const auto& r : requests) {
    EXPECT_EQ(r.headers.at("user-agent"), "wxsim-test (test@example.invalid)");
    EXPECT_EQ(r.headers.at("accept"), "application/ld+json");
  }
}

TEST(NwsFetch, EveryFaultIsOneLineAndNoneCrashesOrStalls) {
  struct Case {
    const char* name;
    // A reply given here is sent in place of the fake's own; nullopt lets the fake answer as it
    // was set up.
    std::function<std::optional<FakeNws::Reply>(const FakeNws::Request&)> reply;
    const char* says;
    int tries;  // requests to the collection
  } cases[] = {
      {"404", [](const auto&) { return FakeNws::Reply{404, R"({"title":"Not Found","detail":"No such office XYZ"})", "application/problem+json"}; },
       "HTTP 404: No such office XYZ", 1},
      {"500 every time", [](const auto&) { return FakeNws::Reply{503, R"({"detail":"Service Unavailable"})", "application/problem+json"}; },
       "HTTP 503: Service Unavailable", 3},
      {"malformed JSON", [](const auto& r) -> std::optional<FakeNws::Reply> {
         if (r.path.find("/types/") != std::string::npos) return FakeNws::Reply{200, "{\"@graph\": [ {\"id\": "};
         return std::nullopt; },
       "not a JSON object", 1},
      {"5 MB body", [](const auto&) { return FakeNws::Reply{200, "{\"x\":\"" + std::string(5 << 20, 'a') + "\"}"}; },
       "larger than", 1},
      {"empty graph", [](const auto&) { return FakeNws::Reply{200, R"({"@graph": []})"}; }, "empty \"@graph\"", 1},
      {"missing productText", [](const auto& r) -> std::optional<FakeNws::Reply> {
         // The list is good here and the fault lies in the product it leads to, so the second
         // request fails and the list is not asked for again.
         if (r.path.find("/types/") != std::string::npos)
           return FakeNws::Reply{200, R"({"@graph": [{"id": "p1", "issuanceTime": "2026-12-24T07:52:00+00:00"}]})"};
         return FakeNws::Reply{200, R"({"id": "p1"})"}; },
       "no \"productText\"", 1},
      {"bad product id", [](const auto&) {
         // The id becomes part of the path of the next request, as in /products/new-2, so one with
         // slashes in it is refused.
         return FakeNws::Reply{200, R"({"@graph": [{"id": "../../etc", "issuanceTime": "2026-12-24T07:52:00+00:00"}]})"}; },
       "not a plain id", 1},
  };
  // Of these faults only the 503 may pass, so it is asked for three times. A 404, an oversized
  // body or a malformed answer would come back the same and ends the fetch at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNws fake;
    fake.SetOverride(c.reply);
    std::vector<std::string> notes;
    NwsFetch f = sources::FetchNwsProduct(Client(fake), Entry(), "", std::chrono::steady_clock::now() + 10s,
                                      [&](const std::string& n) { notes.push_back(n); });
    EXPECT_EQ(f.outcome, NwsFetch::Outcome::kFailed);
    EXPECT_NE(f.error.find(c.says), std::string::npos) << f.error;
    // The error goes into a log of single lines, so it must not contain a line break.
    EXPECT_EQ(f.error.find('\n'), std::string::npos);
    int lists = 0;
    // The comparison adds 1 for a request to the list and 0 for one to a product.
    for (const auto& r : fake.requests()) lists += r.path.find("/types/") != std::string::npos;
    EXPECT_EQ(lists, c.tries);
    // One note for each failed attempt, the last one included: three for the 503 and one for the
    // others.
    EXPECT_EQ(notes.size(), static_cast<std::size_t>(c.tries));
  }
}

TEST(NwsFetch, A500ThenA200IsRetriedWithBackoff) {
  FakeNws fake;
  fake.Product("ZFP", "MFL", "p1", "2026-12-24T07:52:00+00:00", SampleZfp("MFL", "FLZ173-241530-", ".TODAY...SUNNY."));
  // Atomic because the fake's handler may run on another thread than the test.
  std::atomic<int> calls{0};
  fake.SetOverride([&](const FakeNws::Request&) -> std::optional<FakeNws::Reply> {
    // Fails the first request alone; the repeated list request and the product request after it
    // get the fake's normal answers.
    if (calls++ == 0) return FakeNws::Reply{500, R"({"detail":"Unexpected Problem"})", "application/problem+json"};
    return std::nullopt;
  });
  std::vector<std::string> notes;
  NwsFetch f = sources::FetchNwsProduct(Client(fake), Entry(), "", std::chrono::steady_clock::now() + 10s,
                                    [&](const std::string& n) { notes.push_back(n); });
  ASSERT_EQ(f.outcome, NwsFetch::Outcome::kNew) << f.error;
  // The attempts that succeed leave no note, so the one here belongs to the 500.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("HTTP 500: Unexpected Problem (trying again)"), std::string::npos) << notes[0];
}

TEST(NwsFetch, AStalledServerOrARefusedConnectionEndsByTheDeadline) {
  FakeNws fake;
  fake.SetOverride([](const FakeNws::Request&) { return FakeNws::Reply{200, "{}", "application/ld+json", {}, 30000}; });
  auto start = std::chrono::steady_clock::now();
  NwsFetch f = sources::FetchNwsProduct(Client(fake), Entry(), "", start + 1s);
  EXPECT_EQ(f.outcome, NwsFetch::Outcome::kFailed);
  // The deadline is one second, and the two above it are slack for a slow machine. Waiting for the
  // stalled answer would take far longer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_NE(f.error.find("timed out"), std::string::npos) << f.error;

  sources::NwsClientOptions refused = Client(fake);
  refused.base_url = "http://127.0.0.1:" + std::to_string(RefusingPort());
  f = sources::FetchNwsProduct(refused, Entry(), "", std::chrono::steady_clock::now() + 5s);
  EXPECT_EQ(f.outcome, NwsFetch::Outcome::kFailed);
  // A refused connection may pass, unlike a 404, so the caller is told that trying again makes
  // sense.
  EXPECT_TRUE(f.retryable);
  // Leaves out the first letter, so the message may say "Connect" or "connect".
  EXPECT_NE(f.error.find("onnect"), std::string::npos) << f.error;

  // TLS spoken to a server that does not: a TLS error, not a hang.
  FakeNws plain;
  sources::NwsClientOptions tls = Client(plain);
  tls.base_url = "https://127.0.0.1:" + plain.url().substr(plain.url().rfind(':') + 1);
  f = sources::FetchNwsProduct(tls, Entry(), "", std::chrono::steady_clock::now() + 5s);
  EXPECT_EQ(f.outcome, NwsFetch::Outcome::kFailed);
  EXPECT_NE(f.error.find("SSL"), std::string::npos) << f.error;
}

// Holds the cache directory and the log but no server. The server is handed to Options, so one
// test can fill the cache from a working fake and then start again on the same copies with a
// stopped one.
struct LiveFixture {
  TempDir dir;
  std::mutex mutex;
  std::vector<std::string> log;
  sources::NwsLiveOptions Options(const FakeNws& fake) {
    sources::NwsLiveOptions o;
    o.client = Client(fake);
    o.cache_dir = dir.path() / "cache";
    // The longest a lookup may spend fetching a product that has no copy yet; the on-demand test
    // measures against it.
    o.on_demand_bound = 1s;
    return o;
  }
  std::function<void(const std::string&)> Log() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(line);
    };
  }
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(NwsLive, ACopyOnDiskServesARestartDuringAnOutage) {
  LiveFixture fx;
  std::string report;
  {
    FakeNws fake;
    fake.Product("ZFP", "MFL", "p1", "2026-12-24T07:52:00+00:00", SampleZfp("MFL", "FLZ173-241530-", ".TODAY...SUNNY."));
    sources::NwsLive live({Entry()}, fx.Options(fake), fx.Log());
    EXPECT_TRUE(live.FetchAll().empty());
    report = live.Report(0);
    ASSERT_NE(report.find(".TODAY...SUNNY."), std::string::npos);
    std::string origin;
    // Asked for in lower case, it still finds the FCST MIA entry.
    EXPECT_EQ(live.Lookup("fcst", "mia", &origin), report);
    EXPECT_EQ(origin, "live from NWS line 3 (FCST MIA ZFP MFL FLZ173), issued 252 AM EST THU DEC 24 2026, "
                      "fetched under a minute ago");
    EXPECT_EQ(live.Lookup("FCST", "BOS"), std::nullopt);
    auto copy = fx.dir.path() / "cache" / "FCST" / "MIA.json";
    EXPECT_TRUE(std::filesystem::exists(copy));
    for (const auto& f : std::filesystem::directory_iterator(copy.parent_path()))
      EXPECT_EQ(f.path().filename(), "MIA.json");  // no temporary left behind
  }
  FakeNws down;
  // Stopped before it is used, so requests to its address fail and the report must come from the
  // disk.
  down.Stop();
  sources::NwsLive restarted({Entry()}, fx.Options(down), fx.Log());
  restarted.LoadCopies();
  std::string origin;
  EXPECT_EQ(restarted.Lookup("FCST", "MIA", &origin), report);
  EXPECT_EQ(origin, "cached copy of NWS line 3 (FCST MIA ZFP MFL FLZ173), issued 252 AM EST THU DEC 24 2026, "
                    "fetched under a minute ago (kept on disk, not refreshed yet)");
  EXPECT_TRUE(fx.Logged("copy on disk, issued 252 AM EST THU DEC 24 2026"));
  // A refresh that fails leaves the copy served, and the origin says so.
  restarted.StartRefresh();
  // The refresh runs in the background, so the log is polled for up to 200 times 20 ms, or 4 s. If
  // the line does not come, the loop simply ends and the check of the origin fails.
  for (int i = 0; i < 200 && !fx.Logged("serving the copy issued"); ++i) std::this_thread::sleep_for(20ms);
  restarted.Lookup("FCST", "MIA", &origin);
  EXPECT_TRUE(origin.starts_with("cached copy of NWS line 3 (FCST MIA ZFP MFL FLZ173), issued 252 AM EST THU DEC 24 "
                                 "2026, fetched under a minute ago; the last refresh failed: "))
      << origin;
  // A copy made for another line of the map is not served.
  sources::NwsLive other({Entry("FLZ075")}, fx.Options(down), fx.Log());
  // The entry for FLZ075 has the same type and city, so it meets the same MIA.json, but that copy
  // was made for FLZ173 and must not be served in its place.
  other.LoadCopies();
  EXPECT_EQ(other.Report(0), "");
}

// Copies on disk that cannot be served are logged and moved aside, so the
// next start does not meet them again; one that stopped an earlier start
// while it was loaded (left as NAME.loading) is moved aside too. A copy
// with a line of any length is shaped and served like any other.
TEST(NwsLive, ACopyThatCannotBeLoadedIsMovedAsideAndLogged) {
  LiveFixture fx;
  const auto cache = fx.dir.path() / "cache";
  // Writes one file into the cache and returns the map entry that would look for it. City and file
  // name are given separately because DIED is planted under its .loading name.
  auto plant = [&](const std::string& city, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(cache / "FCST");
    std::ofstream(cache / "FCST" / name, std::ios::binary) << bytes;
    return NwsMapEntry{"FCST", city, "ZFP", "MFL", "", 3};
  };
  // The map value has to match the entry or the copy would count as another line's. It ends in a
  // blank because these entries have no zone.
  auto copy = [](const std::string& text) {
    return nlohmann::json{{"map", "ZFP MFL "}, {"id", "p1"}, {"issuanceTime", "2026-12-24T07:52:00+00:00"},
                          {"productText", text}}
        .dump();
  };
  std::vector<NwsMapEntry> map = {
      plant("BAD", "BAD.json", "{\"map\": \"ZFP MFL \", \"productText\": "),     // cut short
      plant("DIED", "DIED.json.loading", copy("FXUS62 KMFL 240752\n.BODY.\n")),  // stopped a start
      plant("EMPTY", "EMPTY.json", copy("\n\n")),                                // nothing to serve
      plant("LONG", "LONG.json", copy("FXUS62 KMFL 240752\nAFDMFL\n\n1 AM " + std::string(70000, 'X') +
                                      "\n.TODAY...SUNNY.\n")),
  };
  FakeNws down;
  down.Stop();
  sources::NwsLive live(map, fx.Options(down), fx.Log());
  live.LoadCopies();
  const std::string unloadable[] = {"BAD", "DIED", "EMPTY"};
  // The index serves both lists: BAD, DIED and EMPTY stand at 0 to 2 here and in the map.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& city = unloadable[i];
    EXPECT_EQ(live.Report(i), "") << city;
    EXPECT_TRUE(std::filesystem::exists(cache / "FCST" / (city + ".json.bad"))) << city;
    EXPECT_FALSE(std::filesystem::exists(cache / "FCST" / (city + ".json"))) << city;
    EXPECT_FALSE(std::filesystem::exists(cache / "FCST" / (city + ".json.loading"))) << city;
  }
  EXPECT_TRUE(fx.Logged("is not a JSON object; moved aside to"));
  EXPECT_TRUE(fx.Logged("stopped wxsim while it was loaded; moved aside to"));
  EXPECT_TRUE(fx.Logged("cannot be served: the product text has no body; moved aside to"));
  EXPECT_NE(live.Report(3).find(".TODAY...SUNNY."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(cache / "FCST" / "LONG.json"));
  // The next start serves what loaded and meets nothing of the rest.
  sources::NwsLive again(map, fx.Options(down), fx.Log());
  // The three refused copies now bear the .bad name and are not picked up again, while LONG loads
  // a second time with the same text.
  again.LoadCopies();
  EXPECT_EQ(again.Report(3), live.Report(3));
  EXPECT_EQ(again.Report(0), "");
}

TEST(NwsLive, ARefreshSendsIfModifiedSinceAndA304KeepsTheCopy) {
  LiveFixture fx;
  FakeNws fake;
  fake.Product("ZFP", "MFL", "p1", "2026-12-24T07:52:00+00:00", SampleZfp("MFL", "FLZ173-241530-", ".TODAY...SUNNY."));
  // The date is what the next refresh must send back, and max-age asks for that refresh after one
  // second.
  fake.SetHeaders({"Last-Modified: Thu, 24 Dec 2026 07:53:00 GMT", "Cache-Control: public, max-age=1"});
  auto o = fx.Options(fake);
  o.min_refresh = 0s;  // the server's one second brings the refresh forward
  sources::NwsLive live({Entry()}, o, fx.Log());
  live.StartRefresh();
  for (int i = 0; i < 100 && !fx.Logged("p1, issued"); ++i) std::this_thread::sleep_for(20ms);
  std::string first = live.Report(0);
  // Without this, two empty reports would pass the comparison after the 304.
  ASSERT_FALSE(first.empty());
  // Set only after the first copy is in, so that one came with a full answer. From here a
  // conditional request gets a 304 without a body, and one without the header still gets the
  // product.
  fake.SetOverride([](const FakeNws::Request& r) -> std::optional<FakeNws::Reply> {
    if (r.headers.count("if-modified-since") != 0) return FakeNws::Reply{304, ""};
    return std::nullopt;
  });
  for (int i = 0; i < 200 && !fx.Logged("not modified"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fx.Logged("not modified"));
  EXPECT_EQ(live.Report(0), first);
  // The fake keeps its requests from the start, and the first ones carry no such header, so one
  // request with the exact date is enough.
  bool sent = false;
  for (const auto& r : fake.requests())
    if (r.headers.count("if-modified-since") != 0)
      sent = sent || r.headers.at("if-modified-since") == "Thu, 24 Dec 2026 07:53:00 GMT";
  EXPECT_TRUE(sent);
}

TEST(NwsLive, ANeverFetchedProductIsFetchedOnDemandWithinItsBound) {
  LiveFixture fx;
  FakeNws fake;
  fake.Product("ZFP", "MFL", "p1", "2026-12-24T07:52:00+00:00", SampleZfp("MFL", "FLZ173-241530-", ".TODAY...SUNNY."));
  sources::NwsLive live({Entry()}, fx.Options(fake), fx.Log());
  // Neither LoadCopies nor StartRefresh has been called, so the lookup itself has to fetch the
  // product before it returns.
  std::optional<std::string> r = live.Lookup("FCST", "MIA");
  ASSERT_TRUE(r.has_value());
  EXPECT_NE(r->find(".TODAY...SUNNY."), std::string::npos);

  FakeNws stalled;
  stalled.SetOverride([](const FakeNws::Request&) { return FakeNws::Reply{200, "{}", "application/ld+json", {}, 30000}; });
  LiveFixture fx2;
  // Uses a fixture of its own, so the log searched at the end holds nothing from the lookup that
  // succeeded.
  sources::NwsLive slow({Entry()}, fx2.Options(stalled), fx2.Log());
  auto start = std::chrono::steady_clock::now();
  std::string origin;
  // An empty string says that the report is mapped but has nothing to serve; nullopt would say
  // that the map does not know it.
  EXPECT_EQ(slow.Lookup("FCST", "MIA", &origin), std::string());  // the service's "no data"
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(origin.starts_with("NWS line 3 (FCST MIA ZFP MFL FLZ173) has no copy to serve: ")) << origin;
  EXPECT_TRUE(fx2.Logged("no copy to serve"));
}

// The dialogue asks the live products first; a mapped report with nothing
// to serve is "no data", never the sample file of the same name.
TEST(NwsLive, LiveReportsComeBeforeTheFilesAndAnEmptyOneIsNoData) {
  wxsim::ReportShelf shelf;
  shelf.Put("FCST", "MIA", "sample miami");
  shelf.Put("FCST", "BOS", "sample boston");
  shelf.Put("CURR", "ATL", "sample atlanta");
  // Shows the three answers a source can give: a text is served, an empty text means a mapped
  // report without data, and nullopt leaves the report to the shelf's own files.
  shelf.SetSource([](std::string_view type, std::string_view city, std::string&) -> std::optional<std::string> {
    if (type == "FCST" && city == "MIA") return std::string("live miami");
    if (type == "FCST" && city == "BOS") return std::string();
    return std::nullopt;
  });
  EXPECT_EQ(shelf.Lookup("FCST", "MIA"), "live miami");
  // The sample for Boston is on the shelf but must stay hidden: the source knows the report, so
  // its empty answer is final.
  EXPECT_EQ(shelf.Lookup("FCST", "BOS"), std::nullopt);
  // The source does not know this one, so the sample is served, and the shelf finds it in lower
  // case too.
  EXPECT_EQ(shelf.Lookup("curr", "atl"), "sample atlanta");
}

}  // namespace
}  // namespace cirra::testing
