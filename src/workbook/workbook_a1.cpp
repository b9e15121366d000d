/*
 * Reads and writes A1 references in formula text. scan_a1_column_letters and the local digit
 * scanner feed scan_a1_endpoint, which reads one endpoint without looking past it.
 * classify_a1_reference joins one or two endpoints and decides from the byte after them whether
 * they form a reference. parse_a1_endpoint reads a whole text as one endpoint with its anchors,
 * and format_a1_reference with column_label writes such an endpoint back. None of these functions
 * keeps state between calls.
 */
#include "workbook/workbook_a1.h"

#include <algorithm>

#include "base/identifier.h"

namespace {

// The end of the run of ASCII digits from `position`, and its value, or none
// for a value that does not fit in 32 bits (leading zeros are free).
struct DigitRun {
  size_t end = 0;
  std::optional<uint32_t> value;
};

// Digits are still consumed after the value passes UINT32_MAX, so the run's end stays right even
// when its value is dropped. Accumulating in 64 bits and stopping at the first overflow keeps
// value * 10 from wrapping. For example, "12345678901" ends at 11 with no value, and "007" gives
// 7.
DigitRun scan_digits(std::string_view text, size_t position) {
  DigitRun run{position, uint32_t{0}};
  uint64_t value = 0;
  bool overflow = false;
  while (run.end < text.size() && is_a1_digit(text[run.end])) {
    if (!overflow) {
      value = value * 10 + uint64_t(text[run.end] - '0');
      overflow = value > UINT32_MAX;
    }
    ++run.end;
  }
  // An empty run gives 0, not none; callers tell it apart from a real run by end == position.
  run.value = overflow ? std::nullopt : std::optional<uint32_t>(uint32_t(value));
  return run;
}

// Rows run from 1 to kMaxA1Row; a dropped value (overflow) and row 0 both fall outside.
bool is_grid_row(const std::optional<uint32_t>& row) { return row && *row >= 1 && *row <= kMaxA1Row; }

// A range needs both endpoints of one kind, each coordinate of the second no less than the
// first's. "B2:A1" fails on both, "A2:B1" on the row, and a none endpoint never pairs.
bool same_kind_in_order(const A1Endpoint& first, const A1Endpoint& last) {
  if (first.kind != last.kind) return false;
  switch (first.kind) {
    case A1EndpointKind::cell:
      return last.row >= first.row && last.column >= first.column;
    case A1EndpointKind::whole_column:
      return last.column >= first.column;
    case A1EndpointKind::whole_row:
      return last.row >= first.row;
    case A1EndpointKind::none:
      break;
  }
  return false;
}

}  // namespace

A1ColumnLetters scan_a1_column_letters(std::string_view text, size_t position) {
  A1ColumnLetters run{position, 0, 0};
  uint32_t column = 0;
  while (run.end < text.size() && is_a1_letter(text[run.end])) {
    // Letters past the third still advance end and count but add nothing, so the value cannot
    // overflow. For example, "XFD" gives 24*676 + 6*26 + 4 = 16384 and "XA" gives 24*26 + 1 = 625.
    if (run.count < 3) column = column * 26 + uint32_t(ascii_lower(text[run.end]) - 'a' + 1);
    ++run.count;
    ++run.end;
  }
  // Four or more letters give column 0, so callers refuse them by count, not by column.
  run.column = run.count <= 3 ? column : 0;
  return run;
}

A1Endpoint scan_a1_endpoint(std::string_view text, size_t position) {
  size_t p = position;
  if (p < text.size() && text[p] == '$') ++p;
  if (p >= text.size()) return {};
  if (is_a1_letter(text[p])) {
    const A1ColumnLetters letters = scan_a1_column_letters(text, p);
    // Too many letters or a column past XFD makes the whole endpoint none rather than a shorter
    // match.
    if (letters.count > 3 || letters.column > kMaxA1Column) return {};
    p = letters.end;
    if (p < text.size() && text[p] == '$') ++p;
    const DigitRun digits = scan_digits(text, p);
    // No digits (the end of the text included): a whole column that ends
    // after the optional "$".
    if (digits.end == p) return {A1EndpointKind::whole_column, 0, letters.column, p};
    // Digits outside the grid or too long for 32 bits refuse the endpoint; they do not fall back
    // to a whole column.
    if (!is_grid_row(digits.value)) return {};
    return {A1EndpointKind::cell, *digits.value, letters.column, digits.end};
  }
  // A leading digit can only start a whole row, so nothing after its digits is read as a column.
  if (is_a1_digit(text[p])) {
    const DigitRun digits = scan_digits(text, p);
    if (!is_grid_row(digits.value)) return {};
    return {A1EndpointKind::whole_row, *digits.value, 0, digits.end};
  }
  return {};
}

bool is_reference_boundary(std::string_view text, size_t position) {
  return position >= text.size() || !is_a1_word_byte(text[position]);
}

bool is_reference_end(std::string_view text, size_t position) {
  return is_reference_boundary(text, position) && (position >= text.size() || text[position] != '(');
}

