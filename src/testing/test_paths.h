#pragma once
// Test and benchmark helper: a small analysed project with the flow graph of
// each procedure, the contexts path enumeration judges them in, and paths
// written as short texts. Included only by tests and benchmarks.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flow/paths.h"
#include "testing/test_interpreter.h"

namespace test_paths {

// Module1 (a standard module) holding `body`, with its graphs.
struct Graphs {
  std::unique_ptr<test_interpreter::Interpreted> project;
  std::vector<FlowGraph> graphs;  // module order, then procedure order
  CallerBindings bindings;

  const FlowGraph& graph(std::string_view procedure) const {
    for (const FlowGraph& g : graphs) {
      if (g.procedure == procedure) return g;
    }
    throw std::runtime_error("no graph " + std::string(procedure));
  }
  EvalContext context(std::string_view procedure) const {
    EvalContext context = project->context("Module1", procedure);
    context.caller_bindings = &bindings;
    return context;
  }
};

inline Graphs graphs_of(std::string_view body, std::vector<CallResolution> calls = {}) {
  Graphs built;
  built.project = test_interpreter::interpreted(
      {test_interpreter::module_unit("Module1", body)}, std::move(calls));
  GoSubExpansionBudget budget;
  for (const Module& module : built.project->project->modules) {
    for (const Procedure& procedure : module.procedures) {
      built.graphs.push_back(build_flow_graph(module.name, procedure, budget));
    }
  }
  return built;
}

// A path of Module1's procedure as enumeration records one that reaches the
// exit of a complete graph, for passes that read paths made by hand.
inline ExecutionPath recorded_path(std::vector<uint64_t> nodes,
                                   std::vector<std::string> conditions = {},
                                   std::string procedure = "P") {
  ExecutionPath p;
  p.module = "Module1";
  p.procedure = std::move(procedure);
  p.nodes = std::move(nodes);
  p.conditions = std::move(conditions);
  p.stop_reason = PathStopReason::kExit;
  p.feasibility = PathFeasibility::kNotChecked;
  p.complete = true;
  return p;
}

// "0>2>1 exit" per path, the feasibility appended when infeasible.
inline std::string describe(const ExecutionPath& path) {
  std::string text;
  for (uint64_t node : path.nodes) {
    if (!text.empty()) text += ">";
    text += std::to_string(node);
  }
  text += " " + path.stop_reason;
  if (path.feasibility != PathFeasibility::kNotChecked) text += " " + path.feasibility;
  if (path.complete) text += " complete";
  return text;
}
inline std::vector<std::string> describe(const std::vector<ExecutionPath>& paths) {
  std::vector<std::string> out;
  for (const ExecutionPath& path : paths) out.push_back(describe(path));
  return out;
}

// The feasibility of the first path through the procedure that takes an
// edge with this condition.
inline std::string feasibility_with(const Graphs& built, std::string_view procedure,
                                    std::string_view condition) {
  const PathEnumerationResult found =
      enumerate_procedure_paths(built.graph(procedure), 256, 128, built.context(procedure));
  for (const ExecutionPath& path : found.paths) {
    for (const std::string& c : path.conditions) {
      if (c == condition) return std::string(path.feasibility);
    }
  }
  return "no such path";
}

}  // namespace test_paths
