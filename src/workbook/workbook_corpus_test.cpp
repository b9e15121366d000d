// The workbook model of real Office files of the shared corpus, when present.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/test_corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The project of a corpus file found by its name, or a skip.
std::optional<ExtractedProject> corpus_project(const std::string& name) {
  // Walks the whole corpus tree and tries every file whose name matches exactly. A failed
  // extraction is recorded as a non-fatal failure and the walk goes on. It gives none when the
  // directory is absent or no match extracts, and callers turn that into a skip.
  const std::filesystem::path root = test_corpus::corpus_dir();
  if (!std::filesystem::is_directory(root)) return std::nullopt;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() != name) continue;
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(entry.path()));
    EXPECT_TRUE(project) << name << ": " << project.error();
    if (project) return project.take();
  }
  return std::nullopt;
}

// One bracketed "name|resolution" per sheet in model order, so a single string comparison checks
// the names, their order and their count together.
std::string sheet_names(const ExtractedProject& p) {
  std::string out;
  for (const WorkbookSheet& s : p.sheets) out += "[" + s.name + "|" + s.resolution + "]";
  return out;
}

std::string name_list(const ExtractedProject& p) {
  std::string out;
  // "-" fills in for an absent local sheet name, so every name still shows three fields and
  // workbook-scoped names stay comparable.
  for (const WorkbookDefinedName& n : p.defined_names) {
    out += "[" + n.name + "|" + n.scope_resolution + "|" + n.local_sheet_name.value_or("-") + "]";
  }
  return out;
}

// A linear search on cell_ref alone, ignoring the sheet: the first cell in model order with that
// reference wins, and nullptr comes back when none has it.
const WorkbookCell* find_cell(const ExtractedProject& p, std::string_view ref) {
  for (const WorkbookCell& c : p.cells) {
    if (c.cell_ref == ref) return &c;
  }
  return nullptr;
}

TEST(WorkbookCorpus, TestNames) {
  auto project = corpus_project("2283c7bbffb9-testNames.xlsm");
  // A missing corpus skips the test rather than failing it.
  if (!project) GTEST_SKIP() << "corpus absent";
  EXPECT_EQ(sheet_names(*project), "[Sheet1|resolved_internal]");
  EXPECT_EQ(name_list(*project),
            "[n_array|workbook_scope|-][n_K234|workbook_scope|-][nr_A1|workbook_scope|-]"
            "[nr_B2_D3|workbook_scope|-][nr_OFFSET|workbook_scope|-]");
  EXPECT_EQ(project->cells.size(), 15u);
  const WorkbookCell* a4 = find_cell(*project, "A4");
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(a4->resolution, "shared_string");
  EXPECT_EQ(a4->value, "w");
  const WorkbookCell* a6 = find_cell(*project, "A6");
  ASSERT_NE(a6, nullptr);
  EXPECT_EQ(a6->resolution, "stored_error_value");
  EXPECT_EQ(a6->value, "#NAME?");
  // The formula text is kept even though the stored value is an error.
  EXPECT_EQ(a6->formula, "crapName(\"abc\")");
}

TEST(WorkbookCorpus, SheetScopedNamesInCyrillic) {
  auto project = corpus_project("34779a3208c1-ExcelWithAttachments.xlsm");
  if (!project) GTEST_SKIP() << "corpus absent";
  EXPECT_EQ(sheet_names(*project),
            "[Страница 1|resolved_internal][Page 1|resolved_internal][Бетўўў 1|resolved_internal]");
  EXPECT_EQ(name_list(*project),
            "[language|sheet_scope_candidate|Страница 1][тил|sheet_scope_candidate|Страница 1]"
            "[язык|sheet_scope_candidate|Страница 1]");
  const std::vector<std::pair<std::string, std::string>> values = {
      {"A1", "Русский вариант"}, {"A2", "English"}, {"A3", "Ўзбек"}};
  for (const auto& [ref, value] : values) {
    const WorkbookCell* cell = find_cell(*project, ref);
    ASSERT_NE(cell, nullptr) << ref;
    EXPECT_EQ(cell->value, value) << ref;
    // The sheet is checked explicitly because find_cell matches on the reference alone and would
    // accept a cell of any sheet.
    EXPECT_EQ(cell->sheet_name, "Страница 1") << ref;
  }
}

TEST(WorkbookCorpus, BinaryWorkbookLeavesTheModelEmpty) {
  auto project = corpus_project("8c600e97d719-testVarious.xlsb");
  if (!project) GTEST_SKIP() << "corpus absent";
  EXPECT_TRUE(project->sheets.empty());
  EXPECT_TRUE(project->cells.empty());
  // ASSERT stops here so that back() is never called on an empty vector; the expected text is the
  // last warning, not merely one of them.
  ASSERT_FALSE(project->warnings.empty());
  EXPECT_EQ(project->warnings.back(),
            "workbook metadata unavailable: invalid source encoding: UTF-8 (try an explicit encoding conversion)");
}

// Every workbook of the corpus: all sheets followed, no security note on
// benign files; every compound file: no workbook at all.
TEST(WorkbookCorpus, EveryFile) {
  const std::filesystem::path root = test_corpus::corpus_dir();
  std::ifstream manifest(root / "manifest.jsonl");
  // Opening the manifest fails when the corpus is absent, which skips the whole test.
  if (!manifest) GTEST_SKIP() << "corpus absent";
  size_t workbooks = 0;
  std::string line;
  while (std::getline(manifest, line)) {
    using test_corpus::manifest_field;
    const std::string file = manifest_field(line, "file");
    // Only files with VBA that are not marked negative are checked; names with that prefix are
    // passed over as well.
    if (file.starts_with("decalage2+") || manifest_field(line, "has_vba") != "true" ||
        manifest_field(line, "negative") == "true") {
      continue;
    }
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(root / file));
    // ASSERT ends the whole test at the first file that does not extract.
    ASSERT_TRUE(project) << file << ": " << project.error();
    const ExtractedProject& p = project.value();
    for (const std::string& warning : p.warnings) {
      EXPECT_FALSE(warning.starts_with("Security warning")) << file << ": " << warning;
    }
    // For a compound-file container the model must stay wholly empty, with no workbook code name.
    if (manifest_field(line, "container") == "cfb") {
      EXPECT_TRUE(p.sheets.empty() && p.defined_names.empty() && p.tables.empty() && p.cells.empty()) << file;
      EXPECT_FALSE(p.workbook_code_name) << file;
      continue;
    }
    // Other containers are checked only for security warnings; only .xlsm files count as workbooks
    // and must have sheets.
    if (!file.ends_with(".xlsm")) continue;
    ++workbooks;
    EXPECT_FALSE(p.sheets.empty()) << file;
    for (const WorkbookSheet& sheet : p.sheets) EXPECT_EQ(sheet.resolution, "resolved_internal") << file;
    for (const std::string& warning : p.warnings) {
      EXPECT_FALSE(warning.starts_with("workbook metadata unavailable")) << file << ": " << warning;
    }
  }
  // Fails when the manifest lists no workbook at all, so a passing run has checked at least one.
  EXPECT_GT(workbooks, 0u);
}

}  // namespace
