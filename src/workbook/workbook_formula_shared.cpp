// Shared formulas: the master cell holds the text, its range and a shared
// index; every follower gets the master's references moved by its distance
// from the master, as a spreadsheet moves relative references on copy.

#include "base/identifier.h"
#include "workbook/workbook_formula.h"

namespace {

// Inclusive on all four sides, so a one-cell range such as B2:B2 holds only row 2, column 2.
bool inside(const CellRangeBounds& bounds, uint32_t row, uint32_t column) {
  return row >= bounds.first_row && row <= bounds.last_row && column >= bounds.first_column &&
         column <= bounds.last_column;
}

// Any reference kind beginning with this prefix counts as a defined name, so followers copy it
// unchanged and never count it as unresolved.
bool is_defined_name_kind(std::string_view kind) { return kind.starts_with("defined_name_"); }

// out_of_grid is kept apart from unresolved so the caller can report a reference pushed off the
// sheet separately from one that could not be read or rebuilt.
enum class MoveFailure : uint8_t { none, unresolved, out_of_grid };

// Moves one unanchored coordinate; false when it leaves 1..limit.
bool move_coordinate(uint32_t& value, int64_t offset, uint32_t limit) {
  // The sum is taken in 64 bits so a negative offset cannot wrap, and the value is written only on
  // success: row 1 moved by -1 gives 0, which is below 1 and fails with the row unchanged.
  const int64_t moved = int64_t(value) + offset;
  if (moved < 1 || moved > int64_t(limit)) return false;
  value = uint32_t(moved);
  return true;
}

MoveFailure move_endpoint(AnchoredA1Endpoint& endpoint, int64_t row_offset, int64_t column_offset) {
  switch (endpoint.kind) {
    case A1EndpointKind::cell: {
      // A cell endpoint moves its row by the row offset unless first_flag is set, and its column
      // by the column offset unless second_flag is set; either coordinate leaving the grid fails
      // the whole endpoint.
      if (!endpoint.first_flag && !move_coordinate(endpoint.value, row_offset, kMaxA1Row)) {
        return MoveFailure::out_of_grid;
      }
      if (!endpoint.second_flag && !move_coordinate(endpoint.column, column_offset, kMaxA1Column)) {
        return MoveFailure::out_of_grid;
      }
      return MoveFailure::none;
    }
    // A whole-column endpoint keeps its column in value, so it takes only the column offset and
    // ignores the row offset.
    case A1EndpointKind::whole_column:
      return endpoint.first_flag || move_coordinate(endpoint.value, column_offset, kMaxA1Column)
                 ? MoveFailure::none
                 : MoveFailure::out_of_grid;
    // A whole-row endpoint mirrors this, taking only the row offset.
    case A1EndpointKind::whole_row:
      return endpoint.first_flag || move_coordinate(endpoint.value, row_offset, kMaxA1Row) ? MoveFailure::none
                                                                                           : MoveFailure::out_of_grid;
    case A1EndpointKind::none:
      break;
  }
  // An endpoint that parsed to no kind cannot be moved.
  return MoveFailure::unresolved;
}

// The moved reference of an A1 candidate, or why it has none.
MoveFailure move_a1_candidate(FormulaReferenceCandidate& candidate, int64_t row_offset, int64_t column_offset) {
  const std::string& reference = candidate.reference;
  // The last '!' splits off any sheet prefix, which is kept verbatim while only the A1 part after
  // it is reparsed and rewritten; with no '!' the whole text is A1.
  const size_t bang = reference.rfind('!');
  const size_t a1_start = bang == std::string::npos ? 0 : bang + 1;
  const std::string_view a1 = std::string_view(reference).substr(a1_start);
  const size_t colon = a1.find(':');
  // Text with two or more colons is not a plain A1 range and is left unresolved.
  if (colon != std::string_view::npos && a1.find(':', colon + 1) != std::string_view::npos) {
    return MoveFailure::unresolved;
  }
  AnchoredA1Endpoint first = parse_a1_endpoint(a1.substr(0, colon));
  const bool range = colon != std::string_view::npos;
  // A single reference is treated as a range whose two ends are the same endpoint, so the checks
  // and the move below run unchanged; range remembers whether a second end was written.
  AnchoredA1Endpoint last = range ? parse_a1_endpoint(a1.substr(colon + 1)) : first;
  for (const AnchoredA1Endpoint* endpoint : {&first, &last}) {
    // Both ends are checked before either is moved; for an unreadable end, the endpoint's own
    // out_of_grid() decides between the two failures.
    if (endpoint->kind == A1EndpointKind::none) {
      return endpoint->out_of_grid() ? MoveFailure::out_of_grid : MoveFailure::unresolved;
    }
  }
  // first and last are local copies, so a failure here leaves the candidate's text and bounds
  // untouched for the caller to mark.
  for (AnchoredA1Endpoint* endpoint : {&first, &last}) {
    if (const MoveFailure failure = move_endpoint(*endpoint, row_offset, column_offset);
        failure != MoveFailure::none) {
      return failure;
    }
  }
  // Mixed ends, such as a cell joined to a whole column, make no rectangle.
  if (first.kind != last.kind) return MoveFailure::unresolved;
  std::string_view kind;
  CellRangeBounds bounds;
  switch (first.kind) {
    case A1EndpointKind::cell:
      // Anchors can reverse a range once moved: A$3:A5 moved up three rows becomes A$3:A2, whose
      // last row is above its first, so it is left unresolved.
      if (last.value < first.value || last.column < first.column) return MoveFailure::unresolved;
      kind = range ? "cell_range_reference" : "cell_reference";
      bounds = {first.value, first.column, last.value, last.column};
      break;
    case A1EndpointKind::whole_column:
      // A single whole-column or whole-row endpoint without a colon is not taken as a reference.
      if (!range || last.value < first.value) return MoveFailure::unresolved;
      kind = "whole_column_reference";
      // A whole-column range spans every row, so B:C gives bounds 1,2,kMaxA1Row,3.
      bounds = {1, first.value, kMaxA1Row, last.value};
      break;
    case A1EndpointKind::whole_row:
      if (!range || last.value < first.value) return MoveFailure::unresolved;
      kind = "whole_row_reference";
      bounds = {first.value, 1, last.value, kMaxA1Column};
      break;
    case A1EndpointKind::none:
      return MoveFailure::unresolved;
  }
  // The prefix is kept as written, the A1 text is reformatted from the moved endpoints, and kind
  // and bounds are recomputed so all three agree.
  std::string moved = reference.substr(0, a1_start) + format_a1_reference(first);
  if (range) moved += ":" + format_a1_reference(last);
  candidate.reference = std::move(moved);
  candidate.reference_kind = std::string(kind);
  candidate.cell_range_bounds = bounds;
  return MoveFailure::none;
}

// Moves a this-row structured candidate down or up by `row_offset`; it must
// stay in its table's data rows and columns.
void move_this_row_candidate(FormulaReferenceCandidate& candidate, int64_t row_offset,
                             std::span<const WorkbookTable> tables) {
  // Callers pass only candidates that already hold bounds; the sums are made in 64 bits and
  // checked against the uint32_t range before anything is stored.
  CellRangeBounds& bounds = *candidate.cell_range_bounds;
  const int64_t first = int64_t(bounds.first_row) + row_offset;
  const int64_t last = int64_t(bounds.last_row) + row_offset;
  if (first < 0 || last < 0 || first > int64_t(UINT32_MAX) || last > int64_t(UINT32_MAX)) {
    candidate.cell_range_bounds.reset();
    candidate.table_resolution = "shared_table_row_out_of_grid_unresolved";
    return;
  }
  // The table is looked up only when the candidate carries an id that indexes tables.
  const WorkbookTable* table =
      candidate.table_id_candidate && *candidate.table_id_candidate < tables.size()
          ? &tables[*candidate.table_id_candidate]
          : nullptr;
  if (table != nullptr && table->cell_range_bounds) {
    const CellRangeBounds& t = *table->cell_range_bounds;
    // For a table A1:B4 with one header and one totals row, the data rows are 2..3.
    const int64_t data_first = int64_t(t.first_row) + table->header_row_count;
    const int64_t data_last = std::max<int64_t>(int64_t(t.last_row) - table->totals_row_count, 0);
    // Only the moved first row is tested against the data rows, and the columns against the
    // table's columns: [@Amount] moved from row 2 to 3 stays, but moved to row 4 lands on the
    // totals row and loses its bounds.
    if (first >= data_first && first <= data_last && bounds.first_column >= t.first_column &&
        bounds.first_column <= t.last_column && bounds.last_column <= t.last_column) {
      bounds.first_row = uint32_t(first);
      bounds.last_row = uint32_t(last);
      return;
    }
  }
  candidate.cell_range_bounds.reset();
  candidate.table_resolution = "shared_table_row_outside_data_unresolved";
}

}  // namespace

