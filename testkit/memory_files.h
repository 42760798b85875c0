// A file system in memory for the tests and fuzz targets that need no disk:
// names are found without regard to case, as DOS finds them; a replacing
// create puts its bytes in place only at Close.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "console/kit.h"
#include "platform/files.h"
#include "platform/stop.h"

namespace cirra::testing {

class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;

  bool FileFound(std::string_view name) override { return files.contains(Key(name)); }
  std::unique_ptr<ReadFile> OpenRead(std::string_view name) override {
    auto it = files.find(Key(name));
    if (it == files.end()) throw IoFailure(2, "open");
    return std::make_unique<MemoryReadFile>(it->second);
  }
  std::unique_ptr<WriteFile> Create(std::string_view name) override {
    files[Key(name)].clear();
    return std::make_unique<Writer>(&files[Key(name)], nullptr);
  }
  std::unique_ptr<WriteFile> CreateReplacing(std::string_view name) override {
    return std::make_unique<Writer>(nullptr, &files[Key(name)]);
  }
  void Delete(std::string_view name) override {
    if (files.erase(Key(name)) == 0) throw IoFailure(2, "delete");
  }
  std::unique_ptr<ReplacementSet> CreateSet() override { return std::make_unique<Set>(*this); }
  void CheckWritableDirectory(std::string_view) override {}

 private:
  static std::string Key(std::string_view name) { return UpperText(Text(name)).str(); }

  // Kept aside until Commit, then put in under the names in order.
  class Set : public ReplacementSet {
   public:
    explicit Set(MemoryFileSystem& fs) : fs_(fs) {}
    // Names are keyed as DOS finds them, whatever the case asked for.
    std::unique_ptr<WriteFile> DoCreate(std::string_view name, NameCase) override {
      members_.emplace_back(Key(name), std::string());
      return std::make_unique<Writer>(nullptr, &members_.back().second);
    }
    void Commit() override {
      for (auto& [name, bytes] : members_) fs_.files[name] = std::move(bytes);
      members_.clear();
    }

   private:
    MemoryFileSystem& fs_;
    std::list<std::pair<std::string, std::string>> members_;  // stable addresses
  };
  class Writer : public WriteFile {
   public:
    // Written straight into direct, or kept aside and put in final at Close.
    Writer(std::string* direct, std::string* final_target)
        : out_(direct != nullptr ? *direct : aside_), final_(final_target) {}
    void Write(std::string_view bytes) override { out_.append(bytes); }
    void Flush() override {}
    void Close() override {
      if (final_ != nullptr) *final_ = aside_;
    }

   private:
    std::string aside_;
    std::string& out_;
    std::string* final_;
  };
};

}  // namespace cirra::testing
