/*
 * Checks the shared lexical routines, the A1 reference scan and the INDIRECT and OFFSET scan
 * against fixed expectations. It also checks that FormulaLexis's cached answers equal the plain
 * forward routines, on every short text over a small alphabet and on random long ones. The A1
 * cases run over a nine-sheet workbook with a chart sheet, a macro sheet, two names differing only
 * in ASCII case, and a non-ASCII name, comparing rendered candidate lines. Budget tests cover the
 * count and the byte total. A last test runs all four scans after 2^20 apostrophes or brackets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "testing/test_workbook_formula.h"
#include "workbook/workbook_formula.h"

namespace {

using namespace test_workbook_formula;

// ---------------------------------------------------------------------------
// Lexical routines

TEST(FormulaLexis, StringLiteralsAndPrefixes) {
  // Each skip starts just after the opening quote and returns the byte after the closing one: "ab"
  // closes at 3, giving 4.
  EXPECT_EQ(skip_formula_string_literal("\"ab\"+1", 1), 4u);
  // A doubled quote stays inside the literal: the pair at 2-3 is stepped over and the close at 5
  // gives 6.
  EXPECT_EQ(skip_formula_string_literal("\"a\"\"b\"+1", 1), 6u);
  // An unclosed literal runs to the end of the text, here 4.
  EXPECT_EQ(skip_formula_string_literal("\"abc", 1), 4u);

  // Reading starts at the apostrophe at 2. The pair at 5-6 stands for one apostrophe, and the lone
  // one at 8 is followed by "!" at 9, so after is 10.
  const auto quoted = scan_quoted_sheet_prefix("x+'It''s'!A1", 2);
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->name, "It's");
  EXPECT_EQ(quoted->bang, 9u);
  EXPECT_EQ(quoted->after, 10u);
  // Two apostrophes with "!" after the second make a prefix with an empty name.
  const auto empty = scan_quoted_sheet_prefix("''!A1", 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
  // No lone apostrophe here is directly followed by "!": the closing one is last, missing or
  // followed by c, or there is only one.
  for (const char* text : {"'abc'", "'abc", "'ab'c'!", "'"}) {
    EXPECT_FALSE(scan_quoted_sheet_prefix(text, 0)) << text;
  }
}

TEST(FormulaLexis, BracketGroupsAndNames) {
  // Depth rises at 0 and 2 and falls at 4 and 6, so the group ends after byte 6.
  EXPECT_EQ(skip_bracket_group("[a[b]c]d", 0), 7u);
  // '] is one two-byte token, so the group closes at 5.
  EXPECT_EQ(skip_bracket_group("[a']b]c", 0), 6u);    // '] is escaped
  // An apostrophe before x is a one-byte token, so the "]" at 4 closes the group.
  EXPECT_EQ(skip_bracket_group("[a'x]b]", 0), 5u);    // 'x escapes nothing
  EXPECT_EQ(skip_bracket_group("[a[b]", 0), std::nullopt);
  // Letters, digits, dots and underscores continue the name, so "!" at 10 ends it; a text opening
  // with "+" ends at its start.
  EXPECT_EQ(scan_unquoted_name_end("Tax.Rate_1!x", 0), 10u);
  EXPECT_EQ(scan_unquoted_name_end("+a", 0), 0u);
  // A position starts a name unless the code point before it is a Unicode letter or digit, a dot,
  // a backslash or an underscore. The multi-byte cases check that the whole previous code point is
  // decoded, not its last byte.
  EXPECT_TRUE(is_name_start_boundary("ab", 0));
  EXPECT_FALSE(is_name_start_boundary("ab", 1));
  EXPECT_TRUE(is_name_start_boundary("+b", 1));
  EXPECT_FALSE(is_name_start_boundary("\\b", 1));
  EXPECT_FALSE(is_name_start_boundary("\xC3\xA9" "b", 2));  // after é
  EXPECT_FALSE(is_name_start_boundary("\xD9\xA3" "b", 2));  // after an Arabic-Indic digit
  EXPECT_TRUE(is_name_start_boundary("\xE2\x80\x94" "b", 3));  // after an em dash
}

// The answers of FormulaLexis equal the forward routines at every position
// of every short text over the characters that matter, asked in text order
// and then again in reverse order of the same lexis.
TEST(FormulaLexis, AnswersEqualTheForwardRoutines) {
  // Apostrophe, bang and brackets steer both routines, "#" is one of the bytes an apostrophe
  // escapes, and "a" is a plain letter.
  const std::string alphabet = "'![]#a";
  std::vector<size_t> digits;
  // digits counts in base 6, so every text of one to seven characters is built, 6^7 = 279936 of
  // the longest.
  for (size_t length = 1; length <= 7; ++length) {
    digits.assign(length, 0);
    while (true) {
      std::string text;
      for (size_t d : digits) text += alphabet[d];
      // One lexis serves both passes, so the reverse pass meets the run, chain and
      // unclosed-bracket state the forward pass left behind.
      FormulaLexis lexis(text);
      auto check = [&](size_t p) {
        if (text[p] == '\'') {
          const auto expected = scan_quoted_sheet_prefix(text, p);
          const auto actual = lexis.quoted_prefix(p);
          ASSERT_EQ(expected.has_value(), actual.has_value()) << text << " at " << p;
          if (expected) {
            ASSERT_EQ(expected->name, actual->name) << text;
            ASSERT_EQ(expected->after, actual->after) << text;
          }
        } else if (text[p] == '[') {
          ASSERT_EQ(skip_bracket_group(text, p), lexis.bracket_group_end(p)) << text << " at " << p;
        }
      };
      for (size_t p = 0; p < text.size(); ++p) check(p);
      for (size_t p = text.size(); p-- > 0;) check(p);
      // digits advances like an odometer; a carry out of the last place means every text of this
      // length was tried.
      size_t k = 0;
      while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
      if (k == length) break;
    }
  }
  // Longer texts with many runs, asked in a random order.
  std::mt19937 random(38);
  // Four of the nine pieces are apostrophes, so runs of several are frequent.
  const std::string pieces = "''''![]]a";
  for (int round = 0; round < 2'000; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += pieces[random() % pieces.size()];
    std::vector<size_t> order(text.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // A shuffled order asks about earlier positions after later ones, forcing the cached runs to
    // be replaced and the unclosed-bracket cursor to be searched again.
    std::shuffle(order.begin(), order.end(), random);
    FormulaLexis lexis(text);
    for (size_t p : order) {
      if (text[p] == '\'') {
        const auto expected = scan_quoted_sheet_prefix(text, p);
        const auto actual = lexis.quoted_prefix(p);
        ASSERT_EQ(expected.has_value(), actual.has_value()) << text << " at " << p;
        if (expected) {
          ASSERT_EQ(expected->after, actual->after) << text << " at " << p;
        }
      } else if (text[p] == '[') {
        ASSERT_EQ(skip_bracket_group(text, p), lexis.bracket_group_end(p)) << text << " at " << p;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A1 references

std::vector<WorkbookSheet> workbook_sheets() {
  // Positions 0 to 8; Chart1 and Macro1 are not worksheets, Dup and DUP share a lowercase key, and
  // the last name is non-ASCII.
  return {sheet("Sheet1"),     sheet("Sheet2"),           sheet("My Sheet"), sheet("It's"),
          sheet("Chart1", "chartsheet"), sheet("Macro1", "macrosheet"), sheet("Dup"), sheet("DUP"),
          sheet("\xD0\xA1\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0 1")};
}

// Own sheet defaults to 0, Sheet1, and the budget is unlimited, so a truncated result would mean
// the scan stopped early.
std::vector<std::string> scan_a1(std::string_view text, std::optional<uint64_t> own_sheet = 0) {
  const std::vector<WorkbookSheet> sheets = workbook_sheets();
  const FormulaSheets index = index_formula_sheets(sheets);
  FormulaCandidateBudget budget = unlimited_budget();
  const FormulaScanResult result = scan_formula_references(text, own_sheet, index, budget);
  EXPECT_FALSE(result.truncated);
  return describe_all(result.candidates);
}

using Lines = std::vector<std::string>;

TEST(ScanFormulaReferences, FindsReferencesWithTheirSheets) {
  struct Case {
    std::string text;
    Lines expected;
  };
  // Each line gives the half-open byte span, the text, its kind and sheet resolution, then, when
  // present, sel= the selector, sheet=position:name and bounds= first row, first column, last row,
  // last column. XA1, for instance, is column 24*26+1 = 625.
  const Case cases[] = {
      {"SUM(A1:B2)+Sheet2!C3",
       {"4-9 A1:B2 cell_range_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,1,2,2",
        "11-20 Sheet2!C3 cell_reference workbook_worksheet_name_candidate sel=Sheet2 sheet=1:Sheet2 bounds=3,3,3,3"}},
      {"\"A1\"&B1", {"5-7 B1 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,2,1,2"}},
      {"\"x\"\"A1\"\"\"&C1", {"10-12 C1 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,3,1,3"}},
      {"1&\"A1", {}},
      {"'My Sheet'!B2",
       {"0-13 'My Sheet'!B2 cell_reference workbook_worksheet_name_candidate sel=My Sheet sheet=2:My Sheet "
        "bounds=2,2,2,2"}},
      {"'It''s'!A1",
       {"0-10 'It''s'!A1 cell_reference workbook_worksheet_name_candidate sel=It's sheet=3:It's bounds=1,1,1,1"}},
      {"''!A1", {"0-5 ''!A1 cell_reference unresolved_workbook_worksheet_candidate sel= bounds=1,1,1,1"}},
      {"'[Book.xlsx]Data'!A1",
       {"0-20 '[Book.xlsx]Data'!A1 cell_reference external_workbook_reference_unresolved sel=[Book.xlsx]Data "
        "bounds=1,1,1,1"}},
      {"[1]Data!A1",
       {"0-10 [1]Data!A1 cell_reference external_workbook_reference_unresolved sel=Data bounds=1,1,1,1"}},
      {"[1]!A1", {"0-6 [1]!A1 cell_reference external_workbook_reference_unresolved sel= bounds=1,1,1,1"}},
      {"[1]A1", {"0-5 [1]A1 cell_reference external_workbook_reference_unresolved bounds=1,1,1,1"}},
      {"Sheet1:Sheet3!A1",
       {"0-16 Sheet1:Sheet3!A1 cell_reference three_dimensional_sheet_range_unresolved sel=Sheet1:Sheet3 "
        "bounds=1,1,1,1"}},
      {"'Sheet 1:Sheet 3'!A1",
       {"0-20 'Sheet 1:Sheet 3'!A1 cell_reference three_dimensional_sheet_range_unresolved sel=Sheet 1:Sheet 3 "
        "bounds=1,1,1,1"}},
      {"SHEET2!a1",
       {"0-9 SHEET2!a1 cell_reference workbook_worksheet_name_candidate sel=SHEET2 sheet=1:Sheet2 "
        "bounds=1,1,1,1"}},
      {"dup!A1", {"0-6 dup!A1 cell_reference ambiguous_workbook_worksheet_candidate sel=dup bounds=1,1,1,1"}},
      // A selector differing from a sheet name only in a Cyrillic letter's
      // case names no sheet.
      {"'\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0 1'!A1",
       {"0-23 '\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0 1'!A1 cell_reference "
        "unresolved_workbook_worksheet_candidate sel=\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0 "
        "1 bounds=1,1,1,1"}},
      {"Chart1!A1",
       {"0-9 Chart1!A1 cell_reference known_nonworksheet_sheet_candidate sel=Chart1 sheet=4:Chart1 bounds=1,1,1,1"}},
      {"Table1[Col]+[@Col]", {}},
      {"T[a]b", {}},
      {"B2:A1", {"3-5 A1 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,1,1,1"}},
      {"LOG10(2)+XYZA1+X$A$1", {}},
      {"XA1", {"0-3 XA1 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,625,1,625"}},
      {"Sheet1!Rate", {}},
      {"A:A+3:4",
       {"0-3 A:A whole_column_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,1,1048576,1",
        "4-7 3:4 whole_row_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=3,1,4,16384"}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_a1(c.text), c.expected) << c.text;
}

TEST(ScanFormulaReferences, OwnSheetDecidesUnqualifiedReferences) {
  // With no own sheet, or with 99, past the nine sheets, an unqualified reference has no sheet.
  EXPECT_EQ(scan_a1("A1", std::nullopt), Lines{"0-2 A1 cell_reference unresolved_formula_worksheet_context bounds=1,1,1,1"});
  EXPECT_EQ(scan_a1("A1", 99), Lines{"0-2 A1 cell_reference unresolved_formula_worksheet_context bounds=1,1,1,1"});
  // Own sheet 5 is Macro1, a macro sheet, so it is found but marked as not a worksheet.
  EXPECT_EQ(scan_a1("A1", 5),
            Lines{"0-2 A1 cell_reference known_nonworksheet_sheet_candidate sheet=5:Macro1 bounds=1,1,1,1"});
}

TEST(ScanFormulaReferences, StopsAtTheBudget) {
  const std::vector<WorkbookSheet> sheets = workbook_sheets();
  const FormulaSheets index = index_formula_sheets(sheets);
  FormulaCandidateBudget none = unlimited_budget(0);
  // A count of zero refuses the first candidate, so the scan is truncated with nothing.
  const FormulaScanResult cut = scan_formula_references("A1+B1", 0, index, none);
  EXPECT_TRUE(cut.truncated);
  EXPECT_TRUE(cut.candidates.empty());
  FormulaCandidateBudget two = unlimited_budget(2);
  // Two candidates fit a count of two exactly, leaving 0 and no truncation.
  const FormulaScanResult whole = scan_formula_references("A1+B1", 0, index, two);
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.candidates.size(), 2u);
  EXPECT_EQ(two.candidates, 0u);
  FormulaCandidateBudget zero_left = two;
  // A spent budget truncates nothing when the text offers no candidate, since the budget is only
  // asked when a candidate is taken.
  EXPECT_FALSE(scan_formula_references("1+2", 0, index, zero_left).truncated);
}

// Each candidate's texts are charged to a byte total; the candidate that
// would pass it ends the budget like a spent count.
TEST(ScanFormulaReferences, TextBytesEndTheBudget) {
  const std::vector<WorkbookSheet> sheets = workbook_sheets();
  const FormulaSheets index = index_formula_sheets(sheets);
  // "A1" and "Sheet1" cost 8 bytes; "Sheet2!B1", "Sheet2" and "Sheet2" 21.
  FormulaCandidateBudget budget{10, 28};
  // A1 costs 2 + 6 = 8, leaving 20 of 28. Sheet2!B1 would cost 21, so the count drops to 0, the
  // bytes stay 20 and C1 is never reached.
  const FormulaScanResult result = scan_formula_references("A1+Sheet2!B1+C1", 0, index, budget);
  EXPECT_TRUE(result.truncated);
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(budget.candidates, 0u);
  EXPECT_EQ(budget.text_bytes, 20u);
}

// ---------------------------------------------------------------------------
// INDIRECT and OFFSET

TEST(FindDynamicReferenceFunctions, MarksTheCallsOnly) {
  struct Case {
    std::string text;
    Lines expected;
  };
  // Only OFFSET or INDIRECT in any ASCII case are marked, starting a word and followed by "("
  // after any Unicode whitespace; brackets, quoted prefixes and string literals are skipped. The
  // candidate spans the word alone.
  const Case cases[] = {
      {"INDIRECT(\"A1\")",
       {"0-8 INDIRECT dynamic_reference_function_candidate dynamic_formula_target_unresolved "
        "name=-:dynamic_formula_target_unresolved"}},
      {"offset (A1, 1, 1)",
       {"0-6 offset dynamic_reference_function_candidate dynamic_formula_target_unresolved "
        "name=-:dynamic_formula_target_unresolved"}},
      {"OFFSET+MYOFFSET(1)+OFFSET2(1)+_xlfn.OFFSET(A1)", {}},
      {"Sheet1!INDIRECT(1)",
       {"7-15 INDIRECT dynamic_reference_function_candidate dynamic_formula_target_unresolved "
        "name=-:dynamic_formula_target_unresolved"}},
      {"T[INDIRECT(1)]+'INDIRECT(x'!A1+\"OFFSET(\"", {}},
      {"OFFSET\xE2\x80\x83(A1)",
       {"0-6 OFFSET dynamic_reference_function_candidate dynamic_formula_target_unresolved "
        "name=-:dynamic_formula_target_unresolved"}},
  };
  for (const Case& c : cases) {
    FormulaCandidateBudget budget = unlimited_budget();
    EXPECT_EQ(describe_all(find_dynamic_reference_functions(c.text, budget).candidates), c.expected) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Long runs of apostrophes and unclosed brackets cost linear time: a walk
// that read the rest of the run again from each of them would take some
// 5 * 10^11 steps here.

TEST(FormulaScans, LongApostropheAndBracketRunsAreLinear) {
  const std::vector<WorkbookSheet> sheets = workbook_sheets();
  const FormulaSheets sheet_index = index_formula_sheets(sheets);
  const std::vector<WorkbookDefinedName> names = {defined_name("Rate", "0.2")};
  const FormulaNameContext name_context = build_formula_name_context(sheet_index, names);
  const std::vector<WorkbookTable> table_list = {table("Sales", 0, "A1:B10", {"Region", "Amount"})};
  FormulaTables tables = index_formula_tables(table_list);
  const size_t n = size_t{1} << 20;
  for (const std::string& run : {std::string(n, '\''), std::string(n, '[')}) {
    // Sales starts at n, so its "[" is at n + 5, where the structured candidate starts.
    const std::string text = run + "Sales[Amount]+Rate+OFFSET(A1,1,1)";
    FormulaCandidateBudget budget = unlimited_budget();
    const FormulaScanResult a1 = scan_formula_references(text, 0, sheet_index, budget);
    const FormulaScanResult defined = resolve_defined_name_reference(text, name_context, 0, a1.candidates, budget);
    const FormulaScanResult structured = resolve_structured_table_reference(text, 0, 20, 1, tables, budget);
    const FormulaScanResult dynamic = find_dynamic_reference_functions(text, budget);
    if (run[0] == '\'') {
      // The apostrophes open no prefix; everything after them is read.
      EXPECT_EQ(a1.candidates.size(), 1u);
      EXPECT_EQ(defined.candidates.size(), 1u);
      EXPECT_EQ(dynamic.candidates.size(), 1u);
    } else {
      // No bracket of the run closes: the other scans end at the first, the
      // structured scan steps over each and still finds Sales[Amount].
      EXPECT_TRUE(a1.candidates.empty());
      EXPECT_TRUE(defined.candidates.empty());
      EXPECT_TRUE(dynamic.candidates.empty());
    }
    // In both runs the structured scan finds the table column as table data.
    ASSERT_EQ(structured.candidates.size(), 1u);
    EXPECT_EQ(structured.candidates[0].start_byte, n + 5);
    EXPECT_EQ(structured.candidates[0].table_resolution, "structured_table_data_candidate");
  }
}

}  // namespace
