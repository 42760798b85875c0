// The built program run as a sysop's event would run it: in a directory of
// its files, standard input and output not terminals; exit codes and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "testkit/machine.h"
#include "testkit/process.h"
#include "testkit/setup_files.h"

namespace cirra::testing {
namespace {

std::string Binary() { return testing::Cirra23(); }

using Result = testing::Captured;

// Runs cirra23 in the current directory without a terminal.
Result RunCirra(const std::vector<std::string>& args, const std::function<void(const std::string&, pid_t)>& when = {}) {
  return testing::RunCaptured(Binary(), args, std::chrono::seconds(30), when);
}

void WriteFiles() { SetupFiles::EndingAtTheModem().Write(); }

class BlackBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Binary().empty() || !std::filesystem::exists(Binary())) GTEST_SKIP() << "CIRRA_BUILD_DIR/cirra23 not found";
  }
  TempDir dir_;
};

TEST_F(BlackBox, ExitCodesAndMessagesWithoutATerminal) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> args;
    int exit_code;
    std::string expect;  // a line of the log
  };
  // A failing file is named by its DOS name and the Linux path it resolved to.
  const std::string here = std::filesystem::current_path().string();
  const Case cases[] = {
      {"no files", [] {}, {}, 1, "ERROR:  File QVREPORT.LST is missing.  Cirra needs this file to execute.\n"},
      {"usage", WriteFiles, {"-?"}, 1, "\nCIRRA23 [configfile] [-?]\n"},
      {"missing named file",
       WriteFiles,
       {"OTHER.CFG"},
       2,
       "\nRuntime error 002 at open OTHER.CFG (" + here + "/OTHER.CFG).\n"},
      {"configuration is a directory",
       [] {
         WriteFiles();
         std::filesystem::remove("QVCONFIG.DAT");
         std::filesystem::create_directory("QVCONFIG.DAT");
       },
       {},
       5,
       "\nRuntime error 005 at open QVCONFIG.DAT (" + here + "/QVCONFIG.DAT).\n"},
      {"unlisted type",
       [] {
         WriteFiles();
         WriteBytes("REPORTS.DAT", "SA MIA MIAMI\r\nXX ORL ORLANDO\r\n");
       },
       {},
       1,
       "\n■ Error! ■  Report type XX not found in the valid report list!\n            Cirra halted with exit code "
       "1.\n"},
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    c.prepare();
    Result r = RunCirra(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.what << ": no terminal codes in a log";
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.what;
  }
}

// The log of a scheduler's run: the first line says when and where the run
// started and which configuration file it reads, the last how it ended;
// between them, without the files, exactly the two lines of the message.
TEST_F(BlackBox, NoFilesGivesTheTwoLinesBetweenTheStartAndTheEnd) {
  const std::string stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d";
  const std::regex log("Cirra 2\\.3 started (" + stamp +
                       ") in (.+), configuration file (.+)\\.\n"
                       "Making sure all files are here\\.\\.\\.\n"
                       "ERROR:  File QVREPORT\\.LST is missing\\.  Cirra needs this file to execute\\.\n"
                       "Cirra ended (" +
                       stamp + "): exit code 1, no bulletins; wall time \\d+\\.\\d s\\.\n");
  const std::string cwd = std::filesystem::current_path().string();
  for (const auto& [args, config] : {std::pair{std::vector<std::string>{}, cwd + "/QVCONFIG.DAT"},
                                     std::pair{std::vector<std::string>{"OTHER.CFG"}, cwd + "/OTHER.CFG"}}) {
    Result r = RunCirra(args);
    EXPECT_EQ(r.exit_code, 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, log)) << r.out;
    EXPECT_EQ(m[2].str(), cwd);
    EXPECT_EQ(m[3].str(), config);
    // Local time: the start is this minute (or the one just before).
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char minute[32];
    std::strftime(minute, sizeof minute, "%Y-%m-%dT%H:%M", &local);
    EXPECT_TRUE(m[1].str().starts_with(minute) || now % 60 < 5) << m[1];
  }
}

// --help and --version, the conventions of a Linux tool: no files needed,
// exit code 0, nothing but their text; -? keeps the usage screen and exit
// 1. A command line with an option out of place is refused the same way,
// before any file is looked at.
TEST_F(BlackBox, HelpAndVersionNeedNoFiles) {
  Result help = RunCirra({"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.out;
  EXPECT_TRUE(help.out.starts_with("\nInternal Program ID:  CIRRA23\n")) << help.out;
  EXPECT_NE(help.out.find("\nCIRRA23 [configfile] [-?]\n"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("Making sure"), std::string::npos) << help.out;
  for (const char* option : {"\n--check [configfile] ", "\n--init DIR ", "\n--version "})
    EXPECT_NE(help.out.find(option), std::string::npos) << option << help.out;
  // Run from the build tree, the samples are the source tree's.
  EXPECT_NE(help.out.find("\nSamples: " + std::string(CIRRA_SAMPLE_FILES) + "\n"), std::string::npos) << help.out;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"QVCONFIG.DAT", "--check"},
                                               std::vector<std::string>{"--check", "QVCONFIG.DAT", "extra"}}) {
    Result refused = RunCirra(args);
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_TRUE(refused.out.starts_with("Cirra: --check ")) << refused.out;
    EXPECT_NE(refused.out.find("\nCIRRA23 [configfile] [-?]\n"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("Making sure"), std::string::npos) << refused.out;
  }
  Result version = RunCirra({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "cirra23 (Cirra) 2.3\n");
  EXPECT_TRUE(std::filesystem::is_empty(".")) << "nothing written";
  Result usage = RunCirra({"-?"});
  EXPECT_EQ(usage.exit_code, 1) << usage.out;
  EXPECT_NE(usage.out.find("ERROR:  File QVREPORT.LST is missing."), std::string::npos) << usage.out;
}

// A signal in the middle of the run ends it with 128 + the signal, and the
// log says so; the settings echo is in the log as it was written.
TEST_F(BlackBox, SignalsEndTheRunWithTheirExitCode) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    WriteFiles();
    bool sent = false;
    Result r = RunCirra({}, [&](const std::string& out, pid_t pid) {
      if (!sent && out.find("One moment... initializing the fossil.\n") != std::string::npos) {
        ::kill(pid, sig);
        sent = true;
      }
    });
    EXPECT_TRUE(sent) << r.out;
    EXPECT_EQ(r.exit_code, 128 + sig) << r.out;
    EXPECT_NE(r.out.find("■ Sysop Name:      Jo Smith\n■ BBS Name:        \n■ Comm Port:       1\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("received, exit code " + std::to_string(128 + sig) + ".\n"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace cirra::testing
