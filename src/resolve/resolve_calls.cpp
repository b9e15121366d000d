// Unqualified calls and RaiseEvent.

#include "resolve/resolve_calls.h"

#include <algorithm>

#include "base/identifier.h"
#include "resolve/resolve_argument_checks.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_reads.h"
#include "resolve/resolve_vocabulary.h"

namespace {

bool is_private(std::string_view visibility) { return ascii_iequals(visibility, "private"); }

bool same_optional_text(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || ascii_iequals(*a, *b));
}

// Whether two procedures take and return the same: a call binds to either
// alike.
bool same_signature(const Procedure& a, const Procedure& b) {
  if (!ascii_iequals(a.kind, b.kind) || !same_optional_text(a.return_type, b.return_type) ||
      a.parameters.size() != b.parameters.size()) {
    return false;
  }
  for (size_t p = 0; p < a.parameters.size(); ++p) {
    const Parameter& x = a.parameters[p];
    const Parameter& y = b.parameters[p];
    if (!identifier_keys_equal(x.name, y.name) || !ascii_iequals(x.passing, y.passing) ||
        !same_optional_text(x.type, y.type) || x.default_value != y.default_value ||
        x.array != y.array || x.optional != y.optional || x.param_array != y.param_array) {
      return false;
    }
  }
  return true;
}

// What the call site says about its callee, gathered before anything is
// recorded.
struct CallFacts {
  std::string key;  // identifier_key of the callee
  std::vector<ProcedureRef> candidates;
  bool shadowed = false;
  // A Private procedure of that name in another module (only looked for
  // when there is no candidate).
  bool private_elsewhere = false;
  // The first Declare of that name the module can call.
  std::optional<DeclarationRef> accessible_declare;
  bool private_declare_elsewhere = false;
  bool raiseevent = false;
  std::optional<std::vector<std::string>> arguments;
  bool named_event_arguments = false;
  const Declaration* module_event = nullptr;
  bool requires_qualification = false;
};

struct UnqualifiedCall {
  const CallPassContext& c;
  size_t i;
  std::optional<size_t> procedure;
  const Token& token;
  SourceSpan span;
  std::optional<std::string> procedure_name;
  CallFacts facts;

  UnqualifiedCall(const CallPassContext& context, size_t position,
                  std::optional<size_t> in_procedure)
      : c(context),
        i(position),
        procedure(in_procedure),
        token(context.tokens.tokens()[position]),
        span(token_range_span(token, token)) {
    if (procedure) procedure_name = c.module().procedures[*procedure].name;
  }

  const Procedure* caller_procedure() const {
    return procedure ? &c.module().procedures[*procedure] : nullptr;
  }

  // Whether arguments can follow the callee: a parenthesised list, or the
  // rest of the statement when the callee opens it (Foo a, b; Call Foo).
  // A name inside an expression without "(" (x = Total + 1) and one whose
  // result is qualified (Sheet.Cells(1, 2) = x) is called without any.
  bool passes_arguments() const {
    const std::span<const Token> list = c.tokens.tokens();
    // «Sheet.Cells» selects from the result; «Fill .Range» (a blank
    // before the dot, inside With) passes a member as an argument.
    if (i + 1 < list.size() && list[i + 1].start == token.end &&
        (token_is_symbol(list[i + 1], ".") || token_is_symbol(list[i + 1], "!"))) {
      return false;
    }
    if (i + 1 < list.size() && token_is_symbol(list[i + 1], "(")) return true;
    const size_t segment = c.tokens.segment_start[i];
    return segment == i ||
           (segment + 1 == i && (token_is_keyword(list[segment], "call") ||
                                 token_is_keyword(list[segment], "raiseevent")));
  }

  // Inside a Function or Property Get its own name without "(" is the
  // variable that holds its result («F = F & x», «F.Add item», «Call
  // Copy(F, q)», «Call F.Add(q)»), not a call; only «Call F» right before
  // the name calls it again.
  bool reads_own_result() const {
    const Procedure* current = caller_procedure();
    if (current == nullptr || !identifier_keys_equal(current->name, c.tokens.key(i))) {
      return false;
    }
    if (!ascii_iequals(current->kind, "function") && !ascii_iequals(current->kind, "property get")) {
      return false;
    }
    const std::span<const Token> list = c.tokens.tokens();
    if (i + 1 < list.size() && token_is_symbol(list[i + 1], "(")) return false;
    const bool qualifies = i + 1 < list.size() && (token_is_symbol(list[i + 1], ".") ||
                                                   token_is_symbol(list[i + 1], "!"));
    return qualifies || !(i > 0 && token_is_keyword(list[i - 1], "call"));
  }

