// What the command line asks the program to do, before anything else runs.
#pragma once

#include <string>
#include <vector>

namespace cirra {

struct CommandLine {
  enum class Action {
    kRun,    // the run sequence, which reads its own arguments
    kCheck,  // --check [configfile]: the start-up checks only
  };
  Action action = Action::kRun;
  // The arguments the action takes (for a run, all of them as given).
  std::vector<std::string> args;
};

// The program's own options come first and alone; everything else is the
// run's command line, split and read as DOS reads it.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace cirra
