// cirra23: the program's entry point. Wires the Linux stand-ins for the PC
// and runs the run sequence once.
#include <signal.h>

#include <exception>
#include <string>
#include <vector>

#include "platform/fossil_ports.h"
#include "platform/linux_console.h"
#include "platform/linux_platform.h"
#include "program/run_program.h"

int main(int argc, char** argv) {
  using namespace cirra;
  ::signal(SIGPIPE, SIG_IGN);  // a log reader that goes away does not end the run
  std::vector<std::string> args(argv + 1, argv + argc);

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
