// cirra-ptymodem: a Hayes modem on the far side of a pseudo-terminal, for
// trying a network serial server (ser2net) without a modem, and for the
// tests and the benchmark that put one between the program and its modem.
// The pty's slave is the serial device the server opens; on the master side
// the built-in Hayes modem (PORT 1 MODEM) takes the commands and dials the
// service over TCP.
//   cirra-ptymodem [--link PATH] [--speeds FILE] [--phone NUMBER HOST:PORT]...
// It prints the slave's path on a line of its own and serves until SIGTERM
// or SIGINT. --link makes PATH a symbolic link to the slave (a fixed name
// for the server's configuration; removed at the end); --speeds appends
// every change of the line speed the server sets on the pty to FILE as
// "speed N"; each --phone dials NUMBER as HOST:PORT, as a FOSSIL.CFG PHONE
// line does.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "line/fossil_config.h"
#include "line/fossil_port_table.h"
#include "line/line_parameters.h"
#include "platform/linux_platform.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct SpeedName {
  speed_t constant;
  long speed;
};
constexpr std::array<SpeedName, 10> kSpeeds = {{{B300, 300},
                                                {B600, 600},
                                                {B1200, 1200},
                                                {B2400, 2400},
                                                {B4800, 4800},
                                                {B9600, 9600},
                                                {B19200, 19200},
                                                {B38400, 38400},
                                                {B57600, 57600},
                                                {B115200, 115200}}};

long SpeedOf(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return -1;
  for (const auto& s : kSpeeds) {
    if (s.constant == ::cfgetospeed(&t)) return s.speed;
  }
  return 0;
}

cirra::Registers Call(cirra::FossilDriver& d, std::uint8_t ah, std::uint8_t al = 0) {
  cirra::Registers in;
  in.set_ah(ah);
  in.set_al(al);
  return d.Int14(in);
}

constexpr const char* kUsage = "usage: cirra-ptymodem [--link PATH] [--speeds FILE] [--phone NUMBER HOST:PORT]...\n";

struct Options {
  std::string link;
  std::string speeds;
  std::string fossil_cfg = "PORT 1 MODEM\n";
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--link" && i + 1 < argc) {
      o.link = argv[++i];
    } else if (a == "--speeds" && i + 1 < argc) {
      o.speeds = argv[++i];
    } else if (a == "--phone" && i + 2 < argc) {
      const std::string number = argv[++i];
      const std::string address = argv[++i];
      if (number.find_first_of(" \t\n#") != std::string::npos || address.find_first_of(" \t\n#") != std::string::npos)
        return false;
      o.fossil_cfg += "PHONE " + number + " " + address + "\n";
    } else {
      return false;
    }
  }
  return true;
}

// PATH as a symbolic link to the slave; an old link of that name is
// replaced, anything else there is left alone.
bool MakeLink(const std::string& path, const char* slave) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "cirra-ptymodem: %s exists and is not a symbolic link; left alone\n", path.c_str());
      return false;
    }
    ::unlink(path.c_str());
  }
  if (::symlink(slave, path.c_str()) != 0) {
    std::fprintf(stderr, "cirra-ptymodem: cannot link %s to %s: %s\n", path.c_str(), slave, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  using namespace cirra;
  FossilConfig config = ParseFossilConfig(options.fossil_cfg);
  if (!config.error.empty()) {
    std::fprintf(stderr, "cirra-ptymodem: %s\n", config.error.c_str());
    return 2;
  }
  int master = -1, slave = -1;
  char name[256];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  if (!options.link.empty() && !MakeLink(options.link, name)) return 1;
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
  FossilPortTable ports(clock, std::move(config));
  Call(ports, kFossilInit);
  Call(ports, kFossilDtr, 1);
  long speed = -1;
  std::string to_modem, to_pty;
  while (g_stop == 0) {
    const long now_speed = SpeedOf(master);
    if (now_speed != speed) {
      speed = now_speed;
      if (FILE* f = options.speeds.empty() ? nullptr : std::fopen(options.speeds.c_str(), "a")) {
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
           (Call(ports, kFossilSendChar, static_cast<std::uint8_t>(to_modem[sent])).ah() & kFossilWouldWaitAh) == 0) {
      ++sent;
    }
    to_modem.erase(0, sent);
    while ((Call(ports, kFossilStatus).ah() & kStatusDataReadyAh) != 0) {
      to_pty.push_back(static_cast<char>(Call(ports, kFossilReceiveChar).al()));
    }
    while (!to_pty.empty()) {
      n = ::write(master, to_pty.data(), to_pty.size());
      if (n <= 0) break;
      to_pty.erase(0, static_cast<std::size_t>(n));
    }
  }
  ::close(master);
  ::close(slave);
  if (!options.link.empty()) ::unlink(options.link.c_str());
  return 0;
}
