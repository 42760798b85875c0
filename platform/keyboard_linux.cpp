#include "platform/keyboard_linux.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace cirra {

LinuxKeyboard::LinuxKeyboard(int fd, Clock& clock) : fd_(fd), clock_(clock) {
  termios t;
  if (::isatty(fd_) && ::tcgetattr(fd_, &t) == 0) {
    saved_ = t;
    // No echo and no line editing; reads never block. Ctrl-C still sends
    // SIGINT (the run ends cleanly); suspend and quit keys are switched off,
    // as they would leave the terminal in this mode.
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    ::tcsetattr(fd_, TCSANOW, &t);
  }
}

LinuxKeyboard::~LinuxKeyboard() { Restore(); }

void LinuxKeyboard::Restore() {
  if (saved_) ::tcsetattr(fd_, TCSADRAIN, &*saved_);
  saved_.reset();
}

void LinuxKeyboard::ReadAvailable() {
  if (closed_) return;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  if ((p.revents & (POLLIN | POLLHUP)) == 0) {
    closed_ = true;  // POLLNVAL or POLLERR: nothing will come
    return;
  }
  char buf[256];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), clock_.NowMs());
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    closed_ = true;  // end of input: no more keys
  }
}

bool LinuxKeyboard::KeyPressed() {
  if (next_) return true;
  if (!look_now_ && !decoder_.Busy() && ++calls_ < kCallsPerClockLook) return false;
  look_now_ = false;
  calls_ = 0;
  std::int64_t now = clock_.NowMs();
  if (!polled_ || now - last_poll_ms_ >= kPollIntervalMs) {
    polled_ = true;
    last_poll_ms_ = now;
    ReadAvailable();
  }
  next_ = decoder_.Next(now);
  return next_.has_value();
}

int LinuxKeyboard::KeyRead() {
  while (!KeyPressed()) {
    if (closed_ && !decoder_.Holding()) return 0;  // no key can come any more
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, decoder_.Holding() ? KeyDecoder::kEscQuietMs : 10);
    polled_ = false;
    look_now_ = true;
  }
  int key = *next_;
  next_.reset();
  return key;
}

}  // namespace cirra
