// The FOSSIL port adapter over a line: the block path beside the register
// calls, and a line that hangs up (a scripted line, and a pseudo-terminal
// whose other side closes).
#include "line/fossil_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "line/serial_line.h"
#include "platform/linux_platform.h"
#include "testkit/fossil_calls.h"
#include "testkit/virtual_platform.h"

namespace cirra::testing {
namespace {

// A line that hands out scripted reads, one per look, and keeps what it
// was given to send.
class ScriptedLine : public PortLine {
 public:
  std::deque<std::pair<LineRead, std::string>> reads;
  std::string sent;
  int wait_sources = 0;

  LineRead Read(ReceiveBuffer& into, std::size_t) override {
    if (reads.empty()) return LineRead::kNothingYet;
    auto [kind, bytes] = reads.front();
    reads.pop_front();
    into.Append(bytes);
    return kind;
  }
  std::size_t Write(std::string_view bytes) override {
    sent += bytes;
    held += bytes;
    return bytes.size();
  }
  // What Write took and the line has not pushed out yet, and the order
  // in which held bytes left and the modem lines changed.
  std::string held;
  std::vector<std::string> events;
  void PushOutput() override {
    if (!held.empty()) events.push_back("sent " + held);
    held.clear();
  }
  bool OutputEmpty() override { return false; }  // as a modem still sending
  void DiscardOutput() override {}
  void DiscardInput() override {}
  bool Carrier() override { return true; }
  void SetDtr(bool on) override { events.push_back(on ? "DTR up" : "DTR down"); }
  void SetLine(const LineParameters&) override { events.push_back("line set"); }
  void AddWaitSources(std::vector<pollfd>& fds, int&) override {
    ++wait_sources;
    fds.push_back(pollfd{0, POLLIN, 0});
  }
};

struct Scripted {
  VirtualClock clock;
  ScriptedLine* line;
  std::unique_ptr<FossilPort> port;
  Scripted() {
    auto owned = std::make_unique<ScriptedLine>();
    line = owned.get();
    port = std::make_unique<FossilPort>(clock, std::move(owned));
  }
};

TEST(FossilPortTest, BlockPathAndReceiveCallsTakeFromOneBuffer) {
  Scripted s;
  s.line->reads.push_back({LineRead::kData, "hello"});
  s.line->reads.push_back({LineRead::kData, " world"});
  EXPECT_EQ(FossilCall(*s.port, kFossilInit).ax, kFossilSignature);
  EXPECT_EQ(FossilCall(*s.port, kFossilInit).bx, 0x051B);
  EXPECT_EQ(s.port->Received(0), "hello");
  s.port->Consume(0, 2);
  EXPECT_EQ(FossilCall(*s.port, kFossilReceiveChar).al(), 'l');
  EXPECT_EQ(s.port->Received(0), "lo");  // held data first: the line is not looked at
  s.port->Consume(0, 99);                // more than is held takes what is held
  EXPECT_EQ(s.port->Buffered(), 0u);
  EXPECT_EQ(s.port->Received(0), " world");
}

// The line hangs up with data unread: the carrier drops at the next look
// all the same, the data stays to be read, sending and flushing never
// wait, and the line is no longer watched (it would wake every wait).
TEST(FossilPortTest, LineGoneIsCarrierLossAndKeepsWhatCameBefore) {
  Scripted s;
  s.line->reads.push_back({LineRead::kData, "last words"});
  s.line->reads.push_back({LineRead::kGone, ""});
  EXPECT_TRUE(Carrier(*s.port));
  EXPECT_TRUE(DataReady(*s.port));
  s.clock.Advance(5);  // held data: the line is looked at again after 5 ms
  EXPECT_FALSE(Carrier(*s.port));
  EXPECT_TRUE(s.port->Gone());
  EXPECT_EQ(s.port->Received(0), "last words");
  s.port->Consume(0, 10);
  EXPECT_FALSE(DataReady(*s.port));
  EXPECT_EQ(FossilCall(*s.port, kFossilSendChar, 'A').ah() & kFossilWouldWaitAh, 0);
  EXPECT_EQ(FossilCall(*s.port, kFossilFlushOutput).ah() & kFossilWouldWaitAh, 0);
  EXPECT_EQ(s.line->sent, "");
  std::vector<pollfd> fds;
  int timeout = -1;
  const int looks = s.line->wait_sources;
  s.port->AddWaitSources(fds, timeout);
  EXPECT_TRUE(fds.empty());
  EXPECT_EQ(s.line->wait_sources, looks);
}

// The characters of a line, sent a call each, wait in the line until the
// run's next wait (or status call) and then leave together; a change of
// DTR or of the line's settings comes after them, so that a last line
// sent just before DTR drops (the log-out's "N") still goes out.
TEST(FossilPortTest, SentCharactersLeaveTogetherAndBeforeALineChange) {
  Scripted s;
  for (char c : std::string("N\r\n")) FossilCall(*s.port, kFossilSendChar, static_cast<std::uint8_t>(c));
  EXPECT_EQ(s.line->held, "N\r\n");
  EXPECT_TRUE(s.line->events.empty());
  FossilCall(*s.port, kFossilDtr, 0);
  FossilCall(*s.port, kFossilSendChar, 'A');
  FossilCall(*s.port, kFossilSetLine, 0xA3);
  FossilCall(*s.port, kFossilSendChar, 'T');
  s.port->PushOutput();
  EXPECT_EQ(s.line->events, (std::vector<std::string>{"sent N\r\n", "DTR down", "sent A", "line set", "sent T"}));
}

// A pseudo-terminal whose master side closes, as a serial adapter pulled
// out: carrier loss at the next status call, and the waits that follow
// block for their time instead of waking at once on the hang-up.
TEST(FossilPortTest, PseudoTerminalHangUpIsCarrierLossWithoutSpinning) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  LinuxClock clock;
  auto line = std::make_unique<SerialLine>(clock, ::ptsname(master));
  ASSERT_TRUE(line->Open()) << line->reason();
  FossilPort port(clock, std::move(line));
  EXPECT_TRUE(Carrier(port));  // no modem lines: always present while the line is there
  ::close(master);

  const auto start = std::chrono::steady_clock::now();
  bool lost = false;
  for (int i = 0; i < 100 && !lost; ++i) {
    lost = !Carrier(port);
    std::vector<pollfd> fds;
    int timeout = 10;
    port.AddWaitSources(fds, timeout);
    if (!lost) ::poll(fds.data(), fds.size(), timeout);
  }
  EXPECT_TRUE(lost);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  // Fifty idle waits of 10 ms after the hang-up last about half a second.
  const auto idle = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(Carrier(port));
    std::vector<pollfd> fds;
    int timeout = 10;
    port.AddWaitSources(fds, timeout);
    EXPECT_TRUE(fds.empty());
    ::poll(fds.data(), fds.size(), timeout);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - idle, std::chrono::milliseconds(450));
}

}  // namespace
}  // namespace cirra::testing
