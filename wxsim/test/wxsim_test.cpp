// build/wxsim over TCP on loopback, as a telnet client sees it: the
// dialogue, the served report as recorded, calls one after another, a
// fault option; many callers at once with hostile ones among them, the
// busy line past the limit, and the log as data.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "proto/telnet_codec.h"
#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"
#include "testkit/wx_callers.h"

namespace cirra::testing {
namespace {

class Client {
 public:
  explicit Client(int port) : fd_(ConnectLoopback(port)), connected_(fd_ >= 0) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  // Everything up to and including the next "?"; what came when the
  // server closes first.
  std::string UntilMark() {
    for (;;) {
      std::size_t q = data_.find('?');
      if (q != std::string::npos) {
        std::string r = data_.substr(0, q + 1);
        data_.erase(0, q + 1);
        return r;
      }
      if (!Fill()) {
        std::string r;
        r.swap(data_);
        return r;
      }
    }
  }
  void Say(std::string_view line) {
    telnet_.Send(std::string(line) + "\r\n");
    Flush();
  }
  bool closed() { return !Fill() && data_.empty(); }

 private:
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    telnet_.Receive(std::string_view(buf, static_cast<std::size_t>(n)), data_);
    Flush();
    return true;
  }
  void Flush() {
    std::string out = telnet_.TakeNetOutput();
    if (!out.empty()) (void)!::send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
  }
  int fd_ = -1;
  bool connected_ = false;
  TelnetCodec telnet_{TelnetCodec::Side::kClient};
  std::string data_;
};

struct Server {
  explicit Server(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--reports", CIRRA_SAMPLE_REPORTS,
                                     "--record",  (dir.path() / "rec").string(),
                                     "--log",     (dir.path() / "wx.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    child = StartWxsim(dir.path(), args);
    port = std::atoi(child->ReadLine().c_str());
  }
  TempDir dir;
  std::unique_ptr<Child> child;
  int port = 0;
};

TEST(Wxsim, ServesCallsOneAfterAnotherOverTelnet) {
  Server s({"--calls", "2"});
  ASSERT_GT(s.port, 0);
  std::vector<std::string> reports;
  for (int call = 1; call <= 2; ++call) {
    Client c(s.port);
    ASSERT_TRUE(c.connected());
    EXPECT_NE(c.UntilMark().find("Press RETURN to continue?"), std::string::npos);
    for (std::string_view line : {"", "80", "0", "1", "QV77", "E", "4", "BOS", "1200"}) {
      c.Say(line);
      EXPECT_EQ(c.UntilMark().back(), '?');
    }
    c.Say("XTND");
    std::string report = c.UntilMark();
    reports.push_back(report);
    EXPECT_NE(report.find("EXTENDED FORECAST FOR BOSTON MA\r\n"), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 27), "Select Other reports (Y/N)?");
    for (std::string_view line : {"N", "M", "X"}) {
      c.Say(line);
      EXPECT_EQ(c.UntilMark().back(), '?');
    }
    c.Say("N");
    EXPECT_NE(c.UntilMark().find("Goodbye"), std::string::npos);
    EXPECT_TRUE(c.closed());
  }
  EXPECT_EQ(s.child->Wait(std::chrono::seconds(10)), 0);
  // Each report as sent is kept, byte for byte.
  std::string log = FileText(s.dir.path() / "wx.log");
  EXPECT_NE(log.find("wxsim[2] < QV77"), std::string::npos);
  EXPECT_EQ(log.find("wxsim[1] !"), std::string::npos) << log;
  EXPECT_EQ(FileText(s.dir.path() / "rec" / "0001-0001.TXT"), reports[0]);
  EXPECT_EQ(FileText(s.dir.path() / "rec" / "0002-0001.TXT"), reports[1]);
  EXPECT_EQ(reports[0].substr(0, 18), FileText(CIRRA_SAMPLE_REPORTS "/XTND/BOS.TXT").substr(0, 18));
}

TEST(Wxsim, DropsTheLineWhenTold) {
  Server s({"--calls", "1", "--drop-after-line", "2"});
  Client c(s.port);
  c.UntilMark();
  c.Say("");
  c.UntilMark();
  c.Say("80");
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(s.child->Wait(std::chrono::seconds(10)), 0);
  EXPECT_NE(FileText(s.dir.path() / "wx.log").find("* fault: dropping the line after line 2"), std::string::npos);
}

// The resident memory of a process, in KB (VmRSS).
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return -1;
}

