#include "platform/keyboard_linux.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/cp437.h"

namespace cirra {
namespace {

constexpr char kEsc = 27;
constexpr int kBackspace = 8, kDelete = 127;

// PC scan codes of the keys terminals send as sequences.
enum Scan : int {
  kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
  kIns = 82, kDel = 83, kF11 = 133, kF12 = 134,
};

// ESC [ letter and ESC O letter (modifiers, as in ESC [ 1 ; 5 A, are ignored).
int ScanOfLetter(char c) {
  switch (c) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return 0;
  }
}

// ESC [ n ~
int ScanOfNumber(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: return kF1;
    case 12: return kF2;
    case 13: return kF3;
    case 14: return kF4;
    case 15: return kF5;
    case 17: return kF6;
    case 18: return kF7;
    case 19: return kF8;
    case 20: return kF9;
    case 21: return kF10;
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// The length of the UTF-8 sequence a lead byte starts, or 0 when it starts none.
std::size_t Utf8Length(unsigned char b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_input_ms_ = now_ms;
}

std::optional<int> KeyDecoder::Next(std::int64_t now_ms) {
  Decode(now_ms);
  if (keys_.empty()) return std::nullopt;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Decode(std::int64_t now_ms) {
  const bool quiet = now_ms - last_input_ms_ >= kEscQuietMs;
  while (!pending_.empty()) {
    const auto b = static_cast<unsigned char>(pending_[0]);
    if (b != kEsc) {
      if (b < 0x80) {
        keys_.push_back(b == kDelete ? kBackspace : b);
        pending_.erase(0, 1);
        continue;
      }
      std::size_t len = Utf8Length(b);
      if (len == 0) {  // a stray continuation byte
        pending_.erase(0, 1);
        continue;
      }
      if (pending_.size() < len) {
        if (!quiet) return;
        pending_.clear();  // a cut-off character
        return;
      }
      char32_t cp = b & (0x7F >> len);
      for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
      int code = UnicodeToCp437(cp);
      if (code > 0) keys_.push_back(code);
      pending_.erase(0, len);
      continue;
    }
    if (pending_.size() == 1) {
      if (!quiet) return;  // maybe the start of a sequence
      keys_.push_back(kEsc);
      pending_.clear();
      return;
    }
    const char kind = pending_[1];
    if (kind == '[') {
      // Linux console F1-F5: ESC [ [ A-E.
      if (pending_.size() >= 3 && pending_[2] == '[') {
        if (pending_.size() < 4) {
          if (!quiet) return;
          pending_.clear();
          return;
        }
        char c = pending_[3];
        if (c >= 'A' && c <= 'E') keys_.push_back(kExtendedKey + kF1 + (c - 'A'));
        pending_.erase(0, 4);
        continue;
      }
      // A control sequence: parameters, then a final byte 40h-7Eh.
      std::size_t end = 2;
      while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E)) ++end;
      if (end == pending_.size()) {
        if (!quiet) return;
        pending_.clear();  // never completed: dropped
        return;
      }
      char final_byte = pending_[end];
      int scan = 0;
      if (final_byte == '~') {
        int n = 0;
        for (std::size_t i = 2; i < end && pending_[i] >= '0' && pending_[i] <= '9'; ++i)
          n = n * 10 + (pending_[i] - '0');
        scan = ScanOfNumber(n);
      } else {
        scan = ScanOfLetter(final_byte);
      }
      if (scan != 0) keys_.push_back(kExtendedKey + scan);
      pending_.erase(0, end + 1);
      continue;
    }
    if (kind == 'O') {
      if (pending_.size() < 3) {
        if (!quiet) return;
        keys_.push_back(kEsc);
        pending_.erase(0, 1);
        continue;
      }
      int scan = ScanOfLetter(pending_[2]);
      if (scan != 0) keys_.push_back(kExtendedKey + scan);
      pending_.erase(0, 3);
      continue;
    }
    // ESC and an ordinary key (or a second ESC): the first is Esc.
    keys_.push_back(kEsc);
    pending_.erase(0, 1);
  }
}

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
