/*
 * Checks the building blocks of the workbook code scan, each on a small parsed expression or
 * module. It covers how constant indexes and string literals are read from arguments, which
 * receivers count as ThisWorkbook sheet selectors and member calls, and where a member's token is
 * found. It also covers when a redeclared ThisWorkbook suppresses a procedure, the order in which
 * candidates are walked, and how sheet selectors resolve against the fixture's sheets. Expected
 * columns and offsets are counted from the literal test text.
 */
#include "workbook/workbook_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_code.h"

namespace {

using namespace test_workbook_code;

// The first argument of the call F(<argument>).
struct Argument {
  // Parsed form of F(<text>); empty when the text does not parse.
  std::optional<Expression> call;
  // Returns the first argument of the parsed call; used only after argument() has checked that the
  // parse gave a Call.
  const Expression& get() const { return *call->get_if<Call>()->arguments.front(); }
};
// Wraps the text as the sole argument of F, so argument helpers see it exactly as they would in a
// real call.
Argument argument(const std::string& text) {
  Argument a{parse_expression_text("F(" + text + ")")};
  EXPECT_TRUE(a.call && a.call->is<Call>()) << text;
  return a;
}

// Accepted: plain decimal integers, the % and & suffixes, parentheses and Index:= naming, up to
// UINT64_MAX. Rejected: one past that value, signs, other type suffixes, &H and &O forms,
// fractions, exponents, identifiers and strings, all giving no value.
TEST(WorkbookCodeArguments, ConstantIndexTakesDecimalIntegersOnly) {
  const struct {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"2", 2},
      {"2%", 2},
      {"2&", 2},
      {"(2)", 2},
      {"Index:=2", 2},
      {"Index:=((7))", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-2", std::nullopt},
      {"2#", std::nullopt},
      {"2!", std::nullopt},
      {"2@", std::nullopt},
      {"&H2", std::nullopt},
      {"&O2", std::nullopt},
      {"2.0", std::nullopt},
      {"2E1", std::nullopt},
      {"TWO", std::nullopt},
      {"\"2\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const Argument a = argument(c.text);
    const auto index = constant_index_argument(a.get());
    // Only the parsed number is compared; a missing result must stay missing.
    EXPECT_EQ(index ? std::optional<uint64_t>(index->first) : std::nullopt, c.value) << c.text;
  }
}

TEST(WorkbookCodeArguments, StringLiteralThroughNamesAndParentheses) {
  // The doubled quote inside the literal collapses to one character, and the Name:= label and
  // parentheses are looked through.
  const Argument named = argument("Name:=(\"It\"\"s\")");
  const auto literal = string_literal_argument(named.get());
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->first, "It\"s");
  // In F(Name:=("It""s")) the opening quote sits at zero-based offset 9, after F, (, Name, := and
  // (.
  EXPECT_EQ(literal->second.start, 9u);  // the literal itself, not its wrappers
  EXPECT_FALSE(string_literal_argument(argument("s").get()));
  // A concatenation of two literals is an expression, not a literal, so no text is returned.
  EXPECT_FALSE(string_literal_argument(argument("\"a\" & \"b\"").get()));
}

// Accepted: ThisWorkbook in any case, wrapped in parentheses, reached as Application.ThisWorkbook,
// or followed by .Item. Rejected: other workbooks, bare collections, bang access, parenthesized
// Application, Charts, two arguments and a $ suffix.
TEST(WorkbookCodeReceivers, OnlyThisWorkbookSelectsItsSheets) {
  const struct {
    const char* text;
    const char* collection;  // "" for none
  } cases[] = {
      {"ThisWorkbook.Worksheets(\"S\")", "worksheets"},
      {"thisworkbook.SHEETS(1)", "sheets"},
      {"(ThisWorkbook).Worksheets(\"S\")", "worksheets"},
      {"((ThisWorkbook)).Worksheets(\"S\")", "worksheets"},
      {"Application.ThisWorkbook.Worksheets(\"S\")", "worksheets"},
      {"(Application.ThisWorkbook).Sheets(\"S\")", "sheets"},
      {"ThisWorkbook.Worksheets.Item(\"S\")", "worksheets"},
      {"ActiveWorkbook.Worksheets(\"S\")", ""},
      {"Worksheets(\"S\")", ""},
      {"ThisWorkbook!Worksheets(\"S\")", ""},
      {"wb.Worksheets(\"S\")", ""},
      {"(Application).ThisWorkbook.Worksheets(\"S\")", ""},
      {"Application!ThisWorkbook.Worksheets(\"S\")", ""},
      {"ThisWorkbook.Charts(\"S\")", ""},
      {"ThisWorkbook.Worksheets(\"S\", 2)", ""},
      {"ThisWorkbook.Worksheets!Item(\"S\")", ""},
      {"ThisWorkbook.Item(\"S\")", ""},
      {"ThisWorkbook$.Worksheets(\"S\")", ""},
  };
  for (const auto& c : cases) {
    const std::optional<Expression> e = parse_expression_text(c.text);
    ASSERT_TRUE(e) << c.text;
    const auto selector = sheet_selector_call(*e);
    // A returned selector is shown by its collection text; a missing one is compared as "".
    EXPECT_EQ(selector ? std::string(sheet_collection_text(selector->collection)) : "",
              c.collection)
        << c.text;
  }
}

// Bang access on the receiver (X!ListObjects) is accepted, while bang access on Item, two
// arguments and another member name are not.
TEST(WorkbookCodeReceivers, SingleArgumentMemberCallThroughItem) {
  for (const char* text : {"X.ListObjects(1)", "X.ListObjects.Item(1)", "X!ListObjects(1)"}) {
    const std::optional<Expression> e = parse_expression_text(text);
    const auto parts = single_argument_member_call(*e, "listobjects");
    ASSERT_TRUE(parts) << text;
    // The returned object is the receiver before the collection in all three forms.
    EXPECT_EQ(parts->object->get_if<Identifier>()->name, "X") << text;
  }
  for (const char* text : {"X.ListObjects(1, 2)", "X.ListObjects!Item(1)", "X.Tables(1)"}) {
    EXPECT_FALSE(single_argument_member_call(*parse_expression_text(text), "listobjects")) << text;
  }
}

TEST(WorkbookCodeTokens, MemberTokenOnTheLineTheMemberStarts) {
  // The second statement continues with " _", so its Range name sits on the next line of the
  // module.
  const std::string text = "x = S.Range(\"A1\")\ny = S. _\n  Range(\"A1\")\n";
  const auto module = parsed({{"M.bas", "Sub P()\n" + text + "End Sub\n"}});
  // Spans of the statements are offset by the header line; the token list
  // is lexed from the same text.
  const LexResult module_tokens = tokenize(module->modules[0].source, 1000);
  const auto& statements = module->modules[0].procedures[0].statements;
  ASSERT_EQ(statements.size(), 2u);
  // Each statement parses as a Call whose callee is a Member.
  auto member_of = [](const Statement& s) {
    return s.parsed_expression->get_if<Call>()->callee->get_if<Member>();
  };
  const auto first = find_member_token(module_tokens.tokens, *member_of(statements[0]));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->line, 2u);
  EXPECT_EQ(first->column, 7u);
  EXPECT_EQ(first->end - first->start, 5u);
  // The name stands on a continuation line: no token.
  EXPECT_FALSE(find_member_token(module_tokens.tokens, *member_of(statements[1])));
}

