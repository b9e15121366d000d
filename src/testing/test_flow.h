#pragma once
// Test helpers for flow graphs: the graphs of procedures written as source
// lines, and their nodes and edges as short texts a case can state whole.
// Included only by tests.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "flow/flow.h"
#include "syntax/parser_module.h"

namespace test_flow {

// The graphs of every procedure of a module whose lines are `lines`.
struct Built {
  Module module;
  std::vector<FlowGraph> graphs;
};

inline Built build(std::initializer_list<std::string_view> lines,
            GoSubExpansionBudget budget = GoSubExpansionBudget{}) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\n";
  }
  Built built{parse_module("M", "M.bas", text, 4'000'000, 512), {}};
  for (const Procedure& procedure : built.module.procedures) {
    built.graphs.push_back(build_flow_graph("M", procedure, budget));
  }
  return built;
}

// The graph of a Sub whose body is `lines`.
inline FlowGraph graph_of(const std::vector<std::string_view>& lines) {
  std::string text = "Sub P()\n";
  for (std::string_view line : lines) {
    text += line;
    text += "\n";
  }
  text += "End Sub\n";
  Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  GoSubExpansionBudget budget;
  return build_flow_graph("M", module.procedures.at(0), budget);
}
inline FlowGraph graph_of(std::initializer_list<std::string_view> lines) {
  return graph_of(std::vector<std::string_view>(lines));
}

// "id kind 'label'" per node.
inline std::vector<std::string> nodes(const FlowGraph& graph) {
  std::vector<std::string> out;
  for (const FlowNode& n : graph.nodes) {
    EXPECT_EQ(n.id, out.size());
    out.push_back(std::to_string(n.id) + " " + std::string(n.kind) + " '" + n.label + "'");
  }
  return out;
}

// "from>to" or "from>to condition" per edge, in order.
inline std::vector<std::string> edges(const FlowGraph& graph) {
  std::vector<std::string> out;
  for (const FlowEdge& e : graph.edges) {
    std::string line = std::to_string(e.from) + ">" + std::to_string(e.to);
    if (e.condition) line += " " + *e.condition;
    out.push_back(line);
  }
  return out;
}

// The edges leaving one node.
inline std::vector<std::string> edges_from(const FlowGraph& graph, uint64_t node) {
  std::vector<std::string> out;
  for (const std::string& e : edges(graph)) {
    if (e.starts_with(std::to_string(node) + ">")) out.push_back(e);
  }
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace test_flow
