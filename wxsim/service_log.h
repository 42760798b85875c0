// wxsim's log: one line per event, "TIME wxsim[CALL] text" (TIME the
// local time in ISO 8601 with its offset, call 0 for the service itself),
// on standard error or appended to a file.
//
// The log is data: every line is taken as CP437 and shown in UTF-8 with
// each byte as the glyph the PC screen draws for it, as cirra23's own log
// shows what the service sent. So a caller's or a product's ESC, BEL or
// 0x9B reaches the operator's terminal as a harmless symbol, never as a
// control. Any thread may log; a reader that stops reading loses whole
// lines (and is told how many), and never holds the service (LogWriter).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log_writer.h"

namespace cirra::wxsim {

class ServiceLog {
 public:
  // A line is cut at this many bytes.
  static constexpr std::size_t kMaxLine = 1024;

  // Standard error when file is empty. Throws std::runtime_error with the
  // reason when the file cannot be opened.
  explicit ServiceLog(const std::string& file);
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  void Line(int call, std::string_view cp437);
  // Writes what is still held, for at most max_ms (the end of the service).
  void Drain(int max_ms);

 private:
  std::mutex mutex_;
  int fd_ = 2;
  bool own_fd_ = false;
  std::unique_ptr<LogWriter> writer_;
};

// A log line's text as shown: CP437 glyphs in UTF-8, cut at max bytes.
std::string LogText(std::string_view cp437, std::size_t max = ServiceLog::kMaxLine);

}  // namespace cirra::wxsim
