// The formula analysis of a whole workbook: the four scans of every cell and
// defined-name formula under one candidate budget, the followers of shared
// formulas, the anchoring check of defined names, and last the matching of
// every resolved reference with the stored cells it covers.

#include <algorithm>

#include "base/identifier.h"
#include "workbook/workbook_formula.h"

namespace {

// The lookups every formula of the workbook shares.
struct WorkbookFormulaContext {
  // The lookups every scan of the workbook reads; tables is passed mutably to the structured scan,
  // which indexes a table's columns on first use.
  FormulaSheets sheets;
  FormulaNameContext names;
  FormulaTables tables;
};

// Runs the four scans in a fixed order on one shared budget, so earlier scans claim the budget
// first. The names scan gets the A1 candidates so it can pass over words inside them. Results are
// concatenated then stable-sorted by start and end, so equal spans keep scan order; a dynamic call
// at [0,8) comes before an A1 reference at [5,7).
FormulaScanResult scan_formula(std::string_view text, std::optional<uint64_t> own_sheet, std::optional<uint32_t> row,
                         std::optional<uint32_t> column, WorkbookFormulaContext& context,
                         FormulaCandidateBudget& budget) {
  FormulaScanResult a1 = scan_formula_references(text, own_sheet, context.sheets, budget);
  FormulaScanResult names = resolve_defined_name_reference(text, context.names, own_sheet, a1.candidates, budget);
  FormulaScanResult tables = resolve_structured_table_reference(text, own_sheet, row, column, context.tables, budget);
  FormulaScanResult dynamic = find_dynamic_reference_functions(text, budget);
  FormulaScanResult scan;
  // Truncated when any of the four scans was cut.
  scan.truncated = a1.truncated || names.truncated || tables.truncated || dynamic.truncated;
  scan.candidates = std::move(a1.candidates);
  for (FormulaScanResult* part : {&names, &tables, &dynamic}) {
    std::move(part->candidates.begin(), part->candidates.end(), std::back_inserter(scan.candidates));
  }
  std::stable_sort(scan.candidates.begin(), scan.candidates.end(),
                   [](const FormulaReferenceCandidate& a, const FormulaReferenceCandidate& b) {
                     return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte < b.end_byte;
                   });
  return scan;
}

// Every scanned formula is marked partial at best; only a budget cut changes the status.
std::string_view scan_status(const FormulaScanResult& scan) {
  return scan.truncated ? "reference_candidate_limit_truncated" : "partial_formula_reference_scan";
}

bool is_a1_kind(std::string_view kind) {
  return kind == "cell_reference" || kind == "cell_range_reference" || kind == "whole_column_reference" ||
         kind == "whole_row_reference";
}

// A cell endpoint needs both flags set, a whole column or row only the first; an unparsed endpoint
// is never anchored.
bool fully_anchored(const AnchoredA1Endpoint& endpoint) {
  switch (endpoint.kind) {
    case A1EndpointKind::cell:
      return endpoint.first_flag && endpoint.second_flag;
    case A1EndpointKind::whole_column:
    case A1EndpointKind::whole_row:
      return endpoint.first_flag;
    case A1EndpointKind::none:
      break;
  }
  return false;
}

// A defined name means the same cells wherever it is used only when every
// A1 endpoint of it is anchored; a relative one is left unresolved.
void reject_relative_references(std::vector<FormulaReferenceCandidate>& candidates) {
  for (FormulaReferenceCandidate& candidate : candidates) {
    if (!is_a1_kind(candidate.reference_kind)) continue;
    std::string_view a1 = candidate.reference;
    // Drops everything up to the last "!", so "'S'!$A$1:$B$2" leaves "$A$1:$B$2".
    if (const size_t bang = a1.rfind('!'); bang != std::string_view::npos) a1.remove_prefix(bang + 1);
    const size_t colon = a1.find(':');
    // Text with two or more colons counts as relative without any parsing.
    bool anchored = colon == std::string_view::npos || a1.find(':', colon + 1) == std::string_view::npos;
    if (anchored) {
      // With no colon, substr(0, npos) is the whole text, so a single endpoint is checked alone.
      anchored = fully_anchored(parse_a1_endpoint(a1.substr(0, colon)));
      if (anchored && colon != std::string_view::npos) anchored = fully_anchored(parse_a1_endpoint(a1.substr(colon + 1)));
    }
    if (anchored) continue;
    // Clears the sheet, bounds and cell ids so the candidate keeps its text and kind but names no
    // cells.
    candidate.sheet_index_candidate.reset();
    candidate.sheet_name_candidate.reset();
    candidate.cell_range_bounds.reset();
    candidate.workbook_cell_ids.clear();
    candidate.sheet_resolution = "relative_defined_name_formula_reference_unresolved";
  }
}

}  // namespace