  // Whether a line of module `module` may compile together with the call:
  // always for another module, whose undecided #If alternatives are its own.
  bool compiles_with_call(size_t module, uint32_t line) const {
    return module != c.module_index ||
           may_compile_together(c.module().compile_variants, line, token.line);
  }

  uint32_t procedure_line(const ProcedureRef& ref) const {
    return c.project.modules[ref.module].procedures[ref.procedure].span.line;
  }

  // Whether a procedure may compile with the call. A header split by #If
  // over one body («#If Win64 Then / Function M(a As LongLong) / #Else /
  // Function M(a As Long) / #End If») is recorded with its first header
  // only, so its End line, which every alternative shares, counts too.
  bool procedure_compiles_with_call(const ProcedureRef& ref) const {
    if (compiles_with_call(ref.module, procedure_line(ref))) return true;
    const std::span<const Token> list = c.tokens.tokens();
    const uint64_t end = c.module().procedures[ref.procedure].span.end;
    auto after = std::upper_bound(list.begin(), list.end(), end,
                                  [](uint64_t byte, const Token& t) { return byte <= t.start; });
    return after != list.begin() && compiles_with_call(ref.module, std::prev(after)->line);
  }

  // The callee takes no parameters and returns a value that the
  // parenthesised list after the name indexes (not so after Call).
  bool indexes_result(const Procedure& callee) const {
    const std::span<const Token> list = c.tokens.tokens();
    return callee.parameters.empty() && is_function_like_kind(callee.kind) &&
           i + 1 < list.size() && token_is_symbol(list[i + 1], "(") &&
           !(i > 0 && token_is_keyword(list[i - 1], "call"));
  }

  // «AddressOf Proc» passes the procedure's address; nothing is called.
  bool address_taken() const {
    return i > 0 && token_is_keyword(c.tokens.tokens()[i - 1], "addressof");
  }

  void gather_facts() {
    const Module& module = c.module();
    CallFacts& f = facts;
    f.key = identifier_key(token.text);
    f.candidates = procedures_named_in_module(c.project.modules, c.procedure_index, c.tables,
                                              c.project_name_key, c.module_index, f.key);
    // Two procedures of one name in the alternatives of an undecided #If
    // are one procedure on every platform: the call sees the alternatives
    // that may compile with it, one procedure when they share their
    // signature; else it cannot tell which it binds to.
    std::erase_if(f.candidates,
                  [&](const ProcedureRef& ref) { return !procedure_compiles_with_call(ref); });
    std::vector<ProcedureRef> distinct;
    for (const ProcedureRef& ref : f.candidates) {
      const Module& owner = c.project.modules[ref.module];
      const bool alternative = std::any_of(distinct.begin(), distinct.end(), [&](const auto& kept) {
        return kept.module == ref.module &&
               !may_compile_together(owner.compile_variants, procedure_line(kept),
                                     procedure_line(ref)) &&
               same_signature(owner.procedures[kept.procedure], owner.procedures[ref.procedure]);
      });
      if (!alternative) distinct.push_back(ref);
    }
    f.candidates = std::move(distinct);
    for (const DeclarationRef& ref : index_lookup(c.tables.public_symbol_table, f.key)) {
      if (ref.module != c.module_index) f.shadowed = true;
    }
    if (c.module_tables.module_declared_keys.count(f.key) != 0 ||
        (procedure && c.module_tables.procedure_local_keys[*procedure].count(f.key) != 0)) {
      f.shadowed = true;
    }
    // A Private procedure of another module is invisible here, so a name
    // VBA itself provides (IsArray, Split) calls VBA's function instead.
    if (f.candidates.empty() && intrinsic_function_names().count(f.key) == 0) {
      for (const ProcedureRef& ref : index_lookup(c.procedure_index, f.key)) {
        if (ref.module != c.module_index &&
            is_private(c.project.modules[ref.module].procedures[ref.procedure].visibility)) {
          f.private_elsewhere = true;
          break;
        }
      }
    }
    for (const DeclarationRef& ref : index_lookup(c.call_tables.declares_by_key, f.key)) {
      const Declaration& declare = c.project.modules[ref.module].declarations[ref.declaration];
      const bool private_declare = is_private(declare.visibility);
      if (!compiles_with_call(ref.module, declare.span.line)) continue;
      if (!f.accessible_declare && (ref.module == c.module_index || !private_declare)) {
        f.accessible_declare = ref;
      }
      if (private_declare && ref.module != c.module_index) f.private_declare_elsewhere = true;
    }
    // What the module itself answers the name with hides the Private
    // procedures and Declares of other modules: no warning about them.
    if (!f.candidates.empty() || f.accessible_declare) f.private_declare_elsewhere = false;
    f.raiseevent = is_call_keyword_at(c.tokens, i, "raiseevent");
    f.arguments = passes_arguments() ? parse_call_tokens(c.tokens, i)
                                     : std::optional<std::vector<std::string>>(
                                           std::vector<std::string>{});
    if (f.raiseevent && f.arguments) {
      for (const std::string& argument : *f.arguments) {
        if (named_argument_separator(argument) != std::string_view::npos) {
          f.named_event_arguments = true;
        }
      }
    }
    for (size_t position :
         index_lookup(c.project.names[c.module_index].declarations_by_unicode_key, f.key)) {
      const Declaration& declaration = module.declarations[position];
      if (declaration.kind == DeclarationKind::kEvent) {
        f.module_event = &declaration;
        break;
      }
    }
    if (f.accessible_declare || f.module_event != nullptr) f.private_elsewhere = false;
  }

