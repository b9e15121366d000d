/*
 * Tests compute_path_value_flows through whole analyses of small VBA projects built with the
 * test_project helpers, turning each record into a short «name resolution transfer@line» text. One
 * case table covers reads inside one procedure: kills, ByRef writes, local and module constants,
 * loops, and statements that write nothing. A second table covers constants across modules. The
 * pass is then called directly to check its record and step limits, and
 * collect_path_declaration_keys is checked on nested declarations.
 */
#include "dataflow/path_value_flows.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "testing/test_project.h"

namespace {

// The largest uint64_t, so neither budget can stop the pass.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

using test_project::analysis_of;
using test_project::class_unit;
using test_project::standard_unit;

// Each record as «variable resolution source», the source as its
// candidate's transfer and line ("-" without one); each distinct text once,
// in the order first made (a record repeats once per path).
std::vector<std::string> described(const AnalysisResult& result,
                                   const std::vector<PathValueFlow>& flows) {
  // `texts` keeps first-made order while `seen` drops the copies that one pairing yields on each
  // path through it.
  std::vector<std::string> texts;
  std::set<std::string> seen;
  for (const PathValueFlow& flow : flows) {
    std::string text = flow.variable + " " + std::string(flow.resolution) + " ";
    if (flow.source_data_flow_id) {
      // The source id indexes data_flow_candidates directly, so it is that candidate's position in
      // the list.
      const DataFlowCandidate& source = result.data_flow_candidates[*flow.source_data_flow_id];
      text += source.transfer + "@" + std::to_string(source.span.line);
    } else {
      text += "-";
    }
    // insert's `second` is true only for a text not seen before, so each description is kept once.
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

std::vector<SourceUnit> module1(const std::string& body, const std::string& rest = "") {
  return {standard_unit("Module1", "Sub P()\n" + body + "End Sub\n" + rest)};
}

TEST(PathValueFlows, ReadsPairWithWhatDefinesThemOnThePath) {
  struct Case {
    const char* name;
    std::vector<SourceUnit> units;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a position's reads come before its writes",
       module1("Dim x As Integer\nx = 5\nx = x + 1\n"),
       {"x reaching_definition_candidate assignment@4"}},
      {"a later write kills the earlier one",
       module1("Dim x As Integer, y As Integer\nx = 5\nx = 6\ny = x\n"),
       {"x reaching_definition_candidate assignment@5"}},
      {"a ByRef call writing x twice reaches with both writes",
       module1("Dim x As Integer, y As Integer\nS x, x\ny = x\n",
               "Sub S(a As Integer, b As Integer)\na = 1\nb = 2\nEnd Sub\n"),
       {"x no_prior_local_definition_on_path -",
        "x reaching_definition_candidate byref_argument_write@4"}},
      {"a local Const on the path is its own write",
       module1("Const c = 3\nDim y As Integer\ny = c\n"),
       {"c constant_initializer_candidate constant_initializer@3"}},
      {"a local Const off the path is found by its declaration",
       module1("Dim y As Integer, k As Integer\nIf k > 0 Then\nConst c = 3\nEnd If\ny = c\n"),
       {"k no_prior_local_definition_on_path -",
        "c constant_initializer_candidate constant_initializer@5"}},
      {"a name declared twice has no source",
       {standard_unit("Module1", "Sub P(c)\nDim y As Integer\nIf y Then\nDim c As Integer\n"
                                 "End If\ny = c\nEnd Sub\n")},
       {"y no_prior_local_definition_on_path -", "c no_prior_local_definition_on_path -"}},
      {"a module constant that is also a procedure name has no source",
       module1("Dim y As Integer\ny = Q\n", "Private Const Q = 1\nSub Q()\nEnd Sub\n"),
       {"Q no_prior_local_definition_on_path -"}},
      {"a module constant is found", module1("Dim y As Integer\ny = M\n", "Private Const M = 1\n"),
       {"M constant_initializer_candidate constant_initializer@6"}},
      {"a node twice on a path pairs its second read with the first write",
       module1("Dim x As Integer\nDo While x < 3\nx = 1\nLoop\n"),
       {"x no_prior_local_definition_on_path -", "x reaching_definition_candidate assignment@5"}},
      {"loop control, ReDim and Erase are no writes",
       module1("Dim i As Integer, y As Integer, a() As Integer\ni = 7\nFor i = 1 To 2\nNext\n"
               "ReDim a(3)\nErase a\ny = i\ny = a(1)\n"),
       {"i reaching_definition_candidate assignment@4",
        "a no_prior_local_definition_on_path -"}},
  };
  // Each case runs the full analysis under its default limits, which must leave the pass
  // untruncated.
  for (const Case& c : cases) {
    const AnalysisResult result = analysis_of(c.units);
    EXPECT_FALSE(result.path_value_flows_truncated) << c.name;
    EXPECT_EQ(described(result, result.path_value_flows), c.expected) << c.name;
  }
}

TEST(PathValueFlows, PublicAndQualifiedConstantsAreFoundAcrossModules) {
  struct Case {
    const char* name;
    std::vector<SourceUnit> units;
    std::vector<std::string> expected;
  };
  // Reads C unqualified from Module3, so only a project-wide constant can define it.
  const SourceUnit reader = standard_unit("Module3", "Sub Q()\nDim y As Integer\ny = C\nEnd Sub\n");
  // Only the Module1.C read appears in the expected list; the Module2.C read, whose module
  // declares C twice, yields no record there.
  const SourceUnit qualified =
      standard_unit("Module3", "Sub Q()\nDim y As Integer\ny = Module1.C\ny = Module2.C\n"
                               "End Sub\n");
  // A single Public constant across the standard modules is found. A Public and a Global of the
  // same name leave the read without a source, and so does a constant declared in a class module.
  const std::vector<Case> cases = {
      {"one public constant",
       {standard_unit("Module1", "Public Const C = 4\n"), reader},
       {"C constant_initializer_candidate constant_initializer@2"}},
      {"two public constants of the name",
       {standard_unit("Module1", "Public Const C = 4\n"),
        standard_unit("Module2", "Global Const C = 5\n"), reader},
       {"C no_prior_local_definition_on_path -"}},
      {"a class's public constant is not seen",
       {class_unit("Module1", "Public Const C = 4\n"), reader},
       {"C no_prior_local_definition_on_path -"}},
      {"a qualified constant, and one of a module that has two",
       {standard_unit("Module1", "Public Const C = 4\n"),
        standard_unit("Module2", "Public Const C = 5\nPublic Const C = 6\n"), qualified},
       {"Module1.C constant_initializer_candidate constant_initializer@2"}},
  };
  for (const Case& c : cases) {
    const AnalysisResult result = analysis_of(c.units);
    EXPECT_EQ(described(result, result.path_value_flows), c.expected) << c.name;
  }
}

TEST(PathValueFlows, TheLimitsStopThePassAtTheirFirstUse) {
  const AnalysisResult result = analysis_of(module1("Dim x As Integer\nx = 5\nx = x + 1\n"));
  // Calls the pass directly on the analysis's own modules, candidates and placed paths, with the
  // given record and step limits.
  const auto run = [&](uint64_t records, uint64_t steps) {
    return compute_path_value_flows(result.modules, result.data_flow_candidates,
                                    result.data_flow_paths, records, steps);
  };
  const PathPassResult<PathValueFlow> whole = run(kNoLimit, kNoLimit);
  ASSERT_EQ(whole.records.size(), 1u);
  EXPECT_FALSE(whole.truncated);
  // A record cap of zero or a step budget of zero each stop the pass before its first record, and
  // both set `truncated`.
  for (const auto& [records, steps] : {std::pair<uint64_t, uint64_t>{0, kNoLimit}, {kNoLimit, 0}}) {
    const PathPassResult<PathValueFlow> stopped = run(records, steps);
    EXPECT_TRUE(stopped.truncated);
    EXPECT_TRUE(stopped.records.empty());
  }
  // One input, one step: a budget of exactly one is enough.
  EXPECT_FALSE(run(kNoLimit, 1).truncated);
}

TEST(PathValueFlows, DeclarationsAreCountedAtAnyDepth) {
  // Module1 is traced as follows: a is declared by Dim and by Dim in the Else branch (2, 0), c is
  // a Const nested in If (1, 1), s is Static (1, 0), and r is counted once because ReDim Preserve
  // is not counted.
  const AnalysisResult result = analysis_of(
      module1("Dim a As Integer\nIf a Then\nConst c = 1\nStatic s As Integer\nReDim r(2)\n"
              "ReDim Preserve r(3)\nElse\nDim a As Long\nEnd If\n"));
  ThreeNameMap<PathDeclarationCounts> counts;
  // The keys are lower-cased, as "module1" and "p" for Module1 and P.
  collect_path_declaration_keys(counts, "module1", "p", result.modules[0].procedures[0].statements);
  const auto count_of = [&](const char* name) {
    const PathDeclarationCounts* found =
        lookup_by_three_names(counts, ThreeNames{"module1", "p", name});
    // A name with no entry counts as (0, 0).
    return found ? std::pair(found->declarations, found->constants) : std::pair(0ul, 0ul);
  };
  EXPECT_EQ(count_of("a"), std::pair(2ul, 0ul));
  EXPECT_EQ(count_of("c"), std::pair(1ul, 1ul));
  EXPECT_EQ(count_of("s"), std::pair(1ul, 0ul));
  EXPECT_EQ(count_of("r"), std::pair(1ul, 0ul));  // the Preserve one is not counted
}

}  // namespace
