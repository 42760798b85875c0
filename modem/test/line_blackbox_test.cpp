// The built program on a serial device that hangs up: PORT 1 is a
// pseudo-terminal whose master side this test plays as a modem, and
// closes in the middle of the call, as a USB serial adapter pulled out.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testkit/machine.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

using Clock = std::chrono::steady_clock;

TEST(LineBlackBox, SerialLineThatHangsUpIsCarrierLostAtOnce) {
  const std::string binary = testing::Cirra23();
  if (binary.empty() || !std::filesystem::exists(binary)) GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
  TempDir dir;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  SetupFiles files;
  files.Set("DialCmd", "ATDT 555 1234");
  files.report_types = {"FCST"};
  files.requests = {"FCST MIA MIAFC Miami"};
  files.fossil_cfg = std::string("PORT 1 SERIAL ") + ::ptsname(master) + "\n";
  files.Write();

  // The modem: any answer to the hang-up command, then on line after the
  // dial; the line goes a second after the service's first words.
  std::atomic<bool> closed{false};
  Clock::time_point closed_at{};
  std::thread modem([&] {
    std::string heard;
    bool answered = false;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[256];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) heard.append(buf, static_cast<std::size_t>(n));
      }
      if (!answered && heard.find("ATH0") != std::string::npos) {
        answered = true;
        (void)!::write(master, "OK\r\n", 4);
      }
      if (heard.find("TDT5551234\r") != std::string::npos) {
        const std::string hello = "CONNECT 2400\r\nWelcome to the weather service\r\n";
        (void)!::write(master, hello.data(), hello.size());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        closed_at = Clock::now();
        ::close(master);
        closed = true;
        return;
      }
    }
  });
  testing::Child cirra(binary, {}, dir.path(), dir.path() / "run.log");
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!closed && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  modem.join();
  ASSERT_TRUE(closed) << testing::FileText(dir.path() / "run.log");
  const int code = cirra.Wait(std::chrono::seconds(5));
  const auto ended = Clock::now() - closed_at;
  const std::string log = testing::FileText(dir.path() / "run.log");
  EXPECT_EQ(code, 1) << log;
  EXPECT_LT(ended, std::chrono::seconds(1));
  EXPECT_NE(log.find("Carrier Lost.  Cirra halted with exit code 1!"), std::string::npos) << log;
  EXPECT_NE(testing::ReadBytes("LASTCALL.QVZ").find("Welcome to the weather service\r\n"), std::string::npos);
}

}  // namespace
}  // namespace cirra::testing
