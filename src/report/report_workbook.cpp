// The "workbook_structure" section of the analysis document: the workbook
// read from an inspected package, one compact object on one line.

#include "report/json_writer.h"
#include "report/report_inspection.h"

// Writes only the value; the caller has already written the key. An absent range prints null, as
// the sample table with no bounds shows, and a present one prints its four numbers in the fixed
// order first row, first column, last row, last column.
void write_cell_range_bounds_json(JsonWriter& w, const std::optional<CellRangeBounds>& bounds) {
  w.optional_object(bounds, [&](const CellRangeBounds& b) {
    w.key("first_row").number(b.first_row);
    w.key("first_column").number(b.first_column);
    w.key("last_row").number(b.last_row);
    w.key("last_column").number(b.last_column);
  });
}

namespace {

// Prints every candidate field as plain text with no redaction check. In the redacted form
// write_defined_name prints null in its place. Cells reach it only through write_source_records,
// which never calls the record writer without source.
void write_candidates(JsonWriter& w, const std::vector<FormulaReferenceCandidate>& candidates) {
  w.array_of(candidates, [&](const FormulaReferenceCandidate& c) {
    w.object([&] {
      w.key("start_byte").number(c.start_byte);
      w.key("end_byte").number(c.end_byte);
      w.key("reference").string(c.reference);
      w.key("reference_kind").string(c.reference_kind);
      w.key("defined_name_id_candidate").optional_number(c.defined_name_id_candidate);
      w.key("defined_name_resolution").optional_string(c.defined_name_resolution);
      w.key("table_id_candidate").optional_number(c.table_id_candidate);
      w.key("table_column_id_candidate").optional_number(c.table_column_id_candidate);
      w.key("table_resolution").optional_string(c.table_resolution);
      w.key("table_section").optional_string(c.table_section);
      w.key("sheet_selector").optional_string(c.sheet_selector);
      w.key("sheet_index_candidate").optional_number(c.sheet_index_candidate);
      w.key("sheet_name_candidate").optional_string(c.sheet_name_candidate);
      w.key("sheet_resolution").string(c.sheet_resolution);
      w.key("cell_range_bounds");
      write_cell_range_bounds_json(w, c.cell_range_bounds);
      w.key("workbook_cell_ids").id_list(c.workbook_cell_ids);
      // The count is derived from the listed ids, so it always equals the list's length: ids {0}
      // give 1. Whether more matches existed is carried only by the truncated flag on the next
      // line.
      w.key("workbook_cell_match_count").number(c.workbook_cell_ids.size());
      w.key("workbook_cell_matches_truncated").boolean(c.workbook_cell_matches_truncated);
    });
  });
}

// The index is the sheet's position in the project's sheet list. Name, code name, state,
// relationship id and part name become null without source, while sheet_id, kind and resolution
// stay, as the redacted test expects.
void write_sheet(JsonWriter& w, const WorkbookSheet& sheet, size_t index) {
  w.object([&] {
    w.key("index").number(index);
    w.key("name").source_string(sheet.name);
    w.key("code_name").source_text(sheet.code_name);
    w.key("sheet_id").optional_number(sheet.sheet_id);
    w.key("state").source_text(sheet.state);
    w.key("kind").string(sheet.kind);
    w.key("relationship_id").source_text(sheet.relationship_id);
    w.key("part_name").source_text(sheet.part_name);
    w.key("resolution").string(sheet.resolution);
  });
}

// One flag read up front decides both the hidden value and the whole reference block, so the two
// stay consistent within one record.
void write_defined_name(JsonWriter& w, const WorkbookDefinedName& name, size_t index) {
  const bool full = w.include_source();
  w.object([&] {
    w.key("index").number(index);
    w.key("name").source_string(name.name);
    w.key("formula").source_string(name.formula);
    w.key("local_sheet_id").optional_number(name.local_sheet_id);
    w.key("local_sheet_name").source_text(name.local_sheet_name);
    w.key("hidden");
    // Hidden needs both the source form and a stored value; otherwise it prints null. With hidden
    // = false the full form prints false and the redacted form prints null.
    if (full && name.hidden) {
      w.boolean(*name.hidden);
    } else {
      w.null();
    }
    w.key("built_in").boolean(name.built_in);
    w.key("scope_resolution").string(name.scope_resolution);
    // What the formula holds is the file's text: none of it in the
    // redacted form.
    w.key("formula_reference_resolution").source_string(name.formula_reference_resolution);
    // The key is written before the branch, so both forms keep the same three keys in the same
    // order. Only their values differ: the count, flag and candidate list with source, and three
    // nulls without.
    w.key("formula_reference_count");
    if (full) {
      w.number(name.formula_reference_candidates.size());
      w.key("formula_references_truncated").boolean(name.formula_references_truncated);
      w.key("formula_reference_candidates");
      write_candidates(w, name.formula_reference_candidates);
    } else {
      w.null();
      w.key("formula_references_truncated").null();
      w.key("formula_reference_candidates").null();
    }
  });
}

// Uses plain strings rather than source strings; it is reached only through write_source_records,
// so it runs only when source is included.
void write_table(JsonWriter& w, const WorkbookTable& table, size_t index) {
  w.object([&] {
    w.key("index").number(index);
    w.key("name").string(table.name);
    w.key("display_name").string(table.display_name);
    w.key("sheet_index").number(table.sheet_index);
    w.key("sheet_name").string(table.sheet_name);
    w.key("part_name").string(table.part_name);
    w.key("cell_range_bounds");
    write_cell_range_bounds_json(w, table.cell_range_bounds);
    w.key("header_row_count").number(table.header_row_count);
    w.key("totals_row_count").number(table.totals_row_count);
    w.key("columns").string_list(table.columns);
    w.key("resolution").string(table.resolution);
  });
}

// Like write_table, it writes plain values and runs only through write_source_records, so formulas
// and stored values never appear in the redacted form.
void write_cell(JsonWriter& w, const WorkbookCell& cell, size_t index) {
  w.object([&] {
    w.key("index").number(index);
    w.key("sheet_index").number(cell.sheet_index);
    w.key("sheet_name").string(cell.sheet_name);
    w.key("cell_ref").string(cell.cell_ref);
    w.key("row").optional_number(cell.row);
    w.key("column").optional_number(cell.column);
    w.key("cell_type").string(cell.cell_type);
    w.key("formula").optional_string(cell.formula);
    w.key("formula_type").optional_string(cell.formula_type);
    w.key("formula_ref").optional_string(cell.formula_ref);
    w.key("formula_shared_index").optional_number(cell.formula_shared_index);
    w.key("stored_value").optional_string(cell.stored_value);
    w.key("value").optional_string(cell.value);
    w.key("resolution").string(cell.resolution);
    w.key("formula_reference_resolution").string(cell.formula_reference_resolution);
    w.key("formula_reference_source_cell_id").optional_number(cell.formula_reference_source_cell_id);
    // As with candidates, the count is the list length, and the truncated flag separately reports
    // anything dropped.
    w.key("formula_reference_count").number(cell.formula_reference_candidates.size());
    w.key("formula_references_truncated").boolean(cell.formula_references_truncated);
    w.key("formula_reference_candidates");
    write_candidates(w, cell.formula_reference_candidates);
  });
}

// Each record with its position, or null in the redacted form.
template <class Record, class Write>
void write_source_records(JsonWriter& w, const std::vector<Record>& records, Write write) {
  // In the redacted form the whole list becomes null and the record writer never runs. The caller
  // still prints the count and truncated flag beside it, so "tables":null can sit next to
  // "table_count":1.
  if (!w.include_source()) {
    w.null();
    return;
  }
  w.array([&] {
    // The position i is passed as the record's index, so indices always run 0, 1, 2 in list order.
    for (size_t i = 0; i < records.size(); ++i) write(w, records[i], i);
  });
}

}  // namespace

