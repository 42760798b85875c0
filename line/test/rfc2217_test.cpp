// The RFC2217 line against the test server of its own: the negotiation,
// the modem lines, and the servers that answer differently or not at all.
#include "line/rfc2217_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "line/modem_answers.h"
#include "testkit/net.h"
#include "testkit/rfc2217_server.h"
#include "testkit/scripted_remote.h"
#include "testkit/sim_modem.h"
#include "testkit/virtual_platform.h"

namespace cirra::testing {
namespace {

using testing::Rfc2217Server;
using testing::Rfc2217ServerOptions;

bool HasNote(const std::vector<std::string>& notes, const std::string& part) {
  for (const auto& n : notes) {
    if (n.find(part) != std::string::npos) return true;
  }
  return false;
}

// Appends what the line gives (at most max bytes) to into.
LineRead ReadTo(PortLine& line, std::string& into, std::size_t max) {
  ReceiveBuffer got;
  const LineRead read = line.Read(got, max);
  into += got.Data();
  return read;
}

struct LineRig {
  explicit LineRig(Rfc2217ServerOptions options = {}, bool carrier_always = false)
      : server(modem, options), line(std::make_unique<Rfc2217Line>(clock, server.address(), carrier_always)) {
    modem.SetClock(clock);
    modem.SetRemote(&remote);
  }
  // Moves the virtual clock and both ends until done() holds (bounded).
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      clock.Advance(10);
      server.Pump();
      if (line) ReadTo(*line, received, 1 << 20);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  // Opens the line and moves both ends until it has come up or failed.
  bool Open() {
    if (!line->Open()) return false;
    Until([&] { return line->OpenState() != LineOpen::kOpening; });
    return line->OpenState() == LineOpen::kOpen;
  }
  bool Dial() {
    line->Write("ATDT5551234\r");
    return Until([&] { return line->Carrier() && received.find("CONNECT") != std::string::npos; });
  }

