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
    Draw(col_, Cell{ch, attr_});
    if (++col_ > grid_.width()) NewRow();
  }
  void CarriageReturn() { col_ = 1; }
  void LineFeed() { Down(1); }

  // A marked rule on a row of its own; what follows goes below it.
  void Rule(std::string_view label) {
    if (col_ != 1) NewRow();
    if (row_ == rule_row_) NewRow();
    const int width = grid_.width();
    for (int c = 1; c <= width; ++c) Draw(c, Cell{kRuleChar, kRuleAttribute});
    const int start = std::max(1, (width - static_cast<int>(label.size())) / 2 + 1);
    for (std::size_t i = 0; i < label.size() && start + static_cast<int>(i) <= width; ++i)
      Draw(start + static_cast<int>(i), Cell{static_cast<std::uint8_t>(label[i]), kRuleAttribute});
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
  std::int64_t RowsNotDrawn() const { return rows_not_drawn_; }

 private:
  void NewRow() {
    col_ = 1;
    Down(1);
  }
  // The cursor moves down; past the last row it kept, it stays one row
  // below it and the rows it went on past are counted.
  void Down(int n) {
    row_ += n;
    if (row_ > kMaxRows + 1) {
      rows_past_ += row_ - (kMaxRows + 1);
      row_ = kMaxRows + 1;
    }
  }
  // A cell at the cursor's row; one past the last row kept is counted as a
  // row not drawn, once a row.
  void Draw(int col, Cell cell) {
    if (row_ <= kMaxRows) {
      grid_.Put(col, row_, cell);
      return;
    }
    const std::int64_t row = rows_past_ + row_;
    if (row != last_row_not_drawn_) {
      ++rows_not_drawn_;
      last_row_not_drawn_ = row;
    }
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
      case 'B': Down(std::min(Count(p, 0, 1), 1000)); break;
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
          if (row_ <= grid_.rows()) Draw(c, Cell{' ', attr_});
        break;
      case 's': saved_col_ = col_, saved_row_ = row_; break;
      case 'u': col_ = saved_col_, row_ = saved_row_; break;
      default: break;
    }
  }

  ViewGrid grid_;
  int col_ = 1, row_ = 1, page_top_ = 1, rule_row_ = 0;
  int saved_col_ = 1, saved_row_ = 1;
  std::int64_t rows_past_ = 0, rows_not_drawn_ = 0, last_row_not_drawn_ = -1;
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

void PrintTo(const CodeProblem& p, std::ostream* os) { *os << p.line << ":" << p.column << " \"" << p.code << "\""; }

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
// the end or the first Ctrl-Z, as they come. Each step reads what stands
// at pos_ and moves past it, or leaves it to the next step; a step looks
// at most `lookahead_` bytes ahead, so bytes arrive in pieces and the
// reading holds only those it has not read yet.
class BulletinReading {
 public:
  BulletinReading(const ViewStyle& style, int width) : style_(style), painter_(width) {
    const bool custom = style_.style == kCustomStyle;
    dialect_ = custom ? CustomDialect(style_.colours) : style_.style;
    // The page-pause line from the style table (Style 7's "%PA", Style 5's line 7).
    const StyleCodes codes = StylesOf(static_cast<BulletinStyle>(style_.style), style_.colours);
    if (codes.has_page_pause) pause_line_ = codes.page_pause.str();
    if (custom) unreadable_ = UnreadableColourCodes(style_, dialect_);
    lookahead_ = std::max(kCodeLookahead, pause_line_.size() + 1);
    for (std::string_view code : unreadable_) lookahead_ = std::max(lookahead_, code.size());
  }

  // Between calls buffer_ holds the bytes not read yet (from offset_ on):
  // the new ones are read where they stand when it holds none.
  void Feed(std::string_view more) {
    if (ended_) return;
    if (buffer_.empty()) {
      bytes_ = more;
      Read(false);
      buffer_.assign(more.substr(pos_));
    } else {
      buffer_.append(more);
      bytes_ = buffer_;
      Read(false);
      buffer_.erase(0, pos_);
    }
    offset_ += pos_;
    pos_ = 0;
  }
  bool Ended() const { return ended_; }

  ViewResult Finish() {
    bytes_ = buffer_;
    Read(true);
    result_.grid = painter_.Take();
    result_.rows_not_drawn = painter_.RowsNotDrawn();
    return std::move(result_);
  }

