// The telnet regression cases: every input of the fuzz corpus
// (fuzz/corpus/telnet/NAME.bin, what a peer sends) is received by a client
// and by a server codec, and the transcript of what each made of it must
// equal modem/test/telnet_cases/NAME.txt. A new corpus input needs its
// transcript: run this test with CIRRA_WRITE_CASES=1 to write the missing
// ones, then read them through before they are committed.
//
// A transcript gives, for each side:
//   start "..."   what the side sends on its own when it starts
//   data "..."    the plain data received
//   reply "..."   what the side sent back while receiving
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modem/telnet_codec.h"

namespace cirra {
namespace {

namespace fs = std::filesystem;

std::string Quoted(std::string_view bytes) {
  std::string q = "\"";
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      q += '\\';
      q += ch;
    } else if (b >= 32 && b < 127) {
      q += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      q += hex;
    }
  }
  return q + "\"";
}

std::string Transcript(std::string_view input) {
  std::ostringstream t;
  for (auto side : {TelnetCodec::Side::kClient, TelnetCodec::Side::kServer}) {
    TelnetCodec codec(side);
    codec.Start();
    t << (side == TelnetCodec::Side::kClient ? "client" : "server") << "\n";
    t << "start " << Quoted(codec.TakeNetOutput()) << "\n";
    std::string data;
    codec.Receive(input, data);
    t << "data " << Quoted(data) << "\n";
    t << "reply " << Quoted(codec.TakeNetOutput()) << "\n";
  }
  return t.str();
}

std::string Contents(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(TelnetCases, EveryCorpusInputGivesItsTranscript) {
  const fs::path corpus = CIRRA_TELNET_CORPUS;
  const fs::path expected_dir = CIRRA_TELNET_CASES;
  const bool write = std::getenv("CIRRA_WRITE_CASES") != nullptr;
  std::vector<fs::path> inputs;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.is_regular_file()) inputs.push_back(e.path());
  ASSERT_FALSE(inputs.empty()) << corpus;
  for (const fs::path& input : inputs) {
    const std::string name = input.stem().string();
    SCOPED_TRACE(name);
    const std::string got = Transcript(Contents(input));
    const fs::path want = expected_dir / (name + ".txt");
    if (!fs::exists(want)) {
      if (write) {
        std::ofstream(want, std::ios::binary) << got;
        continue;
      }
      ADD_FAILURE() << "no transcript " << want << " for the corpus input " << input << "; it would be:\n" << got;
      continue;
    }
    EXPECT_EQ(got, Contents(want)) << input;
  }
}

}  // namespace
}  // namespace cirra
