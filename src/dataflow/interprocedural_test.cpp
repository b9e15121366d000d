/*
 * Tests the interprocedural passes on small Module1 projects and the writer's output for their
 * records. Each project comes from analysed, which runs the driver and then rebuilds the index,
 * evaluation project, call records and parameter constants the passes read. The Analysed helpers
 * then run the data-flow, argument-value or argument-composition pass with a record cap and a step
 * budget. The budget tests check that running out sets truncated and keeps a leading part of the
 * full list. The composition tests take the value pass's records as input, so that pass runs
 * first.
 */
#include "dataflow/interprocedural.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "flow/analyze_paths.h"
#include "report/report.h"
#include "testing/test_project.h"

namespace {

// Passed as a record cap or step budget, the largest value stands for no limit; it is also what
// analysed hands to compute_data_flow_paths and compute_parameter_constants.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// A project analysed by the driver, with what the evaluating passes read
// rebuilt beside it. It stays where it was made: the views point into it.
struct Analysed {
  AnalysisResult result;
  ProjectIndex index;
  // Optional so it can be built after index is filled; values and compositions dereference it, so
  // they need an Analysed made by analysed.
  std::optional<EvalProject> project;
  CallRecords calls;
  CallerBindings constants;

  PathPassResult<InterproceduralDataFlowPath> data_flow(uint64_t records, uint64_t steps) const {
    return compose_interprocedural_data_flow_paths(result.modules, result.data_flow_candidates,
                                                   result.data_flow_paths, result.paths, records,
                                                   steps);
  }
  PathPassResult<ArgumentValuePath> values(uint64_t records, uint64_t steps) const {
    return compose_argument_value_paths(*project, calls, result.data_flow_candidates,
                                        result.data_flow_paths, result.control_flow, result.paths,
                                        constants, records, steps);
  }
  PathPassResult<ArgumentCompositionPath> compositions(std::span<const ArgumentValuePath> values,
                                                       uint64_t records, uint64_t steps) const {
    return compose_argument_composition_paths(*project, values, result.control_flow, result.paths,
                                              calls, constants, records, steps);
  }
};

// Module1 with the lines given; the data-flow facts are placed again after
// `extra` candidates are appended, as if the resolution pass had made them.
std::unique_ptr<Analysed> analysed(const std::vector<std::string>& lines,
                                   std::vector<DataFlowCandidate> extra = {}) {
  // Each line gets a CRLF ending; the first names the module Module1, the name the hand-made
  // candidate's module and target use.
  std::string text = "Attribute VB_Name = \"Module1\"\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  auto built = std::make_unique<Analysed>();
  built->result = test_project::analysis_of({SourceUnit{"Module1.bas", text}});
  // Without extra candidates the driver's own data-flow paths stand; with them, paths are placed
  // again over the longer list with no limits, so the new candidate gets occurrences like the
  // driver's.
  if (!extra.empty()) {
    for (DataFlowCandidate& candidate : extra) {
      built->result.data_flow_candidates.push_back(std::move(candidate));
    }
    built->result.data_flow_paths =
        compute_data_flow_paths(built->result.data_flow_candidates, built->result.control_flow,
                                built->result.paths, kNoLimit, kNoLimit, false)
            .records;
  }
  // The order matters: the evaluation project is built from the index, and the parameter constants
  // from that project and the driver's calls.
  built->index = build_project_index(built->result.modules);
  built->project.emplace(build_eval_project(built->index, std::nullopt,
                                            built->result.project_facts));
  built->calls = build_call_records(built->result.calls);
  built->constants = compute_parameter_constants(*built->project, built->result.calls, kNoLimit);
  return built;
}

// A passes x + 1 with x = 2, so n is 3 on A's one path; S's If gives S two paths, one through y =
// 1 and one past it. Element 5 is S's signature, which the ByVal test replaces.
const std::vector<std::string> kCallerAndS = {
    "Sub A()", "Dim x As Integer", "x = 2", "S x + 1", "End Sub",
    "Private Sub S(ByVal n As Integer)", "If n = 3 Then", "y = 1", "End If", "End Sub"};

TEST(InterproceduralDataFlowPaths, AStepBudgetBelowTheParameterCountGivesNoRecords) {
  // S and T have three parameters between them.
  const auto built = analysed({"Sub A()", "Dim x As Integer", "S x, x", "End Sub",
                               "Sub S(a, b)", "y = a", "End Sub", "Sub T(c)", "End Sub"});
  const auto enough = built->data_flow(kNoLimit, kNoLimit);
  EXPECT_FALSE(enough.truncated);
  EXPECT_EQ(enough.records.size(), 1u);  // x into a, read by y = a
  // Each budget below the three parameters stops the pass before any join, so truncated comes with
  // an empty list.
  for (uint64_t steps : {0u, 1u, 2u}) {
    const auto short_budget = built->data_flow(kNoLimit, steps);
    EXPECT_TRUE(short_budget.truncated) << steps;
    EXPECT_TRUE(short_budget.records.empty()) << steps;
  }
  // A cap of zero truncates at the first record even with unlimited steps.
  const auto capped = built->data_flow(0, kNoLimit);
  EXPECT_TRUE(capped.truncated);
  EXPECT_TRUE(capped.records.empty());
}

TEST(InterproceduralDataFlowPaths, AnyStepBudgetGivesALeadingPartOfTheFullList) {
  // Two caller paths times two callee paths, with reads on both sides of
  // the callee's If: the budget can run out between any two joins. A read
  // of n twice in one statement lists its reader twice, and the loop puts
  // the reads in it on a path more than once: each join is made once.
  const auto built = analysed({"Sub A(c)", "Dim x As Integer", "If c Then x = 2",
                               "S x", "S x + 1", "End Sub", "Sub S(n)", "If n Then",
                               "y = n", "Else", "z = n + n", "End If", "Do While n < 3",
                               "w = n", "Loop", "End Sub"});
  const auto full = built->data_flow(kNoLimit, kNoLimit);
  ASSERT_FALSE(full.truncated);
  EXPECT_EQ(full.records.size(), 56u);
  // Each (argument fact, callee use, caller path, callee path) may appear once; emplace returns
  // false in second on a repeat.
  std::set<std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>> joins;
  for (const InterproceduralDataFlowPath& record : full.records) {
    EXPECT_TRUE(joins.emplace(record.argument_data_flow_id, record.callee_use_data_flow_id,
                              record.caller_path_id, record.callee_path_id)
                    .second);
  }
  // needed is the smallest budget that runs to the end, found by raising it one step at a time.
  uint64_t needed = 0;
  while (built->data_flow(kNoLimit, needed).truncated) ++needed;
  // Every budget up to needed must give the full list's first records in the same order, truncated
  // exactly while below needed.
  for (uint64_t steps = 0; steps <= needed; ++steps) {
    const auto part = built->data_flow(kNoLimit, steps);
    EXPECT_EQ(part.truncated, steps < needed) << steps;
    ASSERT_LE(part.records.size(), full.records.size()) << steps;
    for (size_t i = 0; i < part.records.size(); ++i) {
      EXPECT_EQ(part.records[i].argument_data_flow_id, full.records[i].argument_data_flow_id);
      EXPECT_EQ(part.records[i].callee_use_data_flow_id, full.records[i].callee_use_data_flow_id);
      EXPECT_EQ(part.records[i].caller_path_id, full.records[i].caller_path_id);
      EXPECT_EQ(part.records[i].callee_path_id, full.records[i].callee_path_id);
    }
  }
  // The last join needs the very last step.
  EXPECT_LT(built->data_flow(kNoLimit, needed - 1).records.size(), full.records.size());
}

TEST(ArgumentValuePaths, ALiteralArgumentResolvesToItself) {
  // The resolution pass makes no record for an argument that reads no name;
  // one made by hand at the call's site resolves like any other.
  const auto probe = analysed({"Sub A()", "S 3", "End Sub", "Sub S(ByVal n As Integer)",
                               "End Sub"});
  // The call's span is taken from this probe so the hand-made fact sits at the site of S 3; the
  // project is then analysed again with it.
  ASSERT_EQ(probe->result.calls.size(), 1u);
  DataFlowCandidate literal;
  literal.module = "Module1";
  literal.procedure = "A";
  // The target names the callee's parameter as module, procedure and parameter joined by dots.
  literal.target = "Module1.S.n";
  literal.transfer = "procedure_argument_input_candidate";
  literal.span = probe->result.calls[0].span;
  const auto built = analysed({"Sub A()", "S 3", "End Sub", "Sub S(ByVal n As Integer)",
                               "End Sub"},
                              {literal});
  const auto values = built->values(kNoLimit, kNoLimit);
  ASSERT_EQ(values.records.size(), 1u);
  const ArgumentValuePath& value = values.records[0];
  EXPECT_EQ(value.actual_expression, "3");
  EXPECT_EQ(value.resolved_value, "3");
  EXPECT_EQ(value.resolution, "caller_path_snapshot");
  // Call id 0 is the only call, the one the probe found.
  EXPECT_EQ(value.caller_call_id, 0u);
  EXPECT_FALSE(values.truncated);
}

TEST(ArgumentValuePaths, CallerPathsThroughALoopAndLimitsGiveNoRecord) {
  struct Case {
    const char* name;
    std::vector<std::string> a_body;
    uint64_t records;
    uint64_t steps;
    size_t expected;
    bool truncated;
  };
  // The same call S x + 1 with x = 2 in each case; a loop before or after the call drops the
  // record without truncation, while a zero cap or budget truncates.
  const std::vector<Case> cases = {
      {"straight", {"x = 2", "S x + 1"}, kNoLimit, kNoLimit, 1, false},
      {"loop before the call", {"For i = 1 To 2", "Next", "x = 2", "S x + 1"}, kNoLimit,
       kNoLimit, 0, false},
      {"loop after the call", {"x = 2", "S x + 1", "Do While x > 5", "Loop"}, kNoLimit, kNoLimit,
       0, false},
      {"record cap 0", {"x = 2", "S x + 1"}, 0, kNoLimit, 0, true},
      {"step budget 0", {"x = 2", "S x + 1"}, kNoLimit, 0, 0, true},
  };
  for (const Case& c : cases) {
    // i is declared for the For case; the other cases leave it unused.
    std::vector<std::string> lines = {"Sub A()", "Dim x As Integer, i As Integer"};
    lines.insert(lines.end(), c.a_body.begin(), c.a_body.end());
    for (const char* line : {"End Sub", "Private Sub S(ByVal n As Integer)", "End Sub"}) {
      lines.push_back(line);
    }
    const auto built = analysed(lines);
    const auto values = built->values(c.records, c.steps);
    EXPECT_EQ(values.records.size(), c.expected) << c.name;
    EXPECT_EQ(values.truncated, c.truncated) << c.name;
  }
}

TEST(ArgumentCompositionPaths, TheStepBudgetStopsBeforeTheFirstArgument) {
  const auto built = analysed(kCallerAndS);
  const auto values = built->values(kNoLimit, kNoLimit);
  ASSERT_EQ(values.records.size(), 1u);

  // With no value records nothing takes a step, so even a zero budget is not truncated.
  const auto none = built->compositions({}, kNoLimit, 0);
  EXPECT_TRUE(none.records.empty());
  EXPECT_FALSE(none.truncated);
  // One value record needs a step at once, so zero steps stop before it.
  const auto stopped = built->compositions(values.records, kNoLimit, 0);
  EXPECT_TRUE(stopped.records.empty());
  EXPECT_TRUE(stopped.truncated);
  // One step for the argument and one per callee path: S has two.
  EXPECT_TRUE(built->compositions(values.records, kNoLimit, 2).truncated);
  // Three steps are enough for the two compositions, one per path through S.
  const auto all = built->compositions(values.records, kNoLimit, 3);
  EXPECT_FALSE(all.truncated);
  EXPECT_EQ(all.records.size(), 2u);
  // A cap of one keeps the first composition and truncates at the second.
  const auto capped = built->compositions(values.records, 1, kNoLimit);
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.records.size(), 1u);
}

