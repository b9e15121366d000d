#pragma once
// The A1 grammar of workbook formulas: a cell, a cell range, a whole-column
// or a whole-row range at a byte position of a formula text, where such a
// reference must end, one endpoint read whole with its "$" anchors, an
// anchored endpoint written back, and a column number's letters.
//
// Positions are byte offsets into UTF-8 text, ends exclusive; callers pass
// positions on character boundaries. Nothing here fails: what does not match
// the grammar or lies outside the grid is none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "container/workbook_model.h"

inline constexpr uint32_t kMaxA1Row = 1'048'576;
inline constexpr uint32_t kMaxA1Column = 16'384;  // XFD

// ASCII letters and digits, the only letters and digits of the A1 grammar.
inline bool is_a1_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_a1_digit(char c) { return c >= '0' && c <= '9'; }
// The bytes that continue an A1 word: ASCII letters and digits, "$", "." and
// "_". A reference may not be followed by one, and a position after one is
// inside a word.
inline bool is_a1_word_byte(char c) {
  return is_a1_letter(c) || is_a1_digit(c) || c == '$' || c == '.' || c == '_';
}

// The run of ASCII letters from a position, read as a column number when it
// has one to three letters (A = 1, XFD = 16384; 0 for any other count).
struct A1ColumnLetters {
  size_t end = 0;
  size_t count = 0;  // letters in the run
  uint32_t column = 0;
};
A1ColumnLetters scan_a1_column_letters(std::string_view text, size_t position);

enum class A1EndpointKind : uint8_t { cell, whole_column, whole_row, none };

// One endpoint as scanned at a position: row and column are 1-based; a whole
// column has no row, a whole row no column (both 0).
struct A1Endpoint {
  A1EndpointKind kind = A1EndpointKind::none;
  uint32_t row = 0;
  uint32_t column = 0;
  size_t end = 0;
};

// The endpoint that begins at `position` ("$" anchors accepted, nothing
// required after it).
A1Endpoint scan_a1_endpoint(std::string_view text, size_t position);

// The end of the text, or a character that is not an ASCII letter or digit
// and not "$", "." or "_" (every non-ASCII character is a boundary).
bool is_reference_boundary(std::string_view text, size_t position);
// A boundary that is not "(": a reference followed by "(" is a function name.
bool is_reference_end(std::string_view text, size_t position);

// An A1 reference: one of the four A1 kinds of FormulaReferenceKind
// ("cell_reference", "cell_range_reference", "whole_column_reference",
// "whole_row_reference"), where it ends and the cells it covers.
struct A1Reference {
  std::string_view kind;  // a static text
  size_t end = 0;
  CellRangeBounds bounds;
};

// The reference that begins exactly at `position`, or none. A range's second
// endpoint must be of the first's kind and not before it; a lone whole column
// or row is no reference.
std::optional<A1Reference> classify_a1_reference(std::string_view text, size_t position);

// One endpoint read from a whole text, with its anchors.
struct AnchoredA1Endpoint {
  A1EndpointKind kind = A1EndpointKind::none;
  // A cell: the "$" before the row. A whole column or row: its "$". None:
  // the out-of-grid mark, set when the text has an endpoint's shape but its
  // column or row lies outside the grid.
  bool first_flag = false;
  bool second_flag = false;  // a cell: the "$" before the column
  uint32_t value = 0;        // the row of a cell or whole row, the column of a whole column
  uint32_t column = 0;       // a cell's column

  bool out_of_grid() const { return kind == A1EndpointKind::none && first_flag; }
};

AnchoredA1Endpoint parse_a1_endpoint(std::string_view text);

// A cell, whole column or whole row with its anchors ($B$7, B$7, $B7, B7,
// $C, 12); the empty text for none.
std::string format_a1_reference(const AnchoredA1Endpoint& endpoint);

// The upper-case letters of a column number (1 A, 27 AA, 16384 XFD); the
// empty text for 0.
std::string column_label(uint32_t column);
