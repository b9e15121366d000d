// Placing data-flow facts on execution paths at scale.
//
// One procedure of 8 sequential If blocks (256 paths) followed by N
// assignments, N = 100, 1,000, 10,000 and 100,000, one write fact per
// assignment, on the paths as the driver enumerates them (at most 128 nodes
// long): the time of the placement pass, the peak memory of a child
// process that runs it, its records, truncation flag and unassociated count.
// Anchoring costs a step per node of the graph, so once the default budget
// of 2,000,000 steps is spent the pass stops and its time stops growing.
//
// Usage: path_facts_bench [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_child.h"
#include "dataflow/path_facts.h"
#include "flow/analyze_paths.h"
#include "testing/test_paths.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string procedure_text(size_t assignments) {
  std::string text = "Sub P()\r\nDim x As Integer, y As Integer\r\n";
  for (size_t i = 0; i < 8; ++i) {
    text += "If x > " + std::to_string(i) + " Then\r\n  y = " + std::to_string(i) + "\r\nEnd If\r\n";
  }
  for (size_t i = 0; i < assignments; ++i) text += "y = " + std::to_string(i % 30'000) + "\r\n";
  return text + "End Sub\r\n";
}

// One write fact per assignment node, spanning the node's statement.
std::vector<DataFlowCandidate> assignment_facts(const FlowGraph& graph) {
  std::vector<DataFlowCandidate> facts;
  for (const FlowNode& node : graph.nodes) {
    if (node.kind != "assignment") continue;
    DataFlowCandidate fact;
    fact.module = graph.module;
    fact.procedure = graph.procedure;
    fact.transfer = "assignment";
    fact.span = node.span;
    facts.push_back(std::move(fact));
  }
  return facts;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  for (size_t n : {100u, 1'000u, 10'000u, 100'000u}) {
    const test_paths::Graphs built = test_paths::graphs_of(procedure_text(n));
    const std::vector<DataFlowCandidate> facts = assignment_facts(built.graph("P"));
    const PathEnumerationResult paths =
        enumerate_procedure_paths(built.graph("P"), 256, 128, built.context("P"));
    double best = 1e9;
    PathPassResult<DataFlowPath> placed;
    for (int round = 0; round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      placed = compute_data_flow_paths(facts, built.graphs, paths.paths, 65'536, 2'000'000,
                                       false);
      best = std::min(best, seconds_since(start));
    }
    const double peak = run_in_child([&] {
      compute_data_flow_paths(facts, built.graphs, paths.paths, 65'536, 2'000'000, false);
    });
    std::printf("N=%-7zu paths %zu  pass 1 %.4f s  peak %.1f MB  records %zu  truncated %s  "
                "unassociated %llu\n",
                n, paths.paths.size(), best, peak, placed.records.size(),
                placed.truncated ? "true" : "false",
                static_cast<unsigned long long>(placed.unassociated_count));
  }
  return 0;
}
