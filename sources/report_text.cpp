/*
 * Converts UTF-8 into upper-case CP437 lines and assembles them into a report under a fixed
 * heading. ServiceLines decodes and replaces characters, ServiceWords joins its lines into one,
 * and Wrap breaks such text by counting bytes, which works because a CP437 character is one byte.
 * Line and Paragraph pass their results through Add into body_, which Blank and Separator also
 * extend. Finish builds the text from heading_ and body_ without changing them.
 */
#include "sources/report_text.h"

#include <algorithm>

#include "console/cp437.h"

namespace cirra::sources {
namespace {

// One code point from UTF-8 at s[i], advancing i; U+FFFD for a byte that
// starts no valid sequence.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The number of bytes after the lead byte. 0xC0 and 0xC1 could only start overlong forms and
  // 0xF5 and up would exceed U+10FFFF, so they get -1, as a stray continuation byte does.
  int extra = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's own bits. For É, bytes C3 89, extra is 1: C3 & 1F is 3, and 3
  // << 6 joined with 09 gives C9.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char n = b(i + static_cast<std::size_t>(k));
    if ((n & 0xC0) != 0x80) {
      // Only the lead byte is passed over, so a line feed that breaks a sequence is read again and
      // still ends its line.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (n & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  // The least value for each length; a smaller one is an overlong form.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// A-Z upper case; CP437's accented capitals lower case: the caller's
// proper case turns A-Z only, so an accented letter stays as it is sent.
char ServiceCase(char ch) {
  // Where char is signed, bytes from 0x80 up are negative and would match no case below.
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  switch (c) {
    case 0x90: return static_cast<char>(0x82);  // É é
    case 0x80: return static_cast<char>(0x87);  // Ç ç
    case 0x9A: return static_cast<char>(0x81);  // Ü ü
    case 0x8E: return static_cast<char>(0x84);  // Ä ä
    case 0x99: return static_cast<char>(0x94);  // Ö ö
    case 0x8F: return static_cast<char>(0x86);  // Å å
    case 0x92: return static_cast<char>(0x91);  // Æ æ
    case 0xA5: return static_cast<char>(0xA4);  // Ñ ñ
    default: return ch;
  }
}

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string Cut(std::string s) {
  if (s.size() > kMaxLine) s.resize(kMaxLine);
  TrimRight(s);
  return s;
}

// A lead or indent of the program's own (ASCII): upper case, no "?".
std::string AsciiUpper(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= 0x20 && c < 0x7F) out += c == '?' ? '.' : ServiceCase(c);
  return out;
}

bool FirstWordIsSeparator(const std::string& s) { return s.rfind("$$", 0) == 0 && (s.size() == 2 || s[2] == ' '); }

}  // namespace

std::vector<std::string> ServiceLines(std::string_view utf8) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp == '\n') {
      TrimRight(line);
      lines.push_back(std::move(line));
      line.clear();
    } else if (cp == '\t') {
      // At least one blank is added: after 5 characters a tab leads to 8, after 8 it leads to 16.
      do line += ' ';
      while (line.size() % 8 != 0);
    } else if (cp == '?') {
      line += '.';
    } else if (cp >= 0x20 && cp < 0x7F) {
      line += ServiceCase(static_cast<char>(cp));
    } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      // control characters, CR included, are dropped
    } else {
      // A result below 0x80 is replaced by "_", so no ASCII character, "?" included, slips past
      // the branches above.
      int b = UnicodeToCp437(cp);
      line += b >= 0x80 ? ServiceCase(static_cast<char>(b)) : '_';
    }
  }
  TrimRight(line);
  // A final line feed adds no empty line, while empty lines further up are kept.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string ServiceWords(std::string_view utf8) {
  std::string out;
  for (const std::string& line : ServiceLines(utf8)) {
    for (char c : line) {
      if (c == ' ') {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
    if (!out.empty() && out.back() != ' ') out += ' ';
  }
  TrimRight(out);
  return out;
}

std::vector<std::string> Wrap(std::string_view text, std::size_t width, std::string_view lead,
                              std::string_view indent) {
  std::vector<std::string> lines;
  std::string line(lead);
  // Tells a line with text from one that holds just its lead or indent.
  bool has_word = false;
  auto flush = [&] {
    TrimRight(line);
    lines.push_back(line);
    line = std::string(indent);
    has_word = false;
  };
  // Held at zero, since a lead or indent wider than width would make the unsigned subtraction wrap
  // round.
  auto room = [&] { return width > line.size() ? width - line.size() : std::size_t{0}; };
  // A continuation line never begins with "." (the caller's bullet).
  auto guard = [&](std::string_view word) {
    if (!lines.empty() && line.empty() && !word.empty() && word.front() == '.') line += ' ';
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) break;
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(pos, end - pos);
    pos = end;
    if (has_word && line.size() + 1 + word.size() > width) flush();
    // A word that does not fit after the lead but fits a line of its own
    // goes to the next line; only a word longer than a line is cut.
    if (!has_word && word.size() > room() && line != indent && word.size() + indent.size() <= width) flush();
    guard(word);
    // With width 10 and no lead or indent, a word of 25 characters goes out as 10, 10 and 5. The
    // test for room() > 0 ends the loop when the indent fills the width.
    while (!has_word && word.size() > room() && room() > 0) {  // longer than a line: cut
      const std::size_t n = room();
      line += word.substr(0, n);
      word.remove_prefix(n);
      has_word = true;
      flush();
      guard(word);
    }
    if (!word.empty()) {
      if (has_word) line += ' ';
      line += word;
      has_word = true;
    }
  }
  // A lead without words still gives its line; no lead and no words give none.
  if (has_word || (lines.empty() && !line.empty())) flush();
  return lines;
}

