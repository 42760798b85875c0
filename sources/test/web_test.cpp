// The sources' one way to the web, against a fake server on loopback:
// the headers every request sends, conditional requests and the answers
// held, the server's caching headers, the host's limit and Retry-After,
// the bounds of a request, and answers kept on disk across a restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sources/web.h"
#include "testkit/fake_http.h"
#include "testkit/machine.h"
#include "testkit/net.h"

namespace cirra::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Reply = FakeHttp::Reply;

sources::WebOptions Options() {
  sources::WebOptions o;
  o.user_agent = "wxsim-test (test@example.invalid)";
  o.backoff = 20ms;
  o.min_fresh = 0s;
  return o;
}

TEST(Web, RequestsCarryTheHeadersAndValidatorsAndA304KeepsTheBody) {
  std::atomic<int> n{0};
  FakeHttp fake([&](const FakeHttp::Request& r) {
    if (n++ > 0 && r.Header("if-none-match") == "\"v1\"") return Reply{304, ""};
    return Reply{
        200, "{\"a\":1}", "application/geo+json", {"ETag: \"v1\"", "Last-Modified: Thu, 24 Dec 2026 07:53:00 GMT"}};
  });
  sources::Web web(Options());
  const std::string url = fake.url() + "/points/1,2";
  sources::WebReply a = web.Get(url, {"application/geo+json"}, Clock::now() + 5s);
  ASSERT_TRUE(a.ok()) << a.error;
  sources::WebReply b = web.Get(url, {"application/geo+json"}, Clock::now() + 5s);
  ASSERT_TRUE(b.ok()) << b.error;
  EXPECT_TRUE(b.not_modified);
  EXPECT_EQ(b.body, "{\"a\":1}");
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Header("user-agent"), "wxsim-test (test@example.invalid)");
    EXPECT_EQ(r.Header("accept"), "application/geo+json");
  }
  EXPECT_EQ(requests[0].Header("if-none-match"), "");
  EXPECT_EQ(requests[1].Header("if-modified-since"), "Thu, 24 Dec 2026 07:53:00 GMT");
}

// Within the server's max-age (or the least freshness asked for) an
// answer is served without asking; no-cache is asked again every time.
TEST(Web, AFreshAnswerIsServedWithoutARequest) {
  FakeHttp fake([](const FakeHttp::Request& r) {
    return Reply{200,
                 "x",
                 "text/plain",
                 {r.Path() == "/fresh" ? "Cache-Control: public, max-age=600" : "Cache-Control: no-cache"}};
  });
  sources::Web web(Options());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(web.Get(fake.url() + "/fresh", {}, Clock::now() + 5s).ok());
    EXPECT_TRUE(web.Get(fake.url() + "/stale", {}, Clock::now() + 5s).ok());
  }
  EXPECT_EQ(fake.Count("/fresh"), 1u);
  EXPECT_EQ(fake.Count("/stale"), 3u);
  EXPECT_TRUE(web.Get(fake.url() + "/stale", {"application/json", 60s}, Clock::now() + 5s).ok());
  EXPECT_TRUE(web.Get(fake.url() + "/stale", {"application/json", 60s}, Clock::now() + 5s).from_memory);
}

// 500 then 200 is tried again; a 429 with Retry-After closes the host's
// gate until then, for every request to it; one longer than the deadline
// is a fault that says when to come back.
TEST(Web, FaultsThatMayPassAreTriedAgainAfterTheServersRetryAfter) {
  std::atomic<int> flaky{0}, busy{0};
  FakeHttp fake([&](const FakeHttp::Request& r) {
    if (r.Path() == "/flaky" && flaky++ == 0) return Reply{500, R"({"detail":"An unexpected problem has occurred."})"};
    if (r.Path() == "/busy" && busy++ == 0) return Reply{429, "slow down", "text/plain", {"Retry-After: 1"}};
    if (r.Path() == "/long") return Reply{429, "slow down", "text/plain", {"Retry-After: 120"}};
    return Reply{200, "ok", "text/plain"};
  });
  sources::Web web(Options());
  std::vector<std::string> notes;
  auto note = [&](const std::string& n) { notes.push_back(n); };
  EXPECT_TRUE(web.Get(fake.url() + "/flaky", {}, Clock::now() + 5s, note).ok());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("HTTP 500: An unexpected problem has occurred. (trying again)"), std::string::npos)
      << notes[0];

  auto start = Clock::now();
  EXPECT_TRUE(web.Get(fake.url() + "/busy", {}, Clock::now() + 5s, note).ok());
  EXPECT_GE(Clock::now() - start, 900ms);  // waited the server's second

  sources::WebReply r = web.Get(fake.url() + "/long", {}, Clock::now() + 2s, note);
  EXPECT_EQ(r.status, 429);
  EXPECT_TRUE(r.retryable());
  EXPECT_EQ(r.retry_after_s, 120);
  EXPECT_NE(r.Fault("x").find("retry after 120 s"), std::string::npos);
  // the host's gate stays closed: another request to it fails at once
  start = Clock::now();
  r = web.Get(fake.url() + "/other", {}, Clock::now() + 2s);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("Retry-After"), std::string::npos) << r.error;
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(fake.Count("/other"), 0u);
}

