// Arguments followed across calls in generated call trees.
//
// L levels of W functions Fi_j(ByVal n As Integer, r As Integer), each with
// two If blocks on n (the second compares n with a cell), r = r + n, and one
// statement that adds the results of every function of the next level called
// with (n + 1, r); Main calls the first level with (k, r) after k = 1, so
// those arguments have values (a private Main: the host cannot start it, so
// no fault edges hide its paths); each function also reads a cell into a
// variable and writes a cell from two, for the worksheet value flows and
// predicates (the host is Excel), and sets one Class1 variable to another
// and calls Class1's Run through it, for the reaching definitions, aliases
// and alias dispatches. Each shape runs twice: as described, and with
// On Error Resume Next opening every second function (the error paths'
// callers that handle errors). For each (L, W) the whole analysis runs under the
// default limits; then each path pass runs again on its results, in the
// driver's order, and is timed alone. Each function's result is the sum of
// the next level's results, so return paths and their chains multiply by W
// per level. Reported per pass: records, truncation
// flag (for the predicates, the unassociated count) and time; for the path
// phase, the sum of those times and the peak memory of a child that runs
// every pass once; overall: analysis time, peak memory of a child process
// that analyses and writes the document, and the document size.
//
// Usage: interprocedural_bench [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/options.h"
#include "bench_child.h"
#include "dataflow/data_access_flows.h"
#include "dataflow/interprocedural.h"
#include "dataflow/interprocedural_byref.h"
#include "dataflow/interprocedural_errors.h"
#include "dataflow/interprocedural_returns.h"
#include "dataflow/path_aliases.h"
#include "dataflow/path_facts.h"
#include "dataflow/path_value_flows.h"
#include "driver/analyze.h"
#include "flow/analyze_paths.h"
#include "report/report.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string function_name(size_t level, size_t index) {
  return "F" + std::to_string(level) + "_" + std::to_string(index);
}

// The calls of every function of `level` with (n + 1, r), added up.
std::string level_calls(size_t level, size_t width, std::string_view first_argument) {
  std::string text;
  for (size_t k = 0; k < width; ++k) {
    if (k != 0) text += " + ";
    text += function_name(level, k) + "(" + std::string(first_argument) + ", r)";
  }
  return text;
}

// Path aliases: each function sets one Class1 variable to another and
// calls a member through it (Class1 holds Run).
constexpr std::string_view kAliasAndMemberCall =
    "Dim c As Class1, d As Class1\r\nSet c = d\r\nc.Run n\r\n";
// Worksheet value flows: a cell read into a variable and a cell written from
// two (the second If's test reads a cell too, for the predicates).
constexpr std::string_view kWorksheetAccesses =
    "Dim v As Integer\r\nv = Cells(n, 1)\r\nCells(n, 2) = v + r\r\n";
const SourceUnit kAliasClass{"Class1.cls",
                             "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n"
                             "Attribute VB_Name = \"Class1\"\r\nPublic Sub Run(n)\r\nEnd Sub\r\n"};

std::string call_tree(size_t levels, size_t width, bool resume_next) {
  // Main passes a constant to the first level.
  std::string text = "Attribute VB_Name = \"Module1\"\r\n";
  text += "Private Sub Main()\r\nDim r As Integer, k As Integer\r\nk = 1\r\nr = 0\r\nr = " +
          level_calls(0, width, "k") +
          "\r\nEnd Sub\r\n";
  for (size_t i = 0; i < levels; ++i) {
    for (size_t j = 0; j < width; ++j) {
      const std::string name = function_name(i, j);
      text += "Function " + name + "(ByVal n As Integer, r As Integer) As Integer\r\n";
      if (resume_next && (i * width + j) % 2 == 1) text += "On Error Resume Next\r\n";
      text += "If n > 2 Then\r\nr = r + 1\r\nEnd If\r\n";
      text += "If n = Cells(1, 1) Then\r\nr = r - 1\r\nEnd If\r\n";
      text += "r = r + n\r\n";
      text += kWorksheetAccesses;
      text += kAliasAndMemberCall;
      text += name + " = ";
      text += i + 1 == levels ? std::string("n") : level_calls(i + 1, width, "n + 1");
      text += "\r\nEnd Function\r\n";
    }
  }
  return text;
}

// One path pass: the records and flag of the analysis's own run, and the
// pass alone.
struct PathPass {
  const char* name;
  size_t records;
  std::string flag;
  std::function<void()> run;
};

std::string flag(bool truncated) { return truncated ? "truncated true" : "truncated false"; }

