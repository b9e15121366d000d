/*
 * Checks the argument-input and function-result records of bound calls on small analyzed
 * one-module projects. Each run builds fresh ArgumentInputTables and first records the write sites
 * of every procedure of module 0 through them. It then notes the record count, so that only the
 * records the call step appends are compared. `show` flattens those appended records into one
 * string per case, so a whole expectation reads as one line. Callers and callees are looked up by
 * name, and also by kind where a Property Get and a Property Let share a name.
 */
#include "resolve_callee_context.h"

#include <gtest/gtest.h>

#include "resolve_vocabulary.h"
#include "resolve_writes.h"
#include "test_project.h"

namespace {

// Returns the first procedure of module `m` with that name, or nullptr if none matches. An empty
// `kind` matches any kind, so a Get and a Let of one name need `kind` to tell them apart.
const Procedure* find_procedure(const test_project::Project& project, size_t m,
                                std::string_view name, std::string_view kind = {}) {
  for (const Procedure& p : project.modules.at(m).procedures) {
    if (p.name == name && (kind.empty() || p.kind == kind)) return &p;
  }
  return nullptr;
}

// Joins with a bare comma, so inputs {x, a} read "x,a"; an empty list gives an empty string.
std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ",";
    out += t;
  }
  return out;
}

// "transfer target [slot] {value} <- inputs" per record from `from` on.
std::string show(const std::vector<DataFlowCandidate>& records, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < records.size(); ++i) {
    const DataFlowCandidate& r = records[i];
    if (!out.empty()) out += " | ";
    out += r.transfer + " " + r.target;
    // The slot and value parts are printed only when present, and " <- " only when there are
    // inputs, so a record with none of them reads just "transfer target".
    if (r.argument_slot_index) out += " [" + std::to_string(*r.argument_slot_index) + "]";
    if (r.value_expression) out += " {" + *r.value_expression + "}";
    if (!r.inputs.empty()) out += " <- " + join(r.inputs);
  }
  return out;
}

// The write records of every procedure of module 0, as the pass records
// them before its token walk.
std::vector<DataFlowCandidate> module_writes(ArgumentInputTables& tables,
                                             const test_project::Project& project) {
  std::vector<DataFlowCandidate> out;
  for (const Procedure& p : project.modules[0].procedures) {
    // Goes through tables.scope_table, so the scope tables the call step later asks for are
    // already built in these same tables.
    collect_write_sites(project.modules[0], p, p.statements, tables.scope_table(0, p), out);
  }
  return out;
}

// The whole record list, plus the index where the call step's own records begin; show(out,
// first_new) skips the module's write records.
struct InputsRun {
  std::vector<DataFlowCandidate> out;
  size_t first_new = 0;
};

// collect_argument_inputs for the call of `callee` with `arguments` inside
// the caller, after the module's write records.
InputsRun run_inputs(const test_project::Project& project, std::string_view callee_name,
                     const Procedure* caller, std::vector<std::string> arguments) {
  // Fresh tables for each run, so no scope table, callee facts or Optional record keys carry over
  // from one case to the next.
  ArgumentInputTables tables(project.index);
  InputsRun run;
  run.out = module_writes(tables, project);
  run.first_new = run.out.size();
  const Procedure* callee = find_procedure(project, 0, callee_name);
  EXPECT_NE(callee, nullptr);
  const BindingResult binding = bind_arguments_checked(callee->parameters, arguments, false);
  const ArgumentInputContext context{project.index, 0, caller};
  // The callee text is built as "Module1." plus the callee's name, which is the prefix every
  // expected target carries, as in Module1.P.v.
  collect_argument_inputs(tables, context, "Module1." + callee->name, callee->parameters,
                          binding.bindings, DataFlowTransfer::kProcedureArgumentInputCandidate,
                          SourceSpan{40, 50, 7, 3}, run.out);
  return run;
}

