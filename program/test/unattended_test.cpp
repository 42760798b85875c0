// What an unattended run must never do, shown on whole runs on the virtual
// machine: hold the telephone line after it ends (each run is ended a
// different way, with a driver between the program and the simulated modem
// that records every port call and its time), or write through a link that
// someone planted under the name of one of its files.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/stop.h"
#include "testkit/machine.h"
#include "testkit/recording_driver.h"
#include "testkit/setup_files.h"
#include "testkit/sim_modem.h"
#include "wxsim/report_files.h"
#include "wxsim/weather_service.h"

namespace cirra::testing {
namespace {

using DtrChange = RecordingDriver::DtrChange;

constexpr int kHangUpMs = 2000;
constexpr int kSignalledHangUpMs = 500;
constexpr int kLogOutDropMs = 4000;

// The sample call's first two reports, one dial.
SetupFiles TwoReports(int style) {
  SetupFiles files = SetupFiles::ThreeReportCall(style);
  files.Set("BusyTries", "1");
  files.report_types = {"FCST", "CURR", "!END!"};
  files.requests = {"FCST MIA MIAFCST Miami Zone Forecast", "CURR ATL ATLCURR Atlanta Roundup", "!END!"};
  return files;
}

wxsim::ServiceOptions WithFaults(const wxsim::ServiceFaults& faults) {
  wxsim::ServiceOptions o;
  o.faults = faults;
  return o;
}

// port 1: the recording driver over the simulated modem and the service.
struct LineRig {
  explicit LineRig(wxsim::ServiceFaults faults = {}) : service(shelf, WithFaults(faults)) {
    std::vector<std::string> problems;
    wxsim::LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
    EXPECT_TRUE(problems.empty());
    modem.SetRemote(&service);
    TwoReports(4).Write();
  }
  // Calls f after every wait from the first one with the carrier up.
  void OnceConnected(std::function<void()> f) {
    m.waiter.OnWait([this, f, done = false]() mutable {
      if (done || !modem.carrier()) return;
      done = true;
      f();
    });
  }
  std::vector<DtrChange> DtrAfterCarrier() const {
    std::int64_t first = recorder.FirstCarrierMs();
    return first < 0 ? std::vector<DtrChange>{} : recorder.DtrChangesFrom(first);
  }

