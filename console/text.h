// Text: the program's string, CP437 bytes, at most 255 characters.
//
// Every join, assignment and append keeps the first 255 characters, so no
// code path can build a longer text. Literals with characters outside
// ASCII must be written with the _cp suffix (console/cp437.h); a plain
// literal that is not pure ASCII does not compile.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/cp437.h"

namespace cirra {

// Byte strings that join a Text as they are: std::string, std::string_view
// and the like. Character arrays and pointers are left out on purpose, so
// that a literal joins as a Text and its pure-ASCII check applies.
template <class S>
concept RawBytes = std::is_convertible_v<const S&, std::string_view> && !std::is_array_v<S> && !std::is_pointer_v<S>;

class Text {
 public:
  static constexpr std::size_t kMax = 255;

  constexpr Text() = default;

  // A plain literal: checked for pure ASCII at compile time.
  template <std::size_t N>
  consteval Text(const char (&s)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i + 1 < N; ++i)
      if (static_cast<unsigned char>(s[i]) >= 0x80) throw "non-ASCII literal: write it with the _cp suffix";
    Assign(std::string_view(s, N - 1));
  }

  // Raw CP437 bytes; keeps the first 255.
  constexpr explicit Text(std::string_view bytes) { Assign(bytes); }
  constexpr Text(std::size_t count, char c) {
    len_ = static_cast<std::uint8_t>(count > kMax ? kMax : count);
    for (std::size_t i = 0; i < len_; ++i) buf_[i] = c;
  }

  constexpr std::size_t size() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  constexpr const char* data() const { return buf_.data(); }
  constexpr std::string_view view() const { return {buf_.data(), len_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  constexpr char operator[](std::size_t i) const { return buf_[i]; }
  // The byte at i as 0-255.
  constexpr std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(buf_[i]); }
  constexpr char back() const { return buf_[len_ - 1]; }

  template <RawBytes S>
  constexpr Text& operator+=(const S& bytes) {
    std::string_view more(bytes);
    std::size_t room = kMax - len_;
    std::size_t n = more.size() < room ? more.size() : room;
    std::char_traits<char>::copy(buf_.data() + len_, more.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  constexpr Text& operator+=(const Text& more) { return *this += more.view(); }
  constexpr Text& append(std::string_view more) { return *this += more; }
  constexpr Text& operator+=(char c) {
    if (len_ < kMax) buf_[len_++] = c;
    return *this;
  }
  constexpr void push_back(char c) { *this += c; }
  constexpr void clear() { len_ = 0; }
  // Characters from pos on, at most count of them.
  constexpr Text substr(std::size_t pos, std::size_t count = kMax) const {
    return Text(view().substr(pos < len_ ? pos : len_, count));
  }

  template <RawBytes S>
  friend constexpr Text operator+(Text a, const S& b) {
    return a += std::string_view(b);
  }
  friend constexpr Text operator+(Text a, const Text& b) { return a += b.view(); }
  friend constexpr Text operator+(Text a, char b) { return a += b; }
  friend constexpr bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  template <RawBytes S>
  friend constexpr bool operator==(const Text& a, const S& b) {
    return a.view() == std::string_view(b);
  }
  // Comparing with a character array (as test macros pass literals).
  template <std::size_t N>
  friend constexpr bool operator==(const Text& a, const char (&b)[N]) {
    return a.view() == std::string_view(b);
  }
  friend constexpr auto operator<=>(const Text& a, const Text& b) { return a.view() <=> b.view(); }

 private:
  constexpr void Assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(s.size() > kMax ? kMax : s.size());
    std::char_traits<char>::copy(buf_.data(), s.data(), len_);
  }

  std::array<char, kMax> buf_{};
  std::uint8_t len_ = 0;
};

namespace literals {
// "■ Done"_t: a Text of the CP437 bytes of a UTF-8 literal.
template <detail::Utf8Literal L>
constexpr Text operator""_t() {
  return Text(std::string_view(detail::kCp437Of<L>.chars, detail::kCp437Of<L>.size));
}
}  // namespace literals

// The text as UTF-8 glyphs (test messages, logs).
std::string ToUtf8(const Text& t);
// For GoogleTest's messages.
void PrintTo(const Text& t, std::ostream* os);

}  // namespace cirra
