// A modem on the far side of a pseudo-terminal, for the tests and the
// benchmark that put a network serial server (ser2net) between the
// program and its modem: the pty's slave is the serial device the server
// opens; on the master side the built-in Hayes modem (PORT 1 MODEM) takes
// the commands and dials the service. Every change of the line speed the
// server sets on the pty is appended to SPEEDFILE as "speed N".
//   cirra_ptymodem SPEEDFILE     prints the slave's path, then serves
//                                until SIGTERM or SIGINT
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "line/fossil_config.h"
#include "line/line_parameters.h"
#include "line/fossil_port_table.h"
#include "platform/linux_platform.h"
#include "testkit/fossil_calls.h"

namespace {

using cirra::testing::FossilCall;

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct SpeedName {
  speed_t constant;
  long speed;
};
constexpr std::array<SpeedName, 10> kSpeeds = {{{B300, 300}, {B600, 600}, {B1200, 1200}, {B2400, 2400},
                                                 {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
                                                 {B57600, 57600}, {B115200, 115200}}};

long SpeedOf(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return -1;
  for (const auto& s : kSpeeds) {
    if (s.constant == ::cfgetospeed(&t)) return s.speed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cirra;
  if (argc != 2) {
    std::fprintf(stderr, "usage: cirra_ptymodem SPEEDFILE\n");
    return 2;
  }
  int master = -1, slave = -1;
  char name[256];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  // Raw on the slave until the server sets it up (no echo back to us);
  // the slave stays open so the master never sees the server's close.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::printf("%s\n", name);
  std::fflush(stdout);
  ::signal(SIGTERM, OnStop);
  ::signal(SIGINT, OnStop);

  LinuxClock clock;
  FossilPortTable ports(clock, ParseFossilConfig("PORT 1 MODEM\n"));
  FossilCall(ports, kFossilInit);
  FossilCall(ports, kFossilDtr, 1);
  long speed = -1;
  std::string to_modem, to_pty;
  while (g_stop == 0) {
    const long now_speed = SpeedOf(master);
    if (now_speed != speed) {
      speed = now_speed;
      if (FILE* f = std::fopen(argv[1], "a")) {
        std::fprintf(f, "speed %ld\n", speed);
        std::fclose(f);
      }
    }
    std::vector<pollfd> fds{{master, static_cast<short>(POLLIN | (to_pty.empty() ? 0 : POLLOUT)), 0}};
    int timeout = 10;
    ports.AddWaitSources(fds, timeout);
    ::poll(fds.data(), fds.size(), timeout < 0 || timeout > 10 ? 10 : timeout);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) to_modem.append(buf, static_cast<std::size_t>(n));
    std::size_t sent = 0;
    while (sent < to_modem.size() &&
           (FossilCall(ports, kFossilSendChar, static_cast<std::uint8_t>(to_modem[sent])).ah() & kFossilWouldWaitAh) == 0) {
      ++sent;
    }
    to_modem.erase(0, sent);
    while ((FossilCall(ports, kFossilStatus).ah() & kStatusDataReadyAh) != 0) {
      to_pty.push_back(static_cast<char>(FossilCall(ports, kFossilReceiveChar).al()));
    }
    while (!to_pty.empty()) {
      n = ::write(master, to_pty.data(), to_pty.size());
      if (n <= 0) break;
      to_pty.erase(0, static_cast<std::size_t>(n));
    }
  }
  ::close(master);
  ::close(slave);
  return 0;
}
