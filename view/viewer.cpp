#include "view/viewer.h"

#include <algorithm>
#include <ostream>

#include "bulletin/styles.h"
#include "console/colours.h"
#include "console/cp437.h"
#include "console/kit.h"
#include "view/dialect.h"

namespace cirra::view {
namespace {

constexpr char kCr = 13, kLf = 10, kCtrlZ = 26;
constexpr std::uint8_t kRuleChar = 196;  // "─"
constexpr std::string_view kPauseLabel = " page pause ";
constexpr std::string_view kEnterLabel = " waits for Enter ";
constexpr std::string_view kClearLabel = " clear screen ";

// The cursor, the colour and the grid of one bulletin being read.
class Painter {
 public:
  explicit Painter(int width) : grid_(width) {}

  void Glyph(std::uint8_t ch) {
    LeaveRule();
    grid_.Put(col_, row_, Cell{ch, attr_});
    if (++col_ > grid_.width()) NewRow();
  }
  void CarriageReturn() { col_ = 1; }
  void LineFeed() { row_ = std::min(kMaxRows + 1, row_ + 1); }

  // A marked rule on a row of its own; what follows goes below it.
  void Rule(std::string_view label) {
    if (col_ != 1) NewRow();
    if (row_ == rule_row_) NewRow();
    const int width = grid_.width();
    for (int c = 1; c <= width; ++c) grid_.Put(c, row_, Cell{kRuleChar, kRuleAttribute});
    const int start = std::max(1, (width - static_cast<int>(label.size())) / 2 + 1);
    for (std::size_t i = 0; i < label.size() && start + static_cast<int>(i) <= width; ++i)
      grid_.Put(start + static_cast<int>(i), row_, Cell{static_cast<std::uint8_t>(label[i]), kRuleAttribute});
    rule_row_ = row_;
    col_ = 1;
  }

  // A clear screen before anything is drawn changes nothing; later it
  // starts a new page below a rule.
  void ClearScreen() {
    if (grid_.rows() == 0) {
      row_ = col_ = page_top_ = 1;
      return;
    }
    Rule(kClearLabel);
    page_top_ = row_ + 1;
  }

  void Act(const CodeAction& a) {
    if (a.ansi) {
      Ansi(a);
      return;
    }
    using Kind = CodeMeaning::Kind;
    switch (a.meaning.kind) {
      case Kind::kClearScreen: ClearScreen(); break;
      case Kind::kWaitEnter: Rule(kEnterLabel); break;
      case Kind::kPagePause: PagePause(); break;
      case Kind::kCursorBack: col_ = std::max(1, col_ - a.meaning.value); break;
      default: attr_ = AttributeAfter(a.meaning, attr_); break;
    }
  }

  void PagePause() { Rule(kPauseLabel); }

  ViewGrid Take() { return std::move(grid_); }

 private:
  void NewRow() {
    col_ = 1;
    row_ = std::min(kMaxRows + 1, row_ + 1);
  }
  // Text written on a rule's row goes to the next row instead.
  void LeaveRule() {
    if (row_ == rule_row_) NewRow();
  }

  static int Count(const std::vector<int>& p, std::size_t i, int fallback) {
    return i < p.size() && p[i] > 0 ? p[i] : fallback;
  }

  void Sgr(const std::vector<int>& params) {
    for (int p : params) {
      if (p <= 0) {
        fg_ = 7, bg_ = 0, bold_ = blink_ = false;
      } else if (p == 1) {
        bold_ = true;
      } else if (p == 5) {
        blink_ = true;
      } else if (p == 22) {
        bold_ = false;
      } else if (p == 25) {
        blink_ = false;
      } else if (p >= 30 && p <= 37) {
        fg_ = PcOfAnsi(p - 30);
      } else if (p == 39) {
        fg_ = 7;
      } else if (p >= 40 && p <= 47) {
        bg_ = PcOfAnsi(p - 40);
      } else if (p == 49) {
        bg_ = 0;
      }
      // Other renditions (underline, reverse, ...) have no PC attribute
      // bit of their own here and are left as they are.
    }
    attr_ = static_cast<std::uint8_t>((blink_ ? 0x80 : 0) | (bg_ << 4) | (fg_ | (bold_ ? 8 : 0)));
  }

