// The viewer's reader on any bytes under every style: it must end, stay in
// its grid, report only codes that lie inside the input, and read the
// input fed in two pieces as it reads it whole. The first byte chooses the
// style and the width; under Style 5 the bytes up to the first Ctrl-Z are
// the colour file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run/colour_file.h"
#include "view/dialect.h"
#include "view/output.h"
#include "view/viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra::view;
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ViewStyle style;
  style.style = data[0] % 12;
  if (style.style == kCustomStyle) {
    // The colour file is the input up to its first Ctrl-Z.
    const std::size_t split = bytes.find('\x1a');
    style.colours = cirra::ReadColourFile(bytes.substr(0, split));
    if (split != std::string_view::npos) bytes = bytes.substr(split + 1);
  }
  // 0 to 11 read at 80 columns, the other first bytes at 1 to 21.
  const int width = data[0] < 12 ? 80 : data[0] / 12;
  const ViewResult result = ViewBulletin(bytes, style, width);
  if (result.grid.width() != width) std::abort();
  for (const CodeProblem& p : result.problems)
    if (p.line < 1 || p.column < 1 || p.code.empty() || p.code.size() > bytes.size()) std::abort();
  if (result.problems.size() > kKeptProblems ||
      result.problem_count < static_cast<std::int64_t>(result.problems.size()))
    std::abort();
  // In two pieces, split where the input's length says.
  BulletinViewer pieces(style, width);
  const std::size_t split = bytes.empty() ? 0 : size % bytes.size();
  pieces.Feed(bytes.substr(0, split));
  pieces.Feed(bytes.substr(split));
  const ViewResult again = pieces.Finish();
  if (again.grid.Text() != result.grid.Text() || again.problems != result.problems ||
      again.problem_count != result.problem_count || again.rows_not_drawn != result.rows_not_drawn)
    std::abort();
  for (int row = 1; row <= result.grid.rows(); ++row)
    for (int col = 1; col <= width; ++col)
      if (!(again.grid.At(col, row) == result.grid.At(col, row))) std::abort();
  (void)TerminalText(result.grid);
  (void)GridAnsi(result.grid);
  return 0;
}
