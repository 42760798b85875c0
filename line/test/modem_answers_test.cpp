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
  const std::vector<std::string> want = {"BUSY", "NO DIALTONE", "NO CARRIER", "NO ANSWER",
                                         "CONNECT", "CONNECT 2400/ARQ", "BUSY"};
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{7}, output.size()}) {
    std::vector<std::string> codes;
    ModemAnswerWatch watch([&](const std::string& code) { codes.push_back(code); });
    for (std::size_t i = 0; i < output.size(); i += cut) watch.Feed(std::string_view(output).substr(i, cut));
    EXPECT_EQ(codes, want) << "reads of " << cut;
  }
}

}  // namespace
}  // namespace cirra::testing