  void Ansi(const CodeAction& a) {
    const auto& p = a.params;
    const int width = grid_.width();
    switch (a.final_byte) {
      case 'm': Sgr(p); break;
      case 'A': row_ = std::max(page_top_, row_ - Count(p, 0, 1)); break;
      case 'B': row_ = std::min(kMaxRows + 1, row_ + std::min(Count(p, 0, 1), 1000)); break;
      case 'C': col_ = std::min(width, col_ + Count(p, 0, 1)); break;
      case 'D': col_ = std::max(1, col_ - Count(p, 0, 1)); break;
      case 'H':
      case 'f':
        row_ = page_top_ + std::min(Count(p, 0, 1), 1000) - 1;
        col_ = std::min(width, Count(p, 1, 1));
        break;
      case 'J':
        if (!p.empty() && p[0] == 2) ClearScreen();
        break;
      case 'K':
        for (int c = col_; c <= width; ++c)
          if (row_ <= grid_.rows()) grid_.Put(c, row_, Cell{' ', attr_});
        break;
      case 's': saved_col_ = col_, saved_row_ = row_; break;
      case 'u': col_ = saved_col_, row_ = saved_row_; break;
      default: break;
    }
  }

  ViewGrid grid_;
  int col_ = 1, row_ = 1, page_top_ = 1, rule_row_ = 0;
  int saved_col_ = 1, saved_row_ = 1;
  std::uint8_t attr_ = kDefaultAttribute;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false;
};

bool HoldsCode(int dialect, std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size(); ++pos)
    if (ReadCode(dialect, bytes, pos).kind == CodeRead::Kind::kCode) return true;
  return false;
}

}  // namespace

void PrintTo(const CodeProblem& p, std::ostream* os) {
  *os << p.line << ":" << p.column << " \"" << p.code << "\"";
}

Cell ViewGrid::At(int column, int row) const {
  if (column < 1 || column > width_ || row < 1 || row > rows_) return Cell{};
  return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
}

void ViewGrid::Put(int column, int row, Cell cell) {
  if (column < 1 || column > width_ || row < 1 || row > kMaxRows) return;
  if (row > rows_) {
    rows_ = row;
    cells_.resize(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(width_));
  }
  cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))] = cell;
}

std::string ViewGrid::RowText(int row) const {
  int last = width_;
  while (last >= 1 && At(last, row).ch == ' ') --last;
  std::string out;
  for (int c = 1; c <= last; ++c) AppendUtf8(out, kCp437ToUnicode[At(c, row).ch]);
  return out;
}

std::string ViewGrid::Text() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += RowText(r) + '\n';
  return out;
}

