#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/command_line.h"
#include "run/run_files.h"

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
      {{"--check"}, Action::kCheck, ""},
      {{"--check OTHER.CFG"}, Action::kCheck, "OTHER.CFG"},
      // An option after the first word would be dropped and a call made: refused.
      {{"OTHER.CFG", "--help"}, Action::kRefused, ""},
      {{"QVCONFIG.DAT --check"}, Action::kRefused, ""},
      {{"OTHER.CFG", "--init", "/tmp"}, Action::kRefused, ""},
      // --check takes one configuration file at most.
      {{"--check OTHER.CFG", "-?"}, Action::kRefused, ""},
      {{"--check", "--init"}, Action::kRefused, ""},
      {{"--init"}, Action::kRefused, ""},
      {{"--init", "a", "b"}, Action::kRefused, ""},
      {{"--init", "/srv/my bbs"}, Action::kInit, ""},
  };
  for (const Case& c : cases) {
    CommandLine line = ParseCommandLine(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.config_file.str(), c.config_file) << shown;
    EXPECT_EQ(line.ConfigFileName(), c.config_file.empty() ? Text(kConfigFile) : Text(c.config_file)) << shown;
    EXPECT_EQ(line.refusal.empty(), c.action != Action::kRefused) << shown;
  }
  // --init takes its directory as the shell gave it, blanks and all.
  EXPECT_EQ(ParseCommandLine({"--init", "/srv/my bbs"}).init_dir, "/srv/my bbs");
}

}  // namespace
}  // namespace cirra::testing
