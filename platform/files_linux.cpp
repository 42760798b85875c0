#include "platform/files_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/stop.h"

namespace cirra {
namespace {

constexpr std::size_t kWriteBuffer = 64 * 1024;

// The name as the console shows it (CP437, as the program holds it).
std::string Printable(std::string_view dos_name) { return std::string(dos_name); }

[[noreturn]] void Fail(int err, bool writing, const char* op, std::string_view dos_name) {
  throw IoFailure(DosErrorFromErrno(err, writing), std::string(op) + " " + Printable(dos_name));
}

// ENOENT is "path not found" (3) when the directory itself is missing.
[[noreturn]] void FailOpen(int err, bool writing, const char* op, std::string_view dos_name,
                           const std::string& path) {
  if (err == ENOENT) {
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st;
      std::string dir = path.substr(0, slash);
      if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) err = ENOTDIR;
    }
  }
  Fail(err, writing, op, dos_name);
}

// The directory entry of dir that equals name ignoring case, or name itself.
std::string MatchInDirectory(const std::string& dir, const std::string& name) {
  std::string probe = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  struct stat st;
  if (::lstat(probe.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

void WriteAll(int fd, const char* p, std::size_t n, std::string_view name) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail(errno, true, "write", name);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

class LinuxReadFile : public ReadFile {
 public:
  LinuxReadFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~LinuxReadFile() override { ::close(fd_); }
  std::size_t Read(char* buf, std::size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) Fail(errno, false, "read", name_);
    }
  }

 private:
  int fd_;
  std::string name_;
};

class LinuxWriteFile : public WriteFile {
 public:
  // With a final_path the file is written at path and renamed at Close.
  LinuxWriteFile(int fd, std::string name, std::string path, std::string final_path)
      : fd_(fd), name_(std::move(name)), path_(std::move(path)), final_path_(std::move(final_path)) {
    buf_.reserve(kWriteBuffer);
  }
  ~LinuxWriteFile() override {
    if (fd_ < 0) return;
    if (final_path_.empty()) {
      try {
        Flush();
      } catch (const IoFailure&) {
        // Already unwinding or closing: nothing more can be done here.
      }
      ::close(fd_);
    } else {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  void Write(std::string_view bytes) override {
    if (buf_.size() + bytes.size() > kWriteBuffer) {
      Flush();
      if (bytes.size() >= kWriteBuffer) {
        WriteAll(fd_, bytes.data(), bytes.size(), name_);
        return;
      }
    }
    buf_.append(bytes);
  }
  void Flush() override {
    if (buf_.empty()) return;
    std::string pending;
    pending.swap(buf_);
    buf_.reserve(kWriteBuffer);
    WriteAll(fd_, pending.data(), pending.size(), name_);
  }
  void Close() override {
    if (fd_ < 0) return;
    Flush();
    if (!final_path_.empty() && ::fsync(fd_) != 0) Fail(errno, true, "write", name_);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      int err = errno;
      if (!final_path_.empty()) ::unlink(path_.c_str());
      Fail(err, true, "close", name_);
    }
    if (!final_path_.empty() && ::rename(path_.c_str(), final_path_.c_str()) != 0) {
      int err = errno;
      ::unlink(path_.c_str());
      Fail(err, true, "rename", name_);
    }
  }

 private:
  int fd_;
  std::string name_, path_, final_path_;
  std::string buf_;
};

}  // namespace

int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case EEXIST: case ETXTBSY: case EBUSY: return 5;
    case EBADF: return 6;
    case EROFS: return 150;
    case ENODEV: case ENXIO: return 152;
    case ENOSPC: case EDQUOT: case EFBIG: return 101;
    case EIO: return writing ? 101 : 100;
    default: return writing ? 101 : 100;
  }
}

std::string LinuxFileSystem::HostPath(std::string_view dos_name) {
  std::string name(dos_name);
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string out;
  std::size_t i = 0;
  if (!name.empty() && name[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i <= name.size()) {
    std::size_t slash = name.find('/', i);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(i, slash - i);
    if (!part.empty()) {
      std::string matched = (part == "." || part == "..") ? part : MatchInDirectory(out, part);
      if (!out.empty() && out.back() != '/') out += '/';
      out += matched;
    }
    if (slash == name.size()) {
      if (!name.empty() && name.back() == '/' && !out.empty() && out.back() != '/') out += '/';
      break;
    }
    i = slash + 1;
  }
  return out;
}

bool LinuxFileSystem::FileFound(std::string_view dos_name) {
  if (dos_name.empty()) return false;
  struct stat st;
  return ::stat(HostPath(dos_name).c_str(), &st) == 0;
}

std::unique_ptr<ReadFile> LinuxFileSystem::OpenRead(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (path.empty()) Fail(ENOENT, false, "open", dos_name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailOpen(errno, false, "open", dos_name, path);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(EACCES, false, "open", dos_name);
  }
  return std::make_unique<LinuxReadFile>(fd, Printable(dos_name));
}

std::unique_ptr<WriteFile> LinuxFileSystem::Create(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (path.empty() || path.back() == '/') Fail(ENOENT, true, "create", dos_name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) FailOpen(errno, true, "create", dos_name, path);
  return std::make_unique<LinuxWriteFile>(fd, Printable(dos_name), path, std::string());
}

std::unique_ptr<WriteFile> LinuxFileSystem::CreateReplacing(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (path.empty() || path.back() == '/') Fail(ENOENT, true, "create", dos_name);
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(EISDIR, true, "create", dos_name);
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, ".cirra-%08x.tmp", static_cast<unsigned>(rd()));
    std::string temp = dir + tmp;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::make_unique<LinuxWriteFile>(fd, Printable(dos_name), temp, path);
    if (errno != EEXIST) FailOpen(errno, true, "create", dos_name, path);
  }
  Fail(EEXIST, true, "create", dos_name);
}

void LinuxFileSystem::Delete(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (path.empty()) Fail(ENOENT, true, "delete", dos_name);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(EACCES, true, "delete", dos_name);
  if (::unlink(path.c_str()) != 0) FailOpen(errno, true, "delete", dos_name, path);
}

}  // namespace cirra
