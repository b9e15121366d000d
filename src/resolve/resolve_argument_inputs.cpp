// Argument inputs, omitted Optionals and function results through callees.

#include "resolve/resolve_argument_inputs.h"

#include <stdexcept>
#include <type_traits>
#include <variant>

#include "base/identifier.h"
#include "container/source.h"
#include "resolve/resolve_reads.h"
#include "resolve/resolve_vocabulary.h"
#include "resolve/resolve_writes.h"

namespace {

// Deeper chains of callee locals stand for themselves.
constexpr uint64_t kMaxReturnInputDepth = 31;

// Goes between the parts of every composed key in this file, so that the parts stay apart: without
// it the parts "ab" and "c" would give the same key as "a" and "bc".
constexpr char kKeySeparator = '\x1f';

// Builds "Module.Procedure.name" from the callee's module and procedure, e.g. module Lib, Function
// Total and local t give "Lib.Total.t". This is the input recorded for a callee name whose value
// is not followed any further.
std::string three_part_name(const CalleeFacts& callee, const ProjectIndex& project,
                            std::string_view name) {
  return project.modules[callee.module_index].name + "." + callee.procedure->name + "." +
         std::string(name);
}

// Appends `text` only the first time its identifier_key is seen. Two spellings that identifier_key
// folds together are kept once, in the first spelling, and `out` keeps first-seen order.
void add_input(std::string_view text, TextSet& seen, std::vector<std::string>& out) {
  if (seen.insert(identifier_key(text)).second) out.emplace_back(text);
}

// The key of an input list, names compared by identifier_key.
std::string input_list_key(const std::vector<std::string>& inputs) {
  // Each input's key is followed by the separator, so order counts: {a, b} and {b, a} give
  // different keys, and an empty list gives an empty key.
  std::string key;
  for (const std::string& input : inputs) {
    key += identifier_key(input);
    key += kKeySeparator;
  }
  return key;
}

// The one input list the writes agree on; null when they differ.
const std::vector<std::string>* single_distinct_list(
    const std::vector<std::vector<std::string>>& lists) {
  // With no writes there is nothing to agree on. A single write's list is returned as it is, and
  // several lists must all have the first list's key.
  if (lists.empty()) return nullptr;
  const std::string first = input_list_key(lists.front());
  for (size_t i = 1; i < lists.size(); ++i) {
    if (input_list_key(lists[i]) != first) return nullptr;
  }
  return &lists.front();
}

// Only declarations of a variable kind count; a Const or any other declaration of that name in the
// module gives false.
bool declares_module_variable(const ProjectIndex& project, size_t module_index,
                              std::string_view key) {
  const Module& module = project.modules[module_index];
  for (size_t position : index_lookup(project.names[module_index].declarations_by_unicode_key,
                                      key)) {
    if (is_variable_declaration_kind(module.declarations[position].kind)) return true;
  }
  return false;
}

// Recurses into every statement's children, so assignments inside blocks are found too. A local is
// recorded only when the target is a plain identifier that find_local_variable_declaration finds
// and the value holds a call that is not intrinsic, e.g. "n = Helper(x)" but not "n = Len(s)".
void collect_call_assigned(const TypeScope& scope, const std::vector<Statement>& statements,
                           TextSet& out) {
  for (const Statement& statement : statements) {
    if (statement.kind == StatementKind::kAssignment && statement.parsed_target &&
        statement.parsed_expression) {
      if (const Identifier* target = statement.parsed_target->get_if<Identifier>()) {
        if (find_local_variable_declaration(scope, target->name) != nullptr &&
            contains_non_intrinsic_call(*statement.parsed_expression)) {
          out.insert(identifier_key(target->name));
        }
      }
    }
    collect_call_assigned(scope, statement.children, out);
  }
}

// The key by which a function-result assignment is found: its module and
// procedure (A to Z lower-cased) and the key of its target.
std::string result_key(std::string_view module, std::string_view procedure,
                       std::string_view target) {
  std::string key = ascii_lowercase(module);
  key += kKeySeparator;
  key += ascii_lowercase(procedure);
  key += kKeySeparator;
  // The target goes through identifier_key while the module and procedure are only
  // ASCII-lowercased, so a lookup must build its key the same way.
  key += identifier_key(target);
  return key;
}

// Plain and object (Set) assignments both carry a function result. Constant initializers are not
// included; build_callee_facts admits them separately.
bool is_result_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kAssignment ||
         transfer == DataFlowTransfer::kObjectAssignment;
}

// Keeps the Function-like procedures of the module under `key` that `accept` allows, as positions
// in the module's procedure list, in the index's order.
template <class Accept>
Positions functions_named(const ProjectIndex& project, size_t module_index, std::string_view key,
                          Accept accept) {
  Positions found;
  const std::vector<Procedure>& procedures = project.modules[module_index].procedures;
  for (size_t position : index_lookup(project.names[module_index].procedures_by_unicode_key,
                                      key)) {
    const Procedure& procedure = procedures[position];
    if (is_function_like_kind(procedure.kind) && accept(procedure)) found.push_back(position);
  }
  return found;
}

}  // namespace

