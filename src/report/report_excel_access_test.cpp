/*
 * Checks write_excel_worksheet_access_candidates on two candidates: one with every field set and
 * one with only the required ones. It compares the whole full output and the first redacted
 * record, and checks that an empty result prints an empty list in both forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"

namespace {

// Module Other is pushed before M and procedure First before P. M and P therefore both sit at
// position 1, and the redacted form names them module_1 and procedure_1.
AnalysisResult result_with_candidates() {
  AnalysisResult result;
  Module other;
  other.name = "Other";
  Module module;
  module.name = "M";
  Procedure first;
  first.name = "First";
  Procedure p;
  p.name = "P";
  module.procedures.push_back(std::move(first));
  module.procedures.push_back(std::move(p));
  result.modules.push_back(std::move(other));
  result.modules.push_back(std::move(module));

  ExcelWorksheetAccessCandidate full;
  full.module = "M";
  full.procedure = "P";
  full.sheet_selector_kind = "name";
  // The quote in the selector shows up escaped as Da\"ta in the full form.
  full.sheet_selector = "Da\"ta";
  full.sheet_index_candidate = 0;
  full.sheet_candidate = "Data";
  full.sheet_resolution = "workbook_worksheet_name_candidate";
  full.access_kind = "listcolumn_databodyrange";
  full.member_selector_candidate = "Sales[Amount]";
  // These bounds print as first_row 2, first_column 3, last_row 4, last_column 3, so the
  // initializer gives the row and column of the first cell, then those of the last.
  full.cell_range_bounds = CellRangeBounds{2, 3, 4, 3};
  full.defined_name_candidate = "Total";
  full.defined_name_resolution = "workbook_defined_name_selector_candidate";
  full.table_id_candidate = 7;
  full.table_candidate = "Sales";
  full.table_column_id_candidate = 2;
  full.table_column_candidate = "Amount";
  full.table_row_index_candidate = 1;
  full.table_resolution = "resolved_table_candidate";
  full.table_section = "data";
  // The ids print in the order given, [4,1], not sorted.
  full.data_access_ids = {4, 1};
  // Two cell ids give a match count of 2 in the full form.
  full.workbook_cell_ids = {10, 11};
  full.workbook_cell_matches_truncated = true;
  full.span = SourceSpan{100, 113, 5, 44};

  // Every optional field left unset prints null. In the full form the empty id lists print [] and
  // the match count prints 0.
  ExcelWorksheetAccessCandidate bare;
  bare.module = "M";
  bare.procedure = std::nullopt;
  bare.sheet_selector_kind = "dynamic";
  bare.sheet_resolution = "dynamic_workbook_sheet_selector_unresolved";
  bare.access_kind = "range";
  bare.span = SourceSpan{1, 6, 1, 2};
  result.excel_worksheet_access_candidates = {full, bare};
  return result;
}

// Reads the output from out after writing, rather than through the writer.
std::string written(const AnalysisResult& result, bool include_source) {
  std::string out;
  JsonWriter w(out, include_source);
  write_excel_worksheet_access_candidates(w, make_document_context(result, include_source));
  return out;
}

TEST(ExcelAccessCandidateList, TwentySevenKeysInFullAndRedactedForm) {
  const AnalysisResult result = result_with_candidates();
  EXPECT_EQ(
      written(result, true),
      R"([{"module":"M","procedure":"P","sheet_selector_kind":"name","sheet_selector":"Da\"ta",)"
      R"("sheet_index_candidate":0,"sheet_candidate":"Data","sheet_resolution":"workbook_worksheet_name_candidate",)"
      R"("access_kind":"listcolumn_databodyrange","member_selector_candidate":"Sales[Amount]",)"
      R"("cell_range_bounds":{"first_row":2,"first_column":3,"last_row":4,"last_column":3},)"
      R"("defined_name_candidate":"Total","defined_name_resolution":"workbook_defined_name_selector_candidate",)"
      R"("table_id_candidate":7,"table_candidate":"Sales","table_column_id_candidate":2,)"
      R"("table_column_candidate":"Amount","table_row_index_candidate":1,)"
      R"("table_resolution":"resolved_table_candidate","table_section":"data","data_access_ids":[4,1],)"
      R"("workbook_cell_ids":[10,11],"workbook_cell_match_count":2,"workbook_cell_matches_truncated":true,)"
      R"("start_byte":100,"end_byte":113,"line":5,"column":44},)"
      R"({"module":"M","procedure":null,"sheet_selector_kind":"dynamic","sheet_selector":null,)"
      R"("sheet_index_candidate":null,"sheet_candidate":null,)"
      R"("sheet_resolution":"dynamic_workbook_sheet_selector_unresolved","access_kind":"range",)"
      R"("member_selector_candidate":null,"cell_range_bounds":null,"defined_name_candidate":null,)"
      R"("defined_name_resolution":null,"table_id_candidate":null,"table_candidate":null,)"
      R"("table_column_id_candidate":null,"table_column_candidate":null,"table_row_index_candidate":null,)"
      R"("table_resolution":null,"table_section":null,"data_access_ids":[],"workbook_cell_ids":[],)"
      R"("workbook_cell_match_count":0,"workbook_cell_matches_truncated":false,)"
      R"("start_byte":1,"end_byte":6,"line":1,"column":2}])");
  // The first record of the redacted form.
  const std::string redacted = written(result, false);
  // Cuts the redacted text just past the first "},{", which keeps the first record with its
  // closing brace and comma; the second record is not checked in the redacted form.
  EXPECT_EQ(
      redacted.substr(0, redacted.find("},{") + 2),
      R"([{"module":"module_1","procedure":"procedure_1","sheet_selector_kind":"name","sheet_selector":null,)"
      R"("sheet_index_candidate":0,"sheet_candidate":null,"sheet_resolution":"workbook_worksheet_name_candidate",)"
      R"("access_kind":"listcolumn_databodyrange","member_selector_candidate":null,"cell_range_bounds":null,)"
      R"("defined_name_candidate":null,"defined_name_resolution":"workbook_defined_name_selector_candidate",)"
      R"("table_id_candidate":null,"table_candidate":null,"table_column_id_candidate":null,)"
      R"("table_column_candidate":null,"table_row_index_candidate":null,)"
      R"("table_resolution":"resolved_table_candidate","table_section":"data","data_access_ids":[4,1],)"
      R"("workbook_cell_ids":null,"workbook_cell_match_count":null,"workbook_cell_matches_truncated":true,)"
      R"("start_byte":100,"end_byte":113,"line":5,"column":44},)");
}

// An empty candidate list prints [] whether or not source is included.
TEST(ExcelAccessCandidateList, EmptyList) {
  EXPECT_EQ(written(AnalysisResult{}, true), "[]");
  EXPECT_EQ(written(AnalysisResult{}, false), "[]");
}

}  // namespace
