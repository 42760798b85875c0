// The service call on the virtual machine: the simulated modem, the
// simulated service, and the call script, prompt wait and capture as the
// run sequence calls them.
#include "call/call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stop.h"
#include "run/context.h"
#include "run/transcript.h"
#include "testkit/fossil_calls.h"
#include "testkit/machine.h"
#include "testkit/scripted_remote.h"
#include "testkit/setup_files.h"
#include "testkit/sim_modem.h"
#include "wxsim/weather_service.h"

namespace cirra::testing {
namespace {

std::string Report(std::string_view city) {
  std::string r = "FPUS52 KSKY 230300\r\nZFPSKY\r\n\r\nZONE FORECAST FOR ";
  r += city;
  r += "\r\nNATIONAL WEATHER SERVICE\r\n915 PM EST TUE DEC 22 2026\r\n\r\n";
  r += ".TONIGHT...MOSTLY CLEAR. LOW 55.\r\n$$";
  return r;
}

// Keeps everything the far end sends, in order.
class Tap : public wxsim::RemoteEnd {
 public:
  explicit Tap(wxsim::RemoteEnd& inner) : inner_(inner) {}
  void OnConnect(std::int64_t now) override { inner_.OnConnect(now); }
  void OnData(std::string_view b, std::int64_t now) override { inner_.OnData(b, now); }
  bool Pump(std::int64_t now, std::string& out) override {
    std::size_t before = out.size();
    bool alive = inner_.Pump(now, out);
    sent.append(out, before);
    return alive;
  }
  std::string sent;

 private:
  wxsim::RemoteEnd& inner_;
};

// A virtual machine on line with a far end: the modem has dialled and
// its own answers are read, so the port carries only what the far end
// sends. The run context is the one the run sequence would have.
struct OnLine {
  explicit OnLine(wxsim::ServiceOptions options = {}) : service(shelf, options), tap(service) {
    for (const char* city : {"MIA", "BOS", "ORD"}) shelf.Put("FCST", city, Report(city));
    ctx.settings.ComPort = 1;
    ctx.settings.PlaneID = "QV1234";
    ctx.settings.Style = 1;
    for (char c : std::string_view("ATE0\rATDT5551234\r")) Port(kFossilSendChar, c);
    while (Port(kFossilStatus).ah() & kStatusDataReadyAh) Port(kFossilReceiveChar);
    CreateTranscript(ctx);
  }
  Registers Port(std::uint8_t ah, char al = 0) { return FossilCall(modem, ah, static_cast<std::uint8_t>(al)); }
  // The far end answers now.
  void Answer(wxsim::RemoteEnd& far) {
    modem.SetRemote(&far);
    far.OnConnect(m.clock.NowMs());
  }
  void AnswerService() { Answer(tap); }
  // Runs a step of the call; the exit code, or -1 when it returns.
  template <class F>
  int Run(F step) {
    return testing::RunStep([&] { step(ctx); });
  }
  std::string Transcript() {
    ctx.transcript.reset();  // as at the end of the run: flushed
    return ReadBytes("LASTCALL.QVZ");
  }

  testing::TestMachine m;
  wxsim::ReportShelf shelf;
  wxsim::WeatherService service;
  Tap tap;
  SimModem modem{m.clock};
  Platform platform = m.With(modem);
  RunContext ctx{platform};
};

std::vector<std::string> LogIn(std::string width = "80") { return {"", width, "0", "1", "QV1234", "E"}; }
std::vector<std::string> Request(std::string city, std::string type) { return {"4", city, "1200", type, "N"}; }
std::vector<std::string> LogOut() { return {"M", "X", "N"}; }
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The pauses of the log-in, of each request and of the log-out.
const std::vector<int> kLogInPauses = {1000, 5000, 1000, 1000, 1000};
const std::vector<int> kRequestPauses = {2000, 1000, 1000, 1000, 1000};
const std::vector<int> kLogOutPauses = {2000, 4000};

TEST(CallScript, WholeCallSendsTheScriptAndCapturesEachReport) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "KeepTrans" : "no KeepTrans");
    OnLine call;
    call.ctx.settings.KeepTrans = keep;
    WriteBytes("REPORTS.DAT",
               "FCST MIA MIAFC Miami forecast\r\nFCST BOS BOSFC\r\nfcst ord ORDFC\r\n!END! X Y\r\nFCST MIA NEVER\r\n");
    call.AnswerService();
    EXPECT_EQ(call.Run(RunCallScript), -1);

