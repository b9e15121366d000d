// The "excel_worksheet_access_candidates" list of the analysis document.

#include "report/report.h"
#include "report/report_inspection.h"

// Writes one compact object per worksheet access candidate, with 27 keys in a fixed order. Module
// and procedure go through write_module_procedure_members, texts through source_text, and optional
// values through optional_number or optional_string. The redacted form keeps the kinds, the
// resolutions, the data access ids, the truncation flag and the span. It prints null for source
// texts, cell bounds, table positions and the workbook cell matches.
void write_excel_worksheet_access_candidates(JsonWriter& w,
                                             const AnalysisDocumentContext& context) {
  const bool full = w.include_source();
  // Positions of tables, columns and rows are printed only with the names
  // they stand for.
  auto source_number = [&](const std::optional<uint64_t>& value) {
    if (full) {
      w.optional_number(value);
    } else {
      w.null();
    }
  };
  w.array_of(context.result.excel_worksheet_access_candidates,
             [&](const ExcelWorksheetAccessCandidate& c) {
    w.object([&] {
      write_module_procedure_members(w, context, c.module, c.procedure);
      w.key("sheet_selector_kind").string(c.sheet_selector_kind);
      w.key("sheet_selector").source_text(c.sheet_selector);
      // Unlike the table positions, the sheet index is printed in both forms; the redacted test
      // output keeps 0.
      w.key("sheet_index_candidate").optional_number(c.sheet_index_candidate);
      w.key("sheet_candidate").source_text(c.sheet_candidate);
      w.key("sheet_resolution").string(c.sheet_resolution);
      w.key("access_kind").string(c.access_kind);
      w.key("member_selector_candidate").source_text(c.member_selector_candidate);
      w.key("cell_range_bounds");
      if (full) {
        write_cell_range_bounds_json(w, c.cell_range_bounds);
      } else {
        w.null();
      }
      w.key("defined_name_candidate").source_text(c.defined_name_candidate);
      w.key("defined_name_resolution").optional_string(c.defined_name_resolution);
      w.key("table_id_candidate");
      source_number(c.table_id_candidate);
      w.key("table_candidate").source_text(c.table_candidate);
      w.key("table_column_id_candidate");
      source_number(c.table_column_id_candidate);
      w.key("table_column_candidate").source_text(c.table_column_candidate);
      w.key("table_row_index_candidate");
      source_number(c.table_row_index_candidate);
      w.key("table_resolution").optional_string(c.table_resolution);
      w.key("table_section").optional_string(c.table_section);
      w.key("data_access_ids").id_list(c.data_access_ids);
      // The match count is the length of the id list, so {10, 11} prints 2 and an empty list
      // prints 0. In the redacted form both keys print null, while the truncation flag below is
      // kept.
      if (full) {
        w.key("workbook_cell_ids").id_list(c.workbook_cell_ids);
        w.key("workbook_cell_match_count").number(c.workbook_cell_ids.size());
      } else {
        w.key("workbook_cell_ids").null();
        w.key("workbook_cell_match_count").null();
      }
      w.key("workbook_cell_matches_truncated").boolean(c.workbook_cell_matches_truncated);
      w.key("start_byte").number(c.span.start);
      w.key("end_byte").number(c.span.end);
      w.key("line").number(c.span.line);
      w.key("column").number(c.span.column);
    });
  });
}
