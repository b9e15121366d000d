#pragma once
// What leaves a call bound to one project procedure: the function result,
// when the call's value is assigned to a variable, and the ByRef write-back,
// when the callee writes a ByRef parameter whose argument is a plain
// variable. Here are the questions both share with the other call kinds of
// the pass: which statement writes a name, which variable receives a call's
// value, whether an argument can receive a ByRef write, and whether a
// module-level declaration may be named from other modules.
//
// The texts these questions read are lexed with small token budgets (128 for
// a statement, 1,024 for an argument), so a text of any length costs a
// bounded amount of work; what lies beyond the budget is not looked at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_argument_inputs.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_tokens.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

// The first identifier of a statement text that is no statement word (For,
// Each, ReDim, Preserve, Erase, Set, ByVal ... are passed over), as written;
// absent when there is none.
std::optional<std::string> first_target_identifier(std::string_view text);

// The variable an assignment text writes: the first target identifier of
// what stands before the first "=", a leading Set or Let dropped («x.y(2) =
// 5» writes x, «Set obj = Nothing» obj); absent without "=".
std::optional<std::string> assignment_target_name(std::string_view text);

// Whether the statement, or one nested in it, writes the name: an
// assignment to it, a For or For Each control variable, a ReDim or an Erase
// of it (names compared by identifier_key).
bool statement_writes_name(std::string_view name, const Statement& statement);

// The variable that receives the value of the call whose callee is token
// `call`, given the top-level "=" of its statement at `equals` (before the
// call): the assignment's target, counted from the statement's start or from
// the last top-level Then or Else before the "=", so that «If c Then y =
// F(a)» gives y.
std::optional<std::string> find_call_result_variable(const ModuleTokens& tokens, size_t call,
                                                     size_t equals);
// The same for the first top-level "=" of the call's statement segment (after
// the nearest Then or Else) when it lies before the call and what stands
// before it is an assignment target; absent otherwise, as for the
// comparisons of «If x = F(a) Then» and «Debug.Print x = F(a)».
std::optional<std::string> call_result_variable(const ModuleTokens& tokens, size_t call);

// Whether a callee's ByRef write can reach the argument: a plain variable,
// an element or a member (x, arr(i), obj.Field, n:=x) passes; an empty text,
// a ByVal argument, a literal or an expression with an operator does not.
bool is_byref_writable_argument(std::string_view text);

// Whether a module-level declaration of `declarations` may be named from
// other modules: a Public or Global variable, constant, static, global or
// WithEvents variable, or a member of a Public or Global Enum of the same
// list.
bool is_project_visible_declaration(std::span<const Declaration> declarations,
                                    const Declaration& declaration);

// ---------------------------------------------------------------------------
// ByRef write-backs
// ---------------------------------------------------------------------------

// Per procedure, which of its parameters are ByRef write-back parameters
// that its body writes; each procedure's body is read once, on its first
// call.
struct WrittenByRefParameters {
  std::unordered_map<const Procedure*, std::vector<uint8_t>> by_procedure;
};

// One flag per parameter of the procedure (1: a ByRef write-back parameter
// that some statement of its body writes).
const std::vector<uint8_t>& written_byref_parameters(WrittenByRefParameters& cache,
                                                     const Procedure& procedure);

// A call bound to one project procedure.
struct BoundCall {
  std::string_view caller_module;                   // the caller module's name
  const std::optional<std::string>& caller_procedure;  // absent at module level
  std::string_view callee_module;                   // the callee module's name
  const Procedure& callee;
  std::span<const BoundArgument> bindings;
  SourceSpan span;  // the call site
};

// One "byref_argument_write" record (or `transfer`) per bound argument whose
// parameter the callee writes back (a ByRef write-back parameter its body
// writes) and whose text can receive the write, in binding order.
void append_byref_write_backs(
    WrittenByRefParameters& cache, const BoundCall& call, std::vector<DataFlowCandidate>& out,
    KindText transfer = DataFlowTransfer::kByrefArgumentWrite);

// ---------------------------------------------------------------------------
// Function results
// ---------------------------------------------------------------------------

// What a call's function-result records are made from: the caller's variable
// that receives the value and the assignments of the result inside the
// callee (in list order; possibly none).
struct FunctionResultCall {
  std::string receiving_target;
  std::vector<DataFlowCandidate> result_assignments;
};

// For a call at token `call` of a Function or Property Get whose value is
// assigned to a variable: the variable and the callee's result assignments
// among the records of `list`, found through `index`. Absent for any other
// callee kind or when nothing receives the value.
std::optional<FunctionResultCall> function_result_call(const ModuleTokens& tokens, size_t call,
                                                       std::string_view callee_module,
                                                       const Procedure& callee,
                                                       FunctionResultIndex& index,
                                                       std::span<const DataFlowCandidate> list);

// The function-result step of a call bound to procedure `callee` of module
// `callee_module_index`, at token `call` of the caller's tokens: when the
// callee is a Function or Property Get and a variable receives the value,
// one "function_return_candidate" per assignment of its result, with the
// caller-side names that reach it. `values` are the bindings' values parsed
// once by the caller (parse_argument_values of `bindings`).
void append_function_results(ArgumentInputTables& tables, const ModuleTokens& tokens, size_t call,
                             size_t caller_module_index, const Procedure* caller_procedure,
                             size_t callee_module_index, const Procedure& callee,
                             std::span<const BoundArgument> bindings,
                             std::span<const ArgumentValue> values, const SourceSpan& span,
                             std::vector<DataFlowCandidate>& out);
