#include "program/command_line.h"

#include <string_view>

#include "run/run_files.h"

namespace cirra {

std::vector<Text> CommandWords(const std::vector<std::string>& args) {
  std::vector<Text> words;
  for (const std::string& arg : args) {
    std::size_t i = 0;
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

Text CommandLine::ConfigFileName() const { return config_file.empty() ? Text(kConfigFile) : config_file; }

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
  } else if (first == "--check") {
    line.action = CommandLine::Action::kCheck;
    if (words.size() > 1) line.config_file = words[1];
  } else {
    line.config_file = first;
  }
  return line;
}

}  // namespace cirra
