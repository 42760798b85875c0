// build/cirra23 against build/wxsim in real time: PORT 1 is the built-in
// modem, which dials the simulator on loopback. Each test makes a fresh
// directory with the program's files, starts the simulator on a free port
// and runs the program there; the simulator records every report it sent.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "call/call.h"
#include "line/fossil_port.h"
#include "line/modem_line.h"
#include "platform/linux_platform.h"
#include "platform/stop.h"
#include "run/context.h"
#include "run/transcript.h"
#include "testkit/fossil_calls.h"
#include "testkit/machine.h"
#include "testkit/net.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

struct Request {
  std::string type, city, base;
};
const std::vector<Request> kRequests = {{"FCST", "MIA", "MIAFC"}, {"CURR", "SEA", "SEACU"}};

struct Rig {
  explicit Rig(std::vector<std::string> wxsim_options) {
    std::vector<std::string> args = {"--calls",   "1",
                                     "--reports", CIRRA_SAMPLE_REPORTS,
                                     "--record",  (dir.path() / "sent").string(),
                                     "--log",     (dir.path() / "wx.log").string()};
    args.insert(args.end(), wxsim_options.begin(), wxsim_options.end());
    wxsim = StartWxsim(dir.path(), args);
    port = wxsim->ReadLine();
    SetupFiles files;
    files.DialLoopback(port).Set("KeepTrans", "Y");
    files.report_types = {"FCST Zone forecast", "CURR Current conditions"};
    files.requests.clear();
    for (const Request& r : kRequests) files.requests.push_back(r.type + " " + r.city + " " + r.base + " Title");
    files.Write();
  }
  void Start() {
    cirra = std::make_unique<Child>(BuildDir() / "cirra23", std::vector<std::string>{}, dir.path(),
                                    dir.path() / "run.log");
  }
  std::string Log() { return FileText(dir.path() / "run.log"); }
  std::string WxLog() { return FileText(dir.path() / "wx.log"); }
  std::string Sent(int report) {
    char name[32];
    std::snprintf(name, sizeof name, "0001-%04d.TXT", report);
    return FileText(dir.path() / "sent" / name);
  }

  TempDir dir;
  std::unique_ptr<Child> wxsim;
  std::unique_ptr<Child> cirra;
  std::string port;
};

TEST(BlackBox, CallFetchesEveryReportEndToEnd) {
  Rig rig({});
  ASSERT_FALSE(rig.port.empty());
  rig.Start();
  int code = rig.cirra->Wait(seconds(180));
  ASSERT_EQ(rig.wxsim->Wait(seconds(10)), 0);
  std::string log = rig.Log();
  std::string wx = rig.WxLog();
  EXPECT_NE(wx.find("wxsim[1] < QV1234"), std::string::npos) << wx;
  EXPECT_NE(wx.find("* logged off"), std::string::npos) << wx;
  EXPECT_EQ(wx.find("wxsim[1] !"), std::string::npos) << wx;
  // Everything read is in the transcript, each report exactly as sent.
  std::string transcript = ReadBytes("LASTCALL.QVZ");
  for (int i = 1; i <= static_cast<int>(kRequests.size()); ++i) {
    std::string sent = rig.Sent(i);
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(transcript.find(sent), std::string::npos) << i;
    std::string capture = kRequests[static_cast<std::size_t>(i - 1)].base + ".$$$";
    if (Exists(capture)) {
      EXPECT_EQ(ReadBytes(capture), sent);
    }
  }
  if (log.find("is not built yet") != std::string::npos) {
    EXPECT_EQ(code, 1) << log;  // a tree without the bulletin phase stops after the call
  } else {
    EXPECT_EQ(code, 0) << log;
    for (const Request& r : kRequests) EXPECT_TRUE(Exists(fs::path("BULL") / (r.base + ".BBS"))) << r.base;
    // The log: the connect as the modem said it, and a last line that
    // names every bulletin by its Linux path.
    EXPECT_NE(log.find("\nModem: CONNECT"), std::string::npos) << log;
    const std::string bull = (rig.dir.path() / "BULL").string();
    EXPECT_NE(log.find("exit code 0, 2 bulletins (2 with data, 0 without): " + bull + "/MIAFC.BBS, " + bull +
                       "/SEACU.BBS; wall time "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1).find("Cirra ended "), 0u) << log;
  }
}

