// Range and Cells called on a sheet selector, and the A1 texts that Range
// reads.

#include <string>

#include "base/identifier.h"
#include "workbook/workbook_code.h"

namespace {

// For two whole-column endpoints both rows are 0, and for two whole-row endpoints both columns are
// 0, so only the other axis decides: "A:C" passes, "C:A" fails.
bool in_order(const A1Endpoint& first, const A1Endpoint& last) {
  return last.row >= first.row && last.column >= first.column;
}

}  // namespace

// Only a text read as one cell is accepted; whole rows, whole columns and anything else give
// nullopt. The last field is the full text length. Per the tests "$B$7", "b$7" and "A007" read,
// while "B7x", " B7" and "Data!B7" do not.
std::optional<A1Endpoint> parse_a1_text_cell(std::string_view text) {
  const AnchoredA1Endpoint endpoint = parse_a1_endpoint(text);
  if (endpoint.kind != A1EndpointKind::cell) return std::nullopt;
  return A1Endpoint{A1EndpointKind::cell, endpoint.value, endpoint.column, text.size()};
}

bool is_a1_text_cell(std::string_view text) { return parse_a1_text_cell(text).has_value(); }

// Places the parser's value by kind: for a whole column it is the column and the row stays 0, for
// a whole row it is the row and the column stays 0. Other input returns a default endpoint, which
// parse_range_text_bounds turns into no bounds.
A1Endpoint parse_a1_text_endpoint(std::string_view text) {
  const AnchoredA1Endpoint endpoint = parse_a1_endpoint(text);
  switch (endpoint.kind) {
    case A1EndpointKind::cell:
      return {A1EndpointKind::cell, endpoint.value, endpoint.column, text.size()};
    case A1EndpointKind::whole_column:
      // The formula grammar takes an anchor after the letters (C$); code
      // does not.
      if (text.back() == '$') return {};
      return {A1EndpointKind::whole_column, 0, endpoint.value, text.size()};
    case A1EndpointKind::whole_row:
      return {A1EndpointKind::whole_row, endpoint.value, 0, text.size()};
    case A1EndpointKind::none:
      break;
  }
  return {};
}

// Without a colon only a single cell counts, so "A" or "2" alone give nullopt. With one colon both
// sides must share a kind and be in order; "A:C" becomes (1,1,1048576,3) and "2:4" becomes
// (2,1,4,16384).
std::optional<CellRangeBounds> parse_range_text_bounds(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    const std::optional<A1Endpoint> cell = parse_a1_text_cell(text);
    if (!cell) return std::nullopt;
    return CellRangeBounds{cell->row, cell->column, cell->row, cell->column};
  }
  const std::string_view second = text.substr(colon + 1);
  // A second colon, as in "A1:B2:C3", rejects the whole text.
  if (second.find(':') != std::string_view::npos) return std::nullopt;
  const A1Endpoint first = parse_a1_text_endpoint(text.substr(0, colon));
  const A1Endpoint last = parse_a1_text_endpoint(second);
  if (first.kind != last.kind || !in_order(first, last)) return std::nullopt;
  switch (first.kind) {
    case A1EndpointKind::cell:
      return CellRangeBounds{first.row, first.column, last.row, last.column};
    case A1EndpointKind::whole_column:
      return CellRangeBounds{1, first.column, kMaxA1Row, last.column};
    case A1EndpointKind::whole_row:
      return CellRangeBounds{first.row, 1, last.row, kMaxA1Column};
    case A1EndpointKind::none:
      break;
  }
  return std::nullopt;
}

// Selector text is built even when bounds are not, so Cells(0, 3) still gives "row=0,column=3".
// member must already be lowercase "range" or "cells"; Range("A1", "C3") gives "A1,C3" and a
// non-literal argument gives nullopt.
std::optional<std::string> range_call_selector_text(std::string_view member,
                                                    std::span<const ExpressionPtr> arguments) {
  if (member == "range") {
    if (arguments.empty() || arguments.size() > 2) return std::nullopt;
    const auto first = string_literal_argument(*arguments[0]);
    if (!first) return std::nullopt;
    if (arguments.size() == 1) return std::string(first->first);
    const auto second = string_literal_argument(*arguments[1]);
    if (!second) return std::nullopt;
    std::string text(first->first);
    text += ',';
    text += second->first;
    return text;
  }
  if (member == "cells") {
    if (arguments.size() == 1) {
      const auto index = constant_index_argument(*arguments[0]);
      if (!index) return std::nullopt;
      return "index=" + std::to_string(index->first);
    }
    if (arguments.size() == 2) {
      const auto row = constant_index_argument(*arguments[0]);
      const auto column = constant_index_argument(*arguments[1]);
      if (!row || !column) return std::nullopt;
      return "row=" + std::to_string(row->first) + ",column=" + std::to_string(column->first);
    }
  }
  return std::nullopt;
}