  // VBA2138: the only procedure of that name is a Public one of a standard
  // module that shares a module's or the project's name, which VBA reaches
  // only through its module.
  void check_qualification() {
    CallFacts& f = facts;
    if (f.shadowed || f.raiseevent || !f.candidates.empty() || f.accessible_declare ||
        f.private_declare_elsewhere || f.module_event != nullptr) {
      return;
    }
    const std::vector<ProcedureRef>& named = index_lookup(c.procedure_index, f.key);
    for (const ProcedureRef& ref : named) {
      if (ref.module == c.module_index) return;
    }
    for (const ProcedureRef& ref : named) {
      const Module& owner = c.project.modules[ref.module];
      if (is_standard_module(owner) &&
          procedure_requires_qualification(c.tables, c.project_name_key,
                                           owner.procedures[ref.procedure])) {
        f.requires_qualification = true;
        c.diagnostics.push_back(make_diagnostic(
            "VBA2138", Severity::Error,
            "public procedure '" + std::string(token.text) +
                "' shares a project or module name and must be qualified outside its defining "
                "module",
            c.module().source_name, span));
        return;
      }
    }
  }

  KindText call_resolution() const {
    const CallFacts& f = facts;
    if (f.candidates.size() == 1) {
      return f.candidates[0].module == c.module_index
                 ? CallResolutionKind::kResolvedProjectProcedure
                 : CallResolutionKind::kResolvedCrossModuleProcedure;
    }
    if (f.candidates.size() >= 2) return CallResolutionKind::kAmbiguousProcedureName;
    if (f.private_elsewhere) return CallResolutionKind::kInaccessiblePrivateProcedure;
    if (f.requires_qualification) {
      return CallResolutionKind::kUnqualifiedProcedureRequiresQualification;
    }
    if (f.module_event != nullptr) return CallResolutionKind::kResolvedModuleEvent;
    if (f.accessible_declare) return CallResolutionKind::kResolvedExternalDeclaration;
    if (f.private_declare_elsewhere) {
      return CallResolutionKind::kInaccessiblePrivateExternalDeclaration;
    }
    if (c.excel_host && is_excel_object_model_member(f.key)) {
      return CallResolutionKind::kExcelObjectModelCallCandidate;
    }
    if (intrinsic_function_names().count(f.key) != 0) {
      return CallResolutionKind::kIntrinsicOrHostFunction;
    }
    return CallResolutionKind::kUnresolvedExternalOrHostCall;
  }

  ArgumentCheckContext check_context(size_t callee_module_index, std::string_view callee_name,
                                     std::string_view callee_kind) const {
    return ArgumentCheckContext{c.project,   c.module_index, caller_procedure(),
                                callee_module_index, callee_name, callee_kind,
                                c.module().source_name, span, c.excel_host};
  }

