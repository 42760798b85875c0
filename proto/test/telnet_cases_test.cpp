// The telnet regression cases: every input of the fuzz corpus
// (fuzz/corpus/telnet/NAME.bin, what a peer sends) is received by a client
// and by a server codec, and the transcript of what each made of it must
// equal proto/test/telnet_cases/NAME.txt. A new corpus input needs its
// transcript: run this test with CIRRA_WRITE_CASES=1 to write the missing
// ones, then read them through before they are committed.
//
// A transcript gives, for each side:
//   start "..."   what the side sends on its own when it starts
//   data "..."    the plain data received
//   reply "..."   what the side sent back while receiving
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "proto/telnet_codec.h"
#include "testkit/cases.h"

namespace cirra::testing {
namespace {

std::string Transcript(const std::string& input, const std::string&) {
  std::ostringstream t;
  for (auto side : {TelnetCodec::Side::kClient, TelnetCodec::Side::kServer}) {
    TelnetCodec codec(side);
    codec.Start();
    t << (side == TelnetCodec::Side::kClient ? "client" : "server") << "\n";
    t << "start " << testing::QuotedBytes(codec.TakeNetOutput()) << "\n";
    std::string data;
    codec.Receive(input, data);
    t << "data " << testing::QuotedBytes(data) << "\n";
    t << "reply " << testing::QuotedBytes(codec.TakeNetOutput()) << "\n";
  }
  return t.str();
}

TEST(TelnetCases, EveryCorpusInputGivesItsTranscript) {
  testing::CheckCases(CIRRA_TELNET_CORPUS, CIRRA_TELNET_CASES, Transcript);
}

}  // namespace
}  // namespace cirra::testing
