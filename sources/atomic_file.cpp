/*
 * Replaces a file in steps, each of which must succeed before the next: parent directories, an
 * exclusively created temporary file, write and fsync, close, rename. WriteFileAtomically runs
 * them and reports the first failure. AtomicFileWriter puts a mutex per target around it.
 */
#include "sources/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cirra::sources {
namespace {

// ".NAME.<16 hex digits>.tmp" beside the target: hidden, and not to be
// guessed by anyone who could plant a link there.
std::filesystem::path TemporaryName(const std::filesystem::path& file) {
  unsigned char random[8] = {};
  std::size_t got = 0;
  // getrandom may be interrupted or give fewer bytes than asked for, so the loop adds up what
  // arrives.
  while (got < sizeof random) {
    ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  char hex[sizeof random * 2 + 1] = {};
  for (std::size_t i = 0; i < sizeof random; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
  return file.parent_path() / ("." + file.filename().string() + "." + hex + ".tmp");
}

// write may take just part of the bytes; the view is shortened by that much and the rest tried
// again.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
  std::error_code ec;
  if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    error = "cannot create " + file.parent_path().string() + ": " + ec.message();
    return false;
  }
  // A name already taken (by chance, or planted) is never reused: try another.
  std::filesystem::path tmp;
  int fd = -1;
  // Only a taken name (EEXIST) is worth another attempt; other errors would recur, and leaving at
  // once keeps errno for the message.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = TemporaryName(file);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot create a temporary file beside " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  // The sync must come before the rename, or a crash could leave the target's name on incomplete
  // content.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
  // close can report a write error late; an earlier error keeps its message.
  if (::close(fd) != 0 && ok) {
    error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
    error = "cannot rename " + tmp.string() + " to " + file.string() + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool AtomicFileWriter::Write(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
  std::shared_ptr<std::mutex> lock;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Normalizing the path lets "a/./b" and "a/b" share one mutex. The pointer is copied so that
    // mutex_ is released before the wait below, and writes to other targets can go on.
    std::shared_ptr<std::mutex>& slot = locks_[file.lexically_normal()];
    if (!slot) slot = std::make_shared<std::mutex>();
    lock = slot;
  }
  std::lock_guard<std::mutex> one_writer(*lock);
  return WriteFileAtomically(file, bytes, error);
}

}  // namespace cirra::sources