TEST(CollectArgumentInputs, ArgumentRecordsAndNestedReturns) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Sub P(ParamArray v())\nEnd Sub\nSub S(n)\nEnd Sub\n"
        "Sub Foo(p)\nEnd Sub\nFunction G(q)\nG = q\nEnd Function\n"
        "Sub Caller()\nDim x, a\nEnd Sub\n"}});
  const Procedure* caller = find_procedure(*project, 0, "Caller");
  // P takes a ParamArray, so its three arguments give three records with slots 0, 1 and 2, and " 2
  // " shows trimmed as {2}. The lone literal passed to S gives no record at all. "x + a" gives one
  // record that reads both names. G(a) passed to Foo gives the argument record plus a nested
  // function-return record, and both have the input a.
  struct Case {
    const char* callee;
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {"P", {"1", "x", " 2 "},
       "procedure_argument_input_candidate Module1.P.v [0] {1} | "
       "procedure_argument_input_candidate Module1.P.v [1] {x} <- x | "
       "procedure_argument_input_candidate Module1.P.v [2] {2}"},
      {"S", {"5"}, ""},
      {"S", {"x + a"}, "procedure_argument_input_candidate Module1.S.n <- x,a"},
      {"Foo", {"G(a)"},
       "procedure_argument_input_candidate Module1.Foo.p <- a | "
       "nested_function_argument_return_candidate Module1.Foo.p <- a"},
  };
  for (const Case& c : cases) {
    const InputsRun run = run_inputs(*project, c.callee, caller, c.arguments);
    // The streamed callee and arguments name the failing case.
    EXPECT_EQ(show(run.out, run.first_new), c.expected) << c.callee << " " << join(c.arguments);
    for (size_t i = run.first_new; i < run.out.size(); ++i) {
      EXPECT_EQ(run.out[i].module, "Module1");
      EXPECT_EQ(run.out[i].procedure, std::optional<std::string>("Caller"));
      EXPECT_EQ(run.out[i].span.start, 40u);  // the call site's, nested records too
    }
  }
}

// A call in a Property Let is read with the Let's own names: its local
// array G makes G(1) an element, not a call of the Function G.
TEST(CollectArgumentInputs, CallerIsTheProcedureItselfNotTheFirstOfItsName) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Sub Foo(p)\nEnd Sub\nFunction G(q)\nG = q\nEnd Function\n"
        "Property Get Value()\nEnd Property\n"
        "Property Let Value(ByVal n)\nDim G(3)\nEnd Property\n"}});
  // The Get declares no G, so G(1) is a call of the Function G. The argument gets only a nested
  // return record, and it has no inputs because the literal 1 reads no name.
  const InputsRun in_get =
      run_inputs(*project, "Foo", find_procedure(*project, 0, "Value", "Property Get"), {"G(1)"});
  EXPECT_EQ(show(in_get.out, in_get.first_new),
            "nested_function_argument_return_candidate Module1.Foo.p");
  // Same text in the Let: one argument record with the input G, and no nested record.
  const InputsRun in_let =
      run_inputs(*project, "Foo", find_procedure(*project, 0, "Value", "Property Let"), {"G(1)"});
  EXPECT_EQ(show(in_let.out, in_let.first_new), "procedure_argument_input_candidate Module1.Foo.p <- G");
}

TEST(BuildCalleeContext, FunctionResultsFromParsedCallees) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Function F(a)\nF = a * 2\nEnd Function\n"
        "Function Twice(a, b)\nTwice = a\nIf b Then Twice = b\nEnd Function\n"
        "Function Local2(a, b)\nDim t\nt = a\nt = b\nLocal2 = t\nEnd Function\n"
        "Sub Caller()\nDim x, y, z\nEnd Sub\n"}});
  const Procedure* caller = find_procedure(*project, 0, "Caller");
  // F's result a * 2 maps parameter a to the caller's y + z, giving the inputs y,z into x. Twice
  // has two result assignments, so it gives two records; when b is left out, the second record
  // keeps the callee-side name Twice.b. Local2 assigns its result from its local t, so the input
  // is that local's key, Module1.Local2.t, and not a or b.
  struct Case {
    const char* callee;
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {"F", {"y + z"}, "function_return_candidate x <- y,z"},
      {"Twice", {"y", "z"}, "function_return_candidate x <- y | function_return_candidate x <- z"},
      {"Twice", {"y"}, "function_return_candidate x <- y | function_return_candidate x <- Twice.b"},
      {"Local2", {"y", "z"}, "function_return_candidate x <- Module1.Local2.t"},
  };
  for (const Case& c : cases) {
    // Fresh tables for each case, as in run_inputs.
    ArgumentInputTables tables(project->index);
    std::vector<DataFlowCandidate> out = module_writes(tables, *project);
    const size_t first_new = out.size();
    const Procedure* callee = find_procedure(*project, 0, c.callee);
    const BindingResult binding = bind_arguments_checked(callee->parameters, c.arguments, false);
    // The callee's result assignments are picked out of the module's write records through the
    // function-result index, matched by module name and callee name.
    const std::vector<DataFlowCandidate> results =
        collect_matching_data_flows(tables.function_results, out, "Module1", callee->name);
    // "x" is the caller-side target that every expected record shows. The empty span is not
    // checked here.
    build_callee_context(tables, ReturnContext{project->index, 0, caller, "x"}, 0, *callee,
                         binding.bindings, results, SourceSpan{}, out);
    EXPECT_EQ(show(out, first_new), c.expected) << c.callee;
  }
}

}  // namespace
