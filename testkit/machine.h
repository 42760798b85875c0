// A whole virtual PC for tests: virtual clock and waits, scripted keys, an
// in-memory screen, and real files in a fresh temporary directory that is
// the current directory while the machine lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "platform/files_linux.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "platform/platform.h"
#include "platform/stop.h"
#include "testkit/virtual_pc.h"
#include "testkit/virtual_platform.h"

namespace cirra::testing {

// Makes a fresh directory and enters it; leaves and removes it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Writes bytes to a file of the current directory (or a path below it).
void WriteBytes(const std::filesystem::path& name, std::string_view bytes);
// The whole file; fails the test when it is missing.
std::string ReadBytes(const std::filesystem::path& name);
bool Exists(const std::filesystem::path& name);

// What RunStep gives when the step returned instead of ending the run.
inline constexpr int kStepReturned = -1;

// Runs one step of the program: the exit code when it ended the run
// (ProgramStop), kStepReturned when it returned.
template <class Step>
int RunStep(Step&& step) {
  try {
    step();
    return kStepReturned;
  } catch (const ProgramStop& stop) {
    return stop.exit_code();
  }
}

// The DOS error number of the IoFailure that op ends with; 0 when op
// returns, so EXPECT_EQ(DosErrorOf(...), 5) fails naming 0 when nothing
// failed. Any other exception goes on.
template <class Op>
int DosErrorOf(Op&& op) {
  try {
    op();
  } catch (const IoFailure& failure) {
    return failure.dos_error();
  }
  return 0;
}

class TestMachine : public VirtualPc {
 public:
  // With no driver the port has no FOSSIL driver.
  explicit TestMachine(FossilDriver* driver = nullptr);

  Platform& platform() { return platform_; }
  int Run(const std::vector<std::string>& args = {});

  TempDir dir;

 private:
  NoFossilDriver no_driver_;
  Platform platform_;
};

}  // namespace cirra::testing
