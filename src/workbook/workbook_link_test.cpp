/*
 * These tests exercise the workbook linking step by step and through a full analysis. The early
 * tests feed parsed modules and hand-built candidates and cells into the steps one at a time. They
 * check duplicate dropping, the module and procedure order, the ThisWorkbook filter, the token
 * budget, cell matching and its two budgets. The driver tests run link_workbook_code under several
 * host profiles and compare the candidates and the order of references. The last group analyses a
 * one-module project, prints it as a JSON document, and reads the candidates' data_access_ids and
 * the claims of the paths, value flows and predicates back out of the printed lines through small
 * string-scanning helpers.
 */
#include "workbook/workbook_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/inspection.h"
#include "report/report.h"
#include "testing/test_workbook_code.h"

namespace {

using namespace test_workbook_code;

// In P, the With object is reached once from the With statement and again from each of its two
// members; all of these share one key and give one candidate. Q's identical text differs only by
// procedure, so it keeps its own candidate.
TEST(WorkbookLinkCandidates, SameAccessReachedTwiceIsListedOnce) {
  // The With object is reached from the With statement and from each member
  // inside the block; the Range inside it is one access.
  const std::string code =
      "Sub P()\n"
      "  With ThisWorkbook.Worksheets(\"Data\").Range(\"A1:B2\")\n"
      "    .Value = 1\n"
      "    .Font.Bold = True\n"
      "  End With\n"
      "End Sub\n"
      "Sub Q()\n"
      "  With ThisWorkbook.Worksheets(\"Data\").Range(\"A1:B2\")\n"
      "  End With\n"
      "End Sub\n";
  const auto found = access_candidates(data_chart_report(), {{"M.bas", code}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].procedure, "P");
  EXPECT_EQ(found[1].procedure, "Q");
}

// Two takes ThisWorkbook as a parameter, and B declares it at module level, which switches off
// Four as well. The others stay, in module then procedure order.
TEST(WorkbookLinkCandidates, ModulesAndProceduresInOrderShadowedOnesLeftOut) {
  const std::string access = "  x = ThisWorkbook.Worksheets(\"Data\").Cells(1, 1)\n";
  const auto found = access_candidates(
      data_chart_report(),
      {{"A.bas", "Sub One()\n" + access + "End Sub\nSub Two(ThisWorkbook)\n" + access +
                     "End Sub\nSub Three()\n" + access + "End Sub\n"},
       {"B.bas", "Dim ThisWorkbook\nSub Four()\n" + access + "End Sub\n"},
       {"C.bas", "Sub Five()\n" + access + "End Sub\n"}});
  std::vector<std::string> where;
  for (const auto& c : found) where.push_back(c.module + "." + c.procedure.value_or("?"));
  EXPECT_EQ(where, (std::vector<std::string>{"A.One", "A.Three", "C.Five"}));
}

TEST(WorkbookLinkCandidates, ModulesThatNeverSpellThisWorkbookAreNotWalked) {
  // A never spells the name; B spells it in mixed case; C spells it in brackets. The substring
  // search links B and C.
  const auto project = parsed({{"A.bas", "Sub P()\n  x = Worksheets(1).Name\nEnd Sub\n"},
                               {"B.bas", "Sub Q()\n  x = thisWORKBOOK.Name\nEnd Sub\n"},
                               {"C.bas", "Sub R()\n  x = [ThisWorkbook].Name\nEnd Sub\n"}});
  EXPECT_EQ(procedures_to_link(project->modules), (LinkedProcedures{{0}, {1}, {1}}));
}

// A budget of 0 is raised to 1 token, too few to reach the Range member; 40 tokens is enough to
// cover the whole statement.
TEST(WorkbookLinkCandidates, TokenBudgetLimitsTheAnchors) {
  // Without the member's token no candidate is made: a budget of 0 lexes
  // one token, too few to reach any member.
  const auto project = parsed({{"M.bas", "Sub P()\n  x = ThisWorkbook.Worksheets(\"Data\").Range(\"A1\")\nEnd Sub\n"}});
  const Workbook workbook = data_chart_report();
  const WorkbookCodeIndex index = workbook.index();
  const LinkedProcedures linked = procedures_to_link(project->modules);
  EXPECT_EQ(collect_workbook_access_candidates(project->modules, linked, index, 0).size(), 0u);
  EXPECT_EQ(collect_workbook_access_candidates(project->modules, linked, index, 40).size(), 1u);
}

// Candidates on Data (index 0) and on a sheet named only by name.
std::vector<ExcelWorksheetAccessCandidate> matching_candidates() {
  // This candidate has both an index and a name; the index decides which sheet it uses.
  ExcelWorksheetAccessCandidate by_index;
  by_index.sheet_index_candidate = 0;
  by_index.sheet_candidate = "Data";
  by_index.sheet_resolution = "workbook_worksheet_name_candidate";
  by_index.cell_range_bounds = CellRangeBounds{1, 1, 2, 2};
  ExcelWorksheetAccessCandidate by_name;
  // An upper-case Ä here against the cells' lower-case ä: the two meet only through Unicode
  // lower-casing.
  by_name.sheet_candidate = "\xC3\x84PFEL";  // ÄPFEL
  by_name.sheet_resolution = "defined_name_target_worksheet_candidate";
  by_name.cell_range_bounds = CellRangeBounds{1, 1, 9, 9};
  // The same sheet and bounds, but a status outside the matching list, so it never takes part.
  ExcelWorksheetAccessCandidate unknown_sheet = by_index;
  unknown_sheet.sheet_resolution = "known_nonworksheet_sheet_candidate";
  ExcelWorksheetAccessCandidate no_bounds = by_index;
  no_bounds.cell_range_bounds.reset();
  no_bounds.workbook_cell_ids = {99};  // emptied by the matching
  return {by_index, by_name, unknown_sheet, no_bounds};
}

// Data holds cells 0, 2, 3 and 5, and äpfel holds 1 and 4. Cell 2 lies outside the first
// candidate's bounds, cell 4 outside the second's, and cell 5 has no position at all.
std::vector<WorkbookCell> matching_cells() {
  std::vector<WorkbookCell> cells = {cell(0, "Data", 1, 1), cell(1, "\xC3\xA4pfel", 3, 3),
                                     cell(0, "Data", 2, 3), cell(0, "Data", 2, 2),
                                     cell(1, "\xC3\xA4pfel", 10, 1)};
  WorkbookCell no_position;
  no_position.sheet_index = 0;
  no_position.sheet_name = "Data";
  cells.push_back(no_position);
  return cells;
}

// Prints each candidate as its ids followed by a space, then "T" when flagged. For example, ids 0
// and 3 with the flag print "[0 3 T]".
std::string ids_and_flags(const std::vector<ExcelWorksheetAccessCandidate>& candidates) {
  std::string out;
  for (const auto& c : candidates) {
    out += "[";
    for (uint64_t id : c.workbook_cell_ids) out += std::to_string(id) + " ";
    out += c.workbook_cell_matches_truncated ? "T]" : "]";
  }
  return out;
}

TEST(WorkbookLinkCells, MatchedBySheetIndexOrUnicodeLowerCasedName) {
  auto candidates = matching_candidates();
  match_access_candidate_cells(candidates, matching_cells(), false, 200'000, 2'000'000);
  // The first candidate gets cells 0 and 3, the second gets cell 1, and the two candidates outside
  // the matching stay empty; no_bounds loses its old id 99.
  EXPECT_EQ(ids_and_flags(candidates), "[0 3 ][1 ][][]");
  // A workbook whose cells were cut flags every candidate, matched or not.
  candidates = matching_candidates();
  match_access_candidate_cells(candidates, matching_cells(), true, 200'000, 2'000'000);
  EXPECT_EQ(ids_and_flags(candidates), "[0 3 T][1 T][T][T]");
}

// Each case runs on fresh candidates. The last two candidates never take part, so they are never
// flagged while cells_truncated is false.
TEST(WorkbookLinkCells, BudgetsSpentOverAllCandidates) {
  const struct {
    uint64_t max_ids;
    uint64_t max_examined;
    const char* expected;
  } cases[] = {
      {0, 2'000'000, "[T][T][][]"},  // no id may be attached at all
      {1, 2'000'000, "[0 T][T][][]"},
      {2, 2'000'000, "[0 3 ][T][][]"},
      {200'000, 4, "[0 3 ][T][][]"},  // the Data cells take all four steps
      {200'000, 3, "[0 3 T][T][][]"},
      {200'000, 2, "[0 T][T][][]"},
      {200'000, 6, "[0 3 ][1 ][][]"},
      {200'000, 0, "[T][T][][]"},
  };
  // With 6 examined cells, the four Data cells and the two äpfel cells fit exactly, and no loop
  // breaks. With 0 of either budget, the first candidate breaks at once and the second is flagged.
  for (const auto& c : cases) {
    auto candidates = matching_candidates();
    match_access_candidate_cells(candidates, matching_cells(), false, c.max_ids, c.max_examined);
    EXPECT_EQ(ids_and_flags(candidates), c.expected) << c.max_ids << " " << c.max_examined;
  }
}

}  // namespace

namespace {

// The cells are Data (1,1), Report (1,1) and Data (3,3); Range A1:C3 takes cells 0 and 2. The
// header row of the first table takes cell 0.
TEST(WorkbookLinkDriver, ExcelOnlyWithCellsAndBudgetsFromTheOptions) {
  ExtractedProject project;
  const Workbook workbook = data_chart_report();
  project.sheets = workbook.sheets;
  project.tables = workbook.tables;
  project.cells = {cell(0, "Data", 1, 1), cell(2, "Report", 1, 1), cell(0, "Data", 3, 3)};
  const std::string code =
      "Sub P()\n"
      "  ThisWorkbook.Worksheets(\"Data\").Range(\"A1:C3\").Value = 1\n"
      "  Set r = ThisWorkbook.Worksheets(1).ListObjects(1).HeaderRowRange\n"
      "End Sub\n";
  // Each call parses the code again, because the modules are moved into the result.
  auto linked = [&](HostProfile host, uint64_t max_cell_ids) {
    AnalysisResult result;
    result.modules = std::move(parsed({{"M.bas", code}})->modules);
    AnalysisOptions options = default_analysis_options(host);
    options.limits.max_access_cell_ids = max_cell_ids;
    link_workbook_code(result, project, options);
    return ids_and_flags(result.excel_worksheet_access_candidates);
  };
  // A limit of 2 is used up by the Range candidate, so the table candidate only gets the flag; the
  // Word and Unknown profiles make no candidates.
  EXPECT_EQ(linked(HostProfile::Excel, 200'000), "[0 2 ][0 ]");
  EXPECT_EQ(linked(HostProfile::Excel, 2), "[0 2 ][T]");
  EXPECT_EQ(linked(HostProfile::Word, 200'000), "");
  EXPECT_EQ(linked(HostProfile::Unknown, 200'000), "");
}

// Names("Rates") comes first in the code but is printed after the selectors, because Names calls
// are collected in the last step. Q's parameter switches it off, and "Gone" has no defined name.
TEST(WorkbookLinkDriver, SelectorsThenNamesAfterTheReferencesOfTheAnalysis) {
  ExtractedProject project;
  const Workbook workbook = data_chart_report();
  project.sheets = workbook.sheets;
  project.defined_names = {defined_name("Rates", "=Data!$B$2")};
  const std::string code =
      "Sub P()\n"
      "  x = ThisWorkbook.Names(\"Rates\")\n"
      "  With ThisWorkbook.Worksheets(\"Data\")\n"
      "    .Range(\"A1\").Value = ThisWorkbook.Sheets(3).Name\n"
      "    .Cells(1, 1).Value = 2\n"
      "  End With\n"
      "End Sub\n"
      "Sub Q(ThisWorkbook)\n"
      "  x = ThisWorkbook.Worksheets(\"Data\")\n"
      "End Sub\n"
      "Sub R()\n"
      "  x = ThisWorkbook.Names(\"Gone\")\n"
      "End Sub\n";
  auto linked = [&](HostProfile host) {
    AnalysisResult result;
    result.modules = std::move(parsed({{"M.bas", code}})->modules);
    // A reference already in the analysis stays first and is not compared with the ones added by
    // the linking.
    result.references.push_back(NameReference{"M", "P", "x", "declared_symbol", {}, {}});
    link_workbook_code(result, project, default_analysis_options(host));
    std::vector<std::string> out;
    for (const NameReference& r : result.references) {
      out.push_back(r.procedure.value_or("-") + " " + r.name + " " + r.resolution + " " +
                    std::to_string(r.span.line));
    }
    return out;
  };
  EXPECT_EQ(linked(HostProfile::Excel),
            (std::vector<std::string>{
                "P x declared_symbol 0",
                "P Data workbook_worksheet_name_candidate 3",
                "P Report workbook_sheet_index_candidate 4",
                "P Rates workbook_defined_name_candidate 2",
                "R Gone unresolved_workbook_defined_name 12",
            }));
  EXPECT_EQ(linked(HostProfile::Word), (std::vector<std::string>{"P x declared_symbol 0"}));
}

}  // namespace

// ---------------------------------------------------------------------------
// Data accesses made through the access candidates, and their claims, as an
// inspection prints them

namespace {

// One standard module M holding `code` over the workbook with the sheet Data
// and on it the table Sales (A1:C5, a header and a totals row).
ExtractedProject project_of(const std::string& code) {
  // The module kind "procedural" makes M a standard module; the workbook comes from the shared
  // data and report fixture.
  ExtractedProject project;
  ExtractedModule module;
  module.name = "M";
  module.kind = "procedural";
  module.source = code;
  project.modules.push_back(std::move(module));
  const Workbook workbook = data_chart_report();
  project.sheets = workbook.sheets;
  project.tables = workbook.tables;
  return project;
}

// The printed values of `key` in one line of a document, in order.
std::vector<std::string> printed_values(std::string_view line, std::string_view key) {
  std::vector<std::string> out;
  const std::string marker = "\"" + std::string(key) + "\":";
  for (size_t at = line.find(marker); at != std::string_view::npos;
       at = line.find(marker, at + 1)) {
    const size_t start = at + marker.size();
    const size_t end =
        line[start] == '[' ? line.find(']', start) + 1 : line.find_first_of(",}", start);
    out.emplace_back(line.substr(start, end - start));
  }
  return out;
}

// The line of a top-level key of the analysis document.
std::string document_line(const std::string& document, std::string_view key) {
  // Relies on the pretty-printed document putting each top-level key, indented by two spaces, on
  // its own line. Returns the whole line from the key on, or "" when the key is absent.
  const std::string marker = "\n  \"" + std::string(key) + "\": ";
  const size_t at = document.find(marker);
  if (at == std::string::npos) return "";
  return document.substr(at + 1, document.find('\n', at + 1) - at - 1);
}

// Per data access printed in a list: the excel ids its records print.
using PrintedClaims = std::map<std::string, std::set<std::string>>;

// Pairs the i-th data_access_id with the i-th excel_worksheet_access_id of the same line. A set
// per data access shows whether its records disagree.
PrintedClaims printed_claims(const std::string& document, std::string_view list) {
  const std::string line = document_line(document, list);
  const auto data_access_ids = printed_values(line, "data_access_id");
  const auto claims = printed_values(line, "excel_worksheet_access_id");
  PrintedClaims out;
  for (size_t i = 0; i < data_access_ids.size(); ++i) {
    out[data_access_ids[i]].insert(claims.at(i));
  }
  return out;
}

struct PrintedLinks {
  // Per access candidate: "kind ids".
  std::vector<std::string> candidates;
  // The claims printed in "data_access_paths", "data_access_value_flows"
  // and "data_access_predicates".
  PrintedClaims claims;
  // Filled from "data_access_value_flows".
  PrintedClaims value_flow_claims;
  // Filled from "data_access_predicates".
  PrintedClaims predicate_claims;
  // The positions of the data accesses by the byte they start at.
  std::map<uint64_t, std::vector<uint64_t>> data_accesses_at;
};

// Runs the whole analysis and printing. Each candidate is shown as its quoted kind and printed id
// list. Data accesses are keyed by start byte, which equals the offset in `code`, since the code
// is the module source.
PrintedLinks printed_links(const std::string& code, HostProfile host = HostProfile::Excel) {
  const ExtractedProject project = project_of(code);
  Result<AnalysisResult> analysis =
      analyze_extracted_project(project, default_analysis_options(host));
  EXPECT_TRUE(analysis.ok());
  if (!analysis.ok()) return {};
  const std::string document = write_analysis_json(analysis.value(), &project, true);
  PrintedLinks out;
  const std::string accesses = document_line(document, "excel_worksheet_access_candidates");
  const auto kinds = printed_values(accesses, "access_kind");
  const auto ids = printed_values(accesses, "data_access_ids");
  for (size_t i = 0; i < kinds.size(); ++i) out.candidates.push_back(kinds[i] + " " + ids.at(i));
  out.claims = printed_claims(document, "data_access_paths");
  out.value_flow_claims = printed_claims(document, "data_access_value_flows");
  out.predicate_claims = printed_claims(document, "data_access_predicates");
  const auto& data_accesses = analysis.value().data_access_candidates;
  for (uint64_t d = 0; d < data_accesses.size(); ++d) {
    out.data_accesses_at[data_accesses[d].span.start].push_back(d);
  }
  return out;
}

// The sheet selector that prefixes every access in the tests below.
constexpr std::string_view kData = "ThisWorkbook.Worksheets(\"Data\")";

// Procedure P holding `line`, then procedure Q.
std::string in_procedure(std::string_view line) {
  // P holds the access; Q holds no workbook access at all.
  return "Sub P()\n" + std::string(line) + "\nEnd Sub\nSub Q()\n  x = 1\nEnd Sub\n";
}

// The data access recorded at the n-th (from 1) occurrence of `word`, or
// "none".
std::string data_access_at(const PrintedLinks& links, const std::string& code,
                           std::string_view word, int n = 1) {
  // Returns "none" when the word is not found, when no data access starts there, or when more than
  // one does. For example, n = 2 searches again from one byte past the first hit.
  size_t at = code.find(word);
  for (int i = 1; i < n && at != std::string::npos; ++i) at = code.find(word, at + 1);
  const auto it = links.data_accesses_at.find(at);
  if (it == links.data_accesses_at.end() || it->second.size() != 1) return "none";
  return std::to_string(it->second.front());
}

// A candidate as printed_links shows it, with the data accesses recorded at
// the given (word, occurrence) places.
std::string listing(std::string_view kind, const PrintedLinks& links, const std::string& code,
                    std::vector<std::pair<std::string_view, int>> at) {
  // Rebuilds the printed form from the expected places, for example "range" [3,5].
  std::string ids;
  for (const auto& [word, n] : at) {
    ids += (ids.empty() ? "" : ",") + data_access_at(links, code, word, n);
  }
  return "\"" + std::string(kind) + "\" [" + ids + "]";
}

// Every candidate also lists the data access the resolution pass records at
// its own token (the Range, Cells or DataBodyRange read).
TEST(WorkbookLinkDataAccesses, ValueAndFormulaPropertiesPairWithTheCandidatesTheyAreTakenOf) {
  const std::string s(kData);
  const struct {
    std::string line;
    std::string_view kind;
    std::string_view anchor;
    std::string_view property;
  } cases[] = {
      {"  " + s + ".Range(\"A1\").Value = 5", "range", "Range", "Value"},
      {"  x = " + s + ".Cells(2, 3).Value2", "cells", "Cells", "Value2"},
      {"  " + s + ".ListObjects(\"Sales\").DataBodyRange.Formula = f", "listobject_databodyrange",
       "DataBodyRange", "Formula"},
  };
  for (const auto& c : cases) {
    const std::string code = in_procedure(c.line);
    const PrintedLinks links = printed_links(code);
    const std::string property = data_access_at(links, code, c.property);
    ASSERT_NE(property, "none") << c.line;
    EXPECT_EQ(links.candidates,
              (std::vector<std::string>{listing(c.kind, links, code, {{c.anchor, 1}, {c.property, 1}})}))
        << c.line;
    ASSERT_EQ(links.claims.count(property), 1u) << c.line;
    EXPECT_EQ(links.claims.at(property), (std::set<std::string>{"0"})) << c.line;
  }
}

// The outer Range is walked first, so it is candidate 0. The outer Value is taken of both Ranges
// and has no owner; the inner Value belongs to the inner Range only, which is candidate 1.
TEST(WorkbookLinkDataAccesses, AnOuterPropertyOverTwoCandidatesIsClaimedByNone) {
  const std::string s(kData);
  const std::string code =
      in_procedure("  " + s + ".Range(" + s + ".Range(\"B1\").Value).Value = 1");
  const PrintedLinks links = printed_links(code);
  EXPECT_EQ(links.candidates,
            (std::vector<std::string>{
                listing("range", links, code, {{"Range", 1}, {"Value", 2}}),
                listing("range", links, code, {{"Range", 2}, {"Value", 1}, {"Value", 2}})}));
  const std::string inner = data_access_at(links, code, "Value", 1);
  const std::string outer = data_access_at(links, code, "Value", 2);
  ASSERT_EQ(links.claims.count(inner) + links.claims.count(outer), 2u);
  EXPECT_EQ(links.claims.at(outer), (std::set<std::string>{"null"}));
  EXPECT_EQ(links.claims.at(inner), (std::set<std::string>{"1"}));
}

// Text, Value3 and Formula2Local are not value or formula properties, so the candidate lists only
// its anchor's access.
TEST(WorkbookLinkDataAccesses, OtherPropertiesBangMembersAndOtherProceduresPairNothing) {
  const std::string s(kData);
  for (const std::string& line : {
           "  x = " + s + ".Range(\"A1\").Text",
           "  x = " + s + ".Range(\"A1\").Value3",
           "  " + s + ".Range(\"A1\").Formula2Local = f",
       }) {
    const std::string code = in_procedure(line);
    const PrintedLinks links = printed_links(code);
    EXPECT_EQ(links.candidates,
              (std::vector<std::string>{listing("range", links, code, {{"Range", 1}})}))
        << line;
  }
  // A bang member ends the walk of its branch: the Range inside is not
  // listed either.
  EXPECT_EQ(printed_links(in_procedure("  x = " + s + ".Range(\"A1\")!Value")).candidates,
            std::vector<std::string>{});
  // Each procedure's Value goes through its own Range only.
  const std::string code = "Sub P()\n  " + s + ".Range(\"A1\").Value = 1\nEnd Sub\nSub Q()\n  " +
                           s + ".Range(\"A1\").Value = 2\nEnd Sub\n";
  const PrintedLinks links = printed_links(code);
  EXPECT_EQ(links.candidates,
            (std::vector<std::string>{listing("range", links, code, {{"Range", 1}, {"Value", 1}}),
                                      listing("range", links, code, {{"Range", 2}, {"Value", 2}})}));
}

// The Add token is the candidate's own span, so the data access recorded there is listed and
// claimed by candidate 0.
TEST(WorkbookLinkDataAccesses, ListRowsAddListsTheDataAccessesAtItsOwnSpan) {
  const std::string code =
      in_procedure("  " + std::string(kData) + ".ListObjects(\"Sales\").ListRows.Add");
  const PrintedLinks links = printed_links(code);
  const std::string add = data_access_at(links, code, "Add");
  ASSERT_NE(add, "none");
  EXPECT_EQ(links.candidates, (std::vector<std::string>{"\"listrows_add\" [" + add + "]"}));
  ASSERT_EQ(links.claims.count(add), 1u);
  EXPECT_EQ(links.claims.at(add), (std::set<std::string>{"0"}));
}

// Of the five data accesses, 0 ends one byte later, 2 has no procedure, and 3 is in Q. Access 1
// matches through folding and 4 matches exactly; the preset 9 is dropped.
TEST(WorkbookLinkDataAccesses, EveryDataAccessAtACandidatesSpanInAscendingOrder) {
  ExcelWorksheetAccessCandidate add;
  add.module = "M";
  add.procedure = "P";
  add.access_kind = "listrows_add";
  add.span = SourceSpan{40, 43, 2, 3};
  add.data_access_ids = {9};  // replaced
  auto access = [](std::string module, std::optional<std::string> procedure, uint64_t start,
                   uint64_t end) {
    DataAccessCandidate d;
    d.module = std::move(module);
    d.procedure = std::move(procedure);
    d.span = SourceSpan{start, end, 2, 3};
    return d;
  };
  const std::vector<DataAccessCandidate> accesses = {
      access("M", "P", 40, 44), access("m", "p", 40, 43), access("M", std::nullopt, 40, 43),
      access("M", "Q", 40, 43), access("M", "P", 40, 43),
  };
  std::vector<ExcelWorksheetAccessCandidate> candidates = {add};
  attach_data_accesses_at_spans(candidates, index_data_access_spans(accesses));
  EXPECT_EQ(candidates[0].data_access_ids, (std::vector<uint64_t>{1, 4}));
}

// A worksheet read into a variable and one that decides a branch carry the
// claim of their data access into "data_access_value_flows" and
// "data_access_predicates": the owning candidate's position, or null for a
// property taken of two candidates.
TEST(WorkbookLinkClaims, ValueFlowsAndPredicatesCarryTheClaimOfTheirDataAccess) {
  const std::string s(kData);
  const std::string two_owners = s + ".Range(" + s + ".Range(\"B1\").Value).Value";
  const auto deciding = [](const std::string& read) {
    return "  If " + read + " = 5 Then\n    x = 1\n  End If";
  };
  const struct {
    std::string line;
    // Selects which printed claim list of PrintedLinks a case reads.
    PrintedClaims PrintedLinks::*list;
    std::string_view property;
    int occurrence;
    std::string_view claim;
  } cases[] = {
      {"  x = " + s + ".Cells(2, 3).Value2", &PrintedLinks::value_flow_claims, "Value2", 1, "0"},
      {"  x = " + two_owners, &PrintedLinks::value_flow_claims, "Value", 2, "null"},
      {deciding(s + ".Range(\"A1\").Value"), &PrintedLinks::predicate_claims, "Value", 1, "0"},
      {deciding(two_owners), &PrintedLinks::predicate_claims, "Value", 2, "null"},
      {deciding(two_owners), &PrintedLinks::predicate_claims, "Value", 1, "1"},
  };
  for (const auto& c : cases) {
    const std::string code = in_procedure(c.line);
    const PrintedLinks links = printed_links(code);
    const std::string property = data_access_at(links, code, c.property, c.occurrence);
    const PrintedClaims& claims = links.*c.list;
    ASSERT_EQ(claims.count(property), 1u) << c.line << " " << c.property << " " << c.occurrence;
    EXPECT_EQ(claims.at(property), (std::set<std::string>{std::string(c.claim)}))
        << c.line << " " << c.property << " " << c.occurrence;
  }
}

// With data access count 5: 0 is only in candidate 0; 2 is shared; 3 and 4 each have one owner; 7
// is out of range.
TEST(WorkbookLinkClaims, OneOwnerPerDataAccessAndNoneForSharedOrForeignIds) {
  std::vector<ExcelWorksheetAccessCandidate> candidates(3);
  candidates[0].data_access_ids = {0, 2, 7};
  candidates[1].data_access_ids = {2, 3};
  candidates[2].data_access_ids = {2, 4};
  const DataAccessClaims claims = claim_data_accesses(candidates, 5);
  std::vector<std::string> owners;
  for (uint64_t d = 0; d < 8; ++d) {
    const std::optional<uint64_t> owner = claims.owner_of(d);
    owners.push_back(owner ? std::to_string(*owner) : "-");
  }
  EXPECT_EQ(owners, (std::vector<std::string>{"0", "-", "-", "1", "2", "-", "-", "-"}));

  // Path 0 gets owner 1. Path 1's preset claim is replaced by none, because its access is shared.
  // Path 2's id 7 lies past the count, so it gets none.
  std::vector<DataAccessPath> paths(3);
  paths[0].data_access_id = 3;
  paths[1].data_access_id = 2;
  paths[1].excel_worksheet_access_id = 0;  // cleared
  paths[2].data_access_id = 7;
  record_data_access_claims(paths, claims);
  EXPECT_EQ(paths[0].excel_worksheet_access_id, std::optional<uint64_t>(1));
  EXPECT_EQ(paths[1].excel_worksheet_access_id, std::nullopt);
  EXPECT_EQ(paths[2].excel_worksheet_access_id, std::nullopt);
}

// Passed directly, the host profile unknown makes no access candidate, and
// every record of the three lists prints null.
TEST(WorkbookLinkClaims, WithoutTheExcelProfileNothingIsListedAndEveryPathPrintsNull) {
  const std::string s(kData);
  const std::string code = in_procedure(
      "  " + s + ".Range(\"A1\").Value = 5\n  x = " + s +
      ".Cells(2, 3).Value2\n  If " + s +
      ".Range(\"A1\").Value = 5 Then\n    x = 1\n  End If\n  Kill \"a.txt\"\n  Open \"b.txt\" "
      "For Output As #1\n  x = CreateObject(\"Scripting.FileSystemObject\")");
  // Requiring a non-empty list keeps the loop below from passing without checking any record.
  const PrintedLinks links = printed_links(code, HostProfile::Unknown);
  EXPECT_TRUE(links.candidates.empty());
  ASSERT_FALSE(links.claims.empty());
  for (const PrintedClaims* list :
       {&links.claims, &links.value_flow_claims, &links.predicate_claims}) {
    for (const auto& [data_access, claims] : *list) {
      EXPECT_EQ(claims, (std::set<std::string>{"null"})) << data_access;
    }
  }
}

// The claims are made again whatever the profile: value flows and predicates
// that carried a claim print null once linked with no candidate listed.
TEST(WorkbookLinkClaims, LinkingWithoutTheExcelProfileClearsEveryEarlierClaim) {
  const std::string s(kData);
  const std::string code = in_procedure("  x = " + s + ".Cells(2, 3).Value2\n  If " + s +
                                        ".Range(\"A1\").Value = 5 Then\n    x = 1\n  End If");
  const ExtractedProject project = project_of(code);
  Result<AnalysisResult> analysis =
      analyze_extracted_project(project, default_analysis_options(HostProfile::Excel));
  ASSERT_TRUE(analysis.ok());
  AnalysisResult& result = analysis.value();
  const auto claimed = [](const auto& records) {
    return std::any_of(records.begin(), records.end(),
                       [](const auto& r) { return r.excel_worksheet_access_id.has_value(); });
  };
  // Guards that there were claims to clear before the second linking.
  ASSERT_TRUE(claimed(result.data_access_value_flows));
  ASSERT_TRUE(claimed(result.data_access_predicates));
  result.excel_worksheet_access_candidates.clear();
  link_workbook_code(result, project, default_analysis_options(HostProfile::Unknown));
  const std::string document = write_analysis_json(result, &project, true);
  for (std::string_view list : {"data_access_value_flows", "data_access_predicates"}) {
    const PrintedClaims printed = printed_claims(document, list);
    ASSERT_FALSE(printed.empty()) << list;
    for (const auto& [data_access, claims] : printed) {
      EXPECT_EQ(claims, (std::set<std::string>{"null"})) << list << " " << data_access;
    }
  }
}

}  // namespace
