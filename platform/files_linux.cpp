#include "platform/files_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/kit.h"
#include "platform/stop.h"
#include "platform/write_all.h"

namespace cirra {
namespace {

// Under the size from which the C library maps each allocation anew, so
// the buffers of many files come from the heap; a bulletin of up to this
// size takes one write.
constexpr std::size_t kWriteBuffer = 96 * 1024;
// A write of at least this much goes straight from the caller's memory to
// the file, with what the buffer holds before it in the same call.
constexpr std::size_t kDirectWrite = 32 * 1024;
// How often a fresh file's name is cleared before its creation gives up.
constexpr int kFreshAttempts = 3;

// The file as messages name it: the DOS name as the program holds it and
// the Linux path it resolved to, "C:\BULL\MIA.ASC (/BULL/MIA.ASC)".
std::string Shown(std::string_view dos_name, const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) full = std::string(cwd) + (full.empty() ? "" : "/") + full;
  }
  return std::string(dos_name) + " (" + full + ")";
}

[[noreturn]] void Fail(int err, bool writing, const char* op, std::string_view shown) {
  throw IoFailure(DosErrorFromErrno(err, writing), std::string(op) + " " + std::string(shown));
}

// ENOENT is "path not found" (3) when the directory itself is missing.
[[noreturn]] void FailOpen(int err, bool writing, const char* op, std::string_view dos_name, const std::string& path) {
  if (err == ENOENT) {
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st;
      std::string dir = path.substr(0, slash);
      if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) err = ENOTDIR;
    }
  }
  Fail(err, writing, op, Shown(dos_name, path));
}

