// The Linux FOSSIL drivers: FOSSIL.CFG, the port dispatcher, the SERIAL
// driver on a pseudo-terminal and the MODEM driver against a real TCP
// listener on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "line/fossil_config.h"
#include "line/fossil_port.h"
#include "line/fossil_port_table.h"
#include "line/modem_line.h"
#include "line/serial_line.h"
#include "platform/linux_platform.h"
#include "testkit/fossil_calls.h"
#include "testkit/machine.h"
#include "testkit/net.h"

namespace cirra::testing {
namespace {

TEST(FossilConfigTest, ReadsPortsAndPhones) {
  FossilConfig c = ParseFossilConfig(
      "# ports of this machine\n"
      "port 1 modem\r\n"
      "PORT 2 SERIAL /dev/ttyUSB0   # the real modem\n"
      "\n"
      "\tPhone 555-1234 127.0.0.1:2323\n");
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.Port(1).kind, PortSetup::Kind::kModem);
  EXPECT_EQ(c.Port(2).kind, PortSetup::Kind::kSerial);
  EXPECT_EQ(c.Port(2).device, "/dev/ttyUSB0");
  EXPECT_EQ(c.Port(3).device, "/dev/ttyS2");  // not named: the default
  EXPECT_EQ(c.Phone("ATDT 5551234"), "127.0.0.1:2323");
  EXPECT_EQ(c.Phone("5551235"), "");
}

TEST(FossilConfigTest, BadLineIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"PORT 1 MODEM\nPORT x MODEM\n", "FOSSIL.CFG line 2: port number must be 1 to 255: \"PORT x MODEM\""},
      {"PORT 0 MODEM", "FOSSIL.CFG line 1: port number must be 1 to 255: \"PORT 0 MODEM\""},
      {"PORT 1 FAX", "FOSSIL.CFG line 1: unknown driver \"FAX\" (MODEM, SERIAL or RFC2217): \"PORT 1 FAX\""},
      {"PORT 1 SERIAL", "FOSSIL.CFG line 1: SERIAL needs one device path: \"PORT 1 SERIAL\""},
      {"PORT 1 MODEM\nPORT 1 MODEM", "FOSSIL.CFG line 2: port 1 is already set up: \"PORT 1 MODEM\""},
      {"PHONE abc 1.2.3.4:23", "FOSSIL.CFG line 1: the phone number has no digits: \"PHONE abc 1.2.3.4:23\""},
      {"\n\nBAUD 2400\r\n", "FOSSIL.CFG line 3: unknown keyword \"BAUD\" (PORT or PHONE): \"BAUD 2400\""},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(ParseFossilConfig(text).error, error);
}

TEST(FossilConfigTest, Rfc2217PortsNameTheirServer) {
  FossilConfig c = ParseFossilConfig(
      "PORT 1 RFC2217 127.0.0.1:2000\nport 2 rfc2217 [::1]:2001 carrier always\n"
      "PORT 3 RFC2217 serial-server.lan:3001\n");
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.Port(1).kind, PortSetup::Kind::kRfc2217);
  EXPECT_EQ(c.Port(1).device, "127.0.0.1:2000");
  EXPECT_FALSE(c.Port(1).carrier_always);
  EXPECT_EQ(c.Port(2).device, "[::1]:2001");
  EXPECT_TRUE(c.Port(2).carrier_always);
  EXPECT_EQ(c.Port(3).device, "serial-server.lan:3001");
  const char* bad[] = {"PORT 1 RFC2217",         "PORT 1 RFC2217 host",        "PORT 1 RFC2217 [::1]",
                       "PORT 1 RFC2217 ::1",     "PORT 1 RFC2217 host:0",      "PORT 1 RFC2217 host:70000",
                       "PORT 1 RFC2217 5551234", "PORT 1 RFC2217 h:1 CARRIER", "PORT 1 RFC2217 h:1 CARRIER SOMETIMES",
                       "PORT 1 RFC2217 h:1 h:2"};
  for (const char* line : bad) {
    EXPECT_NE(ParseFossilConfig(line).error.find("RFC2217 needs"), std::string::npos) << line;
  }
}

