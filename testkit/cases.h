// Protocol cases kept as readable files, one case a file (NAME.case):
//
//   # Why the case exists, in one line (more # lines may follow).
//   input:
//   "ATE0\r" "ATDT5551234\r"
//   {answered}
//   transcript:
//   ...what the test makes of the input, to the end of the file...
//
// The input is a run of tokens: bytes in double quotes ("\r", "\n", "\t",
// "\\", "\"" and "\xNN" escaped) and names in braces ({answered},
// {IAC DO SGA}), each name one byte of the protocol's own table. Each case
// is one test: its input must give its transcript, and the fuzz corpus
// file of the same name (NAME.bin) must hold its input's bytes, so the
// corpus is derived from the cases and cannot drift from them. A corpus
// file without a case fails too, printing the case it would be.
//
// With CIRRA_WRITE_CASES set in the environment the test writes instead of
// failing: the corpus file from the case, the transcript of a case whose
// transcript section is empty, and a case for a corpus file that has none
// (a fuzzer's find), whose intent line then waits to be written: read
// each one through before committing it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cirra::testing {

// Bytes in double quotes: printable ASCII as it is (a quote or backslash
// escaped), CR and LF as \r and \n, any other byte as \xNN.
inline std::string QuotedBytes(std::string_view bytes) {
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

inline std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteFileBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names a protocol's inputs may use in braces, each one byte.
using ByteNames = std::vector<std::pair<std::string_view, std::uint8_t>>;

struct ProtocolCase {
  std::string intent;      // the first line, without its "# "
  std::string input;       // the bytes the tokens stand for
  std::string transcript;  // everything after "transcript:"
};

// Reads the tokens of one input line into bytes; the error, or empty.
inline std::string ReadInputTokens(std::string_view line, const ByteNames& names, std::string& bytes) {
  std::size_t i = 0;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return "a quoted run without its closing quote";
        if (line[i] == '"') break;
        if (line[i] != '\\') {
          bytes += line[i];
          continue;
        }
        if (++i >= line.size()) return "a backslash at the end of the line";
        switch (line[i]) {
          case 'r': bytes += '\r'; break;
          case 'n': bytes += '\n'; break;
          case 't': bytes += '\t'; break;
          case '\\': bytes += '\\'; break;
          case '"': bytes += '"'; break;
          case 'x': {
            const int hi = i + 1 < line.size() ? hex(line[i + 1]) : -1;
            const int lo = i + 2 < line.size() ? hex(line[i + 2]) : -1;
            if (hi < 0 || lo < 0) return "\\x without two hex digits";
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
          }
          default: return std::string("an unknown escape \\") + line[i];
        }
      }
      ++i;
    } else if (c == '{') {
      const std::size_t end = line.find('}', i);
      if (end == std::string_view::npos) return "a { without its }";
      std::istringstream words{std::string(line.substr(i + 1, end - i - 1))};
      std::string word;
      bool any = false;
      while (words >> word) {
        auto n = std::find_if(names.begin(), names.end(), [&](const auto& e) { return e.first == word; });
        if (n == names.end()) return "an unknown name {" + word + "}";
        bytes += static_cast<char>(n->second);
        any = true;
      }
      if (!any) return "empty braces";
      i = end + 1;
    } else {
      return std::string("a stray character '") + c + "' (bytes go in quotes, names in braces)";
    }
  }
  return {};
}

// Reads a case file's text; the error in *error when it is malformed.
inline std::optional<ProtocolCase> ParseProtocolCase(std::string_view text, const ByteNames& names,
                                                     std::string* error) {
  ProtocolCase c;
  const auto fail = [&](int line, const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  constexpr std::string_view kTranscript = "transcript:\n";
  enum { kHead, kInput } part = kHead;
  std::size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return fail(number, "no \"transcript:\" line");
    const std::string_view line = text.substr(at, end - at);
    const std::size_t next = end + 1;
    if (number == 1) {
      if (!line.starts_with("# ") || line.size() < 3)
        return fail(1, "the first line is not \"# \" and why the case exists");
      c.intent = std::string(line.substr(2));
    } else if (part == kHead) {
      if (line == "input:") {
        part = kInput;
      } else if (!line.starts_with("#")) {
        return fail(number, "\"input:\" expected");
      }
    } else if (text.substr(at).starts_with(kTranscript)) {
      c.transcript = std::string(text.substr(at + kTranscript.size()));
      if (c.input.empty()) return fail(number, "the input is empty");
      return c;
    } else if (!line.starts_with("#")) {
      std::string why = ReadInputTokens(line, names, c.input);
      if (!why.empty()) return fail(number, why);
    }
    at = next;
  }
  *error = "no \"transcript:\" line";
  return std::nullopt;
}