TEST(Web, TheHostsLimitHoldsBackRequestsBeyondIt) {
  FakeHttp fake([](const FakeHttp::Request&) { return Reply{200, "ok", "text/plain"}; });
  sources::Web web(Options());
  web.SetLimit(sources::UrlOrigin(fake.url()), {3, 1000ms});
  auto start = Clock::now();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(web.Get(fake.url() + "/x" + std::to_string(i), {}, Clock::now() + 5s).ok());
  EXPECT_GE(Clock::now() - start, 900ms);  // the fourth waited for the window
  // the window full again, a deadline before its next free place is a
  // fault, not a wait
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(web.Get(fake.url() + "/z" + std::to_string(i), {}, Clock::now() + 5s).ok());
  sources::WebReply r = web.Get(fake.url() + "/y", {}, Clock::now() + 100ms);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("limit of 3 requests"), std::string::npos) << r.error;
  EXPECT_EQ(fake.Count("/y"), 0u);
}

TEST(Web, AStallARefusedConnectionAndAnOversizedAnswerEndByTheirBounds) {
  FakeHttp fake([](const FakeHttp::Request& r) {
    if (r.Path() == "/stall") return Reply{200, "{}", "application/json", {}, 30000};
    return Reply{200, std::string(3 << 20, 'a'), "text/plain"};
  });
  sources::Web web(Options());
  auto start = Clock::now();
  sources::WebReply r = web.Get(fake.url() + "/stall", {}, Clock::now() + 1s);
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;

  r = web.Get(fake.url() + "/big", {}, Clock::now() + 5s);
  EXPECT_TRUE(r.refused);
  EXPECT_NE(r.error.find("larger than 2048 KB"), std::string::npos) << r.error;
  EXPECT_EQ(fake.Count("/big"), 1u);  // not tried again

  r = web.Get("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/x", {}, Clock::now() + 2s);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.retryable());
  EXPECT_NE(r.error.find("onnect"), std::string::npos) << r.error;
}

// Answers asked to be kept on disk (the NWS's points) are there after a
// restart, and not asked for again while they keep.
TEST(Web, KeptAnswersOutliveARestart) {
  TempDir dir;
  FakeHttp fake([](const FakeHttp::Request&) { return Reply{200, "{\"cwa\":\"MFL\"}"}; });
  auto o = Options();
  o.disk_file = dir.path() / "web.json";
  const std::string url = fake.url() + "/points/25.7743,-80.1937";
  {
    sources::Web web(o);
    EXPECT_TRUE(web.Get(url, {"application/geo+json", 72h, true}, Clock::now() + 5s).ok());
    EXPECT_TRUE(web.Get(fake.url() + "/forecast", {}, Clock::now() + 5s).ok());
  }
  sources::Web again(o);
  sources::WebReply r = again.Get(url, {"application/geo+json", 72h, true}, Clock::now() + 5s);
  EXPECT_TRUE(r.from_memory);
  EXPECT_EQ(r.body, "{\"cwa\":\"MFL\"}");
  EXPECT_EQ(fake.Count("/points/"), 1u);
  EXPECT_FALSE(again.Get(fake.url() + "/forecast", {}, Clock::now() + 5s).from_memory);  // not kept

  // A Web that must not write leaves the disk as it is.
  o.write_disk = false;
  o.disk_file = dir.path() / "other.json";
  sources::Web check(o);
  EXPECT_TRUE(check.Get(url + "0", {"application/geo+json", 72h, true}, Clock::now() + 5s).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.json"));
}

}  // namespace
}  // namespace cirra::testing
