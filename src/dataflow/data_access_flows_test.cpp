/*
 * Tests the two data-access passes: value flows, which pair worksheet accesses with the data-flow
 * facts at the same path node, and predicates, which give each worksheet read at a decision the
 * outcome its path takes there. Hand-built placed records (`access_at`, `fact_at`) on the one
 * procedure Module1.P feed the passes directly. `decision_graph` builds a five-node graph around
 * one decision. The two `describe` overloads turn records into short strings, so a whole result
 * compares in one check. The last two tests run `analyze_project` on Excel source to check that
 * the passes meet on the driver's own paths.
 */
#include "dataflow/data_access_flows.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "driver/analyze.h"
#include "testing/test_paths.h"
#include "types/analyze_options.h"

namespace {

// Serves as both the record cap and the step budget, so that neither stops a pass; tests that
// check content rather than truncation pass it twice.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// The conditions are the path's condition texts in order; a predicate's `condition_count` indexes
// into this list.
ExecutionPath path(std::vector<uint64_t> nodes, std::vector<std::string> conditions = {}) {
  return test_paths::recorded_path(std::move(nodes), std::move(conditions));
}

// Only the operation varies, and its position in `kAccesses` is the `data_access_id` the placed
// records use.
DataAccessCandidate access(KindText operation) {
  DataAccessCandidate a;
  a.module = "Module1";
  a.procedure = "P";
  a.operation = operation;
  return a;
}

DataFlowCandidate fact(KindText transfer, std::string target,
                       std::vector<std::string> inputs = {}) {
  DataFlowCandidate c;
  c.module = "Module1";
  c.procedure = "P";
  c.transfer = transfer;
  c.target = std::move(target);
  c.inputs = std::move(inputs);
  return c;
}

// A placed access or fact at (path, position, node) of Module1.P, on a path
// that is complete and not checked.
template <typename Placed>
Placed placed_at(uint64_t path_id, uint64_t position, uint64_t node) {
  Placed r;
  r.path_id = path_id;
  r.path_position = position;
  r.flow_node_id = node;
  r.module = "Module1";
  r.procedure = "P";
  r.feasibility = "not_checked";
  r.path_complete = true;
  return r;
}

// An access that follows `condition_count` of its path's conditions.
DataAccessPath access_at(uint64_t id, uint64_t path_id, uint64_t position, uint64_t node,
                         uint64_t condition_count = 0) {
  DataAccessPath r = placed_at<DataAccessPath>(path_id, position, node);
  r.data_access_id = id;
  r.condition_count = condition_count;
  r.span = SourceSpan{0, 1, 7, 1};
  return r;
}

DataFlowPath fact_at(uint64_t id, uint64_t path_id, uint64_t position, uint64_t node) {
  DataFlowPath r = placed_at<DataFlowPath>(path_id, position, node);
  r.data_flow_id = id;
  return r;
}

// "path:access>flow role variable" per record.
std::vector<std::string> describe(const std::vector<DataAccessValueFlow>& records) {
  std::vector<std::string> out;
  for (const DataAccessValueFlow& r : records) {
    // Every role other than `excel_read_to_variable` prints as "write".
    const bool read = r.role == AccessValueRole::excel_read_to_variable;
    out.push_back(std::to_string(r.path_id) + ":" + std::to_string(r.data_access_id) + ">" +
                  std::to_string(r.data_flow_id) + (read ? " read " : " write ") + r.variable);
  }
  return out;
}

// Accesses: 0 a worksheet read, 1 a worksheet write, 2 a file access.
// Facts: 0 v = <read>, 1 <write> = a + B + A + x.y + a, 2 a condition read,
// 3 a Set from a function result, 4 a function result assignment.
const std::vector<DataAccessCandidate> kAccesses = {
    access("read_candidate"), access("write_candidate"), access("file_io_candidate")};
// A fact's position here is its `data_flow_id`. Fact 1 yields only "a" and "B": the repeated "a"
// and the folded "A" add nothing, and "x.y" is not one identifier. Fact 2's transfer is not one
// that relates. The expected "read o" from fact 3 shows that the brackets of "[o]" are not kept.
const std::vector<DataFlowCandidate> kFacts = {
    fact("assignment", "v", {}),
    fact("assignment", "Range(\"A1\").Value", {"a", "B", "A", "x.y", "a"}),
    fact("expression_read_candidate", "", {"c"}),
    fact("object_assignment", "[o]", {}),
    fact("function_return_candidate", "Cells(1, 1)", {"n"}),
};

TEST(DataAccessValueFlows, RelatesAccessesToTheVariablesOfTheirStatement) {
  // Expected records, in order: access 0 with fact 0 gives v; access 1 with fact 1 gives a and B;
  // access 0 at node 3 gives o from fact 3 only; the file access gives nothing. The write at node
  // 5 has no fact there. The write at node 6 gives fact 4's input n. Unknown access 9, the fact on
  // path 1 and unknown fact 9 add nothing.
  const std::vector<DataAccessPath> accesses = {
      access_at(0, 0, 1, 1, 1),  // read at the statement of fact 0
      access_at(1, 0, 2, 2),     // write at the statement of fact 1
      access_at(0, 0, 3, 3),     // read beside a condition read and a Set
      access_at(2, 0, 4, 4),     // a file access beside an assignment
      access_at(1, 0, 5, 5),     // a write with no fact at its node
      access_at(1, 0, 6, 6),     // a write into a function's result
      access_at(9, 0, 2, 2),     // no such access
  };
  std::vector<DataFlowPath> facts = {fact_at(0, 0, 1, 1), fact_at(1, 0, 2, 2),
                                     fact_at(2, 0, 3, 3), fact_at(3, 0, 3, 3),
                                     fact_at(0, 0, 4, 4), fact_at(4, 0, 6, 6),
                                     fact_at(0, 1, 1, 1), fact_at(9, 0, 1, 1)};
  // `path_complete` needs both sides complete, so a complete access beside this incomplete fact
  // gives a record that is not complete.
  facts[0].path_complete = false;
  const auto result =
      compute_data_access_value_flows(kAccesses, kFacts, accesses, facts, kNoLimit, kNoLimit);
  EXPECT_EQ(describe(result.records),
            (std::vector<std::string>{"0:0>0 read v", "0:1>1 write a", "0:1>1 write B",
                                      "0:0>3 read o", "0:1>4 write n"}));
  EXPECT_FALSE(result.truncated);
  const DataAccessValueFlow& first = result.records.front();
  EXPECT_EQ(first.condition_count, 1u);
  EXPECT_EQ(first.feasibility, "not_checked");
  EXPECT_FALSE(first.path_complete);  // the fact's path is not complete
  EXPECT_FALSE(first.excel_worksheet_access_id.has_value());
  EXPECT_EQ(access_value_role_text(first.role), "excel_read_to_variable_candidate");
  EXPECT_EQ(access_value_role_text(result.records[1].role), "variable_to_excel_write_candidate");
}

TEST(DataAccessValueFlows, AStatementReachedTwiceOnAPathGivesOneRecordPerPair) {
  // A pruned cycle ends by repeating node 2.
  const std::vector<DataAccessPath> accesses = {access_at(0, 0, 1, 2), access_at(0, 0, 3, 2)};
  const std::vector<DataFlowPath> facts = {fact_at(0, 0, 1, 2), fact_at(0, 0, 3, 2)};
  const auto result =
      compute_data_access_value_flows(kAccesses, kFacts, accesses, facts, kNoLimit, kNoLimit);
  EXPECT_EQ(describe(result.records), std::vector<std::string>{"0:0>0 read v"});
}

TEST(DataAccessValueFlows, CapsAndBudgetsStopThePass) {
  // Six pairs, read then write with fact 0, the condition read and fact 1:
  // the read gives v (fact 1's target is no single name), the write a and B.
  const std::vector<DataAccessPath> accesses = {access_at(0, 0, 1, 1), access_at(1, 0, 1, 1)};
  const std::vector<DataFlowPath> facts = {fact_at(0, 0, 1, 1), fact_at(2, 0, 1, 1),
                                           fact_at(1, 0, 1, 1)};
  const auto run = [&](uint64_t records, uint64_t steps) {
    return compute_data_access_value_flows(kAccesses, kFacts, accesses, facts, records, steps);
  };
  // The target of fact 1 is no single name: a read beside it gives nothing.
  const auto unlimited = run(kNoLimit, kNoLimit);
  EXPECT_EQ(describe(unlimited.records),
            (std::vector<std::string>{"0:0>0 read v", "0:1>1 write a", "0:1>1 write B"}));
  EXPECT_FALSE(unlimited.truncated);

  struct Case {
    uint64_t records, steps;
    size_t made;
    bool truncated;
  };
  // With a budget of 5, the pairs run read×{fact 0, fact 2, fact 1}, then write×{fact 0, fact 2}.
  // Only the first of these gives a record (v), and the sixth pair, the one holding a and B, is
  // then due, so the result is 1 and truncated. A record cap marks truncation only when a record
  // past it is actually due.
  const Case cases[] = {
      {3, kNoLimit, 3, false},  // exactly as many as due
      {2, kNoLimit, 2, true},   // one more was due
      {0, kNoLimit, 0, true},
      {kNoLimit, 0, 0, true},   // the first pair
      {kNoLimit, 6, 3, false},  // one step per pair, not per variable
      {kNoLimit, 5, 1, true},
      {kNoLimit, 1, 1, true},   // the second pair is due, though it gives nothing
  };
  for (const Case& c : cases) {
    const auto result = run(c.records, c.steps);
    // Streaming the limits names the failing case, since the loop runs all cases under one test.
    EXPECT_EQ(result.records.size(), c.made) << c.records << " " << c.steps;
    EXPECT_EQ(result.truncated, c.truncated) << c.records << " " << c.steps;
  }
}

// Sub P: entry, a decision on a worksheet read with a statement on each
// branch, then the exit.
//   0 entry   1 decision   2 assignment (then)   3 assignment (else)   4 exit
FlowGraph decision_graph(std::vector<FlowEdge> decision_edges, KindText kind = "decision") {
  // `kind` lets the same shape stand for a Select Case test or a loop test. Only the decision's
  // out-edges vary, and they come from the caller.
  FlowGraph g;
  g.module = "Module1";
  g.procedure = "P";
  for (const char* node_kind : {"entry", "decision", "assignment", "assignment", "exit"}) {
    // Each node's id is its index, because the passes look nodes up as
    // `graph.nodes[flow_node_id]`.
    g.nodes.push_back(FlowNode{node_kind, "", g.nodes.size(), SourceSpan{}});
  }
  g.nodes[1].kind = kind;
  g.edges = {FlowEdge{std::nullopt, 0, 1}};
  for (FlowEdge& e : decision_edges) g.edges.push_back(std::move(e));
  g.edges.push_back(FlowEdge{std::nullopt, 2, 4});
  g.edges.push_back(FlowEdge{std::nullopt, 3, 4});
  g.exit = 4;
  return g;
}

// "path:access outcome [n before]" per record, the outcome read from the
// paths.
std::vector<std::string> describe(const std::vector<DataAccessPredicate>& records,
                                  const std::vector<ExecutionPath>& paths) {
  std::vector<std::string> out;
  for (const DataAccessPredicate& r : records) {
    // `value_or("?")` makes an absent outcome show in the compared text instead of throwing.
    out.push_back(std::to_string(r.path_id) + ":" + std::to_string(r.data_access_id) + " " +
                  std::string(predicate_outcome_condition(paths, r).value_or("?")) + " [" +
                  std::to_string(r.condition_count) + " before]");
  }
  return out;
}

TEST(DataAccessPredicates, TheOutcomeIsTheConditionThePathTakesOutOfTheDecision) {
  // Path 0 takes the True edge and path 1 the False edge. Each holds "before" at position 0, so
  // with `condition_count` 1 the outcome is the condition at position 1.
  const std::vector<FlowGraph> graphs = {
      decision_graph({FlowEdge{"(c) = True", 1, 2}, FlowEdge{"(c) = False", 1, 3}})};
  const std::vector<ExecutionPath> paths = {path({0, 1, 2, 4}, {"before", "(c) = True"}),
                                            path({0, 1, 3, 4}, {"before", "(c) = False"})};
  const std::vector<DataAccessPath> accesses = {access_at(0, 0, 1, 1, 1),
                                                access_at(0, 1, 1, 1, 1)};
  const auto result = compute_data_access_predicates(kAccesses, graphs, paths, accesses);
  EXPECT_EQ(describe(result.records, paths),
            (std::vector<std::string>{"0:0 (c) = True [1 before]",
                                      "1:0 (c) = False [1 before]"}));
  EXPECT_EQ(result.unassociated_count, 0u);
  EXPECT_FALSE(result.truncated);
  const DataAccessPredicate& first = result.records.front();
  EXPECT_EQ(first.flow_node_id, 1u);
  EXPECT_EQ(first.module, "Module1");
  EXPECT_EQ(first.procedure, "P");
  EXPECT_EQ(first.span.line, 7u);
  EXPECT_EQ(first.feasibility, "not_checked");
  EXPECT_TRUE(first.path_complete);
  EXPECT_FALSE(first.excel_worksheet_access_id.has_value());
}

TEST(DataAccessPredicates, UnderResumeNextEachPathKeepsTheBranchItTook) {
  // Each branch is reached by its plain edge and by a fault edge of its own
  // text: the path's own condition tells which one it took.
  constexpr const char* kFaultTrue = "possible fault; On Error Resume Next; then (c) = True";
  // Paths 0 and 1 share the nodes 0,1,2,4 over parallel edges. Each outcome must come from the
  // path's own condition, not from the first edge found from 1 to 2.
  const std::vector<FlowGraph> graphs = {decision_graph(
      {FlowEdge{"(c) = True", 1, 2}, FlowEdge{kFaultTrue, 1, 2}, FlowEdge{"(c) = False", 1, 3}})};
  const std::vector<ExecutionPath> paths = {path({0, 1, 2, 4}, {"(c) = True"}),
                                            path({0, 1, 2, 4}, {kFaultTrue}),
                                            path({0, 1, 3, 4}, {"(c) = False"})};
  const std::vector<DataAccessPath> accesses = {access_at(0, 0, 1, 1), access_at(0, 1, 1, 1),
                                                access_at(0, 2, 1, 1)};
  const auto result = compute_data_access_predicates(kAccesses, graphs, paths, accesses);
  EXPECT_EQ(describe(result.records, paths),
            (std::vector<std::string>{"0:0 (c) = True [0 before]",
                                      std::string("1:0 ") + kFaultTrue + " [0 before]",
                                      "2:0 (c) = False [0 before]"}));
  EXPECT_EQ(result.unassociated_count, 0u);
}

TEST(DataAccessPredicates, WhatIsCountedAndWhatIsSkipped) {
  const std::vector<FlowEdge> branches = {FlowEdge{"(c) = True", 1, 2},
                                          FlowEdge{"(c) = False", 1, 3}};
  struct Case {
    const char* name;
    std::vector<FlowGraph> graphs;
    std::vector<ExecutionPath> paths;
    DataAccessPath access;
    size_t records;
    uint64_t unassociated;
  };
  const std::vector<ExecutionPath> taken = {path({0, 1, 2, 4}, {"(c) = True"})};
  // Counted cases: a path ending at the decision has no next node, and the plain edge 1→2 carries
  // no condition, so "later" cannot be matched to it. An empty condition list has nothing at
  // position 0. Position 2 of path 0 holds node 2, not node 1, and path 5 does not exist. Skipped
  // cases: a non-decision node, a write, node 9 outside the five-node graph, a procedure with two
  // graphs, and one with none.
  const Case cases[] = {
      {"Select Case test", {decision_graph(branches, "case_test")}, taken,
       access_at(0, 0, 1, 1), 1, 0},
      {"loop test", {decision_graph(branches, "loop_test")}, taken, access_at(0, 0, 1, 1), 1, 0},
      {"decision that ends its path", {decision_graph(branches)},
       {path({0, 1}, {})}, access_at(0, 0, 1, 1), 0, 1},
      {"edge taken has no condition",
       {decision_graph({FlowEdge{std::nullopt, 1, 2}, FlowEdge{"(c) = False", 1, 3}})},
       {path({0, 1, 2, 4}, {"later"})}, access_at(0, 0, 1, 1), 0, 1},
      {"path holds no condition for it", {decision_graph(branches)},
       {path({0, 1, 2, 4}, {})}, access_at(0, 0, 1, 1), 0, 1},
      {"record does not match its path", {decision_graph(branches)}, taken,
       access_at(0, 0, 2, 1), 0, 1},
      {"no such path", {decision_graph(branches)}, taken, access_at(0, 5, 1, 1), 0, 1},
      {"read at a plain statement", {decision_graph(branches)}, taken, access_at(0, 0, 2, 2), 0, 0},
      {"write at the decision", {decision_graph(branches)}, taken, access_at(1, 0, 1, 1), 0, 0},
      {"node beyond the graph", {decision_graph(branches)}, taken, access_at(0, 0, 1, 9), 0, 0},
      {"two graphs of the name", {decision_graph(branches), decision_graph(branches)}, taken,
       access_at(0, 0, 1, 1), 0, 0},
      {"no graph of the name", {}, taken, access_at(0, 0, 1, 1), 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<DataAccessPath> accesses = {c.access};
    const auto result = compute_data_access_predicates(kAccesses, c.graphs, c.paths, accesses);
    EXPECT_EQ(result.records.size(), c.records) << c.name;
    EXPECT_EQ(result.unassociated_count, c.unassociated) << c.name;
  }
}

// The whole driver on Excel code: the placed accesses and facts meet.
AnalysisResult analyze_excel(const std::string& body) {
  const std::string text = "Attribute VB_Name = \"Module1\"\r\nSub P()\r\n" + body + "End Sub\r\n";
  Result<AnalysisResult> result =
      analyze_project({SourceUnit{"Module1.bas", text}}, default_analysis_options(HostProfile::Excel),
                      std::nullopt, kInputKindVbaProject, {});
  // Throwing stops the test with the driver's error text instead of reading a missing value.
  if (!result.ok()) throw std::runtime_error(result.error());
  return std::move(result.value());
}

TEST(DataAccessPasses, ExcelCodeGivesValueFlowsAndPredicatesOnEveryPath) {
  const AnalysisResult r = analyze_excel(
      "Dim v As Integer\r\nv = Cells(1, 1)\r\nIf Cells(2, 1) = 5 Then\r\nv = 2\r\nEnd If\r\n");
  ASSERT_EQ(r.paths.size(), 2u);
  EXPECT_EQ(describe(r.data_access_value_flows).size(), 2u);
  for (const DataAccessValueFlow& flow : r.data_access_value_flows) {
    EXPECT_EQ(flow.variable, "v");
    EXPECT_EQ(flow.role, AccessValueRole::excel_read_to_variable);
  }
  ASSERT_EQ(r.data_access_predicates.size(), 2u);
  for (const DataAccessPredicate& predicate : r.data_access_predicates) {
    const ExecutionPath& taken = r.paths[predicate.path_id];
    EXPECT_EQ(predicate_outcome_condition(r.paths, predicate), taken.conditions.front());
    EXPECT_EQ(predicate.condition_count, 0u);
    EXPECT_EQ(predicate.span.line, 5u);
  }
  EXPECT_EQ(r.data_access_predicate_unassociated_count, 0u);
  EXPECT_FALSE(r.data_access_value_flows_truncated);
}

TEST(DataAccessPasses, UnderResumeNextEveryPathThroughTheDecisionGetsItsOutcome) {
  // Under Resume Next the decision's read may be placed on more paths than two, so the test counts
  // its placements and expects one predicate for each, rather than fixing a number.
  const AnalysisResult r = analyze_excel(
      "On Error Resume Next\r\nIf Cells(2, 1) = 5 Then\r\nMsgBox 1\r\nEnd If\r\n");
  uint64_t at_decision = 0;
  for (const DataAccessPath& placed : r.data_access_paths) {
    // `front()` is used because the source has only procedure P.
    const FlowGraph& graph = r.control_flow.front();
    if (graph.nodes[placed.flow_node_id].kind == "decision") ++at_decision;
  }
  ASSERT_GE(at_decision, 2u);
  EXPECT_EQ(r.data_access_predicates.size(), at_decision);
  EXPECT_EQ(r.data_access_predicate_unassociated_count, 0u);
  for (const DataAccessPredicate& predicate : r.data_access_predicates) {
    const ExecutionPath& taken = r.paths[predicate.path_id];
    // The assertion comes before the indexing, so an out-of-range count stops the test instead of
    // reading past the conditions.
    ASSERT_LT(predicate.condition_count, taken.conditions.size());
    EXPECT_EQ(predicate_outcome_condition(r.paths, predicate),
              taken.conditions[predicate.condition_count]);
  }
}

}  // namespace
