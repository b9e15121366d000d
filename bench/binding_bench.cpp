// Call binding at scale, with the growth exponent between sizes (near 1
// when the work grows linearly):
//
// - N calls of one Function, each bound, checked, its argument records
//   collected and its result resolved through build_callee_context: the
//   caller's scope table and the callee's writes and locals are built once
//   for all N calls;
// - N calls that leave two Optionals out, all into one record list (each
//   call's duplicate check must not read the records of the others);
// - a diamond of callee locals D levels deep (two locals per level, each
//   assigned from both of the level below): 2^D paths, linear work.
//
// Usage: binding_bench [largest N, default 20000]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resolve/resolve_argument_checks.h"
#include "resolve/resolve_argument_inputs.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_vocabulary.h"
#include "resolve/resolve_writes.h"
#include "testing/test_project.h"

namespace {

using test_project::Project;

const Procedure& procedure_named(const Project& project, size_t m, std::string_view name) {
  for (const Procedure& p : project.modules.at(m).procedures) {
    if (p.name == name) return p;
  }
  std::fprintf(stderr, "no procedure %s\n", std::string(name).c_str());
  std::exit(1);
}

// The write records of every procedure, as the pass records them before
// its token walk.
std::vector<DataFlowCandidate> project_writes(ArgumentInputTables& tables,
                                              const Project& project) {
  std::vector<DataFlowCandidate> out;
  for (size_t m = 0; m < project.modules.size(); ++m) {
    for (const Procedure& p : project.modules[m].procedures) {
      collect_write_sites(project.modules[m], p, p.statements, tables.scope_table(m, p), out);
    }
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

SourceSpan call_span(size_t i) {
  return SourceSpan{i * 10, i * 10 + 8, static_cast<uint32_t>(i + 1), 1};
}

// y = F(x + 1, n) from Caller, F(a, b, Optional c, Optional d) of Lib.
double calls_of_one_function(const Project& project, size_t calls) {
  const Procedure& callee = procedure_named(project, 1, "F");
  const Procedure& caller = procedure_named(project, 0, "Caller");
  const std::vector<std::string> arguments = {"x + 1", "n"};
  const auto start = std::chrono::steady_clock::now();
  ArgumentInputTables tables(project.index);
  std::vector<DataFlowCandidate> out = project_writes(tables, project);
  const size_t writes = out.size();
  std::vector<Diagnostic> diagnostics;
  const ArgumentInputContext inputs{project.index, 0, &caller};
  const ReturnContext returns{project.index, 0, &caller, "y"};
  for (size_t i = 0; i < calls; ++i) {
    const SourceSpan span = call_span(i);
    const BindingResult binding = bind_arguments_checked(callee.parameters, arguments, false);
    const ArgumentCheckContext check{project.index, 0, &caller, 1, callee.name, callee.kind,
                                     "Main.bas", span, false};
    check_array_passed_byval(check, callee.parameters, binding.bindings, diagnostics);
    check_argument_coercions(check, callee.parameters, binding.bindings, diagnostics);
    collect_argument_inputs(tables, inputs, "Lib.F", callee.parameters, binding.bindings,
                            DataFlowTransfer::kProcedureArgumentInputCandidate, span, out);
    const std::vector<DataFlowCandidate> results =
        collect_matching_data_flows(tables.function_results, out, "Lib", "F");
    build_callee_context(tables, returns, 1, callee, binding.bindings, results, span, out);
  }
  const double seconds = seconds_since(start);
  // Per call: two argument records, two Optional records, one result.
  if (out.size() != writes + 5 * calls) {
    std::fprintf(stderr, "unexpected record count %zu\n", out.size() - writes);
  }
  return seconds;
}

// F(1, 2) from Caller at N sites: two Optional records each, one list.
double calls_omitting_optionals(const Project& project, size_t calls) {
  const Procedure& callee = procedure_named(project, 1, "F");
  const Procedure& caller = procedure_named(project, 0, "Caller");
  const std::vector<BoundArgument> bindings = {{0, "1"}, {1, "2"}};
  const ArgumentInputContext context{project.index, 0, &caller};
  const auto start = std::chrono::steady_clock::now();
  ArgumentInputTables tables(project.index);
  std::vector<DataFlowCandidate> out;
  for (size_t i = 0; i < calls; ++i) {
    collect_argument_inputs(tables, context, "Lib.F", callee.parameters, bindings,
                            DataFlowTransfer::kProcedureArgumentInputCandidate, call_span(i),
                            out);
  }
  const double seconds = seconds_since(start);
  if (out.size() != 2 * calls) std::fprintf(stderr, "unexpected record count %zu\n", out.size());
  return seconds;
}

// One call of D(p, q) whose result is l0 + m0, each l_i and m_i assigned
// l_{i+1} + m_{i+1}, the last level a + b; per call (the tables fresh, so
// the callee's facts are built each time).
double diamond(size_t levels) {
  auto l = [](size_t i) { return "l" + std::to_string(i); };
  auto m = [](size_t i) { return "m" + std::to_string(i); };
  std::string code = "Function D(a, b)\r\n";
  for (size_t i = 0; i < levels; ++i) code += "Dim " + l(i) + ", " + m(i) + "\r\n";
  for (size_t i = levels; i-- > 0;) {
    const std::string below = i + 1 < levels ? l(i + 1) + " + " + m(i + 1) : "a + b";
    code += l(i) + " = " + below + "\r\n" + m(i) + " = " + below + "\r\n";
  }
  code += "D = l0 + m0\r\nEnd Function\r\nSub Caller()\r\nDim p, q, y\r\nEnd Sub\r\n";
  auto project = test_project::analyzed({{"Lib.bas", code}});
  const Procedure& callee = procedure_named(*project, 0, "D");
  const Procedure& caller = procedure_named(*project, 0, "Caller");
  const std::vector<BoundArgument> bindings = {{0, "p"}, {1, "q"}};
  const ReturnContext context{project->index, 0, &caller, "y"};
  constexpr int kRepeats = 200;
  std::vector<DataFlowCandidate> out;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRepeats; ++r) {
    ArgumentInputTables tables(project->index);
    out = project_writes(tables, *project);
    const std::vector<DataFlowCandidate> results =
        collect_matching_data_flows(tables.function_results, out, "Lib", "D");
    build_callee_context(tables, context, 0, callee, bindings, results, SourceSpan{}, out);
  }
  const double seconds = seconds_since(start) / kRepeats;
  if (out.empty() || out.back().inputs != std::vector<std::string>{"p", "q"}) {
    std::fprintf(stderr, "unexpected diamond result\n");
  }
  return seconds;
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
  auto project = test_project::analyzed(
      {{"Main.bas", "Sub Caller()\r\nDim x As Long, n As Long, y As Long\r\nEnd Sub\r\n"},
       {"Lib.bas",
        "Function F(a As Long, b As Long, Optional c As Long, Optional d)\r\nDim t As Long\r\n"
        "t = a + b\r\nIf c > 0 Then t = t * c\r\nF = t\r\nEnd Function\r\n"}});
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
