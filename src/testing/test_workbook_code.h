#pragma once
// Test helper for the workbook references in code: small workbooks built by
// hand, VBA code analysed as one module, the access candidates its
// procedures give, and a one-line rendering of a candidate so that a table
// of cases can state what it expects. Included only by tests.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/analyze.h"
#include "syntax/lexer.h"
#include "testing/test_project.h"
#include "workbook/workbook_code.h"
#include "workbook/workbook_link.h"

namespace test_workbook_code {

inline WorkbookSheet sheet(std::string name, std::string kind = "worksheet",
                           std::string resolution = "resolved_internal") {
  WorkbookSheet s;
  s.name = std::move(name);
  s.kind = std::move(kind);
  s.resolution = std::move(resolution);
  return s;
}

inline WorkbookDefinedName defined_name(std::string name, std::string formula,
                                        std::string scope = "workbook_scope",
                                        std::optional<std::string> local_sheet = std::nullopt) {
  WorkbookDefinedName d;
  d.name = std::move(name);
  d.formula = std::move(formula);
  d.scope_resolution = std::move(scope);
  d.local_sheet_name = std::move(local_sheet);
  return d;
}

// A resolved table with a header row and the given totals rows.
inline WorkbookTable table(std::string name, uint64_t sheet_index, CellRangeBounds bounds,
                           std::vector<std::string> columns, uint32_t totals = 1) {
  WorkbookTable t;
  t.name = name;
  t.display_name = std::move(name);
  t.sheet_index = sheet_index;
  t.cell_range_bounds = bounds;
  t.header_row_count = 1;
  t.totals_row_count = totals;
  t.columns = std::move(columns);
  t.resolution = "resolved_internal";
  return t;
}

inline WorkbookCell cell(uint64_t sheet_index, std::string sheet_name, uint32_t row,
                         uint32_t column) {
  WorkbookCell c;
  c.sheet_index = sheet_index;
  c.sheet_name = std::move(sheet_name);
  c.row = row;
  c.column = column;
  return c;
}

struct Workbook {
  std::vector<WorkbookSheet> sheets;
  std::vector<WorkbookDefinedName> defined_names;
  std::vector<WorkbookTable> tables;

  WorkbookCodeIndex index() const {
    return index_workbook_for_code(sheets, defined_names, tables);
  }
};

// The sheets Data (worksheet), Chart1 (chartsheet) and Report (worksheet),
// and on Data the table Sales at A1:C5 with a header and a totals row.
inline Workbook data_chart_report() {
  Workbook w;
  w.sheets = {sheet("Data"), sheet("Chart1", "chartsheet"), sheet("Report")};
  w.tables = {table("Sales", 0, {1, 1, 5, 3}, {"Region", "Month", "Amount"})};
  return w;
}

// The modules of the units, analysed as source text; kept for the records
// that view them.
inline std::unique_ptr<test_project::Project> parsed(std::vector<SourceUnit> units) {
  return test_project::analyzed(std::move(units));
}

// The access candidates of every procedure of the modules.
inline std::vector<ExcelWorksheetAccessCandidate> access_candidates(
    const Workbook& workbook, std::vector<SourceUnit> units) {
  const auto project = parsed(std::move(units));
  const WorkbookCodeIndex index = workbook.index();
  return collect_workbook_access_candidates(project->modules, procedures_to_link(project->modules),
                                            index, 4'000'000);
}

// The access candidates of one statement written in a procedure P of a
// standard module M.
inline std::vector<ExcelWorksheetAccessCandidate> statement_candidates(const Workbook& workbook,
                                                                       std::string_view line) {
  return access_candidates(workbook,
                           {{"M.bas", "Sub P()\n" + std::string(line) + "\nEnd Sub\n"}});
}

inline std::string optional_text(const std::optional<std::string>& text) {
  return text ? *text : "-";
}
inline std::string optional_number(const std::optional<uint64_t>& value) {
  return value ? std::to_string(*value) : "-";
}
inline std::string bounds_text(const std::optional<CellRangeBounds>& b) {
  if (!b) return "-";
  return "(" + std::to_string(b->first_row) + "," + std::to_string(b->first_column) + "," +
         std::to_string(b->last_row) + "," + std::to_string(b->last_column) + ")";
}

// access kind | sheet selector kind, selector, index, name, status | member
// selector | bounds
inline std::string sheet_view(const ExcelWorksheetAccessCandidate& c) {
  return c.access_kind + " | " + c.sheet_selector_kind + " " + optional_text(c.sheet_selector) +
         " " + optional_number(c.sheet_index_candidate) + " " + optional_text(c.sheet_candidate) +
         " " + c.sheet_resolution + " | " + optional_text(c.member_selector_candidate) + " | " +
         bounds_text(c.cell_range_bounds);
}

// access kind | table id, name, status, section | column id, name | row |
// member selector | bounds
inline std::string table_view(const ExcelWorksheetAccessCandidate& c) {
  return c.access_kind + " | " + optional_number(c.table_id_candidate) + " " +
         optional_text(c.table_candidate) + " " + optional_text(c.table_resolution) + " " +
         optional_text(c.table_section) + " | " + optional_number(c.table_column_id_candidate) +
         " " + optional_text(c.table_column_candidate) + " | " +
         optional_number(c.table_row_index_candidate) + " | " +
         optional_text(c.member_selector_candidate) + " | " + bounds_text(c.cell_range_bounds);
}

// access kind | sheet index, name, status | defined name, resolution |
// member selector | bounds
inline std::string name_view(const ExcelWorksheetAccessCandidate& c) {
  return c.access_kind + " | " + optional_number(c.sheet_index_candidate) + " " +
         optional_text(c.sheet_candidate) + " " + c.sheet_resolution + " | " +
         optional_text(c.defined_name_candidate) + " " +
         optional_text(c.defined_name_resolution) + " | " +
         optional_text(c.member_selector_candidate) + " | " + bounds_text(c.cell_range_bounds);
}

// The views of the candidates of one statement.
template <class View>
std::vector<std::string> views(const Workbook& workbook, std::string_view line, View view) {
  std::vector<std::string> out;
  for (const ExcelWorksheetAccessCandidate& c : statement_candidates(workbook, line)) {
    out.push_back(view(c));
  }
  return out;
}

// The references a reference walker finds in one statement written in a
// procedure P of a standard module M, each as "name resolution @column"
// (the column of its literal), with "?" before it when it does not name M
// and P or has an implicit type.
using ReferenceWalk = void (*)(const std::vector<Statement>&, const CodeWalkContext&,
                               std::vector<NameReference>&);
inline std::vector<std::string> reference_views(const Workbook& workbook, std::string_view line,
                                                ReferenceWalk walk) {
  const auto project = parsed({{"M.bas", "Sub P()\n" + std::string(line) + "\nEnd Sub\n"}});
  const WorkbookCodeIndex index = workbook.index();
  const Procedure& procedure = project->modules.at(0).procedures.at(0);
  std::vector<NameReference> found;
  walk(procedure.statements, CodeWalkContext{"M", procedure.name, index, {}}, found);
  std::vector<std::string> out;
  for (const NameReference& r : found) {
    const bool placed = r.module == "M" && r.procedure == "P" && !r.implicit_type;
    out.push_back((placed ? "" : "?") + r.name + " " + r.resolution + " @" + std::to_string(r.span.column));
  }
  return out;
}

}  // namespace test_workbook_code
