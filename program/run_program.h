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
// The settings echo of the start-up.
void EchoSettings(RunContext& ctx);
// BullPath names a directory (it is neither missing nor blank).
struct Settings;
bool BulletinPathGiven(const Settings& settings);
void ValidateBulletinPathGiven(RunContext& ctx);

}  // namespace cirra
