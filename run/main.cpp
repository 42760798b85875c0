// cirra23: the program's entry point. Wires the Linux stand-ins for the PC
// and runs the run sequence once.
#include <signal.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fossil_ports.h"
#include "platform/linux_console.h"
#include "platform/linux_platform.h"
#include "run/command_line.h"
#include "run/run_log.h"
#include "run/run_program.h"

namespace {

// A DOS name as the Linux path it stands for, from the root.
std::string LinuxPath(cirra::LinuxFileSystem& files, std::string_view dos_name) {
  std::string path = files.HostPath(dos_name);
  if (!path.empty() && path[0] == '/') return path;
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? path : (cwd / path).string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cirra;
  ::signal(SIGPIPE, SIG_IGN);  // a log reader that goes away does not end the run
  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine command = ParseCommandLine(args);
  // --help and --version print their lines and touch nothing else.
  const bool plain = command.action == CommandLine::Action::kHelp || command.action == CommandLine::Action::kVersion;
  const auto started = std::chrono::steady_clock::now();

  LinuxClock clock;
  LinuxFileSystem files;
  Screen screen;
  // The modem's result codes go to the log as they come, so a failed dial says why.
  ModemAnswerWatch answers([&screen](const std::string& code) { screen.Note("Modem: " + code); });
  FossilPorts fossil(clock);  // the ports FOSSIL.CFG sets up
  fossil.WatchModemAnswers([&answers](std::string_view bytes) { answers.Feed(bytes); });
  LinuxWaiter waiter(clock, fossil, -1);                                // takes over SIGINT, SIGTERM, SIGHUP
  LinuxConsole console(screen, waiter, clock, STDIN_FILENO, STDOUT_FILENO, plain);  // restored when it goes

  if (!plain) {
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    const Text config = command.config_file.empty() ? Text("QVCONFIG.DAT") : command.config_file;
    console.LogLine(RunStartLine(IsoLocalTime(std::time(nullptr)), cwd, LinuxPath(files, config)));
  }

  Platform platform{clock, waiter, console.keyboard(), console.speaker(), screen, files, fossil};
  RunRecord record;
  int exit_code = 1;
  try {
    exit_code = RunProgram(platform, args, &record);
  } catch (const std::exception& e) {
    screen.WriteLine();
    screen.WriteLine(Text("Cirra: internal error: ") + std::string_view(e.what()));
    screen.CursorShow();
  }
  if (!plain) {
    std::vector<std::string> bulletins;
    for (const Text& name : record.bulletins) bulletins.push_back(LinuxPath(files, name));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console.SetEndLine(exit_code, RunEndLine(IsoLocalTime(std::time(nullptr)), exit_code, bulletins, wall),
                       RunEndNote(exit_code, bulletins));
  }
  return exit_code;
}