template <typename Pass>
double best_time(int rounds, Pass&& pass) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  const ContainerLimits& limits = options.limits;
  struct Shape {
    size_t levels;
    size_t width;
  };
  for (const bool resume_next : {false, true})
  for (const Shape shape : {Shape{2, 2}, Shape{4, 5}, Shape{6, 10}, Shape{8, 10}, Shape{6, 20}}) {
    const std::vector<SourceUnit> units = {
        SourceUnit{"Module1.bas", call_tree(shape.levels, shape.width, resume_next)},
        kAliasClass};
    std::optional<AnalysisResult> result;
    const double analysis = best_time(rounds, [&] {
      Result<AnalysisResult> analysed =
          analyze_project(units, options, std::nullopt, kInputKindExportedText, {});
      if (!analysed) {
        std::fprintf(stderr, "analysis failed: %s\n", analysed.error().c_str());
        std::exit(1);
      }
      result.emplace(analysed.take());
    });
    const AnalysisResult& r = *result;
    size_t document_size = 0;
    const double peak = run_in_child([&] {
      Result<AnalysisResult> analysed =
          analyze_project(units, options, std::nullopt, kInputKindExportedText, {});
      document_size = write_analysis_json(analysed.value(), nullptr, true).size();
      std::printf("L=%zu W=%zu%s document %.1f MB\n", shape.levels, shape.width,
                  resume_next ? " (On Error Resume Next)" : "",
                  static_cast<double>(document_size) / 1e6);
    });

    // The passes again, alone, on the analysis's own inputs, in the
    // driver's order; the path phase's time is their sum, and its peak
    // memory that of a child that runs each once after the analysis.
    const ProjectIndex index = build_project_index(r.modules);
    const EvalProject project = build_eval_project(index, std::nullopt, r.project_facts);
    const CallRecords calls = build_call_records(r.calls);
    const CallerBindings constants =
        compute_parameter_constants(project, r.calls, limits.max_interprocedural_steps);
    // The return compositions of two return paths come first; the chains
    // are appended to them.
    std::vector<ReturnComposition> pairs;
    for (const ReturnComposition& composition : r.interprocedural_return_compositions) {
      if (composition.depth == 2) pairs.push_back(composition);
    }
    size_t valued = 0;
    for (const ReturnPath& path : r.interprocedural_return_paths) {
      valued += path.resolved_return_value.has_value();
    }
    for (const ReturnComposition& composition : r.interprocedural_return_compositions) {
      valued += composition.resolved_return_value.has_value();
    }
    const std::vector<PathPass> passes = {
        {"data-flow paths", r.data_flow_paths.size(), flag(r.data_flow_paths_truncated),
         [&] {
           compute_data_flow_paths(r.data_flow_candidates, r.control_flow, r.paths,
                                   limits.max_data_flow_paths, limits.max_data_flow_steps, false);
         }},
        {"data flow", r.interprocedural_data_flow_paths.size(),
         flag(r.interprocedural_data_flow_paths_truncated),
         [&] {
           compose_interprocedural_data_flow_paths(r.modules, r.data_flow_candidates,
                                                   r.data_flow_paths, r.paths,
                                                   limits.max_interprocedural_records,
                                                   limits.max_interprocedural_steps);
         }},
        {"values", r.interprocedural_argument_value_paths.size(),
         flag(r.interprocedural_argument_value_paths_truncated),
         [&] {
           compose_argument_value_paths(project, calls, r.data_flow_candidates,
                                        r.data_flow_paths, r.control_flow, r.paths, constants,
                                        limits.max_interprocedural_records,
                                        limits.max_interprocedural_steps);
         }},
        {"compositions", r.interprocedural_argument_composition_paths.size(),
         flag(r.interprocedural_argument_composition_paths_truncated),
         [&] {
           compose_argument_composition_paths(project, r.interprocedural_argument_value_paths,
                                              r.control_flow, r.paths, calls, constants,
                                              limits.max_interprocedural_records,
                                              limits.max_interprocedural_steps);
         }},
        {"return paths", r.interprocedural_return_paths.size(),
         flag(r.interprocedural_return_paths_truncated),
         [&] {
           compose_return_paths(project, r.data_flow_candidates, r.data_flow_paths, r.paths,
                                limits.max_interprocedural_records,
                                limits.max_interprocedural_steps);
         }},
        {"return pairs", pairs.size(), flag(r.interprocedural_return_compositions_truncated),
         [&] {
           compose_return_compositions(project, r.interprocedural_return_paths,
                                       r.data_flow_candidates, r.paths,
                                       limits.max_interprocedural_records,
                                       limits.max_interprocedural_steps);
         }},
        // Appends to a copy of the pairs, made inside the timing.
        {"return chains", r.interprocedural_return_compositions.size() - pairs.size(),
         flag(r.interprocedural_return_compositions_truncated),
         [&] {
           std::vector<ReturnComposition> compositions = pairs;
           extend_return_composition_chains(project, r.interprocedural_return_paths,
                                            compositions, r.data_flow_candidates, r.paths,
                                            limits.max_interprocedural_records,
                                            limits.max_interprocedural_steps);
         }},
        // Changes copies of both lists in place, made inside the timing;
        // its records are the values it found.
        {"return values", valued, flag(r.interprocedural_return_paths_truncated),
         [&] {
           std::vector<ReturnPath> returns = r.interprocedural_return_paths;
           std::vector<ReturnComposition> compositions = r.interprocedural_return_compositions;
           resolve_return_values_from_argument_snapshots(
               project, returns, compositions, r.data_flow_candidates, r.paths,
               r.interprocedural_argument_value_paths, limits.max_interprocedural_steps);
         }},
        {"byref writes", r.interprocedural_byref_write_paths.size(),
         flag(r.interprocedural_byref_write_paths_truncated),
         [&] {
           compose_byref_write_paths(index, r.data_flow_candidates, r.data_flow_paths, r.paths,
                                     limits.max_interprocedural_records,
                                     limits.max_interprocedural_steps);
         }},
        {"byref values", r.interprocedural_byref_value_paths.size(),
         flag(r.interprocedural_byref_value_paths_truncated),
         [&] {
           compose_byref_value_paths(project, r.data_flow_candidates,
                                     r.interprocedural_argument_value_paths,
                                     r.interprocedural_byref_write_paths, r.paths,
                                     limits.max_interprocedural_records,
                                     limits.max_interprocedural_steps);
         }},
        {"error paths", r.interprocedural_error_paths.size(),
         flag(r.interprocedural_error_paths_truncated),
         [&] {
           compose_error_paths(index, r.calls, r.entry_points, r.control_flow, r.paths,
                               limits.max_interprocedural_records,
                               limits.max_interprocedural_steps);
         }},
        {"access paths", r.data_access_paths.size(), flag(r.data_access_paths_truncated),
         [&] {
           to_data_access_paths(build_data_access_paths(r.data_access_candidates, r.control_flow,
                                                        r.paths, limits.max_data_flow_paths,
                                                        limits.max_data_flow_steps)
                                    .records);
         }},
        {"value flows", r.path_value_flows.size(), flag(r.path_value_flows_truncated),
         [&] {
           compute_path_value_flows(r.modules, r.data_flow_candidates, r.data_flow_paths,
                                    limits.max_interprocedural_records,
                                    limits.max_interprocedural_steps);
         }},
        {"aliases", r.path_aliases.size(), flag(r.path_aliases_truncated),
         [&] {
           compute_path_aliases(r.data_flow_candidates, r.data_flow_paths,
                                limits.max_interprocedural_records,
                                limits.max_interprocedural_steps);
         }},
        {"dispatches", r.path_alias_dispatches.size(), flag(r.path_alias_dispatches_truncated),
         [&] {
           compute_path_alias_dispatches(index, r.calls, r.data_flow_candidates,
                                         r.data_flow_paths, r.paths, r.path_aliases,
                                         limits.max_interprocedural_records,
                                         limits.max_interprocedural_steps);
         }},
        {"access flows", r.data_access_value_flows.size(),
         flag(r.data_access_value_flows_truncated),
         [&] {
           compute_data_access_value_flows(r.data_access_candidates, r.data_flow_candidates,
                                           r.data_access_paths, r.data_flow_paths,
                                           limits.max_access_flow_records,
                                           limits.max_access_flow_steps);
         }},
        // Never truncated: the count of reads it could not associate instead.
        {"predicates", r.data_access_predicates.size(),
         "unassociated " + std::to_string(r.data_access_predicate_unassociated_count),
         [&] {
           compute_data_access_predicates(r.data_access_candidates, r.control_flow, r.paths,
                                          r.data_access_paths);
         }},
    };
    std::printf(
        "L=%zu W=%zu%s functions %zu paths %zu (%s) analysis %.3f s  peak %.1f MB\n",
        shape.levels, shape.width, resume_next ? " (On Error Resume Next)" : "",
        shape.levels * shape.width, r.paths.size(),
        flag(r.path_enumeration_truncated).c_str(), analysis, peak);
    double phase_time = 0;
    for (const PathPass& pass : passes) {
      const double seconds = best_time(rounds, pass.run);
      phase_time += seconds;
      std::printf("  %-16s %6zu records  %-16s %.4f s\n", pass.name, pass.records,
                  pass.flag.c_str(), seconds);
    }
    const double phase_peak = run_in_child([&] {
      for (const PathPass& pass : passes) pass.run();
    });
    std::printf("  path phase %.4f s  peak %.1f MB\n", phase_time, phase_peak);
  }
  return 0;
}