// How one protocol's cases are read, run and written.
struct CaseSet {
  std::filesystem::path cases;   // the NAME.case files
  std::filesystem::path corpus;  // the derived NAME.bin files
  ByteNames names;               // the names of the input's braces
  // The input as the lines of a case file's input section.
  std::function<std::string(std::string_view input)> escape;
  // What the protocol made of the input (name for the failure messages).
  std::function<std::string(const std::string& input, const std::string& name)> transcript;
};

// The case names of a folder (NAME of NAME.case), sorted: the parameters
// of a value-parameterised test, one test per case.
inline std::vector<std::string> CaseNames(const std::filesystem::path& cases) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(cases, ec))
    if (e.is_regular_file() && e.path().extension() == ".case") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A test name from a case name: GoogleTest takes letters, digits and _.
inline std::string CaseTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

inline bool WritingCases() { return std::getenv("CIRRA_WRITE_CASES") != nullptr; }

// The intent of a case written for a corpus file, until someone says why.
inline constexpr std::string_view kUnwrittenIntent = "(why this case exists)";

// The text of a case file.
inline std::string CaseText(const CaseSet& set, std::string_view intent, std::string_view input,
                            std::string_view transcript) {
  return "# " + std::string(intent) + "\ninput:\n" + set.escape(input) + "transcript:\n" + std::string(transcript);
}

// One case: its file reads, its input gives its transcript, and its
// corpus file holds its input.
inline void CheckCase(const CaseSet& set, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path file = set.cases / (name + ".case");
  std::string error;
  std::optional<ProtocolCase> c = ParseProtocolCase(FileBytes(file), set.names, &error);
  ASSERT_TRUE(c) << file.string() << ": " << error;
  EXPECT_NE(c->intent, kUnwrittenIntent) << file.string() << ": its first line should say why the case exists";
  const std::string got = set.transcript(c->input, name);
  if (c->transcript.empty() && WritingCases()) {
    WriteFileBytes(file, CaseText(set, c->intent, c->input, got));
  } else {
    EXPECT_EQ(got, c->transcript) << file.string() << " (" << c->intent << ")";
  }
  const fs::path bin = set.corpus / (name + ".bin");
  if (WritingCases()) {
    if (!fs::exists(bin) || FileBytes(bin) != c->input) WriteFileBytes(bin, c->input);
  } else {
    EXPECT_TRUE(fs::exists(bin) && FileBytes(bin) == c->input)
        << bin.string() << " is not the input of " << file.string()
        << ": run the test with CIRRA_WRITE_CASES=1 to derive it again";
  }
}

// Every corpus input has its case.
inline void CheckCorpusHasCases(const CaseSet& set) {
  namespace fs = std::filesystem;
  const std::vector<std::string> cases = CaseNames(set.cases);
  if (!WritingCases()) {
    ASSERT_FALSE(cases.empty()) << "no cases in " << set.cases;
  }
  for (const auto& e : fs::directory_iterator(set.corpus)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().stem().string();
    if (std::binary_search(cases.begin(), cases.end(), name)) continue;
    const std::string input = FileBytes(e.path());
    const fs::path file = set.cases / (name + ".case");
    const std::string text = CaseText(set, kUnwrittenIntent, input, set.transcript(input, name));
    if (WritingCases()) {
      WriteFileBytes(file, text);
      continue;
    }
    ADD_FAILURE() << e.path().string() << " has no case; as " << file.string() << " it would be:\n" << text;
  }
}

}  // namespace cirra::testing