  // Binds the arguments to the parameters and reports what does not fit:
  // VBA2020 for required parameters left unbound, then one VBA2022 for the
  // binding's problems.
  BindingResult bind(std::string_view callee_name, std::span<const Parameter> parameters,
                     bool byval_allowed, std::span<const std::string> arguments) const {
    BindingResult binding = bind_arguments_checked(parameters, arguments, byval_allowed);
    check_required_arguments(callee_name, parameters, arguments.size(), binding.bindings,
                             binding.problems, c.module().source_name, span, c.diagnostics);
    if (!binding.problems.empty()) {
      c.diagnostics.push_back(binding_problems_diagnostic(callee_name, binding.problems,
                                                          c.module().source_name, span));
    }
    return binding;
  }

  // The records of the names each bound argument feeds to its parameter.
  void record_argument_inputs(std::string_view callee_text, std::span<const Parameter> parameters,
                              std::span<const BoundArgument> bindings,
                              std::span<const ArgumentValue> values,
                              KindText transfer) const {
    collect_argument_inputs(c.argument_inputs,
                            ArgumentInputContext{c.project, c.module_index, caller_procedure()},
                            callee_text, parameters, bindings, values, transfer, span,
                            c.output.data_flow_candidates);
  }

  // Arguments against an Event of the module or a Declare; a Declare's
  // arguments feed «Lib!Alias» (its name standing in for either when it has
  // none).
  void bind_to_declaration(size_t owner_module, const Declaration& target) const {
    const bool declare = target.kind == DeclarationKind::kExternalDeclare;
    const BindingResult binding = bind(target.name, target.parameters, declare, *facts.arguments);
    const std::vector<ArgumentValue> values = parse_argument_values(binding.bindings);
    const ArgumentCheckContext context =
        check_context(owner_module, target.name, declare ? "Declare" : "Event");
    check_array_passed_byval(context, target.parameters, binding.bindings, c.diagnostics);
    if (declare) {
      check_argument_coercions(context, target.parameters, binding.bindings, values,
                               c.diagnostics);
      record_argument_inputs(target.external_library.value_or(target.name) + "!" +
                                 target.external_alias.value_or(target.name),
                             target.parameters, binding.bindings, values,
                             DataFlowTransfer::kExternalArgumentInputCandidate);
    } else {
      record_argument_inputs(target.name, target.parameters, binding.bindings, values,
                             DataFlowTransfer::kEventArgumentInputCandidate);
    }
  }

  // Arguments against the one procedure the call reaches, and what leaves
  // it: the function result and the ByRef write-backs.
  void bind_to_procedure(const ProcedureRef& ref) const {
    const Module& owner = c.project.modules[ref.module];
    const Procedure& callee = owner.procedures[ref.procedure];
    // A Function or Property Get without parameters returns what the
    // parenthesised arguments index: «Protocols(0)», «Items(1)».
    std::span<const std::string> arguments = *facts.arguments;
    if (indexes_result(callee)) arguments = {};
    const BindingResult binding = bind(callee.name, callee.parameters, false, arguments);
    const std::vector<ArgumentValue> values = parse_argument_values(binding.bindings);
    const ArgumentCheckContext context = check_context(ref.module, callee.name, callee.kind);
    check_array_passed_byval(context, callee.parameters, binding.bindings, c.diagnostics);
    check_argument_coercions(context, callee.parameters, binding.bindings, values, c.diagnostics);
    record_argument_inputs(owner.name + "." + callee.name, callee.parameters, binding.bindings,
                           values, DataFlowTransfer::kProcedureArgumentInputCandidate);
    std::vector<DataFlowCandidate>& flows = c.output.data_flow_candidates;
    append_function_results(c.argument_inputs, c.tokens, i, c.module_index, caller_procedure(),
                            ref.module, callee, binding.bindings, values, span, flows);
    append_byref_write_backs(c.call_tables.written_parameters,
                             BoundCall{c.module().name, procedure_name, owner.name, callee,
                                       binding.bindings, span},
                             flows);
  }

  void record_call(KindText resolution, std::vector<std::string> dispatch) const {
    CallResolution call;
    call.module = c.module().name;
    call.procedure = procedure_name;
    call.target = std::string(token.text);
    call.resolution = resolution;
    if (facts.arguments) {
      call.argument_count = facts.arguments->size();
      call.arguments = *facts.arguments;
    }
    if (resolution == CallResolutionKind::kResolvedExternalDeclaration) {
      const Declaration& declare = declaration(*facts.accessible_declare);
      call.external_library = declare.external_library;
      call.external_alias = declare.external_alias;
    }
    call.dispatch = boxed_candidates(std::move(dispatch));
    call.span = span;
    c.output.calls.push_back(std::move(call));
  }

