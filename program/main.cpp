// cirra23: the program's entry point. Wires the Linux stand-ins for the PC
// and runs the run sequence once.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "console/kit.h"
#include "line/fossil_config.h"
#include "line/fossil_port_table.h"
#include "line/modem_answers.h"
#include "line/port_lock.h"
#include "platform/files_linux.h"
#include "platform/linux_console.h"
#include "platform/linux_platform.h"
#include "platform/run_lock.h"
#include "program/check.h"
#include "program/command_line.h"
#include "program/init.h"
#include "program/line_check.h"
#include "program/run_log.h"
#include "program/run_program.h"
#include "run/run_files.h"

namespace {

// The sample files installed beside the program (bin/../share/cirra/samples,
// whatever the prefix), or the source tree's when it runs from the build
// tree; empty when neither is there.
std::string SamplesDirectory() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path installed = exe.parent_path().parent_path() / "share" / "cirra" / "samples";
  if (fs::is_directory(installed, error)) return installed.lexically_normal().string();
  if (fs::equivalent(exe.parent_path(), CIRRA_BUILD_DIR, error) && fs::is_directory(CIRRA_SOURCE_SAMPLES, error))
    return CIRRA_SOURCE_SAMPLES;
  return {};
}

// A DOS name as the Linux path it stands for, from the root.
std::string LinuxPath(cirra::LinuxFileSystem& files, std::string_view dos_name) {
  std::string path = files.HostPath(dos_name);
  if (!path.empty() && path[0] == '/') return path;
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? path : (cwd / path).string();
}

// --check: the set-up's report, the line tried too.
int CheckCommand(const cirra::CommandLine& command) {
  using namespace cirra;
  LinuxClock clock;
  LinuxFileSystem files;
  std::string report;
  const PortProbe probe = [&clock](int port, const Settings& settings) { return ProbePort(clock, port, settings); };
  int code = CheckSetUp(clock, files, command.ConfigFileName(), probe, report);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return code;
}

// --init: a ready set-up from the samples.
int InitCommand(const cirra::CommandLine& command) {
  std::string report;
  int code = cirra::InitSetUp(command.init_dir, SamplesDirectory(), report);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return code;
}

// The bulletins the run made, by their Linux paths, each marked when it
// says "no data".
std::vector<cirra::MadeBulletin> MadeBulletins(cirra::LinuxFileSystem& files, const cirra::RunRecord& record) {
  using namespace cirra;
  std::vector<MadeBulletin> bulletins;
  for (const Text& name : record.bulletins) {
    bool no_data = false;
    for (const Text& empty : record.no_data) no_data = no_data || UpperText(empty) == UpperText(name);
    bulletins.push_back({LinuxPath(files, name), no_data});
  }
  return bulletins;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cirra;
  ::signal(SIGPIPE, SIG_IGN);  // a log reader that goes away does not end the run
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine command = ParseCommandLine(args);
  if (command.action == CommandLine::Action::kCheck) return CheckCommand(command);
  if (command.action == CommandLine::Action::kInit) return InitCommand(command);
  // --help, --version and a refused command line print their lines and
  // touch nothing else.
  const bool plain = command.action == CommandLine::Action::kHelp || command.action == CommandLine::Action::kVersion ||
                     command.action == CommandLine::Action::kRefused;
  // A second run in this directory ends here, before it touches anything.
  RunLock run_lock;
  if (std::string why; !plain && !run_lock.Take(".", why)) {
    std::fprintf(stdout, "Cirra: %s; this run ends with exit code 1.\n", why.c_str());
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();

  LinuxClock clock;
  LinuxFileSystem files;
  Screen screen;
  // The modem's result codes go to the log as they come, so a failed dial says why.
  ModemAnswerWatch answers([&screen](const std::string& code) { screen.Note("Modem: " + code); });
  FossilPortTable fossil(clock);  // the ports FOSSIL.CFG sets up
  fossil.WatchModemAnswers([&answers](std::string_view bytes) { answers.Feed(bytes); });
  LinuxWaiter waiter(clock, fossil, -1);                                            // takes over the stopping signals
  LinuxConsole console(screen, waiter, clock, STDIN_FILENO, STDOUT_FILENO, plain);  // restored when it goes

  if (!plain) {
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    console.LogLine(RunStartLine(IsoLocalTime(std::time(nullptr)), cwd, LinuxPath(files, command.ConfigFileName())));
  }

  Platform platform{clock, waiter, console.keyboard(), console.speaker(), screen, files, fossil};
  RunRecord record;
  int exit_code = 1;
  try {
    exit_code = RunProgram(platform, command, &record, SamplesDirectory());
  } catch (const std::exception& e) {
    screen.WriteLine();
    screen.WriteLine(Text("Cirra: internal error: ") + std::string_view(e.what()));
    screen.CursorShow();
  }
  if (!plain) {
    const std::vector<MadeBulletin> bulletins = MadeBulletins(files, record);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console.SetEndLine(exit_code, RunEndLine(IsoLocalTime(std::time(nullptr)), exit_code, bulletins, wall),
                       RunEndNote(exit_code, bulletins));
  }
  return exit_code;
}