// What identifies the state of a directory's entries. Any entry added,
// removed or renamed moves the change times; the identity catches a
// directory replaced by another of the same name (or a changed current
// directory), the size a change within one timestamp tick on the many file
// systems whose directory size follows its entries. On Linux 6.13 and later
// the common local file systems give a change after a stat a fresh
// fine-grained time, which closes that gap as well.
struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};

  bool operator==(const DirStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::optional<DirStamp> StampOf(const std::string& dir) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return DirStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// Names compare as DOS (and strcasecmp in the C locale) compares them:
// ASCII letters without case, every other byte as it is.
std::string Folded(std::string_view name) { return LowerString(name); }

// A host path split into the directory as HostPath spells it ("" for the
// current one, "/" for the root) and the last component.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

class LinuxFileSystem::Listings {
 public:
  // The entry of dir that is name as written, else one that equals it
  // ignoring case, else name itself. With `found`, the lstat of what it
  // matched (st_mode 0: nothing does).
  // With `change`, a match that had to look at the listing also stands
  // for Before(dir) of a change made at once (the stamp just taken is
  // the one Before would take); change->dir stays empty when it did not.
  struct Pending;
  std::string Match(const std::string& dir, const std::string& name, struct stat* found = nullptr,
                    Pending* change = nullptr) {
    std::string probe = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
    struct stat st;
    if (::lstat(probe.c_str(), &st) == 0) {
      if (found != nullptr) *found = st;
      return name;
    }
    if (found != nullptr) found->st_mode = 0;
    std::optional<DirStamp> now = StampOf(dir);
    if (!now) {
      listings_.erase(dir);
      return name;
    }
    auto it = listings_.find(dir);
    if (it == listings_.end() || !(it->second.stamp == *now)) it = Read(dir, *now);
    if (it == listings_.end()) return name;
    if (change != nullptr) *change = Pending{dir, it->second.stamp == *now, true};
    auto entry = it->second.entries.find(Folded(name));
    if (entry == it->second.entries.end()) return name;
    if (found != nullptr) {
      probe = dir.empty() ? entry->second : (dir == "/" ? "/" + entry->second : dir + "/" + entry->second);
      if (::lstat(probe.c_str(), found) != 0) found->st_mode = 0;
    }
    return entry->second;
  }

  // A change the file system makes to dir's entries is bracketed by
  // Before and After. A listing that was current before the change takes
  // the change and the new stamp; any other listing of dir is dropped.
  struct Pending {
    std::string dir;
    bool tracked = false;
    bool taken = false;  // filled in by Match
  };
  Pending Before(const std::string& dir) {
    Pending p{dir, false};
    auto it = listings_.find(dir);
    if (it == listings_.end()) return p;
    std::optional<DirStamp> now = StampOf(dir);
    if (now && it->second.stamp == *now) p.tracked = true;
    else listings_.erase(it);
    return p;
  }
  // After a change that succeeded: added and removed are entry names ("" for none).
  void After(const Pending& p, const std::string& added, const std::string& removed) { After(p, {{added, removed}}); }
  // The same for several changes made one after the other.
  void After(const Pending& p, const std::vector<std::pair<std::string, std::string>>& changes) {
    if (!p.tracked) return;
    auto it = listings_.find(p.dir);
    if (it == listings_.end()) return;
    std::optional<DirStamp> now = StampOf(p.dir);
    if (!now) {
      listings_.erase(it);
      return;
    }
    Listing& l = it->second;
    for (const auto& [added, removed] : changes) {
      if (!removed.empty()) Remove(l, removed);
      if (!added.empty()) Add(l, added);
    }
    l.stamp = *now;
  }

 private:
  struct Listing {
    DirStamp stamp;
    // Folded name to the entry's own name; of names that differ only in
    // case, any one may answer, as the order of a directory read decides.
    std::unordered_multimap<std::string, std::string> entries;
  };

  // The stamp is taken before the read: a change during it leaves the
  // listing stale and it is read again at the next use.
  std::unordered_map<std::string, Listing>::iterator Read(const std::string& dir, const DirStamp& stamp) {
    listings_.erase(dir);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return listings_.end();
    Listing l{stamp, {}};
    while (dirent* e = ::readdir(d)) {
      std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      l.entries.emplace(Folded(n), std::string(n));
    }
    ::closedir(d);
    return listings_.emplace(dir, std::move(l)).first;
  }

  static void Add(Listing& l, const std::string& name) {
    std::string key = Folded(name);
    auto [b, e] = l.entries.equal_range(key);
    for (auto i = b; i != e; ++i)
      if (i->second == name) return;
    l.entries.emplace(std::move(key), name);
  }

  static void Remove(Listing& l, const std::string& name) {
    auto [b, e] = l.entries.equal_range(Folded(name));
    for (auto i = b; i != e; ++i)
      if (i->second == name) {
        l.entries.erase(i);
        return;
      }
  }

  std::unordered_map<std::string, Listing> listings_;
};

struct LinuxFileSystem::LastPart {
  struct stat found {};      // st_mode 0: nothing has the name
  Listings::Pending looked;  // Match's stand-in for Before, when it read the listing
};

namespace {

struct FileName;
void WriteAll(int fd, const char* p, std::size_t n, const FileName& name);

// The DOS name and the path it resolved to, made into the message's form
// only when a failure is reported.
struct FileName {
  std::string dos_name, path;
  std::string Shown() const { return cirra::Shown(dos_name, path); }
};

class LinuxReadFile : public ReadFile {
 public:
  LinuxReadFile(int fd, FileName name) : fd_(fd), name_(std::move(name)) {}
  ~LinuxReadFile() override { ::close(fd_); }
  std::size_t Read(char* buf, std::size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) Fail(errno, false, "read", name_.Shown());
    }
  }

 private:
  int fd_;
  FileName name_;
};

void WriteAll(int fd, const char* p, std::size_t n, const FileName& name) {
  if (int error = cirra::WriteAll(fd, std::string_view(p, n)); error != 0) Fail(error, true, "write", name.Shown());
}

void WriteAll(int fd, std::string_view first, std::string_view second, const FileName& name) {
  if (int error = cirra::WriteAll(fd, first, second); error != 0) Fail(error, true, "write", name.Shown());
}

// n bytes of a line (at most 255) in moves of sixteen, eight or four, the
// last one ending at the piece's end: the many short copies of a file
// written line by line without a call each.
inline void CopyLinePiece(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else {
    CopyShort(to, from, n);
  }
}

