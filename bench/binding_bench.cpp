// Call binding at scale, with the growth exponent between sizes (near 1
// when the work grows linearly):
//
// - N calls of one Function: binding, the argument checks and the function
//   results resolved through the callee, whose facts are built once;
// - N calls that leave two Optionals out, all into one record list (each
//   call's duplicate check must not read the records of the others);
// - a diamond of callee locals D levels deep (two locals per level, each
//   written from both of the level below): 2^D paths, linear work.
//
// Usage: binding_bench [largest N, default 20000]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyze.h"
#include "options.h"
#include "resolve_argument_checks.h"
#include "resolve_argument_inputs.h"
#include "resolve_binding.h"
#include "resolve_vocabulary.h"

namespace {

struct Project {
  std::vector<Module> modules;
  ProjectIndex index;
};

std::unique_ptr<Project> analyzed(std::vector<SourceUnit> units) {
  auto project = std::make_unique<Project>();
  Result<AnalysisResult> result =
      analyze_project(units, default_analysis_options(HostProfile::Unknown), std::nullopt,
                      kInputKindExportedText, {});
  if (result.ok()) project->modules = std::move(result.value().modules);
  project->index = build_project_index(project->modules);
  return project;
}

const Procedure& procedure_named(const Project& project, size_t m, std::string_view name) {
  for (const Procedure& p : project.modules.at(m).procedures) {
    if (p.name == name) return p;
  }
  std::fprintf(stderr, "no procedure %s\n", std::string(name).c_str());
  std::exit(1);
}

DataFlowCandidate assignment(std::string target, std::vector<std::string> inputs) {
  DataFlowCandidate record;
  record.module = "Lib";
  record.procedure = "F";
  record.target = std::move(target);
  record.inputs = std::move(inputs);
  record.transfer = std::string(DataFlowTransfer::kAssignment);
  return record;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls of F(a, b As Long, Optional c As Long) from Caller.
double calls_of_one_function(const Project& project, size_t calls) {
  const Procedure& callee = procedure_named(project, 1, "F");
  const Procedure& caller = procedure_named(project, 0, "Caller");
  const std::vector<DataFlowCandidate> writes = {assignment("t", {"a", "b"}),
                                                 assignment("F", {"t"})};
  const auto start = std::chrono::steady_clock::now();
  const CalleeFacts facts = build_callee_facts(project.index, 1, callee, writes);
  const std::vector<DataFlowCandidate> results = collect_matching_data_flows(writes, "Lib", "F");
  std::vector<Diagnostic> diagnostics;
  std::vector<DataFlowCandidate> out;
  const std::vector<std::string> arguments = {"x + 1", "n"};
  for (size_t i = 0; i < calls; ++i) {
    const SourceSpan span{i * 10, i * 10 + 8, static_cast<uint32_t>(i + 1), 1};
    const BindingResult binding = bind_arguments_checked(callee.parameters, arguments, false);
    const ArgumentCheckContext context{project.index, 0, &caller, 1, callee.name, callee.kind,
                                       "Main.bas", span, false};
    check_array_passed_byval(context, callee.parameters, binding.bindings, diagnostics);
    check_argument_coercions(context, callee.parameters, binding.bindings, diagnostics);
    ArgumentInputsByParameter inputs = {{0, {"x"}}, {1, {"n"}}};
    const ReturnContext returns{project.index, 0, &caller, "y"};
    append_function_returns(returns, facts, inputs, results,
                            DataFlowTransfer::kFunctionReturnCandidate, span, out);
  }
  const double seconds = seconds_since(start);
  if (out.size() != calls) std::fprintf(stderr, "unexpected record count %zu\n", out.size());
  return seconds;
}

double calls_omitting_optionals(const Project& project, size_t calls) {
  const Procedure& callee = procedure_named(project, 1, "F");
  const Procedure& caller = procedure_named(project, 0, "Caller");
  const std::vector<BoundArgument> bindings = {{0, "1"}, {1, "2"}};
  const ArgumentInputContext context{project.index, 0, &caller};
  OptionalRecordKeys made;
  std::vector<DataFlowCandidate> out;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < calls; ++i) {
    const SourceSpan span{i * 10, i * 10 + 8, static_cast<uint32_t>(i + 1), 1};
    collect_omitted_optional_inputs(context, "Lib.F", callee.parameters, bindings,
                                    DataFlowTransfer::kProcedureArgumentInputCandidate, span,
                                    made, out);
  }
  const double seconds = seconds_since(start);
  if (out.size() != 2 * calls) std::fprintf(stderr, "unexpected record count %zu\n", out.size());
  return seconds;
}

double diamond(size_t levels) {
  std::string code = "Function D(a, b)\r\n";
  std::vector<DataFlowCandidate> writes;
  for (size_t i = 0; i < levels; ++i) {
    code += "Dim l" + std::to_string(i) + ", m" + std::to_string(i) + "\r\n";
  }
  code += "End Function\r\n";
  for (size_t i = 0; i < levels; ++i) {
    const std::vector<std::string> below =
        i + 1 < levels
            ? std::vector<std::string>{"l" + std::to_string(i + 1), "m" + std::to_string(i + 1)}
            : std::vector<std::string>{"a", "b"};
    writes.push_back(assignment("l" + std::to_string(i), below));
    writes.push_back(assignment("m" + std::to_string(i), below));
  }
  auto project = analyzed({{"Lib.bas", code}});
  const Procedure& callee = procedure_named(*project, 0, "D");
  const CalleeFacts facts = build_callee_facts(project->index, 0, callee, writes);
  const ArgumentInputsByParameter inputs = {{0, {"p"}}, {1, {"q"}}};
  const std::vector<DataFlowCandidate> results = {assignment("D", {"l0", "m0"})};
  const ReturnContext context{project->index, 0, nullptr, "y"};
  std::vector<DataFlowCandidate> out;
  const auto start = std::chrono::steady_clock::now();
  constexpr int kRepeats = 1000;
  for (int r = 0; r < kRepeats; ++r) {
    out.clear();
    append_function_returns(context, facts, inputs, results,
                            DataFlowTransfer::kFunctionReturnCandidate, SourceSpan{}, out);
  }
  return seconds_since(start) / kRepeats;
}

void report(const char* what, const std::vector<size_t>& sizes,
            const std::vector<double>& seconds) {
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::printf("%-28s N=%-6zu %10.6f s", what, sizes[i], seconds[i]);
    if (i > 0 && seconds[i - 1] > 0 && seconds[i] > 0) {
      std::printf("  exponent %.2f", std::log(seconds[i] / seconds[i - 1]) /
                                         std::log(static_cast<double>(sizes[i]) /
                                                  static_cast<double>(sizes[i - 1])));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  if (largest < 2500) largest = 20000;
  auto project = analyzed(
      {{"Main.bas", "Sub Caller()\r\nDim x As Long, n As Long, y As Long\r\nEnd Sub\r\n"},
       {"Lib.bas",
        "Function F(a As Long, b As Long, Optional c As Long, Optional d)\r\nDim t As Long\r\n"
        "End Function\r\n"}});
  std::vector<size_t> sizes;
  for (size_t n = largest / 8; n <= largest; n *= 2) sizes.push_back(n);
  std::vector<double> calls;
  std::vector<double> optionals;
  for (size_t n : sizes) {
    calls.push_back(calls_of_one_function(*project, n));
    optionals.push_back(calls_omitting_optionals(*project, n));
  }
  report("calls of one function", sizes, calls);
  report("calls omitting optionals", sizes, optionals);
  const std::vector<size_t> depths = {4, 8, 16, 31};
  std::vector<double> diamonds;
  for (size_t d : depths) diamonds.push_back(diamond(d));
  report("diamond of locals (depth)", depths, diamonds);
  return 0;
}