// A lowercase fossil.cfg was silently ignored and port 1 became /dev/ttyS0.
TEST(FossilConfigTest, FileIsFoundWhateverItsCase) {
  testing::TempDir dir;
  testing::WriteBytes("Fossil.Cfg", "PORT 1 MODEM\n");
  EXPECT_EQ(FindFossilConfig(), "Fossil.Cfg");
  EXPECT_EQ(ReadFossilConfig().Port(1).kind, PortSetup::Kind::kModem);
  std::filesystem::remove("Fossil.Cfg");
  EXPECT_EQ(FindFossilConfig(), "");
  EXPECT_EQ(ReadFossilConfig().Port(1).device, "/dev/ttyS0");
}

TEST(FossilPortTableTest, UnservedPortsSayWhy) {
  LinuxClock clock;
  FossilConfig config = ParseFossilConfig("PORT 2 SERIAL /nonexistent/ttyX\nPORT 3 MODEM\n");
  FossilPortTable ports(clock, config);
  EXPECT_NE(FossilCall(ports, kFossilInit, 0, 1).ax, kFossilSignature);
  EXPECT_EQ(ports.NoDriverReason(1), "SERIAL /nonexistent/ttyX: No such file or directory");
  EXPECT_EQ(FossilCall(ports, kFossilInit, 0, 2).ax, kFossilSignature);
  EXPECT_EQ(ports.NoDriverReason(2), "");

  FossilPortTable bad(clock, ParseFossilConfig("PORT 1 MODEM\nPORT one MODEM\n"));
  EXPECT_NE(FossilCall(bad, kFossilInit, 0, 0).ax, kFossilSignature);
  EXPECT_NE(bad.NoDriverReason(0).find("FOSSIL.CFG line 2"), std::string::npos);
}

// Calls the driver until the condition holds, blocking on its descriptors
// in between; false after 3 seconds.
bool Until(FossilDriver& d, const std::function<bool()>& done) {
  LinuxClock clock;
  const std::int64_t end = clock.NowMs() + 3000;
  while (clock.NowMs() < end) {
    if (done()) return true;
    std::vector<pollfd> fds;
    int timeout = 10;
    d.AddWaitSources(fds, timeout);
    ::poll(fds.data(), fds.size(), timeout < 0 || timeout > 10 ? 10 : timeout);
  }
  return done();
}

std::string TakeAll(FossilDriver& d) {
  std::string got;
  for (;;) {
    Registers r = FossilCall(d, kFossilReceiveChar);
    if ((r.ah() & kFossilWouldWaitAh) != 0) return got;
    got.push_back(static_cast<char>(r.al()));
  }
}

