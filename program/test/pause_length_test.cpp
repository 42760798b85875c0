// No pause of a whole call ends before its length: every pause of a
// whole run (start-up, modem, call, bulletins, hang-up) measured against
// what it asked for, on the virtual clock as the run takes it, and the
// same pauses on the real clock through the Linux waiter, measured by the
// monotonic clock in nanoseconds. And the waits wake only on their events.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "testkit/machine.h"
#include "testkit/setup_files.h"
#include "testkit/sim_modem.h"
#include "wxsim/report_files.h"
#include "wxsim/weather_service.h"

namespace cirra::testing {
namespace {

// The pauses of one whole run on the virtual machine, with the virtual
// time each took: a pause begins where the wait before it ended.
struct Pause {
  int length_ms;
  std::int64_t took_ms;
};

std::vector<Pause> PausesOfAWholeRun() {
  wxsim::ReportShelf shelf;
  std::vector<std::string> problems;
  wxsim::LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
  EXPECT_TRUE(problems.empty());
  wxsim::WeatherService service(shelf, {});
  // Port 1 is the simulated modem, answered by the service.
  struct Rig {
    TestMachine m{&modem};
    SimModem modem{m.clock};
  } rig;
  rig.modem.SetRemote(&service);
  TestMachine* machine = &rig.m;
  std::vector<Pause> pauses;
  SetupFiles::ThreeReportCall(2).Unset("Sponsor").Write();
  std::int64_t wait_ended = 0;
  std::size_t seen = 0;
  machine->waiter.OnWait([&] {
    const std::int64_t now = machine->clock.NowMs();
    const auto& asked = machine->waiter.pauses();
    if (asked.size() > seen) pauses.push_back(Pause{asked.back(), now - wait_ended});
    seen = asked.size();
    wait_ended = now;
  });
  EXPECT_EQ(machine->Run(), 0);
  return pauses;
}

TEST(PauseLengths, EveryPauseOfAWholeRunLastsItsLengthOnTheVirtualClock) {
  const std::vector<Pause> pauses = PausesOfAWholeRun();
  ASSERT_GE(pauses.size(), 40u);
  for (std::size_t i = 0; i < pauses.size(); ++i) EXPECT_GE(pauses[i].took_ms, pauses[i].length_ms) << "pause " << i;
}

std::int64_t MonotonicNs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The same pauses, one after the other as the run makes them, through the
// Linux waiter on the real clock (about 80 s). A deadline taken from a
// clock cut to whole milliseconds ends about a third of them early; a
// pause that woke to redraw now and then would block many times.
TEST(PauseLengths, EveryPauseOfAWholeRunLastsItsLengthOnTheRealClock) {
  const std::vector<Pause> pauses = PausesOfAWholeRun();
  ASSERT_GE(pauses.size(), 40u);
  LinuxClock clock;
  NoFossilDriver driver;
  LinuxWaiter waiter(clock, driver, -1);
  std::int64_t latest_ns = 0;
  int short_pauses = 0;
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    const std::int64_t length_ns = static_cast<std::int64_t>(pauses[i].length_ms) * 1000000;
    const std::int64_t start = MonotonicNs();
    waiter.Pause(pauses[i].length_ms);
    const std::int64_t took = MonotonicNs() - start;
    if (took < length_ns) {
      ++short_pauses;
      ADD_FAILURE() << "pause " << i << " of " << pauses[i].length_ms << " ms ended " << (length_ns - took)
                    << " ns early";
    }
    latest_ns = std::max(latest_ns, took - length_ns);
  }
  EXPECT_EQ(short_pauses, 0);
  // Each pause blocks once, to its deadline: one voluntary switch a pause
  // (and a few to spare for the test's own output).
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  const long blocked = after.ru_nvcsw - before.ru_nvcsw;
  EXPECT_LE(blocked, static_cast<long>(pauses.size()) + 5);
  RecordProperty("blocked", static_cast<int>(blocked));
  RecordProperty("pauses", static_cast<int>(pauses.size()));
  RecordProperty("latest_end_us", static_cast<int>(latest_ns / 1000));
}

// A driver whose one line is a pipe: readable when the test writes to it.
class PipeDriver : public NoFossilDriver {
 public:
  explicit PipeDriver(int fd) : fd_(fd) {}
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override {
    (void)timeout_ms;
    fds.push_back(pollfd{fd_, POLLIN, 0});
  }

 private:
  int fd_;
};

// A loop that waits on the port's events (the prompt wait, the capture)
// blocks once until a byte comes or its deadline, not once every 10 ms;
// the keyboard's own deadline (a lone Esc held) still wakes it in time.
TEST(LinuxWaits, AnIdleWaitOnEventsBlocksOnceUntilOneComes) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  LinuxClock clock;
  PipeDriver driver(p[0]);
  LinuxWaiter waiter(clock, driver, -1);
  auto blocks = [] {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_nvcsw;
  };
  // Nothing comes: one block, to the end.
  std::int64_t start = MonotonicNs();
  long before = blocks();
  waiter.IdleLong(400, 10);
  EXPECT_GE(MonotonicNs() - start, 400 * 1000000LL);
  EXPECT_LE(blocks() - before, 2);
  // A byte comes after 100 ms: the wait ends then, long before its end.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(p[1], "x", 1), 1);
  });
  start = MonotonicNs();
  waiter.IdleLong(5000, 10);
  const std::int64_t took = MonotonicNs() - start;
  writer.join();
  EXPECT_GE(took, 90 * 1000000LL);
  EXPECT_LT(took, 2000 * 1000000LL);
  // The keyboard needs a look within 50 ms: the wait ends by then.
  char drain;
  EXPECT_EQ(::read(p[0], &drain, 1), 1);
  waiter.SetKeyboardDeadline([] { return 50; });
  start = MonotonicNs();
  waiter.IdleLong(5000, 10);
  EXPECT_LT(MonotonicNs() - start, 2000 * 1000000LL);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace cirra::testing
