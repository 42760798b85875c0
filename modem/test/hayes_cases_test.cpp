// The Hayes regression cases: every input of the fuzz corpus
// (fuzz/corpus/hayes/NAME.bin, bytes and line events as hayes_stream.h
// reads them) is run through the interpreter, and the transcript of what it
// did must equal modem/test/hayes_cases/NAME.txt. A new corpus input needs
// its transcript: run this test with CIRRA_WRITE_CASES=1 to write the
// missing ones, then read them through before they are committed.
//
// A transcript groups the input into steps, each a command line (up to its
// CR) or one event, and gives for each step the lines:
//   > "..."      what the computer sent, or "* event" for an event
//   < "..."      what the modem answered
//   ~ "..."      what went out on the line
//   ! dial "..." / ! hang up   the driver's actions
//   = mode       the mode after the step, when it changed
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modem/fuzz/hayes_stream.h"
#include "modem/hayes.h"

namespace cirra {
namespace {

namespace fs = std::filesystem;

std::string Quoted(std::string_view bytes) {
  std::string q = "\"";
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '\r') {
      q += "\\r";
    } else if (b == '\n') {
      q += "\\n";
    } else if (b == '"' || b == '\\') {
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

const char* ModeName(HayesModem::Mode m) {
  switch (m) {
    case HayesModem::Mode::kCommand: return "command";
    case HayesModem::Mode::kDialling: return "dialling";
    case HayesModem::Mode::kOnline: return "on line";
    case HayesModem::Mode::kOnlineCommand: return "on-line command";
  }
  return "?";
}

// Runs one input; faults of the interpreter's output are test failures.
std::string Transcript(const std::string& input, const std::string& name) {
  HayesModem modem;
  std::int64_t now = 0;
  std::ostringstream t;
  HayesModem::Mode mode = modem.mode();
  std::string sent;
  HayesOutput step;
  auto flush = [&](const std::string& head) {
    if (head.empty() && sent.empty()) return;
    t << (head.empty() ? "> " + Quoted(sent) : head) << "\n";
    if (!step.to_computer.empty()) t << "< " << Quoted(step.to_computer) << "\n";
    if (!step.to_line.empty()) t << "~ " << Quoted(step.to_line) << "\n";
    for (const HayesAction& a : step.actions)
      t << (a.kind == HayesAction::Kind::kDial ? "! dial " + Quoted(a.target) : std::string("! hang up")) << "\n";
    if (modem.mode() != mode) t << "= " << ModeName(modem.mode()) << "\n";
    mode = modem.mode();
    sent.clear();
    step = HayesOutput{};
  };
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(input[i]);
    // An event is a step of its own: what was typed before it ends first.
    if (b >= kFirstHayesEvent) flush({});
    HayesOutput out;
    const bool event = FeedHayes(modem, b, now, out);
    if (const char* fault = HayesStepFault(modem, out)) ADD_FAILURE() << name << " at byte " << i << ": " << fault;
    step.to_computer += out.to_computer;
    step.to_line += out.to_line;
    step.actions.insert(step.actions.end(), out.actions.begin(), out.actions.end());
    if (event) {
      flush(std::string("* ") + HayesEventName(b));
    } else {
      sent += static_cast<char>(b);
      if (b == '\r') flush({});
    }
  }
  flush({});
  return t.str();
}

std::string Contents(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(HayesCases, EveryCorpusInputGivesItsTranscript) {
  const fs::path corpus = CIRRA_HAYES_CORPUS;
  const fs::path expected_dir = CIRRA_HAYES_CASES;
  const bool write = std::getenv("CIRRA_WRITE_CASES") != nullptr;
  std::vector<fs::path> inputs;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.is_regular_file()) inputs.push_back(e.path());
  ASSERT_FALSE(inputs.empty()) << corpus;
  for (const fs::path& input : inputs) {
    const std::string name = input.stem().string();
    SCOPED_TRACE(name);
    const std::string got = Transcript(Contents(input), name);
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
