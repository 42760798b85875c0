// cirraview: shows a bulletin of any of the styles as its BBS shows it, in
// a terminal, as plain text or as a picture.
//
//   cirraview [--style N] [--colours QVCOLOR.DAT] [--png FILE] [--width N] BULLETIN
//
// Exit codes: 0 every code was understood, 1 some code was not (the first
// hundred are reported on standard error with their line and column, then
// how many more), 2 a file that cannot be read or written (a picture too
// tall for a PNG file included), or a wrong command line. The bulletin is
// read a piece at a time: its size costs no memory beyond the grid.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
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
    "  --style N      read the bulletin as Style N (1 to 11; 0 plain text); else guessed from\n"
    "                 the file's extension and codes (see cirraview(1))\n"
    "  --colours F    the colour file of Style 5 (QVCOLOR.DAT)\n"
    "  --png FILE     write a picture in the IBM PC font instead of showing the bulletin\n"
    "  --width N      columns of the screen (default 80)\n";

// The whole of a small file (the colour file).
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

// The bulletin is read in pieces of this size; the style is guessed from
// the first.
constexpr std::size_t kPiece = 1 << 16;

// The next piece of `in` into `piece`; false when the file cannot be read.
bool ReadPiece(std::ifstream& in, std::string& piece) {
  piece.resize(kPiece);
  in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
  piece.resize(static_cast<std::size_t>(in.gcount()));
  return !in.bad();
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
    if (c == 27) out += "ESC";
    else cirra::AppendUtf8(out, cirra::kCp437ToUnicode[c]);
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
       c.style = Number(v, 0, 11);
       return c.style ? "" : "--style takes a number from 0 to 11";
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

// The colour file and the style to read the bulletin in, guessed from its
// first piece; the exit code when a file cannot be read or Style 5 has no
// colour file.
std::optional<int> LoadStyle(const CommandLine& c, std::string_view first_piece, ViewStyle& view) {
  if (!c.colours_file.empty()) {
    const auto colours = ReadAll(c.colours_file);
    if (!colours) {
      std::cerr << "cirraview: cannot read " << c.colours_file << "\n";
      return kExitFileError;
    }
    view.colours = cirra::ReadColourFile(*colours);
  }
  view.style = c.style ? *c.style : GuessStyle(c.bulletin_file, first_piece, !c.colours_file.empty());
  if (view.style == 5 && c.colours_file.empty()) return Usage("Style 5 needs --colours QVCOLOR.DAT");
  return std::nullopt;
}

// The bulletin read piece by piece into its grid; the exit code when it
// cannot be read.
std::optional<int> ReadBulletin(const CommandLine& c, ViewResult& result) {
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(c.bulletin_file, ec)) in.open(c.bulletin_file, std::ios::binary);
  std::string piece;
  if (!in.is_open() || !ReadPiece(in, piece)) {
    std::cerr << "cirraview: cannot read " << c.bulletin_file << "\n";
    return kExitFileError;
  }
  ViewStyle view;
  if (const auto exit = LoadStyle(c, piece, view)) return *exit;
  BulletinViewer viewer(view, c.width);
  while (!piece.empty() && !viewer.Ended()) {
    viewer.Feed(piece);
    if (!ReadPiece(in, piece)) {
      std::cerr << "cirraview: cannot read " << c.bulletin_file << "\n";
      return kExitFileError;
    }
  }
  result = viewer.Finish();
  return std::nullopt;
}

// What could not be shown on standard error: the codes not understood
// (the first ones with where they stand, then how many more) and the rows
// past the last one drawn.
void Report(const CommandLine& c, const ViewResult& result) {
  for (const CodeProblem& p : result.problems)
    std::cerr << c.bulletin_file << ":" << p.line << ":" << p.column << ": code not understood: \"" << Printable(p.code)
              << "\"\n";
  const auto kept = static_cast<std::int64_t>(result.problems.size());
  if (result.problem_count > kept)
    std::cerr << c.bulletin_file << ": " << result.problem_count - kept << " more codes not understood ("
              << result.problem_count << " in all)\n";
  if (result.rows_not_drawn > 0)
    std::cerr << c.bulletin_file << ": " << result.rows_not_drawn << " rows past row " << kMaxRows << " not drawn\n";
}

// The picture or the text; the exit code.
int Show(const CommandLine& c, const ViewResult& result) {
  Report(c, result);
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
  return result.problem_count == 0 ? kExitUnderstood : kExitNotUnderstood;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine c;
  if (const auto exit = ParseCommandLine(argc, argv, c)) return *exit;
  ViewResult result;
  if (const auto exit = ReadBulletin(c, result)) return *exit;
  return Show(c, result);
}