  wxsim::ReportShelf shelf;
  wxsim::WeatherService service;
  SimModem modem;
  TestMachine m{&recorder};
  RecordingDriver recorder{modem, m.clock};
};

// The drop of an exit: DTR low for the hang-up's time (a signal's
// shorter one), then high again.
void ExpectOneDrop(const std::vector<DtrChange>& changes, std::size_t at, std::int64_t ms = kHangUpMs) {
  ASSERT_EQ(changes.size(), at + 2);
  EXPECT_FALSE(changes[at].high);
  EXPECT_TRUE(changes[at + 1].high);
  EXPECT_EQ(changes[at + 1].ms - changes[at].ms, ms);
}

TEST(LineExit, EveryExitWhileConnectedDropsTheLine) {
  struct Case {
    const char* name;
    wxsim::ServiceFaults faults;
    std::function<void(LineRig&)> arrange;
    int exit_code;
  };
  const Case cases[] = {
      {"silence of the service", {.silent_after_line = 3}, [](LineRig&) {}, 1},
      {"Esc during the call",
       {},
       [](LineRig& r) { r.OnceConnected([&r] { r.m.keyboard.PressAt(r.m.clock.NowMs(), kKeyEsc); }); },
       1},
      {"capture cannot be created", {}, [](LineRig&) { std::filesystem::create_directory("MIAFCST.$$$"); }, 5},
      {"SIGTERM during the call",
       {},
       [](LineRig& r) { r.OnceConnected([] { throw ProgramStop(128 + SIGTERM); }); },
       128 + SIGTERM},
      {"SIGHUP in the hang-up's own wait is taken, not obeyed",
       {},
       [](LineRig& r) {
         r.OnceConnected([&r] {
           r.m.waiter.OnWait([n = 0]() mutable {
             if (++n <= 2) throw ProgramStop(128 + SIGHUP);
           });
         });
       },
       128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig(c.faults);
    c.arrange(rig);
    EXPECT_EQ(rig.m.Run(), c.exit_code) << rig.m.screen.Dump();
    ASSERT_GE(rig.recorder.FirstCarrierMs(), 0);
    ExpectOneDrop(rig.DtrAfterCarrier(), 0, c.exit_code > 128 ? kSignalledHangUpMs : kHangUpMs);
    EXPECT_FALSE(rig.modem.carrier());
    EXPECT_TRUE(rig.modem.dtr());
  }
}

TEST(LineExit, AnInternalErrorDropsTheLineBeforeItIsReported) {
  LineRig rig;
  rig.recorder.FailOnce([&rig](const Registers& in) { return rig.modem.carrier() && in.ah() == kFossilReceiveChar; });
  EXPECT_THROW(rig.m.Run(), std::runtime_error);
  ExpectOneDrop(rig.DtrAfterCarrier(), 0);
  EXPECT_FALSE(rig.modem.carrier());
}

TEST(LineExit, AFailureAfterTheLogOutPutsTheModemBackOnHookUnlessOffHook) {
  for (bool off_hook : {false, true}) {
    SCOPED_TRACE(off_hook ? "OffHook Y" : "OffHook N");
    LineRig rig;
    SetupFiles files = TwoReports(4);
    if (off_hook) files.Set("OffHook", "Y");
    files.Write();
    // The first bulletin's name is taken by a directory.
    std::filesystem::create_directories("BULL/MIAFCST.TXT");
    EXPECT_EQ(rig.m.Run(), 5) << rig.m.screen.Dump();
    std::vector<DtrChange> changes = rig.DtrAfterCarrier();
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[1].ms - changes[0].ms, kLogOutDropMs);
    if (off_hook) EXPECT_EQ(changes.size(), 2u);
    else ExpectOneDrop(changes, 2);
  }
}

TEST(LineExit, CarrierLossAndTheConnectionTimeOutLeaveDtrAlone) {
  {
    SCOPED_TRACE("carrier lost");
    LineRig rig({.drop_after_line = 3});
    EXPECT_EQ(rig.m.Run(), 1);
    ASSERT_GE(rig.recorder.FirstCarrierMs(), 0);
    EXPECT_TRUE(rig.DtrAfterCarrier().empty());
  }
  {
    SCOPED_TRACE("connection time-out");
    LineRig rig;
    rig.modem.SetFallbackDial({DialOutcome::Kind::kNoAnswer, 0});
    EXPECT_EQ(rig.m.Run(), 1);
    EXPECT_LT(rig.recorder.FirstCarrierMs(), 0);
    // Only the modem initialisation's drop, before the dial.
    EXPECT_EQ(rig.recorder.DtrChangesFrom(0).size(), 2u);
  }
}

TEST(FreshFiles, APlantedLinkIsReplacedNeverFollowed) {
  // The transcript, a capture, a work file (Style 1 makes one per report).
  for (const char* name : {"LASTCALL.QVZ", "ATLCURR.$$$", "ATLCURR.TMP"}) {
    SCOPED_TRACE(name);
    LineRig rig;
    TwoReports(1).Set("KeepTrans", "Y").Write();
    WriteBytes("target.txt", "not to be touched");
    std::filesystem::create_symlink("target.txt", name);
    EXPECT_EQ(rig.m.Run(), 0) << rig.m.screen.Dump();
    EXPECT_EQ(testing::ReadBytes("target.txt"), "not to be touched");
    EXPECT_TRUE(testing::Exists("BULL/ATLCURR.ANS"));
    // KeepTrans: the transcript stays, a file of its own.
    EXPECT_FALSE(std::filesystem::is_symlink("LASTCALL.QVZ"));
  }
}

}  // namespace
}  // namespace cirra::testing
