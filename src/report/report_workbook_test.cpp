/*
 * Checks the workbook_structure section against exact expected JSON text for three cases: a null
 * project, an empty project, and a sample project printed with and without source. Each case goes
 * through a helper that writes the section with a chosen source flag and returns the text. The
 * full sample's expected text embeds the separately written candidate list, so any change to key
 * order, escaping or redaction in the writers must be matched here character for character.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/report_inspection.h"

namespace {

// The writer carries the source flag, so the same project yields the full or the redacted form
// depending only on include_source.
std::string section(const ExtractedProject* project, bool include_source) {
  std::string out;
  JsonWriter w(out, include_source);
  write_workbook_structure_json(w, project);
  return w.text();
}

// With an empty project the two forms differ only in tables and cells: [] with source, null
// without. Sheets and defined names stay [] in both.
TEST(WorkbookStructureSection, WithoutAWorkbook) {
  EXPECT_EQ(section(nullptr, true), "null");
  ExtractedProject project;
  const std::string empty_start =
      R"({"workbook_code_name":null,"sheet_count":0,"sheets":[],"defined_name_count":0,"defined_names":[],)"
      R"("table_count":0,"tables_truncated":false,"tables":)";
  EXPECT_EQ(section(&project, true),
            empty_start + R"([],"workbook_cell_count":0,"workbook_cells_truncated":false,"cells":[]})");
  EXPECT_EQ(section(&project, false),
            empty_start + R"(null,"workbook_cell_count":0,"workbook_cells_truncated":false,"cells":null})");
}

// Sheet 0 fills every field and sheet 1 only the required ones, so both present and null optionals
// are checked. The code name contains a quote so escaping can be seen as Book\"1.
ExtractedProject sample_project() {
  ExtractedProject p;
  p.workbook_code_name = "Book\"1";
  // The braces fill fields in the order the expected text shows: name, code name, sheet id, state,
  // kind, relationship id, part name, resolution.
  p.sheets.push_back({"Data", "Code", 7, "hidden", "worksheet", "rId1", "xl/worksheets/sheet1.xml", "resolved_internal"});
  p.sheets.push_back({"Lost", std::nullopt, std::nullopt, std::nullopt, "unknown", std::nullopt, std::nullopt,
                      "missing_relationship_id"});
  WorkbookDefinedName name;
  name.name = "Total";
  name.formula = "Data!$A$1";
  name.local_sheet_id = 0;
  name.local_sheet_name = "Data";
  name.hidden = false;
  name.scope_resolution = "sheet_scope_candidate";
  FormulaReferenceCandidate candidate;
  candidate.start_byte = 0;
  candidate.end_byte = 9;
  candidate.reference = "Data!$A$1";
  candidate.reference_kind = "cell_reference";
  candidate.sheet_selector = "Data";
  candidate.sheet_index_candidate = 0;
  candidate.sheet_resolution = "resolved";
  // Bounds {1,1,1,1} are the single cell A1, and id 0 points at the one cell pushed below.
  candidate.cell_range_bounds = CellRangeBounds{1, 1, 1, 1};
  candidate.workbook_cell_ids = {0};
  name.formula_reference_candidates.push_back(candidate);
  p.defined_names.push_back(name);
  WorkbookTable table;
  table.name = "T";
  table.display_name = "T";
  table.sheet_name = "Data";
  table.part_name = "xl/tables/table1.xml";
  table.header_row_count = 1;
  table.columns = {"a", "b"};
  table.resolution = "table_range_unresolved";
  p.tables.push_back(table);
  WorkbookCell cell;
  cell.sheet_name = "Data";
  cell.cell_ref = "A1";
  cell.row = 1;
  cell.column = 1;
  cell.stored_value = "123";
  cell.value = "123";
  cell.resolution = "stored_numeric_value";
  cell.formula_reference_resolution = "no_formula";
  p.cells.push_back(cell);
  // Set to true although only one cell is listed; the flag is printed as stored, independent of
  // the count.
  p.cells_truncated = true;
  return p;
}

TEST(WorkbookStructureSection, FullAndRedacted) {
  const ExtractedProject p = sample_project();
  // Written once and spliced into the full expectation, so the defined name's candidate list is
  // checked against the standalone writer's output.
  const std::string candidates = write_formula_reference_candidates_json(p.defined_names[0].formula_reference_candidates);
  EXPECT_EQ(candidates,
            R"([{"start_byte":0,"end_byte":9,"reference":"Data!$A$1","reference_kind":"cell_reference",)"
            R"("defined_name_id_candidate":null,"defined_name_resolution":null,"table_id_candidate":null,)"
            R"("table_column_id_candidate":null,"table_resolution":null,"table_section":null,"sheet_selector":"Data",)"
            R"("sheet_index_candidate":0,"sheet_name_candidate":null,"sheet_resolution":"resolved",)"
            R"("cell_range_bounds":{"first_row":1,"first_column":1,"last_row":1,"last_column":1},)"
            R"("workbook_cell_ids":[0],"workbook_cell_match_count":1,"workbook_cell_matches_truncated":false}])");
  EXPECT_EQ(write_formula_reference_candidates_json({}), "[]");

  // Fields the sample never sets print the types' default values, for example
  // formula_reference_resolution "unscanned" and cell_type "n".
  EXPECT_EQ(
      section(&p, true),
      R"({"workbook_code_name":"Book\"1","sheet_count":2,"sheets":[)"
      R"({"index":0,"name":"Data","code_name":"Code","sheet_id":7,"state":"hidden","kind":"worksheet",)"
      R"("relationship_id":"rId1","part_name":"xl/worksheets/sheet1.xml","resolution":"resolved_internal"},)"
      R"({"index":1,"name":"Lost","code_name":null,"sheet_id":null,"state":null,"kind":"unknown",)"
      R"("relationship_id":null,"part_name":null,"resolution":"missing_relationship_id"}],)"
      R"("defined_name_count":1,"defined_names":[{"index":0,"name":"Total","formula":"Data!$A$1","local_sheet_id":0,)"
      R"("local_sheet_name":"Data","hidden":false,"built_in":false,"scope_resolution":"sheet_scope_candidate",)"
      R"("formula_reference_resolution":"unscanned","formula_reference_count":1,"formula_references_truncated":false,)"
      R"("formula_reference_candidates":)" + candidates + R"(}],)"
      R"("table_count":1,"tables_truncated":false,"tables":[{"index":0,"name":"T","display_name":"T","sheet_index":0,)"
      R"("sheet_name":"Data","part_name":"xl/tables/table1.xml","cell_range_bounds":null,"header_row_count":1,)"
      R"("totals_row_count":0,"columns":["a","b"],"resolution":"table_range_unresolved"}],)"
      R"("workbook_cell_count":1,"workbook_cells_truncated":true,"cells":[{"index":0,"sheet_index":0,)"
      R"("sheet_name":"Data","cell_ref":"A1","row":1,"column":1,"cell_type":"n","formula":null,"formula_type":null,)"
      R"("formula_ref":null,"formula_shared_index":null,"stored_value":"123","value":"123",)"
      R"("resolution":"stored_numeric_value","formula_reference_resolution":"no_formula",)"
      R"("formula_reference_source_cell_id":null,"formula_reference_count":0,"formula_references_truncated":false,)"
      R"("formula_reference_candidates":[]}]})");

  // Without source, sheet_id, kind, resolution, local_sheet_id, built_in and scope_resolution
  // remain. All text becomes null, and the reference block of the defined name prints three nulls.
  // Tables and cells are null even though their counts are 1 and cells_truncated is true.
  EXPECT_EQ(
      section(&p, false),
      R"({"workbook_code_name":null,"sheet_count":2,"sheets":[)"
      R"({"index":0,"name":null,"code_name":null,"sheet_id":7,"state":null,"kind":"worksheet",)"
      R"("relationship_id":null,"part_name":null,"resolution":"resolved_internal"},)"
      R"({"index":1,"name":null,"code_name":null,"sheet_id":null,"state":null,"kind":"unknown",)"
      R"("relationship_id":null,"part_name":null,"resolution":"missing_relationship_id"}],)"
      R"("defined_name_count":1,"defined_names":[{"index":0,"name":null,"formula":null,"local_sheet_id":0,)"
      R"("local_sheet_name":null,"hidden":null,"built_in":false,"scope_resolution":"sheet_scope_candidate",)"
      R"("formula_reference_resolution":null,"formula_reference_count":null,"formula_references_truncated":null,)"
      R"("formula_reference_candidates":null}],)"
      R"("table_count":1,"tables_truncated":false,"tables":null,)"
      R"("workbook_cell_count":1,"workbook_cells_truncated":true,"cells":null})");
}

}  // namespace
