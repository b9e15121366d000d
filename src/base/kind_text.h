#pragma once
// A record field that always holds one of the program's own fixed texts (a
// statement or node kind, a resolution, a transfer): a view of text that
// lives as long as the program. Records made once per statement, call or
// reference keep it in 16 bytes and no heap block, where a std::string would
// take 32 bytes and a heap block for any text longer than 15 characters.
//
// It takes a std::string_view or a string literal (the constants of the kind
// tables), never a std::string: a temporary or a text read from the input
// would dangle in it, so those constructors and assignments are deleted and
// the compiler refuses them. Whoever needs a std::string writes
// std::string(kind).

#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

class KindText {
 public:
  constexpr KindText() = default;
  constexpr KindText(std::string_view text) : text_(text) {}
  constexpr KindText(const char* text) : text_(text) {}
  KindText(const std::string&) = delete;
  KindText(std::string&&) = delete;
  KindText& operator=(const std::string&) = delete;
  KindText& operator=(std::string&&) = delete;
  constexpr KindText& operator=(std::string_view text) {
    text_ = text;
    return *this;
  }
  constexpr KindText& operator=(const char* text) {
    text_ = text;
    return *this;
  }

  constexpr operator std::string_view() const { return text_; }
  constexpr std::string_view view() const { return text_; }
  constexpr bool empty() const { return text_.empty(); }
  constexpr size_t size() const { return text_.size(); }
  constexpr const char* data() const { return text_.data(); }
  constexpr bool starts_with(std::string_view prefix) const { return text_.starts_with(prefix); }

  // Compares the texts, with another KindText, a view, a literal or a string.
  friend constexpr bool operator==(KindText a, std::string_view b) { return a.text_ == b; }
  friend constexpr std::strong_ordering operator<=>(KindText a, std::string_view b) {
    return a.text_ <=> b;
  }
  // Joins it into a new text, as a std::string would.
  friend std::string operator+(std::string a, KindText b) { return a.append(b.text_); }
  friend std::string operator+(const char* a, KindText b) { return std::string(a).append(b.text_); }
  friend std::string operator+(KindText a, std::string_view b) {
    return std::string(a.text_).append(b);
  }
  template <class Char, class Traits>
  friend std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& out,
                                                      KindText text) {
    return out << text.text_;
  }

 private:
  std::string_view text_;
};
