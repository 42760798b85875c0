#pragma once

#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace cirra {

// DOS error number for an errno value (2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 100 disk read
// error, 101 disk write error (also a full disk), 150 disk write-protected,
// 152 drive not ready; anything else 5 when it reads as a refusal, else 101).
int DosErrorFromErrno(int err, bool writing);

// The files of the current directory and below, with DOS names.
//
// A name that does not exist as written is looked up case-insensitively in
// a listing of its directory. Listings are kept per directory and checked
// against the directory's identity, size and change times at every use, so
// files added or removed by other programs are seen; the file system's own
// creates, renames and deletes update the listing in place, so writing many
// new files into one directory reads that directory once, not once a file.
// Making one ignores SIGXFSZ, so that a write past the file-size limit
// fails as a disk write error (101); it stays ignored when the file
// system goes, for the rest of the process.
class LinuxFileSystem : public FileSystem {
 public:
  LinuxFileSystem();
  ~LinuxFileSystem() override;
  LinuxFileSystem(const LinuxFileSystem&) = delete;
  LinuxFileSystem& operator=(const LinuxFileSystem&) = delete;

  bool FileFound(std::string_view dos_name) override;
  std::unique_ptr<ReadFile> OpenRead(std::string_view dos_name) override;
  std::unique_ptr<WriteFile> Create(std::string_view dos_name) override;
  std::unique_ptr<WriteFile> CreateReplacing(std::string_view dos_name) override;
  void Delete(std::string_view dos_name) override;
  std::unique_ptr<ReplacementSet> CreateSet() override;
  void CheckWritableDirectory(std::string_view dos_name) override;

  // The host path a DOS name stands for: separators turned, drive dropped,
  // each component matched case-insensitively where it does not exist as
  // written.
  std::string HostPath(std::string_view dos_name);

  class Listings;
  // What resolving a name's last part saw of it (files_linux.cpp).
  struct LastPart;

 private:
  std::string HostPath(std::string_view dos_name, LastPart* last);
  // Shared with the open write files, whose Close renames into a directory.
  std::shared_ptr<Listings> listings_;
  // Temporary names; O_EXCL settles any clash.
  std::minstd_rand temp_names_;
};

}  // namespace cirra