void analyze_workbook_formulas(WorkbookModel& model, const WorkbookReadLimits& limits) {
  WorkbookFormulaContext context{index_formula_sheets(model.sheets), {}, index_formula_tables(model.tables)};
  // Built after context.sheets exists, so name resolution uses the same sheet index the A1 scan
  // uses.
  context.names = build_formula_name_context(context.sheets, model.defined_names);
  // One budget for all cells, then all defined names: cells earlier in model order claim
  // candidates first.
  FormulaCandidateBudget budget{limits.max_formula_references, limits.max_decompressed_bytes};
  const SharedFormulaGroups groups = find_shared_formula_groups(model.cells);

  for (uint64_t id = 0; id < model.cells.size(); ++id) {
    WorkbookCell& cell = model.cells[id];
    // Shared-formula cells skip the no-formula and empty checks; only a group's master falls
    // through to a scan, and the others keep their placeholder.
    if (is_shared_formula_cell(cell)) {
      if (const auto placeholder = shared_formula_placeholder(cell, id, groups)) {
        cell.formula_reference_resolution = std::string(*placeholder);
        continue;
      }
    } else if (!cell.formula) {
      cell.formula_reference_resolution = "no_formula";
      continue;
    } else if (cell.formula->empty()) {
      cell.formula_reference_resolution = "formula_text_empty_unresolved";
      continue;
    }
    FormulaScanResult scan = scan_formula(*cell.formula, cell.sheet_index, cell.row, cell.column, context, budget);
    cell.formula_reference_resolution = std::string(scan_status(scan));
    cell.formula_reference_candidates = std::move(scan.candidates);
    cell.formula_references_truncated = scan.truncated;
    // Records whose formula text the candidate offsets index into; followers get their own
    // candidates later.
    cell.formula_reference_source_cell_id = id;
  }

  // Runs only after every master has been scanned, because followers copy their master's
  // candidates, and it spends the same budget.
  translate_shared_formula_followers(model.cells, groups, model.tables, budget);

  for (WorkbookDefinedName& name : model.defined_names) {
    if (name.formula.empty()) {
      name.formula_reference_resolution = "defined_name_formula_empty_unresolved";
      continue;
    }
    std::optional<uint64_t> own_sheet;
    // Only a sheet-scoped name with a local sheet id has an own sheet; any other name is scanned
    // as workbook-level.
    if (name.scope_resolution == "sheet_scope_candidate" && name.local_sheet_id) own_sheet = *name.local_sheet_id;
    FormulaScanResult scan = scan_formula(name.formula, own_sheet, std::nullopt, std::nullopt, context, budget);
    reject_relative_references(scan.candidates);
    name.formula_reference_resolution = std::string(scan_status(scan));
    name.formula_reference_candidates = std::move(scan.candidates);
    name.formula_references_truncated = scan.truncated;
  }

  // Matching comes last, once every cell, follower and name has its candidates; one position index
  // serves all of them, and the single cell-id budget is spent on cells before names.
  const CellPositionIndex index = build_cell_position_index(model.cells);
  CellIdBudget cell_ids{limits.max_formula_cell_ids};
  for (WorkbookCell& cell : model.cells) {
    match_reference_cells(cell.formula_reference_candidates, index, cell_ids, model.cells_truncated);
  }
  for (WorkbookDefinedName& name : model.defined_names) {
    match_reference_cells(name.formula_reference_candidates, index, cell_ids, model.cells_truncated);
  }
}