TEST(ArgumentCompositionPaths, OnlyParametersTheCalleeCannotChangeCompose) {
  struct Case {
    const char* signature;
    size_t records;
  };
  for (const Case& c : {Case{"Private Sub S(ByVal n As Integer)", 2},
                        Case{"Private Sub S(n As Integer)", 0},  // ByRef
                        Case{"Private Sub S(ByRef n As Integer)", 0}}) {
    std::vector<std::string> lines = kCallerAndS;
    // Element 5 is S's signature line in kCallerAndS.
    lines[5] = c.signature;
    const auto built = analysed(lines);
    const auto values = built->values(kNoLimit, kNoLimit);
    // The value pass resolves the argument whatever the passing mode; only composition depends on
    // it.
    ASSERT_EQ(values.records.size(), 1u) << c.signature;
    EXPECT_EQ(built->compositions(values.records, kNoLimit, kNoLimit).records.size(), c.records)
        << c.signature;
  }
}

TEST(ArgumentCompositionPaths, ACallerSideAlreadyInfeasibleStaysInfeasible) {
  const auto built = analysed(kCallerAndS);
  std::vector<ArgumentValuePath> values = built->values(kNoLimit, kNoLimit).records;
  ASSERT_EQ(values.size(), 1u);
  // The caller side is marked infeasible by hand: compositions must carry this verdict and leave
  // the callee side unchecked.
  values[0].feasibility = "infeasible_constant_condition";
  for (const ArgumentCompositionPath& record :
       built->compositions(values, kNoLimit, kNoLimit).records) {
    EXPECT_EQ(record.feasibility, "infeasible_constant_condition");
    EXPECT_EQ(record.callee_feasibility, "not_checked");
  }
}