// The signals of a BBS's event manager end the run in the middle of a
// capture: exit 128 + signal, and everything read is on disk.
TEST(BlackBox, SignalInTheMiddleOfACapture) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Rig rig({"--cps", "150"});
    rig.Start();
    ASSERT_TRUE(WaitForText(rig.dir.path() / "wx.log", "* report 1", seconds(120))) << rig.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    rig.cirra->Signal(sig);
    EXPECT_EQ(rig.cirra->Wait(seconds(30)), 128 + sig) << rig.Log();
    ASSERT_EQ(rig.wxsim->Wait(seconds(10)), 0);
    std::string sent = rig.Sent(1);
    std::string capture = ReadBytes("MIAFC.$$$");
    EXPECT_GT(capture.size(), 0u);
    EXPECT_LT(capture.size(), sent.size());
    EXPECT_EQ(capture, sent.substr(0, capture.size()));
    std::string transcript = ReadBytes("LASTCALL.QVZ");
    ASSERT_GE(transcript.size(), capture.size());
    EXPECT_EQ(transcript.substr(transcript.size() - capture.size()), capture);
  }
}

// The service drops the line in a prompt wait (after the width answer)
// and in a capture (halfway through the first report).
TEST(BlackBox, ServiceDropsTheLine) {
  struct Case {
    std::vector<std::string> fault;
    bool in_capture;
  };
  for (const Case& c : {Case{{"--drop-after-line", "2"}, false}, Case{{"--drop-in-report", "1"}, true}}) {
    SCOPED_TRACE(c.fault[0]);
    Rig rig(c.fault);
    rig.Start();
    EXPECT_EQ(rig.cirra->Wait(seconds(120)), 1) << rig.Log();
    ASSERT_EQ(rig.wxsim->Wait(seconds(10)), 0);
    EXPECT_NE(rig.Log().find("Carrier Lost.  Cirra halted with exit code 1!"), std::string::npos) << rig.Log();
    std::string transcript = ReadBytes("LASTCALL.QVZ");
    if (c.in_capture) {
      // All that came before the line went is in the capture.
      std::string sent = rig.Sent(1);
      std::string capture = ReadBytes("MIAFC.$$$");
      EXPECT_EQ(capture.substr(0, sent.size()), sent);
      EXPECT_NE(transcript.find(sent), std::string::npos);
    } else {
      EXPECT_NE(transcript.find("Columns on your screen (40, 70 or 80)?"), std::string::npos) << transcript;
      EXPECT_FALSE(Exists("MIAFC.$$$"));
    }
  }
}

// SIGKILL (or the OOM killer) a few seconds into a slow capture: no stop
// path runs, yet every character that had arrived is in the capture and
// in the transcript.
TEST(BlackBox, KilledInTheMiddleOfACaptureKeepsWhatArrived) {
  Rig rig({"--cps", "150"});
  rig.Start();
  ASSERT_TRUE(WaitForText(rig.dir.path() / "wx.log", "* report 1", seconds(120))) << rig.Log();
  std::this_thread::sleep_for(seconds(3));
  rig.cirra->Signal(SIGKILL);
  EXPECT_EQ(rig.cirra->Wait(seconds(30)), 128 + SIGKILL);
  ASSERT_EQ(rig.wxsim->Wait(seconds(10)), 0);
  std::string sent = rig.Sent(1);
  std::string capture = ReadBytes("MIAFC.$$$");
  EXPECT_GE(capture.size(), 300u);  // some 450 characters came in those 3 s
  EXPECT_LT(capture.size(), sent.size());
  EXPECT_EQ(capture, sent.substr(0, capture.size()));
  std::string transcript = ReadBytes("LASTCALL.QVZ");
  ASSERT_GE(transcript.size(), capture.size());
  EXPECT_EQ(transcript.substr(transcript.size() - capture.size()), capture);
}

