/*
 * Fills the shelf from a two-level directory tree. LoadReportShelf gathers the paths, sorts them
 * and passes each file's bytes through ReportText. A non-empty problem string is what marks a
 * refusal; that file is then named in problems and the loop goes on to the next.
 */
#include "wxsim/report_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "console/kit.h"

namespace cirra::wxsim {
namespace {

// Seven header lines and at least one line of body.
constexpr int kMinimumLines = 8;

}  // namespace

std::string ReportText(const std::string& file_bytes, std::string& problem) {
  problem.clear();
  if (file_bytes.find('?') != std::string::npos) {
    problem = "holds a \"?\", which would end the caller's capture";
    return {};
  }
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < file_bytes.size(); ++i) {
    char c = file_bytes[i];
    // A CR before an LF is skipped, so the pair ends one line, at the LF; a lone CR ends a line
    // too. "A\r\nB\rC" gives A, B and C.
    if (c == '\r' && i + 1 < file_bytes.size() && file_bytes[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Blank lines at the end are already dropped, so they cannot stand in for a body; blank lines
  // further up do count.
  if (static_cast<int>(lines.size()) < kMinimumLines) {
    problem = "has fewer than eight lines (seven header lines and a body)";
    return {};
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

void LoadReportShelf(const std::filesystem::path& dir, ReportShelf& shelf, std::vector<std::string>& problems) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    problems.push_back(dir.string() + ": not a directory");
    return;
  }
  std::vector<fs::path> files;
  for (const auto& type_dir : fs::directory_iterator(dir, ec)) {
    if (!type_dir.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(type_dir.path(), ec))
      if (f.is_regular_file() && UpperString(f.path().extension().string()) == ".TXT") files.push_back(f.path());
  }
  // Directory iteration has no fixed order; sorting keeps loading and the problem list repeatable.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    // A file that cannot be opened yields no bytes and is refused below as too short.
    std::ifstream in(f, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string problem;
    std::string text = ReportText(bytes.str(), problem);
    if (!problem.empty()) {
      problems.push_back(f.string() + ": " + problem);
      continue;
    }
    shelf.Put(f.parent_path().filename().string(), f.stem().string(), std::move(text), "report file " + f.string());
  }
}

}  // namespace cirra::wxsim
