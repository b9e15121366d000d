// The formula references of the real workbooks of the shared corpus, when
// present: every formula ends with a final status, and every candidate says
// what its formula holds.

#include <gtest/gtest.h>

#include <string>

#include "testing/test_corpus.h"
#include "workbook/workbook_formula.h"

namespace {

// A candidate's span points into its source formula (for a follower of a
// shared formula, the master's; a moved A1 reference keeps the prefix), and
// its cell ids name stored cells of its sheet inside its bounds.
void check_candidates(const ExtractedProject& project, const std::vector<FormulaReferenceCandidate>& candidates,
                      std::string_view formula, bool moved, const std::string& where) {
  uint64_t previous_start = 0;
  for (const FormulaReferenceCandidate& c : candidates) {
    EXPECT_LE(previous_start, c.start_byte) << where;
    previous_start = c.start_byte;
    ASSERT_LE(c.end_byte, formula.size()) << where;
    if (!moved) {
      EXPECT_EQ(formula.substr(c.start_byte, c.end_byte - c.start_byte), c.reference) << where;
    }
    EXPECT_FALSE(c.sheet_resolution.empty()) << where;
    for (uint64_t id : c.workbook_cell_ids) {
      ASSERT_LT(id, project.cells.size()) << where;
      const WorkbookCell& cell = project.cells[id];
      ASSERT_TRUE(c.cell_range_bounds && c.sheet_index_candidate) << where;
      EXPECT_EQ(cell.sheet_index, *c.sheet_index_candidate) << where;
      EXPECT_TRUE(*cell.row >= c.cell_range_bounds->first_row && *cell.row <= c.cell_range_bounds->last_row &&
                  *cell.column >= c.cell_range_bounds->first_column &&
                  *cell.column <= c.cell_range_bounds->last_column)
          << where;
    }
  }
}

TEST(WorkbookFormulaCorpus, EveryFormulaIsScannedAndItsCandidatesPointIntoIt) {
  size_t workbooks = 0;
  size_t candidates = 0;
  for (const auto& path : test_corpus::corpus_files()) {
    const std::vector<uint8_t> bytes = test_corpus::read_file_bytes(path);
    if (!test_corpus::is_zip(bytes)) continue;
    auto extracted = test_corpus::extract_corpus_project(bytes);
    if (!extracted || extracted.value().sheets.empty()) continue;
    const ExtractedProject& project = extracted.value();
    ++workbooks;
    for (uint64_t id = 0; id < project.cells.size(); ++id) {
      const WorkbookCell& cell = project.cells[id];
      const std::string where = path.filename().string() + " " + cell.sheet_name + "!" + cell.cell_ref;
      EXPECT_NE(cell.formula_reference_resolution, "unscanned") << where;
      if (!cell.formula_reference_source_cell_id) {
        EXPECT_TRUE(cell.formula_reference_candidates.empty()) << where;
        continue;
      }
      const uint64_t source = *cell.formula_reference_source_cell_id;
      ASSERT_LT(source, project.cells.size()) << where;
      check_candidates(project, cell.formula_reference_candidates, project.cells[source].formula.value_or(""),
                       source != id, where);
      candidates += cell.formula_reference_candidates.size();
    }
    for (const WorkbookDefinedName& name : project.defined_names) {
      const std::string where = path.filename().string() + " name " + name.name;
      EXPECT_NE(name.formula_reference_resolution, "unscanned") << where;
      check_candidates(project, name.formula_reference_candidates, name.formula, false, where);
      candidates += name.formula_reference_candidates.size();
    }
  }
  if (workbooks == 0) GTEST_SKIP() << "corpus absent";
  std::printf("corpus: %zu workbooks, %zu formula reference candidates\n", workbooks, candidates);
}

}  // namespace
