#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/modem_answers.h"

namespace cirra::testing {
namespace {

// The modem's answers, however the bytes are cut into reads: only whole
// lines that are result codes are picked out.
TEST(ModemAnswerWatch, PicksTheResultCodesOutOfTheModemsOutput) {
  const std::string output =
      "ATDT5551234\r\r\nBUSY\r\nATDT5551234\r\r\nNO DIALTONE\r\n\r\nNO CARRIER\r\nNO ANSWER\r\n"
      "CONNECT\r\nCONNECT 2400/ARQ\r\nCONNECTED\r\nBUSY SIGNAL\r\n  BUSY  \r\nOK\r\n" +
      std::string(100, 'B') + "BUSY\r\nCONNECT 9600\x01\r\n";
  const std::vector<std::string> want = {"BUSY",    "NO DIALTONE",      "NO CARRIER", "NO ANSWER",
                                         "CONNECT", "CONNECT 2400/ARQ", "BUSY"};
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{7}, output.size()}) {
    std::vector<std::string> codes;
    ModemAnswerWatch watch([&](const std::string& code) { codes.push_back(code); });
    for (std::size_t i = 0; i < output.size(); i += cut) watch.Feed(std::string_view(output).substr(i, cut));
    EXPECT_EQ(codes, want) << "reads of " << cut;
  }
}

// A line without a carrier to read: what the modem says in command mode
// reaches the observer and decides the carrier; the service's text never
// does, but for a NO CARRIER line of its own. The modem's part ends with
// the CR of its CONNECT. Each case is read whole and a byte at a time.
TEST(AssumedCarrier, FollowsTheModemsWordsInCommandModeOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // "|DTR" drops DTR between reads
    std::string observed;
    bool up;
  };
  const Case cases[] = {
      {"reset and a dial that connects",
       {"ATH0\r\r\nOK\r\n", "ATDT5551234\r\r\nCONNECT 2400\r\nWelcome\r\nBUSY\r\n"},
       "ATH0\r\r\nOK\r\nATDT5551234\r\r\nCONNECT 2400\r",
       true},
      {"a busy line", {"ATDT5551234\r\r\nBUSY\r\n"}, "ATDT5551234\r\r\nBUSY\r\n", false},
      {"no dial tone, then a redial that connects",
       {"NO DIALTONE\r\n", "ATDT1\r\r\nCONNECT\r\nhello"},
       "NO DIALTONE\r\nATDT1\r\r\nCONNECT\r",
       true},
      {"the far end hangs up during the call",
       {"CONNECT\r\nreport text\r\nNO CARRIER\r\n"},
       "CONNECT\rNO CARRIER\r\n",
       false},
      {"NO CARRIER inside a line of the service is text", {"CONNECT\r\nTHE NO CARRIER BAND\r\n"}, "CONNECT\r", true},
      {"after the DTR drop the modem speaks again",
       {"CONNECT\r\nbye\r\n", "|DTR", "NO CARRIER\r\nOK\r\n"},
       "CONNECT\rNO CARRIER\r\nOK\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool bytewise : {false, true}) {
      AssumedCarrier carrier;
      std::string observed;
      const ModemAnswerObserver observer = [&](std::string_view b) { observed += b; };
      for (const std::string& r : c.reads) {
        if (r == "|DTR") {
          carrier.DtrDropped();
        } else if (bytewise) {
          for (char ch : r) carrier.Received(std::string_view(&ch, 1), observer);
        } else {
          carrier.Received(r, observer);
        }
      }
      EXPECT_EQ(observed, c.observed) << (bytewise ? "a byte at a time" : "whole");
      EXPECT_EQ(carrier.Up(), c.up);
      if (!c.up) {
        EXPECT_EQ(carrier.TakeDownReason().rfind("the modem answered ", 0), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace cirra::testing
