/*
 * Tests how defined names are picked out of formula text and matched to workbook-level or
 * sheet-local definitions. A helper indexes three sheets and builds the name context. It runs the
 * A1 scan first, then passes those candidates and the same budget to the name resolution. Only the
 * name resolution's candidates are rendered, as lines of byte span, text, kind, resolution, sheet
 * and name index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_formula.h"
#include "workbook/workbook_formula.h"

namespace {

using namespace test_workbook_formula;
using Lines = std::vector<std::string>;

// Sheets sit at positions 0, 1 and 2, so an own_sheet of 1 means Sheet2. Each test fills names,
// and the number after name= in an expected line is a position in that vector, as Rate at position
// 1 in the first test shows.
struct NameFixture {
  std::vector<WorkbookSheet> sheets = {sheet("Sheet1"), sheet("Sheet2"), sheet("Sheet3")};
  std::vector<WorkbookDefinedName> names;
};

// The A1 candidates are passed in so that text already taken as an A1 reference is not read again
// as a name. They spend the same budget but are left out of the returned lines.
Lines scan_names(const NameFixture& fixture, std::string_view text, std::optional<uint64_t> own_sheet) {
  const FormulaSheets sheets = index_formula_sheets(fixture.sheets);
  const FormulaNameContext context = build_formula_name_context(sheets, fixture.names);
  FormulaCandidateBudget budget = unlimited_budget();
  const FormulaScanResult a1 = scan_formula_references(text, own_sheet, sheets, budget);
  return describe_all(resolve_defined_name_reference(text, context, own_sheet, a1.candidates, budget).candidates);
}

TEST(ResolveDefinedNameReference, WorkbookNamesAndTheirForms) {
  NameFixture fixture;
  fixture.names = {defined_name("Other", "1"), defined_name("Rate", "0.2")};
  const std::string rate =
      "defined_name_candidate workbook_scope_candidate name=1:workbook_defined_name_candidate";
  // Spans are half-open byte offsets: Rate occupies bytes 3 to 6, so it reads 3-7, while the A1
  // before it yields no name line.
  EXPECT_EQ(scan_names(fixture, "A1*Rate", 0), Lines{"3-7 Rate " + rate});
  // Both spellings match the one definition whatever their ASCII case and keep their own text;
  // Sheet3 as own sheet changes nothing, as no name is local to it.
  EXPECT_EQ(scan_names(fixture, "RATE+rate", 2), (Lines{"0-4 RATE " + rate, "5-9 rate " + rate}));
  // A name followed by "(" becomes the function form; SUM, defined nowhere, gives no line.
  EXPECT_EQ(scan_names(fixture, "Rate(2)+SUM(2)", 0),
            Lines{"0-4 Rate defined_name_function_candidate workbook_scope_candidate "
                  "name=1:workbook_defined_name_function_candidate"});
  // A sheet prefix, whether it names a known sheet or not, leaves the name unresolved with no
  // index. The span covers only the name after "!", e.g. 7-11 after the seven bytes of Sheet2!.
  EXPECT_EQ(scan_names(fixture, "Sheet2!Rate+'My Sheet'!Rate",
                       0),
            (Lines{"7-11 Rate defined_name_candidate qualified_defined_name_unresolved "
                   "name=-:qualified_defined_name_unresolved",
                   "23-27 Rate defined_name_candidate qualified_defined_name_unresolved "
                   "name=-:qualified_defined_name_unresolved"}));
  // An external-workbook prefix likewise leaves the name unresolved, its span starting after
  // "[1]".
  EXPECT_EQ(scan_names(fixture, "[1]Rate", 0),
            Lines{"3-7 Rate defined_name_candidate external_defined_name_unresolved "
                  "name=-:external_defined_name_unresolved"});
  // In a workbook-level name's own formula no scope can be chosen.
  EXPECT_EQ(scan_names(fixture, "Rate*2", std::nullopt),
            Lines{"0-4 Rate defined_name_candidate workbook_defined_name_metadata_candidate "
                  "name=-:workbook_defined_name_scope_unresolved"});
  // Words that are no names, inside literals, groups or A1 references, or
  // before "!" or ":", yield nothing.
  EXPECT_EQ(scan_names(fixture, "\"Rate\"+T[Rate]+A1+B2:C3+Rate!A1+Rate:x!A1+MyRate+Rate2", 0), Lines{});
}

TEST(ResolveDefinedNameReference, WordsAndA1Overlap) {
  NameFixture fixture;
  fixture.names = {defined_name("A1X", "1"), defined_name("Tax.Rate", "2"), defined_name("_x\\y", "3"),
                   defined_name("A1", "4"), defined_name("\xC3\xA9t\xC3\xA9", "5")};
  EXPECT_EQ(scan_names(fixture, "A1X+Tax.Rate+_x\\y+A1+\xC3\x89T\xC3\xA9", 0),
            (Lines{"0-3 A1X defined_name_candidate workbook_scope_candidate name=0:workbook_defined_name_candidate",
                   "4-12 Tax.Rate defined_name_candidate workbook_scope_candidate "
                   "name=1:workbook_defined_name_candidate",
                   "13-17 _x\\y defined_name_candidate workbook_scope_candidate "
                   "name=2:workbook_defined_name_candidate"}));
  // A1 is covered by its A1 candidate; the non-ASCII name differs in a
  // letter's case that the ASCII key does not fold.
}

TEST(ResolveDefinedNameReference, ScopesByTheFormulasSheet) {
  NameFixture fixture;
  // Position 0 is a workbook Rate and 1 a Rate local to Sheet2. Positions 3 and 4 are both Twin on
  // Sheet2, 5 and 6 differ only in case, and 8 and 9 are Many on Sheet1 and Sheet3.
  fixture.names = {defined_name("Rate", "1"), defined_name("Rate", "2", 1, "Sheet2"),
                   defined_name("Local", "3", 2, "Sheet3"), defined_name("Twin", "4", 1, "Sheet2"),
                   defined_name("Twin", "5", 1, "Sheet2"), defined_name("Pair", "6"), defined_name("PAIR", "7"),
                   defined_name("Odd", "8"), defined_name("Many", "9", 0, "Sheet1"),
                   defined_name("Many", "10", 2, "Sheet3")};
  fixture.names[7].scope_resolution = "invalid_local_sheet_id";
  // On Sheet2 the local Rate at position 1 wins over the workbook one.
  EXPECT_EQ(scan_names(fixture, "Rate", 1),
            Lines{"0-4 Rate defined_name_candidate formula_worksheet_candidate sheet=1:Sheet2 "
                  "name=1:sheet_scoped_defined_name_candidate"});
  EXPECT_EQ(scan_names(fixture, "Rate(1)", 1),
            Lines{"0-4 Rate defined_name_function_candidate formula_worksheet_candidate sheet=1:Sheet2 "
                  "name=1:sheet_scoped_defined_name_function_candidate"});
  EXPECT_EQ(scan_names(fixture, "Rate", 0),
            Lines{"0-4 Rate defined_name_candidate workbook_scope_candidate name=0:workbook_defined_name_candidate"});
  // From Sheet1 the Sheet3-only name still resolves to its index and sheet, marked out of scope.
  EXPECT_EQ(scan_names(fixture, "Local", 0),
            Lines{"0-5 Local defined_name_candidate defined_name_scope_unresolved sheet=2:Sheet3 "
                  "name=2:defined_name_out_of_scope_candidate"});
  // Two equal names local to the same sheet give no index.
  EXPECT_EQ(scan_names(fixture, "Twin", 1),
            Lines{"0-4 Twin defined_name_candidate ambiguous_workbook_defined_name sheet=1:Sheet2 "
                  "name=-:ambiguous_sheet_scoped_defined_name"});
  // Pair and PAIR fold to one key, so the lowercase text matches both.
  EXPECT_EQ(scan_names(fixture, "pair", 0),
            Lines{"0-4 pair defined_name_candidate ambiguous_workbook_defined_name "
                  "name=-:ambiguous_workbook_defined_name"});
  EXPECT_EQ(scan_names(fixture, "Odd", 0),
            Lines{"0-3 Odd defined_name_candidate workbook_defined_name_metadata_candidate "
                  "name=7:workbook_defined_name_metadata_candidate"});
  // Many is local only to sheets other than Sheet2, and the two definitions leave it ambiguous
  // with no index.
  EXPECT_EQ(scan_names(fixture, "Many", 1),
            Lines{"0-4 Many defined_name_candidate ambiguous_workbook_defined_name "
                  "name=-:ambiguous_workbook_defined_name_metadata"});
}

TEST(ResolveDefinedNameReference, StopsAtTheBudget) {
  NameFixture fixture;
  fixture.names = {defined_name("Rate", "1")};
  const FormulaSheets sheets = index_formula_sheets(fixture.sheets);
  const FormulaNameContext context = build_formula_name_context(sheets, fixture.names);
  FormulaCandidateBudget budget = unlimited_budget(1);
  // No A1 candidates are passed; the first Rate takes the only slot and the second marks the
  // result truncated.
  const FormulaScanResult result = resolve_defined_name_reference("Rate+Rate", context, 0, {}, budget);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.candidates.size(), 1u);
}

}  // namespace
