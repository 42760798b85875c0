/*
 * Splits the arguments into words and lets the first word alone pick the action or name the
 * configuration file; later words have no effect here.
 */
#include "run/command_line.h"

#include <string_view>

namespace cirra {

std::vector<Text> CommandWords(const std::vector<std::string>& args) {
  std::vector<Text> words;
  for (const std::string& arg : args) {
    std::size_t i = 0;
    // One argument can give several words: "A  B" gives A and B. Trailing blanks leave end equal
    // to i, so no empty word is added.
    while (i < arg.size()) {
      while (i < arg.size() && static_cast<unsigned char>(arg[i]) <= 32) ++i;
      std::size_t end = i;
      while (end < arg.size() && static_cast<unsigned char>(arg[end]) > 32) ++end;
      if (end > i) words.emplace_back(std::string_view(arg).substr(i, end - i));
      i = end;
    }
  }
  return words;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<Text> words = CommandWords(args);
  if (words.empty()) return line;
  const Text& first = words.front();
  if (first == "-?") {
    line.action = CommandLine::Action::kUsage;
  } else if (first == "--help") {
    line.action = CommandLine::Action::kHelp;
  } else if (first == "--version") {
    line.action = CommandLine::Action::kVersion;
  } else {
    // Any other word lands here, even one that starts with a dash.
    line.config_file = first;
  }
  return line;
}

}  // namespace cirra
