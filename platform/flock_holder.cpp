/*
 * Matches the open file's device and inode against the lines of /proc/locks and returns the first
 * FLOCK holder that is another process.
 */
#include "platform/flock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace cirra {

pid_t FlockHolder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF".
  std::ifstream locks("/proc/locks");
  std::string line;
  char want[64];
  // Device numbers go in as hex and the inode as decimal: major 8, minor 17, inode 1234 give
  // "08:11:1234".
  std::snprintf(want, sizeof want, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(words >> number >> kind)) continue;
    if (kind == "->") continue;  // a waiter, not a holder
    if (!(words >> mode >> access >> pid >> file)) continue;
    // A lock this process holds itself is passed over.
    if (kind == "FLOCK" && file == want && pid != ::getpid()) return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace cirra
