/*
 * Resolves calls whose target is a class-typed variable used with an argument list, by binding the
 * arguments to the class's default members and recording the outcome. build_default_member_tables
 * runs first over all modules. It lists, for each object module, its Public members with member id
 * 0, and for each name the standard modules that hold a project-visible array of it.
 * resolve_default_member_calls then walks each procedure's statements in preorder and hands every
 * call fact to ProcedureStep::resolve. That method skips arrays and callable procedures, reports
 * VBA2110 to VBA2113, and runs argument checks and flows for a single match.
 * build_default_member_call writes or overwrites the record and marks the receiver's name
 * reference.
 */
#include "resolve/resolve_default_members.h"

#include <utility>

#include "base/identifier.h"
#include "resolve/resolve_argument_checks.h"
#include "resolve/resolve_binding.h"
#include "types/analyze_declarations.h"
#include "types/declcheck.h"

namespace {

// Kinds whose call yields a value; only these get result flows toward an assigned target.
bool is_value_kind(std::string_view kind) {
  return ascii_iequals(kind, "function") || ascii_iequals(kind, "property get");
}

// Kinds that a Call statement may invoke; this choice decides between VBA2113 and VBA2111.
bool is_procedure_call_kind(std::string_view kind) {
  return ascii_iequals(kind, "function") || ascii_iequals(kind, "sub");
}

// A default member whose parameters accepted the call's arguments, together with the binding made
// for it.
struct BoundAccessor {
  const Procedure* accessor = nullptr;
  std::vector<BoundArgument> bindings;
};

// Per-procedure context holding only references, so it must not outlive steps, tables or
// procedure.
struct ProcedureStep {
  const ModuleRecordSteps& steps;
  const DefaultMemberTables& tables;
  const Procedure& procedure;

  const Module& current() const { return steps.module(); }

  // Diagnostics go into steps.diagnostics at the fact's span in the current module's source.
  void diagnostic(KindText code, Severity severity, std::string message,
                  const CallFact& fact) const {
    steps.diagnostics.push_back(make_diagnostic(code, severity, std::move(message),
                                                current().source_name, fact.span));
  }

  void record(CallFact fact, KindText resolution,
              std::vector<std::string> candidates) const {
    build_default_member_call(std::move(fact), current().name, procedure.name, resolution,
                              std::move(candidates), steps.locator, steps.output);
  }

  // An array is indexed, never called: a parameter, local or module
  // variable of that name declared with (), or a Public array of another
  // standard module.
  bool names_array(const DeclarationFacts& variable, const std::string& key) const {
    // Owners equal to the current module are skipped, so only a Public array of another standard
    // module counts through the table.
    if (variable.found && variable.array) return true;
    for (size_t m : index_lookup(tables.public_arrays_by_key, key)) {
      if (m != steps.module_index) return true;
    }
    return false;
  }

  // A name that no variable of the procedure or module holds and that names
  // a procedure the code can call is that procedure's call: «Set w =
  // MakeWidget(5)» calls MakeWidget even when it returns a class.
  bool names_procedure(const DeclarationFacts& variable, const std::string& key) const {
    // A variable that is found shadows every procedure of that name. Otherwise a procedure of the
    // current module counts whatever its visibility. A procedure of another module counts only
    // when that module is standard and the procedure is not Private.
    if (variable.found) return false;
    for (const ProcedureRef& ref : index_lookup(steps.procedures, key)) {
      if (ref.module == steps.module_index) return true;
      const Module& owner = steps.project.modules[ref.module];
      if (is_standard_module(owner) &&
          !ascii_iequals(owner.procedures[ref.procedure].visibility, "private")) {
        return true;
      }
    }
    return false;
  }