  VirtualClock clock;
  ScriptedRemote remote;
  SimModem modem;
  Rfc2217Server server;
  std::unique_ptr<Rfc2217Line> line;
  std::string received;
};

TEST(Rfc2217LineTest, SetsTheLineAndFollowsTheCarrierAndDtr) {
  LineRig rig;
  rig.remote.SendAt(100, "Welcome\r\n");
  // What the program sets and sends before the line has come up is held:
  // the settings reach the server before the data.
  rig.line->SetLine(DecodeLineParameters(0xA3));  // 2400 8N1
  EXPECT_EQ(rig.line->Write("AT\r"), 3u);
  EXPECT_FALSE(rig.line->OutputEmpty());
  ASSERT_TRUE(rig.Open()) << rig.line->reason();
  EXPECT_TRUE(rig.line->ModemLines());
  rig.line->SetDtr(true);
  ASSERT_TRUE(rig.Until([&] { return rig.server.DataFromClient().find("AT\r") != std::string::npos; }));
  EXPECT_EQ(rig.server.Speed(), 2400u);
  ASSERT_TRUE(rig.Until([&] { return rig.server.Speed().has_value() && !rig.server.Controls().empty(); }));
  EXPECT_FALSE(rig.line->Carrier());  // no carrier before the dial
  ASSERT_TRUE(rig.Dial()) << rig.received;
  ASSERT_TRUE(rig.Until([&] { return rig.received.find("Welcome") != std::string::npos; }));
  // The modem drops the carrier: so does the line, with the connection up.
  rig.server.DropCarrier();
  ASSERT_TRUE(rig.Until([&] { return !rig.line->Carrier(); }));
  EXPECT_TRUE(rig.server.Connected());
  rig.line->SetDtr(false);
  ASSERT_TRUE(rig.Until([&] { return rig.server.Controls().back() == comport::kControlDtrOff; }));
  // The server asks for the client's signature.
  rig.server.SendRaw(std::string("\xFF\xFA\x2C\x64\xFF\xF0", 6));
  ASSERT_TRUE(rig.Until([&] {
    const auto commands = rig.server.Commands();
    return commands.back().command == comport::kSignature && commands.back().value == "Cirra";
  }));

  std::vector<int> seen;
  std::vector<std::uint8_t> sizes;
  for (const auto& m : rig.server.Commands()) {
    if (m.command == comport::kSetDatasize) sizes.push_back(*m.Byte());
    if (m.command == comport::kSetModemstateMask) seen.push_back(*m.Byte());
  }
  EXPECT_EQ(sizes, std::vector<std::uint8_t>{8});
  EXPECT_EQ(seen, std::vector<int>{comport::kModemCarrier});
  EXPECT_EQ(rig.server.Controls(),
            (std::vector<int>{comport::kControlNoFlow, comport::kControlDtrOn, comport::kControlDtrOff}));
  const auto notes = rig.line->TakeNotes();
  EXPECT_TRUE(HasNote(notes, "COM-PORT-OPTION agreed")) << notes.size();
  EXPECT_TRUE(HasNote(notes, "server: NOTIFY-MODEMSTATE 0x88"));
}

// A server slow to take the connection up (a loaded machine) answers
// within the line's bound all the same on the run's clock: the option is
// agreed and the settings go once, before the data.
TEST(Rfc2217LineTest, AServerSlowToTakeTheConnectionStillAgreesTheOption) {
  Rfc2217ServerOptions options;
  options.accept_delay_ms = 150;
  LineRig rig(options);
  rig.line->SetLine(DecodeLineParameters(0xA3));  // 2400 8N1
  EXPECT_EQ(rig.line->Write("AT\r"), 3u);
  ASSERT_TRUE(rig.Open()) << rig.line->reason();
  EXPECT_TRUE(rig.line->ModemLines());
  ASSERT_TRUE(rig.Until([&] { return rig.server.DataFromClient().find("AT\r") != std::string::npos; }));
  std::vector<std::uint8_t> sizes;
  for (const auto& m : rig.server.Commands())
    if (m.command == comport::kSetDatasize) sizes.push_back(*m.Byte());
  EXPECT_EQ(sizes, std::vector<std::uint8_t>{8});
  EXPECT_EQ(rig.server.Speed(), 2400u);
  EXPECT_EQ(rig.server.Controls(), std::vector<int>{comport::kControlNoFlow});
}

TEST(Rfc2217LineTest, ClosingALineWithDtrUpDropsItFirst) {
  LineRig rig;
  ASSERT_TRUE(rig.Open());
  rig.line->SetDtr(true);
  ASSERT_TRUE(rig.Dial());
  rig.line.reset();
  ASSERT_TRUE(rig.Until([&] { return !rig.server.Connected(); }));
  EXPECT_EQ(rig.server.Controls().back(), comport::kControlDtrOff);
}

TEST(Rfc2217LineTest, ToleratesServersThatAnswerOtherwiseOrNotAtAll) {
  struct Case {
    const char* name;
    Rfc2217ServerOptions options;
    bool modem_lines;
    const char* note;
  };
  Rfc2217ServerOptions refuse, silent, no_dtr_answer, other_value, banner;
  refuse.refuse_com_port = true;
  silent.silent = true;
  no_dtr_answer.answer_dtr = false;
  other_value.control_answer_offset = 3;
  banner.banner = "ser2net port 2000 device /dev/ttyUSB0\r\n";
  const Case cases[] = {
      {"refuses option 44", refuse, false, "refused COM-PORT-OPTION: a plain telnet link"},
      {"answers nothing", silent, false, "no answer to COM-PORT-OPTION in 1000 ms"},
      {"leaves DTR unanswered", no_dtr_answer, true, "COM-PORT-OPTION agreed"},
      {"answers SET-CONTROL otherwise", other_value, true, "server: SET-CONTROL 11"},
      {"sends a banner first", banner, true, "COM-PORT-OPTION agreed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig(c.options);
    rig.remote.SendAt(50, "hello\r\n");
    const std::int64_t start = rig.clock.NowMs();
    const auto real_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.Open()) << rig.line->reason();
    EXPECT_LE(rig.clock.NowMs() - start, Rfc2217Line::kAnswerBoundMs + 20);
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(Rfc2217Line::kAnswerBoundMs));
    EXPECT_EQ(rig.line->ModemLines(), c.modem_lines);
    rig.line->SetDtr(true);
    rig.line->SetLine(DecodeLineParameters(0xA3));
    // A plain link has the carrier with the connection; a modem's comes
    // with the dial. Either way the call goes through.
    EXPECT_EQ(rig.line->Carrier(), !c.modem_lines);
    ASSERT_TRUE(rig.Dial()) << rig.received;
    ASSERT_TRUE(rig.Until([&] { return rig.received.find("hello") != std::string::npos; }));
    rig.line->SetDtr(false);
    if (c.modem_lines) {
      ASSERT_TRUE(rig.Until([&] { return rig.server.Controls().back() == comport::kControlDtrOff; }));
    } else {
      for (int i = 0; i < 50; ++i) rig.Until([] { return true; });
      EXPECT_TRUE(rig.server.Controls().empty()) << "a command on a link that did not agree to the option";
    }
    if (!c.options.banner.empty()) {
      EXPECT_EQ(rig.received.find("ser2net port"), 0u);
    }
    const auto notes = rig.line->TakeNotes();
    EXPECT_TRUE(HasNote(notes, c.note)) << (notes.empty() ? "" : notes.back());
  }
}

TEST(Rfc2217LineTest, AFloodOfNotificationsNeitherTouchesTheDataNorTheNotes) {
  Rfc2217ServerOptions options;
  options.flood = 2000;
  LineRig rig(options);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  rig.remote.SendAt(10, all + all);
  ASSERT_TRUE(rig.Open());
  ASSERT_TRUE(rig.Dial());
  ASSERT_TRUE(rig.Until([&] { return rig.received.size() >= rig.received.find("CONNECT") + 512; }));
  const std::size_t at = rig.received.find(all);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(rig.received.substr(at), all + all);  // IAC and CR NUL pass as sent
  EXPECT_TRUE(rig.line->Carrier());

  // A flood of answers, taken as the log takes them: a bounded log.
  std::string answers;
  for (int i = 0; i < 5000; ++i) answers += std::string("\xFF\xFA\x2C\x69\x08\xFF\xF0", 7);
  rig.server.SendRaw(answers + "end");
  std::size_t notes = 0;
  ASSERT_TRUE(rig.Until([&] {
    notes += rig.line->TakeNotes().size();
    return rig.received.find("end") != std::string::npos;
  }));
  notes += rig.line->TakeNotes().size();
  EXPECT_LE(notes, 65u);
  EXPECT_GE(notes, 60u);

  // IAC in what the client sends reaches the modem's far end once.
  rig.line->Write(
      "a\xFF"
      "b");
  ASSERT_TRUE(rig.Until([&] {
    return rig.remote.received().find(
               "a\xFF"
               "b") != std::string::npos;
  }));
}

// A server that floods a banner before it answers the option once took
// the program to 528 MB within the start-up's second: the line now holds
// at most its cap ahead of the reader, in the start-up too, and loses
// nothing of the flood.
TEST(Rfc2217LineTest, AFloodingServerCannotMakeTheLineHoldMoreThanItsCap) {
  Rfc2217ServerOptions options;
  options.flood_bytes = 64u << 20;
  LineRig rig(options);
  ASSERT_TRUE(rig.line->Open());
  // Looks that take nothing, for longer than the start-up's wait.
  for (int i = 0; i < 300; ++i) {
    rig.clock.Advance(10);
    rig.line->OpenState();
    rig.line->Carrier();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(rig.line->OpenState(), LineOpen::kOpen);
  // The cap and what the sockets hold between the two ends.
  EXPECT_LT(rig.server.FloodSent(), 16u << 20);
  std::string all;
  for (int i = 0; i < 20000 && all.size() < options.flood_bytes; ++i) {
    rig.clock.Advance(1);
    if (ReadTo(*rig.line, all, 1 << 20) == LineRead::kNothingYet)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(all.size(), options.flood_bytes);
  const std::string_view line = testing::kFloodLine;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < all.size(); i += line.size())
    wrong += std::string_view(all).substr(i, line.size()) != line.substr(0, std::min(line.size(), all.size() - i));
  EXPECT_EQ(wrong, 0u);
  // The answer came behind the flood: too late to give the modem lines.
  rig.Until([] { return false; });
  EXPECT_TRUE(HasNote(rig.line->TakeNotes(), "COM-PORT-OPTION agreed late"));
}

TEST(Rfc2217LineTest, AStraySubnegotiationOfTheServerIsDataOnceTheLineIsQuiet) {
  LineRig rig;
  ASSERT_TRUE(rig.Open());
  ASSERT_TRUE(rig.Dial());
  rig.server.SendRaw(std::string("\xFF\xFA", 2) + "Plane id?");
  const std::int64_t sent = rig.clock.NowMs();
  ASSERT_TRUE(rig.Until([&] { return rig.received.find("Plane id?") != std::string::npos; }));
  EXPECT_GE(rig.clock.NowMs() - sent, TelnetCodec::kStalledSubnegotiationMs);
  EXPECT_TRUE(HasNote(rig.line->TakeNotes(), "a sub-negotiation left open"));
}

TEST(Rfc2217LineTest, AConnectionLostIsTheLineGone) {
  LineRig rig;
  ASSERT_TRUE(rig.Open());
  ASSERT_TRUE(rig.Dial());
  rig.server.Disconnect();
  LineRead last = LineRead::kData;
  ASSERT_TRUE(rig.Until([&] { return (last = ReadTo(*rig.line, rig.received, 100)) == LineRead::kGone; }));
  EXPECT_FALSE(rig.line->Carrier());
  EXPECT_TRUE(HasNote(rig.line->TakeNotes(), "the server closed the connection"));
}

// Debian's default ser2net port is raw TCP: the client's negotiation
// reaches the modem, which echoes it. The echo once read as the server
// agreeing to the option, and the run then waited for a DCD that never
// came: it is a raw port, a plain link, said so, at once.
TEST(Rfc2217LineTest, ARawTcpPortThatEchoesIsAPlainLinkAtOnce) {
  LoopbackListener listener;
  std::thread echo([&] {
    const int fd = listener.Accept();
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
      (void)!::write(fd, buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
  });
  VirtualClock clock;
  {
    Rfc2217Line line(clock, "127.0.0.1:" + listener.port_text(), false);
    std::vector<std::string> codes;
    ModemAnswerWatch watch([&](const std::string& code) { codes.push_back(code); });
    line.WatchModemAnswers([&](std::string_view b) { watch.Feed(b); });
    ASSERT_TRUE(line.Open());
    for (int i = 0; i < 2000 && line.OpenState() == LineOpen::kOpening; ++i) {
      clock.Advance(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(line.OpenState(), LineOpen::kOpen);
    EXPECT_LT(clock.NowMs(), Rfc2217Line::kAnswerBoundMs);
    EXPECT_FALSE(line.ModemLines());
    EXPECT_TRUE(line.Carrier());
    EXPECT_TRUE(HasNote(line.TakeNotes(), "a raw TCP port whose modem echoes, not RFC 2217"));
    // What the modem says there is still the modem's.
    line.Write("ATDT1\r\r\nBUSY\r\n");
    std::string got;
    for (int i = 0; i < 2000 && got.find("BUSY\r\n") == std::string::npos; ++i) {
      clock.Advance(1);
      ReadTo(line, got, 4096);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(codes, std::vector<std::string>{"BUSY"});
    EXPECT_FALSE(line.Carrier());
  }
  echo.join();
}

// With CARRIER ALWAYS the carrier cannot be read; the modem's BUSY to the
// dial once went to the service's prompt wait as text, 120 s of it. It is
// the modem's answer (logged) and no carrier.
TEST(Rfc2217LineTest, WithCarrierAlwaysAFailedDialIsNoCarrier) {
  LineRig rig({}, true);
  rig.modem.SetFallbackDial({DialOutcome::Kind::kBusy, 2000});
  std::vector<std::string> codes;
  ModemAnswerWatch watch([&](const std::string& code) { codes.push_back(code); });
  rig.line->WatchModemAnswers([&](std::string_view b) { watch.Feed(b); });
  ASSERT_TRUE(rig.Open());
  EXPECT_FALSE(rig.line->ModemLines());
  rig.line->SetDtr(true);
  EXPECT_TRUE(rig.line->Carrier());
  rig.line->Write("ATDT5551234\r");
  ASSERT_TRUE(rig.Until([&] { return !rig.line->Carrier(); })) << rig.received;
  EXPECT_EQ(codes, std::vector<std::string>{"BUSY"});
  EXPECT_TRUE(HasNote(rig.line->TakeNotes(), "the modem answered BUSY; with CARRIER ALWAYS"));
  // A redial that connects brings the carrier back; the service's lines
  // are no modem answers.
  rig.modem.SetFallbackDial({DialOutcome::Kind::kAnswer, 100});
  rig.remote.SendAt(rig.clock.NowMs() + 500, "BUSY\r\nWelcome\r\n");
  rig.line->Write("ATDT5551234\r");
  ASSERT_TRUE(rig.Until([&] { return rig.received.find("Welcome") != std::string::npos; })) << rig.received;
  EXPECT_TRUE(rig.line->Carrier());
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1].rfind("CONNECT", 0), 0u);
}

TEST(Rfc2217LineTest, AServerOnIpv6) {
  Rfc2217ServerOptions options;
  options.ipv6 = true;
  LineRig rig(options);
  if (!rig.server.listening()) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(rig.Open()) << rig.line->reason();
  EXPECT_TRUE(rig.line->ModemLines());
  ASSERT_TRUE(rig.Dial());
}

// A loopback listener whose accept queue is full: a further connect is
// never answered, as with a server that is switched off.
struct UnansweredPort {
  ~UnansweredPort() {
    if (filler >= 0) ::close(filler);
  }
  LoopbackListener listener{false, 0};
  int port = listener.port();
  int filler = ConnectLoopback(port);
};

// The connection is bounded on the run's clock, and the opening never
// holds the caller: each look returns at once.
TEST(Rfc2217LineTest, AServerThatCannotBeReachedSaysWhy) {
  VirtualClock clock;
  const int refusing = testing::RefusingPort();
  UnansweredPort unanswered;
  struct Case {
    std::string address, reason;
  };
  const Case cases[] = {
      {"127.0.0.1:" + std::to_string(unanswered.port),
       "RFC2217 127.0.0.1:" + std::to_string(unanswered.port) + ": Connection timed out"},
      {"127.0.0.1:" + std::to_string(refusing),
       "RFC2217 127.0.0.1:" + std::to_string(refusing) + ": Connection refused"},
      {"[::1]:" + std::to_string(refusing), ""},
      {"5551234", "RFC2217 5551234: not a HOST:PORT address"},
      {"localhost:" + std::to_string(refusing), ""},  // a name: every address tried
  };
  for (const Case& c : cases) {
    if (kNameLookupsUnseen && c.address.starts_with("localhost")) continue;
    Rfc2217Line line(clock, c.address, false);
    const std::int64_t start = clock.NowMs();
    const auto real_start = std::chrono::steady_clock::now();
    if (line.Open()) {
      for (int i = 0; i < 2000 && line.OpenState() == LineOpen::kOpening; ++i) {
        clock.Advance(10);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    EXPECT_EQ(line.OpenState(), LineOpen::kFailed) << c.address;
    EXPECT_LE(clock.NowMs() - start, Rfc2217Line::kConnectBoundMs);
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(3));
    EXPECT_EQ(line.reason().rfind("RFC2217 " + c.address + ": ", 0), 0u) << line.reason();
    if (!c.reason.empty()) {
      EXPECT_EQ(line.reason().substr(0, c.reason.size()), c.reason);
    }
  }
}

}  // namespace
}  // namespace cirra::testing
