// An installed wxsim finds the reports installed beside it, whatever the
// prefix, and ends with a message when it has none to serve.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testkit/machine.h"
#include "testkit/process.h"

namespace cirra::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(WxsimInstalled, FindsItsReportsBesideItselfOrEndsWithAMessage) {
  TempDir dir;
  // An unusual prefix, to show nothing depends on the configured one.
  fs::path prefix = dir.path() / "opt" / "somewhere else";
  std::string out = Shell("'" CIRRA_CMAKE "' --install '" + BuildDir().string() + "' --prefix '" + prefix.string() +
                          "' 2>&1");
  ASSERT_TRUE(fs::exists(prefix / "bin" / "wxsim")) << out;
  fs::path reports = prefix / "share" / "cirra" / "reports";
  ASSERT_TRUE(fs::exists(reports / "FCST" / "MIA.TXT")) << out;

  {
    Child wxsim(prefix / "bin" / "wxsim", {"--port", "0", "--print-port", "--log", "wx.log"}, dir.path(), "wx.out",
                true);
    EXPECT_FALSE(wxsim.ReadLine().empty()) << FileText("wx.out");
    EXPECT_NE(FileText("wx.log").find("* 32 reports from " + reports.string() + "\n"), std::string::npos)
        << FileText("wx.log");
    wxsim.Signal(SIGTERM);
    wxsim.Wait(seconds(10));
  }

  fs::remove_all(reports);
  Captured none = RunCaptured((prefix / "bin" / "wxsim").string(), {"--port", "0"}, seconds(10));
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find("wxsim: no reports to serve"), std::string::npos) << none.out;
  // An empty report directory of the sysop's own is no better.
  fs::create_directory("empty");
  none = RunCaptured((prefix / "bin" / "wxsim").string(), {"--port", "0", "--reports", "empty"}, seconds(10));
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find("no report files in empty"), std::string::npos) << none.out;
}

}  // namespace
}  // namespace cirra::testing