// Copies the name; the result is absent for a call made outside any procedure.
std::optional<std::string> ArgumentInputContext::caller_procedure_name() const {
  if (caller_procedure == nullptr) return std::nullopt;
  return caller_procedure->name;
}

// ---------------------------------------------------------------------------
// Omitted Optional parameters
// ---------------------------------------------------------------------------

bool records_omitted_optionals(std::string_view transfer) {
  // Only these three argument transfers produce records for omitted Optional parameters; any other
  // transfer makes collect_omitted_optional_inputs return at once.
  return transfer == DataFlowTransfer::kProcedureArgumentInputCandidate ||
         transfer == DataFlowTransfer::kPropertySetArgumentCandidate ||
         transfer == DataFlowTransfer::kDefaultMemberArgumentInputCandidate;
}

// For each Optional parameter that no binding fills, emits one candidate whose transfer tells what
// the callee receives. A written default gives its value expression; otherwise the parameter's
// declared type decides between unresolved, Variant and any other declared type. The callee must
// be named "Module.Procedure".
void collect_omitted_optional_inputs(const ArgumentInputContext& context,
                                     std::string_view callee_text,
                                     std::span<const Parameter> parameters,
                                     std::span<const BoundArgument> bindings,
                                     KindText transfer, const SourceSpan& span,
                                     OptionalRecordKeys& made,
                                     std::vector<DataFlowCandidate>& out) {
  if (!records_omitted_optionals(transfer)) return;
  // Everything before the first dot is the module name and everything after it is the procedure
  // name, so "Lib.Run" gives Lib and Run. A missing dot, a leading dot or a trailing dot gives no
  // record.
  const size_t dot = callee_text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == callee_text.size()) return;
  const ProjectIndex& project = context.project;
  const Positions& modules =
      index_lookup(project.modules_by_unicode_key, identifier_key(callee_text.substr(0, dot)));
  // An unknown or ambiguous module or procedure name adds nothing; exactly one match is required
  // at each step.
  if (modules.size() != 1) return;
  const size_t callee_module_index = modules.front();
  const Positions& procedures =
      index_lookup(project.names[callee_module_index].procedures_by_unicode_key,
                   identifier_key(callee_text.substr(dot + 1)));
  if (procedures.size() != 1) return;
  const Module& callee_module = project.modules[callee_module_index];
  const Procedure& callee_procedure = callee_module.procedures[procedures.front()];

  std::vector<bool> bound(parameters.size(), false);
  for (const BoundArgument& binding : bindings) {
    // Binding indexes past the parameter list, e.g. extra positional arguments, are ignored rather
    // than marked.
    if (binding.parameter_index < bound.size()) bound[binding.parameter_index] = true;
  }
  const Module& caller_module = context.caller_module();
  const std::optional<std::string> caller_procedure = context.caller_procedure_name();
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& parameter = parameters[i];
    // Required parameters and parameters that already have an argument never get an omission
    // record.
    if (!parameter.optional || bound[i]) continue;
    KindText chosen;
    std::optional<std::string> value_expression;
    if (parameter.default_value) {
      chosen = DataFlowTransfer::kOptionalExplicitDefaultArgumentCandidate;
      value_expression = parameter.default_value;
    } else {
      const DeclaredType type =
          parameter_declared_type(project.enums, callee_module_index, callee_module, parameter);
      if (!type) {
        chosen = DataFlowTransfer::kOptionalUnresolvedDefaultCandidate;
      } else if (ascii_identifier_key(*type) == "variant") {
        chosen = DataFlowTransfer::kOptionalVariantOmissionError448Candidate;
      } else {
        chosen = DataFlowTransfer::kOptionalDeclaredTypeDefaultCandidate;
      }
    }
    std::string target =
        callee_module.name + "." + callee_procedure.name + "." + parameter.name;
    // The key is the lowercased caller module, then the caller procedure (empty outside any
    // procedure), the span's start, end, line and column, the lowercased target and the transfer,
    // e.g. "module1", "caller", "10", "20", "3", "5", "lib.run.x", then the transfer. `made`
    // outlives this call, so a call site visited again adds no second record.
    std::string key = ascii_lowercase(caller_module.name);
    for (const std::string& part :
         {caller_procedure.value_or(std::string()), std::to_string(span.start),
          std::to_string(span.end), std::to_string(span.line), std::to_string(span.column),
          ascii_lowercase(target), std::string(chosen)}) {
      key += kKeySeparator;
      key += part;
    }
    if (!made.keys.insert(std::move(key)).second) continue;
    DataFlowCandidate record;
    record.module = caller_module.name;
    record.procedure = caller_procedure;
    record.target = std::move(target);
    record.transfer = chosen;
    record.value_expression = std::move(value_expression);
    // Names the resolved callee, so a record can be tied back to the procedure whose parameter was
    // omitted.
    record.call_callee = CallCallee{callee_module.name, callee_procedure.name};
    record.span = span;
    out.push_back(std::move(record));
  }
}

