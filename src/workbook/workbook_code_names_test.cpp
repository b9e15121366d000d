/*
 * Runs statements through the workbook code walk over a workbook with sheets Data, Chart1 and
 * Report plus chosen defined names, then compares rendered views of the candidates and references.
 * Most tests are case tables: each case sets the defined names or the statement and gives the
 * expected text. The view line reads "access kind | sheet index, sheet, sheet status | defined
 * name, name status | reference | bounds", with "-" for a field left unset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_code.h"
#include "workbook/workbook_code.h"

namespace {

using namespace test_workbook_code;

// The sheets Data, Chart1 and Report with one defined name.
Workbook with_name(WorkbookDefinedName name) {
  // Data, Chart1 and Report sit at indices 0, 1 and 2, which is how they appear in the expected
  // views.
  Workbook workbook = data_chart_report();
  workbook.defined_names.push_back(std::move(name));
  return workbook;
}

std::vector<std::string> refers_to_range(const Workbook& workbook, const std::string& name) {
  // The name is spliced into a literal inside Names(…), and each candidate from the statement is
  // rendered with name_view.
  return views(workbook, "Set r = ThisWorkbook.Names(\"" + name + "\").RefersToRange", name_view);
}

TEST(CodeDefinedNameTargets, FormulaReadAsSheetAndRange) {
  const std::string a1 = "defined_name_a1_target_candidate";
  // The view when the formula cannot be read: the default sheet status, no reference and no
  // bounds.
  const std::string unreadable =
      "defined_name_range | - - unresolved_defined_name_target | Rates "
      "defined_name_formula_target_unresolved | - | -";
  const struct {
    WorkbookDefinedName name;
    std::string expected;
  } cases[] = {
      {defined_name("Rates", "=Data!$B$2:$C$10"),
       "defined_name_range | 0 Data defined_name_target_worksheet_candidate | Rates " + a1 +
           " | $B$2:$C$10 | (2,2,10,3)"},
      {defined_name("Rates", " \xE2\x80\x83= Report!A1 "),  // an em space before "="
       "defined_name_range | 2 Report defined_name_target_worksheet_candidate | Rates " + a1 +
           " | A1 | (1,1,1,1)"},
      {defined_name("Rates", "$A$1", "sheet_scope_candidate", "Data"),
       "defined_name_range | 0 Data defined_name_target_worksheet_candidate | Rates "
       "sheet_scoped_defined_name_a1_target_candidate | $A$1 | (1,1,1,1)"},
      {defined_name("Rates", "$A$1"), unreadable},
      {defined_name("Rates", "='My Sheet'!A1"),
       "defined_name_range | - - unresolved_defined_name_target_sheet | Rates "
       "unresolved_defined_name_target_sheet | A1 | (1,1,1,1)"},
      {defined_name("Rates", "=Data!B2:A1"),
       "defined_name_range | 0 Data defined_name_target_worksheet_candidate | Rates " + a1 +
           " | B2:A1 | -"},
      {defined_name("Rates", "=Chart1!A1"),
       "defined_name_range | 1 Chart1 known_nonworksheet_sheet_candidate | Rates "
       "defined_name_target_nonworksheet_candidate | A1 | (1,1,1,1)"},
      {defined_name("Rates", "=Gone!A1"),
       "defined_name_range | - - unresolved_defined_name_target_sheet | Rates "
       "unresolved_defined_name_target_sheet | A1 | (1,1,1,1)"},
      {defined_name("Rates", "=My Sheet!A1"), unreadable},
      {defined_name("Rates", "=Data!A:A"), unreadable},
      {defined_name("Rates", "=Data!A1,Data!B1"), unreadable},
      {defined_name("Rates", "=[1]Data!A1"), unreadable},
      {defined_name("Rates", "=#REF!"), unreadable},
      {defined_name("Rates", "=OFFSET(Data!A1,0,0)"), unreadable},
      {defined_name("Rates", "=Data!A1!B1"), unreadable},
      {defined_name("Rates", "=''!A1"), unreadable},
      {defined_name("Rates", "='a'b'!A1"), unreadable},
      {defined_name("Rates", "=Data!A1:B2:C3"), unreadable},
      {defined_name("Rates", "=Data!A1 "), "defined_name_range | 0 Data "
       "defined_name_target_worksheet_candidate | Rates " + a1 + " | A1 | (1,1,1,1)"},
      {defined_name("Rates", "=Data! A1"), unreadable},
      {defined_name("Rates", "=\"text\""), unreadable},
      {defined_name("Rates", "=Data!A1", "invalid_local_sheet_id"),
       "defined_name_range | - - unresolved_defined_name_target | Rates "
       "workbook_defined_name_metadata_candidate | - | -"},
  };
  for (const auto& c : cases) {
    // Looks up "rates" against the name Rates to exercise case-insensitive matching; the formula
    // is printed on failure.
    EXPECT_EQ(refers_to_range(with_name(c.name), "rates"), std::vector<std::string>{c.expected})
        << c.name.formula;
  }
}

TEST(CodeDefinedNameTargets, QuotedSheetNames) {
  Workbook workbook = data_chart_report();
  // The added sheets land at indices 3 and 4.
  workbook.sheets.push_back(sheet("Bob's"));
  // A worksheet whose resolution is not resolved_internal gives the metadata statuses.
  workbook.sheets.push_back(sheet("My Sheet", "worksheet", "missing_part"));
  workbook.defined_names = {defined_name("Bob", "='Bob''s'!A1:B2"),
                            defined_name("Mine", "='My Sheet'!A1")};
  EXPECT_EQ(refers_to_range(workbook, "Bob"),
            std::vector<std::string>{"defined_name_range | 3 Bob's "
                                     "defined_name_target_worksheet_candidate | Bob "
                                     "defined_name_a1_target_candidate | A1:B2 | (1,1,2,2)"});
  // Upper case "MINE" still finds Mine.
  EXPECT_EQ(refers_to_range(workbook, "MINE"),
            std::vector<std::string>{"defined_name_range | 4 My Sheet "
                                     "defined_name_target_worksheet_metadata_candidate | Mine "
                                     "defined_name_target_sheet_metadata_candidate | A1 | (1,1,1,1)"});
}

TEST(CodeDefinedNameTargets, NamesAndForms) {
  Workbook workbook = data_chart_report();
  // Two names spelled Rates, one workbook-scoped and one scoped to Report, are ambiguous, so no
  // name, sheet or reference is reported.
  workbook.defined_names = {defined_name("Rates", "=Data!A1"),
                            defined_name("Rates", "=Report!A1", "sheet_scope_candidate", "Report")};
  const std::string ambiguous =
      "defined_name_range | - - unresolved_defined_name_target | - "
      "ambiguous_workbook_defined_name | - | -";
  EXPECT_EQ(refers_to_range(workbook, "Rates"), std::vector<std::string>{ambiguous});
  EXPECT_EQ(refers_to_range(workbook, "Nope"),
            std::vector<std::string>{"defined_name_range | - - unresolved_defined_name_target | - "
                                     "unresolved_workbook_defined_name | - | -"});
  // Parentheses, an Application prefix and Names.Item(Index:=…) still give the same candidate.
  const auto through_item = statement_candidates(
      workbook, "Set r = (Application.ThisWorkbook.Names.Item(Index:=\"Rates\")).RefersToRange");
  ASSERT_EQ(through_item.size(), 1u);
  EXPECT_EQ(name_view(through_item[0]), ambiguous);
  EXPECT_EQ(through_item[0].sheet_selector_kind, "defined_name");
  EXPECT_EQ(through_item[0].sheet_selector, "Rates");
  // Statements that must yield no candidate: a variable argument, bang access, ActiveWorkbook, and
  // RefersTo in place of RefersToRange.
  for (const char* line : {"Set r = ThisWorkbook.Names(n).RefersToRange",
                           "Set r = ThisWorkbook.Names(\"Rates\")!RefersToRange",
                           "Set r = ActiveWorkbook.Names(\"Rates\").RefersToRange",
                           "Set r = ThisWorkbook.Names(\"Rates\").RefersTo"}) {
    EXPECT_TRUE(statement_candidates(workbook, line).empty()) << line;
  }
}

TEST(CodeDefinedNameSelectors, RangeTextAsADefinedName) {
  const std::string range_total = "x = ThisWorkbook.Worksheets(\"Data\").Range(\"Total\")";
  const std::string unqualified = "x = ThisWorkbook.Worksheets(i).Range(\"total\")";
  const struct {
    std::vector<WorkbookDefinedName> names;
    std::string line;
    // Either field is "-" when it is unset; "- -" means the Range text matched no applicable
    // defined name.
    std::string expected;  // defined name and its resolution
  } cases[] = {
      {{defined_name("Total", "=Data!A1")}, range_total,
       "Total workbook_defined_name_selector_candidate"},
      {{defined_name("Total", "=Data!A1"), defined_name("TOTAL", "=Data!A1", "sheet_scope_candidate", "data")},
       range_total, "Total ambiguous_workbook_defined_name_selector"},
      {{defined_name("Total", "=Data!A1"), defined_name("TOTAL", "=Data!A1", "sheet_scope_candidate", "data")},
       unqualified, "Total workbook_defined_name_selector_candidate"},
      {{defined_name("total", "=Data!A1", "sheet_scope_candidate", "Data")}, range_total,
       "total sheet_scoped_defined_name_selector_candidate"},
      {{defined_name("Total", "=Report!A1", "sheet_scope_candidate", "Report")}, range_total, "- -"},
      {{defined_name("Total", "=Data!A1", "invalid_local_sheet_id")}, range_total,
       "Total workbook_defined_name_metadata_candidate"},
      {{defined_name("Other", "=Data!A1")}, range_total, "- -"},
      {{defined_name("A1", "=Data!B2")},
       "x = ThisWorkbook.Worksheets(\"Data\").Range(\"a1\")",
       "A1 workbook_defined_name_selector_candidate"},
      {{defined_name("Total", "=Data!A1")}, "x = ThisWorkbook.Worksheets(\"Data\").Cells(1)",
       "- -"},
  };
  for (const auto& c : cases) {
    Workbook workbook = data_chart_report();
    workbook.defined_names = c.names;
    const auto found = statement_candidates(workbook, c.line);
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(optional_text(found[0].defined_name_candidate) + " " +
                  optional_text(found[0].defined_name_resolution),
              c.expected)
        << c.line;
  }
}

TEST(CodeDefinedNameReferences, NamesCallsWithALiteralByScope) {
  Workbook workbook = data_chart_report();
  workbook.defined_names = {
      defined_name("Rates", "=Data!$B$2"),
      defined_name("Local", "=Data!$A$1", "sheet_scope_candidate", "Data"),
      defined_name("Lost", "=Data!$A$1", "invalid_local_sheet_id"),
      defined_name("Twice", "=Data!$A$1"),
      defined_name("TWICE", "=Report!$A$1", "sheet_scope_candidate", "Report"),
  };
  using V = std::vector<std::string>;
  const struct {
    const char* line;
    V expected;
  } cases[] = {
      {"x = ThisWorkbook.Names(\"rates\")", {"rates workbook_defined_name_candidate @24"}},
      {"x = ThisWorkbook.Names.Item(Index:=\"Local\")",
       {"Local worksheet_scoped_defined_name_candidate @36"}},
      {"x = Application.ThisWorkbook.Names(\"lost\")",
       {"lost workbook_defined_name_metadata_candidate @36"}},
      {"x = ThisWorkbook.Names(\"twice\")", {"twice ambiguous_workbook_defined_name @24"}},
      {"x = ThisWorkbook.Names(\"none\")", {"none unresolved_workbook_defined_name @24"}},
      // RefersToRange is the name's access candidate; the Names call is
      // still a reference, and so is one under a bang member.
      {"Set r = ThisWorkbook.Names(\"Rates\").RefersToRange",
       {"Rates workbook_defined_name_candidate @28"}},
      {"x = ThisWorkbook.Names(\"Rates\")!Value", {"Rates workbook_defined_name_candidate @24"}},
      {"x = ThisWorkbook.Names(n)", {}},
      {"x = ThisWorkbook.Names(1)", {}},
      {"x = ActiveWorkbook.Names(\"Rates\")", {}},
      {"x = ThisWorkbook.Names(\"Rates\", 1)", {}},
  };
  for (const auto& c : cases) {
    // walk_names_collection drives the names reference walk, not the access candidate walk.
    EXPECT_EQ(reference_views(workbook, c.line, &walk_names_collection), c.expected) << c.line;
  }
}

}  // namespace