bool is_shared_formula_cell(const WorkbookCell& cell) {
  // The type is compared ignoring ASCII case, so "Shared" counts too.
  return cell.formula_type && ascii_iequals(*cell.formula_type, "shared");
}

SharedFormulaGroups find_shared_formula_groups(const std::vector<WorkbookCell>& cells) {
  SharedFormulaGroups groups;
  // Counts every cell that qualifies as a master for each (sheet, shared index) key, so duplicates
  // can be found after the scan.
  std::map<std::pair<uint64_t, uint32_t>, uint64_t> claims;
  for (uint64_t id = 0; id < cells.size(); ++id) {
    const WorkbookCell& cell = cells[id];
    // A master needs non-empty text, a range, a shared index and its own position; a cell lacking
    // any of these is not a master.
    if (!is_shared_formula_cell(cell) || !cell.formula || cell.formula->empty() || !cell.formula_ref ||
        !cell.formula_shared_index || !cell.row || !cell.column) {
      continue;
    }
    const auto reference = classify_a1_reference(*cell.formula_ref, 0);
    // The range must be read in full as one cell or cell range and must hold the master itself, so
    // C:C, E1:E2 written in D1, or text with trailing characters make no master.
    if (!reference || reference->end != cell.formula_ref->size() ||
        (reference->kind != "cell_reference" && reference->kind != "cell_range_reference") ||
        !inside(reference->bounds, *cell.row, *cell.column)) {
      continue;
    }
    const std::pair key{cell.sheet_index, *cell.formula_shared_index};
    // Only the first claimant's range and id are stored; later claimants only raise the count.
    if (++claims[key] == 1) groups[key] = {reference->bounds, id};
  }
  // A key claimed by two or more masters has no group at all.
  for (const auto& [key, count] : claims) {
    if (count > 1) groups.erase(key);
  }
  return groups;
}

