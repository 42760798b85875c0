// The telnet cases: each proto/test/telnet_cases/NAME.case gives what a
// peer sends (the telnet commands and options by name in braces:
// {IAC DO SGA}, {IAC SB COM-PORT}) and the transcript of what a client and
// a server codec make of it; fuzz/corpus/telnet/NAME.bin is the same input
// as the fuzz target reads it (testkit/cases.h says how the two are kept
// one).
//
// A transcript gives, for each side:
//   start "..."   what the side sends on its own when it starts
//   data "..."    the plain data received
//   reply "..."   what the side sent back while receiving
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

const testing::ByteNames kCommands = {
    {"IAC", 255}, {"DONT", 254}, {"DO", 253}, {"WONT", 252}, {"WILL", 251}, {"SB", 250}, {"GA", 249},  {"EL", 248},
    {"EC", 247},  {"AYT", 246},  {"AO", 245}, {"IP", 244},   {"BRK", 243},  {"DM", 242}, {"NOP", 241}, {"SE", 240}};
const testing::ByteNames kOptions = {{"BINARY", 0}, {"ECHO", 1},      {"SGA", 3},
                                     {"STATUS", 5}, {"TM", 6},        {"TTYPE", 24},
                                     {"NAWS", 31},  {"LINEMODE", 34}, {"COM-PORT", kTelnetComPortOption}};

const testing::ByteNames& Names() {
  static const testing::ByteNames names = [] {
    testing::ByteNames all = kCommands;
    all.insert(all.end(), kOptions.begin(), kOptions.end());
    return all;
  }();
  return names;
}

const char* NameOf(const testing::ByteNames& names, std::uint8_t b) {
  for (const auto& [name, byte] : names)
    if (byte == b) return name.data();
  return nullptr;
}

// The input as case lines: data in quotes, each command in braces with its
// option by name (an unnamed option byte in quotes after it); a line ends
// after each sub-negotiation's end and each line of data.
std::string Escape(std::string_view input) {
  std::string lines, line, run;
  const auto token = [&](const std::string& t) { line += (line.empty() ? "" : " ") + t; };
  const auto end_run = [&] {
    if (!run.empty()) token(testing::QuotedBytes(run));
    run.clear();
  };
  const auto end_line = [&] {
    end_run();
    if (!line.empty()) lines += line + "\n";
    line.clear();
  };
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(input[i]);
    if (b != kIac) {
      run += input[i];
      if (b == '\n' || testing::QuotedBytes(run).size() >= 72) end_line();
      continue;
    }
    end_run();
    if (i + 1 >= input.size()) {
      token("{IAC}");
      break;
    }
    const auto command = static_cast<std::uint8_t>(input[++i]);
    const char* command_name = NameOf(kCommands, command);
    if (command_name == nullptr) {
      token("{IAC}");
      run += input[i];
      continue;
    }
    std::string t = std::string("{IAC ") + command_name;
    const bool takes_option = command == kSb || (command >= kWill && command <= kDont);
    std::string unnamed;
    if (takes_option && i + 1 < input.size()) {
      const auto option = static_cast<std::uint8_t>(input[++i]);
      if (const char* option_name = NameOf(kOptions, option)) {
        t += std::string(" ") + option_name;
      } else {
        unnamed = std::string(1, static_cast<char>(option));
      }
    }
    token(t + "}");
    if (!unnamed.empty()) token(testing::QuotedBytes(unnamed));
    if (command == kSe) end_line();
  }
  end_line();
  return lines;
}

const testing::CaseSet& Cases() {
  static const testing::CaseSet set{CIRRA_TELNET_CASES, CIRRA_TELNET_CORPUS, Names(), Escape, Transcript};
  return set;
}

class TelnetCase : public ::testing::TestWithParam<std::string> {};

TEST_P(TelnetCase, GivesItsTranscript) { testing::CheckCase(Cases(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(File, TelnetCase, ::testing::ValuesIn(testing::CaseNames(CIRRA_TELNET_CASES)),
                         testing::CaseTestName);

TEST(TelnetCases, EveryCorpusInputHasItsCase) { testing::CheckCorpusHasCases(Cases()); }

// The decoding where the bytes stand (what the lines read into a port's
// buffer) gives the same data and replies as the decoding into a string,
// for every input of the cases, whole and cut into pieces of every size.
TEST(TelnetCases, DecodingInPlaceGivesWhatDecodingIntoAStringGives) {
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CIRRA_TELNET_CORPUS)) {
    const std::string input = testing::FileBytes(entry.path());
    ++inputs;
    for (bool com_port : {false, true}) {
      for (auto side : {TelnetCodec::Side::kClient, TelnetCodec::Side::kServer}) {
        TelnetCodec whole(side, com_port);
        whole.Start();
        std::string data;
        whole.Receive(input, data);
        const std::string reply = whole.TakeNetOutput();
        const std::vector<std::string> bodies = whole.TakeComPortBodies();
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, input.size()}) {
          SCOPED_TRACE(entry.path().filename().string() + " in pieces of " + std::to_string(piece));
          TelnetCodec codec(side, com_port);
          codec.Start();
          std::string got;
          for (std::size_t at = 0; at < input.size(); at += piece) {
            std::string block = input.substr(at, piece);
            const std::size_t n = codec.ReceiveInPlace(block.data(), block.size());
            ASSERT_LE(n, block.size());
            got.append(block, 0, n);
          }
          EXPECT_EQ(testing::QuotedBytes(got), testing::QuotedBytes(data));
          EXPECT_EQ(testing::QuotedBytes(codec.TakeNetOutput()), testing::QuotedBytes(reply));
          EXPECT_EQ(codec.TakeComPortBodies(), bodies);
        }
      }
    }
  }
  EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace cirra::testing
