// The Hayes regression cases: every input of the fuzz corpus
// (fuzz/corpus/hayes/NAME.bin, bytes and line events as hayes_stream.h
// reads them) is run through the interpreter, and the transcript of what it
// did must equal proto/test/hayes_cases/NAME.txt. A new corpus input needs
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

#include <sstream>
#include <string>

#include "testkit/hayes_stream.h"
#include "proto/hayes.h"
#include "testkit/cases.h"

namespace cirra::testing {
namespace {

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
    t << (head.empty() ? "> " + testing::QuotedBytes(sent) : head) << "\n";
    if (!step.to_computer.empty()) t << "< " << testing::QuotedBytes(step.to_computer) << "\n";
    if (!step.to_line.empty()) t << "~ " << testing::QuotedBytes(step.to_line) << "\n";
    for (const HayesAction& a : step.actions)
      t << (a.kind == HayesAction::Kind::kDial ? "! dial " + testing::QuotedBytes(a.target) : std::string("! hang up")) << "\n";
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

TEST(HayesCases, EveryCorpusInputGivesItsTranscript) {
  testing::CheckCases(CIRRA_HAYES_CORPUS, CIRRA_HAYES_CASES, Transcript);
}

}  // namespace
}  // namespace cirra::testing
