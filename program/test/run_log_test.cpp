#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/run_log.h"

namespace cirra::testing {
namespace {

// Under a cleared screen: the exit code and where the bulletins are, each
// directory named once for the names that follow it, those without data
// marked and counted.
TEST(RunEndNote, NamesEachDirectoryOnceForItsBulletins) {
  EXPECT_EQ(RunEndNote(0, {}), "Cirra ended with exit code 0; no bulletins were made.");
  EXPECT_EQ(RunEndNote(0, {{"/srv/BULL/A.ANS"}, {"/srv/BULL/B.ANS"}, {"/srv/TXT/A"}, {"/A.ASC"}}),
            "Cirra ended with exit code 0; bulletins in /srv/BULL: A.ANS, B.ANS; in /srv/TXT: A; in /: A.ASC.");
  EXPECT_EQ(RunEndNote(0, {{"/b/A.ANS"}, {"/b/B.ANS", true}}),
            "Cirra ended with exit code 0; 1 of 2 bulletins have no data; bulletins in /b: A.ANS, B.ANS (no data).");
}

// A night of "no data" reads differently from a good one.
TEST(RunEndLine, GivesTheExitCodeTheBulletinsWithAndWithoutDataAndTheWallTime) {
  EXPECT_EQ(RunEndLine("T", 0, {{"/b/A.ANS"}, {"/b/B.ANS"}}, 73.56),
            "Cirra ended T: exit code 0, 2 bulletins (2 with data, 0 without): /b/A.ANS, /b/B.ANS; wall time 73.6 s.");
  EXPECT_EQ(RunEndLine("T", 0, {{"/b/A.ANS", true}}, 70.0),
            "Cirra ended T: exit code 0, 1 bulletin (0 with data, 1 without): /b/A.ANS (no data); wall time 70.0 s.");
  EXPECT_EQ(RunEndLine("T", 143, {}, 0.04), "Cirra ended T: exit code 143, no bulletins; wall time 0.0 s.");
}

}  // namespace
}  // namespace cirra::testing