  void resolve(CallFact fact) const {
    const std::string key = identifier_key(fact.name);
    const DeclarationFacts variable =
        resolve_variable_declaration(steps.project, steps.module_index, procedure, fact.name);
    // Facts that name arrays or callable procedures produce no record and no diagnostic here.
    if (names_array(variable, key) || names_procedure(variable, key)) return;
    const Expression receiver = Identifier{fact.name, fact.span};
    const std::optional<ModuleReference> reference = expression_module_reference(
        TypeScope{steps.project, steps.module_index, procedure}, receiver);
    // The name must type to a module reference of an object module; any other receiver is dropped
    // silently.
    if (!reference) return;
    const size_t class_index = reference->module_index;
    const Module& class_module = steps.project.modules[class_index];
    if (!is_object_module_kind(class_module.kind)) return;

    const std::vector<const Procedure*>& defaults = tables.default_members[class_index];
    // A class with no Public member of id 0 gets a warning and an unresolved record with no
    // candidates.
    if (defaults.empty()) {
      diagnostic("VBA2110", Severity::Warning,
                 "indexed class variable '" + fact.name +
                     "' has no explicit in-project VB_UserMemId = 0 default member; source "
                     "attributes or external type metadata may be missing",
                 fact);
      record(std::move(fact), CallResolutionKind::kUnresolvedDefaultMemberIndex, {});
      return;
    }

    const bool property_assignment =
        fact.kind == CallFactKind::let_target || fact.kind == CallFactKind::set_target;
    std::vector<BoundAccessor> bound;
    // The cursor walks the defaults for accessors suited to fact.kind. Every accessor whose
    // parameters accept the arguments is kept, with property_assignment set for Let and Set
    // targets.
    ProcedureAccessorCursor cursor{defaults, fact.kind, 0};
    while (const Procedure* accessor = next_procedure_accessor(cursor)) {
      if (std::optional<std::vector<BoundArgument>> bindings =
              bind_call_arguments(accessor->parameters, fact.arguments, property_assignment)) {
        bound.push_back(BoundAccessor{accessor, std::move(*bindings)});
      }
    }

    // When no accessor fits, a Call statement whose defaults include no Sub or Function gets
    // VBA2113. Every other case gets VBA2111, for example "has no accessor compatible with 3
    // argument(s)". The record names the first default member as its only candidate.
    if (bound.empty()) {
      bool callable = false;
      for (const Procedure* member : defaults) callable |= is_procedure_call_kind(member->kind);
      if (fact.kind == CallFactKind::call_statement && !callable) {
        diagnostic("VBA2113", Severity::Error,
                   "Call cannot invoke default property member(s) of '" + fact.name +
                       "' as a Sub or Function",
                   fact);
      } else {
        diagnostic("VBA2111", Severity::Error,
                   "indexed default member call on '" + fact.name +
                       "' has no accessor compatible with " +
                       std::to_string(fact.arguments.size()) + " argument(s)",
                   fact);
      }
      record(std::move(fact), CallResolutionKind::kInvalidDefaultMemberArgumentList,
             {dispatch_candidate_text(class_module, *defaults.front())});
      return;
    }

    // Several fits are ambiguous: all of them become candidates in cursor order and are joined
    // into the VBA2112 warning.
    if (bound.size() > 1) {
      std::vector<std::string> candidates;
      for (const BoundAccessor& accessor : bound) {
        candidates.push_back(dispatch_candidate_text(class_module, *accessor.accessor));
      }
      diagnostic("VBA2112", Severity::Warning,
                 "indexed default member call on '" + fact.name + "' matches multiple members: " +
                     joined_with_commas(std::vector<std::string_view>(candidates.begin(),
                                                                      candidates.end())),
                 fact);
      record(std::move(fact), CallResolutionKind::kAmbiguousDefaultMemberCandidate,
             std::move(candidates));
      return;
    }

    // With exactly one fit, the checks and flows read fact before it is moved into the record.
    const Procedure& accessor = *bound.front().accessor;
    bind_accessor(fact, class_index, accessor, bound.front().bindings);
    record(std::move(fact), CallResolutionKind::kResolvedDefaultMemberCandidate,
           {dispatch_candidate_text(class_module, accessor)});
  }

  // The checks and data flows of a use bound to one default member.
  void bind_accessor(const CallFact& fact, size_t class_index, const Procedure& accessor,
                     const std::vector<BoundArgument>& bindings) const {
    const Module& class_module = steps.project.modules[class_index];
    check_required_arguments(accessor.name, accessor.parameters, fact.arguments.size(), bindings,
                             {}, current().source_name, fact.span, steps.diagnostics);
    const ArgumentCheckContext checks{steps.project,     steps.module_index,    &procedure,
                                      class_index,       accessor.name,         accessor.kind,
                                      current().source_name, fact.span,         steps.excel_host};
    // The checks run in a fixed order: required arguments, then coercions, then arrays passed
    // ByVal.
    check_argument_coercions(checks, accessor.parameters, bindings, steps.diagnostics);
    check_array_passed_byval(checks, accessor.parameters, bindings, steps.diagnostics);

    std::vector<DataFlowCandidate>& flows = steps.output.data_flow_candidates;
    const ArgumentInputContext inputs{steps.project, steps.module_index, &procedure};
    collect_argument_inputs(steps.argument_inputs, inputs, dispatch_candidate_text(class_module, accessor),
                            accessor.parameters, bindings,
                            DataFlowTransfer::kDefaultMemberArgumentInputCandidate, fact.span,
                            flows);
    // Only when the fact has an assigned target and the accessor yields a value are the result
    // flows matched by class and accessor name and carried to that target.
    if (fact.assigned_target && is_value_kind(accessor.kind)) {
      std::vector<DataFlowCandidate> results = collect_matching_data_flows(
          steps.argument_inputs.function_results, flows, class_module.name, accessor.name);
      const ReturnContext receiver{steps.project, steps.module_index, &procedure,
                                   *fact.assigned_target};
      build_callee_context(steps.argument_inputs, receiver, class_index, accessor, bindings,
                           results, fact.span, flows);
    }
    const std::optional<std::string> caller_name = procedure.name;
    // Write-backs from the accessor's written parameters into the caller's arguments are tagged as
    // default-member writes.
    append_byref_write_backs(steps.written_parameters,
                             BoundCall{current().name, caller_name, class_module.name, accessor,
                                       bindings, fact.span},
                             flows, DataFlowTransfer::kDefaultMemberByrefWriteCandidate);
  }
};

}  // namespace

