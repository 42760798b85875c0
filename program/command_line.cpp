/*
 * Splits the arguments into words and lets the first word pick the action. ParseCommandLine works
 * on the words that CommandWords makes, but for --init it goes back to the raw arguments, since a
 * directory name may hold blanks. A command line it does not accept comes back as an ordinary
 * CommandLine, with kRefused and the reason in it.
 */
#include "program/command_line.h"

#include <string_view>

#include "run/run_files.h"

namespace cirra {

std::vector<Text> CommandWords(const std::vector<std::string>& args) {
  std::vector<Text> words;
  for (const std::string& arg : args) {
    std::size_t i = 0;
    // Skips the separators, then takes what follows up to the next one: "A  B" gives A and B. The
    // end of an argument ends a word too.
    while (i < arg.size()) {
      while (i < arg.size() && static_cast<unsigned char>(arg[i]) <= 32) ++i;
      std::size_t end = i;
      while (end < arg.size() && static_cast<unsigned char>(arg[end]) > 32) ++end;
      // Trailing blanks leave end equal to i; without this test they would add an empty word.
      if (end > i) words.emplace_back(std::string_view(arg).substr(i, end - i));
      i = end;
    }
  }
  return words;
}

Text CommandLine::ConfigFileName() const { return config_file.empty() ? Text(kConfigFile) : config_file; }

namespace {

// The words that name an option of this program's own.
bool IsOption(const Text& word) {
  return word == "--check" || word == "--init" || word == "--help" || word == "--version";
}

CommandLine Refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::kRefused;
  line.refusal = std::move(why);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<Text> words = CommandWords(args);
  // Arguments of nothing but blanks count as none: the action stays kRun.
  if (words.empty()) return line;
  const Text& first = words.front();
  if (first == "--init") {
    // A Linux directory, blanks and all: the shell's argument as it is.
    if (args.size() != 2 || args[1].empty() || args[0] != "--init")
      return Refused("--init takes one argument, the directory to set up.");
    line.action = CommandLine::Action::kInit;
    line.init_dir = args[1];
    return line;
  }
  if (first == "--check" && (words.size() > 2 || (words.size() == 2 && words[1].view().starts_with("--"))))
    return Refused("--check takes at most one argument, the configuration file; nothing was checked.");
  // Entered when the first word is taken as a file name. After an option the later words are not
  // searched, so "--help --check" still gives the help.
  if (first != "-?" && !IsOption(first)) {
    for (std::size_t i = 1; i < words.size(); ++i)
      if (IsOption(words[i])) return Refused(words[i].str() + " must come first on the command line; nothing was run.");
  }
  if (first == "-?") {
    line.action = CommandLine::Action::kUsage;
  } else if (first == "--help") {
    line.action = CommandLine::Action::kHelp;
  } else if (first == "--version") {
    line.action = CommandLine::Action::kVersion;
  } else if (first == "--check") {
    line.action = CommandLine::Action::kCheck;
    if (words.size() > 1) line.config_file = words[1];
  } else {
    // An unknown option such as "--foo" lands here too and is taken as a file name.
    line.config_file = first;
  }
  return line;
}

}  // namespace cirra
