#include "console/key_decoder.h"

#include <algorithm>

#include "console/cp437.h"

namespace cirra {
namespace {

constexpr char kEsc = 27;
constexpr int kBackspace = 8, kDelete = 127;

// PC scan codes of the keys terminals send as sequences.
// clang-format off
enum Scan : int {
  kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
  kIns = 82, kDel = 83, kF11 = 133, kF12 = 134,
};

// The key sequences terminals send, as the decoder writes them after
// taking a control sequence apart: modifiers dropped (ESC [ 1 ; 5 A is
// ESC [ A) and a numbered key by its first number alone (ESC [ 5 ; 5 ~ is
// ESC [ 5 ~). A sequence not in the table is dropped whole.
struct KeySequence {
  std::string_view bytes;
  int scan;
};

constexpr KeySequence kKeySequences[] = {
    // Cursor keys and the first four function keys: ESC [ letter, and the
    // application mode's ESC O letter.
    {"\x1b[A", kUp}, {"\x1b[B", kDown}, {"\x1b[C", kRight}, {"\x1b[D", kLeft},
    {"\x1b[H", kHome}, {"\x1b[F", kEnd}, {"\x1b[P", kF1}, {"\x1b[Q", kF2}, {"\x1b[R", kF3}, {"\x1b[S", kF4},
    {"\x1bOA", kUp}, {"\x1bOB", kDown}, {"\x1bOC", kRight}, {"\x1bOD", kLeft},
    {"\x1bOH", kHome}, {"\x1bOF", kEnd}, {"\x1bOP", kF1}, {"\x1bOQ", kF2}, {"\x1bOR", kF3}, {"\x1bOS", kF4},
    // Editing keys: ESC [ n ~ (1 and 7 Home, 4 and 8 End on some terminals).
    {"\x1b[1~", kHome}, {"\x1b[2~", kIns}, {"\x1b[3~", kDel}, {"\x1b[4~", kEnd},
    {"\x1b[5~", kPgUp}, {"\x1b[6~", kPgDn}, {"\x1b[7~", kHome}, {"\x1b[8~", kEnd},
    // Function keys: ESC [ n ~.
    {"\x1b[11~", kF1}, {"\x1b[12~", kF2}, {"\x1b[13~", kF3}, {"\x1b[14~", kF4}, {"\x1b[15~", kF5},
    {"\x1b[17~", kF6}, {"\x1b[18~", kF7}, {"\x1b[19~", kF8}, {"\x1b[20~", kF9}, {"\x1b[21~", kF10},
    {"\x1b[23~", kF11}, {"\x1b[24~", kF12},
    // The Linux console's F1-F5.
    {"\x1b[[A", kF1}, {"\x1b[[B", kF2}, {"\x1b[[C", kF3}, {"\x1b[[D", kF4}, {"\x1b[[E", kF5},
};
// clang-format on

int ScanOfSequence(std::string_view bytes) {
  for (const KeySequence& k : kKeySequences)
    if (k.bytes == bytes) return k.scan;
  return 0;
}

// How long the escape sequence at the start of `bytes` (which starts with
// ESC and has at least two bytes) is, and the form the table knows it by;
// 0 while it is not complete.
std::size_t SequenceAt(std::string_view bytes, std::string& canonical) {
  canonical.clear();
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return 0;
    canonical = bytes.substr(0, 3);
    return 3;
  }
  // bytes[1] is '['.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return 0;
    canonical = bytes.substr(0, 4);
    return 4;
  }
  // A control sequence: parameters, then a final byte 40h-7Eh.
  std::size_t end = 2;
  while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
  if (end == bytes.size()) return 0;
  const char final_byte = bytes[end];
  canonical = "\x1b[";
  if (final_byte == '~') {
    std::size_t i = 2;
    while (i < end && bytes[i] == '0') ++i;  // the number's value, as written without leading zeros
    std::size_t digits = i;
    while (digits < end && bytes[digits] >= '0' && bytes[digits] <= '9') ++digits;
    canonical.append(bytes.substr(i, std::min<std::size_t>(digits - i, 4)));
  }
  canonical += final_byte;
  return end + 1;
}

// The length of the UTF-8 sequence a lead byte starts, or 0 when it starts none.
std::size_t Utf8Length(unsigned char b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  read_starts_.push_back(true);
  read_starts_.resize(pending_.size(), false);
  last_input_ms_ = now_ms;
}

std::optional<int> KeyDecoder::Next(std::int64_t now_ms) {
  Decode(now_ms);
  if (keys_.empty()) return std::nullopt;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Take(std::size_t n) {
  pending_.erase(0, n);
  read_starts_.erase(read_starts_.begin(), read_starts_.begin() + static_cast<std::ptrdiff_t>(n));
}

void KeyDecoder::Decode(std::int64_t now_ms) {
  const bool quiet = now_ms - last_input_ms_ >= kEscQuietMs;
  while (!pending_.empty()) {
    const bool taken = pending_[0] == kEsc ? DecodeEscape(quiet) : DecodeCharacter(quiet);
    if (!taken) return;  // the rest may still come
  }
}

bool KeyDecoder::DecodeCharacter(bool quiet) {
  const auto b = static_cast<unsigned char>(pending_[0]);
  if (b < 0x80) {
    keys_.push_back(b == kDelete ? kBackspace : b);
    Take(1);
    return true;
  }
  const std::size_t len = Utf8Length(b);
  if (len == 0) {  // a stray continuation byte
    Take(1);
    return true;
  }
  if (pending_.size() < len) {
    if (!quiet) return false;
    Take(pending_.size());  // a cut-off character
    return true;
  }
  char32_t cp = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
  const int code = UnicodeToCp437(cp);
  if (code > 0) keys_.push_back(code);
  Take(len);
  return true;
}

bool KeyDecoder::DecodeEscape(bool quiet) {
  if (pending_.size() == 1) {
    if (!quiet) return false;  // maybe the start of a sequence
    keys_.push_back(kEsc);
    Take(1);
    return true;
  }
  const char kind = pending_[1];
  // ESC and a printable byte of the same read: Alt and a key, which the
  // PC program has no use for. A second byte read later is a key of its
  // own after Esc.
  const bool same_read = !read_starts_[1];
  if (kind == '[' || kind == 'O') {
    std::string canonical;
    const std::size_t length = SequenceAt(pending_, canonical);
    if (length == 0) {
      if (!quiet) return false;
      // Never completed: a cut-off control sequence is dropped; ESC O
      // alone is Alt+O when it came in one read, else Esc and O.
      if (kind == 'O' && !same_read) {
        keys_.push_back(kEsc);
        Take(1);
      } else {
        Take(kind == '[' ? pending_.size() : 2);
      }
      return true;
    }
    const int scan = ScanOfSequence(canonical);
    if (scan != 0) keys_.push_back(kExtendedKey + scan);
    Take(length);
    return true;
  }
  if (same_read && kind >= 0x20 && kind <= 0x7E) {
    Take(2);
    return true;
  }
  // ESC and a key read after it (or a control key, or a second ESC): the first is Esc.
  keys_.push_back(kEsc);
  Take(1);
  return true;
}

}  // namespace cirra