namespace {

// Style 5's colour-file codes that its dialect cannot read, longest first:
// each place they were written is reported.
std::vector<std::string_view> UnreadableColourCodes(const ViewStyle& style, int dialect) {
  std::vector<std::string_view> unreadable;
  const std::array<ColourLineUse, 7> uses = CustomColourLineUses();
  for (std::size_t line = 0; line < uses.size(); ++line) {
    if (uses[line] != ColourLineUse::kColour) continue;
    const std::string_view code = style.colours[line].view();
    if (!code.empty() && !OnlyCodes(dialect, code)) unreadable.push_back(code);
  }
  std::sort(unreadable.begin(), unreadable.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return unreadable;
}

// One reading of a bulletin's bytes into the painter, from the start to
// the end or the first Ctrl-Z. Each step reads what stands at pos_ and
// moves past it, or leaves it to the next step.
class BulletinReading {
 public:
  BulletinReading(std::string_view bytes, int dialect, std::string_view pause_line,
                  std::vector<std::string_view> unreadable, int width)
      : bytes_(bytes), dialect_(dialect), pause_line_(pause_line), unreadable_(std::move(unreadable)), painter_(width) {}

  ViewResult Read() {
    while (pos_ < bytes_.size() && bytes_[pos_] != kCtrlZ) {
      if (LineEnd() || PagePause() || UnreadableCode()) continue;
      Code();
    }
    result_.grid = painter_.Take();
    return std::move(result_);
  }

 private:
  // CR (with the LF after it) starts the next line; a lone LF moves down.
  bool LineEnd() {
    const char c = bytes_[pos_];
    if (c == kCr) {
      painter_.CarriageReturn();
      ++pos_;
      if (pos_ < bytes_.size() && bytes_[pos_] == kLf) {
        painter_.LineFeed();
        ++pos_;
      }
      ++line_;
      line_start_ = pos_;
      return true;
    }
    if (c != kLf) return false;
    painter_.LineFeed();
    ++pos_;
    return true;
  }

  // The page-pause line as the assembly writes it: a line of its own.
  bool PagePause() {
    if (pos_ != line_start_ || pause_line_.empty() || bytes_.substr(pos_, pause_line_.size()) != pause_line_)
      return false;
    const std::size_t after = pos_ + pause_line_.size();
    if (after != bytes_.size() && bytes_[after] != kCr && bytes_[after] != kCtrlZ) return false;
    painter_.PagePause();
    pos_ = after;
    return true;
  }

  bool UnreadableCode() {
    for (std::string_view code : unreadable_) {
      if (bytes_.substr(pos_, code.size()) != code) continue;
      ShowAsText(code.size());
      return true;
    }
    return false;
  }

  // A code of the dialect acts; an unknown one is shown as text, all of
  // it, so its closing byte starts nothing; anything else is a glyph.
  void Code() {
    const CodeRead read = ReadCode(dialect_, bytes_, pos_);
    switch (read.kind) {
      case CodeRead::Kind::kCode:
        painter_.Act(read.action);
        pos_ += read.length;
        break;
      case CodeRead::Kind::kUnknown:
        ShowAsText(read.length);
        break;
      case CodeRead::Kind::kText:
        painter_.Glyph(static_cast<std::uint8_t>(bytes_[pos_]));
        ++pos_;
        break;
    }
  }

  // A code reported where it stands and shown as its bytes.
  void ShowAsText(std::size_t length) {
    result_.problems.push_back(
        CodeProblem{line_, static_cast<int>(pos_ - line_start_) + 1, std::string(bytes_.substr(pos_, length))});
    for (std::size_t i = 0; i < length; ++i) painter_.Glyph(static_cast<std::uint8_t>(bytes_[pos_ + i]));
    pos_ += length;
  }

  std::string_view bytes_;
  int dialect_;
  std::string_view pause_line_;
  std::vector<std::string_view> unreadable_;
  Painter painter_;
  ViewResult result_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

ViewResult ViewBulletin(std::string_view bytes, const ViewStyle& style, int width) {
  width = std::clamp(width, 1, kMaxWidth);
  const bool custom = style.style == kCustomStyle;
  const int dialect = custom ? CustomDialect(style.colours) : style.style;
  // The page-pause line from the style table (Style 7's "%PA", Style 5's line 7).
  const StyleCodes codes = StylesOf(static_cast<BulletinStyle>(style.style), style.colours);
  const std::string pause = codes.has_page_pause ? codes.page_pause.str() : std::string();
  BulletinReading reading(bytes, dialect, pause, custom ? UnreadableColourCodes(style, dialect) : std::vector<std::string_view>{},
                          width);
  return reading.Read();
}

int GuessStyle(std::string_view file_name, std::string_view bytes, bool have_colours) {
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : LowerString(base.substr(dot + 1));
  if (ext == "ans") return 1;
  if (ext == "bbs") return 2;
  if (ext.empty()) return 3;
  if (ext == "txt") return HoldsCode(6, bytes) ? 6 : 4;
  if (ext == "asc") return HoldsCode(7, bytes) ? 7 : kPlainDialect;
  if (ext == "mec") return 8;
  return have_colours ? kCustomStyle : kPlainDialect;
}

CustomColours ParseColourFile(std::string_view bytes) {
  CustomColours lines{};
  std::size_t pos = 0;
  for (auto& line : lines) {
    std::string text;
    while (pos < bytes.size() && bytes[pos] != kCr && bytes[pos] != kCtrlZ) text += bytes[pos++];
    line = cirra::Text(text);
    if (pos < bytes.size() && bytes[pos] == kCr) {
      ++pos;
      if (pos < bytes.size() && bytes[pos] == kLf) ++pos;
    }
  }
  if (lines[5].empty() || lines[5][0] != '.') lines[5] = cirra::Text(".") + lines[5];
  return lines;
}

}  // namespace cirra::view
