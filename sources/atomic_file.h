// Writing a file so that a reader sees the old content or the new, never
// a part: the bytes go to a temporary file beside it, are synced, and the
// temporary file is renamed over the old one.
//
// The temporary file has a fresh, unpredictable name in the target's own
// directory and is created with O_CREAT|O_EXCL|O_NOFOLLOW, so a file or
// link planted there beforehand is never opened, followed or overwritten.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace cirra::sources {

// Creates the parent directories when missing. False with the reason in
// error when anything fails (the old file is then left as it was, and no
// temporary file is left behind). Two writers of the same target must not
// run at once: use AtomicFileWriter where they could.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error);

// WriteFileAtomically with one writer at a time per target: a write waits
// for another write of the same file to end. Any thread may call Write.
class AtomicFileWriter {
 public:
  bool Write(const std::filesystem::path& file, std::string_view bytes, std::string& error);

 private:
  std::mutex mutex_;  // guards locks_
  std::map<std::filesystem::path, std::shared_ptr<std::mutex>> locks_;
};

}  // namespace cirra::sources