std::optional<A1Reference> classify_a1_reference(std::string_view text, size_t position) {
  const A1Endpoint first = scan_a1_endpoint(text, position);
  if (first.kind == A1EndpointKind::none) return std::nullopt;
  // Once a ":" follows the first endpoint the text must be a range. If the second endpoint fails,
  // the result is none, not the lone first cell: "A1:" gives none.
  if (first.end < text.size() && text[first.end] == ':') {
    const A1Endpoint last = scan_a1_endpoint(text, first.end + 1);
    // Only the range's end is tested; ":" is not a word byte, so "A1:B2:C3" yields the range
    // ending at 5.
    if (!same_kind_in_order(first, last) || !is_reference_end(text, last.end)) return std::nullopt;
    switch (first.kind) {
      case A1EndpointKind::cell:
        return A1Reference{"cell_range_reference", last.end, {first.row, first.column, last.row, last.column}};
      case A1EndpointKind::whole_column:
        return A1Reference{"whole_column_reference", last.end, {1, first.column, kMaxA1Row, last.column}};
      // Only whole_row reaches here, since the first endpoint is not none and same_kind_in_order
      // made the last one match it.
      default:
        return A1Reference{"whole_row_reference", last.end, {first.row, 1, last.row, kMaxA1Column}};
    }
  }
  // Without a colon only a cell stands alone, so "A" and "12" are none. "LOG10(" scans as cell
  // LOG10 (column 12*676 + 15*26 + 7 = 8509, row 10) but is refused because "(" follows.
  if (first.kind != A1EndpointKind::cell || !is_reference_end(text, first.end)) return std::nullopt;
  return A1Reference{"cell_reference", first.end, {first.row, first.column, first.row, first.column}};
}

AnchoredA1Endpoint parse_a1_endpoint(std::string_view text) {
  // A none result; marked when the text has an endpoint's shape but lies
  // outside the grid.
  auto none = [](bool out_of_grid) {
    AnchoredA1Endpoint endpoint;
    endpoint.first_flag = out_of_grid;
    return endpoint;
  };
  size_t p = 0;
  // The leading "$" anchors the column of a cell, or the whole column or row. It is kept apart
  // from the "$" after the letters.
  const bool anchor_a = !text.empty() && text[0] == '$';
  if (anchor_a) ++p;
  uint32_t column = 0;
  bool anchor_b = false;
  const bool has_column = p < text.size() && is_a1_letter(text[p]);
  if (has_column) {
    const A1ColumnLetters letters = scan_a1_column_letters(text, p);
    // Four letters is not an endpoint's shape, but three letters past XFD lie outside the grid.
    // The column is checked before the rest, so "ZZZ5x" is marked even though its row part is
    // malformed.
    if (letters.count > 3) return none(false);
    if (letters.column > kMaxA1Column) return none(true);
    column = letters.column;
    p = letters.end;
    if (p < text.size() && text[p] == '$') {
      anchor_b = true;
      ++p;
    }
    // Text ending right after the letters and an optional "$" is a whole column. Its trailing "$"
    // is not kept, so "$C$" formats back as "$C".
    if (p == text.size()) return {A1EndpointKind::whole_column, anchor_a, false, column, 0};
  }
  // The rest is the row: one or more digits to the end of the text.
  const DigitRun digits = scan_digits(text, p);
  // Nothing after the column, or anything after the digits, is not an endpoint's shape and stays
  // unmarked.
  if (digits.end == p || digits.end != text.size()) return none(false);
  if (!is_grid_row(digits.value)) return none(true);
  if (!has_column) return {A1EndpointKind::whole_row, anchor_a, false, *digits.value, 0};
  // For a cell, first_flag is the row anchor (anchor_b) and second_flag the column anchor
  // (anchor_a): "C$5" sets only first_flag.
  return {A1EndpointKind::cell, anchor_b, anchor_a, *digits.value, column};
}

std::string format_a1_reference(const AnchoredA1Endpoint& endpoint) {
  std::string out;
  switch (endpoint.kind) {
    case A1EndpointKind::cell:
      // The flags are written in reading order: column anchor, letters, row anchor, digits.
      if (endpoint.second_flag) out += '$';
      out += column_label(endpoint.column);
      if (endpoint.first_flag) out += '$';
      out += std::to_string(endpoint.value);
      break;
    case A1EndpointKind::whole_column:
      if (endpoint.first_flag) out += '$';
      out += column_label(endpoint.value);
      break;
    case A1EndpointKind::whole_row:
      if (endpoint.first_flag) out += '$';
      out += std::to_string(endpoint.value);
      break;
    case A1EndpointKind::none:
      break;
  }
  return out;
}

// Bijective base 26: decrementing before each step maps 1..26 to A..Z with no zero digit. Tracing
// 27: it becomes 26, giving "A" and leaving 1, which gives another "A"; reversed, that is "AA". A
// column of 0 yields the empty text.
std::string column_label(uint32_t column) {
  std::string letters;
  while (column != 0) {
    --column;
    letters += char('A' + column % 26);
    column /= 26;
  }
  std::reverse(letters.begin(), letters.end());
  return letters;
}
