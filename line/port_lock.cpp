/*
 * Keeps programs from sharing a serial device, by a lock file that names the owning process and by
 * flock with TIOCEXCL on the open descriptor. LockName works from the device's name alone, while
 * LockDevice needs the descriptor the caller opened. Release undoes whichever of the two were
 * taken and also runs from the destructor; it does not close the descriptor, which must still be
 * open then. ProbeSerialDevice looks for the same signs of use without creating a lock file.
 */
#include "line/port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/flock_holder.h"

namespace cirra {
namespace {

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists under
// another user. Zero and negative ids are kept out because kill takes them for process groups.
bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string Held(pid_t pid, const std::string& how) {
  if (pid > 0) return "in use by process " + std::to_string(pid) + " (" + how + ")";
  return "in use by another program (" + how + ")";
}

// The lock file's content: the process id in ten characters and a newline.
std::string LockContent(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

}  // namespace

// Returns the holder only while it lives; a missing, unreadable, empty or stale lock file gives 0.
pid_t UucpLockHolder(const std::string& lock_file) {
  int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // The ASCII form; a binary 4-byte pid (the oldest convention) as well.
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  // Only four bytes that do not start as a number are taken as binary: the text "1234" is already
  // parsed above, while the bytes D2 04 00 00 give 1234 on a little-endian machine.
  if (end == buf && n == 4) {
    int binary = 0;
    std::memcpy(&binary, buf, 4);
    pid = binary;
  }
  if (pid <= 0 || pid > 0x3FFFFFFF) return 0;
  return Alive(static_cast<pid_t>(pid)) ? static_cast<pid_t>(pid) : 0;
}

// Compares device numbers, not paths, so a holder that opened the device through a symbolic link
// or another node is found too. 0 means nobody was seen, not that the device is free.
pid_t DeviceOpenedBy(const std::string& device) {
  struct stat want;
  if (::stat(device.c_str(), &want) != 0 || !S_ISCHR(want.st_mode)) return 0;
  // Only the processes whose descriptors this user may see (its own, or all for root).
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Passes over entries of /proc that are not process ids, and this process itself.
    if (end == e->d_name || *end != '\0' || pid == ::getpid()) continue;
    const std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (fds == nullptr) continue;
    while (dirent* f = ::readdir(fds)) {
      struct stat st;
      if (f->d_name[0] == '.') continue;
      if (::stat((fd_dir + "/" + f->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == want.st_rdev) {
        found = static_cast<pid_t>(pid);
        break;
      }
    }
    ::closedir(fds);
    if (found != 0) break;
  }
  ::closedir(proc);
  return found;
}

PortLock::PortLock(std::string lock_dir) : lock_dir_(std::move(lock_dir)) {}

PortLock::~PortLock() { Release(); }

// Links are resolved first, so that each name of a device leads to the same lock: /dev/ttyS0 gives
// LCK..ttyS0, /dev/pts/3 gives LCK..pts_3. Outside /dev only the last part of the path counts.
std::string PortLock::LockFilePath(const std::string& device) const {
  std::string name = device;
  char real[4096];
  if (::realpath(device.c_str(), real) != nullptr) name = real;
  if (name.rfind("/dev/", 0) == 0) {
    name.erase(0, 5);
  } else if (std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  for (char& c : name)
    if (c == '/') c = '_';
  return lock_dir_ + "/LCK.." + name;
}

// True means nothing forbids going on, not that a lock file was made; only lock_file_ tells that.
// False comes with a reason.
bool PortLock::LockName(const std::string& device, std::string& reason) {
  const std::string path = LockFilePath(device);
  // The whole file is written under a name of our own and linked into
  // place, so no other program ever reads a half-written lock.
  const std::string temp = lock_dir_ + "/LTMP." + std::to_string(::getpid());
  // Clearing a leftover temporary file or a stale lock uses up an attempt, and the bound ends a
  // contest with other programs over the name.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) {
      ::unlink(temp.c_str());
      continue;
    }
    if (fd < 0) {
      // No lock directory we may write: a holder that did lock still counts.
      if (pid_t holder = UucpLockHolder(path)) {
        reason = Held(holder, "lock file " + path);
        return false;
      }
      return true;
    }
    const std::string content = LockContent(::getpid());
    bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!written) {
      ::unlink(temp.c_str());
      return true;
    }
    // link fails with EEXIST when the name is taken, which makes the test and the taking one step.
    // errno is saved because the unlink after it may change it.
    int linked = ::link(temp.c_str(), path.c_str());
    int err = errno;
    ::unlink(temp.c_str());
    if (linked == 0) {
      lock_file_ = path;
      return true;
    }
    if (err != EEXIST) return true;
    if (pid_t holder = UucpLockHolder(path)) {
      // The lock is already this process's; lock_file_ stays unset here, so this call does not
      // make Release remove it.
      if (holder == ::getpid()) return true;
      reason = Held(holder, "lock file " + path);
      return false;
    }
    ::unlink(path.c_str());  // stale: its process is gone
  }
  reason = "lock file " + path + " cannot be taken";
  return false;
}

// flock belongs to the open file description, so a second open of the device conflicts even within
// one process. Only EWOULDBLOCK counts as held by another.
bool PortLock::LockDevice(int fd, std::string& reason) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      reason = Held(FlockHolder(fd), "flock on the device");
      return false;
    }
    // A device without flock support is kept by TIOCEXCL alone.
  }
  ::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return true;
}

void PortLock::Release() {
  // Resetting fd_ and lock_file_ makes a second Release do nothing.
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    fd_ = -1;
  }
  if (!lock_file_.empty()) {
    // Only a lock that is still ours goes.
    if (UucpLockHolder(lock_file_) == ::getpid()) ::unlink(lock_file_.c_str());
    lock_file_.clear();
  }
}

std::string PortBusyReason(const std::string& device) { return Held(DeviceOpenedBy(device), "opened exclusively"); }

// Empty means no sign of use was found. The lock file is read before the device is opened, so a
// device locked that way is not touched.
std::string ProbeSerialDevice(const std::string& device, const std::string& lock_dir) {
  PortLock lock(lock_dir);
  const std::string path = lock.LockFilePath(device);
  if (pid_t holder = UucpLockHolder(path)) return Held(holder, "lock file " + path);
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // EBUSY is what open gives for a terminal another program has set to TIOCEXCL.
    if (errno == EBUSY) return PortBusyReason(device);
    return std::strerror(errno);
  }
  std::string reason;
  termios t;
  if (::tcgetattr(fd, &t) != 0) {
    reason = std::string("not a serial device (") + std::strerror(errno) + ")";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    reason = Held(FlockHolder(fd), "flock on the device");
  }
  ::close(fd);
  return reason;
}

}  // namespace cirra
