// What the set-up check finds when it tries the line, against servers of
// the test's own on loopback: the built-in modem's dial targets, network
// serial servers that answer in each of the ways met in the field (a
// refusal, a raw TCP port that echoes, silence, a close with a reason, the
// option agreed with and without modem lines), and a serial device without
// modem lines. Each try leaves the line as it was.
#include "program/line_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "platform/run_lock.h"
#include "proto/com_port.h"
#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/rfc2217_server.h"

namespace cirra::testing {
namespace {

// A loopback server that does one thing with each connection.
class OneTrickServer {
 public:
  enum class Trick { kEcho, kSilent, kSayAndClose };
  explicit OneTrickServer(Trick trick) : thread_([this, trick] { Serve(trick); }) {}
  ~OneTrickServer() {
    listener_.Close();
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + listener_.port_text(); }

 private:
  void Serve(Trick trick) {
    for (int fd; (fd = listener_.Accept(std::chrono::seconds(20))) >= 0;) {
      if (trick == Trick::kSayAndClose) {
        (void)!::write(fd, "Device open failure: Value or file not found\r\n", 46);
      } else {
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
          if (trick == Trick::kEcho) (void)!::write(fd, buf, static_cast<std::size_t>(n));
        }
      }
      ::close(fd);
    }
  }
  LoopbackListener listener_;
  std::thread thread_;
};

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

std::string All(const PortFinding& f) {
  std::string s = "what: " + f.what + "\nproblem: " + f.problem + "\n";
  for (const auto& l : f.tried) s += "tried: " + l + "\n";
  return s;
}

PortFinding Probe(const std::string& fossil_cfg, const std::string& dial = "ATDT5551234") {
  WriteBytes("FOSSIL.CFG", fossil_cfg);
  Settings settings;
  settings.DialCmd = Text(dial);
  LinuxClock clock;
  return ProbePort(clock, 1, settings);
}

TEST(LineCheck, TheBuiltInModemsTargetsAreConnectedTo) {
  TempDir dir;
  LoopbackListener answering;
  const std::string refused = "127.0.0.1:" + std::to_string(RefusingPort());
  const std::string here = "127.0.0.1:" + answering.port_text();
  const std::string phones = "PORT 1 MODEM\nPHONE 5551234 " + here + "\nPHONE 5550000 " + refused + "\n";
  struct Case {
    const char* name;
    std::string dial;
    std::string tried, trouble;  // a part of a finding each, or empty
  };
  const Case cases[] = {
      {"a number its PHONE line leads to a listener", "ATDT 555 1234", "DialCmd leads to " + here + ", which answers",
       ""},
      {"an address that refuses", "ATDT" + refused, "PHONE 5551234 leads to " + here + ", which answers",
       "DialCmd leads to " + refused + ": Connection refused (the run's dial would answer BUSY)"},
      {"a number without a PHONE line", "ATDT 555 9999", "",
       "DialCmd dials 5559999, for which FOSSIL.CFG has no PHONE"},
      {"no dial at all", "ATZ", "", "DialCmd ATZ dials nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortFinding f = Probe(phones, c.dial);
    EXPECT_EQ(f.what, "MODEM (the built-in modem)");
    EXPECT_TRUE(f.problem.empty());
    EXPECT_TRUE(c.tried.empty() || Has(f.tried, c.tried)) << All(f);
    EXPECT_TRUE(c.trouble.empty() || Has(f.tried, c.trouble)) << All(f);
    // Every other PHONE line is tried, the refusing one said so.
    EXPECT_EQ(Has(f.tried, "PHONE 5550000 leads to " + refused + ": Connection refused"),
              c.dial.find(refused) == std::string::npos)
        << All(f);
  }
}

TEST(LineCheck, ANetworkSerialServerIsToldApartByItsAnswer) {
  TempDir dir;
  OneTrickServer echo(OneTrickServer::Trick::kEcho);
  OneTrickServer silent(OneTrickServer::Trick::kSilent);
  OneTrickServer closing(OneTrickServer::Trick::kSayAndClose);
  NoFossilDriver no_modem;
  Rfc2217Server agreeing(no_modem);
  const std::string refused = "127.0.0.1:" + std::to_string(RefusingPort());
  struct Case {
    const char* name;
    std::string address, carrier;
    std::string problem, tried, trouble;  // a part of each, or empty (no problem at all)
  };
  const Case cases[] = {
      {"nobody listens", refused, "", refused + ": Connection refused", "", ""},
      {"a close with the server's reason", closing.address(), "",
       "the server closed the connection at once, saying: Device open failure: Value or file not found", "", ""},
      {"a raw TCP port whose modem echoes", echo.address(), "", "",
       "is a raw TCP port, not RFC 2217: the telnet negotiation came back as it was sent", ""},
      {"a raw TCP port that says nothing", silent.address(), "", "", "no answer to the COM-PORT option in 1000 ms", ""},
      {"agreed, no modem lines, no CARRIER ALWAYS", agreeing.address(), "", "",
       "COM-PORT-OPTION agreed; modem state 0x00 (DCD off, DSR off, CTS off)",
       "never shows a carrier, so the run would wait out its time-out. Add CARRIER ALWAYS"},
      {"agreed, no modem lines, CARRIER ALWAYS", agreeing.address(), " CARRIER ALWAYS", "",
       "COM-PORT-OPTION agreed; modem state 0x00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortFinding f = Probe("PORT 1 RFC2217 " + c.address + c.carrier + "\n");
    EXPECT_TRUE(c.problem.empty() ? f.problem.empty() : f.problem.find(c.problem) != std::string::npos) << All(f);
    EXPECT_TRUE(c.tried.empty() || Has(f.tried, c.tried)) << All(f);
    EXPECT_TRUE(c.trouble.empty() || Has(f.tried, c.trouble)) << All(f);
  }
  // Trying it set nothing on the line: no line setting, no DTR.
  for (const comport::Message& m : agreeing.Commands()) EXPECT_EQ(m.command, comport::kSetModemstateMask);
}

TEST(LineCheck, ARunUnderWayKeepsItsServer) {
  TempDir dir;
  NoFossilDriver no_modem;
  Rfc2217Server server(no_modem);
  RunLock run;
  std::string why;
  ASSERT_TRUE(run.Take(".", why)) << why;
  // The lock is the directory's: the check in the same directory sees it.
  const pid_t child = ::fork();
  if (child == 0) {
    const PortFinding f = Probe("PORT 1 RFC2217 " + server.address() + "\n");
    ::_exit(Has(f.tried, "not tried") && server.Connections() == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(server.Connections(), 0);
}

TEST(LineCheck, ASerialDeviceIsOpenedAndItsModemLinesRead) {
  TempDir dir;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const PortFinding f = Probe("PORT 1 SERIAL " + slave + "\n");
  EXPECT_TRUE(f.problem.empty()) << All(f);
  EXPECT_TRUE(Has(f.tried, "has no modem lines (a pseudo-terminal)")) << All(f);
  ::close(master);
  const PortFinding missing = Probe("PORT 1 SERIAL /nonexistent/ttyQ\n");
  EXPECT_EQ(missing.problem, "SERIAL /nonexistent/ttyQ: No such file or directory");
}

}  // namespace
}  // namespace cirra::testing
