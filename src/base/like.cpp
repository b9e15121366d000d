/*
 * Decides VBA Like matches in two stages. compile_pattern turns the pattern into a flat list of
 * elements, with every character list sharing one range vector. like_match then fills a
 * dynamic-programming table over the text, one row per element. Only two rows are held at a time,
 * so memory grows with the text alone, while work grows with text times pattern and is bounded by
 * kMaxLikeCells.
 */
#include "base/like.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/identifier.h"

namespace {

enum class ElementKind : uint8_t { Literal, AnyChar, Digit, Star, CharList };

struct Range {
  unsigned char low = 0;
  unsigned char high = 0;
};

// A CharList element does not own its ranges; it points into CompiledPattern::ranges through
// first_range and range_count, so a whole pattern is just two vectors.
struct Element {
  ElementKind kind = ElementKind::Literal;
  unsigned char byte = 0;     // Literal
  size_t first_range = 0;     // CharList: its ranges in the shared list
  size_t range_count = 0;
  bool negated = false;
};

struct CompiledPattern {
  std::vector<Element> elements;
  std::vector<Range> ranges;
};

// Reads the list between `[` and `]`; false when it is malformed.
bool compile_char_list(std::string_view list, CompiledPattern& pattern) {
  Element element;
  element.kind = ElementKind::CharList;
  element.first_range = pattern.ranges.size();
  size_t pos = 0;
  // A leading "!" negates the list, so "[!]" has no ranges and accepts any single character. A
  // leading "-" after it is a literal dash.
  if (pos < list.size() && list[pos] == '!') {
    element.negated = true;
    ++pos;
  }
  if (pos < list.size() && list[pos] == '-') {
    pattern.ranges.push_back({'-', '-'});
    ++pos;
  }
  while (pos < list.size()) {
    const auto c = static_cast<unsigned char>(list[pos]);
    // A dash anywhere else is literal only as the last character. "[a-b-c]" reads the range a-b,
    // then meets a dash with more text after it and fails.
    if (c == '-') {
      if (pos + 1 != list.size()) return false;
      pattern.ranges.push_back({'-', '-'});
      ++pos;
    } else if (pos + 2 < list.size() && list[pos + 1] == '-') {
      const auto high = static_cast<unsigned char>(list[pos + 2]);
      // A range that ends in a dash or runs downward, as in "[a--]" or "[c-a]", makes the list
      // malformed.
      if (high == '-' || high < c) return false;
      pattern.ranges.push_back({c, high});
      pos += 3;
    } else {
      pattern.ranges.push_back({c, c});
      ++pos;
    }
  }
  element.range_count = pattern.ranges.size() - element.first_range;
  pattern.elements.push_back(element);
  return true;
}

bool compile_pattern(std::string_view text, CompiledPattern& pattern) {
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    Element element;
    switch (c) {
      case '*': element.kind = ElementKind::Star; break;
      case '?': element.kind = ElementKind::AnyChar; break;
      case '#': element.kind = ElementKind::Digit; break;
      case '[': {
        // The first "]" after "[" closes the list, so a list never contains "]". An unclosed "["
        // fails the whole pattern, and "[]" adds no element, so "a[]b" matches "ab".
        const size_t close = text.find(']', pos + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view list = text.substr(pos + 1, close - pos - 1);
        pos = close;
        if (list.empty()) continue;  // `[]` takes no character
        if (!compile_char_list(list, pattern)) return false;
        continue;
      }
      default:
        element.kind = ElementKind::Literal;
        element.byte = static_cast<unsigned char>(c);
        break;
    }
    pattern.elements.push_back(element);
  }
  return true;
}

bool element_matches(const Element& element, const CompiledPattern& pattern, unsigned char c) {
  switch (element.kind) {
    case ElementKind::Literal: return c == element.byte;
    case ElementKind::AnyChar: return true;
    case ElementKind::Digit: return c >= '0' && c <= '9';
    case ElementKind::Star: return true;
    case ElementKind::CharList: {
      bool in_list = false;
      for (size_t i = 0; i < element.range_count && !in_list; ++i) {
        const Range& range = pattern.ranges[element.first_range + i];
        in_list = c >= range.low && c <= range.high;
      }
      return in_list != element.negated;
    }
  }
  return false;
}

}  // namespace

std::optional<bool> like_match(std::string_view text, std::string_view pattern) {
  if (!is_ascii_text(text) || !is_ascii_text(pattern)) return std::nullopt;
  // Both lengths are far below 2^32 whenever their product stays under the
  // cap, so test each factor first to keep the product from overflowing.
  const size_t rows = pattern.size() + 1;
  const size_t columns = text.size() + 1;
  if (rows > kMaxLikeCells || columns > kMaxLikeCells || rows * columns > kMaxLikeCells) {
    return std::nullopt;
  }
  CompiledPattern compiled;
  if (!compile_pattern(pattern, compiled)) return std::nullopt;

  std::vector<char> row(columns, 0);
  std::vector<char> next(columns, 0);
  // row[j] is set when the first j text characters match the elements read so far; before any
  // element, only the empty prefix matches. For "abc" Like "a*c" the rows go [1,0,0,0], [0,1,0,0],
  // [0,1,1,1], [0,0,0,1], and the last cell gives true.
  row[0] = 1;
  for (const Element& element : compiled.elements) {
    std::fill(next.begin(), next.end(), 0);
    if (element.kind == ElementKind::Star) {
      next[0] = row[0];
      // A star keeps every prefix already matched and extends each one by any number of further
      // characters, carried left to right through next[j-1].
      for (size_t j = 1; j < columns; ++j) next[j] = row[j] || next[j - 1];
    } else {
      // Every other element consumes exactly one character, moving a match at j to j+1.
      for (size_t j = 0; j + 1 < columns; ++j) {
        if (row[j] && element_matches(element, compiled, static_cast<unsigned char>(text[j]))) {
          next[j + 1] = 1;
        }
      }
    }
    std::swap(row, next);
  }
  return row[columns - 1] != 0;
}
