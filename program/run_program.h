#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace cirra {

// One whole run, from the required-files test to the exit code. args are
// the command-line arguments after the program name.
int RunProgram(Platform& platform, const std::vector<std::string>& args);

// The run sequence's steps, for tests that stop early.
struct RunContext;
void CheckRequiredFiles(RunContext& ctx);
void StartUp(RunContext& ctx);
[[noreturn]] void ShowUsage(RunContext& ctx);
// StartUp's step after the port set-up: BullPath gets its trailing backslash.
void ApplyBulletinPathRule(RunContext& ctx);

}  // namespace cirra
