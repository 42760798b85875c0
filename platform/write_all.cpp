/*
 * Loops over write and writev, dropping from the front of the views what each call took, until
 * nothing is left or a call fails.
 */
#include "platform/write_all.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace cirra {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress and no errno to report: without this the loop could spin forever.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int WriteAll(int fd, std::string_view first, std::string_view second) {
  while (!first.empty() && !second.empty()) {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    ssize_t n = ::writev(fd, parts, 2);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    auto done = static_cast<std::size_t>(n);
    if (done < first.size()) {
      first.remove_prefix(done);
      continue;
    }
    // With runs of 5 and 10 bytes and 8 taken, first is done and second loses 3.
    second.remove_prefix(done - first.size());
    first = {};
  }
  // At most one run still has bytes here.
  return WriteAll(fd, first.empty() ? second : first);
}

}  // namespace cirra