TEST(SameArgumentBinding, TheSameCallOccurrenceAndParameterInAnyLetterCase) {
  // The call occurrence is fixed by caller path, position, modules and procedures; the callee
  // procedure and parameter are compared with letter case ignored.
  ArgumentValuePath first;
  first.caller_path_id = 3;
  first.caller_path_position = 4;
  first.caller_module = "Module1";
  first.caller_procedure = "A";
  first.callee_module = "Module1";
  first.callee_procedure = "R";
  first.parameter = "v";
  ArgumentValuePath second = first;
  second.callee_procedure = "r";
  second.parameter = "V";
  // A different argument slot does not break the match.
  second.argument_slot_index = 2;
  EXPECT_TRUE(same_argument_binding(first, first));
  EXPECT_TRUE(same_argument_binding(first, second));
  // Moving the call to another position on the path does.
  second.caller_path_position = 5;
  EXPECT_FALSE(same_argument_binding(first, second));
}

TEST(InterproceduralWriter, RedactedIdsAndTheRelationOfAnUnknownArgument) {
  // A result built by hand: one path with two conditions, one candidate with the optional-default
  // transfer, and five records all on that path.
  AnalysisResult result;
  ExecutionPath path;
  path.conditions = {"(c) = True", "(d) = False"};
  result.paths.push_back(path);
  DataFlowCandidate optional;
  optional.transfer = "optional_declared_type_default_candidate";
  result.data_flow_candidates.push_back(optional);
  for (uint64_t i = 0; i < 5; ++i) {
    InterproceduralDataFlowPath record;
    record.argument_data_flow_id = i == 0 ? 0 : 99;  // 99 is beyond the candidates
    record.caller_path_id = 0;
    record.caller_condition_count = 2;
    record.feasibility = "not_checked";
    result.interprocedural_data_flow_paths.push_back(record);
  }
  // With false the writer replaces names and conditions by ids built from the record's index, as
  // parameter_4 and caller_condition_4_0 for the fifth record.
  const std::string redacted = write_analysis_json(result, nullptr, false);
  const size_t list = redacted.find("\"interprocedural_data_flow_paths\": [");
  ASSERT_NE(list, std::string::npos);
  // Searching from the list's start keeps the match inside the interprocedural records; searching
  // on from the fifth record finds its own conditions and relation.
  const size_t fifth = redacted.find("\"parameter\":\"parameter_4\"", list);
  ASSERT_NE(fifth, std::string::npos);
  EXPECT_NE(redacted.find("\"caller_conditions\":[\"caller_condition_4_0\",\"caller_condition_4_1\"]",
                          fifth),
            std::string::npos);
  // A record whose argument id is beyond the candidates gets the plain argument-to-use relation.
  EXPECT_NE(redacted.find("\"relation\":\"procedure_argument_to_parameter_use_candidate\"", fifth),
            std::string::npos);
  const size_t first_relation = redacted.find("\"relation\":", list);
  // The first record's argument is candidate 0, so its relation follows that candidate's
  // optional-default transfer; 56 is the length of the expected text, 11 for the key and 45 for
  // the quoted value.
  EXPECT_EQ(redacted.compare(first_relation, 56,
                             "\"relation\":\"optional_default_to_parameter_use_candidate\""),
            0);

  // With true the conditions are written as stored, and a record with no callee conditions writes
  // an empty list and a count of 0.
  const std::string full = write_analysis_json(result, nullptr, true);
  EXPECT_NE(full.find("\"caller_conditions\":[\"(c) = True\",\"(d) = False\"],"
                      "\"callee_conditions\":[],\"caller_condition_count\":2,"
                      "\"callee_condition_count\":0"),
            std::string::npos);
}

}  // namespace
