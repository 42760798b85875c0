// One run at a time in a directory: an flock on the directory itself, so
// no lock file is made or left behind, and a run that dies for any reason
// (SIGKILL included) lets go of it with its last open file.
#pragma once

#include <sys/types.h>

#include <string>

namespace cirra {

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Locks the directory; false, with why (naming the other run's process
  // id where it is known), when another run holds it.
  bool Take(const std::string& directory, std::string& why);

 private:
  int fd_ = -1;
};

}  // namespace cirra