void ReportWriter::Add(std::string cp437) {
  // Trimmed first, so that a line of blanks counts as empty and goes through Blank.
  cp437 = Cut(std::move(cp437));
  if (cp437.empty()) {
    Blank();
    return;
  }
  body_.push_back(std::move(cp437));
}

void ReportWriter::Line(std::string_view utf8) {
  std::vector<std::string> lines = ServiceLines(utf8);
  if (lines.empty()) {
    Blank();
    return;
  }
  for (std::string& l : lines) {
    if (FirstWordIsSeparator(l)) continue;
    Add(std::move(l));
  }
}

void ReportWriter::Paragraph(std::string_view utf8, std::string_view lead, std::string_view indent) {
  // Converted before wrapping, so that Wrap counts columns and not UTF-8 bytes.
  for (std::string& l : Wrap(ServiceWords(utf8), kWrapColumn, AsciiUpper(lead), AsciiUpper(indent)))
    if (!FirstWordIsSeparator(l)) Add(std::move(l));
}

void ReportWriter::Blank() {
  if (!body_.empty() && !body_.back().empty()) body_.emplace_back();
}

void ReportWriter::Separator() {
  if (!body_.empty() && body_.back() == "$$") return;
  body_.emplace_back("$$");
}

std::string ReportWriter::Finish() const {
  static constexpr std::string_view kCutLine = "THE REPORT WAS CUT HERE: IT IS LONGER THAN THE SERVICE SENDS.";
  auto heading_line = [](const std::string& utf8) { return Cut(ServiceWords(utf8)); };
  std::string text;
  // An empty field still gives its line, which keeps the heading at seven.
  for (const std::string& l :
       {heading_line(heading_.code), heading_line(heading_.id), std::string(), heading_line(heading_.title),
        heading_line(heading_.office), heading_line(heading_.issued), std::string()})
    text += l + "\r\n";
  std::size_t last = body_.size();
  while (last > 0 && body_[last - 1].empty()) --last;
  // The cut line has 61 characters, so room is 59000 - 61 - 8 = 58931. The ending adds 61 + 6 =
  // 67, which gives 58998 at most.
  const std::size_t room = kMaxReport - kCutLine.size() - 8;  // the cut line, "$$" and line ends
  bool cut = false;
  for (std::size_t i = 0; i < last; ++i) {
    if (text.size() + body_[i].size() + 2 > room) {
      cut = true;
      break;
    }
    text += body_[i] + "\r\n";
  }
  if (cut) text += std::string(kCutLine) + "\r\n$$\r\n";
  // Drops the last CR LF; the heading ensures there is one even when the body is empty.
  text.resize(text.size() - 2);
  return text;
}

}  // namespace cirra::sources