// Reads from a descriptor (socket or pty master) until `want` bytes have
// come or nothing more comes for 3 seconds: the kernel may hand them over
// in several pieces.
std::string Recv(int fd, std::size_t want) {
  std::string got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) break;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(SerialLineTest, PseudoTerminalIsRawWithCarrierAlwaysPresent) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);

  LinuxClock clock;
  auto line = std::make_unique<SerialLine>(clock, slave);
  ASSERT_TRUE(line->Open()) << line->reason();
  EXPECT_FALSE(line->HasModemLines());
  FossilPort serial(clock, std::move(line));
  EXPECT_EQ(FossilCall(serial, kFossilInit).ax, kFossilSignature);
  FossilCall(serial, kFossilSetLine, 0xA3);  // 2400 8N1
  FossilCall(serial, kFossilDtr, 0);         // no modem lines: nothing happens
  EXPECT_NE(FossilCall(serial, kFossilStatus).al() & kStatusCarrierAl, 0);

  int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  termios t;
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw
  ::close(fd);

  SendBytes(serial, std::string("AT\r\n\xFF"));
  EXPECT_TRUE(Until(serial, [&] { return (FossilCall(serial, kFossilFlushOutput).ah() & kFossilWouldWaitAh) == 0; }));
  EXPECT_EQ(Recv(master, 5), "AT\r\n\xFF");
  EXPECT_NE(FossilCall(serial, kFossilStatus).ah() & kStatusOutputEmptyAh, 0);

  EXPECT_EQ(FossilCall(serial, kFossilReceiveChar).ah(), kFossilWouldWaitAh);
  ASSERT_EQ(::write(master, "OK\r\n", 4), 4);
  EXPECT_TRUE(Until(serial, [&] { return (FossilCall(serial, kFossilStatus).ah() & kStatusDataReadyAh) != 0; }));
  EXPECT_EQ(TakeAll(serial), "OK\r\n");

  // No carrier line to read, but the modem's own word counts: its
  // answers go to the log, and a BUSY is no carrier until a CONNECT.
  std::string answers;
  serial.WatchModemAnswers([&](std::string_view b) { answers += b; });
  const auto carrier = [&] { return (FossilCall(serial, kFossilStatus).al() & kStatusCarrierAl) != 0; };
  ASSERT_EQ(::write(master, "BUSY\r\n", 6), 6);
  EXPECT_TRUE(Until(serial, [&] { return !carrier(); }));
  EXPECT_EQ(answers, "BUSY\r\n");
  EXPECT_EQ(serial.TakeNotes().size(), 1u);
  const std::string connect = "CONNECT 2400\r\nWelcome\r\n";
  ASSERT_EQ(::write(master, connect.data(), connect.size()), static_cast<ssize_t>(connect.size()));
  EXPECT_TRUE(Until(serial, carrier));
  EXPECT_EQ(TakeAll(serial), "BUSY\r\nCONNECT 2400\r\nWelcome\r\n");
  EXPECT_EQ(answers, "BUSY\r\nCONNECT 2400\r");
  ::close(master);
}

TEST(SerialLineTest, LineParameterByteAsTheFossilStandardReadsIt) {
  // (A pseudo-terminal takes only 8N1, so the framing is checked here.)
  struct Case {
    std::uint8_t byte;
    speed_t speed;
    tcflag_t framing;
  };
  const Case cases[] = {
      {0xA3, B2400, CS8},
      {0x23, B38400, CS8},  // code 001: 38400
      {0x03, B19200, CS8},  // code 000: 19200
      {0x5E, B300, CS7 | PARENB | CSTOPB},
      {0xE8 | 0x00, B9600, CS5 | PARENB | PARODD},
      {0xC1 | 0x04, B4800, CS6 | CSTOPB},
  };
  for (const auto& c : cases) {
    termios t{};
    t.c_cflag = CS8 | PARENB | PARODD | CSTOPB;
    ApplyLineParameters(t, c.byte);
    EXPECT_EQ(::cfgetospeed(&t), c.speed) << int(c.byte);
    EXPECT_EQ(::cfgetispeed(&t), c.speed) << int(c.byte);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.framing) << int(c.byte);
  }
}