class LinuxWriteFile : public WriteFile {
 public:
  using Listings = LinuxFileSystem::Listings;
  // With a final_path the file is written at path and renamed at Close.
  LinuxWriteFile(int fd, FileName name, std::string path, std::string final_path, std::shared_ptr<Listings> listings)
      : fd_(fd),
        name_(std::move(name)),
        path_(std::move(path)),
        final_path_(std::move(final_path)),
        listings_(std::move(listings)),
        buf_(std::make_unique_for_overwrite<char[]>(kWriteBuffer)) {}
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
      DropTemporary();
    }
  }
  void Write(std::string_view bytes) override {
    if (bytes.size() < kDirectWrite && held_ + bytes.size() <= kWriteBuffer) {
      if (!bytes.empty()) std::memcpy(buf_.get() + held_, bytes.data(), bytes.size());
      held_ += bytes.size();
      return;
    }
    // What is held goes first, in the same call; the buffer is emptied
    // even when the write fails, as by Flush.
    const std::string_view held(buf_.get(), held_);
    held_ = 0;
    WriteAll(fd_, held, bytes, name_);
  }
  // The pieces go straight into the buffer.
  void WriteLine(std::string_view prefix, std::string_view rest) override {
    const std::size_t p_size = std::min(prefix.size(), Text::kMax);
    const std::size_t r_size = std::min(rest.size(), Text::kMax - p_size);
    prefix = {prefix.data(), p_size};
    rest = {rest.data(), r_size};
    const std::size_t n = p_size + r_size;
    if (held_ + n + 2 > kWriteBuffer) Flush();
    char* p = buf_.get() + held_;
    CopyLinePiece(p, prefix.data(), prefix.size());
    CopyLinePiece(p + prefix.size(), rest.data(), rest.size());
    p[n] = '\r';
    p[n + 1] = '\n';
    held_ += n + 2;
  }
  void Flush() override {
    if (held_ == 0) return;
    // The buffer is emptied even when the write fails, so nothing is
    // written twice by a later flush.
    const std::size_t n = held_;
    held_ = 0;
    WriteAll(fd_, buf_.get(), n, name_);
  }
  // Set true by a Close that succeeded (a bulletin set's member).
  void MarkCompleteAtClose(bool* complete) { complete_ = complete; }
  void Close() override {
    if (fd_ < 0) return;
    Flush();
    if (!final_path_.empty() && ::fsync(fd_) != 0) Fail(errno, true, "write", name_.Shown());
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      int err = errno;
      if (!final_path_.empty()) DropTemporary();
      Fail(err, true, "close", name_.Shown());
    }
    if (complete_ != nullptr) *complete_ = true;
    if (final_path_.empty()) return;
    auto [dir, temp] = SplitPath(path_);
    Listings::Pending change = listings_->Before(dir);
    if (::rename(path_.c_str(), final_path_.c_str()) != 0) {
      int err = errno;
      DropTemporary();
      Fail(err, true, "rename", name_.Shown());
    }
    listings_->After(change, SplitPath(final_path_).second, temp);
  }

 private:
  void DropTemporary() {
    auto [dir, temp] = SplitPath(path_);
    Listings::Pending change = listings_->Before(dir);
    if (::unlink(path_.c_str()) == 0) listings_->After(change, std::string(), temp);
  }

  int fd_;
  FileName name_;
  std::string path_, final_path_;
  bool* complete_ = nullptr;
  std::shared_ptr<Listings> listings_;
  std::unique_ptr<char[]> buf_;  // kWriteBuffer bytes, held_ of them written to
  std::size_t held_ = 0;
};

}  // namespace

int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY: return 5;
    case EBADF: return 6;
    case EROFS: return 150;
    case ENODEV:
    case ENXIO: return 152;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EIO: return writing ? 101 : 100;
    default: return writing ? 101 : 100;
  }
}

LinuxFileSystem::LinuxFileSystem() : listings_(std::make_shared<Listings>()), temp_names_(std::random_device()()) {
  // A write past the file-size limit (RLIMIT_FSIZE) then fails with EFBIG
  // and ends the run as a disk write error of its file, instead of the
  // signal killing the program mid-write with the terminal left raw.
  ::signal(SIGXFSZ, SIG_IGN);
}
LinuxFileSystem::~LinuxFileSystem() = default;

