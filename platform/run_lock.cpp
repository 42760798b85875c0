#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/flock_holder.h"

namespace cirra {

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunLock::Take(const std::string& directory, std::string& why) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A directory that cannot be opened cannot be locked; the run finds
    // its own files missing or refused and says so.
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return true;  // a file system without flock: no lock to honour
    }
    pid_t holder = FlockHolder(fd);
    why = holder > 0 ? "another run of Cirra (process " + std::to_string(holder) + ") is going on in this directory"
                     : std::string("another run of Cirra is going on in this directory");
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace cirra
