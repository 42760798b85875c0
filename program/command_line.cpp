#include "program/command_line.h"

namespace cirra {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (!args.empty() && args[0] == "--check") {
    line.action = CommandLine::Action::kCheck;
    line.args.assign(args.begin() + 1, args.end());
    return line;
  }
  line.args = args;
  return line;
}

}  // namespace cirra
