// cirra23: the program's entry point. Wires the Linux stand-ins for the PC
// and runs the run sequence once.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fossil_ports.h"
#include "platform/linux_platform.h"
#include "run/run_program.h"

int main(int argc, char** argv) {
  using namespace cirra;
  std::vector<std::string> args(argv + 1, argv + argc);

  LinuxClock clock;
  LinuxFileSystem files;
  FossilPorts fossil(clock);  // the ports FOSSIL.CFG sets up
  NoKeyboard keyboard;
  LinuxSpeaker speaker(-1);
  Screen screen;
  LogSink log(STDOUT_FILENO);
  screen.SetSink(&log);
  LinuxWaiter waiter(clock, fossil, -1);

  Platform platform{clock, waiter, keyboard, speaker, screen, files, fossil};
  return RunProgram(platform, args);
}
