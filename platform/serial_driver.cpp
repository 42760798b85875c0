#include "platform/serial_driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/fossil_line.h"

namespace cirra {
namespace {

constexpr std::size_t kReadBlock = 65536;
constexpr std::size_t kMaxQueued = 4096;
// How long the modem lines and the device's output queue may be taken as
// read: short against the 10 ms a waiting loop may miss, long against the
// rate of status calls in a capture.
constexpr std::int64_t kLinesFreshMs = 2;
constexpr int kFastCalls = 256;

struct SpeedConstant {
  long speed;
  speed_t constant;
};
constexpr SpeedConstant kSpeeds[] = {
    {300, B300}, {600, B600}, {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
};

}  // namespace

SerialDriver::SerialDriver(Clock& clock, std::string device) : clock_(clock), device_(std::move(device)) {}

SerialDriver::~SerialDriver() {
  if (fd_ >= 0) ::close(fd_);
}

bool SerialDriver::Open() {
  fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    reason_ = "SERIAL " + device_ + ": " + std::strerror(errno);
    return false;
  }
  termios t;
  if (::tcgetattr(fd_, &t) != 0) {
    reason_ = "SERIAL " + device_ + ": not a serial device (" + std::strerror(errno) + ")";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  ::cfmakeraw(&t);
  // CLOCAL: reads and writes do not depend on the carrier (it is polled);
  // no HUPCL: closing leaves DTR as it is.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~HUPCL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    reason_ = "SERIAL " + device_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  int lines = 0;
  has_modem_lines_ = ::ioctl(fd_, TIOCMGET, &lines) == 0;
  return true;
}

void ApplyLineParameters(termios& t, std::uint8_t parameters) {
  LineParameters p = DecodeLineParameters(parameters);
  for (const auto& s : kSpeeds) {
    if (s.speed == p.speed) {
      ::cfsetispeed(&t, s.constant);
      ::cfsetospeed(&t, s.constant);
    }
  }
  constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= kSizes[static_cast<std::size_t>(p.data_bits - 5)];
  if (p.parity != 'N') t.c_cflag |= PARENB;
  if (p.parity == 'O') t.c_cflag |= PARODD;
  if (p.stop_bits == 2) t.c_cflag |= CSTOPB;
}

void SerialDriver::SetLine(std::uint8_t parameters) {
  termios t;
  if (::tcgetattr(fd_, &t) != 0) return;
  ApplyLineParameters(t, parameters);
  ::tcsetattr(fd_, TCSANOW, &t);
}

void SerialDriver::Fill() {
  if (rx_pos_ < rx_len_) return;
  rx_pos_ = 0;
  rx_len_ = 0;
  if (rx_.size() < kReadBlock) rx_.resize(kReadBlock);
  ssize_t n = ::read(fd_, rx_.data(), rx_.size());
  if (n > 0) {
    rx_len_ = static_cast<std::size_t>(n);
    // Without a carrier what comes is the modem's own: its echo and results.
    if (answers_ && has_modem_lines_ && !carrier_) answers_(std::string_view(rx_.data(), rx_len_));
  }
}

void SerialDriver::Drain() {
  while (!tx_.empty()) {
    ssize_t n = ::write(fd_, tx_.data(), tx_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the device is full (or gone): try again later
    tx_.erase(0, static_cast<std::size_t>(n));
    device_output_empty_ = false;
  }
}

void SerialDriver::ReadLines() {
  const std::int64_t now = clock_.NowMs();
  if (now - lines_read_ms_ < kLinesFreshMs) return;
  lines_read_ms_ = now;
  int lines = 0;
  if (!has_modem_lines_) {
    carrier_ = true;  // no modem lines: the line is always up
  } else {
    carrier_ = ::ioctl(fd_, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) != 0;  // gone: no carrier
  }
  int queued = 0;
  device_output_empty_ = ::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0;
}

std::uint16_t SerialDriver::Status() {
  Drain();
  Fill();
  ReadLines();
  return StatusWord();
}

std::uint16_t SerialDriver::StatusWord() const {
  std::uint8_t al = kStatusAlwaysSetAl | (carrier_ ? kStatusCarrierAl : 0);
  std::uint8_t ah = (rx_pos_ < rx_len_ ? kStatusDataReadyAh : 0);
  if (tx_.size() < kMaxQueued) ah |= kStatusRoomInOutputAh;
  if (tx_.empty() && device_output_empty_) ah |= kStatusOutputEmptyAh;
  return static_cast<std::uint16_t>(ah << 8 | al);
}

Registers SerialDriver::Int14(const Registers& in) {
  Registers r;
  if (fd_ < 0) return r;
  // The capture's path, a status and a receive call per character: with
  // received data buffered, nothing to send, a receive call, and a status call
  // right after one, answer from what is known without the clock or a
  // system call; every kFastCalls-th call, and any other, looks afresh.
  const bool receive = in.ah() == kFossilReceiveChar;
  const bool status_after_receive = in.ah() == kFossilStatus && last_was_receive_;
  last_was_receive_ = false;
  if ((receive || status_after_receive) && rx_pos_ < rx_len_ && tx_.empty() && ++fast_calls_ < kFastCalls) {
    if (receive) {
      r.ax = static_cast<unsigned char>(rx_[rx_pos_++]);
      last_was_receive_ = true;
    } else {
      r.ax = StatusWord();
    }
    return r;
  }
  fast_calls_ = 0;
  switch (in.ah()) {
    case kFossilInit:
      r.ax = kFossilSignature;
      r.bx = 0x051B;
      break;
    case kFossilSetLine:
      SetLine(in.al());
      r.ax = Status();
      break;
    case kFossilSendChar:
      if (tx_.size() >= kMaxQueued) {
        Drain();
        if (tx_.size() >= kMaxQueued) {
          r.set_ah(kFossilWouldWaitAh);
          break;
        }
      }
      tx_.push_back(static_cast<char>(in.al()));
      Drain();
      r.ax = Status();
      break;
    case kFossilReceiveChar:
      Fill();
      if (rx_pos_ < rx_len_) {
        r.ax = static_cast<unsigned char>(rx_[rx_pos_++]);
        last_was_receive_ = true;
      } else {
        r.set_ah(kFossilWouldWaitAh);
      }
      break;
    case kFossilStatus:
      r.ax = Status();
      break;
    case kFossilDtr:
      if (has_modem_lines_) {
        int dtr = TIOCM_DTR;
        ::ioctl(fd_, in.al() != 0 ? TIOCMBIS : TIOCMBIC, &dtr);
      }
      lines_read_ms_ = -1000;
      r.ax = Status();
      break;
    case kFossilFlushOutput: {
      Drain();
      lines_read_ms_ = -1000;
      ReadLines();
      if (!tx_.empty() || !device_output_empty_) r.set_ah(kFossilWouldWaitAh);
      break;
    }
    case kFossilPurgeOutput:
      tx_.clear();
      ::tcflush(fd_, TCOFLUSH);
      break;
    case kFossilPurgeInput:
      rx_pos_ = rx_len_ = 0;
      ::tcflush(fd_, TCIFLUSH);
      break;
    default:
      break;
  }
  return r;
}

void SerialDriver::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  if (fd_ < 0) return;
  // With received data unread there is something to do already.
  short events = rx_pos_ < rx_len_ ? 0 : POLLIN;
  if (!tx_.empty()) events |= POLLOUT;
  if (events != 0) fds.push_back(pollfd{fd_, events, 0});
  // The carrier line gives no descriptor event: look again soon.
  if (has_modem_lines_ && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
}

}  // namespace cirra
