#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/command_line.h"

namespace cirra::testing {
namespace {

using Action = CommandLine::Action;

// The command tail is split as DOS splits it; the first word decides.
TEST(CommandLine, TheFirstWordDecides) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string config_file;
  };
  const Case cases[] = {
      {{}, Action::kRun, ""},
      {{"   "}, Action::kRun, ""},
      {{"OTHER.CFG"}, Action::kRun, "OTHER.CFG"},
      {{"  OTHER.CFG -?"}, Action::kRun, "OTHER.CFG"},  // one shell argument, two DOS words
      {{"", "-?"}, Action::kUsage, ""},
      {{"-?", "OTHER.CFG"}, Action::kUsage, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"--version", "x"}, Action::kVersion, ""},
      {{"--helpme"}, Action::kRun, "--helpme"},  // only the exact words are options
      {{"OTHER.CFG", "--help"}, Action::kRun, "OTHER.CFG"},
  };
  for (const Case& c : cases) {
    CommandLine line = ParseCommandLine(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.config_file.str(), c.config_file) << shown;
  }
}

}  // namespace
}  // namespace cirra::testing
