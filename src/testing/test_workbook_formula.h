/*
 * Builds sheet, cell, table and defined-name records with only the fields the formula analysis
 * tests need. It also renders a FormulaReferenceCandidate as one line, so tests can compare
 * candidates as plain strings. Cells take their row and column from parse_a1_endpoint of their
 * reference, and tables take their bounds from classify_a1_reference. describe_all applies
 * describe to a list of candidates and keeps their order.
 */
#pragma once
// Test helper: small workbook records for the formula analysis tests, and a
// one-line text of a reference candidate that names only the fields set.

#include <cstdint>
#include <string>
#include <vector>

#include "workbook/workbook_formula.h"

namespace test_workbook_formula {

// Only the first budget field can be set by the caller; the second is always UINT64_MAX.
inline FormulaCandidateBudget unlimited_budget(uint64_t candidates = UINT64_MAX) {
  return {candidates, UINT64_MAX};
}

// The sheet is always marked resolved_internal, whatever its kind.
inline WorkbookSheet sheet(std::string name, std::string kind = "worksheet") {
  WorkbookSheet s;
  s.name = std::move(name);
  s.kind = std::move(kind);
  s.resolution = "resolved_internal";
  return s;
}

// A cell at `ref` (its row and column read from it when it is one cell).
inline WorkbookCell cell(uint64_t sheet_index, std::string ref, std::optional<std::string> formula = std::nullopt) {
  WorkbookCell c;
  c.sheet_index = sheet_index;
  c.cell_ref = ref;
  const AnchoredA1Endpoint endpoint = parse_a1_endpoint(ref);
  // Only a single-cell reference fills row and column; a range or any other endpoint kind leaves
  // both at their defaults.
  if (endpoint.kind == A1EndpointKind::cell) {
    c.row = endpoint.value;
    c.column = endpoint.column;
  }
  c.formula = std::move(formula);
  // A cell with formula text starts as "unscanned" and one without starts as "no_formula".
  c.formula_reference_resolution = c.formula ? "unscanned" : "no_formula";
  return c;
}

// A cell of a shared formula: a master when `ref_range` is given.
inline WorkbookCell shared_cell(uint64_t sheet_index, std::string ref, std::optional<uint32_t> shared_index,
                                std::optional<std::string> formula = std::nullopt,
                                std::optional<std::string> ref_range = std::nullopt) {
  // A shared cell always gets a formula: with none given it gets an empty string, so it reads as
  // "unscanned" rather than "no_formula".
  WorkbookCell c = cell(sheet_index, std::move(ref), formula ? formula : std::optional<std::string>(""));
  c.formula_type = "shared";
  c.formula_shared_index = shared_index;
  // The range is set only for a master; a dependent cell passes none and leaves formula_ref empty.
  c.formula_ref = std::move(ref_range);
  return c;
}

inline CellRangeBounds bounds_of(std::string_view range) {
  const auto reference = classify_a1_reference(range, 0);
  // A range that classify_a1_reference rejects gives default-constructed bounds instead of
  // failing.
  return reference ? reference->bounds : CellRangeBounds{};
}

inline WorkbookTable table(std::string name, uint64_t sheet_index, std::string_view range,
                           std::vector<std::string> columns, uint32_t header_rows = 1, uint32_t totals_rows = 0) {
  WorkbookTable t;
  // The name is copied here before it is moved into display_name, so both fields hold the same
  // text.
  t.name = name;
  t.display_name = std::move(name);
  t.sheet_index = sheet_index;
  // The sheet name comes from the index alone: index 0 gives "Sheet1" and index 2 gives "Sheet3",
  // with no lookup of a sheet record.
  t.sheet_name = "Sheet" + std::to_string(sheet_index + 1);
  t.part_name = "xl/tables/table.xml";
  t.cell_range_bounds = bounds_of(range);
  t.header_row_count = header_rows;
  t.totals_row_count = totals_rows;
  t.columns = std::move(columns);
  t.resolution = "resolved_internal";
  return t;
}

inline WorkbookDefinedName defined_name(std::string name, std::string formula,
                                        std::optional<uint32_t> local_sheet_id = std::nullopt,
                                        std::optional<std::string> local_sheet_name = std::nullopt) {
  WorkbookDefinedName n;
  n.name = std::move(name);
  n.formula = std::move(formula);
  n.local_sheet_id = local_sheet_id;
  n.local_sheet_name = std::move(local_sheet_name);
  // The scope follows local_sheet_id alone, so a local_sheet_name given without an id still reads
  // as workbook_scope.
  n.scope_resolution = local_sheet_id ? "sheet_scope_candidate" : "workbook_scope";
  return n;
}

// "start-end reference kind sheet_resolution" and then each field that is
// set: sel=, sheet=index:name, name=id:status, table=id:status, col=,
// section=, bounds=r1,c1,r2,c2, ids=a,b, truncated.
inline std::string describe(const FormulaReferenceCandidate& c) {
  // The head is always printed. For example, start byte 3 and end byte 9 begin the line with "3-9
  // ", followed by the reference, its kind and the sheet resolution.
  std::string out = std::to_string(c.start_byte) + "-" + std::to_string(c.end_byte) + " " + c.reference + " " +
                    c.reference_kind + " " + c.sheet_resolution;
  // An absent id prints as "-", so "sheet=-:Data" is a sheet name with no index candidate.
  auto id = [](const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  if (c.sheet_selector) out += " sel=" + *c.sheet_selector;
  // Each id:status pair is printed when either half is set, with "-" standing in for the half that
  // is missing.
  if (c.sheet_index_candidate || c.sheet_name_candidate) {
    out += " sheet=" + id(c.sheet_index_candidate) + ":" + c.sheet_name_candidate.value_or("-");
  }
  if (c.defined_name_id_candidate || c.defined_name_resolution) {
    out += " name=" + id(c.defined_name_id_candidate) + ":" + c.defined_name_resolution.value_or("-");
  }
  if (c.table_id_candidate || c.table_resolution) {
    out += " table=" + id(c.table_id_candidate) + ":" + c.table_resolution.value_or("-");
  }
  if (c.table_column_id_candidate) out += " col=" + std::to_string(*c.table_column_id_candidate);
  if (c.table_section) out += " section=" + *c.table_section;
  if (const auto& b = c.cell_range_bounds) {
    out += " bounds=" + std::to_string(b->first_row) + "," + std::to_string(b->first_column) + "," +
           std::to_string(b->last_row) + "," + std::to_string(b->last_column);
  }
  if (!c.workbook_cell_ids.empty()) {
    out += " ids=";
    for (size_t i = 0; i < c.workbook_cell_ids.size(); ++i) {
      // The comma goes before every id except the first, so ids [4, 7] print as "ids=4,7".
      out += (i ? "," : "") + std::to_string(c.workbook_cell_ids[i]);
    }
  }
  if (c.workbook_cell_matches_truncated) out += " truncated";
  return out;
}

inline std::vector<std::string> describe_all(const std::vector<FormulaReferenceCandidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(describe(c));
  return out;
}

}  // namespace test_workbook_formula