    EXPECT_EQ(call.service.lines(),
              Join({LogIn(), Request("MIA", "FCST"), Request("BOS", "FCST"), Request("ord", "fcst"), LogOut()}));
    std::vector<int> pauses = kLogInPauses;
    for (int i = 0; i < 3; ++i) pauses.insert(pauses.end(), kRequestPauses.begin(), kRequestPauses.end());
    pauses.insert(pauses.end(), kLogOutPauses.begin(), kLogOutPauses.end());
    const std::vector<int>& got = call.m.waiter.pauses();
    ASSERT_GE(got.size(), pauses.size());
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + static_cast<long>(pauses.size())), pauses);
    EXPECT_FALSE(call.modem.carrier());  // the DTR drop ended the call

    const auto& reports = call.service.reports_sent();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(ReadBytes("MIAFC.$$$"), reports[0]);
    EXPECT_EQ(ReadBytes("BOSFC.$$$"), reports[1]);
    EXPECT_EQ(ReadBytes("ORDFC.$$$"), reports[2]);
    EXPECT_EQ(reports[0], Report("MIA") + "\r\n" + std::string(wxsim::kClosingLine));
    EXPECT_FALSE(Exists("NEVER.$$$"));

    // All that was read up to the last prompt; the reports only with KeepTrans.
    std::string expected = call.tap.sent.substr(0, call.tap.sent.rfind('?') + 1);
    if (!keep)
      for (const std::string& r : reports) expected.erase(expected.find(r), r.size());
    EXPECT_FALSE(call.ctx.transcript);  // closed by the script
    EXPECT_EQ(ReadBytes("LASTCALL.QVZ"), expected);
  }
}

TEST(CallScript, WidthAnswerAndListsThatRequestNothing) {
  struct Case {
    int style;
    std::string list;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {4, "", Join({LogIn("70"), LogOut()})},
      {1, "!END! MIA X\r\nFCST MIA MIAFC\r\n", Join({LogIn("80"), LogOut()})},
      {5, "!end! MIA X\r\n!END!\r\n", Join({LogIn("80"), Request("MIA", "!end!"), LogOut()})},
      // Missing words are sent as empty lines; the capture is ".$$$".
      {2, "FCST\r\n", Join({LogIn("80"), Request("", "FCST"), LogOut()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    OnLine call;
    call.ctx.settings.Style = static_cast<std::int16_t>(c.style);
    WriteBytes("REPORTS.DAT", c.list);
    call.AnswerService();
    EXPECT_EQ(call.Run(RunCallScript), -1);
    EXPECT_EQ(call.service.lines(), c.lines);
    int captures = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
      captures += e.path().extension() == ".$$$" || e.path().filename() == ".$$$";
    EXPECT_EQ(captures, static_cast<int>(call.service.reports_sent().size()));
  }
  OnLine call;
  WriteBytes("REPORTS.DAT", "FCST\r\n");
  call.AnswerService();
  call.Run(RunCallScript);
  EXPECT_NE(ReadBytes(".$$$").find("NO DATA AVAILABLE"), std::string::npos);
}

// Bytes already waiting at the port, read by one loop.
struct LoopCase {
  std::string input;
  std::size_t taken;  // how many of them the loop reads
};

TEST(PromptWait, EndsAtTheFirstMarkOrAfter120001Characters) {
  const std::string many(120001, 'x');
  const std::vector<LoopCase> cases = {
      {"?abc", 1},
      {"Selection?4", 10},
      {many + "?", 120001},
      {std::string(120000, 'x') + "?z", 120001},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.input.size());
    OnLine call;
    call.modem.Inject(c.input);
    EXPECT_EQ(call.Run(WaitForPrompt), -1);
    EXPECT_EQ(call.modem.pending_input(), c.input.size() - c.taken);
    EXPECT_EQ(call.Transcript(), c.input.substr(0, c.taken));
  }
}

TEST(CaptureReport, EndsAtAMarkAfter51CharactersOrAfter60001) {
  const std::vector<LoopCase> cases = {
      // A "?" as 51st character is kept and counted; the next one ends it.
      {std::string(50, 'a') + "?" + "bc?d", 54},
      {std::string(51, 'a') + "?" + "bc?d", 52},
      {"?" + std::string(60, 'a') + "?N", 62},
      {std::string(60001, 'a') + "?", 60001},
  };
  for (const LoopCase& c : cases) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::to_string(c.taken) + (keep ? " KeepTrans" : ""));
      OnLine call;
      call.ctx.settings.KeepTrans = keep;
      call.ctx.capture = call.m.files.Create("T.$$$");
      call.modem.Inject(c.input);
      EXPECT_EQ(call.Run(CaptureReport), -1);
      call.ctx.capture->Close();
      EXPECT_EQ(ReadBytes("T.$$$"), c.input.substr(0, c.taken));
      EXPECT_EQ(call.modem.pending_input(), c.input.size() - c.taken);
      EXPECT_EQ(call.Transcript(), keep ? c.input.substr(0, c.taken) : "");
    }
  }
}