// A service on loopback that answers the call and then trickles one
// character every 10 s, never a whole line: the first prompt wait ends
// 120 s after it began, as for a silent service, though the line is
// never silent for 120 s. (Real time: about 135 s.)
TEST(BlackBox, ATrickleCannotHoldTheLine) {
  TempDir dir;
  LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  SetupFiles().DialLoopback(listener.port_text()).Write();
  std::atomic<bool> stop{false};
  std::atomic<int> trickled{0};
  std::thread service([&] {
    int fd = listener.Accept(seconds(60));
    if (fd < 0) return;
    while (!stop) {
      if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
      ++trickled;
      for (int i = 0; i < 100 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
  });
  Child cirra(BuildDir() / "cirra23", {}, dir.path(), dir.path() / "run.log");
  const int code = cirra.Wait(seconds(170));
  stop = true;
  service.join();
  const std::string log = FileText(dir.path() / "run.log");
  EXPECT_EQ(code, 1) << log;
  EXPECT_NE(log.find("Under 120 characters from the service in 120 seconds."), std::string::npos) << log;
  EXPECT_GE(trickled.load(), 12);
  const std::string transcript = ReadBytes("LASTCALL.QVZ");
  EXPECT_NE(transcript.find("xxxxxxxxxxxx"), std::string::npos) << transcript;
}

// Real waits for data, but the script's fixed pauses take no time: the
// dialogue is paced by the service's prompts alone.
class NoPauses : public Waiter {
 public:
  explicit NoPauses(Waiter& inner) : inner_(inner) {}
  void Pause(int) override { inner_.Idle(0); }
  void Idle(int max_ms) override { inner_.Idle(max_ms); }

 private:
  Waiter& inner_;
};

// 200 requests in one call over TCP to wxsim, through the built-in
// modem's driver: every capture is byte for byte what the service sent.
TEST(BlackBox, TwoHundredRequestsAgainstWxsim) {
  Rig rig({});
  ASSERT_FALSE(rig.port.empty());
  const char* types[] = {"FCST", "CURR", "XTND", "SHRT"};
  const char* cities[] = {"MIA", "ATL", "BOS", "ORD", "DEN", "SEA", "PHX", "DFW", "XYZ"};
  std::string list;
  for (int i = 0; i < 200; ++i)
    list += std::string(types[i % 4]) + " " + cities[(i / 4) % 9] + " R" + std::to_string(i) + "\r\n";
  WriteBytes("REPORTS.DAT", list);

  TestMachine m;  // keys, speaker, screen and files; its own directory is left unused
  std::filesystem::current_path(rig.dir.path());
  LinuxClock clock;
  FossilPort driver(clock, std::make_unique<ModemLine>(clock, ParseFossilConfig("PORT 1 MODEM\n")));
  LinuxWaiter linux_waiter(clock, driver, -1);
  NoPauses waiter(linux_waiter);
  Platform platform{clock, waiter, m.keyboard, m.speaker, m.screen, m.files, driver};
  RunContext ctx{platform};
  ctx.settings.ComPort = 1;
  ctx.settings.PlaneID = "QV200";
  ctx.settings.KeepTrans = true;
  CreateTranscript(ctx);
  SendBytes(driver, "ATE0DT127.0.0.1:" + rig.port + "\r");
  auto end = std::chrono::steady_clock::now() + seconds(10);
  while (!Carrier(driver) && std::chrono::steady_clock::now() < end) ctx.Idle();
  ASSERT_TRUE(Carrier(driver));
  try {
    RunCallScript(ctx);
  } catch (const ProgramStop& stop) {
    FAIL() << "the call ended with exit code " << stop.exit_code() << ": " << m.screen.Dump();
  }
  ASSERT_EQ(rig.wxsim->Wait(seconds(30)), 0);
  std::string wx = rig.WxLog();
  EXPECT_NE(wx.find("* logged off"), std::string::npos);
  for (int i = 0; i < 200; ++i) {
    std::string sent = rig.Sent(i + 1);
    ASSERT_FALSE(sent.empty()) << i;
    EXPECT_EQ(ReadBytes("R" + std::to_string(i) + ".$$$"), sent) << i;
  }
}

}  // namespace
}  // namespace cirra::testing
