/*
 * Stamps each event and hands it to one LogWriter, which a mutex shares among the threads. Line
 * builds its text before taking the lock, so lines stay whole but may land slightly out of time
 * order.
 */
#include "wxsim/service_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "console/cp437.h"

namespace cirra::wxsim {

std::string LogText(std::string_view cp437, std::size_t max) {
  // The cut counts CP437 bytes before conversion, so it never splits a UTF-8 sequence, and the
  // result can be longer than max.
  if (cp437.size() > max) return Cp437ToUtf8(cp437.substr(0, max)) + "...";
  return Cp437ToUtf8(cp437);
}

ServiceLog::ServiceLog(const std::string& file) {
  if (!file.empty()) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot open the log " + file + ": " + std::strerror(errno));
    own_fd_ = true;
  }
  writer_ = std::make_unique<LogWriter>(fd_);
}

ServiceLog::~ServiceLog() {
  // Waits at most a second; the writer must go before the descriptor it was given is closed.
  Drain(1000);
  writer_.reset();
  if (own_fd_) ::close(fd_);
}

// The local time now in ISO 8601 with the offset from UTC:
// 2026-12-24T03:10:00+01:00.
std::string LocalTimeNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string iso = stamp;
  if (iso.size() > 2) iso.insert(iso.size() - 2, ":");  // +0100 as +01:00
  return iso;
}

void ServiceLog::Line(int call, std::string_view cp437) {
  std::string line = LocalTimeNow() + " wxsim[" + std::to_string(call) + "] " + LogText(cp437) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  writer_->Append(line);
  writer_->Flush();
}

// The lock is held throughout, so a concurrent Line waits until this returns.
void ServiceLog::Drain(int max_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  writer_->Drain(max_ms);
}

}  // namespace cirra::wxsim
