#include "platform/log_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace cirra {
namespace {

std::int64_t MonotonicMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string DroppedNotice(std::size_t lines) {
  return "Cirra: " + std::to_string(lines) + (lines == 1 ? " log line" : " log lines") +
         " dropped while standard output was not read.\n";
}

}  // namespace

LogWriter::LogWriter(int fd) : fd_(fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    gone_ = true;
    return;
  }
  if (S_ISREG(st.st_mode)) return;  // a file takes every write at once
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    fd_ = own;
    own_fd_ = true;
    return;
  }
  // A terminal that cannot be opened anew (another user's) is written as it
  // is: the shell reads from the same descriptor, and a terminal does not
  // stall. A socket, or a pipe whose reader has gone: non-blocking on the
  // shared descriptor, put back when the log goes.
  if (::isatty(fd)) return;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) restore_flags_ = flags;
}

LogWriter::~LogWriter() {
  Flush();
  if (own_fd_) ::close(fd_);
  if (restore_flags_ >= 0) ::fcntl(fd_, F_SETFL, restore_flags_);
}

void LogWriter::Append(std::string_view text) {
  if (gone_) return;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      AppendSegment(text, false);
      return;
    }
    AppendSegment(text.substr(0, nl + 1), true);
    text.remove_prefix(nl + 1);
  }
}

void LogWriter::AppendSegment(std::string_view segment, bool ends_line) {
  switch (line_) {
    case Line::kStart: {
      if (dropped_ > 0) {
        const std::string notice = DroppedNotice(dropped_);
        if (Backlog() + notice.size() + segment.size() > kBacklogLimit) break;
        backlog_ += notice;
        dropped_ = 0;
      }
      if (Backlog() + segment.size() > kBacklogLimit) break;
      backlog_ += segment;
      line_ = ends_line ? Line::kStart : Line::kOpen;
      return;
    }
    case Line::kOpen:
      if (Backlog() + segment.size() > kBacklogLimit + kLineSlack) {
        line_ = Line::kCut;
        break;
      }
      backlog_ += segment;
      if (ends_line) line_ = Line::kStart;
      return;
    case Line::kDropping:
    case Line::kCut: break;
  }
  // This segment is dropped, and with it the rest of its line.
  if (line_ == Line::kStart) line_ = Line::kDropping;
  if (ends_line) {
    if (line_ == Line::kCut) backlog_ += '\n';  // what was written of it ends as a line
    ++dropped_;
    line_ = Line::kStart;
  }
}

void LogWriter::Flush() {
  while (!gone_ && Backlog() > 0) {
    ssize_t w = ::write(fd_, backlog_.data() + sent_, Backlog());
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        stalled_ = true;
        break;
      }
      gone_ = true;  // a closed log is not the run's failure
      backlog_.clear();
      sent_ = 0;
      return;
    }
    stalled_ = false;
    sent_ += static_cast<std::size_t>(w);
  }
  if (sent_ == backlog_.size()) {
    backlog_.clear();
    sent_ = 0;
  } else if (sent_ > kBacklogLimit) {
    backlog_.erase(0, sent_);
    sent_ = 0;
  }
}

void LogWriter::Drain(int max_ms) {
  const std::int64_t end = MonotonicMs() + max_ms;
  for (;;) {
    Flush();
    if (gone_ || Backlog() == 0) return;
    std::int64_t left = end - MonotonicMs();
    if (left <= 0) return;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

}  // namespace cirra