// A Dim, a Const (matched regardless of case), a procedure, a parameter or a nested Dim named
// ThisWorkbook in scope leaves the access unlinked. A Type field, an Enum member or a Dim in
// another procedure does not.
TEST(WorkbookCodeShadowing, ThisWorkbookDeclaredAgainLeavesTheProcedureOut) {
  const std::string access = "  ThisWorkbook.Worksheets(\"Data\").Range(\"A1\").Value = 1\n";
  const struct {
    const char* name;
    std::string module;
    bool linked;
  } cases[] = {
      {"plain", "Sub P()\n" + access + "End Sub\n", true},
      {"module Dim", "Dim ThisWorkbook As Object\nSub P()\n" + access + "End Sub\n", false},
      {"module Const", "Private Const thisworkbook = 1\nSub P()\n" + access + "End Sub\n", false},
      {"procedure", "Sub P()\n" + access + "End Sub\nSub ThisWorkbook()\nEnd Sub\n", false},
      {"parameter", "Sub P(ByVal ThisWorkbook As Object)\n" + access + "End Sub\n", false},
      {"nested Dim",
       "Sub P()\n" + access + "  If True Then\n    Dim ThisWorkbook As Object\n  End If\nEnd Sub\n",
       false},
      {"type field", "Type T\n  ThisWorkbook As Long\nEnd Type\nSub P()\n" + access + "End Sub\n",
       true},
      {"enum member", "Enum E\n  ThisWorkbook\nEnd Enum\nSub P()\n" + access + "End Sub\n", true},
      {"other procedure's Dim",
       "Sub Q()\n  Dim ThisWorkbook\nEnd Sub\nSub P()\n" + access + "End Sub\n", true},
  };
  for (const auto& c : cases) {
    const auto candidates = access_candidates(data_chart_report(), {{"M.bas", c.module}});
    // A linked procedure yields exactly one candidate for the single access line; a shadowed one
    // yields none.
    EXPECT_EQ(candidates.size(), c.linked ? 1u : 0u) << c.name;
  }
}

