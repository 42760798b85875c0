#include "line/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace cirra {
namespace {

constexpr std::size_t kMaxQueued = 4096;
// How long the modem lines and the device's output queue may be taken as
// read: short against the 10 ms a waiting loop may miss, long against the
// rate of status calls in a capture.
constexpr std::int64_t kLinesFreshMs = 2;

struct SpeedConstant {
  long speed;
  speed_t constant;
};
constexpr SpeedConstant kSpeeds[] = {
    {300, B300},   {600, B600},   {1200, B1200},   {2400, B2400},
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
};

}  // namespace

SerialLine::SerialLine(Clock& clock, std::string device, std::string lock_dir)
    : clock_(clock), device_(std::move(device)), lock_(std::move(lock_dir)) {}

SerialLine::~SerialLine() {
  lock_.Release();
  if (fd_ >= 0) ::close(fd_);
}

bool SerialLine::Open() {
  // A getty or a terminal program that has the modem keeps it.
  std::string held;
  if (!lock_.LockName(device_, held)) {
    reason_ = "SERIAL " + device_ + ": " + held;
    return false;
  }
  fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    reason_ = "SERIAL " + device_ + ": " +
              (errno == EBUSY ? PortBusyReason(device_) : std::string(std::strerror(errno)));
    lock_.Release();
    return false;
  }
  termios t;
  if (::tcgetattr(fd_, &t) != 0) {
    reason_ = "SERIAL " + device_ + ": not a serial device (" + std::strerror(errno) + ")";
    lock_.Release();
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (!lock_.LockDevice(fd_, held)) {
    reason_ = "SERIAL " + device_ + ": " + held;
    lock_.Release();
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  ::cfmakeraw(&t);
  // CLOCAL: reads and writes do not depend on the carrier (it is polled);
  // no HUPCL: closing leaves DTR as it is.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    reason_ = "SERIAL " + device_ + ": " + std::strerror(errno);
    lock_.Release();
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  int lines = 0;
  has_modem_lines_ = ::ioctl(fd_, TIOCMGET, &lines) == 0;
  return true;
}

void ApplyLineParameters(termios& t, const LineParameters& p) {
  for (const auto& s : kSpeeds) {
    if (s.speed == p.speed) {
      ::cfsetispeed(&t, s.constant);
      ::cfsetospeed(&t, s.constant);
    }
  }
  constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= kSizes[static_cast<std::size_t>(p.data_bits - 5)];
  if (p.parity != 'N') t.c_cflag |= PARENB;
  if (p.parity == 'O') t.c_cflag |= PARODD;
  if (p.stop_bits == 2) t.c_cflag |= CSTOPB;
}

void SerialLine::SetLine(const LineParameters& parameters) {
  termios t;
  if (::tcgetattr(fd_, &t) != 0) return;
  ApplyLineParameters(t, parameters);
  ::tcsetattr(fd_, TCSANOW, &t);
}

LineRead SerialLine::Read(ReceiveBuffer& into, std::size_t max) {
  Drain();
  if (gone_) return LineRead::kGone;
  char* room = into.Room(max);
  ssize_t n = ::read(fd_, room, max);
  if (n > 0) {
    into.Commit(static_cast<std::size_t>(n));
    // Without a carrier what comes is the modem's own: its echo and results.
    const std::string_view got(room, static_cast<std::size_t>(n));
    if (!has_modem_lines_) {
      assumed_.Received(got, answers_);
      carrier_ = assumed_.Up();
    } else if (answers_ && !carrier_) {
      answers_(got);
    }
    return LineRead::kData;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return LineRead::kNothingYet;
  if (n == 0) {
    // A raw device answers 0 both when nothing has come and at its end:
    // only a hang-up tells them apart.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return LineRead::kNothingYet;
  }
  gone_ = true;  // EIO and the like: the device is no longer there
  return LineRead::kGone;
}

void SerialLine::Drain() {
  while (!gone_ && !tx_.empty()) {
    ssize_t n = ::write(fd_, tx_.data(), tx_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      gone_ = true;  // the next read says so
      tx_.clear();
    }
    if (n <= 0) return;  // the device is full: try again later
    tx_.erase(0, static_cast<std::size_t>(n));
    device_output_empty_ = false;
  }
}

std::size_t SerialLine::Write(std::string_view bytes) {
  if (tx_.size() >= kMaxQueued) Drain();
  if (tx_.size() >= kMaxQueued) return 0;
  const std::size_t taken = std::min(bytes.size(), kMaxQueued - tx_.size());
  tx_.append(bytes.substr(0, taken));
  if (tx_.size() >= kSendBlock) Drain();
  return taken;
}

void SerialLine::ReadLines() {
  const std::int64_t now = clock_.NowMs();
  if (now - lines_read_ms_ < kLinesFreshMs) return;
  lines_read_ms_ = now;
  int lines = 0;
  if (!has_modem_lines_) {
    carrier_ = assumed_.Up();  // no modem lines: up but for the modem's word
  } else {
    carrier_ = ::ioctl(fd_, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) != 0;  // gone: no carrier
  }
  int queued = 0;
  device_output_empty_ = ::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0;
}

bool SerialLine::OutputEmpty() {
  Drain();
  ReadLines();
  return tx_.empty() && device_output_empty_;
}

void SerialLine::DiscardOutput() {
  tx_.clear();
  ::tcflush(fd_, TCOFLUSH);
}

void SerialLine::DiscardInput() { ::tcflush(fd_, TCIFLUSH); }

bool SerialLine::Carrier() {
  ReadLines();
  return carrier_;
}

void SerialLine::SetDtr(bool on) {
  if (has_modem_lines_) {
    int dtr = TIOCM_DTR;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &dtr);
  } else if (!on) {
    assumed_.DtrDropped();
  }
  lines_read_ms_ = -1000;
}

std::vector<std::string> SerialLine::TakeNotes() {
  std::string why = assumed_.TakeDownReason();
  if (why.empty()) return {};
  return {"SERIAL " + device_ + ": " + why + "; the device has no carrier line, so the carrier is taken as down"};
}

std::string SerialLine::LostReason() { return gone_ ? "SERIAL " + device_ + ": the device hung up" : std::string(); }

void SerialLine::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  if (fd_ < 0) return;
  short events = POLLIN;
  if (!tx_.empty()) events |= POLLOUT;
  fds.push_back(pollfd{fd_, events, 0});
  // The carrier line gives no descriptor event: look again soon.
  if (has_modem_lines_ && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
}

}  // namespace cirra
