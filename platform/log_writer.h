// The log's way out: text for standard output written without ever
// blocking the run.
//
// A reader that stops reading (a pager left on its first page, an event
// runner that is busy) must not hold the run in write(): the silence bound
// and the signals have to keep working. So the descriptor is written
// non-blocking and what it does not take waits in a backlog of at most
// kBacklogLimit bytes. When a new line would not fit, the whole line is
// dropped; once there is room again, a line says how many were dropped.
// A line already partly in the backlog is kept, up to kLineSlack bytes
// past the limit; beyond that its rest is cut (and counted as dropped).
//
// The descriptor's own file status is left as it is: a pipe, FIFO or
// terminal is opened anew through /proc/self/fd for non-blocking writes,
// so the shell or the reader sharing it never sees O_NONBLOCK; a regular
// file, which never stalls, is written as it is. Only a descriptor that
// cannot be opened anew (a socket) is made non-blocking itself, and put
// back when the log goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cirra {

class LogWriter {
 public:
  static constexpr std::size_t kBacklogLimit = 64 * 1024;
  static constexpr std::size_t kLineSlack = 16 * 1024;

  explicit LogWriter(int fd);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // UTF-8 text, lines ended by '\n'; held until Flush.
  void Append(std::string_view text);
  // Writes what the descriptor takes now; never blocks.
  void Flush();
  // At the end of the run: writes while the reader takes it, for at most
  // max_ms; what is left then is lost.
  void Drain(int max_ms);

  std::size_t Backlog() const { return backlog_.size() - sent_; }
  // The last write found the descriptor full (cleared when it takes more).
  bool Stalled() const { return stalled_; }
  // Lines dropped and not yet reported in the log.
  std::size_t DroppedLines() const { return dropped_; }

 private:
  enum class Line { kStart, kOpen, kDropping, kCut };
  void AppendSegment(std::string_view segment, bool ends_line);

  int fd_;
  bool own_fd_ = false;
  int restore_flags_ = -1;  // the flags to put back when O_NONBLOCK had to be set on fd_
  bool gone_ = false;       // the reader has gone: nothing more is written
  bool stalled_ = false;
  std::string backlog_;
  std::size_t sent_ = 0;  // bytes at the front of backlog_ already written
  Line line_ = Line::kStart;
  std::size_t dropped_ = 0;
};

}  // namespace cirra