TEST(ModemLineTest, DialsAPhonebookNumberTalksTelnetAndSeesTheRemoteClose) {
  LoopbackListener server;
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(
                              clock, ParseFossilConfig("PHONE 555-1234 127.0.0.1:" + std::to_string(server.port()))));
  FossilCall(modem, kFossilSetLine, 0xA3);
  SendBytes(modem, "ATE0\r");
  SendBytes(modem, "ATDT 555 1234\r\n");
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(Until(modem, [&] { return Carrier(modem); }));
  std::string said = TakeAll(modem);
  EXPECT_EQ(said, "ATE0\r\r\nOK\r\n\r\nCONNECT 2400\r\n");

  const std::string from_server =
      "Hello"
      "\xFF\xFD\x18"
      "\xFF\xFF"
      "!";  // DO TTYPE, IAC IAC
  ASSERT_EQ(::send(peer, from_server.data(), from_server.size(), 0), static_cast<ssize_t>(from_server.size()));
  std::string got;
  ASSERT_TRUE(Until(modem, [&] {
    got += TakeAll(modem);
    return got.size() >= 7;
  }));
  EXPECT_EQ(got, "Hello\xFF!");
  EXPECT_EQ(Recv(peer, 3), "\xFF\xFC\x18");  // WONT TTYPE

  // A line sent a character a call leaves in one piece, at the run's next
  // wait (or status call): not before, and all of it at once.
  SendBytes(modem, "QV1\xFF\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char early[16];
  EXPECT_LT(::recv(peer, early, sizeof early, MSG_DONTWAIT), 0);
  modem.PushOutput();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char whole[16];
  const ssize_t at_once = ::recv(peer, whole, sizeof whole, MSG_DONTWAIT);
  ASSERT_GT(at_once, 0);
  EXPECT_EQ(std::string(whole, static_cast<std::size_t>(at_once)), "QV1\xFF\xFF\r\n");

  ::close(peer);
  ASSERT_TRUE(Until(modem, [&] { return !Carrier(modem); }));
  EXPECT_EQ(TakeAll(modem), "\r\nNO CARRIER\r\n");
}

// A service that greets at once: its first bytes, there when the modem
// notices the connection, still come after the modem's CONNECT.
TEST(ModemLineTest, ConnectComesBeforeTheServicesFirstBytes) {
  LoopbackListener server;
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(clock, FossilConfig{}));
  FossilCall(modem, kFossilSetLine, 0xA3);
  SendBytes(modem, "ATE0\r");
  SendBytes(modem, "ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::send(peer, "Welcome", 7, 0), 7);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string got;
  ASSERT_TRUE(Until(modem, [&] {
    got += TakeAll(modem);
    return got.find("Welcome") != std::string::npos;
  })) << got;
  EXPECT_EQ(got, "ATE0\r\r\nOK\r\n\r\nCONNECT 2400\r\nWelcome");
  ::close(peer);
}

// A service that opens a sub-negotiation and never ends it: once the
// line is quiet its text reaches the program after all.
TEST(ModemLineTest, AnUnterminatedSubnegotiationCannotSwallowTheDialogue) {
  LoopbackListener server;
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(clock, FossilConfig{}));
  SendBytes(modem, "ATE0\r");
  SendBytes(modem, "ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(Until(modem, [&] { return Carrier(modem); }));
  TakeAll(modem);
  const std::string stray =
      "Hello"
      "\xFF\xFA"
      "Your name?";
  ASSERT_EQ(::send(peer, stray.data(), stray.size(), 0), static_cast<ssize_t>(stray.size()));
  std::string got;
  ASSERT_TRUE(Until(modem, [&] {
    got += TakeAll(modem);
    return got.size() >= 15;
  })) << got;
  EXPECT_EQ(got, "HelloYour name?");
  ::close(peer);
}

TEST(ModemLineTest, BulkDataThenCloseLosesNothing) {
  LoopbackListener server;
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(clock, FossilConfig{}));
  SendBytes(modem, "ATE0Q1\r");
  TakeAll(modem);
  SendBytes(modem, "ATD127.0.0.1:" + std::to_string(server.port()) + "\r\n");
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(Until(modem, [&] { return Carrier(modem); }));
  // More than one read of the port holds, with a 0xFF now and then, which
  // goes doubled on the wire: decoded where it was read, it comes once.
  std::string sent, wire;
  for (int i = 0; i < 600000; ++i) sent += i % 1009 == 0 ? '\xFF' : static_cast<char>('0' + i % 43);
  for (char c : sent) wire += c == '\xFF' ? std::string("\xFF\xFF") : std::string(1, c);
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < wire.size()) {
      ssize_t n = ::send(peer, wire.data() + off, wire.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::close(peer);
  });
  std::string got;
  bool dropped = Until(modem, [&] {
    got += TakeAll(modem);
    return !Carrier(modem);
  });
  writer.join();
  got += TakeAll(modem);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

