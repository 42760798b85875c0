// cirraview: shows a bulletin of any of the eight styles as its BBS shows
// it, in a terminal, as plain text or as a picture.
//
//   cirraview [--style N] [--colours QVCOLOR.DAT] [--png FILE] [--width N] BULLETIN
//
// Exit codes: 0 every code was understood, 1 some code was not (each is
// reported on standard error with its line and column), 2 a file that
// cannot be read or written, or a wrong command line.
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "view/output.h"
#include "view/viewer.h"

namespace {

using namespace cirra::view;

constexpr int kExitUnderstood = 0, kExitNotUnderstood = 1, kExitFileError = 2;

constexpr std::string_view kUsage =
    "usage: cirraview [--style N] [--colours QVCOLOR.DAT] [--png FILE] [--width N] BULLETIN\n"
    "  --style N      read the bulletin as Style N (1 to 8; 0 plain text); else guessed from\n"
    "                 the file's extension and codes (see cirraview(1))\n"
    "  --colours F    the colour file of Style 5 (QVCOLOR.DAT)\n"
    "  --png FILE     write a picture in the IBM PC font instead of showing the bulletin\n"
    "  --width N      columns of the screen (default 80)\n";

std::optional<std::string> ReadAll(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

std::optional<int> Number(std::string_view s, int low, int high) {
  int n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n < low || n > high) return std::nullopt;
  return n;
}

// A code as it stands in the file, readable on a terminal: the escape
// character as "ESC", everything else as its CP437 glyph.
std::string Printable(std::string_view code) {
  std::string out;
  for (char ch : code) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 27)
      out += "ESC";
    else
      cirra::AppendUtf8(out, cirra::kCp437ToUnicode[c]);
  }
  return out;
}

int Usage(std::string_view problem) {
  std::cerr << "cirraview: " << problem << "\n" << kUsage;
  return kExitFileError;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> style;
  std::string colours_file, png_file, bulletin_file;
  int width = kDefaultWidth;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitUnderstood;
    } else if (arg == "--style" && has_value) {
      style = Number(argv[++i], 0, 8);
      if (!style) return Usage("--style takes a number from 0 to 8");
    } else if (arg == "--colours" && has_value) {
      colours_file = argv[++i];
    } else if (arg == "--png" && has_value) {
      png_file = argv[++i];
    } else if (arg == "--width" && has_value) {
      const auto n = Number(argv[++i], 1, kMaxWidth);
      if (!n) return Usage("--width takes a number from 1 to 1000");
      width = *n;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option or missing value: " + std::string(arg));
    } else if (bulletin_file.empty()) {
      bulletin_file = arg;
    } else {
      return Usage("one bulletin at a time");
    }
  }
  if (bulletin_file.empty()) return Usage("no bulletin named");

  const auto bytes = ReadAll(bulletin_file);
  if (!bytes) {
    std::cerr << "cirraview: cannot read " << bulletin_file << "\n";
    return kExitFileError;
  }
  ViewStyle view;
  if (!colours_file.empty()) {
    const auto colours = ReadAll(colours_file);
    if (!colours) {
      std::cerr << "cirraview: cannot read " << colours_file << "\n";
      return kExitFileError;
    }
    view.colours = ParseColourFile(*colours);
  }
  view.style = style ? *style : GuessStyle(bulletin_file, *bytes, !colours_file.empty());
  if (view.style == 5 && colours_file.empty()) return Usage("Style 5 needs --colours QVCOLOR.DAT");

  const ViewResult result = ViewBulletin(*bytes, view, width);
  for (const CodeProblem& p : result.problems)
    std::cerr << bulletin_file << ":" << p.line << ":" << p.column << ": code not understood: \""
              << Printable(p.code) << "\"\n";

  if (!png_file.empty()) {
    std::string error;
    if (!WritePng(result.grid, png_file, error)) {
      std::cerr << "cirraview: cannot write " << png_file << ": " << error << "\n";
      return kExitFileError;
    }
  } else {
    const std::string out = ::isatty(STDOUT_FILENO) ? TerminalText(result.grid) : result.grid.Text();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return result.problems.empty() ? kExitUnderstood : kExitNotUnderstood;
}