std::optional<std::string_view> shared_formula_placeholder(const WorkbookCell& cell, uint64_t cell_id,
                                                           const SharedFormulaGroups& groups) {
  // Returns nullopt only for the recorded master of a group, which keeps its normal scan; every
  // other cell gets a status string.
  if (!cell.formula_shared_index) return "shared_formula_group_unresolved";
  const auto it = groups.find({cell.sheet_index, *cell.formula_shared_index});
  if (it != groups.end() && it->second.master == cell_id) return std::nullopt;
  // A cell that is no master and has no text is reported as missing text; one with text but no
  // group it masters, as an unresolved group.
  if (!cell.formula || cell.formula->empty()) return "shared_formula_text_absent_unresolved";
  return "shared_formula_group_unresolved";
}

void translate_shared_formula_followers(std::vector<WorkbookCell>& cells, const SharedFormulaGroups& groups,
                                        std::span<const WorkbookTable> tables, FormulaCandidateBudget& budget) {
  for (uint64_t id = 0; id < cells.size(); ++id) {
    WorkbookCell& follower = cells[id];
    if (!is_shared_formula_cell(follower) || !follower.formula_shared_index) continue;
    const auto group = groups.find({follower.sheet_index, *follower.formula_shared_index});
    // The master itself is skipped, as it keeps its own scan.
    if (group == groups.end() || group->second.master == id) continue;
    // A follower without a position keeps whatever status it already had, since no offset can be
    // taken.
    if (!follower.row || !follower.column) continue;
    // A follower outside the master's range gets no candidates, only this status.
    if (!inside(group->second.bounds, *follower.row, *follower.column)) {
      follower.formula_reference_resolution = "shared_formula_follower_outside_master_range_unresolved";
      continue;
    }
    const WorkbookCell& master = cells[group->second.master];
    // Offsets are signed follower-minus-master distances: master B2 and follower B4 give
    // row_offset 2 and column_offset 0; a follower above or left of the master gives negatives.
    const int64_t row_offset = int64_t(*follower.row) - int64_t(*master.row);
    const int64_t column_offset = int64_t(*follower.column) - int64_t(*master.column);
    std::vector<FormulaReferenceCandidate> moved;
    // Starting from the master's flag passes a master's budget cut on to every follower, even one
    // that could still fit.
    bool truncated = master.formula_references_truncated;
    bool unresolved = false;
    for (const FormulaReferenceCandidate& original : master.formula_reference_candidates) {
      // When the shared count is spent, the follower keeps what it has so far and is marked
      // truncated.
      if (budget.candidates == 0) {
        truncated = true;
        break;
      }
      FormulaReferenceCandidate candidate = original;
      // Matched cell ids belong to the master's targets, so they are cleared for the moved copy.
      candidate.workbook_cell_ids.clear();
      candidate.workbook_cell_matches_truncated = false;
      // kind refers into candidate and follows any rewrite by move_a1_candidate; it must not be
      // read after the candidate is moved into the list.
      const std::string& kind = candidate.reference_kind;
      if (is_defined_name_kind(kind) || kind == "dynamic_reference_function_candidate") {
        // Names and dynamic targets do not move.
      } else if (kind == "structured_table_reference_candidate") {
        // Only this-row table references move; other sections name fixed rows of the table and are
        // copied as they are.
        if (candidate.table_section == "this_row" && candidate.cell_range_bounds) {
          move_this_row_candidate(candidate, row_offset, tables);
        }
      } else if (const MoveFailure failure = move_a1_candidate(candidate, row_offset, column_offset);
                 failure != MoveFailure::none) {
        // The reference text stays as the master wrote it; dropping the bounds and overwriting
        // sheet_resolution are what mark the failure.
        candidate.cell_range_bounds.reset();
        candidate.sheet_resolution = failure == MoveFailure::out_of_grid
                                         ? "shared_formula_translation_out_of_grid_unresolved"
                                         : "shared_formula_translation_unresolved";
      }
      // take_formula_candidate may refuse the candidate for the budget, by count or, as the tests
      // show, by bytes, which ends this follower's list there.
      if (!take_formula_candidate(budget, candidate)) {
        truncated = true;
        break;
      }
      // A candidate without bounds counts as unresolved unless it is a name or dynamic target,
      // which are exempt.
      if (!candidate.cell_range_bounds && !is_defined_name_kind(kind) &&
          kind != "dynamic_reference_function_candidate") {
        unresolved = true;
      }
      moved.push_back(std::move(candidate));
    }
    follower.formula_reference_candidates = std::move(moved);
    follower.formula_reference_source_cell_id = group->second.master;
    follower.formula_references_truncated = truncated;
    // Truncation outranks a partly unresolved result, which outranks a full translation.
    follower.formula_reference_resolution = truncated    ? "shared_formula_reference_candidate_limit_truncated"
                                            : unresolved ? "shared_formula_translation_partially_unresolved"
                                                         : "shared_formula_relative_candidates_translated";
  }
}