TEST(CallExits, CarrierLostInAPromptWaitOrACapture) {
  for (bool in_capture : {false, true}) {
    SCOPED_TRACE(in_capture ? "capture" : "prompt wait");
    OnLine call;
    call.ctx.settings.KeepTrans = true;
    ScriptedRemote far;
    far.SendAt(0, "FPUS52 KSKY\r\n").SendAt(3000, "ZFPSKY\r\n").DropAt(3000);
    call.Answer(far);
    if (in_capture) call.ctx.capture = call.m.files.Create("T.$$$");
    EXPECT_EQ(call.Run(in_capture ? CaptureReport : WaitForPrompt), 1);
    EXPECT_FALSE(call.ctx.transcript);
    EXPECT_FALSE(call.ctx.capture);
    std::string transcript = ReadBytes("LASTCALL.QVZ");
    EXPECT_EQ(transcript.rfind("FPUS52 KSKY\r\n", 0), 0u) << transcript;
    if (in_capture) {
      // Everything that came before the line went, the modem's notice too.
      EXPECT_EQ(transcript, "FPUS52 KSKY\r\nZFPSKY\r\n\r\nNO CARRIER\r\n");
      EXPECT_EQ(ReadBytes("T.$$$"), transcript);
    }
    EXPECT_NE(call.m.screen.Dump().find("ERROR:  Carrier Lost.  Cirra halted with exit code 1!"), std::string::npos);
    EXPECT_EQ(call.m.screen.At(1, 1).attr & 0x8F, 0x84);  // blinking red
    EXPECT_EQ(call.m.speaker.tones(), 1);
  }
}

TEST(CallExits, CarrierLostBeforeAnythingIsReadLeavesAnEmptyTranscript) {
  OnLine call;
  ScriptedRemote far;
  far.DropAt(0);
  call.Answer(far);
  call.Port(kFossilStatus);  // the modem notices the drop
  EXPECT_EQ(call.Run(WaitForPrompt), 1);
  EXPECT_EQ(ReadBytes("LASTCALL.QVZ"), "");
}

TEST(CallExits, ASilentServiceEndsTheRunAfter120Seconds) {
  // Silent after the answer to the banner (a prompt wait) or after the
  // report type (the capture).
  for (int line : {1, 10}) {
    SCOPED_TRACE(line);
    wxsim::ServiceOptions o;
    o.faults.silent_after_line = line;
    OnLine call(o);
    WriteBytes("REPORTS.DAT", "FCST MIA MIAFC\r\n");
    call.AnswerService();
    EXPECT_EQ(call.Run(RunCallScript), 1);
    EXPECT_EQ(call.service.lines().size(), static_cast<std::size_t>(line));
    EXPECT_NE(call.m.screen.Dump().find("No answer from the service for 120 seconds."), std::string::npos);
    std::string t = ReadBytes("LASTCALL.QVZ");
    EXPECT_EQ(t, call.tap.sent.substr(0, t.size()));
    EXPECT_EQ(t.back(), '?');
    EXPECT_GE(call.m.clock.NowMs(), 120000);
    EXPECT_LT(call.m.clock.NowMs(), 150000);
  }
}

