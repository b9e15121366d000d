// Reference to cell matching: the ids of the stored cells inside each
// resolved reference, under one cell-id budget for the whole workbook.

#include <algorithm>
#include <stdexcept>

#include "workbook/workbook_formula.h"

namespace {

// A candidate takes part only with one of three sheet statuses and with both a sheet index and
// range bounds, so every dereference of those two optionals in match_reference_cells follows from
// this test.
bool takes_part(const FormulaReferenceCandidate& candidate) {
  const std::string& status = candidate.sheet_resolution;
  return (status == "workbook_table_candidate" || status == "workbook_worksheet_name_candidate" ||
          status == "formula_worksheet_candidate") &&
         candidate.sheet_index_candidate && candidate.cell_range_bounds;
}

// Orders by sheet, then row, then column, then cell id, so duplicate positions keep the order of
// their ids; two cells both at sheet 0 A3 with ids 3 and 6 sort as 3 then 6.
bool cell_before(const CellPositionIndex::Cell& a, const CellPositionIndex::Cell& b) {
  if (a.sheet != b.sheet) return a.sheet < b.sheet;
  if (a.row != b.row) return a.row < b.row;
  if (a.column != b.column) return a.column < b.column;
  return a.id < b.id;
}

// Orders slots by column, then by position in the sorted cells, so the slots of one column stay in
// cell order.
bool slot_before(const CellPositionIndex::Slot& a, const CellPositionIndex::Slot& b) {
  return a.column != b.column ? a.column < b.column : a.position < b.position;
}

}  // namespace

// Cells lacking a row or a column are left out; each kept cell's id is its index in the input
// vector.
CellPositionIndex build_cell_position_index(const std::vector<WorkbookCell>& cells) {
  CellPositionIndex index;
  for (uint64_t id = 0; id < cells.size(); ++id) {
    if (cells[id].row && cells[id].column) {
      index.cells.push_back({cells[id].sheet_index, *cells[id].row, *cells[id].column, id});
    }
  }
  // Slot positions are stored as uint32_t, so more cells than that could not be addressed.
  if (index.cells.size() > UINT32_MAX) throw std::length_error("cell position index beyond 2^32 cells");
  std::sort(index.cells.begin(), index.cells.end(), cell_before);
  const size_t n = index.cells.size();
  // Level l is level l - 1 with each pair of neighbouring blocks merged.
  index.levels.emplace_back();
  // Level 0 stays empty; below holds one unmerged slot per cell, from which level 1 is merged.
  std::vector<CellPositionIndex::Slot> below(n);
  for (size_t i = 0; i < n; ++i) below[i] = {index.cells[i].column, uint32_t(i)};
  // Level l holds aligned runs of 2^l slots, each sorted by column; for n = 5 this builds levels
  // of run size 2, 4 and 8, with the last run of each clipped to n. For n of 0 or 1 no level
  // beyond 0 is built.
  for (size_t block = 1; block < n; block *= 2) {
    std::vector<CellPositionIndex::Slot> level(n);
    for (size_t start = 0; start < n; start += 2 * block) {
      const size_t middle = std::min(start + block, n);
      const size_t end = std::min(start + 2 * block, n);
      std::merge(below.begin() + start, below.begin() + middle, below.begin() + middle, below.begin() + end,
                 level.begin() + start, slot_before);
    }
    index.levels.push_back(level);
    below = std::move(level);
  }
  return index;
}

// The budget is shared by every candidate and every call, so later ones see what earlier ones
// attached; cells_truncated flags each taking-part candidate as incomplete even when all its ids
// are found.
void match_reference_cells(std::vector<FormulaReferenceCandidate>& candidates, const CellPositionIndex& index,
                           CellIdBudget& budget, bool cells_truncated) {
  std::vector<uint32_t> found;
  for (FormulaReferenceCandidate& candidate : candidates) {
    if (!takes_part(candidate)) continue;
    // Once the budget is exhausted, a candidate is flagged without any search, even if its range
    // holds no cells.
    if (budget.exhausted) {
      candidate.workbook_cell_matches_truncated = true;
      continue;
    }
    candidate.workbook_cell_matches_truncated = cells_truncated;
    const uint64_t sheet = *candidate.sheet_index_candidate;
    const CellRangeBounds& bounds = *candidate.cell_range_bounds;
    // The rows of the bounds are one run of the ordered cells.
    const auto& cells = index.cells;
    // lo is the first cell at or after column 0 of the first row and hi is one past the last cell
    // of the last row, so [lo, hi) covers every column of those rows on that sheet.
    const size_t lo = size_t(std::lower_bound(cells.begin(), cells.end(),
                                              CellPositionIndex::Cell{sheet, bounds.first_row, 0, 0}, cell_before) -
                             cells.begin());
    const size_t hi =
        size_t(std::upper_bound(cells.begin(), cells.end(),
                                CellPositionIndex::Cell{sheet, bounds.last_row, UINT32_MAX, UINT64_MAX},
                                cell_before) -
               cells.begin());
    // The run split into aligned blocks, largest first, left to right: each
    // block's cells inside the columns are a slice of its column order,
    // and the blocks follow one another in cell order.
    bool stop = false;
    for (size_t p = lo; p < hi && !stop;) {
      size_t level = 0;
      // Grows the block while the next larger block starts at an aligned p and ends by hi; for lo
      // = 3 and hi = 10 the blocks are 3, then 4 to 7, then 8 to 9.
      while (level + 1 < index.levels.size() && p % (size_t{2} << level) == 0 && p + (size_t{2} << level) <= hi) {
        ++level;
      }
      const size_t size = size_t{1} << level;
      found.clear();
      // A block of one cell has no level to search, so its column is tested directly.
      if (level == 0) {
        if (cells[p].column >= bounds.first_column && cells[p].column <= bounds.last_column) {
          found.push_back(uint32_t(p));
        }
      } else {
        const auto begin = index.levels[level].begin() + p;
        const auto end = begin + size;
        // In the block's column-sorted slice, from to to spans exactly the slots whose column lies
        // within the bounds.
        auto from = std::lower_bound(begin, end, CellPositionIndex::Slot{bounds.first_column, 0}, slot_before);
        auto to = std::upper_bound(from, end, CellPositionIndex::Slot{bounds.last_column, UINT32_MAX}, slot_before);
        for (auto it = from; it != to; ++it) found.push_back(it->position);
        // One column's slice is in cell order already.
        if (from != to && from->column != (to - 1)->column) std::sort(found.begin(), found.end());
      }
      for (uint32_t position : found) {
        // The limit is checked before each attach, so a candidate that fills the budget exactly
        // stays unflagged; only meeting one more cell sets the flag and exhausts the budget for
        // all later candidates.
        if (budget.attached >= budget.limit) {
          candidate.workbook_cell_matches_truncated = true;
          budget.exhausted = true;
          stop = true;
          break;
        }
        candidate.workbook_cell_ids.push_back(cells[position].id);
        ++budget.attached;
      }
      p += size;
    }
  }
}
