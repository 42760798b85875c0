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
#include "run/colour_file.h"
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

// What the command line asks for.
struct CommandLine {
  std::optional<int> style;
  std::string colours_file, png_file, bulletin_file;
  int width = kDefaultWidth;
};

// An option that takes a value: the value stored, or the problem with it.
struct ValueOption {
  std::string_view name;
  std::string_view (*take)(CommandLine& c, std::string_view value);
};

constexpr ValueOption kValueOptions[] = {
    {"--style",
     [](CommandLine& c, std::string_view v) -> std::string_view {
       c.style = Number(v, 0, 8);
       return c.style ? "" : "--style takes a number from 0 to 8";
     }},
    {"--colours",
     [](CommandLine& c, std::string_view v) -> std::string_view {
       c.colours_file = v;
       return "";
     }},
    {"--png",
     [](CommandLine& c, std::string_view v) -> std::string_view {
       c.png_file = v;
       return "";
     }},
    {"--width",
     [](CommandLine& c, std::string_view v) -> std::string_view {
       const auto n = Number(v, 1, kMaxWidth);
       if (!n) return "--width takes a number from 1 to 1000";
       c.width = *n;
       return "";
     }},
};

// The command line into c; the exit code when the program ends here.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& c) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitUnderstood;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& o : kValueOptions)
      if (arg == o.name && i + 1 < argc) option = &o;
    if (option != nullptr) {
      const std::string_view problem = option->take(c, argv[++i]);
      if (!problem.empty()) return Usage(problem);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option or missing value: " + std::string(arg));
    } else if (c.bulletin_file.empty()) {
      c.bulletin_file = arg;
    } else {
      return Usage("one bulletin at a time");
    }
  }
  if (c.bulletin_file.empty()) return Usage("no bulletin named");
  return std::nullopt;
}

// The bulletin's bytes and the style to read them in; the exit code when
// a file cannot be read or Style 5 has no colour file.
std::optional<int> LoadBulletin(const CommandLine& c, std::string& bytes, ViewStyle& view) {
  const auto bulletin = ReadAll(c.bulletin_file);
  if (!bulletin) {
    std::cerr << "cirraview: cannot read " << c.bulletin_file << "\n";
    return kExitFileError;
  }
  bytes = *bulletin;
  if (!c.colours_file.empty()) {
    const auto colours = ReadAll(c.colours_file);
    if (!colours) {
      std::cerr << "cirraview: cannot read " << c.colours_file << "\n";
      return kExitFileError;
    }
    view.colours = cirra::ReadColourFile(*colours);
  }
  view.style = c.style ? *c.style : GuessStyle(c.bulletin_file, bytes, !c.colours_file.empty());
  if (view.style == 5 && c.colours_file.empty()) return Usage("Style 5 needs --colours QVCOLOR.DAT");
  return std::nullopt;
}

// The codes not understood on standard error, then the picture or the
// text; the exit code.
int Show(const CommandLine& c, const ViewResult& result) {
  for (const CodeProblem& p : result.problems)
    std::cerr << c.bulletin_file << ":" << p.line << ":" << p.column << ": code not understood: \""
              << Printable(p.code) << "\"\n";
  if (!c.png_file.empty()) {
    std::string error;
    if (!WritePng(result.grid, c.png_file, error)) {
      std::cerr << "cirraview: cannot write " << c.png_file << ": " << error << "\n";
      return kExitFileError;
    }
  } else {
    const std::string out = ::isatty(STDOUT_FILENO) ? TerminalText(result.grid) : result.grid.Text();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return result.problems.empty() ? kExitUnderstood : kExitNotUnderstood;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine c;
  if (const auto exit = ParseCommandLine(argc, argv, c)) return *exit;
  std::string bytes;
  ViewStyle view;
  if (const auto exit = LoadBulletin(c, bytes, view)) return *exit;
  return Show(c, ViewBulletin(bytes, view, c.width));
}
