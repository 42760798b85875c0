// DOS files on Linux.
//
// Names are DOS names: a backslash is a directory separator, a drive
// prefix such as "C:" is dropped (so "C:\BULL\" is the directory /BULL/;
// "\" alone is the root directory). Where a name does not exist exactly,
// each directory on the way is searched for it case-insensitively, as DOS
// would find it. Every failure throws IoFailure with the DOS error number.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/text.h"

namespace cirra {

class ReadFile {
 public:
  virtual ~ReadFile() = default;
  // Up to n bytes into buf; 0 at the end of the file.
  virtual std::size_t Read(char* buf, std::size_t n) = 0;
};

// A file's bytes held in memory, read as a file.
class MemoryReadFile : public ReadFile {
 public:
  explicit MemoryReadFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(char* buf, std::size_t n) override;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

class WriteFile {
 public:
  virtual ~WriteFile() = default;
  // Buffered; a failure may show at a later Write, Flush or Close.
  virtual void Write(std::string_view bytes) = 0;
  // Text(prefix) + rest (cut at 255 characters) and CR LF, as one write:
  // a file that buffers puts the pieces straight into its buffer.
  virtual void WriteLine(std::string_view prefix, std::string_view rest);
  virtual void Flush() = 0;
  // Flushes and closes; a file made by CreateReplacing takes its name now.
  // A file destroyed without Close is flushed (a replacing one is dropped).
  virtual void Close() = 0;
};

// Files that take their names all at once: a bulletin set, which callers
// must see whole, tonight's or yesterday's, never half of each.
//
// Each file is written under a temporary name beside the file it replaces;
// its Close completes it but gives it no name. Commit makes every completed
// file durable with one sync, renames each over its name in the order they
// were created, and syncs the directories. A name is resolved (case-
// insensitively, as every name) at its rename, so two files of one name
// that differs only in case end as one file, the later one. A name that is
// a symbolic link keeps the link: the file it points to is replaced.
// A failure part-way leaves every file not yet renamed as it was; a set
// destroyed without Commit drops its temporary files.
//
// A file made with NameCase::kAsWritten takes its own name (the last part
// of its path) exactly as written: an entry whose name differs from it only
// in case is the same file under its old spelling, and is removed once the
// file has taken the new one. An entry of that kind that is a symbolic link
// is kept, and replaced through, as any linked name is.
enum class NameCase : unsigned char { kAsFound, kAsWritten };

class ReplacementSet {
 public:
  virtual ~ReplacementSet() = default;
  std::unique_ptr<WriteFile> Create(std::string_view dos_name) { return DoCreate(dos_name, NameCase::kAsFound); }
  std::unique_ptr<WriteFile> Create(std::string_view dos_name, NameCase name_case) {
    return DoCreate(dos_name, name_case);
  }
  virtual void Commit() = 0;

 protected:
  virtual std::unique_ptr<WriteFile> DoCreate(std::string_view dos_name, NameCase name_case) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A directory entry of that name exists (a file or a directory).
  virtual bool FileFound(std::string_view dos_name) = 0;
  virtual std::unique_ptr<ReadFile> OpenRead(std::string_view dos_name) = 0;
  // Created empty and fresh: an earlier file or link of the name is
  // removed first, so nothing is ever written through a planted link.
  virtual std::unique_ptr<WriteFile> Create(std::string_view dos_name) = 0;
  // Written under a temporary name in the same directory and renamed over
  // the name at Close, so a failure leaves the earlier file intact.
  virtual std::unique_ptr<WriteFile> CreateReplacing(std::string_view dos_name) = 0;
  virtual void Delete(std::string_view dos_name) = 0;
  // An empty set of files to be replaced together.
  virtual std::unique_ptr<ReplacementSet> CreateSet() = 0;
  // Throws IoFailure unless the name is a directory files can be made in,
  // with the error a file made there would get (3 path not found, 5 access
  // denied, 150 write-protected).
  virtual void CheckWritableDirectory(std::string_view dos_name) = 0;
};

// Writes the line and CR LF.
void WriteTextLine(WriteFile& file, std::string_view line);
// WriteTextLine of Text(prefix) + rest (cut at 255 characters), without
// building the joined text.
void WriteTextLine(WriteFile& file, std::string_view prefix, std::string_view rest);

}  // namespace cirra
