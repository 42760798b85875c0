// Whole runs of the program through PORT 1 RFC2217: the test server of
// its own on loopback stands for a network serial server, with the
// simulated modem on its serial port dialling the simulated service (or a
// scripted far end), all on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "line/fossil_port_table.h"
#include "program/run_program.h"
#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/rfc2217_server.h"
#include "testkit/scripted_remote.h"
#include "testkit/setup_files.h"
#include "testkit/sim_modem.h"
#include "testkit/virtual_pc.h"
#include "wxsim/report_files.h"
#include "wxsim/weather_service.h"

namespace cirra::testing {
namespace {

using testing::Rfc2217Server;
using testing::Rfc2217ServerOptions;

const char* const kBases[] = {"MIAFCST", "ATLCURR", "SEAXTND"};

void WriteRunFiles(int style) { SetupFiles::ThreeReportCall(style).Set("KeepTrans", "Y").Write(); }

// The bulletins of one run, by base name.
std::vector<std::string> Bulletins(const char* extension) {
  std::vector<std::string> out;
  for (const char* base : kBases) {
    const std::string name = std::string("BULL/") + base + extension;
    out.push_back(Exists(name) ? ReadBytes(name) : "(missing " + name + ")");
  }
  return out;
}

struct ServiceShelf {
  ServiceShelf() {
    std::vector<std::string> problems;
    wxsim::LoadReportShelf(CIRRA_SAMPLE_REPORTS, shelf, problems);
    EXPECT_TRUE(problems.empty());
  }
  wxsim::ReportShelf shelf;
};

// A run whose port 1 is the test server's modem.
struct NetRun {
  explicit NetRun(wxsim::RemoteEnd& far, Rfc2217ServerOptions options = {}, const std::string& carrier = "")
      : server(modem, options) {
    modem.SetClock(pc.clock);
    modem.SetRemote(&far);
    ports = std::make_unique<FossilPortTable>(pc.clock,
                                              ParseFossilConfig("PORT 1 RFC2217 " + server.address() + carrier));
    pc.waiter.OnWait([this] {
      if (on_wait) on_wait();
      server.Pump();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
  }
  int Run() {
    Platform p = pc.With(*ports);
    const int code = RunProgram(p, {});
    ports.reset();  // closes the line as the program's end does
    for (int i = 0; i < 200 && server.Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return code;
  }

  testing::TempDir dir;
  VirtualPc pc;
  SimModem modem;
  Rfc2217Server server;
  std::unique_ptr<FossilPortTable> ports;
  std::function<void()> on_wait;
};

TEST(Rfc2217Run, AWholeCallMakesTheSameBulletinsAsTheModemOnItsOwn) {
  ServiceShelf reports;
  std::vector<std::string> direct;
  {
    testing::TempDir dir;
    wxsim::WeatherService service(reports.shelf, {});
    SimModem modem;
    testing::TestMachine m(&modem);
    modem.SetClock(m.clock);
    modem.SetRemote(&service);
    WriteRunFiles(2);
    ASSERT_EQ(m.Run(), 0) << m.screen.Dump();
    direct = Bulletins(".BBS");
  }
  wxsim::WeatherService service(reports.shelf, {});
  NetRun run(service);
  WriteRunFiles(2);
  ASSERT_EQ(run.Run(), 0) << run.pc.screen.Dump();
  EXPECT_EQ(Bulletins(".BBS"), direct);
  EXPECT_EQ(service.reports_sent().size(), 3u);
  EXPECT_EQ(run.server.Speed(), 2400u);
  // DTR up for the call, down at the hang-up.
  const std::vector<int> controls = run.server.Controls();
  ASSERT_FALSE(controls.empty());
  EXPECT_EQ(controls.front(), comport::kControlNoFlow);
  EXPECT_NE(std::find(controls.begin(), controls.end(), comport::kControlDtrOn), controls.end());
  EXPECT_EQ(controls.back(), comport::kControlDtrOff);
}

TEST(Rfc2217Run, CarrierLostInAPromptWaitOrACaptureEndsTheRun) {
  ServiceShelf reports;
  for (bool in_capture : {false, true}) {
    SCOPED_TRACE(in_capture ? "capture" : "prompt wait");
    ScriptedRemote greeting;
    greeting.SendAt(0, "Welcome to the service\r\n").DropAt(4000);
    // A report long enough to be read over several waits.
    wxsim::ReportShelf shelf = reports.shelf;
    std::string big = "HEADER\r\n\r\nHEADER\r\n\r\nHEADER\r\n\r\nHEADER\r\n";
    for (int i = 0; i < 40000; ++i) big += "LINE OF THE LONG REPORT\r\n";
    shelf.Put("FCST", "MIA", big + "$$");
    wxsim::WeatherService service(shelf, {});
    NetRun run(in_capture ? static_cast<wxsim::RemoteEnd&>(service) : greeting);
    if (in_capture) {
      run.on_wait = [&] {
        if (Exists("MIAFCST.$$$") && std::filesystem::file_size("MIAFCST.$$$") > 1000) run.server.DropCarrier();
      };
    }
    WriteRunFiles(2);
    EXPECT_EQ(run.Run(), 1);
    EXPECT_NE(run.pc.screen.Dump().find("ERROR:  Carrier Lost.  Cirra halted with exit code 1!"), std::string::npos)
        << run.pc.screen.Dump();
    EXPECT_EQ(run.server.Controls().back(), comport::kControlDtrOff);
  }
}

// A server that streamed data after the log-out once held the modem
// command's answer read for ever (12.6 GB, every signal ignored): the
// read is bounded, the run ends with its message and the line is hung up.
TEST(Rfc2217Run, AFloodAfterTheLogOutEndsTheRunAndHangsUp) {
  ServiceShelf reports;
  wxsim::WeatherService service(reports.shelf, {});
  Rfc2217ServerOptions options;
  options.flood_after = "ATH1M0";
  options.flood_bytes = 64u << 20;
  NetRun run(service, options);
  WriteRunFiles(2);
  EXPECT_EQ(run.Run(), 1);
  const std::string screen = run.pc.screen.Dump();
  EXPECT_NE(screen.find("Cirra Line Flood:  The Modem's Answer Has No End!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("65536 characters in answer to ATH1M0 and still coming; the line is hung up."),
            std::string::npos)
      << screen;
  EXPECT_EQ(service.reports_sent().size(), 3u);
  EXPECT_LT(run.server.FloodSent(), options.flood_bytes);
  const std::vector<int> controls = run.server.Controls();
  ASSERT_FALSE(controls.empty());
  EXPECT_EQ(controls.back(), comport::kControlDtrOff);
  EXPECT_FALSE(run.server.Connected());
}

// With CARRIER ALWAYS the modem's BUSY once went to the first prompt wait
// as the service's text, and the run waited out the 120 s silence bound:
// it is the modem's word that there is no carrier, and the run ends at once.
TEST(Rfc2217Run, WithCarrierAlwaysABusyDialEndsTheRunAtOnce) {
  ScriptedRemote never;
  NetRun run(never, {}, " CARRIER ALWAYS");
  run.modem.SetFallbackDial({DialOutcome::Kind::kBusy, 3000});
  WriteRunFiles(2);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.pc.screen.Dump().find("ERROR:  Carrier Lost.  Cirra halted with exit code 1!"), std::string::npos)
      << run.pc.screen.Dump();
  EXPECT_LT(run.pc.clock.NowMs(), 60000);
}

// A server that closes the connection before the call (ser2net whose
// device went away) once left the run waiting out the modem's 30 s or the
// connection time-out: it ends at once, with the reason.
TEST(Rfc2217Run, AServerThatClosesBeforeTheCallEndsTheRunAtOnce) {
  // Half-way through the slowly typed reset (no answer will come), and
  // in the wait for the carrier.
  for (const char* when : {"AT", "ATDT"}) {
    SCOPED_TRACE(when);
    ScriptedRemote never;
    NetRun run(never);
    run.modem.SetFallbackDial({DialOutcome::Kind::kNoAnswer, 0});
    std::int64_t closed_at = -1;
    run.on_wait = [&] {
      if (closed_at < 0 && run.server.DataFromClient().find(when) != std::string::npos) {
        run.server.Disconnect();
        closed_at = run.pc.clock.NowMs();
      }
    };
    WriteRunFiles(2);
    EXPECT_EQ(run.Run(), 1);
    const std::string screen = run.pc.screen.Dump();
    EXPECT_NE(screen.find("Cirra Line Lost:  No Call Can Be Made!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Port 1: RFC2217 " + run.server.address() + ": the server closed the connection"),
              std::string::npos)
        << screen;
    ASSERT_GE(closed_at, 0);
    EXPECT_LT(run.pc.clock.NowMs() - closed_at, 2000) << screen;
  }
}

TEST(Rfc2217Run, AnEscAbortWhileConnectedDropsDtr) {
  ScriptedRemote silent;
  silent.SendAt(0, "Welcome\r\n");
  NetRun run(silent);
  run.pc.keyboard.PressAt(20000, 27);
  WriteRunFiles(2);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.pc.screen.Dump().find("User Abort: <Esc> Pressed!"), std::string::npos);
  const std::vector<int> controls = run.server.Controls();
  ASSERT_FALSE(controls.empty());
  EXPECT_EQ(controls.back(), comport::kControlDtrOff);
}

TEST(Rfc2217Run, ServersThatRefuseOrNeverAnswerStillCarryTheCall) {
  ServiceShelf reports;
  Rfc2217ServerOptions refuse, silent;
  refuse.refuse_com_port = true;
  silent.silent = true;
  for (const auto& options : {refuse, silent}) {
    wxsim::WeatherService service(reports.shelf, {});
    NetRun run(service, options);
    WriteRunFiles(2);
    ASSERT_EQ(run.Run(), 0) << run.pc.screen.Dump();
    EXPECT_EQ(service.reports_sent().size(), 3u);
    EXPECT_TRUE(run.server.Controls().empty());
  }
}

TEST(Rfc2217Run, AServerThatRefusesTheConnectionIsAPortWithoutADriver) {
  testing::TempDir dir;
  VirtualPc pc;
  const std::string address = "127.0.0.1:" + std::to_string(testing::RefusingPort());
  FossilPortTable ports(pc.clock, ParseFossilConfig("PORT 1 RFC2217 " + address + "\n"));
  WriteRunFiles(2);
  Platform p = pc.With(ports);
  EXPECT_EQ(RunProgram(p, {}), 1);
  EXPECT_NE(
      pc.screen.Dump().find("♦ Fossil driver is not loaded.\nPort 1: RFC2217 " + address + ": Connection refused"),
      std::string::npos)
      << pc.screen.Dump();
}

}  // namespace
}  // namespace cirra::testing
