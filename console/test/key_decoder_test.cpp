#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace cirra::testing {
namespace {

// The keys of one burst of bytes, taken right away and after a quiet time.
std::vector<int> Keys(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 0);
  std::vector<int> keys;
  while (auto k = d.Next(1)) keys.push_back(*k);
  while (auto k = d.Next(1 + KeyDecoder::kEscQuietMs)) keys.push_back(*k);
  return keys;
}

TEST(KeyDecoder, SequencesBecomeExtendedKeysAndNeverEsc) {
  const std::pair<std::string_view, std::vector<int>> cases[] = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\x1b", {27}},
      {"\x1b[A", {200}},  // up
      {"\x1b[B\x1b[D", {208, 203}},
      {"\x1bOC", {205}},     // application-mode right
      {"\x1b[1;5C", {205}},  // with a modifier
      {"\x1bOP", {187}},     // F1
      {"\x1b[[A", {187}},    // F1 on the Linux console
      {"\x1b[15~", {191}},   // F5
      {"\x1b[21~", {196}},   // F10
      {"\x1b[24~", {262}},   // F12
      {"\x1b[5~\x1b[6~", {201, 209}},
      {"\x1b[3~", {211}},
      {"\x1b[200~", {}},     // unknown: dropped whole
      {"\x1b[", {}},         // cut off: dropped, not Esc
      {"\x1bx", {}},         // Alt+x: ESC and a printable byte in one read
      {"\x1bO", {}},         // Alt+O, never completed as a sequence
      {"\x1b[01~", {199}},   // a number with a leading zero
      {"\x1b[5;5~", {201}},  // a numbered key with a modifier
      {"\x1b[99999999999999999999~", {}},
      {"\x1b\r", {27, 13}},  // a control key after ESC is a key of its own
      {"\x1b\x1b", {27, 27}},
      {"é", {130}},  // UTF-8 to CP437
      {"\x80", {}},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(Keys(bytes), want) << "bytes of length " << bytes.size();
}

// Esc typed and then a letter: two reads, so Esc and the letter; the same
// bytes in one read are Alt and the letter, dropped, and the keys around
// them stay.
TEST(KeyDecoder, EscThenALetterIsNotAnAltKey) {
  struct Case {
    std::vector<std::string_view> reads;
    std::vector<int> want;
  };
  const Case cases[] = {
      {{"\x1b", "x"}, {27, 'x'}}, {{"\x1b", "O"}, {27, 'O'}},
      {{"a\x1bxb"}, {'a', 'b'}},  {{"a\x1b", "xb"}, {'a', 27, 'x', 'b'}},
      {{"\x1b", "[A"}, {200}},  // a sequence split over two reads is still one key
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    std::int64_t t = 0;
    std::vector<int> keys;
    for (std::string_view r : c.reads) {
      d.Feed(r, t);
      t += 5;  // quicker than the quiet time
      while (auto k = d.Next(t)) keys.push_back(*k);
    }
    while (auto k = d.Next(t + KeyDecoder::kEscQuietMs)) keys.push_back(*k);
    EXPECT_EQ(keys, c.want) << c.reads.size() << " reads, first " << c.reads[0].size() << " bytes";
  }
}

TEST(KeyDecoder, LoneEscWaitsForQuietAndASplitSequenceIsJoined) {
  KeyDecoder d;
  d.Feed("\x1b", 100);
  EXPECT_FALSE(d.Next(120));
  d.Feed("[A", 130);  // the rest of an arrow key, later
  EXPECT_EQ(d.Next(131), 200);
  d.Feed("\x1b", 200);
  EXPECT_FALSE(d.Next(200 + KeyDecoder::kEscQuietMs - 1));
  EXPECT_EQ(d.Next(200 + KeyDecoder::kEscQuietMs), 27);
}

}  // namespace
}  // namespace cirra::testing