// Writes a candidate list on its own into a fresh string, through the same writer used inside the
// section. An empty list gives "[]".
std::string write_formula_reference_candidates_json(const std::vector<FormulaReferenceCandidate>& candidates) {
  std::string out;
  JsonWriter w(out);
  write_candidates(w, candidates);
  return out;
}

// A null project prints JSON null for the whole section. Otherwise counts and truncated flags
// print in both forms. Sheets and defined names are always arrays with fields redacted one by one,
// while tables and cells become null as whole lists.
void write_workbook_structure_json(JsonWriter& w, const ExtractedProject* project_or_null) {
  if (project_or_null == nullptr) {
    w.null();
    return;
  }
  const ExtractedProject& p = *project_or_null;
  w.object([&] {
    w.key("workbook_code_name").source_text(p.workbook_code_name);
    w.key("sheet_count").number(p.sheets.size());
    w.key("sheets").array([&] {
      for (size_t i = 0; i < p.sheets.size(); ++i) write_sheet(w, p.sheets[i], i);
    });
    w.key("defined_name_count").number(p.defined_names.size());
    w.key("defined_names").array([&] {
      for (size_t i = 0; i < p.defined_names.size(); ++i) write_defined_name(w, p.defined_names[i], i);
    });
    w.key("table_count").number(p.tables.size());
    w.key("tables_truncated").boolean(p.tables_truncated);
    w.key("tables");
    write_source_records(w, p.tables, write_table);
    w.key("workbook_cell_count").number(p.cells.size());
    w.key("workbook_cells_truncated").boolean(p.cells_truncated);
    w.key("cells");
    write_source_records(w, p.cells, write_cell);
  });
}
