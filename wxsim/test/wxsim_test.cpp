// build/wxsim over TCP on loopback, as a telnet client sees it: the
// dialogue, the served report as recorded, calls one after another, a
// fault option.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "proto/telnet_codec.h"
#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"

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
    std::vector<std::string> args = {"--port", "0", "--print-port", "--reports", CIRRA_SAMPLE_REPORTS,
                                     "--record", (dir.path() / "rec").string(), "--log",
                                     (dir.path() / "wx.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    child = std::make_unique<Child>(BuildDir() / "wxsim", args, dir.path(), dir.path() / "wx.out", true);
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

}  // namespace
}  // namespace cirra::testing
