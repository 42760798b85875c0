// Regression cases kept as files: every input of a fuzz corpus folder
// (NAME.bin) is turned into a transcript by the test, which must equal the
// expected one (NAME.txt in the cases folder). With CIRRA_WRITE_CASES set
// in the environment a missing transcript is written instead of failing,
// to be read through before it is committed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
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

// transcript(input bytes, case name) for every corpus input, compared with
// its expected transcript.
inline void CheckCases(const std::filesystem::path& corpus, const std::filesystem::path& cases,
                       const std::function<std::string(const std::string&, const std::string&)>& transcript) {
  namespace fs = std::filesystem;
  const bool write = std::getenv("CIRRA_WRITE_CASES") != nullptr;
  std::vector<fs::path> inputs;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.is_regular_file()) inputs.push_back(e.path());
  ASSERT_FALSE(inputs.empty()) << corpus;
  for (const fs::path& input : inputs) {
    const std::string name = input.stem().string();
    SCOPED_TRACE(name);
    const std::string got = transcript(FileBytes(input), name);
    const fs::path want = cases / (name + ".txt");
    if (!fs::exists(want)) {
      if (write) {
        std::ofstream(want, std::ios::binary) << got;
        continue;
      }
      ADD_FAILURE() << "no transcript " << want << " for the corpus input " << input << "; it would be:\n" << got;
      continue;
    }
    EXPECT_EQ(got, FileBytes(want)) << input;
  }
}

}  // namespace cirra::testing