// The Select Case expression comes before its Case clause, and the clause before the statements
// under it. The outer Range in the Foo call comes before the Range in its argument. The outer one
// has no literal selector and so shows "-".
TEST(WorkbookCodeWalk, ClausesBeforeNestedStatementsAndCallsBeforeTheirArguments) {
  const std::string code =
      "Sub P()\n"
      "  Select Case ThisWorkbook.Worksheets(\"Data\").Range(\"A1\")\n"
      "    Case ThisWorkbook.Worksheets(\"Data\").Range(\"A2\")\n"
      "      x = ThisWorkbook.Worksheets(\"Data\").Range(\"A3\")\n"
      "  End Select\n"
      "  Foo ThisWorkbook.Worksheets(\"Data\").Range(ThisWorkbook.Worksheets(\"Data\").Range(\"A4\"))\n"
      "End Sub\n";
  std::vector<std::string> selectors;
  for (const auto& c : access_candidates(data_chart_report(), {{"M.bas", code}})) {
    selectors.push_back(optional_text(c.member_selector_candidate) + "@" +
                        std::to_string(c.span.line));
  }
  EXPECT_EQ(selectors, (std::vector<std::string>{"A1@2", "A2@3", "A3@4", "-@6", "A4@6"}));
}

TEST(WorkbookSheetSelectors, ResolvedByCollectionNameAndIndex) {
  Workbook workbook = data_chart_report();
  // Extra sheets follow the fixture's sheets. Old carries a missing_part status, Macro1 is a
  // macrosheet, twin and TWIN differ only in case, and the last name begins with a non-ASCII
  // letter.
  workbook.sheets.push_back(sheet("Old", "worksheet", "missing_part"));
  workbook.sheets.push_back(sheet("Macro1", "macrosheet"));
  workbook.sheets.push_back(sheet("twin"));
  workbook.sheets.push_back(sheet("TWIN"));
  workbook.sheets.push_back(sheet("\xC3\x84pfel"));  // Äpfel
  // Built once after all sheets are added, so every lookup sees the same sheet list.
  const WorkbookCodeIndex index = workbook.index();
  const struct {
    const char* selector;
    // Selectors are one-based, and the shown sheet index is the zero-based position among all
    // sheets. Worksheets skips non-worksheets, so Worksheets(3) reaches Old at position 3 while
    // Sheets(2) is Chart1 at position 1. Names match by ASCII case only: "ÄPFEL" finds the sheet
    // but "äpfel" does not.
    const char* expected;  // kind selector index name status | access status
  } cases[] = {
      {"Worksheets(2)", "index 2 2 Report workbook_worksheet_index_candidate"},
      {"Sheets(2)", "index 2 1 Chart1 workbook_sheet_index_candidate | known_nonworksheet_sheet_candidate"},
      {"Worksheets(3)", "index 3 3 Old workbook_sheet_index_metadata_candidate"},
      {"Worksheets(9)", "index 9 - - unresolved_workbook_worksheet_index"},
      {"Sheets(3)", "index 3 2 Report workbook_sheet_index_candidate"},
      {"Sheets(99)", "index 99 - - unresolved_workbook_sheet_index"},
      {"Worksheets(0)", "index 0 - - invalid_workbook_sheet_index"},
      {"Worksheets(Index:=(2))", "index 2 2 Report workbook_worksheet_index_candidate"},
      {"Worksheets(\"Chart1\")", "name Chart1 - - unresolved_workbook_worksheet_name"},
      {"Sheets(\"chart1\")", "name chart1 1 Chart1 workbook_sheet_name_candidate | known_nonworksheet_sheet_candidate"},
      {"Sheets(\"nothing\")", "name nothing - - unresolved_workbook_sheet_name"},
      {"Sheets(\"Old\")", "name Old 3 Old workbook_sheet_metadata_candidate"},
      {"Sheets(\"macro1\")", "name macro1 4 Macro1 workbook_sheet_name_candidate | workbook_sheet_kind_unresolved_candidate"},
      {"Worksheets(\"Twin\")", "name Twin - - ambiguous_workbook_sheet_name"},
      {"Worksheets(\"\xC3\xA4pfel\")", "name \xC3\xA4pfel - - unresolved_workbook_worksheet_name"},
      {"Worksheets(\"\xC3\x84PFEL\")", "name \xC3\x84PFEL 7 \xC3\x84pfel workbook_worksheet_name_candidate"},
      {"Worksheets(i)", "dynamic - - - dynamic_workbook_sheet_selector_unresolved"},
  };
  for (const auto& c : cases) {
    const std::optional<Expression> e = parse_expression_text(std::string("ThisWorkbook.") + c.selector);
    ASSERT_TRUE(e) << c.selector;
    const auto call = sheet_selector_call(*e);
    ASSERT_TRUE(call) << c.selector;
    const SheetSelection s = resolve_sheet_selector(call->collection, *call->argument, index);
    std::string view = std::string(s.selector_kind) + " " + optional_text(s.selector) + " " +
                       optional_number(s.sheet_index) + " " + optional_text(s.sheet_name) + " " +
                       std::string(s.status);
    // The collection-specific status is shown only when it differs from the selection's own
    // status, while the sheet name must always carry over unchanged.
    const SheetResolution access = sheet_resolution_for_collection(call->collection, s);
    if (access.status != s.status) view += " | " + std::string(access.status);
    EXPECT_EQ(view, c.expected) << c.selector;
    EXPECT_EQ(access.sheet_name, s.sheet_name);
  }
}

