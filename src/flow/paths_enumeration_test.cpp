/*
 * Builds small flow graphs by hand and checks what enumerate_procedure_paths returns for them. It
 * checks each path's nodes, stop reason and completeness as describe renders them, the truncated
 * flag, and the edge conditions a path collects, and that a very long chain is walked to its end.
 * It also checks that the action cursor skips structural nodes, and that a parsed procedure yields
 * a path marked infeasible by its constant condition.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/paths.h"
#include "testing/test_paths.h"

namespace {

using test_paths::describe;
using Lines = std::vector<std::string>;

// A graph of nodes of these kinds (entry 0, exit 1) and edges (from, to,
// condition; an empty condition is none).
struct EdgeSpec {
  uint64_t from;
  uint64_t to;
  const char* condition = "";
};
// Nodes are numbered by their place in kinds and labelled with kind and number, e.g. "assignment
// 3". An edge to a number past the last kind is kept as given, which the "target outside" case
// relies on.
FlowGraph graph_of(std::vector<KindText> kinds, std::vector<EdgeSpec> edges,
                   bool complete = true) {
  FlowGraph graph;
  graph.module = "M";
  graph.procedure = "P";
  for (size_t n = 0; n < kinds.size(); ++n) {
    const std::string label = std::string(kinds[n]) + " " + std::to_string(n);
    graph.nodes.push_back(FlowNode{kinds[n], label, n, {}});
  }
  for (const EdgeSpec& e : edges) {
    std::optional<std::string> condition;
    // An empty text gives an edge with no condition at all, which differs from an edge whose
    // condition is the empty string.
    if (*e.condition) condition = e.condition;
    graph.edges.push_back(FlowEdge{condition, e.from, e.to});
  }
  graph.entry = 0;
  graph.exit = 1;
  graph.complete = complete;
  return graph;
}

const std::vector<KindText> kDecision = {"entry", "exit", "decision", "assignment", "call"};
const std::vector<EdgeSpec> kDecisionEdges = {
    {0, 2}, {2, 3, "a"}, {2, 4, "b"}, {3, 1}, {4, 1}};

struct Case {
  const char* name;
  FlowGraph graph;
  uint64_t max_paths;
  uint64_t max_path_nodes;
  Lines paths;
  bool truncated;
};

TEST(PathEnumeration, StopsAtTheExitDeadEndsCyclesAndLimits) {
  const EvalContext alone;
  const std::vector<KindText> three = {"entry", "exit", "assignment"};
  std::vector<Case> cases;
  cases.push_back({"entry to exit", graph_of({"entry", "exit"}, {{0, 1}}), 256, 128,
                   {"0>1 exit complete"}, false});
  // Edges are tried in list order, so 2>2 is taken first and pruned on the repeat; that prune
  // marks the result truncated, though the exit path is still found.
  cases.push_back({"self-loop", graph_of(three, {{0, 2}, {2, 2}, {2, 1}}), 256, 128,
                   {"0>2>2 cycle_pruned", "0>2>1 exit complete"}, true});
  // A budget of one path keeps only the "a" branch, the first one listed, and sets truncated.
  cases.push_back({"first branch only", graph_of(kDecision, kDecisionEdges), 1, 128,
                   {"0>2>3>1 exit complete"}, true});
  cases.push_back({"both branches", graph_of(kDecision, kDecisionEdges), 256, 128,
                   {"0>2>3>1 exit complete", "0>2>4>1 exit complete"}, false});
  // max_path_nodes counts nodes, so a limit of 1 stops at the entry itself.
  cases.push_back({"one node", graph_of(three, {{0, 2}, {2, 1}}), 256, 1, {"0 depth_limit"}, true});
  // The exit test comes before the length test.
  cases.push_back({"exit at the limit", graph_of(three, {{0, 2}, {2, 1}}), 256, 3,
                   {"0>2>1 exit complete"}, false});
  cases.push_back({"dead end", graph_of(three, {{0, 2}}), 256, 128, {"0>2 dead_end"}, false});
  cases.push_back({"incomplete graph", graph_of(three, {{0, 2}, {2, 1}}, false), 256, 128,
                   {"0>2>1 exit"}, false});
  // An edge to a node that is not in the graph ends there.
  cases.push_back({"target outside", graph_of(three, {{0, 7}, {0, 1}}), 256, 128,
                   {"0>7 dead_end", "0>1 exit complete"}, false});
  cases.push_back({"no budget", graph_of(three, {{0, 2}, {2, 1}}), 0, 128, {}, true});
  for (const Case& c : cases) {
    const PathEnumerationResult result =
        enumerate_procedure_paths(c.graph, c.max_paths, c.max_path_nodes, alone);
    EXPECT_EQ(describe(result.paths), c.paths) << c.name;
    EXPECT_EQ(result.truncated, c.truncated) << c.name;
  }
  EXPECT_TRUE(enumerate_procedure_paths(FlowGraph{}, 256, 128, alone).paths.empty());
}

TEST(PathEnumeration, PathsCarryTheConditionsOfTheirEdges) {
  FlowGraph graph = graph_of(kDecision, kDecisionEdges);
  // Appended last, the 3>3 edge is tried after 3>1, so the pruned path comes second. Its condition
  // is an empty string, not an absent one.
  graph.edges.push_back(FlowEdge{std::string(), 3, 3});
  const PathEnumerationResult result = enumerate_procedure_paths(graph, 256, 128, EvalContext{});
  ASSERT_EQ(result.paths.size(), 3u);
  EXPECT_EQ(result.paths[0].conditions, (Lines{"a"}));
  // An empty condition text still counts, on the repeating edge too.
  EXPECT_EQ(describe(result.paths[1]), "0>2>3>3 cycle_pruned");
  EXPECT_EQ(result.paths[1].conditions, (Lines{"a", ""}));
  EXPECT_EQ(result.paths[2].conditions, (Lines{"b"}));
  EXPECT_EQ(result.paths[0].module, "M");
  EXPECT_EQ(result.paths[0].procedure, "P");
}

TEST(PathEnumeration, ALongChainNeedsNoDeepStack) {
  std::vector<KindText> kinds = {"entry", "exit"};
  std::vector<EdgeSpec> edges = {{0, 2}};
  // The graph has 200,000 nodes: entry 0, assignments 2 to 199,999 in a chain, then the exit. A
  // walk that recursed once per node would need as many stack frames.
  constexpr uint64_t kLength = 200'000;
  for (uint64_t n = 2; n < kLength; ++n) {
    kinds.push_back("assignment");
    edges.push_back({n, n + 1 < kLength ? n + 1 : 1});
  }
  const PathEnumerationResult result =
      enumerate_procedure_paths(graph_of(kinds, edges), 1, kLength + 1, EvalContext{});
  ASSERT_EQ(result.paths.size(), 1u);
  EXPECT_EQ(result.paths[0].nodes.size(), kLength);
  EXPECT_EQ(result.paths[0].stop_reason, "exit");
}

TEST(PathActions, SkipStructuralNodes) {
  const FlowGraph graph =
      graph_of({"entry", "exit", "decision", "assignment", "branch"}, {});
  // Only node 3 yields a label. Entry, decision and branch are skipped, and neither node 9, which
  // lies outside the five-node graph, nor the exit gives one.
  const std::vector<uint64_t> path = {0, 2, 3, 4, 9, 1};
  PathActionCursor cursor{graph, path};
  EXPECT_EQ(next_path_action_label(cursor), std::optional<std::string>("assignment 3"));
  EXPECT_EQ(next_path_action_label(cursor), std::nullopt);
  EXPECT_EQ(next_path_action_label(cursor), std::nullopt);
}

TEST(PathEnumeration, FeasibilityOfRealProcedures) {
  const test_paths::Graphs built = test_paths::graphs_of(
      "Sub P()\nIf 1 = 2 Then\nx = 1\nEnd If\nEnd Sub\n");
  const PathEnumerationResult result =
      enumerate_procedure_paths(built.graph("P"), 256, 128, built.context("P"));
  // The Then branch carries "(1 = 2) = True", which never holds, so its path is marked infeasible;
  // the fall-through path is not.
  EXPECT_EQ(describe(result.paths),
            (Lines{"0>2>3>4>1 exit infeasible_constant_condition complete",
                   "0>2>5>1 exit complete"}));
  EXPECT_EQ(result.paths[0].conditions, (Lines{"(1 = 2) = True"}));
}

}  // namespace
