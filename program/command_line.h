// The command line of cirra23.
//
// DOS splits the command tail at every character of code 32 or below and
// knows no quoting, so an argument the shell passed with blanks inside is
// split as DOS would split it. The first word decides what the program does:
//   -?                    the usage screen, exit 1 (after the required-files test)
//   --help                the usage screen, exit 0, no files needed
//   --version             one line, exit 0, no files needed
//   --check [configfile]  the start-up checks only: nothing dialled, nothing written
//   --init DIR            a new set-up written into DIR from the samples
//   anything else: the name of the configuration file to read.
// Only the first word counts for a run, with one exception: a later word
// that is one of the options above is refused (the usage screen, exit 1),
// so "cirra23 QVCONFIG.DAT --check" does not start a call. --check takes
// at most one word after it, --init exactly one; more is refused too.
// main parses it once and hands the result on; nothing else reads the
// arguments.
#pragma once

#include <string>
#include <vector>

#include "console/text.h"

namespace cirra {

struct CommandLine {
  enum class Action { kRun, kUsage, kHelp, kVersion, kCheck, kInit, kRefused };
  Action action = Action::kRun;
  // The configuration file named on the command line (for a run its first
  // word, for --check the word after it); empty: none named.
  Text config_file;
  // The configuration file to read: the one named, else CIRRA.CFG.
  Text ConfigFileName() const;
  // --init's directory, as the shell gave it (blanks and all).
  std::string init_dir;
  // Why the command line was refused (kRefused).
  std::string refusal;
};

// The words of the command tail, split as DOS splits it.
std::vector<Text> CommandWords(const std::vector<std::string>& args);

CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace cirra