TEST(WorkbookSheetSelectors, LiteralSelectorsBecomeReferencesAtTheLiteral) {
  Workbook workbook = data_chart_report();
  // Old is added so a Sheets.Item("old") lookup can reach a sheet with metadata status.
  workbook.sheets.push_back(sheet("Old", "worksheet", "missing_part"));
  using V = std::vector<std::string>;
  // The @ number is the one-based column of the selector literal: in "x =
  // ThisWorkbook.Worksheets(2)" the 2 stands at column 29.
  const struct {
    const char* line;
    V expected;
  } cases[] = {
      // An index names the sheet it selects, or the index when none.
      {"x = ThisWorkbook.Worksheets(2).Name", {"Report workbook_worksheet_index_candidate @29"}},
      {"x = ThisWorkbook.Worksheets(0).Name", {"0 invalid_workbook_sheet_index @29"}},
      {"x = ThisWorkbook.Worksheets(9).Name", {"9 unresolved_workbook_worksheet_index @29"}},
      {"x = ThisWorkbook.Sheets(Index:=(3)).Name", {"Report workbook_sheet_index_candidate @33"}},
      // A name keeps its spelling; a chartsheet named through Sheets keeps
      // the selection's status.
      {"x = ThisWorkbook.Sheets(\"chart1\").Name", {"chart1 workbook_sheet_name_candidate @25"}},
      {"x = ThisWorkbook.Worksheets(\"Chart1\").Name",
       {"Chart1 unresolved_workbook_worksheet_name @29"}},
      {"x = Application.ThisWorkbook.Sheets.Item(\"old\").Name",
       {"old workbook_sheet_metadata_candidate @42"}},
      // Selectors inside arguments of other calls, the outer one first.
      {"Foo ThisWorkbook.Worksheets(ThisWorkbook.Sheets(1).Name).Range(\"A1\"), "
       "ThisWorkbook.Worksheets(\"Data\")",
       {"Data workbook_sheet_index_candidate @49", "Data workbook_worksheet_name_candidate @95"}},
      // Dynamic selectors, other workbooks and bang members give none.
      {"x = ThisWorkbook.Worksheets(i).Name", {}},
      {"x = ThisWorkbook.Worksheets(-1).Name", {}},
      {"x = ActiveWorkbook.Worksheets(\"Data\").Name", {}},
      {"x = ThisWorkbook.Worksheets(\"Data\", 2).Name", {}},
      {"x = ThisWorkbook.Worksheets(\"Data\")!Cell", {}},
  };
  for (const auto& c : cases) {
    // walk_worksheet_selectors is the walker, so only sheet selector references are rendered for
    // each line.
    EXPECT_EQ(reference_views(workbook, c.line, &walk_worksheet_selectors), c.expected) << c.line;
  }
}

}  // namespace
