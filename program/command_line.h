// The command line of cirra23.
//
// DOS splits the command tail at every character of code 32 or below and
// knows no quoting, so an argument the shell passed with blanks inside is
// split as DOS would split it. The first word decides what the program does:
//   -?                    the usage screen, exit 1 (after the required-files test)
//   --help                the usage screen, exit 0, no files needed
//   --version             one line, exit 0, no files needed
//   --check [configfile]  the start-up checks only: nothing dialled, nothing written
//   anything else: the name of the configuration file to read.
// main parses it once and hands the result on; nothing else reads the
// arguments.
#pragma once

#include <string>
#include <vector>

#include "console/text.h"

namespace cirra {

struct CommandLine {
  enum class Action { kRun, kUsage, kHelp, kVersion, kCheck };
  Action action = Action::kRun;
  // The configuration file named on the command line (for a run its first
  // word, for --check the word after it); empty: none named.
  Text config_file;
  // The configuration file to read: the one named, else CIRRA.CFG.
  Text ConfigFileName() const;
};

// The words of the command tail, split as DOS splits it.
std::vector<Text> CommandWords(const std::vector<std::string>& args);

CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace cirra
