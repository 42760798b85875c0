/*
 * Gives a test its own directory, file helpers that work in it, and a run of the whole program
 * there. The current directory belongs to the process, so nested TempDirs must end in reverse
 * order.
 */
#include "testkit/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "program/run_program.h"

namespace cirra::testing {

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
  std::random_device rd;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("cirra-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    // False means the name is taken, and another is drawn; other failures throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      break;
    }
  }
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // The error_code forms keep the destructor from throwing. The directory is left before it is
  // removed.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteBytes(const std::filesystem::path& name, std::string_view bytes) {
  if (name.has_parent_path()) std::filesystem::create_directories(name.parent_path());
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::filesystem::path& name) {
  std::ifstream f(name, std::ios::binary);
  // A missing file is recorded as a failure, but the test goes on with an empty string.
  EXPECT_TRUE(f.good()) << "missing file " << name;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::filesystem::path& name) { return std::filesystem::exists(name); }

TestMachine::TestMachine(FossilDriver* driver) : platform_(With(driver != nullptr ? *driver : no_driver_)) {}

int TestMachine::Run(const std::vector<std::string>& args) { return RunProgram(platform_, ParseCommandLine(args)); }

}  // namespace cirra::testing
