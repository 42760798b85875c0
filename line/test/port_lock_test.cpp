// The serial port lock on a pseudo-terminal, with a lock directory of the
// test's own: UUCP lock files as minicom, cu, mgetty and pppd write them,
// stale locks, flock and TIOCEXCL on the device.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "line/port_lock.h"
#include "line/serial_line.h"
#include "platform/linux_platform.h"
#include "testkit/machine.h"
#include "testkit/process.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;

struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    slave = ::ptsname(master);
  }
  ~Pty() { ::close(master); }
  int master = -1;
  std::string slave;
};

// The pid of a process that has ended.
pid_t DeadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

TEST(PortLock, LockFileIsWrittenHonouredAndRemoved) {
  testing::TempDir dir;
  Pty pty;
  PortLock lock(fs::current_path().string());
  const std::string path = lock.LockFilePath(pty.slave);
  EXPECT_EQ(fs::path(path).filename().string(), "LCK.." + pty.slave.substr(5, 3) + "_" + pty.slave.substr(9));
  PortLock named(fs::current_path().string());
  EXPECT_EQ(fs::path(named.LockFilePath("/dev/ttyUSB0")).filename(), "LCK..ttyUSB0");

  // Taken: the owner's pid in ten characters and a newline; released: gone.
  std::string why;
  ASSERT_TRUE(lock.LockName(pty.slave, why)) << why;
  EXPECT_EQ(FileText(path), LockText(::getpid()));
  lock.Release();
  EXPECT_FALSE(fs::exists(path));

  // Another live process's lock keeps the port and is left alone.
  const pid_t live = ::getppid();
  WriteBytes(path, LockText(live));
  EXPECT_FALSE(lock.LockName(pty.slave, why));
  EXPECT_NE(why.find("in use by process " + std::to_string(live)), std::string::npos) << why;
  EXPECT_EQ(FileText(path), LockText(live));
  EXPECT_NE(ProbeSerialDevice(pty.slave, fs::current_path().string()).find("process " + std::to_string(live)),
            std::string::npos);

  // A stale lock (its process is gone, or no pid can be read) is replaced.
  for (const std::string& stale : {LockText(DeadPid()), std::string("garbage\n")}) {
    WriteBytes(path, stale);
    ASSERT_TRUE(lock.LockName(pty.slave, why)) << why;
    EXPECT_EQ(FileText(path), LockText(::getpid()));
    lock.Release();
  }
  // No lock directory: the device's own locks still serve.
  PortLock nowhere((fs::current_path() / "missing").string());
  EXPECT_TRUE(nowhere.LockName(pty.slave, why));
}

TEST(PortLock, DeviceLockedByAnotherProgramNamesItsProcess) {
  testing::TempDir dir;
  Pty pty;
  testing::DeviceHolder holder(pty.slave);
  LinuxClock clock;
  SerialLine serial(clock, pty.slave, fs::current_path().string());
  EXPECT_FALSE(serial.Open());
  EXPECT_NE(serial.reason().find("in use by process " + std::to_string(holder.pid)), std::string::npos)
      << serial.reason();
  // A holder that set TIOCEXCL alone is found among the open descriptors.
  EXPECT_EQ(DeviceOpenedBy(pty.slave), holder.pid);
  EXPECT_NE(PortBusyReason(pty.slave).find("in use by process " + std::to_string(holder.pid)), std::string::npos);
  // The failed open leaves no lock file of its own behind.
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
  EXPECT_NE(ProbeSerialDevice(pty.slave, fs::current_path().string()).find(std::to_string(holder.pid)),
            std::string::npos);
}

TEST(PortLock, OpenPortKeepsOtherProgramsOut) {
  testing::TempDir dir;
  Pty pty;
  LinuxClock clock;
  {
    SerialLine serial(clock, pty.slave, fs::current_path().string());
    ASSERT_TRUE(serial.Open()) << serial.reason();
    PortLock lock(fs::current_path().string());
    EXPECT_TRUE(fs::exists(lock.LockFilePath(pty.slave)));
    // flock from another open of the device fails while the port is held.
    int other = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other < 0) {
      EXPECT_EQ(errno, EBUSY);  // TIOCEXCL (root is let through)
    } else {
      EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
      EXPECT_EQ(errno, EWOULDBLOCK);
      ::close(other);
    }
    if (::geteuid() != 0) {
      EXPECT_LT(other, 0);
    }
  }
  // Closed: everything is let go.
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
  EXPECT_EQ(ProbeSerialDevice(pty.slave, fs::current_path().string()), "");
}

}  // namespace
}  // namespace cirra::testing
