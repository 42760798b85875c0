// Keeping a serial device to this program while it has the port, the way
// the other programs of a Linux machine that share a modem do it (minicom,
// cu, mgetty, pppd):
//
//   a UUCP lock file      <lock dir>/LCK..ttyUSB0, holding the owner's
//                         process id as ten ASCII digits and a newline;
//                         one whose process is gone is stale and removed;
//   TIOCEXCL              no other open of the device while it is held;
//   flock(LOCK_EX)        on the open device, for programs that test that.
//
// The device name in the lock file's name is the path below /dev with "/"
// as "_" (LCK..ttyUSB0, LCK..pts_3). A lock directory that is missing or
// not writable is no lock: the device's own locks still keep it.
#pragma once

#include <sys/types.h>

#include <string>

namespace cirra {

inline constexpr const char* kUucpLockDir = "/var/lock";

class PortLock {
 public:
  explicit PortLock(std::string lock_dir = kUucpLockDir);
  ~PortLock();  // releases what is held
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Before the device is opened: the UUCP lock file. False, with the
  // reason naming the holder's process id, when another process holds it.
  bool LockName(const std::string& device, std::string& reason);
  // After it is opened: TIOCEXCL and flock on fd. False, with the reason,
  // when another process has it locked.
  bool LockDevice(int fd, std::string& reason);
  void Release();

  // The lock file's path for a device.
  std::string LockFilePath(const std::string& device) const;

 private:
  std::string lock_dir_;
  std::string lock_file_;  // ours; empty when none is held
  int fd_ = -1;            // the device as locked (not owned)
};

// The live process a UUCP lock file names; 0 when the file is missing,
// unreadable, or names a process that is gone.
pid_t UucpLockHolder(const std::string& lock_file);
// A process other than this one that has the device open, among those
// whose descriptors may be seen; 0 when none is found.
pid_t DeviceOpenedBy(const std::string& device);

// Why an open of the device was refused with EBUSY (another program set
// TIOCEXCL), naming that program's process id where it can be found.
std::string PortBusyReason(const std::string& device);

// Without taking anything: whether the device could be opened and locked
// now; empty when it could, else why not (naming the holder's process id
// where it is known).
std::string ProbeSerialDevice(const std::string& device, const std::string& lock_dir = kUucpLockDir);

}  // namespace cirra