// Fifty callers at once, each through the whole dialogue, every one with
// its report, while a caller who says nothing, one who types a long script
// ahead and never reads, and one flooding bare CR bytes are on line.
TEST(Wxsim, ManyCallersAtOnceEachGetTheirReportWhileHostileCallersAreOn) {
  Server s({"--send-timeout", "2"});
  ASSERT_GT(s.port, 0);
  WxCallers callers(s.port);
  callers.Add(WxCallers::Kind::kIdle);
  callers.Add(WxCallers::Kind::kNeverReads);
  callers.Add(WxCallers::Kind::kCrFlood);
  callers.Run(std::chrono::milliseconds(300));  // the hostile ones on line first
  for (int i = 0; i < 50; ++i) callers.Add(WxCallers::Kind::kScripted, {{i % 2 ? "BOS" : "MIA", "XTND"}});
  callers.Run(std::chrono::seconds(30));
  auto results = callers.results();
  for (std::size_t i = 3; i < results.size(); ++i) {
    const auto& r = results[i];
    ASSERT_TRUE(r.done) << "caller " << i
                        << " heard: " << r.heard.substr(r.heard.size() - std::min<std::size_t>(200, r.heard.size()));
    ASSERT_EQ(r.report_us.size(), 1u);
    EXPECT_NE(r.reports.find((i - 3) % 2 ? "FOR BOSTON MA\r\n" : "FOR MIAMI FL\r\n"), std::string::npos) << i;
    EXPECT_EQ(r.reports.substr(r.reports.size() - 27), "Select Other reports (Y/N)?");
  }
  EXPECT_LT(ResidentKb(s.child->pid()), 64 * 1024);
  EXPECT_TRUE(
      WaitForText(s.dir.path() / "wx.log", "* the caller has not read for 2 s: hung up", std::chrono::seconds(10)));
  EXPECT_FALSE(results[0].closed);  // the silent caller is still on (its bound is minutes)
}

TEST(Wxsim, ACallerPastTheLimitHearsAllLinesBusy) {
  Server s({"--max-calls", "2"});
  WxCallers holders(s.port);
  holders.Add(WxCallers::Kind::kIdle);
  holders.Add(WxCallers::Kind::kIdle);
  holders.Run(std::chrono::milliseconds(300));
  WxCallers late(s.port);
  late.Add(WxCallers::Kind::kScripted);
  late.Run(std::chrono::seconds(10));
  auto r = late.results()[0];
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.heard, "all lines busy, call again\r\n");
  EXPECT_TRUE(
      WaitForText(s.dir.path() / "wx.log", "* all 2 lines busy: a caller turned away", std::chrono::seconds(5)));
}

// A caller's escape sequences, bell and CSI byte are shown in the log as
// the PC's glyphs: nothing of them reaches a terminal or a log reader raw.
TEST(Wxsim, TheLogShowsACallersControlBytesAsGlyphs) {
  Server s({"--calls", "1"});
  Client c(s.port);
  c.UntilMark();
  c.Say("");
  c.UntilMark();
  c.Say(
      "\x1b]0;owned\x07\x1b[2J\x9b"
      "31mREAD ME\x08\x08\r\n");
  c.UntilMark();
  c.Say("\x1b[0m");
  c.UntilMark();
  EXPECT_TRUE(WaitForText(s.dir.path() / "wx.log", "READ ME", std::chrono::seconds(5)));
  const std::string log = FileText(s.dir.path() / "wx.log");
  for (char raw : {'\x1b', '\x07', '\x08', '\x9b'}) EXPECT_EQ(log.find(raw), std::string::npos) << int(raw);
  EXPECT_NE(log.find("< \u2190]0;owned\u2022\u2190[2J\u00a231mREAD ME\u25d8\u25d8"), std::string::npos) << log;
}

// 20 MB of bare CR bytes cost the service a few lines of log and no memory
// to speak of.
TEST(Wxsim, AFloodOfCrBytesIsOneLogLine) {
  Server s({});
  {
    WxCallers flood(s.port);
    flood.Add(WxCallers::Kind::kCrFlood);
    flood.Add(WxCallers::Kind::kScripted);
    flood.Run(std::chrono::seconds(20), true);
    EXPECT_GE(flood.results()[0].sent, 20u << 20);
    EXPECT_TRUE(flood.results()[1].done);
    EXPECT_LT(ResidentKb(s.child->pid()), 64 * 1024);
  }
  EXPECT_TRUE(WaitForText(s.dir.path() / "wx.log", "more empty lines after an empty line: taken as one answer",
                          std::chrono::seconds(10)));
  EXPECT_LT(std::filesystem::file_size(s.dir.path() / "wx.log"), 16u * 1024);
}

}  // namespace
}  // namespace cirra::testing
