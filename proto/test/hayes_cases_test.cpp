// The Hayes cases: each proto/test/hayes_cases/NAME.case gives the bytes
// and line events the computer sends (as hayes_stream.h reads them; the
// events by name: {+1.1s}, {+20ms}, {+50s} time passes, {answered},
// {busy}, {far-end-gone}, {dtr-low}, {dtr-high}) and the transcript of what
// the interpreter must do with them; fuzz/corpus/hayes/NAME.bin is the
// same input as the fuzz target reads it (testkit/cases.h says how the
// two are kept one).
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
#include <string_view>

#include "proto/hayes.h"
#include "testkit/cases.h"
#include "testkit/hayes_stream.h"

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
      t << (a.kind == HayesAction::Kind::kDial ? "! dial " + testing::QuotedBytes(a.target) : std::string("! hang up"))
        << "\n";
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

const testing::ByteNames kEventNames = {{"+1.1s", 0xF8},        {"+50s", 0xF9},    {"answered", 0xFA}, {"busy", 0xFB},
                                        {"far-end-gone", 0xFC}, {"dtr-low", 0xFD}, {"dtr-high", 0xFE}, {"+20ms", 0xFF}};

// The input as case lines: a line ends after each command line's CR (or
// at 72 columns); events stand between the bytes by name.
std::string Escape(std::string_view input) {
  std::string lines, line;
  std::string run;
  const auto end_run = [&] {
    if (run.empty()) return;
    line += (line.empty() ? "" : " ") + testing::QuotedBytes(run);
    run.clear();
  };
  const auto end_line = [&] {
    end_run();
    if (!line.empty()) lines += line + "\n";
    line.clear();
  };
  for (char ch : input) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= kFirstHayesEvent) {
      end_run();
      for (const auto& [name, byte] : kEventNames)
        if (byte == b) line += (line.empty() ? "{" : " {") + std::string(name) + "}";
      continue;
    }
    run += ch;
    if (ch == '\r' || testing::QuotedBytes(run).size() >= 72) end_line();
  }
  end_line();
  return lines;
}

const testing::CaseSet& Cases() {
  static const testing::CaseSet set{CIRRA_HAYES_CASES, CIRRA_HAYES_CORPUS, kEventNames, Escape, Transcript};
  return set;
}

class HayesCase : public ::testing::TestWithParam<std::string> {};

TEST_P(HayesCase, GivesItsTranscript) { testing::CheckCase(Cases(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(File, HayesCase, ::testing::ValuesIn(testing::CaseNames(CIRRA_HAYES_CASES)),
                         testing::CaseTestName);

TEST(HayesCases, EveryCorpusInputHasItsCase) { testing::CheckCorpusHasCases(Cases()); }

}  // namespace
}  // namespace cirra::testing
