#pragma once

#include <string>
#include <vector>

#include "console/text.h"
#include "platform/platform.h"
#include "program/command_line.h"

namespace cirra {

// What a run leaves for the one who started it.
struct RunRecord {
  // The bulletins written, DOS names, each once, in the order written, and
  // those of them that hold no data.
  std::vector<Text> bulletins;
  std::vector<Text> no_data;
};

// The line of the general input/output failure stop:
// "Runtime error 002 at <where>."
class IoFailure;
std::string RuntimeErrorLine(const IoFailure& failure);

// One whole run, from the required-files test to the exit code, as the
// command line asks (--check is main's). --help and --version need none
// of the run's files.
// samples_dir is where the installed sample files are (shown on the
// usage screen).
int RunProgram(Platform& platform, const CommandLine& command, RunRecord* record = nullptr,
               const std::string& samples_dir = {});

// The run sequence's steps, for tests that stop early.
struct RunContext;
void CheckRequiredFiles(RunContext& ctx);
// The banner, the usage screen when the command line asks for it (-?),
// the settings and their checks, the port, the status monitor.
void StartUp(RunContext& ctx, const CommandLine& command);
[[noreturn]] void ShowUsage(RunContext& ctx);
// The usage screen's text, at the console cursor; with linux_options the
// options of this edition follow it (--help).
void WriteUsageScreen(RunContext& ctx, bool linux_options = false);
// StartUp's step after the port set-up: BullPath gets its trailing
// backslash, unless it ends in a backslash or a "/".
void ApplyBulletinPathRule(RunContext& ctx);
// The path ends in a directory separator ("\\" or "/").
bool EndsInSeparator(const Text& path);
// The settings echo of the start-up.
void EchoSettings(RunContext& ctx);
// BullPath names a directory (it is neither missing nor blank).
struct Settings;
bool BulletinPathGiven(const Settings& settings);
void ValidateBulletinPathGiven(RunContext& ctx);

}  // namespace cirra
