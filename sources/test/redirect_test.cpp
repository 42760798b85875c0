// Redirects of the sources' requests: followed only from https to https
// and only to the API's own hosts; anything else is a failure with the
// reason, against a loopback HTTPS server whose certificate the client is
// told to trust (for "localhost" and 127.0.0.1 alike, so only the policy
// can refuse).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sources/http_client.h"
#include "sources/redirect_policy.h"
#include "sources/web.h"
#include "testkit/fake_http.h"
#include "testkit/machine.h"
#include "testkit/tls_server.h"

namespace cirra::testing {
namespace {

using namespace std::chrono_literals;

TEST(RedirectPolicy, OnlyHttpsToTheOwnHosts) {
  const sources::RedirectPolicy policy({"https://api.weather.gov", "https://127.0.0.1:8443/base"});
  struct Case {
    const char* from;
    const char* to;
    const char* refusal;  // part of the reason; empty: followed
  };
  const Case cases[] = {
      {"https://api.weather.gov/a", "https://api.weather.gov/b", ""},
      {"https://api.weather.gov/a", "https://API.Weather.GOV:443/b", ""},
      {"https://127.0.0.1:8443/a", "https://api.weather.gov/b", ""},
      {"https://127.0.0.1:8443/a", "https://127.0.0.1:8443/b", ""},
      {"https://api.weather.gov/a", "https://evil.example/b", "not the API's own host"},
      {"https://api.weather.gov/a", "https://api.weather.gov.evil.example/b", "not the API's own host"},
      {"https://api.weather.gov/a", "https://api.weather.gov:8443/b", "not the API's own host"},
      {"https://127.0.0.1:8443/a", "https://localhost:8443/b", "not the API's own host"},
      {"https://api.weather.gov/a", "http://api.weather.gov/b", "not https"},
      {"https://api.weather.gov/a", "ftp://api.weather.gov/b", "not https"},
      {"http://api.weather.gov/a", "https://api.weather.gov/b", "only a request made over https"},
      {"https://api.weather.gov/a", "not a url", "not a URL"},
  };
  for (const Case& c : cases) {
    std::string why = policy.Refusal(c.from, c.to);
    if (c.refusal[0] == '\0') EXPECT_EQ(why, "") << c.from << " -> " << c.to;
    else EXPECT_NE(why.find(c.refusal), std::string::npos) << c.from << " -> " << c.to << ": " << why;
  }
}

struct Https {
  TempDir dir;
  FakeHttp plain{[](const FakeHttp::Request&) {
    return FakeHttp::Reply{200, "{}"};
  }};  // an http server to be sent down to
  std::string ca = (dir.path() / "ca.pem").string();
  TlsServer server{ca, [this](const std::string& path) { return Route(path); }};

  TlsServer::Reply Route(const std::string& path) {
    auto to = [](std::string url) { return TlsServer::Reply{301, "", {"Location: " + url}}; };
    if (path == "/same") return to(server.url() + "/final");
    if (path == "/relative") return to("/final");
    if (path.rfind("/cross", 0) == 0) return to(server.url("localhost") + "/final");
    if (path == "/down") return to(plain.url() + "/final");
    if (path == "/loop") return to(server.url() + "/loop");
    if (path == "/final") return {200, "{\"arrived\": true}", {}};
    return {404, "", {}};
  }
  sources::HttpAnswer Get(const std::string& path) {
    sources::HttpRequest q;
    q.url = server.url() + path;
    q.own_urls = {"https://api.weather.gov", server.url()};
    q.ca_file = ca;
    q.user_agent = "wxsim-test";
    q.timeout = 5s;
    return sources::HttpGet(q);
  }
};

TEST(HttpRedirects, AreFollowedOnlyWithinTheApiOverHttps) {
  Https h;
  for (const char* path : {"/same", "/relative"}) {
    sources::HttpAnswer a = h.Get(path);
    EXPECT_EQ(a.status, 200) << path << ": " << a.error;
    EXPECT_EQ(a.body, "{\"arrived\": true}") << path;
  }
  struct Case {
    const char* path;
    const char* error;
  };
  for (const Case& c :
       {Case{"/cross", "redirect refused to https://localhost:"},
        Case{"/down", "redirect refused to http://127.0.0.1:"}, Case{"/loop", "more than 3 redirects"}}) {
    sources::HttpAnswer a = h.Get(c.path);
    EXPECT_EQ(a.status, 0) << c.path;
    EXPECT_TRUE(a.refused) << c.path;
    EXPECT_NE(a.error.find(c.error), std::string::npos) << c.path << ": " << a.error;
  }
  EXPECT_TRUE(h.plain.requests().empty());  // the plain server was never asked
}

// A refused redirect is a fault of the request, said and not tried again.
TEST(HttpRedirects, ARefusedRedirectFailsTheRequestWithoutRetries) {
  Https h;
  sources::WebOptions o;
  o.ca_file = h.ca;
  o.backoff = 10ms;
  o.own_urls = {h.server.url()};
  sources::Web web(o);
  sources::WebReply r = web.Get(h.server.url() + "/cross", {}, std::chrono::steady_clock::now() + 5s);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.refused);
  EXPECT_FALSE(r.retryable());
  EXPECT_NE(r.error.find("redirect refused"), std::string::npos) << r.error;
  EXPECT_EQ(h.server.paths().size(), 1u);
}

}  // namespace
}  // namespace cirra::testing