// The candidate text is "Module.Procedure"; build_default_member_call takes the part after the
// first dot as the record's target.
std::string dispatch_candidate_text(const Module& module, const Procedure& procedure) {
  return module.name + "." + procedure.name;
}

DefaultMemberTables build_default_member_tables(std::span<const Module> modules) {
  DefaultMemberTables tables;
  // The list is indexed by module position, so there is one entry per module, empty for non-object
  // modules. The pointers refer into modules and stay valid only while the modules stay unchanged.
  tables.default_members.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    if (is_object_module_kind(module.kind)) {
      for (const Procedure& procedure : module.procedures) {
        // All Public members with member id 0 qualify, so several accessors of one default
        // property can all land in the list.
        if (procedure.automation_member_id == 0 && ascii_iequals(procedure.visibility, "public")) {
          tables.default_members[m].push_back(&procedure);
        }
      }
    }
    if (!is_standard_module(module)) continue;
    for (const Declaration& declaration : module.declarations) {
      if (!declaration.array || !is_project_visible_declaration(module.declarations, declaration)) {
        continue;
      }
      Positions& owners = tables.public_arrays_by_key[identifier_key(declaration.name)];
      // Modules are visited in order and only the last owner is compared, so a module is added
      // once per key even when it declares the name twice.
      if (owners.empty() || owners.back() != m) owners.push_back(m);
    }
  }
  return tables;
}

void resolve_default_member_calls(const ModuleRecordSteps& steps,
                                  const DefaultMemberTables& tables) {
  const Module& module = steps.module();
  // A statement at a time, in the order of collect_call_facts: the facts of
  // a whole procedure can be millions of records.
  std::vector<CallFact> facts;
  for (const Procedure& procedure : module.procedures) {
    const ProcedureStep step{steps, tables, procedure};
    visit_statements_preorder(procedure.statements, [&](const Statement& statement) {
      // The buffer is reused and cleared first, so each statement resolves only its own facts.
      facts.clear();
      collect_own_call_facts(statement, module.preprocessed_text, facts);
      for (CallFact& fact : facts) step.resolve(std::move(fact));
      return StatementWalk::Descend;
    });
  }
}

void build_default_member_call(CallFact fact, std::string_view module_name,
                               std::string_view procedure_name, KindText resolution,
                               std::vector<std::string> dispatch_candidates,
                               RecordLocator& locator, ResolutionOutput& output) {
  // Without candidates, as for VBA2110, the target stays the name as written.
  std::string target = fact.name;
  if (!dispatch_candidates.empty()) {
    const std::string& first = dispatch_candidates.front();
    if (const size_t dot = first.find('.'); dot != std::string::npos) target = first.substr(dot + 1);
  }
  const uint64_t count = fact.arguments.size();
  // A record already made for this span by the same module and procedure is overwritten in place
  // rather than duplicated, which keeps one call record per call site.
  const std::optional<size_t> existing = first_accepted(
      calls_at_span(locator, output.calls, fact.span), std::span<const CallResolution>(output.calls),
      [&](const CallResolution& call) {
        return call.module == module_name && call.procedure && *call.procedure == procedure_name;
      });
  if (existing) {
    CallResolution& call = output.calls[*existing];
    call.target = std::move(target);
    call.resolution = resolution;
    call.argument_count = count;
    call.arguments = fact.arguments;
    call.dispatch = boxed_candidates(std::move(dispatch_candidates));
  } else {
    output.calls.push_back(CallResolution{std::string(module_name), std::string(procedure_name),
                                          std::move(target), resolution, count,
                                          fact.arguments, std::nullopt, std::nullopt,
                                          boxed_candidates(std::move(dispatch_candidates)),
                                          fact.span});
  }

  const std::string key = identifier_key(fact.name);
  // The reference at the same span whose name has the same identifier key is reclassified as a
  // default-member receiver. If there is none, nothing changes.
  const std::optional<size_t> receiver = first_accepted(
      references_at_span(locator, output.references, fact.span),
      std::span<const NameReference>(output.references), [&](const NameReference& reference) {
        return reference.module == module_name && reference.procedure &&
               *reference.procedure == procedure_name && identifier_key(reference.name) == key;
      });
  if (receiver) {
    output.references[*receiver].resolution =
        NameReferenceKind::kDefaultMemberReceiverReference;
  }
}
