// build/cirra23 against a network serial server that floods the line from
// the moment it connects, before it answers the COM-PORT option. Such a
// server once took the program to 528 MB in the start-up's first second,
// and the exit's hang-up held a signalled run for two seconds: now the
// program holds at most its caps whatever comes, and SIGTERM ends it
// within a second with the line dropped.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/null_devices.h"
#include "testkit/machine.h"
#include "testkit/process.h"
#include "testkit/rfc2217_server.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The peak resident set of a process, in kB (VmHWM); -1 when unknown.
long PeakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = -1;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> kb;
      break;
    }
    status.ignore(1 << 20, '\n');
  }
  return kb;
}

TEST(LineFlood, ABannerFloodIsHeldToTheCapsAndSigtermEndsTheCallWithinASecond) {
  const std::string binary = Cirra23();
  if (binary.empty() || !std::filesystem::exists(binary)) GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
  TempDir dir;
  NoFossilDriver no_modem;
  Rfc2217ServerOptions options;
  options.flood_bytes = 256u << 20;
  Rfc2217Server server(no_modem, options);
  SetupFiles files;
  files.fossil_cfg = "PORT 1 RFC2217 " + server.address() + "\n";
  files.Set("BusyTries", "1").Set("TimeOut", "10");
  files.Write();

  Child cirra(binary, {}, dir.path(), dir.path() / "run.log");
  // The flood leaves no answer to the option: a plain link, whose carrier
  // is the connection, so the call starts; wait for the log-in's second line.
  bool in_call = false;
  for (int i = 0; i < 600 && !(in_call = server.DataFromClient().find("\r\n80\r\n") != std::string::npos); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(in_call) << FileText(dir.path() / "run.log");
  const long peak_kb = PeakResidentKb(cirra.pid());
  cirra.Signal(SIGTERM);
  const auto sent = Clock::now();
  const int code = cirra.Wait(std::chrono::seconds(10));
  const auto took = Clock::now() - sent;
  const std::string log = FileText(dir.path() / "run.log");
  EXPECT_EQ(code, 128 + SIGTERM) << log;
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_NE(log.find("Cirra stopped: SIGTERM received, exit code 143."), std::string::npos) << log;
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 32 * 1024) << "peak resident set";
  // The line was read only as far as the call took it.
  EXPECT_LT(server.FloodSent(), options.flood_bytes);
}

}  // namespace
}  // namespace cirra::testing