// The far end sends and closes while the program reads nothing: the
// carrier still drops (the data stays to be read), and an idle wait
// blocks rather than waking at once on the closed socket.
TEST(ModemLineTest, RemoteCloseIsSeenWithDataUnread) {
  LoopbackListener server;
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(clock, FossilConfig{}));
  SendBytes(modem, "ATE0Q1\r");
  TakeAll(modem);
  SendBytes(modem, "ATD127.0.0.1:" + std::to_string(server.port()) + "\r\n");
  int peer = server.Accept();
  ASSERT_TRUE(Until(modem, [&] { return Carrier(modem); }));
  ASSERT_EQ(::send(peer, "unread", 6, 0), 6);
  ASSERT_TRUE(Until(modem, [&] { return (FossilCall(modem, kFossilStatus).ah() & kStatusDataReadyAh) != 0; }));
  ::close(peer);
  ASSERT_TRUE(Until(modem, [&] { return !Carrier(modem); }));
  std::vector<pollfd> fds;
  int timeout = -1;
  modem.AddWaitSources(fds, timeout);
  EXPECT_TRUE(fds.empty());
  EXPECT_EQ(TakeAll(modem), "unread");
}

// The connection wait tests the carrier once per tick, between pauses, and
// reads nothing: the echo of the dial command stays buffered. The carrier
// must still come up at the next test (a status call with data buffered
// once answered from stale state for 256 calls).
TEST(ModemLineTest, CarrierRisesWhileTheEchoWaitsUnread) {
  LoopbackListener server;
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(clock, FossilConfig{}));
  SendBytes(modem, "ATD127.0.0.1:" + std::to_string(server.port()) + "\r\n");
  ASSERT_NE(FossilCall(modem, kFossilStatus).ah() & kStatusDataReadyAh, 0);  // the echo
  int tests = 0;
  while (!Carrier(modem) && tests < 50) {
    ++tests;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a pause: no idle wait
  }
  EXPECT_LT(tests, 50);
  int peer = server.Accept();
  EXPECT_GE(peer, 0);
  ::close(peer);
}

TEST(ModemLineTest, DtrDropHangsUp) {
  LoopbackListener server;
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(clock, FossilConfig{}));
  // A name, looked up in the background; its first address may be ::1,
  // where nothing listens: the next one is tried.
  const std::string host = kNameLookupsUnseen ? "127.0.0.1" : "localhost";
  SendBytes(modem, "ATE0\rATD" + host + ":" + std::to_string(server.port()) + "\r");
  ASSERT_TRUE(Until(modem, [&] { return Carrier(modem); }));
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  FossilCall(modem, kFossilDtr, 0);
  EXPECT_FALSE(Carrier(modem));
  EXPECT_EQ(Recv(peer, 1), "");  // the connection is closed
  FossilCall(modem, kFossilDtr, 1);
  EXPECT_EQ(TakeAll(modem), "ATE0\r\r\nOK\r\n\r\nCONNECT 19200\r\n\r\nNO CARRIER\r\n");
  ::close(peer);
}

TEST(ModemLineTest, RefusedIsBusyAndAnUnknownNumberNoCarrier) {
  int port = 0;
  {
    LoopbackListener gone;  // a port nobody listens on any more
    port = gone.port();
  }
  LinuxClock clock;
  FossilPort modem(clock, std::make_unique<ModemLine>(clock, FossilConfig{}));
  SendBytes(modem, "ATE0\rATDT127.0.0.1:" + std::to_string(port) + "\r");
  std::string said;
  ASSERT_TRUE(Until(modem, [&] {
    said += TakeAll(modem);
    return said.find("BUSY") != std::string::npos;
  }));
  EXPECT_EQ(said, "ATE0\r\r\nOK\r\n\r\nBUSY\r\n");
  SendBytes(modem, "ATDT5551234\r");
  EXPECT_EQ(TakeAll(modem), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(Carrier(modem));
}

}  // namespace
}  // namespace cirra::testing
