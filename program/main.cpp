// cirra23: the program's entry point. Wires the Linux stand-ins for the PC
// and runs the run sequence once.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/files_linux.h"
#include "platform/fossil_config.h"
#include "platform/fossil_ports.h"
#include "platform/linux_console.h"
#include "platform/linux_platform.h"
#include "platform/port_lock.h"
#include "platform/run_lock.h"
#include "program/check.h"
#include "program/command_line.h"
#include "program/run_program.h"

namespace {

// What --check says of the port the configuration names, from FOSSIL.CFG
// and a probe of its device that takes nothing.
cirra::PortFinding ProbePort(int port) {
  using namespace cirra;
  PortFinding found;
  const std::string cfg = FindFossilConfig();
  if (!cfg.empty() && cfg != kFossilConfigName) found.notes.push_back("FOSSIL.CFG is read from " + cfg + ".");
  FossilConfig config = ReadFossilConfig();
  if (!config.error.empty()) {
    found.problem = config.error;
    return found;
  }
  if (port == 0) {
    found.problem = "there is no port 0 (ports count from 1)";
    return found;
  }
  PortSetup setup = config.Port(port);
  if (setup.kind == PortSetup::Kind::kModem) {
    found.what = "MODEM (the built-in modem)";
    return found;
  }
  found.what = "SERIAL " + setup.device + ", free to open and lock";
  std::string why = ProbeSerialDevice(setup.device);
  if (!why.empty()) found.problem = "SERIAL " + setup.device + ": " + why;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cirra;
  ::signal(SIGPIPE, SIG_IGN);  // a log reader that goes away does not end the run
  CommandLine command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (command.action == CommandLine::Action::kCheck) {
    LinuxClock clock;
    LinuxFileSystem files;
    std::string report;
    int code = CheckSetUp(clock, files, command.args, ProbePort, report);
    std::fwrite(report.data(), 1, report.size(), stdout);
    return code;
  }
  // A second run in this directory ends here, before it touches anything.
  RunLock run_lock;
  if (std::string why; !run_lock.Take(".", why)) {
    std::fprintf(stdout, "Cirra: %s; this run ends with exit code 1.\n", why.c_str());
    return 1;
  }
  const std::vector<std::string>& args = command.args;

  LinuxClock clock;
  LinuxFileSystem files;
  FossilPorts fossil(clock);  // the ports FOSSIL.CFG sets up
  Screen screen;
  LinuxWaiter waiter(clock, fossil, -1);          // takes over SIGINT, SIGTERM, SIGHUP
  LinuxConsole console(screen, waiter, clock);  // terminal or log; restored when it goes

  Platform platform{clock, waiter, console.keyboard(), console.speaker(), screen, files, fossil};
  try {
    return RunProgram(platform, args);
  } catch (const std::exception& e) {
    screen.WriteLine();
    screen.WriteLine(Text("Cirra: internal error: ") + std::string_view(e.what()));
    screen.CursorShow();
    return 1;
  }
}
