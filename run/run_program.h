#pragma once

#include <string>
#include <vector>

#include "console/text.h"
#include "platform/platform.h"

namespace cirra {

inline constexpr const char* kProgramVersion = "2.3";

// What a run leaves for the one who started it.
struct RunRecord {
  // The bulletins written, DOS names, each once, in the order written.
  std::vector<Text> bulletins;
};

// One whole run, from the required-files test to the exit code. args are
// the command-line arguments after the program name. --help and --version
// need none of the run's files.
int RunProgram(Platform& platform, const std::vector<std::string>& args, RunRecord* record = nullptr);

// The run sequence's steps, for tests that stop early.
struct RunContext;
void CheckRequiredFiles(RunContext& ctx);
void StartUp(RunContext& ctx);
[[noreturn]] void ShowUsage(RunContext& ctx);
// The usage screen's text, at the console cursor.
void WriteUsageScreen(RunContext& ctx);
// StartUp's step after the port set-up: BullPath gets its trailing backslash.
void ApplyBulletinPathRule(RunContext& ctx);

}  // namespace cirra