// Cells bounds need two constants within 1..kMaxA1Row and 1..kMaxA1Column; a single index such as
// Cells(5) gets none.
std::optional<CellRangeBounds> range_call_bounds(std::string_view member,
                                                 std::span<const ExpressionPtr> arguments) {
  if (member == "cells") {
    if (arguments.size() != 2) return std::nullopt;
    const auto row = constant_index_argument(*arguments[0]);
    const auto column = constant_index_argument(*arguments[1]);
    if (!row || !column || row->first < 1 || row->first > kMaxA1Row || column->first < 1 ||
        column->first > kMaxA1Column) {
      return std::nullopt;
    }
    const uint32_t r = uint32_t(row->first);
    const uint32_t c = uint32_t(column->first);
    return CellRangeBounds{r, c, r, c};
  }
  if (member != "range" || arguments.empty() || arguments.size() > 2) return std::nullopt;
  const auto first = string_literal_argument(*arguments[0]);
  if (!first) return std::nullopt;
  // One literal is read as full range text, allowing "A:C"; two literals must each be a single
  // cell in order, so Range("A:A", "C:C") and Range("C3", "A1") give nullopt.
  if (arguments.size() == 1) return parse_range_text_bounds(first->first);
  const auto second = string_literal_argument(*arguments[1]);
  if (!second) return std::nullopt;
  const std::optional<A1Endpoint> top_left = parse_a1_text_cell(first->first);
  const std::optional<A1Endpoint> bottom_right = parse_a1_text_cell(second->first);
  if (!top_left || !bottom_right || !in_order(*top_left, *bottom_right)) return std::nullopt;
  return CellRangeBounds{top_left->row, top_left->column, bottom_right->row, bottom_right->column};
}

// The status comes from sheet_resolution_for_collection, so a Sheets selector that lands on a
// chart or dialog sheet is reported as a non-worksheet.
ExcelWorksheetAccessCandidate sheet_access_candidate(const CodeWalkContext& context,
                                                     SheetCollection collection,
                                                     const SheetSelection& selection,
                                                     std::string_view access_kind,
                                                     const SourceSpan& token) {
  const SheetResolution sheet = sheet_resolution_for_collection(collection, selection);
  ExcelWorksheetAccessCandidate candidate;
  candidate.module = std::string(context.module);
  candidate.procedure = std::string(context.procedure);
  candidate.sheet_selector_kind = std::string(selection.selector_kind);
  candidate.sheet_selector = selection.selector;
  candidate.sheet_index_candidate = selection.sheet_index;
  candidate.sheet_candidate = sheet.sheet_name;
  candidate.sheet_resolution = std::string(sheet.status);
  candidate.access_kind = std::string(access_kind);
  candidate.span = token;
  return candidate;
}

void resolve_range_references(const Expression& expression, const CodeWalkContext& context,
                              std::vector<ExcelWorksheetAccessCandidate>& out) {
  CodeExpressionChecks checks;
  // Only calls are checked, so .Range or .Cells without an argument list yields nothing; bang
  // access and other member names, compared without case, are skipped.
  checks.at_call = [&](const Call& call) {
    const Member* member = call.callee->get_if<Member>();
    if (member == nullptr || member->is_bang) return;
    std::string_view name;
    if (ascii_iequals(member->name, "range")) {
      // The lowercase name serves as the access kind and matches the exact comparisons in
      // range_call_selector_text and range_call_bounds.
      name = "range";
    } else if (ascii_iequals(member->name, "cells")) {
      name = "cells";
    } else {
      return;
    }
    // The object must be a sheet selector call and the member's token must be found; otherwise the
    // access is dropped, so every candidate carries a position.
    const std::optional<SheetSelectorCall> sheet = sheet_selector_call(*member->object);
    if (!sheet) return;
    const std::optional<SourceSpan> token = find_member_token(context.tokens, *member);
    if (!token) return;
    const SheetSelection selection =
        resolve_sheet_selector(sheet->collection, *sheet->argument, context.workbook);
    ExcelWorksheetAccessCandidate candidate =
        sheet_access_candidate(context, sheet->collection, selection, name, *token);
    candidate.member_selector_candidate = range_call_selector_text(name, call.arguments);
    candidate.cell_range_bounds = range_call_bounds(name, call.arguments);
    out.push_back(std::move(candidate));
  };
  visit_code_expression(expression, checks, context);
}
