// What the fuzz targets share: a virtual machine whose files live in a
// private directory. Each input is written there as files and the target
// runs inside it; the fuzzer's own working directory (where it keeps its
// corpus) is entered again before the target returns.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files_linux.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "run/context.h"
#include "testkit/virtual_pc.h"

namespace cirra::fuzz {

// The fuzzer's private directory, made once per process.
inline const std::string& WorkDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/cirra-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return dir;
}

inline void WriteFile(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen((WorkDir() + "/" + name).c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A run context on a virtual machine, the current directory the work
// directory while it lives.
class Machine : public testing::VirtualPc {
 public:
  Machine() : home_(::open(".", O_RDONLY | O_DIRECTORY)) {
    if (home_ < 0 || ::chdir(WorkDir().c_str()) != 0) std::abort();
  }
  ~Machine() {
    if (::fchdir(home_) != 0) std::abort();
    ::close(home_);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

 private:
  int home_;

 public:
  NoFossilDriver fossil;
  Platform platform = With(fossil);
  RunContext ctx{platform};
};

}  // namespace cirra::fuzz