// ---------------------------------------------------------------------------
// Function results through the callee
// ---------------------------------------------------------------------------

bool contains_non_intrinsic_call(const Expression& expression) {
  // Returns whether the expression holds a call that is not intrinsic. A bare name, even one that
  // names a Function, counts as no call; only a Call node can. A call whose callee is not a plain
  // identifier, such as obj.Run(x), always counts.
  return std::visit(
      [](const auto& node) -> bool {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Identifier> || std::is_same_v<T, Literal> ||
                      std::is_same_v<T, Placeholder>) {
          return false;
        } else if constexpr (std::is_same_v<T, Infix>) {
          return contains_non_intrinsic_call(*node.left) ||
                 contains_non_intrinsic_call(*node.right);
        } else if constexpr (std::is_same_v<T, Call>) {
          const Identifier* callee = node.callee->template get_if<Identifier>();
          // An intrinsic call is still searched through its arguments: "Len(Helper(x))" counts,
          // "Len(s)" does not.
          if (callee == nullptr || !is_intrinsic_function_name(callee->name)) return true;
          for (const ExpressionPtr& argument : node.arguments) {
            if (contains_non_intrinsic_call(*argument)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<T, Prefix> || std::is_same_v<T, TypeTest>) {
          return contains_non_intrinsic_call(*node.operand);
        } else if constexpr (std::is_same_v<T, Member>) {
          // Only the object side of a member is examined, so "obj.Prop" counts only when obj
          // itself holds a call.
          return contains_non_intrinsic_call(*node.object);
        } else if constexpr (std::is_same_v<T, NamedArgument>) {
          return contains_non_intrinsic_call(*node.value);
        } else {
          // Every other node kind is handled above; a new node kind in Expression stops the build
          // here until it is handled.
          static_assert(std::is_same_v<T, Parenthesized>);
          return contains_non_intrinsic_call(*node.inner);
        }
      },
      expression.node);
}

TextSet collect_call_assigned_locals(const ProjectIndex& project, size_t module_index,
                                     const Procedure& procedure) {
  TextSet out;
  // The scope is the procedure's own, so only names declared as its locals are collected.
  collect_call_assigned(TypeScope{project, module_index, procedure}, procedure.statements, out);
  return out;
}

// Gathers what resolve_return_input needs about a callee. Parameter keys map to their positions,
// and emplace keeps the first position when two parameters share a key. Each assignment, object
// assignment or constant initializer to a local adds one input list under that local's key, and
// the locals assigned from calls are noted.
CalleeFacts build_callee_facts(const ProjectIndex& project, size_t module_index,
                               const Procedure& procedure,
                               std::span<const DataFlowCandidate> callee_writes) {
  CalleeFacts facts;
  facts.module_index = module_index;
  facts.procedure = &procedure;
  for (size_t i = 0; i < procedure.parameters.size(); ++i) {
    facts.parameter_by_key.emplace(identifier_key(procedure.parameters[i].name), i);
  }
  const TypeScope scope{project, module_index, procedure};
  for (const DataFlowCandidate& write : callee_writes) {
    if (!is_result_transfer(write.transfer) &&
        write.transfer != DataFlowTransfer::kConstantInitializer) {
      continue;
    }
    // Writes whose target is not found as a local of the procedure, e.g. module variables, are
    // left out of local_write_inputs.
    if (find_local_variable_declaration(scope, write.target) == nullptr) continue;
    facts.local_write_inputs[identifier_key(write.target)].push_back(write.inputs);
  }
  facts.call_assigned_locals = collect_call_assigned_locals(project, module_index, procedure);
  return facts;
}

// Maps one name read by a result assignment to names on the caller's side. In order: a parameter
// gives its argument's reads; a dotted name is kept as it is; a local is followed through its
// writes; a module variable gives "Module.name"; anything else gives the three-part name. For
// example, with "t = a + b", the parameter a bound to caller x and module variable b, reading t
// gives x and Lib.b.
void resolve_return_input(std::string_view name, const ResolveContext& context,
                          TextSet& expanded, TextSet& seen, std::vector<std::string>& out,
                          uint64_t depth) {
  const CalleeFacts& callee = context.callee;
  const std::string key = identifier_key(name);
  if (auto parameter = callee.parameter_by_key.find(key);
      parameter != callee.parameter_by_key.end()) {
    const size_t index = parameter->second;
    if (auto inputs = context.argument_inputs_by_parameter.find(index);
        inputs != context.argument_inputs_by_parameter.end()) {
      for (const std::string& input : inputs->second) add_input(input, seen, out);
    } else if (!callee.procedure->parameters[index].optional) {
      add_input(callee.procedure->name + "." + std::string(name), seen, out);
    }
    return;
  }
  // Dotted names, such as a member or a qualified name, are not resolved and pass through
  // unchanged.
  if (name.find('.') != std::string_view::npos) {
    add_input(name, seen, out);
    return;
  }
  const TypeScope scope{context.project, callee.module_index, *callee.procedure};
  if (find_local_variable_declaration(scope, name) != nullptr) {
    // Each followed local adds one to depth. From depth 32 on, the local is named instead of
    // followed, which bounds the recursion.
    if (depth > kMaxReturnInputDepth) {
      add_input(three_part_name(callee, context.project, name), seen, out);
      return;
    }
    // A local reached a second time adds nothing new: what it stands for is
    // already in `out`, or on the path being followed (a cycle).
    if (!expanded.insert(key).second) return;
    const std::vector<std::string>* single = nullptr;
    // A local that is ever assigned from a call is not followed, because the called code's result
    // is not traced here. A local with no writes, or with writes that disagree (e.g. "t = a" in
    // one branch and "t = b" in another), is named as "Lib.Total.t".
    if (callee.call_assigned_locals.count(key) == 0) {
      if (auto writes = callee.local_write_inputs.find(key);
          writes != callee.local_write_inputs.end()) {
        single = single_distinct_list(writes->second);
      }
    }
    if (single == nullptr) {
      add_input(three_part_name(callee, context.project, name), seen, out);
      return;
    }
    // A local whose only write reads nothing, like "t = 5", has an empty agreed list and adds no
    // input.
    for (const std::string& input : *single) {
      resolve_return_input(input, context, expanded, seen, out, depth + 1);
    }
    return;
  }
  if (declares_module_variable(context.project, callee.module_index, key)) {
    add_input(context.project.modules[callee.module_index].name + "." + std::string(name), seen,
              out);
    return;
  }
  // Reached by names that are neither parameters, locals nor module variables, e.g. an undeclared
  // name or another Function's name.
  add_input(three_part_name(callee, context.project, name), seen, out);
}

// Appends one record per result assignment of the callee. The record carries the caller's module
// and procedure, the receiving target, and the caller-side inputs that assignment reads. Indexes
// outside the project, or a callee without a procedure, throw logic_error.
void append_function_returns(const ReturnContext& context, const CalleeFacts& callee,
                             const ArgumentInputsByParameter& argument_inputs,
                             std::span<const DataFlowCandidate> result_assignments,
                             KindText transfer, const SourceSpan& span,
                             std::vector<DataFlowCandidate>& out) {
  const ProjectIndex& project = context.project;
  if (context.caller_module_index >= project.modules.size()) {
    throw std::logic_error("caller module is selected from the analyzed project");
  }
  if (callee.module_index >= project.modules.size() || callee.procedure == nullptr) {
    throw std::logic_error("callee module is selected from the analyzed project");
  }
  const ResolveContext resolve{project, callee, argument_inputs};
  const Module& callee_module = project.modules[callee.module_index];
  for (const DataFlowCandidate& assignment : result_assignments) {
    // `seen` and `expanded` are fresh for each assignment, so deduplication and cycle cutting work
    // within one assignment only. A local reached from two inputs of the same assignment is
    // expanded once.
    TextSet seen;
    TextSet expanded;
    std::vector<std::string> inputs;
    for (const std::string& input : assignment.inputs) {
      resolve_return_input(input, resolve, expanded, seen, inputs, 0);
    }
    DataFlowCandidate record;
    record.module = context.caller_module().name;
    if (context.caller_procedure != nullptr) record.procedure = context.caller_procedure->name;
    record.target = context.receiving_target;
    record.inputs = std::move(inputs);
    record.transfer = transfer;
    record.call_callee = CallCallee{callee_module.name, callee.procedure->name};
    record.span = span;
    out.push_back(std::move(record));
  }
}

// ---------------------------------------------------------------------------
// Function-result assignments and the Functions a nested call names
// ---------------------------------------------------------------------------

bool is_function_result_assignment(const DataFlowCandidate& record, std::string_view module_name,
                                   std::string_view procedure_name) {
  // True for an assignment like "Total = ..." inside Function Total of that module. Module and
  // procedure names compare ASCII case-insensitively, and the target compares by identifier_key.
  return is_result_transfer(record.transfer) && ascii_iequals(record.module, module_name) &&
         record.procedure && ascii_iequals(*record.procedure, procedure_name) &&
         identifier_key(record.target) == identifier_key(procedure_name);
}

// The cursor moves past every record it examines, including a match, so the next call resumes
// after the match. At the end it rests at the list's size and the result is absent.
std::optional<DataFlowCandidate> next_matching_data_flow(DataFlowCursor& cursor,
                                                         std::string_view module_name,
                                                         std::string_view procedure_name) {
  while (cursor.position < cursor.list.size()) {
    const DataFlowCandidate& record = cursor.list[cursor.position++];
    if (is_function_result_assignment(record, module_name, procedure_name)) return record;
  }
  return std::nullopt;
}

std::optional<DataFlowCandidate> next_matching_data_flow_by_module_index(
    DataFlowCursor& cursor, std::span<const Module> modules, size_t module_index,
    std::string_view procedure_name) {
  // An out-of-range module index returns absent without moving the cursor.
  if (module_index >= modules.size()) return std::nullopt;
  return next_matching_data_flow(cursor, modules[module_index].name, procedure_name);
}

// Scans the whole list on every call; the overload with a FunctionResultIndex avoids rescanning.
std::vector<DataFlowCandidate> collect_matching_data_flows(
    std::span<const DataFlowCandidate> list, std::string_view module_name,
    std::string_view procedure_name) {
  std::vector<DataFlowCandidate> found;
  DataFlowCursor cursor{list, 0};
  while (std::optional<DataFlowCandidate> record =
             next_matching_data_flow(cursor, module_name, procedure_name)) {
    found.push_back(std::move(*record));
  }
  return found;
}

std::vector<DataFlowCandidate> collect_matching_data_flows(
    FunctionResultIndex& index, std::span<const DataFlowCandidate> list,
    std::string_view module_name, std::string_view procedure_name) {
  // Indexes only the records added since the last call, so `list` must be the same list each time
  // and may only grow at its end. The stored positions are indexes into it.
  for (; index.indexed < list.size(); ++index.indexed) {
    const DataFlowCandidate& record = list[index.indexed];
    if (!is_result_transfer(record.transfer) || !record.procedure) continue;
    // Only an assignment to its own procedure's name can be found: the
    // record's test asks for the procedure's name and the target's key to
    // agree with the one looked for.
    if (!identifier_keys_equal(record.target, *record.procedure)) continue;
    index.positions[result_key(record.module, *record.procedure, record.target)].push_back(
        index.indexed);
  }
  // The looked-for target is the procedure's own name, matching how records were filed above.
  std::vector<DataFlowCandidate> found;
  for (size_t position : index_lookup(
           index.positions, result_key(module_name, procedure_name, procedure_name))) {
    // The key folds A to Z only; the record's own test decides.
    if (is_function_result_assignment(list[position], module_name, procedure_name)) {
      found.push_back(list[position]);
    }
  }
  return found;
}

Positions collect_functions_named(const ProjectIndex& project, size_t module_index,
                                  std::string_view key) {
  // Accepts private Functions too; only the Function-like kind filters.
  return functions_named(project, module_index, key, [](const Procedure&) { return true; });
}

Positions collect_public_functions_named(const ProjectIndex& project, size_t module_index,
                                         std::string_view key) {
  return functions_named(project, module_index, key, [](const Procedure& procedure) {
    // Only Public or Global Functions are visible from another module.
    return is_public_or_global(procedure.visibility);
  });
}

Positions collect_accessible_functions_named(const ProjectIndex& project, size_t module_index,
                                             std::string_view key, bool current_module,
                                             size_t caller_module_index) {
  return functions_named(project, module_index, key, [&](const Procedure& procedure) {
    // A Private Function is refused only when the reference is not to the current module and the
    // searched module differs from the caller's. Private Functions of the caller's own module stay
    // accessible.
    return !(ascii_iequals(procedure.visibility, "private") && !current_module &&
             module_index != caller_module_index);
  });
}

Positions collect_standard_modules_named(const ProjectIndex& project, std::string_view key) {
  Positions found;
  for (size_t position : index_lookup(project.modules_by_unicode_key, key)) {
    // Class and other non-standard modules of that name are dropped.
    if (is_standard_module(project.modules[position])) found.push_back(position);
  }
  return found;
}

// ---------------------------------------------------------------------------
// Argument records, nested function results and the tables of a pass
// ---------------------------------------------------------------------------

namespace {

// A resolved nested callee: the module's position in the project and the Function's position in
// that module's procedure list.
struct NestedCallee {
  size_t module_index = 0;
  size_t procedure = 0;
};

// The one Function or Property Get a nested call's callee names.
std::optional<NestedCallee> resolve_nested_callee(const NestedReturnContext& context,
                                                  const Expression& callee) {
  const ProjectIndex& project = context.tables.project;
  const size_t caller = context.call.caller_module_index;
  // A plain name is first checked as a variable, because a Call on a variable is an array element.
  // After that come Functions of the caller's own module, where several make the name ambiguous,
  // and then Public Functions of other standard modules. A second match anywhere gives no callee.
  if (const Identifier* identifier = callee.get_if<Identifier>()) {
    const std::string key = identifier_key(identifier->name);
    if (context.scope.is_variable(key)) return std::nullopt;  // an array element
    const Positions own = collect_functions_named(project, caller, key);
    if (own.size() == 1) return NestedCallee{caller, own.front()};
    if (!own.empty()) return std::nullopt;
    std::optional<NestedCallee> found;
    for (size_t m : index_lookup(project.modules_by_declared_unicode_key, key)) {
      if (m == caller || !is_standard_module(project.modules[m])) continue;
      for (size_t p : collect_public_functions_named(project, m, key)) {
        if (found) return std::nullopt;
        found = NestedCallee{m, p};
      }
    }
    return found;
  }
  const Member* member = callee.get_if<Member>();
  // Bang access (obj!key) never resolves to a Function.
  if (member == nullptr || member->is_bang) return std::nullopt;
  const std::string member_key = identifier_key(member->name);
  if (const Identifier* object = member->object->get_if<Identifier>()) {
    const std::string key = identifier_key(object->name);
    // "Lib.MakePairs" qualifies by a standard module's name unless a local hides that name. It
    // needs exactly one such module and one Public Function of that name.
    if (context.scope.is_standard_module(key) && !context.scope.is_local(key)) {
      const Positions modules = collect_standard_modules_named(project, key);
      if (modules.size() != 1) return std::nullopt;
      const Positions functions =
          collect_public_functions_named(project, modules.front(), member_key);
      if (functions.size() != 1) return std::nullopt;
      return NestedCallee{modules.front(), functions.front()};
    }
  }
  // Outside any procedure, an empty procedure supplies a scope with no locals, so only
  // module-level names can type the object.
  const Procedure& procedure =
      context.call.caller_procedure ? *context.call.caller_procedure : empty_procedure();
  // Any other object, e.g. a variable typed as a class in "d.Factory", is resolved to the module
  // it refers to. The member must then name exactly one accessible Function there.
  const std::optional<ModuleReference> reference =
      expression_module_reference(TypeScope{project, caller, procedure}, *member->object);
  if (!reference || reference->module_index >= project.modules.size()) return std::nullopt;
  const Positions functions = collect_accessible_functions_named(
      project, reference->module_index, member_key, reference->is_current_module, caller);
  if (functions.size() != 1) return std::nullopt;
  return NestedCallee{reference->module_index, functions.front()};
}

void nested_call(const Call& call, std::string_view text, NestedReturnContext& context,
                 std::vector<DataFlowCandidate>& out) {
  const std::optional<NestedCallee> callee = resolve_nested_callee(context, *call.callee);
  if (!callee) return;
  const ProjectIndex& project = context.tables.project;
  const Module& callee_module = project.modules[callee->module_index];
  const Procedure& callee_procedure = callee_module.procedures[callee->procedure];
  // The same call span with the same callee is handled once per nested context, so a call met
  // again adds nothing.
  if (!context.handled
           .emplace(call.span.start, call.span.end, identifier_key(callee_module.name),
                    identifier_key(callee_procedure.name))
           .second) {
    return;
  }
  std::vector<std::string> arguments;
  arguments.reserve(call.arguments.size());
  for (const ExpressionPtr& argument : call.arguments) {
    arguments.push_back(expression_source_text(text, *argument));
  }
  // Arguments that fail to bind give no record. So does any required, non-ParamArray parameter
  // left unbound: for Function F(a, Optional b), the call F() adds nothing.
  const BindingResult binding = bind_arguments_checked(callee_procedure.parameters, arguments, false);
  if (!binding.problems.empty()) return;
  std::vector<bool> bound(callee_procedure.parameters.size(), false);
  for (const BoundArgument& b : binding.bindings) {
    if (b.parameter_index < bound.size()) bound[b.parameter_index] = true;
  }
  for (size_t i = 0; i < bound.size(); ++i) {
    const Parameter& parameter = callee_procedure.parameters[i];
    if (!parameter.optional && !parameter.param_array && !bound[i]) return;
  }
  // The callee's result assignments are searched only among the records already in `out`. If none
  // is there yet, this call adds nothing.
  const std::vector<DataFlowCandidate> results = collect_matching_data_flows(
      context.tables.function_results, out, callee_module.name, callee_procedure.name);
  if (results.empty()) return;
  // The outer argument's parameter target receives the nested result, so in "Run(Total(x))" the
  // record's target is Run's parameter.
  const ReturnContext returns{project, context.call.caller_module_index,
                              context.call.caller_procedure, std::string(context.enclosing_target)};
  build_callee_context(context.tables, returns, callee->module_index, callee_procedure,
                       binding.bindings, results, context.span, out,
                       DataFlowTransfer::kNestedFunctionArgumentReturnCandidate);
}

// The names a bound argument reads, from its value parsed once when the
// caller gave it (`value`), else as collect_expression_reads finds them.
std::vector<std::string> argument_reads(const BoundArgument& binding, const ArgumentValue* value,
                                        const ProcedureScopeTable* table) {
  // Without a scope table or a pre-parsed value, the binding text is read with whatever table
  // there is. A value that parsed is read in scope, and a value that failed to parse falls back to
  // its text with no table.
  if (table == nullptr || value == nullptr) return collect_expression_reads(binding.text, table);
  if (value->expression) return collect_scoped_reads(*table, *value->expression);
  return collect_expression_reads(binding.text, nullptr);
}

// `values` is empty or holds one entry per binding, in the same order, because both are indexed by
// the same k.
void check_values(std::span<const BoundArgument> bindings, std::span<const ArgumentValue> values) {
  if (!values.empty() && values.size() != bindings.size()) {
    throw std::logic_error("argument values are parsed from the same bindings");
  }
}

}  // namespace

// The project-wide keys are built once. The per-module keys start empty, one slot per module, and
// are filled on first use.
ArgumentInputTables::ArgumentInputTables(const ProjectIndex& project_index)
    : project(project_index),
      project_keys(build_project_scope_keys(project_index.modules)),
      module_keys_(project_index.modules.size()) {}

// Cached by the Procedure's address, so callers must pass the same Procedure object each time. A
// module's keys are built on the first request for any of its procedures and are shared after
// that.
const ProcedureScopeTable& ArgumentInputTables::scope_table(size_t module_index,
                                                            const Procedure& procedure) {
  std::unique_ptr<ProcedureScopeTable>& slot = scope_tables_[&procedure];
  if (!slot) {
    // at() throws for a module index outside the project instead of reading past the slots.
    std::unique_ptr<ModuleScopeKeys>& module = module_keys_.at(module_index);
    if (!module) {
      module = std::make_unique<ModuleScopeKeys>(
          build_module_scope_keys(project.modules[module_index]));
    }
    slot = std::make_unique<ProcedureScopeTable>(
        build_procedure_scope_table(project_keys, *module, module_index, procedure));
  }
  return *slot;
}

// Built once per Procedure address and then reused unchanged. Noted write sites take a slice of
// `list`, which must be the list they were noted in; a range past its end throws. Without a note,
// the procedure's writes are collected afresh.
const CalleeFacts& ArgumentInputTables::callee_facts(size_t module_index,
                                                    const Procedure& procedure,
                                                    std::span<const DataFlowCandidate> list) {
  std::unique_ptr<CalleeFacts>& slot = callees_[&procedure];
  if (!slot) {
    if (const auto noted = write_sites_.find(&procedure); noted != write_sites_.end()) {
      const auto [first, end] = noted->second;
      if (end > list.size()) throw std::logic_error("write sites are noted in the pass's list");
      slot = std::make_unique<CalleeFacts>(build_callee_facts(
          project, module_index, procedure, list.subspan(first, end - first)));
    } else {
      const ProcedureScopeTable& table = scope_table(module_index, procedure);
      std::vector<DataFlowCandidate> writes;
      collect_write_sites(project.modules[module_index], procedure, procedure.statements, table,
                          writes);
      slot = std::make_unique<CalleeFacts>(
          build_callee_facts(project, module_index, procedure, writes));
    }
  }
  return *slot;
}

// Records the half-open range [first, end) of the pass's list and replaces any earlier note. It
// only counts when made before callee_facts first builds that procedure's facts.
void ArgumentInputTables::note_write_sites(const Procedure& procedure, size_t first, size_t end) {
  if (first > end) throw std::logic_error("write sites are a range of the pass's list");
  write_sites_[&procedure] = {first, end};
}

void collect_argument_inputs(ArgumentInputTables& tables, const ArgumentInputContext& context,
                             std::string_view callee_text, std::span<const Parameter> parameters,
                             std::span<const BoundArgument> bindings, KindText transfer,
                             const SourceSpan& span, std::vector<DataFlowCandidate>& out) {
  // Same as below, with every binding's value parsed from its own text.
  collect_argument_inputs(tables, context, callee_text, parameters, bindings, {}, transfer, span,
                          out);
}

void collect_argument_inputs(ArgumentInputTables& tables, const ArgumentInputContext& context,
                             std::string_view callee_text, std::span<const Parameter> parameters,
                             std::span<const BoundArgument> bindings,
                             std::span<const ArgumentValue> values, KindText transfer,
                             const SourceSpan& span, std::vector<DataFlowCandidate>& out) {
  // For each binding, a record of the names it reads is made, and nested Function results inside
  // it are collected. Omitted Optional parameters are recorded at the end.
  check_values(bindings, values);
  const ProcedureScopeTable* table =
      context.caller_procedure == nullptr
          ? nullptr
          : &tables.scope_table(context.caller_module_index, *context.caller_procedure);
  const std::optional<std::string> caller_procedure = context.caller_procedure_name();
  // Counts the arguments given to each ParamArray parameter, so three arguments bound to one
  // ParamArray get slots 0, 1 and 2.
  std::vector<uint64_t> slots(parameters.size(), 0);
  for (size_t k = 0; k < bindings.size(); ++k) {
    const BoundArgument& binding = bindings[k];
    if (binding.parameter_index >= parameters.size()) continue;
    const Parameter& parameter = parameters[binding.parameter_index];
    const ArgumentValue* value = values.empty() ? nullptr : &values[k];
    std::string target = std::string(callee_text) + "." + parameter.name;
    std::vector<std::string> inputs = argument_reads(binding, value, table);
    // An argument that reads no names, such as a literal, gets a record only when it goes to a
    // ParamArray. There the trimmed text keeps its value.
    if (!inputs.empty() || parameter.param_array) {
      DataFlowCandidate record;
      if (parameter.param_array) {
        record.argument_slot_index = slots[binding.parameter_index]++;
        record.value_expression = std::string(trim_unicode_whitespace(binding.text));
      }
      record.module = context.caller_module().name;
      record.procedure = caller_procedure;
      record.target = target;
      record.inputs = std::move(inputs);
      record.transfer = transfer;
      record.span = span;
      out.push_back(std::move(record));
    }
    // Outside any procedure there is no scope table, so no nested Function results are collected.
    if (table == nullptr) continue;
    std::optional<Expression> own_parse;
    const std::string_view text = value != nullptr ? value->text : argument_value_text(binding.text);
    // The text is parsed here only when the caller did not pass a parsed value; a parse failure
    // skips the nested search for this argument.
    if (value == nullptr) own_parse = parse_expression_text(text);
    const std::optional<Expression>& expression = value != nullptr ? value->expression : own_parse;
    if (!expression) continue;
    // Each argument gets a fresh set of handled calls, and its parameter target becomes the target
    // of any nested result.
    NestedReturnContext nested{tables, context, *table, target, span, {}};
    collect_nested_function_returns(*expression, text, nested, out);
  }
  // The omission records are deduplicated through tables.optional_records, which is shared by
  // every call in the pass.
  collect_omitted_optional_inputs(context, callee_text, parameters, bindings, transfer, span,
                                  tables.optional_records, out);
}

void build_callee_context(ArgumentInputTables& tables, const ReturnContext& context,
                          size_t callee_module_index, const Procedure& callee_procedure,
                          std::span<const BoundArgument> bindings,
                          std::span<const DataFlowCandidate> result_assignments,
                          const SourceSpan& span, std::vector<DataFlowCandidate>& out,
                          KindText transfer) {
  // Same as below, with every binding's value parsed from its own text.
  build_callee_context(tables, context, callee_module_index, callee_procedure, bindings, {},
                       result_assignments, span, out, transfer);
}

// Collects each binding's reads under its parameter index, then hands the callee's facts to
// append_function_returns. Several arguments to one ParamArray are concatenated under a single
// index.
void build_callee_context(ArgumentInputTables& tables, const ReturnContext& context,
                          size_t callee_module_index, const Procedure& callee_procedure,
                          std::span<const BoundArgument> bindings,
                          std::span<const ArgumentValue> values,
                          std::span<const DataFlowCandidate> result_assignments,
                          const SourceSpan& span, std::vector<DataFlowCandidate>& out,
                          KindText transfer) {
  check_values(bindings, values);
  const ProjectIndex& project = tables.project;
  if (context.caller_module_index >= project.modules.size()) {
    throw std::logic_error("caller module is selected from the analyzed project");
  }
  if (callee_module_index >= project.modules.size()) {
    throw std::logic_error("callee module is selected from the analyzed project");
  }
  const ProcedureScopeTable* table =
      context.caller_procedure == nullptr
          ? nullptr
          : &tables.scope_table(context.caller_module_index, *context.caller_procedure);
  ArgumentInputsByParameter argument_inputs;
  for (size_t k = 0; k < bindings.size(); ++k) {
    const BoundArgument& binding = bindings[k];
    std::vector<std::string> reads =
        argument_reads(binding, values.empty() ? nullptr : &values[k], table);
    std::vector<std::string>& entry = argument_inputs[binding.parameter_index];
    entry.insert(entry.end(), reads.begin(), reads.end());
  }
  // `out` is passed as the pass's list, the list that noted write-site ranges refer to.
  const CalleeFacts& facts = tables.callee_facts(callee_module_index, callee_procedure, out);
  append_function_returns(context, facts, argument_inputs, result_assignments, transfer, span,
                          out);
}

void collect_nested_function_returns(const Expression& expression, std::string_view text,
                                     NestedReturnContext& context,
                                     std::vector<DataFlowCandidate>& out) {
  // Walks the expression, and at each Call handles the call itself before its callee and
  // arguments, so "F(G(x))" records F before G. Identifiers, literals and placeholders add
  // nothing.
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Infix>) {
          collect_nested_function_returns(*node.left, text, context, out);
          collect_nested_function_returns(*node.right, text, context, out);
        } else if constexpr (std::is_same_v<T, Call>) {
          nested_call(node, text, context, out);
          collect_nested_function_returns(*node.callee, text, context, out);
          for (const ExpressionPtr& argument : node.arguments) {
            collect_nested_function_returns(*argument, text, context, out);
          }
        } else if constexpr (std::is_same_v<T, Prefix> || std::is_same_v<T, TypeTest>) {
          collect_nested_function_returns(*node.operand, text, context, out);
        } else if constexpr (std::is_same_v<T, Member>) {
          collect_nested_function_returns(*node.object, text, context, out);
        } else if constexpr (std::is_same_v<T, NamedArgument>) {
          collect_nested_function_returns(*node.value, text, context, out);
        } else if constexpr (std::is_same_v<T, Parenthesized>) {
          collect_nested_function_returns(*node.inner, text, context, out);
        }
      },
      expression.node);
}
