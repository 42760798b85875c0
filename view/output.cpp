#include "view/output.h"

#include <ansilove.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/picture.h"

namespace cirra::view {
namespace {

// The last column of a row that is not a blank on black, or 0.
int LastInked(const ViewGrid& grid, int row) {
  for (int c = grid.width(); c >= 1; --c) {
    const Cell cell = grid.At(c, row);
    if (cell.ch != ' ' || (cell.attr & 0x70) != 0) return c;
  }
  return 0;
}

std::string AnsiSgr(std::uint8_t attr) {
  std::string out = "\x1b[0";
  if (attr & 0x08) out += ";1";
  if (attr & 0x80) out += ";5";
  out += ";3" + std::to_string(kAnsiOfPc[attr & 0x07]);
  out += ";4" + std::to_string(kAnsiOfPc[(attr >> 4) & 0x07]) + "m";
  return out;
}

bool ActedOn(std::uint8_t ch) { return ch == 9 || ch == 10 || ch == 13 || ch == 26 || ch == 27; }

}  // namespace

std::string TerminalText(const ViewGrid& grid) {
  std::string out;
  for (int r = 1; r <= grid.rows(); ++r) {
    const int last = LastInked(grid, r);
    int shown = -1;
    for (int c = 1; c <= last; ++c) {
      const Cell cell = grid.At(c, r);
      if (cell.attr != shown) {
        out += SgrFor(cell.attr);
        shown = cell.attr;
      }
      AppendUtf8(out, kCp437ToUnicode[cell.ch]);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

std::string GridAnsi(const ViewGrid& grid) {
  std::string out = "\x1b[0m";
  for (int r = 1; r <= grid.rows(); ++r) {
    const int last = LastInked(grid, r);
    if (last == 0) continue;
    out += "\x1b[" + std::to_string(r) + ";1H";
    int shown = -1;
    for (int c = 1; c <= last; ++c) {
      const Cell cell = grid.At(c, r);
      if (cell.attr != shown) {
        out += AnsiSgr(cell.attr);
        shown = cell.attr;
      }
      out += static_cast<char>(ActedOn(cell.ch) ? ' ' : cell.ch);
    }
  }
  return out;
}

bool WritePng(const ViewGrid& grid, const std::string& path, std::string& error) {
  // libansilove reads its input from a file: the ANSI form goes to a
  // private temporary file that is removed at once after loading.
  std::string temp = (std::filesystem::temp_directory_path() / "cirraview-XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a temporary file";
    return false;
  }
  const std::string ansi = GridAnsi(grid);
  std::size_t done = 0;
  while (done < ansi.size()) {
    const ssize_t n = ::write(fd, ansi.data() + done, ansi.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done < ansi.size()) {
    std::remove(temp.c_str());
    error = "cannot write a temporary file";
    return false;
  }
  ansilove_ctx ctx{};
  ansilove_options options{};
  bool ok = ansilove_init(&ctx, &options) == 0 && ansilove_loadfile(&ctx, temp.c_str()) == 0;
  std::remove(temp.c_str());
  if (ok) {
    options.columns = static_cast<std::int16_t>(grid.width());
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 8;
    ok = ansilove_ansi(&ctx, &options) == 0 && ansilove_savefile(&ctx, path.c_str()) == 0;
  }
  if (!ok) error = ansilove_error(&ctx) != nullptr ? ansilove_error(&ctx) : "libansilove failed";
  ansilove_clean(&ctx);
  return ok;
}

}  // namespace cirra::view
