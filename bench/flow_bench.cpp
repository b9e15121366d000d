// Flow graphs at scale.
//
// 1. One procedure of 10,000, 20,000 and 40,000 statements (assignments,
//    If blocks, loops, Select Case, labels and GoTo): the time to build its
//    graph, which should double with the statement count.
// 2. A module of copies of a two-line procedure whose On...GoSub targets call
//    each other, each copy asking for the largest unfolding one procedure may
//    have: the whole analysis document of 1 and of 1,000 copies, with its
//    time, size and peak memory (each run in a child process of its own, so
//    each peak is that run's alone). The project-wide unfolding budget keeps
//    1,000 copies near the cost of a few.
// 3. The same module with On Error Resume Next in front of each copy's body:
//    each walk of the error-handling model meets a new stack of pending
//    returns on every route and runs to its limit, until the project-wide
//    budget of error states is spent; 1 and 1,000 copies.
// 4. One procedure entered by the host, of 2,000 faultable statements (with
//    and without On Error Resume Next): the time of its error-handling walk
//    and the edges it adds, in a child process for the peak memory.
//
// Usage: flow_bench [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_child.h"
#include "bench_document.h"
#include "flow/flow.h"
#include "syntax/parser_module.h"

namespace {

// A Sub whose body has about `statements` statements.
std::string long_procedure(size_t statements) {
  std::string text = "Attribute VB_Name = \"Long\"\r\nSub Long()\r\n";
  size_t count = 0;
  for (size_t block = 0; count < statements; ++block) {
    const std::string n = std::to_string(block);
    text += "L" + n + ":\r\n";
    text += "  x = x + " + n + "\r\n";
    text += "  If x > " + n + " Then\r\n    y = 1\r\n  ElseIf x < 0 Then\r\n    y = 2\r\n  End If\r\n";
    text += "  For i = 1 To 3\r\n    If i = 2 Then Exit For\r\n  Next i\r\n";
    text += "  Select Case y\r\n    Case 1, 2\r\n      z = 1\r\n    Case Else\r\n      z = 2\r\n"
            "  End Select\r\n";
    text += "  Do While z < 3\r\n    z = z + 1\r\n  Loop\r\n";
    text += "  If z = 7 Then GoTo L" + n + "\r\n";
    count += 13;
  }
  text += "End Sub\r\n";
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bench_long_procedures(int rounds) {
  for (size_t statements : {10'000, 20'000, 40'000}) {
    const std::string text = long_procedure(statements);
    const Module module = parse_module("Long", "Long.bas", text, 100'000'000, 512);
    double best = 1e30;
    size_t nodes = 0;
    size_t edges = 0;
    for (int round = 0; round < rounds; ++round) {
      GoSubExpansionBudget budget;
      const auto start = std::chrono::steady_clock::now();
      const FlowGraph graph = build_flow_graph("Long", module.procedures.at(0), budget);
      best = std::min(best, seconds_since(start));
      nodes = graph.nodes.size();
      edges = graph.edges.size();
    }
    std::printf("%6zu statements: %7zu nodes, %7zu edges, best %.4f s (%.1f ns per node)\n",
                statements, nodes, edges, best, best * 1e9 / static_cast<double>(nodes));
  }
}

void bench_gosub_fan_out(int rounds, bool on_error) {
  for (size_t copies : {1, 1'000}) {
    std::string text = "Attribute VB_Name = \"FanOut\"\r\n";
    for (size_t i = 0; i < copies; ++i) {
      text += "Sub P" + std::to_string(i) + "()\r\n";
      if (on_error) text += "On Error Resume Next\r\n";
      text += "L1: On k GoSub L1, L2\r\nL2: On k GoSub L1, L2\r\nEnd Sub\r\n";
    }
    const std::vector<SourceUnit> units{SourceUnit{"FanOut.bas", text}};
    bench_document::Measurement m;
    if (!bench_document::measure(units, true, rounds, &m)) {
      std::fprintf(stderr, "measurement failed\n");
      std::exit(1);
    }
    std::printf("%5zu copies%s (%6zu bytes of source): best %.3f s, document %.1f MB, peak %.1f MB\n",
                copies, on_error ? " with On Error" : "", text.size(), m.seconds,
                m.document_bytes / 1e6, m.peak_kib / 1024.0);
  }
}

void bench_host_entry(int rounds) {
  for (bool on_error : {false, true}) {
    std::string text = "Sub Main()\r\n";
    if (on_error) text += "On Error Resume Next\r\n";
    for (size_t i = 0; i < 2'000; ++i) {
      text += i % 4 == 3 ? "If x > " + std::to_string(i) + " Then y = 1\r\n"
                         : "x = x + " + std::to_string(i) + "\r\n";
    }
    text += "End Sub\r\n";
    const Module module = parse_module("Host", "Host.bas", text, 100'000'000, 512);
    const double peak = run_in_child([&] {
      double best = 1e30;
      size_t added = 0;
      uint64_t states = 0;
      for (int round = 0; round < rounds; ++round) {
        GoSubExpansionBudget expansion;
        FlowGraph graph = build_flow_graph("Host", module.procedures.at(0), expansion);
        const size_t before = graph.edges.size();
        ErrorStateBudget budget;
        const auto start = std::chrono::steady_clock::now();
        model_error_handling(graph, true, budget);
        best = std::min(best, seconds_since(start));
        added = graph.edges.size() - before;
        states = kErrorStateBudget - budget.remaining;
      }
      std::printf("host entry of 2,000 statements%s: %zu edges added, %llu states, best %.4f s\n",
                  on_error ? " with On Error Resume Next" : "", added,
                  static_cast<unsigned long long>(states), best);
    });
    std::printf("  peak %.1f MB\n", peak);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds <= 0) rounds = 3;
  bench_long_procedures(rounds);
  bench_gosub_fan_out(rounds, false);
  bench_gosub_fan_out(rounds, true);
  bench_host_entry(rounds);
  return 0;
}
