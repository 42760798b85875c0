#pragma once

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
class LinuxFileSystem : public FileSystem {
 public:
  bool FileFound(std::string_view dos_name) override;
  std::unique_ptr<ReadFile> OpenRead(std::string_view dos_name) override;
  std::unique_ptr<WriteFile> Create(std::string_view dos_name) override;
  std::unique_ptr<WriteFile> CreateReplacing(std::string_view dos_name) override;
  void Delete(std::string_view dos_name) override;

  // The host path a DOS name stands for: separators turned, drive dropped,
  // each component matched case-insensitively where it does not exist as
  // written.
  static std::string HostPath(std::string_view dos_name);
};

}  // namespace cirra
