// build/cirra23 through a real network serial server: ser2net 4 on
// loopback serves a pseudo-terminal whose far side is the built-in Hayes
// modem (build/cirra-ptymodem) dialling build/wxsim. The same call runs
// at the same time through PORT 1 MODEM; both must end with the same
// bulletins, and the pty must be at the line speed the program asked for.
// A real-time test (about 80 s, the mandated pauses of a call).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

const char* const kBases[] = {"MIAFC", "SEACU", "ATLXT"};

std::string Ser2net() {
  for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

bool Listening(int port) {
  const int fd = ConnectLoopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// One run's directory: the program's files and a simulator for it.
struct CallDir {
  CallDir(const fs::path& dir, const std::string& fossil_cfg) : path(dir) {
    fs::create_directories(path / "BULL");
    wxsim = StartWxsim(path, {"--calls", "1", "--reports", CIRRA_SAMPLE_REPORTS, "--log", (path / "wx.log").string()});
    const std::string port = wxsim->ReadLine();
    SetupFiles files;
    files.DialLoopback(port).Set("BaudRate", "1200").Set("KeepTrans", "Y");
    files.report_types = {"FCST Zone forecast", "CURR Current conditions", "XTND Extended"};
    files.requests = {"FCST MIA MIAFC Miami", "CURR SEA SEACU Seattle", "XTND ATL ATLXT Atlanta"};
    files.fossil_cfg = fossil_cfg;
    files.Write(path);
  }
  void Start() {
    cirra = std::make_unique<Child>(BuildDir() / "cirra23", std::vector<std::string>{}, path, path / "run.log");
  }
  std::string Bulletin(const char* base) { return FileText(path / "BULL" / (std::string(base) + ".BBS")); }

  fs::path path;
  std::unique_ptr<Child> wxsim, cirra;
};

TEST(Ser2net, AWholeCallThroughSer2netEndsWithTheBulletinsOfTheBuiltInModem) {
  const std::string ser2net = Ser2net();
  if (ser2net.empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
  TempDir dir;
  const fs::path top = dir.path();

  // The set-up the README gives: ser2net opens the pty by a fixed link.
  Child pty(BuildDir() / "cirra-ptymodem",
            {"--speeds", (top / "speeds").string(), "--link", (top / "ttyCIRRA").string()}, top, top / "pty.err", true);
  const std::string device = pty.ReadLine();
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  ASSERT_EQ(fs::read_symlink(top / "ttyCIRRA"), device);
  const int port = RefusingPort();
  {
    std::ofstream yaml(top / "ser2net.yaml");
    yaml << "connection: &modem\n"
         << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
         << "  connector: serialdev," << (top / "ttyCIRRA").string() << ",2400n81,local\n";
  }
  Child server(ser2net, {"-n", "-u", "-c", (top / "ser2net.yaml").string(), "-P", (top / "ser2net.pid").string()}, top,
               top / "ser2net.log");
  bool up = false;
  for (int i = 0; i < 200 && !(up = Listening(port)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(up) << FileText(top / "ser2net.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the probe's close has settled

  CallDir modem(top / "modem", "PORT 1 MODEM\n");
  CallDir net(top / "rfc2217", "PORT 1 RFC2217 127.0.0.1:" + std::to_string(port) + " CARRIER ALWAYS\n");
  modem.Start();
  net.Start();
  const int net_code = net.cirra->Wait(seconds(240));
  const int modem_code = modem.cirra->Wait(seconds(240));
  const std::string log = FileText(net.path / "run.log");
  EXPECT_EQ(net_code, 0) << log << FileText(top / "ser2net.log");
  EXPECT_EQ(modem_code, 0) << FileText(modem.path / "run.log");
  for (const char* base : kBases) {
    SCOPED_TRACE(base);
    const std::string bulletin = net.Bulletin(base);
    EXPECT_GT(bulletin.size(), 200u);
    EXPECT_EQ(bulletin, modem.Bulletin(base));
  }
  EXPECT_NE(log.find("RFC2217 127.0.0.1:" + std::to_string(port) + ": COM-PORT-OPTION agreed"), std::string::npos)
      << log;
  EXPECT_NE(FileText(net.path / "wx.log").find("* logged off"), std::string::npos);
  // ser2net opens the pty at 2400 (its connector); the program's 1200 is
  // what the pty was set to for the call.
  const std::string speeds = FileText(top / "speeds");
  EXPECT_NE(speeds.find("speed 1200\n"), std::string::npos) << speeds;

  server.Signal(SIGTERM);
  pty.Signal(SIGTERM);
  EXPECT_GE(server.Wait(seconds(10)), 0);
  EXPECT_EQ(pty.Wait(seconds(10)), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(top / "ttyCIRRA"))) << "the link goes with the modem";
  for (CallDir* d : {&modem, &net}) d->wxsim->Wait(seconds(10));
}

}  // namespace
}  // namespace cirra::testing
