// The flow-graph phase of the analysis driver.

#include "analyze_flow.h"

#include <unordered_set>

#include "analyze.h"

namespace {

// Return-without-GoSub edges are recognised by this caption appearing inside the edge's condition
// text.
constexpr std::string_view kReturnWithoutGoSubCaption = "Return without an active GoSub";
constexpr std::string_view kReturnWithoutGoSubMessage =
    "Return may be reached without a matching active GoSub and raise runtime error 3; "
    "control-flow and path feasibility are not proven";

void report_findings(FlowGraph& graph, const Module& module,
                     std::vector<Diagnostic>& diagnostics) {
  // The Return nodes that may run without an active GoSub, in edge order.
  std::vector<uint64_t> findings;
  // The set removes repeats by source node, while findings keeps the order in which the Return
  // nodes were first seen on edges.
  std::unordered_set<uint64_t> reported_returns;
  for (const FlowEdge& edge : graph.edges) {
    if (!edge.condition ||
        edge.condition->find(kReturnWithoutGoSubCaption) == std::string::npos) {
      continue;
    }
    // Each Return node is reported once, however many such edges leave it.
    if (reported_returns.insert(edge.from).second) findings.push_back(edge.from);
  }
  for (uint64_t node : findings) {
    // An edge source outside the node list gets no diagnostic; the graph is marked incomplete
    // instead of being indexed past its end.
    if (node >= graph.nodes.size()) {
      graph.complete = false;
      continue;
    }
    diagnostics.push_back(make_diagnostic("VBA2123", Severity::Warning,
                                          std::string(kReturnWithoutGoSubMessage),
                                          module.source_name, graph.nodes[node].span));
  }
}

}  // namespace

// One budget serves every procedure of every module, so GoSub expansion in early procedures
// reduces what later ones can expand. Findings are reported before an undecided module clears
// complete, so its Returns are still reported.
std::vector<FlowGraph> build_procedure_flow_graphs(const std::vector<Module>& modules,
                                                   std::span<const uint8_t> compile_unknown_flags,
                                                   std::vector<Diagnostic>& diagnostics) {
  std::vector<FlowGraph> graphs;
  GoSubExpansionBudget budget;
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    const bool compile_unknown = conditional_compile_unknown(compile_unknown_flags, m);
    for (const Procedure& procedure : module.procedures) {
      FlowGraph graph = build_flow_graph(module.name, procedure, budget);
      report_findings(graph, module, diagnostics);
      if (compile_unknown) graph.complete = false;
      graphs.push_back(std::move(graph));
    }
  }
  return graphs;
}