TEST(CallExits, EscDuringACaptureKeepsWhatWasRead) {
  wxsim::ServiceOptions o;
  o.chars_per_second = 100;
  OnLine call(o);
  call.ctx.settings.KeepTrans = true;
  WriteBytes("REPORTS.DAT", "FCST MIA MIAFC\r\n");
  bool pressed = false;
  call.m.waiter.OnWait([&] {
    if (!pressed && !call.service.reports_sent().empty()) {
      call.m.keyboard.PressAt(call.m.clock.NowMs() + 1000, 27);
      pressed = true;
    }
  });
  call.AnswerService();
  EXPECT_EQ(call.Run(RunCallScript), 1);
  EXPECT_NE(call.m.screen.Dump().find("User Abort: <Esc> Pressed!"), std::string::npos);
  call.ctx.capture.reset();
  std::string capture = ReadBytes("MIAFC.$$$");
  EXPECT_GT(capture.size(), 50u);
  EXPECT_LT(capture.size(), call.service.reports_sent()[0].size());
  EXPECT_EQ(capture, call.service.reports_sent()[0].substr(0, capture.size()));
  std::string t = call.Transcript();
  EXPECT_EQ(t, call.tap.sent.substr(0, t.size()));
  EXPECT_EQ(t.substr(t.size() - capture.size()), capture);
}

TEST(CallEcho, DebugShowsTheServicesBytesAsGlyphs) {
  OnLine call;
  call.ctx.settings.Debug = true;
  call.modem.Inject("\x1b[2J\x07Hi?");
  call.Run(WaitForPrompt);
  EXPECT_NE(call.m.screen.Dump().find("←[2J"), std::string::npos) << call.m.screen.Dump();
}

}  // namespace
}  // namespace cirra::testing

namespace cirra::testing {
namespace {

TEST(CallLoad, TwoHundredRequestsInOneCallLoseNothing) {
  OnLine call;
  call.ctx.settings.KeepTrans = true;
  call.modem.SetRecording(false);
  std::string list;
  for (int i = 0; i < 200; ++i) {
    std::string city = "C" + std::to_string(i);
    // Reports of different lengths, up to some 20,000 characters.
    std::string body = Report(city);
    for (int k = 0; k < i % 37; ++k)
      body += "\r\n.LATER...WINDS " + std::to_string(k) + " MPH." + std::string(400, ' ');
    call.shelf.Put("FCST", city, body);
    list += "FCST " + city + " R" + std::to_string(i) + "\r\n";
  }
  WriteBytes("REPORTS.DAT", list);
  call.AnswerService();
  EXPECT_EQ(call.Run(RunCallScript), -1);
  const auto& sent = call.service.reports_sent();
  ASSERT_EQ(sent.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(ReadBytes("R" + std::to_string(i) + ".$$$"), sent[static_cast<std::size_t>(i)]) << i;
  std::string t = ReadBytes("LASTCALL.QVZ");
  EXPECT_EQ(t, call.tap.sent.substr(0, call.tap.sent.rfind('?') + 1));
  for (const std::string& l : call.service.log()) EXPECT_NE(l[0], '!') << l;
}

// The loops as the port would run them one character at a time (a status
// and a receive call each): how many characters of the input they take.
std::size_t PromptWaitTakes(std::string_view in) {
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '?' || ++count > 120000) return i + 1;
  }
  return in.size();
}
std::size_t CaptureTakes(std::string_view in) {
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if ((in[i] == '?' && count > 50) || ++count > 60000) return i + 1;
  }
  return in.size();
}

