#pragma once
// The records of a workbook read from a SpreadsheetML package: sheets, defined
// names, tables and cells, and the reference candidates found in formulas.
// Plain values; records refer to each other by position in the model's lists
// (sheet index, cell id, table id, defined-name id). Status and kind values
// are the lower_snake_case texts the documents print.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The limits a workbook read runs under (all inclusive).
struct WorkbookReadLimits {
  uint64_t max_relationships = 16'384;
  uint64_t max_workbook_entries = 16'384;
  uint64_t max_workbook_cells = 100'000;
  uint64_t max_formula_references = 200'000;
  uint64_t max_formula_cell_ids = 200'000;
  uint64_t max_workbook_tables = 16'384;
  // The total of the parts a read decompresses, and separately the total of
  // the texts its cells keep.
  uint64_t max_decompressed_bytes = 67'108'864;
};

// A rectangle of cells, 1-based and inclusive: rows 1 to 1,048,576, columns
// 1 to 16,384, first <= last on both axes.
struct CellRangeBounds {
  uint32_t first_row = 0;
  uint32_t first_column = 0;
  uint32_t last_row = 0;
  uint32_t last_column = 0;

  friend bool operator==(const CellRangeBounds&, const CellRangeBounds&) = default;
};

// One sheet element of the workbook part.
struct WorkbookSheet {
  std::string name;
  std::optional<std::string> code_name;  // codeName of the sheet part's sheetPr
  std::optional<uint32_t> sheet_id;
  std::optional<std::string> state;      // "visible", "hidden", "veryHidden", ...
  // "worksheet", "chartsheet", "dialogsheet", "macrosheet", "unknown".
  std::string kind;
  std::optional<std::string> relationship_id;
  std::optional<std::string> part_name;  // only when resolution is "resolved_internal"
  // "resolved_internal", "missing_relationship_id", "unresolved_relationship",
  // "missing_part", "invalid_target", "external_target".
  std::string resolution;
};

// One reference found in one formula.
struct FormulaReferenceCandidate {
  uint64_t start_byte = 0;
  uint64_t end_byte = 0;
  std::string reference;       // the formula text from start_byte to end_byte
  std::string reference_kind;  // "cell_reference", "cell_range_reference", ...
  std::optional<uint64_t> defined_name_id_candidate;
  std::optional<std::string> defined_name_resolution;
  std::optional<uint64_t> table_id_candidate;
  std::optional<uint64_t> table_column_id_candidate;
  std::optional<std::string> table_resolution;
  std::optional<std::string> table_section;
  std::optional<std::string> sheet_selector;
  std::optional<uint64_t> sheet_index_candidate;
  std::optional<std::string> sheet_name_candidate;
  std::string sheet_resolution;
  std::optional<CellRangeBounds> cell_range_bounds;
  std::vector<uint64_t> workbook_cell_ids;
  bool workbook_cell_matches_truncated = false;
};

// One definedName element of the workbook part.
struct WorkbookDefinedName {
  std::string name;
  std::string formula;  // the element's content, not trimmed
  std::optional<uint32_t> local_sheet_id;
  std::optional<std::string> local_sheet_name;  // only for "sheet_scope_candidate"
  std::optional<bool> hidden;
  bool built_in = false;  // the name begins with "_xlnm." (ASCII case-insensitive)
  // "workbook_scope", "sheet_scope_candidate", "invalid_local_sheet_id"
  // ("unresolved_sheet_scope" only while the workbook part is being read).
  std::string scope_resolution;
  std::string formula_reference_resolution = "unscanned";
  std::vector<FormulaReferenceCandidate> formula_reference_candidates;
  bool formula_references_truncated = false;
};

// One table part reached through a sheet's tableParts.
struct WorkbookTable {
  std::string name;
  std::string display_name;
  uint64_t sheet_index = 0;
  std::string sheet_name;
  std::string part_name;
  std::optional<CellRangeBounds> cell_range_bounds;
  uint32_t header_row_count = 0;
  uint32_t totals_row_count = 0;
  std::vector<std::string> columns;
  // "table_name_metadata_unresolved", "table_column_inventory_truncated",
  // "table_range_unresolved", "table_column_count_mismatch", "resolved_internal".
  std::string resolution;
};

// One c element of a worksheet, macrosheet or dialogsheet part.
struct WorkbookCell {
  uint64_t sheet_index = 0;
  std::string sheet_name;
  std::string cell_ref;
  std::optional<uint32_t> row;
  std::optional<uint32_t> column;
  std::string cell_type = "n";  // the t attribute lower-cased in ASCII
  std::optional<std::string> formula;
  std::optional<std::string> formula_type;
  std::optional<std::string> formula_ref;
  std::optional<uint32_t> formula_shared_index;
  std::optional<std::string> stored_value;
  std::optional<std::string> value;
  std::string resolution;  // a cell value kind: "shared_string", "inline_string", ...
  // "unscanned" for a cell with a formula, "no_formula" for one without, until
  // the formula analysis sets the final value.
  std::string formula_reference_resolution;
  std::optional<uint64_t> formula_reference_source_cell_id;
  std::vector<FormulaReferenceCandidate> formula_reference_candidates;
  bool formula_references_truncated = false;
};

struct WorkbookModel {
  std::vector<WorkbookSheet> sheets;
  std::vector<WorkbookDefinedName> defined_names;
  std::vector<WorkbookTable> tables;
  std::vector<WorkbookCell> cells;
  std::vector<std::string> notes;
  std::optional<std::string> workbook_code_name;
  bool tables_truncated = false;
  bool cells_truncated = false;
};
