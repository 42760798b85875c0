#include "view/output.h"

#include <ansilove.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/picture.h"
#include "platform/write_all.h"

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

namespace {

// libpng writes no picture more than this many pixels high or wide (its
// default limits), and libansilove draws a cell 8 pixels wide and 16 high,
// holding the picture in memory a byte a pixel. So a picture is at most
// as high as libpng allows and no larger than an 80-column one that high
// (some 700 MB at the peak).
constexpr long long kPngLimit = 1000000;
constexpr long long kCellWidth = 8, kCellHeight = 16;
constexpr long long kMostPixels = 80 * kCellWidth * kPngLimit;

// The most rows a picture of `columns` may have.
long long MostPngRows(int columns) {
  return std::min(kPngLimit / kCellHeight, kMostPixels / (columns * kCellWidth * kCellHeight));
}
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The grid drawn by libansilove into `png`; false with `error` set.
bool Render(const ViewGrid& grid, std::string& png, std::string& error) {
  // libansilove reads its input from a file: the ANSI form goes to a
  // private temporary file that is removed at once after loading.
  std::string temp = (std::filesystem::temp_directory_path() / "cirraview-XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a temporary file";
    return false;
  }
  const std::string ansi = GridAnsi(grid);
  const bool written = WriteAll(fd, ansi) == 0;
  ::close(fd);
  if (!written) {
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
    ok = ansilove_ansi(&ctx, &options) == 0;
  }
  // libansilove can end without an error and without a picture (libpng
  // refused it): only a whole PNG counts.
  if (ok && ctx.png.buffer != nullptr && ctx.png.length > static_cast<int>(kPngSignature.size()))
    png.assign(reinterpret_cast<const char*>(ctx.png.buffer), static_cast<std::size_t>(ctx.png.length));
  ok = ok && png.starts_with(kPngSignature);
  if (!ok)
    error = ansilove_error(&ctx) != nullptr && ctx.error != 0 ? ansilove_error(&ctx) : "libansilove made no picture";
  ansilove_clean(&ctx);
  return ok;
}

}  // namespace

bool WritePng(const ViewGrid& grid, const std::string& path, std::string& error) {
  if (grid.rows() > MostPngRows(grid.width())) {
    error = "the picture would be " + std::to_string(grid.width() * kCellWidth) + " by " +
            std::to_string(grid.rows() * kCellHeight) + " pixels; at " + std::to_string(grid.width()) +
            " columns a picture holds at most " + std::to_string(MostPngRows(grid.width())) + " rows (" +
            std::to_string(grid.rows()) + " here)";
    return false;
  }
  std::string png;
  if (!Render(grid, png, error)) return false;
  // Written beside its name and renamed over it when whole: a failure
  // leaves no empty or half file, and an earlier picture stays as it was.
  const std::filesystem::path target(path);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char leaf[40];
    std::snprintf(leaf, sizeof leaf, ".cirraview-%08x.tmp", static_cast<unsigned>(random()));
    const std::string temp = (target.parent_path() / leaf).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    int failure = WriteAll(fd, png);
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
      ::unlink(temp.c_str());
      error = std::strerror(failure);
      return false;
    }
    return true;
  }
  error = "cannot make a temporary file beside it";
  return false;
}

}  // namespace cirra::view