// The input arrives in two pieces, split around each boundary: the loops
// take whole runs, and still stop at the same character, leave the rest
// for the next wait, and write the same bytes.
TEST(CallRuns, SplitInputStopsAtTheSameCharacter) {
  struct Case {
    bool capture;
    std::string input;
    std::vector<std::size_t> splits;
  };
  const std::vector<Case> cases = {
      {true, std::string(50, 'a') + "?bc?d", {1, 50, 51, 52, 53, 54}},
      {true, std::string(51, 'a') + "?bc?d", {51, 52, 53}},
      {true, "?" + std::string(60, 'a') + "?N", {1, 61, 62}},
      {true, std::string(60001, 'a') + "?", {60000, 60001}},
      {false, "abc?def?", {3, 4, 5}},
      {false, std::string(120000, 'x') + "?z", {119999, 120000, 120001}},
      {false, std::string(120001, 'x') + "?", {120000, 120001}},
  };
  for (const Case& c : cases) {
    const std::size_t taken = c.capture ? CaptureTakes(c.input) : PromptWaitTakes(c.input);
    for (std::size_t split : c.splits) {
      SCOPED_TRACE(std::to_string(c.input.size()) + " split at " + std::to_string(split));
      OnLine call;
      call.ctx.settings.KeepTrans = true;
      ScriptedRemote far;
      far.SendAt(0, c.input.substr(0, split)).SendAt(20, c.input.substr(split));
      call.Answer(far);
      if (c.capture) call.ctx.capture = call.m.files.Create("T.$$$");
      EXPECT_EQ(call.Run(c.capture ? CaptureReport : WaitForPrompt), -1);
      call.m.clock.Advance(20);  // all has arrived: what the loop left waits in the port
      call.Port(kFossilStatus);
      EXPECT_EQ(call.modem.pending_input(), c.input.size() - taken);
      if (c.capture) {
        call.ctx.capture->Close();
        EXPECT_EQ(ReadBytes("T.$$$"), c.input.substr(0, taken));
      }
      EXPECT_EQ(call.Transcript(), c.input.substr(0, taken));
    }
  }
}

// Esc pressed while a report waits in the port ends the capture before it
// takes anything: the report stays in the port, the capture file is empty.
TEST(CallRuns, EscIsSeenBeforeABufferedRun) {
  OnLine call;
  call.ctx.capture = call.m.files.Create("T.$$$");
  call.modem.Inject(std::string(500, 'r') + "?");
  call.m.keyboard.PressAt(0, 27);
  EXPECT_EQ(call.Run(CaptureReport), 1);
  EXPECT_EQ(call.modem.pending_input(), 501u);
  call.ctx.capture.reset();
  EXPECT_EQ(ReadBytes("T.$$$"), "");
}

// One character every 100 s stays inside the silence bound for ever; the
// progress bound ends the wait 120 s after it began, with the failure
// exit of the silence bound.
TEST(CallExits, ATrickleEndsTheWaitAfter120Seconds) {
  for (bool in_capture : {false, true}) {
    SCOPED_TRACE(in_capture ? "capture" : "prompt wait");
    OnLine call;
    call.ctx.settings.KeepTrans = true;
    ScriptedRemote far;
    for (int i = 0; i < 50; ++i) far.SendAt(i * 100000LL, "x");
    call.Answer(far);
    if (in_capture) call.ctx.capture = call.m.files.Create("T.$$$");
    EXPECT_EQ(call.Run(in_capture ? CaptureReport : WaitForPrompt), 1);
    EXPECT_NE(call.m.screen.Dump().find("Under 120 characters from the service in 120 seconds."), std::string::npos)
        << call.m.screen.Dump();
    EXPECT_GE(call.m.clock.NowMs(), 120000);
    EXPECT_LT(call.m.clock.NowMs(), 121000);
    EXPECT_EQ(ReadBytes("LASTCALL.QVZ"), "xx");
    EXPECT_FALSE(call.ctx.transcript);
    EXPECT_EQ(call.m.speaker.tones(), 1);
  }
}

// A real 300 bit/s line (30 characters a second) behind a service that
// takes 90 s before each answer never trips the bound: a whole call with
// a report of some 15,000 characters ends normally.
TEST(CallExits, A300BitLineWithSlowAnswersNeverTripsTheProgressBound) {
  wxsim::ServiceOptions o;
  o.chars_per_second = 30;
  o.reply_delay_ms = 90000;
  OnLine call(o);
  std::string body = Report("MIA");
  while (body.size() < 15000) body += "\r\n.LATER...NORTH WINDS 5 TO 10 MPH. SEAS 2 TO 3 FEET.";
  call.shelf.Put("FCST", "MIA", body);
  WriteBytes("REPORTS.DAT", "FCST MIA MIAFC\r\n");
  call.AnswerService();
  EXPECT_EQ(call.Run(RunCallScript), -1) << call.m.screen.Dump();
  ASSERT_EQ(call.service.reports_sent().size(), 1u);
  EXPECT_EQ(ReadBytes("MIAFC.$$$"), call.service.reports_sent()[0]);
  EXPECT_GT(call.m.clock.NowMs(), 500000);  // the report alone takes 500 s
}