 private:
  void Read(bool at_end) {
    while (!ended_ && pos_ < bytes_.size()) {
      if (!at_end && bytes_.size() - pos_ <= lookahead_) return;
      if (bytes_[pos_] == kCtrlZ) {
        ended_ = true;
        return;
      }
      if (LineEnd() || PagePause() || UnreadableCode()) continue;
      Code();
    }
  }

  // Where pos_ stands in the whole input.
  std::int64_t At() const { return static_cast<std::int64_t>(offset_ + pos_); }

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
      line_start_ = At();
      return true;
    }
    if (c != kLf) return false;
    painter_.LineFeed();
    ++pos_;
    return true;
  }

  // The page-pause line as the assembly writes it: a line of its own.
  bool PagePause() {
    if (At() != line_start_ || pause_line_.empty() || bytes_.substr(pos_, pause_line_.size()) != pause_line_)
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
      case CodeRead::Kind::kUnknown: ShowAsText(read.length); break;
      case CodeRead::Kind::kText:
        painter_.Glyph(static_cast<std::uint8_t>(bytes_[pos_]));
        ++pos_;
        break;
    }
  }

  // A code reported where it stands (the first kKeptProblems of them; the
  // rest are counted) and shown as its bytes.
  void ShowAsText(std::size_t length) {
    ++result_.problem_count;
    if (result_.problems.size() < kKeptProblems)
      result_.problems.push_back(CodeProblem{line_, At() - line_start_ + 1, std::string(bytes_.substr(pos_, length))});
    for (std::size_t i = 0; i < length; ++i) painter_.Glyph(static_cast<std::uint8_t>(bytes_[pos_ + i]));
    pos_ += length;
  }

  ViewStyle style_;  // the colour lines unreadable_ points into
  int dialect_ = kPlainDialect;
  std::string pause_line_;
  std::vector<std::string_view> unreadable_;
  std::size_t lookahead_ = kCodeLookahead;
  Painter painter_;
  ViewResult result_;
  std::string buffer_;      // the bytes not read yet, from offset_ on
  std::string_view bytes_;  // what is being read: buffer_, or the bytes fed
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;
  std::int64_t line_ = 1;
  std::int64_t line_start_ = 0;
  bool ended_ = false;
};

}  // namespace

class BulletinViewer::Reading : public BulletinReading {
  using BulletinReading::BulletinReading;
};

BulletinViewer::BulletinViewer(const ViewStyle& style, int width)
    : reading_(std::make_unique<Reading>(style, std::clamp(width, 1, kMaxWidth))) {}
BulletinViewer::~BulletinViewer() = default;
void BulletinViewer::Feed(std::string_view bytes) { reading_->Feed(bytes); }
bool BulletinViewer::Ended() const { return reading_->Ended(); }
ViewResult BulletinViewer::Finish() { return reading_->Finish(); }

ViewResult ViewBulletin(std::string_view bytes, const ViewStyle& style, int width) {
  BulletinViewer viewer(style, width);
  viewer.Feed(bytes);
  return viewer.Finish();
}

namespace {

// A "|" code of Style 11 that Style 7 does not have: its clear screen or
// page pause.
bool HoldsPipeScreenCode(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const CodeRead r = ReadCode(11, bytes, pos);
    if (r.kind == CodeRead::Kind::kCode && (r.action.meaning.kind == CodeMeaning::Kind::kClearScreen ||
                                            r.action.meaning.kind == CodeMeaning::Kind::kPagePause))
      return true;
  }
  return false;
}

}  // namespace

int GuessStyle(std::string_view file_name, std::string_view bytes, bool have_colours) {
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : LowerString(base.substr(dot + 1));
  if (ext == "ans") return 1;
  if (ext == "bbs") return 2;
  if (ext.empty()) return 3;
  if (ext == "txt") return HoldsCode(6, bytes) ? 6 : 4;
  if (ext == "asc") {
    if (HoldsCode(9, bytes)) return 9;
    if (HoldsPipeScreenCode(bytes)) return 11;
    return HoldsCode(7, bytes) ? 7 : kPlainDialect;
  }
  if (ext == "mec") return 8;
  if (ext == "msg") return 10;
  return have_colours ? kCustomStyle : kPlainDialect;
}

}  // namespace cirra::view
