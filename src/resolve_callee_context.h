#pragma once
// Argument inputs and function results of bound calls, read against the
// caller's and the callee's scope tables. What a pass asks again and again
// is kept in `ArgumentInputTables`: the project's scope keys, one scope
// table per caller procedure, one set of facts per callee, the keys of the
// Optional records made and the index of the function-result assignments.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resolve_argument_inputs.h"
#include "resolve_scope.h"

struct ArgumentInputTables {
  explicit ArgumentInputTables(const ProjectIndex& project);

  // The scope table of a procedure of module `module_index`, built on first
  // use.
  const ProcedureScopeTable& scope_table(size_t module_index, const Procedure& procedure);
  // The facts of a callee of module `module_index`: its scope table, its
  // writes, the inputs of its writes to locals and its call-assigned
  // locals, built on first use.
  const CalleeFacts& callee_facts(size_t module_index, const Procedure& procedure);

  const ProjectIndex& project;
  ProjectScopeKeys project_keys;
  OptionalRecordKeys optional_records;
  FunctionResultIndex function_results;

 private:
  std::vector<std::unique_ptr<ModuleScopeKeys>> module_keys_;
  std::unordered_map<const Procedure*, std::unique_ptr<ProcedureScopeTable>> scope_tables_;
  std::unordered_map<const Procedure*, std::unique_ptr<CalleeFacts>> callees_;
};

// The argument records of a bound call (one per argument that reads a name,
// one per ParamArray argument, with its slot), the nested function results
// inside each argument, and the records of the Optionals left out. The
// callee text is "Module.Procedure" for project procedures; a nested record
// carries the span given here.
void collect_argument_inputs(ArgumentInputTables& tables, const ArgumentInputContext& context,
                             std::string_view callee_text, std::span<const Parameter> parameters,
                             std::span<const BoundArgument> bindings, std::string_view transfer,
                             const SourceSpan& span, std::vector<DataFlowCandidate>& out);

// One "function_return_candidate" per result assignment of the callee (or
// `transfer` in its place), with the caller-side names that reach it.
void build_callee_context(ArgumentInputTables& tables, const ReturnContext& context,
                          size_t callee_module_index, const Procedure& callee_procedure,
                          std::span<const BoundArgument> bindings,
                          std::span<const DataFlowCandidate> result_assignments,
                          const SourceSpan& span, std::vector<DataFlowCandidate>& out,
                          std::string_view transfer = "function_return_candidate");

// What the nested-return walk of one argument needs.
struct NestedReturnContext {
  ArgumentInputTables& tables;
  const ArgumentInputContext& call;
  const ProcedureScopeTable& scope;
  std::string_view enclosing_target;  // the target of the argument's record
  SourceSpan span;                    // the call site's
  std::set<std::tuple<uint64_t, uint64_t, std::string, std::string>> handled;
};

// The Functions called inside one argument expression (parsed from `text`)
// whose results flow into the enclosing argument:
// "nested_function_argument_return_candidate" records.
void collect_nested_function_returns(const Expression& expression, std::string_view text,
                                     NestedReturnContext& context,
                                     std::vector<DataFlowCandidate>& out);