namespace {

// The DOS name as a Linux path, as written: the drive dropped, the
// separators turned. When that path exists it is the one HostPath gives.
std::string PlainPath(std::string_view dos_name) {
  std::string name(dos_name);
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace

std::string LinuxFileSystem::HostPath(std::string_view dos_name) { return HostPath(dos_name, nullptr); }

std::string LinuxFileSystem::HostPath(std::string_view dos_name, LastPart* last) {
  const std::string name = PlainPath(dos_name);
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
      const bool final_part = slash == name.size() && last != nullptr && part != "." && part != "..";
      std::string matched = (part == "." || part == "..") ? part
                            : final_part                  ? listings_->Match(out, part, &last->found, &last->looked)
                                                          : listings_->Match(out, part);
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

// A name that exists as written is opened at once; only one that does not
// is looked up without regard to case.
std::unique_ptr<ReadFile> LinuxFileSystem::OpenRead(std::string_view dos_name) {
  std::string path = PlainPath(dos_name);
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    path = HostPath(dos_name);
    if (path.empty()) Fail(ENOENT, false, "open", Shown(dos_name, path));
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailOpen(errno, false, "open", dos_name, path);
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(EACCES, false, "open", Shown(dos_name, path));
  }
  return std::make_unique<LinuxReadFile>(fd, FileName{std::string(dos_name), std::move(path)});
}

// The name is resolved once: what the lookup saw of it (there or not, and
// the directory as it was looked at) serves the first attempt.
std::unique_ptr<WriteFile> LinuxFileSystem::Create(std::string_view dos_name) {
  LastPart last;
  std::string path = HostPath(dos_name, &last);
  if (path.empty() || path.back() == '/') Fail(ENOENT, true, "create", Shown(dos_name, path));
  auto [dir, leaf] = SplitPath(path);
  Listings::Pending change = last.looked.taken && last.looked.dir == dir ? last.looked : listings_->Before(dir);
  // Made fresh: whatever holds the name is removed and a new file made in
  // its place. A link planted under the name is replaced, never followed,
  // and another name linked to the old file keeps its contents.
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    struct stat st = last.found;
    if (attempt == 0 ? st.st_mode != 0 : ::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) Fail(EISDIR, true, "create", Shown(dos_name, path));
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno, true, "create", Shown(dos_name, path));
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Another program made the name again in between: take it away again,
    // a few times, then give up as DOS would on a name it cannot have.
    if (fd < 0 && (errno != EEXIST || attempt >= kFreshAttempts)) FailOpen(errno, true, "create", dos_name, path);
  }
  listings_->After(change, leaf, std::string());
  return std::make_unique<LinuxWriteFile>(fd, FileName{std::string(dos_name), path}, path, std::string(), listings_);
}

std::unique_ptr<WriteFile> LinuxFileSystem::CreateReplacing(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (path.empty() || path.back() == '/') Fail(ENOENT, true, "create", Shown(dos_name, path));
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(EISDIR, true, "create", Shown(dos_name, path));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, ".cirra-%08x.tmp", static_cast<unsigned>(temp_names_()));
    std::string temp = dir + tmp;
    Listings::Pending change = listings_->Before(SplitPath(temp).first);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      listings_->After(change, tmp, std::string());
      return std::make_unique<LinuxWriteFile>(fd, FileName{std::string(dos_name), path}, temp, path, listings_);
    }
    if (errno != EEXIST) FailOpen(errno, true, "create", dos_name, path);
  }
  Fail(EEXIST, true, "create", Shown(dos_name, path));
}

// As written first, then looked up without regard to case. A directory
// is refused by unlink itself (EISDIR: access denied).
void LinuxFileSystem::Delete(std::string_view dos_name) {
  auto unlink_path = [&](const std::string& path) {
    auto [dir, leaf] = SplitPath(path);
    Listings::Pending change = listings_->Before(dir);
    if (::unlink(path.c_str()) != 0) return errno;
    listings_->After(change, std::string(), leaf);
    return 0;
  };
  std::string path = PlainPath(dos_name);
  int err = path.empty() ? ENOENT : unlink_path(path);
  if (err == ENOENT || err == ENOTDIR) {
    path = HostPath(dos_name);
    if (path.empty()) Fail(ENOENT, true, "delete", Shown(dos_name, path));
    err = unlink_path(path);
  }
  if (err != 0) FailOpen(err, true, "delete", dos_name, path);
}

// The bulletin set: written beside the files it replaces, renamed together.
namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in a path

std::string JoinPath(const std::string& dir, const std::string& leaf) {
  if (dir.empty()) return leaf;
  return dir == "/" ? "/" + leaf : dir + "/" + leaf;
}

// The file a path stands for once its symbolic links are followed: the
// path itself when it is no link (or nothing yet), else the end of the
// chain, which need not exist yet.
std::string FollowLinks(std::string path, std::string_view dos_name) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::array<char, PATH_MAX> buf;
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) Fail(errno, true, "create", dos_name);
    if (static_cast<std::size_t>(n) == buf.size()) Fail(ENAMETOOLONG, true, "create", dos_name);
    std::string target(buf.data(), static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : JoinPath(SplitPath(path).first, target);
  }
  Fail(ELOOP, true, "create", dos_name);
}

