// Path enumeration and feasibility at scale.
//
// 1. One procedure of N sequential If blocks, N = 10, 100, 1,000 and 10,000,
//    plain and under On Error Resume Next: the time to build its graph
//    (which grows linearly with N) and the time to enumerate and judge its
//    paths within the default budget of 256 paths of at most 128 nodes
//    (which stays flat once the budget is spent), and the peak memory of a
//    child process that builds the graph, and of one that also enumerates.
// 2. A module of 1,000 such procedures of 10 If blocks each: building every
//    graph, and enumerating the project under its one budget.
//
// Usage: paths_bench [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_child.h"
#include "flow/analyze_paths.h"
#include "flow/paths.h"
#include "testing/test_interpreter.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A Sub of `blocks` If blocks, each testing and assigning a declared local.
std::string if_procedure(const std::string& name, size_t blocks, bool on_error) {
  std::string text = "Sub " + name + "()\r\nDim x As Integer, y As Integer\r\n";
  if (on_error) text += "On Error Resume Next\r\n";
  for (size_t i = 0; i < blocks; ++i) {
    const std::string n = std::to_string(i % 30'000);
    text += "If x > " + n + " Then\r\n  y = " + n + "\r\nEnd If\r\n";
  }
  return text + "End Sub\r\n";
}

std::vector<FlowGraph> build_graphs(const Module& module, bool on_error) {
  std::vector<FlowGraph> graphs;
  GoSubExpansionBudget expansion;
  ErrorStateBudget errors;
  for (const Procedure& procedure : module.procedures) {
    FlowGraph graph = build_flow_graph(module.name, procedure, expansion);
    if (on_error) model_error_handling(graph, false, errors);
    graphs.push_back(std::move(graph));
  }
  return graphs;
}

struct Timing {
  double build = 1e30;
  double enumerate = 1e30;
  size_t nodes = 0;
  size_t paths = 0;
  size_t infeasible = 0;
};

Timing time_project(const test_interpreter::Interpreted& project, bool on_error, int rounds) {
  const Module& module = project.project->modules.at(0);
  Timing timing;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const std::vector<FlowGraph> graphs = build_graphs(module, on_error);
    timing.build = std::min(timing.build, seconds_since(start));
    timing.nodes = 0;
    for (const FlowGraph& graph : graphs) timing.nodes += graph.nodes.size();

    const CallerBindings bindings;
    start = std::chrono::steady_clock::now();
    const ProjectPaths paths =
        enumerate_project_paths(graphs, *project.eval, project.records, bindings, 256, 128);
    timing.enumerate = std::min(timing.enumerate, seconds_since(start));
    timing.paths = paths.paths.size();
    timing.infeasible = static_cast<size_t>(
        std::count_if(paths.paths.begin(), paths.paths.end(), [](const ExecutionPath& p) {
          return p.feasibility == PathFeasibility::kInfeasibleConstantCondition;
        }));
  }
  return timing;
}

void report(const char* what, const std::string& source, bool on_error, int rounds) {
  const auto project =
      test_interpreter::interpreted({test_interpreter::module_unit("Paths", source)});
  const Timing t = time_project(*project, on_error, rounds);
  std::printf("%-34s %8zu nodes: build %.4f s, enumerate+judge %.4f s, %zu paths (%zu infeasible)\n",
              what, t.nodes, t.build, t.enumerate, t.paths, t.infeasible);
  const double build_peak = run_in_child([&] { build_graphs(project->project->modules.at(0), on_error); });
  const double all_peak = run_in_child([&] { time_project(*project, on_error, 1); });
  std::printf("%-34s peak: build %.1f MB, build+enumerate %.1f MB\n", "", build_peak, all_peak);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds <= 0) rounds = 3;
  for (bool on_error : {false, true}) {
    for (size_t blocks : {10, 100, 1'000, 10'000}) {
      const std::string what = std::to_string(blocks) + " If blocks" +
                               (on_error ? " under On Error" : "");
      report(what.c_str(), if_procedure("P", blocks, on_error), on_error, rounds);
    }
  }
  std::string module_text;
  for (size_t p = 0; p < 1'000; ++p) module_text += if_procedure("P" + std::to_string(p), 10, false);
  report("1,000 procedures of 10 If blocks", module_text, false, rounds);
  return 0;
}