  const Declaration& declaration(const DeclarationRef& ref) const {
    return c.project.modules[ref.module].declarations[ref.declaration];
  }

  void warn_private(const char* what) const {
    c.diagnostics.push_back(make_diagnostic(
        "VBA2021", Severity::Warning,
        std::string("call to private ") + what + " '" + std::string(token.text) +
            "' from another module is not accessible",
        c.module().source_name, span));
  }

  void raise_event() const {
    const CallFacts& f = facts;
    std::vector<EventHandler> handlers;
    if (!f.named_event_arguments && f.module_event != nullptr) {
      handlers = find_event_handlers(c.project, c.call_tables.with_events, c.module_index,
                                     *f.module_event);
    }
    KindText resolution = CallResolutionKind::kResolvedModuleEvent;
    if (f.named_event_arguments) {
      resolution = CallResolutionKind::kInvalidEventArgumentList;
    } else if (f.module_event == nullptr) {
      resolution = CallResolutionKind::kUnresolvedRaiseeventTarget;
    } else if (!handlers.empty()) {
      resolution = CallResolutionKind::kEventDispatchCandidate;
    }
    if (!f.named_event_arguments && f.module_event != nullptr && f.arguments) {
      bind_to_declaration(c.module_index, *f.module_event);
    }
    if (!handlers.empty() && f.arguments) {
      const Procedure* caller = caller_procedure();
      const ProcedureScopeTable* scope =
          caller != nullptr ? &c.argument_inputs.scope_table(c.module_index, *caller) : nullptr;
      append_event_handler_flows(
          RaiseEventSite{c.project, c.module().name, procedure_name, scope, span},
          handlers, *f.arguments, c.call_tables.written_parameters,
          c.output.data_flow_candidates);
    }
    std::vector<std::string> dispatch;
    dispatch.reserve(handlers.size());
    for (EventHandler& handler : handlers) dispatch.push_back(std::move(handler.text));
    record_call(resolution, std::move(dispatch));
  }

  // «Call obj.Method» and «Call Me.Refresh» call a member: the name before
  // the dot is its object unless the project has a procedure, Declare or
  // Event of that name.
  bool names_member_object() const {
    const std::span<const Token> list = c.tokens.tokens();
    const bool qualified = i + 1 < list.size() && list[i + 1].start == token.end &&
                           (token_is_symbol(list[i + 1], ".") || token_is_symbol(list[i + 1], "!"));
    return qualified && facts.candidates.empty() && !facts.private_elsewhere &&
           !facts.accessible_declare && !facts.private_declare_elsewhere &&
           facts.module_event == nullptr;
  }

  void run() {
    if (reads_own_result() || address_taken()) return;
    gather_facts();
    if (names_member_object()) return;
    if (facts.raiseevent) {
      raise_event();
      return;
    }
    check_qualification();
    const KindText resolution = call_resolution();
    if (facts.arguments) {
      if (facts.candidates.size() == 1) {
        bind_to_procedure(facts.candidates[0]);
      } else if (facts.module_event != nullptr) {
        bind_to_declaration(c.module_index, *facts.module_event);
      } else if (facts.accessible_declare) {
        bind_to_declaration(facts.accessible_declare->module,
                            declaration(*facts.accessible_declare));
      }
    }
    record_call(resolution, {});
    if (facts.accessible_declare) {
      c.output.data_access_candidates.push_back(DataAccessCandidate{
          c.module().name, procedure_name,
          DataAccessOperation::kExternalApiCallCandidate,
          statement_text_from_tokens(c.tokens, i), true, span});
    }
    if (facts.private_declare_elsewhere) warn_private("external declaration");
    if (facts.private_elsewhere) warn_private("procedure");
  }
};

}  // namespace

CallTables build_call_tables(std::span<const Module> modules) {
  CallTables tables;
  for (size_t m = 0; m < modules.size(); ++m) {
    const std::vector<Declaration>& declarations = modules[m].declarations;
    for (size_t d = 0; d < declarations.size(); ++d) {
      if (declarations[d].kind == DeclarationKind::kExternalDeclare) {
        tables.declares_by_key[identifier_key(declarations[d].name)].push_back(
            DeclarationRef{m, d});
      }
    }
  }
  tables.with_events = build_with_events_index(modules);
  return tables;
}

void resolve_unqualified_call(const CallPassContext& context, size_t i,
                              std::optional<size_t> procedure) {
  UnqualifiedCall(context, i, procedure).run();
}