// While a wait blocks, everything read is in the files on disk (handed to
// the system, not held in a buffer of the program): the transcript and
// the captures together hold exactly what the far end sent less what
// still waits in the port.
TEST(CallFiles, EveryCharacterReadIsOnDiskWhileAWaitBlocks) {
  wxsim::ServiceOptions o;
  o.chars_per_second = 100;
  OnLine call(o);
  WriteBytes("REPORTS.DAT", "FCST MIA MIAFC\r\nFCST BOS BOSFC\r\n");
  int waits = 0;
  int mismatches = 0;
  std::string first_mismatch;
  call.m.waiter.OnWait([&] {
    if (!call.modem.carrier()) return;  // from then on the modem's own notice is read too
    std::uintmax_t on_disk = std::filesystem::file_size("LASTCALL.QVZ");
    for (const char* capture : {"MIAFC.$$$", "BOSFC.$$$"}) {
      if (Exists(capture)) on_disk += std::filesystem::file_size(capture);
    }
    const std::size_t read = call.tap.sent.size() - call.modem.pending_input();
    ++waits;
    if (on_disk != read && mismatches++ == 0) {
      first_mismatch = std::to_string(on_disk) + " on disk, " + std::to_string(read) + " read";
    }
  });
  call.AnswerService();
  EXPECT_EQ(call.Run(RunCallScript), -1);
  EXPECT_GT(waits, 100);
  EXPECT_EQ(mismatches, 0) << first_mismatch;
}

}  // namespace
}  // namespace cirra::testing

namespace cirra::testing {
namespace {

// A capture file that cannot be created stops the run by the general
// failure stop; the transcript still holds everything read before it.
TEST(CallExits, AFailedCaptureFileLeavesTheTranscriptComplete) {
  OnLine call;
  WriteBytes("REPORTS.DAT", "FCST MIA MIAFC\r\n");
  std::filesystem::create_directory("MIAFC.$$$");
  call.AnswerService();
  EXPECT_THROW(call.Run(RunCallScript), IoFailure);
  const std::string& sent = call.tap.sent;
  EXPECT_EQ(call.Transcript(), sent.substr(0, sent.find("2400)?") + 6));
}

}  // namespace
}  // namespace cirra::testing

namespace cirra::testing {
namespace {

// The whole program on the virtual machine, from the start-up through the
// call: the first prompt wait also takes the modem's own answers since
// its initialisation into the transcript, and every report of the list is
// read in full. (What follows the call, the bulletins, is not looked at.)
TEST(CallInTheRun, FirstPromptWaitTakesTheModemsAnswers) {
  SimModem modem;
  testing::TestMachine m(&modem);
  modem.SetClock(m.clock);
  wxsim::ReportShelf shelf;
  shelf.Put("FCST", "MIA", Report("MIA"));
  wxsim::WeatherService service(shelf, {});
  modem.SetRemote(&service);
  SetupFiles files;  // port 1 is the machine's simulated modem: no FOSSIL.CFG
  files.Set("DialCmd", "ATDT 555 1234").Set("KeepTrans", "Y");
  files.requests = {"FCST MIA MIAFC Miami"};
  files.fossil_cfg.clear();
  files.Write();
  m.Run();
  EXPECT_EQ(service.lines(), Join({LogIn(), Request("MIA", "FCST"), LogOut()}));
  std::string t = ReadBytes("LASTCALL.QVZ");
  const std::string banner = "\r\nSKYLINE AVIATION WEATHER NETWORK";
  std::size_t at = t.find(banner);
  ASSERT_NE(at, std::string::npos) << t;
  // The modem's echo and answers to the initialisation and the dial.
  std::string modem_text = t.substr(0, at);
  EXPECT_NE(modem_text.find("ATZ\r"), std::string::npos) << modem_text;
  EXPECT_NE(modem_text.find("CONNECT"), std::string::npos) << modem_text;
  ASSERT_EQ(service.reports_sent().size(), 1u);
  EXPECT_NE(t.find(service.reports_sent()[0]), std::string::npos);
}

}  // namespace
}  // namespace cirra::testing
