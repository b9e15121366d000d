/*
 * Exercises the placement helpers and passes declared in path_facts.h on small hand-built flow
 * graphs. The builders below make nodes, edges, recorded paths and candidates whose module and
 * procedure default to those of the shared graph, so a candidate finds its graph unless a test
 * changes a name on purpose. if_graph and if_paths give a two-branch procedure that most placement
 * tests reuse. describe turns records into one string each, so a whole result, including each
 * record's leading conditions read back through leading_conditions, is compared in one
 * expectation.
 */
#include "dataflow/path_facts.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_paths.h"

namespace {

// The largest uint64_t, passed as record cap or step budget, so neither limit can stop a pass.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Column is always 1; only start and end decide containment, and line is set only where a test
// checks that a record keeps the candidate's span.
SourceSpan span(uint64_t start, uint64_t end, uint32_t line = 1) {
  return SourceSpan{start, end, line, 1};
}

// In every graph of these tests a node's id equals its position in the graph's node list.
FlowNode node(KindText kind, uint64_t id, uint64_t start, uint64_t end) {
  return FlowNode{kind, "", id, span(start, end)};
}

// Without a condition the edge is plain; a conditioned edge is chosen only when its text equals
// the next condition the path recorded.
FlowEdge edge(uint64_t from, uint64_t to, std::optional<std::string> condition = std::nullopt) {
  return FlowEdge{std::move(condition), from, to};
}

// The default procedure "P" matches candidate() and if_graph(), so tests pass another name only to
// break the match.
ExecutionPath path(std::vector<uint64_t> nodes, std::vector<std::string> conditions = {},
                   std::string procedure = "P") {
  return test_paths::recorded_path(std::move(nodes), std::move(conditions), std::move(procedure));
}

// Passing std::nullopt as procedure makes a module-level candidate: the passes skip it and leave
// it out of unassociated_count.
DataFlowCandidate candidate(uint64_t start, uint64_t end, KindText transfer = "write_candidate",
                            std::optional<std::string> procedure = "P") {
  DataFlowCandidate c;
  c.module = "Module1";
  c.procedure = std::move(procedure);
  c.transfer = transfer;
  c.span = span(start, end);
  return c;
}

// Sub P: entry, an If whose decision holds x, a statement on each branch,
// then two statements in sequence and the exit.
//   0 entry [0,200)   1 decision [10,20)   2 assignment [30,40) (then)
//   3 assignment [50,60) (else)   4 assignment [70,80)   5 call [90,100)
//   6 exit [0,200)
FlowGraph if_graph(std::string procedure = "P") {
  // Entry and exit span the whole body but are structural kinds, so a candidate lying only within
  // them finds no anchor.
  FlowGraph g;
  g.module = "Module1";
  g.procedure = std::move(procedure);
  g.nodes = {node("entry", 0, 0, 200),     node("decision", 1, 10, 20),
             node("assignment", 2, 30, 40), node("assignment", 3, 50, 60),
             node("assignment", 4, 70, 80), node("call", 5, 90, 100),
             node("exit", 6, 0, 200)};
  // The two conditioned edges leave the decision, so a node at path position 2 or later has used
  // up that one condition while the decision itself at position 1 has used none.
  g.edges = {edge(0, 1),           edge(1, 2, "(x = 1) = True"), edge(1, 3, "(x = 1) = False"),
             edge(2, 4),           edge(3, 4),                   edge(4, 5),
             edge(5, 6)};
  g.exit = 6;
  return g;
}

// Path 0 takes the then branch (node 2) and path 1 the else branch (node 3); each records just the
// one condition it took.
std::vector<ExecutionPath> if_paths() {
  return {path({0, 1, 2, 4, 5, 6}, {"(x = 1) = True"}),
          path({0, 1, 3, 4, 5, 6}, {"(x = 1) = False"})};
}

// "data_flow_id@path_id:position node [conditions]" per record, the
// conditions read from the paths the records name.
std::vector<std::string> describe(const std::vector<DataFlowPath>& records,
                                  const std::vector<ExecutionPath>& paths) {
  std::vector<std::string> out;
  for (const DataFlowPath& r : records) {
    std::string text = std::to_string(r.data_flow_id) + "@" + std::to_string(r.path_id) + ":" +
                       std::to_string(r.path_position) + " n" + std::to_string(r.flow_node_id) +
                       " [";
    // Fewer conditions than condition_count would mean the record names a path that does not hold
    // them; the check below catches that.
    const std::span<const std::string> conditions =
        leading_conditions(paths, r.path_id, r.condition_count);
    EXPECT_EQ(conditions.size(), r.condition_count);
    for (size_t i = 0; i < conditions.size(); ++i) {
      if (i > 0) text += "|";
      text += conditions[i];
    }
    out.push_back(text + "]");
  }
  return out;
}

// Brackets are removed without touching the inner space, and a qualified name, a call, a number, a
// quoted string, an operator expression or a blank text is not one identifier.
TEST(SingleIdentifierText, OnlyATextThatIsOneName) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {" x ", "x"}, {"[a b]", "a b"}, {"\xC2\xA0y\t", "y"}, {"x + 1", std::nullopt},
      {"x.y", std::nullopt}, {"5", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
      {"\"x\"", std::nullopt}, {"x(1)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(single_identifier_text(text), expected) << text;
  }
}

// Kind texts are compared exactly: "Exit" counts as a statement while "exit" does not, and
// decision and test kinds are statements too.
TEST(StatementNodeKind, StructuralKindsAreNotStatements) {
  for (const char* kind : {"exit", "goto", "entry", "label", "branch", "loop_body", "loop_exit",
                           "termination", "implicit_else", "no_case_match"}) {
    EXPECT_FALSE(is_statement_node_kind(kind)) << kind;
  }
  for (const char* kind : {"decision", "case_test", "loop_test", "for_repeat_test",
                           "select_expression", "case", "with", "assignment", "Exit"}) {
    EXPECT_TRUE(is_statement_node_kind(kind)) << kind;
  }
}

// The loop runs every case once uncached and once with the cache, and both runs must agree.
TEST(CombinedConditionFeasibility, AnyConstantlyFalseConditionOrSideMakesItInfeasible) {
  const std::vector<std::string> none;
  const std::vector<std::string> false_text = {"(1 = 2) = True"};
  const std::vector<std::string> open = {"(x = 1) = True", "(1 = 1) = True"};
  ConditionVerdicts verdicts;
  for (ConditionVerdicts* cache : {static_cast<ConditionVerdicts*>(nullptr), &verdicts}) {
    EXPECT_EQ(combined_condition_feasibility(false_text, none, "not_checked", "not_checked",
                                             cache),
              "infeasible_constant_condition");
    EXPECT_EQ(combined_condition_feasibility(open, false_text, "not_checked", "not_checked",
                                             cache),
              "infeasible_constant_condition");
    EXPECT_EQ(combined_condition_feasibility(open, open, "not_checked", "not_checked", cache),
              "not_checked");
    // Neither list holds a constantly false condition here; the second side's own infeasible
    // verdict alone decides.
    EXPECT_EQ(combined_condition_feasibility(none, open, "not_checked",
                                             "infeasible_constant_condition", cache),
              "infeasible_constant_condition");
  }
  // Three distinct condition texts occur across the calls, "(1 = 2) = True", "(x = 1) = True" and
  // "(1 = 1) = True", and the cache keeps one verdict per text however often it was judged.
  EXPECT_EQ(verdicts.size(), 3u);
}

TEST(CountConditionsBeforePosition, ThePathsOwnConditionsChooseBetweenParallelEdges) {
  // Two conditioned edges with different texts join 1 and 2.
  const std::vector<FlowEdge> edges = {edge(0, 1), edge(1, 2, "a"), edge(1, 2, "b"), edge(2, 3)};
  const ExecutionPath through_b = path({0, 1, 2, 3}, {"b"});
  EXPECT_EQ(count_conditions_before_position(edges, through_b, 0), std::vector<std::string>{});
  EXPECT_EQ(count_conditions_before_position(edges, through_b, 1), std::vector<std::string>{});
  // Edge 1 to 2 with "b" fits the path's first condition, so position 2 has used one; edge 2 to 3
  // is plain, so position 3 still has one.
  EXPECT_EQ(count_conditions_before_position(edges, through_b, 2),
            std::vector<std::string>{"b"});
  EXPECT_EQ(count_conditions_before_position(edges, through_b, 3),
            std::vector<std::string>{"b"});
  // The path has four nodes, positions 0 to 3, so 4 lies beyond its end.
  EXPECT_EQ(count_conditions_before_position(edges, through_b, 4), std::nullopt);
  // No edge between two consecutive nodes, or none that fits the recorded
  // conditions.
  EXPECT_EQ(count_conditions_before_position(edges, path({0, 2}), 1), std::nullopt);
  EXPECT_EQ(count_conditions_before_position(edges, path({0, 1, 2}, {"c"}), 2), std::nullopt);
  // A plain edge beside a fault edge: the path that records no fault took the
  // plain one; on the one that records a fault the recorded condition may
  // still be due later, so its count is not told.
  const std::vector<FlowEdge> fault = {edge(0, 1), edge(1, 2),
                                       edge(1, 2, "possible fault; On Error Resume Next"),
                                       edge(2, 3)};
  // Without a recorded condition only the plain edges fit, so every step keeps the count at zero.
  EXPECT_EQ(count_conditions_before_position(fault, path({0, 1, 2, 3}), 3),
            std::vector<std::string>{});
  // At the step from 1 to 2 the plain edge would leave the count at 0 and the fault edge would
  // make it 1; two counts mean none is told, here or later.
  EXPECT_EQ(count_conditions_before_position(
                fault, path({0, 1, 2, 3}, {"possible fault; On Error Resume Next"}), 3),
            std::nullopt);
}

// Records come out candidate by candidate and, within one, path by path. Candidate 1 sits on the
// decision at position 1, before any condition is used. Candidate 3 lies in node 4 [70,80) on both
// paths, with each path's own branch condition.
TEST(ComputeDataFlowPaths, AnchorsByKindAndSmallestSpanOnEveryPath) {
  const std::vector<FlowGraph> graphs = {if_graph()};
  const std::vector<ExecutionPath> paths = if_paths();
  const std::vector<DataFlowCandidate> candidates = {
      candidate(32, 35),                                 // 0: then branch
      candidate(12, 14, "expression_read_candidate"),    // 1: the If's condition
      candidate(12, 14),                                 // 2: a write never anchors to a test
      candidate(72, 75),                                 // 3: after the If
      candidate(5, 8),                                   // 4: in no statement
      candidate(72, 72),                                 // 5: empty span
      candidate(72, 75, "write_candidate", std::nullopt),  // 6: module level
  };
  const auto result = compute_data_flow_paths(candidates, graphs, paths, kNoLimit, kNoLimit, false);
  EXPECT_EQ(describe(result.records, paths),
            (std::vector<std::string>{"0@0:2 n2 [(x = 1) = True]", "1@0:1 n1 []", "1@1:1 n1 []",
                                      "3@0:3 n4 [(x = 1) = True]", "3@1:3 n4 [(x = 1) = False]"}));
  EXPECT_FALSE(result.truncated);
  // Candidate 5's empty span [72,72) lies within node 4 yet makes no record, and candidate 2
  // cannot use the decision because its transfer is a write.
  EXPECT_EQ(result.unassociated_count, 3u);  // 2, 4 and 5; 6 has no procedure
  const DataFlowPath& first = result.records.front();
  EXPECT_EQ(first.module, "Module1");
  EXPECT_EQ(first.procedure, "P");
  EXPECT_EQ(first.feasibility, "not_checked");
  EXPECT_TRUE(first.path_complete);
  // The record keeps the candidate's span start 32, not the anchor node's 30.
  EXPECT_EQ(first.span.start, 32u);
}

TEST(ComputeDataFlowPaths, LoopControlWritesAnchorOnlyToTheLoopTest) {
  FlowGraph g;
  g.module = "Module1";
  g.procedure = "P";
  g.nodes = {node("entry", 0, 0, 100), node("loop_test", 1, 10, 30),
             node("for_repeat_test", 2, 10, 30), node("exit", 3, 0, 100)};
  // The only path leaves by "done", so the for_repeat_test node 2 is never on a path.
  g.edges = {edge(0, 1), edge(1, 3, "done"), edge(1, 2, "more"), edge(2, 3)};
  const std::vector<FlowGraph> graphs = {g};
  const std::vector<ExecutionPath> paths = {path({0, 1, 3}, {"done"})};
  const std::vector<DataFlowCandidate> candidates = {
      candidate(14, 15, "loop_control_write_candidate"),
      candidate(25, 26, "expression_read_candidate"),  // two tests of equal span
  };
  const auto result = compute_data_flow_paths(candidates, graphs, paths, kNoLimit, kNoLimit, false);
  // Only the write anchors, to the loop_test node 1; the read lies in two tests of equal span, so
  // it has no one smallest node and makes no record.
  EXPECT_EQ(describe(result.records, paths), std::vector<std::string>{"0@0:1 n1 []"});
  EXPECT_EQ(result.unassociated_count, 1u);
}

TEST(ComputeDataFlowPaths, CapsAndBudgetsStopThePassAndCountTheRest) {
  const std::vector<FlowGraph> graphs = {if_graph()};
  const std::vector<ExecutionPath> paths = if_paths();
  // Candidates 0 and 1 anchor to nodes 4 and 5, two records each; the third has no procedure and
  // is never counted.
  const std::vector<DataFlowCandidate> candidates = {candidate(72, 75), candidate(92, 95),
                                                     candidate(1, 2, "x", std::nullopt)};
  const auto all = compute_data_flow_paths(candidates, graphs, paths, kNoLimit, kNoLimit, false);
  ASSERT_EQ(all.records.size(), 4u);

  // A cap equal to the number of records the pass would make does not count as a truncation.
  const auto exact = compute_data_flow_paths(candidates, graphs, paths, 4, kNoLimit, false);
  EXPECT_EQ(describe(exact.records, paths), describe(all.records, paths));
  EXPECT_FALSE(exact.truncated);

  const auto one_less = compute_data_flow_paths(candidates, graphs, paths, 3, kNoLimit, false);
  std::vector<std::string> first_three = describe(all.records, paths);
  first_three.pop_back();
  EXPECT_EQ(describe(one_less.records, paths), first_three);
  EXPECT_TRUE(one_less.truncated);
  EXPECT_EQ(one_less.unassociated_count, 0u);  // both were placed before the stop

  // With no steps neither candidate anchors, so both with a procedure count as unassociated.
  const auto no_steps = compute_data_flow_paths(candidates, graphs, paths, kNoLimit, 0, false);
  EXPECT_TRUE(no_steps.records.empty());
  EXPECT_TRUE(no_steps.truncated);
  EXPECT_EQ(no_steps.unassociated_count, 2u);

  // Anchoring the first candidate costs the graph's seven nodes.
  const auto seven = compute_data_flow_paths(candidates, graphs, paths, kNoLimit, 7, false);
  EXPECT_EQ(seven.records.size(), 2u);
  EXPECT_TRUE(seven.truncated);
  EXPECT_EQ(seven.unassociated_count, 1u);
}

TEST(ComputeDataFlowPaths, AmbiguousProceduresAndRepeatedNodes) {
  const std::vector<DataFlowCandidate> candidates = {candidate(72, 75)};
  // Two graphs of one name: nothing is placed.
  {
    const std::vector<FlowGraph> graphs = {if_graph(), if_graph()};
    const auto result =
        compute_data_flow_paths(candidates, graphs, if_paths(), kNoLimit, kNoLimit, false);
    EXPECT_TRUE(result.records.empty());
    EXPECT_EQ(result.unassociated_count, 1u);
  }
  // Names are compared exactly, and a procedure without paths places nothing.
  {
    // Graph and path are named "p" while the candidate's procedure is "P"; the exact comparison
    // finds no graph for it.
    const std::vector<FlowGraph> graphs = {if_graph("p")};
    std::vector<ExecutionPath> paths = {path({0, 1, 2, 4, 5, 6}, {"(x = 1) = True"}, "p")};
    const auto result =
        compute_data_flow_paths(candidates, graphs, paths, kNoLimit, kNoLimit, false);
    EXPECT_TRUE(result.records.empty());
    EXPECT_EQ(result.unassociated_count, 1u);
  }
  // A path that ends by repeating a node gives a record per occurrence.
  {
    FlowGraph g = if_graph();
    // The back edge from the call to node 4 lets a path reach node 4 twice, the second time after
    // the "again" condition.
    g.edges.push_back(edge(5, 4, "again"));
    const std::vector<FlowGraph> graphs = {g};
    const std::vector<ExecutionPath> paths = {
        path({0, 1, 2, 4, 5, 4}, {"(x = 1) = True", "again"})};
    const auto result =
        compute_data_flow_paths(candidates, graphs, paths, kNoLimit, kNoLimit, false);
    EXPECT_EQ(describe(result.records, paths),
              (std::vector<std::string>{"0@0:3 n4 [(x = 1) = True]",
                                        "0@0:5 n4 [(x = 1) = True|again]"}));
  }
}

TEST(BuildDataAccessPaths, AccessesAnchorToStatementsPastResumeNextFaultEdges) {
  // On Error Resume Next: every faultable statement has a plain edge and a
  // fault edge to the same successor.
  constexpr const char* kFault = "possible fault; On Error Resume Next";
  FlowGraph g;
  g.module = "Module1";
  g.procedure = "P";
  g.nodes = {node("entry", 0, 0, 100), node("on_error", 1, 10, 30),
             node("assignment", 2, 31, 36), node("call", 3, 37, 50), node("exit", 4, 0, 100)};
  // Each faultable statement has a plain and a fault edge to the same successor, so a path holding
  // the fault text can fit either one.
  g.edges = {edge(0, 1), edge(1, 2), edge(2, 3), edge(2, 3, kFault), edge(3, 4),
             edge(3, 4, kFault)};
  const std::vector<FlowGraph> graphs = {g};
  const std::vector<ExecutionPath> paths = {path({0, 1, 2, 3, 4}),
                                            path({0, 1, 2, 3, 4}, {kFault}),
                                            path({0, 1, 2, 3, 4}, {kFault, kFault})};
  DataAccessCandidate shell;
  shell.module = "Module1";
  shell.procedure = "P";
  shell.operation = "process_execution_candidate";
  shell.span = span(37, 50, 5);
  DataAccessCandidate module_level = shell;
  module_level.procedure.reset();
  // The module-level copy comes first, so the placed access is number 1 and the module-level one
  // adds nothing to unassociated_count.
  const std::vector<DataAccessCandidate> accesses = {module_level, shell};
  const auto result = build_data_access_paths(accesses, graphs, paths, kNoLimit, kNoLimit);
  // On the paths with a fault the recorded condition may be the
  // assignment's or the call's own, so they make no record at the call.
  EXPECT_EQ(describe(result.records, paths), std::vector<std::string>{"1@0:3 n3 []"});
  EXPECT_EQ(result.unassociated_count, 0u);

  const std::vector<DataAccessPath> converted = to_data_access_paths(result.records);
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0].data_access_id, 1u);
  EXPECT_EQ(converted[0].excel_worksheet_access_id, std::nullopt);
  EXPECT_EQ(converted[0].path_id, 0u);
  EXPECT_EQ(converted[0].path_position, 3u);
  EXPECT_EQ(converted[0].span.line, 5u);
}

}  // namespace