void SyncDirectory(const std::string& dir, bool whole_file_system, std::string_view dos_name) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(errno, true, "write", dos_name);
  const int rc = whole_file_system ? ::syncfs(fd) : ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) Fail(err, true, "write", dos_name);
}

// The last part of a DOS name as written, with no drive prefix.
std::string WrittenLeaf(std::string_view dos_name) {
  const std::size_t slash = dos_name.find_last_of("\\/");
  if (slash != std::string_view::npos) return std::string(dos_name.substr(slash + 1));
  if (dos_name.size() >= 2 && dos_name[1] == ':') return std::string(dos_name.substr(2));
  return std::string(dos_name);
}

class LinuxReplacementSet : public ReplacementSet {
 public:
  using Listings = LinuxFileSystem::Listings;
  LinuxReplacementSet(LinuxFileSystem& fs, std::shared_ptr<Listings> listings)
      : fs_(fs), listings_(std::move(listings)), temp_names_(std::random_device()()) {}
  ~LinuxReplacementSet() override {
    for (const auto& m : members_)
      if (!m->renamed) DropTemporary(m->temp);
  }

  // The name is resolved here, once: the file it will replace (a link's
  // end), or the file it will make. A later member whose name differs
  // only in case finds the file an earlier one makes, as it would on disk
  // once that one has taken its name. Under NameCase::kAsWritten a file
  // found under another spelling is replaced by one of the written name
  // and removed when the new one has taken it.
  std::unique_ptr<WriteFile> DoCreate(std::string_view dos_name, NameCase name_case) override {
    struct stat st;
    Listings::Pending looked;
    std::string path = HostPathOf(dos_name, st, &looked);
    if (path.empty() || path.back() == '/') Fail(ENOENT, true, "create", Shown(dos_name, path));
    const bool exists = st.st_mode != 0;
    const bool is_link = exists && S_ISLNK(st.st_mode);
    if (exists && S_ISDIR(st.st_mode)) Fail(EISDIR, true, "create", Shown(dos_name, path));
    if (is_link && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      Fail(EISDIR, true, "create", Shown(dos_name, path));
    bool made_by_earlier = false;
    if (auto earlier = names_.find(Folded(path)); !exists && earlier != names_.end()) {
      path = earlier->second;
      made_by_earlier = true;
    }
    const bool plain_file = made_by_earlier || (exists && !is_link);
    const std::string written = JoinPath(SplitPath(path).first, WrittenLeaf(dos_name));
    std::string target = is_link ? FollowLinks(path, dos_name) : path;
    std::string old_spelling;
    if (name_case == NameCase::kAsWritten && plain_file && written != path) {
      old_spelling = path;
      target = written;
    }
    names_[Folded(path)] = old_spelling.empty() ? path : written;
    // Beside the file that will be replaced, so the rename stays within
    // its file system.
    const std::string dir = SplitPath(target).first;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char tmp[32];
      std::snprintf(tmp, sizeof tmp, ".cirra-%08x.tmp", static_cast<unsigned>(temp_names_()));
      const std::string temp = JoinPath(dir, tmp);
      // The directory's listing was just looked at when the name was
      // matched there: that look stands for this one.
      Listings::Pending change = looked.taken && looked.dir == dir ? looked : listings_->Before(dir);
      looked.taken = false;
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        listings_->After(change, tmp, std::string());
        auto m = std::make_unique<Member>(Member{std::string(dos_name), temp, target, old_spelling});
        // A member is written and closed as any file; its Close marks it complete.
        auto file = std::make_unique<LinuxWriteFile>(fd, FileName{std::string(dos_name), path}, temp, std::string(),
                                                     listings_);
        file->MarkCompleteAtClose(&m->complete);
        members_.push_back(std::move(m));
        return file;
      }
      if (errno != EEXIST) FailOpen(errno, true, "create", dos_name, path);
    }
    Fail(EEXIST, true, "create", Shown(dos_name, path));
  }

  void Commit() override {
    // One sync point for the data of every file: each file system that
    // holds temporaries is synced once, not each file.
    std::vector<std::string> directories;  // of the completed members, in order
    for (const auto& m : members_)
      if (m->complete) {
        const std::string dir = SplitPath(m->temp).first;
        if (std::find(directories.begin(), directories.end(), dir) == directories.end()) directories.push_back(dir);
      }
    std::vector<dev_t> synced;
    for (const auto& dir : directories) {
      struct stat st;
      if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) Fail(errno, true, "write", dir);
      if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
      SyncDirectory(dir, true, dir);
      synced.push_back(st.st_dev);
    }
    // The renames, in the order the files were made; each directory's
    // listing takes them all at once.
    std::vector<Renames> renames;
    for (const auto& dir : directories) renames.push_back(Renames{dir, listings_->Before(dir), {}});
    auto settle = [&] {
      for (const auto& r : renames) listings_->After(r.pending, r.changes);
    };
    for (const auto& m : members_) {
      if (!m->complete) continue;
      auto [dir, temp_leaf] = SplitPath(m->temp);
      // (The binding is named again for the lambda: clang 14 cannot capture one.)
      Renames& r = *std::find_if(renames.begin(), renames.end(), [&d = dir](const Renames& x) { return x.dir == d; });
      if (::rename(m->temp.c_str(), m->target.c_str()) != 0) {
        const int err = errno;
        settle();
        FailOpen(err, true, "rename", m->dos_name, m->target);
      }
      m->renamed = true;
      r.changes.emplace_back(SplitPath(m->target).second, temp_leaf);
      if (!m->old_spelling.empty()) {
        if (::unlink(m->old_spelling.c_str()) == 0) {
          r.changes.emplace_back(std::string(), SplitPath(m->old_spelling).second);
        } else if (errno != ENOENT) {
          const int err = errno;
          settle();
          FailOpen(err, true, "delete", m->dos_name, m->old_spelling);
        }
      }
    }
    settle();
    for (const auto& dir : directories) SyncDirectory(dir, false, dir);
  }

 private:
  struct Member {
    std::string dos_name, temp, target;
    std::string old_spelling;  // removed once the file has taken its name
    bool complete = false, renamed = false;
  };
  struct Renames {
    std::string dir;
    Listings::Pending pending;
    std::vector<std::pair<std::string, std::string>> changes;  // added, removed
  };

  // HostPath, with each directory of the set's names resolved once, and
  // the lstat of the file (st_mode 0 when there is none).
  std::string HostPathOf(std::string_view dos_name, struct stat& st, Listings::Pending* looked) {
    const std::size_t sep = dos_name.find_last_of("\\/");
    const std::string plain = PlainPath(dos_name);
    const std::size_t slash = plain.rfind('/');
    auto whole = [&] {
      std::string path = fs_.HostPath(dos_name);
      if (path.empty() || ::lstat(path.c_str(), &st) != 0) st.st_mode = 0;
      return path;
    };
    if (sep == std::string_view::npos || slash == std::string::npos) return whole();
    const std::string dos_dir(dos_name.substr(0, sep + 1));
    auto it = directories_.find(dos_dir);
    if (it == directories_.end()) {
      std::string dir = fs_.HostPath(dos_dir);
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      it = directories_.emplace(dos_dir, std::move(dir)).first;
    }
    const std::string leaf = plain.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return whole();
    return JoinPath(it->second, listings_->Match(it->second, leaf, &st, looked));
  }

  void DropTemporary(const std::string& temp) {
    auto [dir, leaf] = SplitPath(temp);
    Listings::Pending change = listings_->Before(dir);
    if (::unlink(temp.c_str()) == 0) listings_->After(change, std::string(), leaf);
  }

  LinuxFileSystem& fs_;
  std::shared_ptr<Listings> listings_;
  std::minstd_rand temp_names_;
  std::vector<std::unique_ptr<Member>> members_;
  std::unordered_map<std::string, std::string> directories_;  // DOS directory to host path
  // Folded name to the name as the members so far leave it.
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<ReplacementSet> LinuxFileSystem::CreateSet() {
  return std::make_unique<LinuxReplacementSet>(*this, listings_);
}

}  // namespace cirra

namespace cirra {

void LinuxFileSystem::CheckWritableDirectory(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (path.empty()) path = "/";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    Fail(errno == ENOENT ? ENOTDIR : errno, true, "bulletin path", Shown(dos_name, path));
  if (!S_ISDIR(st.st_mode)) Fail(ENOTDIR, true, "bulletin path", Shown(dos_name, path));
  if (::access(path.c_str(), W_OK | X_OK) != 0) Fail(errno, true, "bulletin path", Shown(dos_name, path));
}

}  // namespace cirra
