// Members of typed object receivers and their interface dispatch.

#include "resolve/resolve_typed_members.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/identifier.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_tokens.h"

namespace {

// How far left a member chain («a.b.c.d») is followed to type its
// qualifier; a longer chain leaves the receiver undecided.
constexpr size_t kMaxChainLinks = 32;

// Used to tell that a member ends its statement, as in «c.Refresh» on a line of its own.
bool is_newline_or_end(const Token& token) {
  return token.kind == TokenKind::Newline || token.kind == TokenKind::End;
}

// The resolution of a dispatch by the number of its candidates.
KindText by_count(size_t candidates, KindText none, KindText one, KindText several) {
  // For example, with 0 candidates the `none` kind is returned and with 3 the `several` kind.
  return candidates == 0 ? none : candidates == 1 ? one : several;
}

bool is_plain_identifier(const Token& token) {
  // A bracketed name such as [a b] never takes part in a chain.
  return token.kind == TokenKind::Identifier && !token.bracketed;
}

// The module a qualifier stands for; `self` when code of that module reaches
// its Private members through it (Me, or the module's own name).
struct Receiver {
  // The position of the receiver in project.modules.
  size_t module = 0;
  bool self = false;
};

// Resolves one member token that follows a "." inside a procedure. It first finds the module the
// qualifier stands for, then records the member as a property assignment, a variable access or a
// call into pass.output and pass.diagnostics. The fields are initialized in the order they are
// declared: `pass` comes from `context`, `list` from `pass`, and `member`, `key` and `span` from
// `list` and `i`. Putting `list` below `member` would read an uninitialized span.
struct TypedMemberStep {
  const MemberAccessContext& context;
  const BareNameContext& pass = context.pass;
  // The member's position; resolve_typed_object_member ensures i >= 2 and that list[i - 1] is ".".
  size_t i;
  size_t procedure;  // the procedure that holds the member
  std::span<const Token> list = pass.tokens.tokens();
  const Token& member = list[i];
  std::string_view key = pass.tokens.key(i);
  SourceSpan span = token_span(member);

  const Module& current() const { return pass.module(); }
  const Procedure& caller() const { return current().procedures[procedure]; }
  std::optional<std::string> procedure_name() const { return caller().name; }

  // The qualifier as an expression: its name, or the chain of names joined
  // by "." that ends in it («a.b» for the member c of «a.b.c»), so that a
  // link of a chain is typed as the member it is and never as a name of the
  // current scope. Absent for anything else (a call's ")", a bang, a chain
  // that starts with the "." of a With block).
  ExpressionPtr qualifier_expression() const {
    // For the member c of «a.b.c» at i = 4: q = 2 (b); list[1] is "." and list[0] is plain, so q
    // becomes 0 and links = {2, 0}. The result is Identifier a wrapped in Member b.
    size_t q = i - 2;
    if (!is_plain_identifier(list[q])) return nullptr;
    std::vector<size_t> links{q};
    while (q >= 2 && list[q - 1].text == "." && is_plain_identifier(list[q - 2])) {
      // A chain of more than kMaxChainLinks names gives no qualifier at all.
      if (links.size() == kMaxChainLinks) return nullptr;
      q -= 2;
      links.push_back(q);
    }
    if (q >= 1 && (list[q - 1].text == "." || list[q - 1].text == "!")) return nullptr;
    ExpressionPtr expression = std::make_shared<Expression>(
        Identifier{std::string(list[links.back()].text), token_span(list[links.back()])});
    // The leftmost link is already the Identifier, so the loop starts one past it and wraps the
    // names from left to right.
    for (auto link = links.rbegin() + 1; link != links.rend(); ++link) {
      expression = std::make_shared<Expression>(
          Member{expression, std::string(list[*link].text), false, token_span(list[*link])});
    }
    return expression;
  }

  // A name the procedure or the module declares hides a module of that
  // name, as in the module-qualified step.
  bool shadows_module(std::string_view name_key) const {
    // The keys checked are the module's declarations, the module's procedures and the holding
    // procedure's locals.
    return pass.module_tables.module_declared_keys.count(name_key) != 0 ||
           pass.index.module_procedure_keys[pass.module_index].count(name_key) != 0 ||
           pass.module_tables.procedure_local_keys[procedure].count(name_key) != 0;
  }

  std::optional<Receiver> receiver() const {
    const ExpressionPtr qualifier = qualifier_expression();
    if (!qualifier) return std::nullopt;
    const TypeScope scope{pass.project, pass.module_index, caller()};
    if (const Identifier* name = qualifier->get_if<Identifier>()) {
      // A single name that nothing in scope shadows is tried only as a module reference; when it
      // names no module the receiver is undecided, and its type is never looked up.
      if (!shadows_module(identifier_key(name->name))) {
        const std::optional<ModuleReference> reference =
            expression_module_reference(scope, *qualifier);
        if (!reference) return std::nullopt;
        // A name that two standard modules share names neither.
        const Module& module = pass.project.modules[reference->module_index];
        // A standard module whose name is missing from standard_module_index shares that name with
        // another module.
        if (is_standard_module(module) &&
            pass.tables.standard_module_index.count(identifier_key(module.name)) == 0) {
          return std::nullopt;
        }
        return Receiver{reference->module_index, reference->is_current_module};
      }
    }
    // A shadowed name or a chain is typed as an object expression, and the receiver is the first
    // class-like module whose key matches the bare type name.
    const std::optional<TypeText> type = object_expression_type(scope, *qualifier);
    if (!type) return std::nullopt;
    const Positions& classes =
        class_like_modules_named(pass.project, ascii_identifier_key(stripped_type_name(*type)));
    if (classes.empty()) return std::nullopt;
    return Receiver{classes.front(), false};
  }

  const Positions& procedures_of(size_t module) const {
    // The receiver's procedures whose key equals the member's key, looked up by Unicode key.
    return index_lookup(pass.project.names[module].procedures_by_unicode_key, key);
  }
  bool is_private(std::string_view visibility) const {
    return ascii_iequals(visibility, "private");
  }

  void reference(KindText resolution) const {
    pass.output.references.push_back(NameReference{current().name, procedure_name(),
                                                   std::string(member.text),
                                                   resolution, std::nullopt, span});
  }
  void call(KindText resolution, std::vector<std::string> arguments,
            std::vector<std::string> dispatch) const {
    // The count is taken before `arguments` is moved into the record.
    const uint64_t count = arguments.size();
    pass.output.calls.push_back(CallResolution{current().name, procedure_name(),
                                               std::string(member.text), resolution,
                                               count, std::move(arguments), std::nullopt,
                                               std::nullopt, boxed_candidates(std::move(dispatch)),
                                               span});
  }

  // Returns nullopt once the member has been recorded, UndecidedReceiver when no receiver is
  // found, and Plain when the member fits none of the forms below.
  std::optional<UnresolvedArrival> resolve() const {
    const std::optional<Receiver> found = receiver();
    if (!found) return UnresolvedArrival::UndecidedReceiver;
    const Receiver receiver = *found;
    const Module& module = pass.project.modules[receiver.module];
    const Token& next = list[i + 1];
    const bool indexed = token_is_symbol(next, "(");
    const bool assignment_target = is_assignment_target(pass.tokens, i);
    const bool opens_statement = member_opens_statement(pass.tokens, i);
    // A member that opens its statement and can take arguments is a statement call, as in «c.Move
    // a, b».
    const bool statement_call = opens_statement && argument_may_follow(next);

    // A Function or Property Get read without arguments: «n = c.Count»,
    // «If c.Items.Count > 0 Then», «F(c.Total)».
    bool zero_argument_read = false;
    if (!indexed && !assignment_target && !statement_call) {
      for (size_t p : procedures_of(receiver.module)) {
        const Procedure& candidate = module.procedures[p];
        // Private candidates count only when the receiver is reached as the module itself.
        if ((receiver.self || !is_private(candidate.visibility)) &&
            is_function_like_kind(candidate.kind) && has_only_optional_parameters(candidate)) {
          zero_argument_read = true;
          break;
        }
      }
    }
    bool call_form = indexed || zero_argument_read || statement_call;
    // A member alone at the end of its statement is a call only when it also opens that statement.
    if (!call_form && (is_newline_or_end(next) || token_is_symbol(next, ":"))) {
      call_form = opens_statement;
    }
    // An indexed assignment («c.Headers(k) = v») reaches only the setters
    // that take an index; otherwise it assigns into what the member returns.
    std::vector<size_t> setters;
    PropertySetterWalk walk{module.procedures, procedures_of(receiver.module), receiver.self};
    // The walk yields each reachable Property Let or Set in the receiver; Private ones are yielded
    // only when `receiver.self` is set.
    while (const std::optional<size_t> setter = next_property_setter(walk)) {
      if (!indexed || takes_index_arguments(module.procedures[*setter])) setters.push_back(*setter);
    }
    const std::vector<size_t>& implementers =
        index_lookup(pass.tables.implementing_modules, identifier_key(module.name));
    const bool implemented = !implementers.empty();

    // The forms are tried in order: a single setter, then a variable, then a call. A Let and a Set
    // of the same name make two setters, so such an assignment falls through to the next form.
    if (assignment_target && setters.size() == 1) {
      property_assignment(receiver, ProcedureRef{receiver.module, setters.front()}, implemented);
      return std::nullopt;
    }
    if (const Declaration* variable = variable_member(receiver)) {
      variable_access(receiver, *variable, implemented, assignment_target);
      return std::nullopt;
    }
    if (call_form) {
      member_call(receiver, implemented, zero_argument_read);
      return std::nullopt;
    }
    return UnresolvedArrival::Plain;
  }

  std::vector<std::string> dispatch(const Module& receiver_module,
                                    std::optional<std::string_view> kind) const {
    return member_dispatch_candidates(pass.project, pass.tables, receiver_module.name, key, kind);
  }

  // «c.Value = v» through the receiver's one Property Let or Set.
  void property_assignment(const Receiver& receiver, const ProcedureRef& setter_ref,
                           bool implemented) const {
    const Module& module = pass.project.modules[receiver.module];
    const Procedure& setter = module.procedures[setter_ref.procedure];
    std::vector<std::string> arguments = member_assignment_arguments(pass.tokens, i);
    // The assigned texts are bound to the setter's parameters by position; a missing required
    // argument and any binding problem each become a diagnostic.
    const BindingResult binding = bind_positional_arguments(setter.parameters, arguments);
    check_required_arguments(setter.name, setter.parameters, arguments.size(), binding.bindings,
                             binding.problems, current().source_name, span, pass.diagnostics);
    if (!binding.problems.empty()) {
      pass.diagnostics.push_back(binding_problems_diagnostic(
          setter.name, binding.problems, current().source_name, span, "property assignment to"));
    }
    const ArgumentInputContext inputs{pass.project, pass.module_index, &caller()};
    // Argument inputs are recorded under the name "Module.Setter".
    collect_argument_inputs(context.argument_inputs, inputs, module.name + "." + setter.name,
                            setter.parameters, binding.bindings,
                            DataFlowTransfer::kPropertySetArgumentCandidate, span,
                            pass.output.data_flow_candidates);
    std::vector<std::string> candidates;
    // Dispatch is restricted to implementer procedures of the setter's own kind, Let or Set.
    if (implemented) candidates = dispatch(module, setter.kind);
    // Without implementers the list is empty, so the call resolves to the setter itself; an
    // implemented interface whose implementers have no match resolves the same way.
    const KindText resolution =
        by_count(candidates.size(), CallResolutionKind::kResolvedTypedObjectPropertySetter,
                 CallResolutionKind::kInterfacePropertySetDispatchCandidate,
                 CallResolutionKind::kAmbiguousInterfacePropertySetDispatchCandidates);
    call(resolution, std::move(arguments), std::move(candidates));
    reference(NameReferenceKind::kTypedObjectPropertyWriteReference);
  }

  // The receiver's first variable of the member's name that the caller
  // reaches: its own module's (or through Me) whatever the visibility, else
  // only a Public one («Dim» and «Private» variables of a class are its
  // own).
  const Declaration* variable_member(const Receiver& receiver) const {
    const Module& module = pass.project.modules[receiver.module];
    // The receiver counts as the caller's own when it is reached through Me or is the current
    // module.
    const bool own = receiver.self || receiver.module == pass.module_index;
    for (size_t d : index_lookup(pass.project.names[receiver.module].declarations_by_unicode_key,
                                 key)) {
      const Declaration& declaration = module.declarations[d];
      const std::string_view kind = declaration.kind;
      // Only variables and constants are considered; other declaration kinds with the name are
      // skipped.
      if (kind != DeclarationKind::kGlobal && kind != DeclarationKind::kStatic &&
          kind != DeclarationKind::kWithEvents && kind != DeclarationKind::kVariable &&
          kind != DeclarationKind::kConstant) {
        continue;
      }
      if (own || is_public_or_global(declaration.visibility)) return &declaration;
    }
    return nullptr;
  }

  void variable_access(const Receiver& receiver, const Declaration& variable, bool implemented,
                       bool written) const {
    // A variable of a class that nobody implements is recorded only as a reference, with no call
    // record.
    if (!implemented) {
      reference(written ? NameReferenceKind::kResolvedTypedObjectPropertyWriteCandidate
                        : NameReferenceKind::kResolvedTypedObjectMember);
      return;
    }
    const Module& module = pass.project.modules[receiver.module];
    if (!written) {
      // A read is dispatched to the implementers' Property Get procedures and recorded as a call
      // with no arguments.
      std::vector<std::string> candidates = dispatch(module, "Property Get");
      const KindText resolution =
          by_count(candidates.size(), CallResolutionKind::kIncompleteInterfacePropertyGetDispatch,
                   CallResolutionKind::kInterfacePropertyGetDispatchCandidate,
                   CallResolutionKind::kAmbiguousInterfacePropertyGetDispatchCandidates);
      call(resolution, {}, std::move(candidates));
      reference(NameReferenceKind::kInterfacePropertyReadReference);
      return;
    }
    // The implementers take the value through a Property Set when the
    // variable holds objects, through a Property Let when it holds values,
    // and through either when its type does not tell.
    std::vector<std::string_view> kinds = {"Property Let", "Property Set"};
    if (const DeclaredType type = declaration_declared_type(module, variable)) {
      switch (classify_type_objectness(pass.project, receiver.module, *type)) {
        case TypeObjectClass::object:
          kinds = {"Property Set"};
          break;
        case TypeObjectClass::non_object:
          kinds = {"Property Let"};
          break;
        case TypeObjectClass::undecided:
          break;
      }
    }
    std::vector<std::string> candidates;
    for (std::string_view kind : kinds) {
      std::vector<std::string> found = dispatch(module, kind);
      candidates.insert(candidates.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
    }
    // A Let and a Set in the same implementer produce the same "Module.Name" text twice; sorting
    // and unique keep a single copy.
    if (candidates.size() > 1) {
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
    // The value reaches the implementers' setters, whose parameters differ
    // from one implementer to the next: no argument input is recorded.
    std::vector<std::string> arguments = member_assignment_arguments(pass.tokens, i);
    // Only the last text, the value assigned, is kept.
    arguments.erase(arguments.begin(), arguments.end() - 1);
    const KindText resolution =
        by_count(candidates.size(), CallResolutionKind::kIncompleteInterfacePropertySetDispatch,
                 CallResolutionKind::kInterfacePropertySetDispatchCandidate,
                 CallResolutionKind::kAmbiguousInterfacePropertySetDispatchCandidates);
    call(resolution, std::move(arguments), std::move(candidates));
    reference(NameReferenceKind::kInterfacePropertyWriteReference);
  }

  void member_call(const Receiver& receiver, bool implemented, bool zero_argument_read) const {
    const Module& module = pass.project.modules[receiver.module];
    std::vector<ProcedureRef> candidates =
        procedures_named_in_module(pass.project.modules, pass.procedure_index, pass.tables,
                                   context.project_name_key, receiver.module, key);
    // Procedures of other modules are never candidates.
    std::erase_if(candidates, [&](const ProcedureRef& r) { return r.module != receiver.module; });
    bool private_flag = false;
    // Outside the module itself, Private procedures are dropped, and private_flag records that one
    // with the name exists.
    if (!receiver.self) {
      std::erase_if(candidates, [&](const ProcedureRef& r) {
        return is_private(module.procedures[r.procedure].visibility);
      });
      for (size_t p : procedures_of(receiver.module)) {
        if (is_private(module.procedures[p].visibility)) private_flag = true;
      }
    }
    std::vector<std::string> dispatch_candidates;
    if (implemented) {
      std::optional<std::string_view> kind;
      // The first remaining candidate's kind narrows the dispatch; with no candidate, any kind
      // matches.
      if (!candidates.empty()) kind = module.procedures[candidates.front().procedure].kind;
      dispatch_candidates = dispatch(module, kind);
    }
    std::vector<std::string> arguments;
    if (!zero_argument_read) {
      // An unclosed argument list yields no argument texts.
      arguments = parse_call_tokens(pass.tokens, i).value_or(std::vector<std::string>{});
    }

    KindText resolution;
    if (implemented) {
      resolution = by_count(dispatch_candidates.size(),
                            CallResolutionKind::kIncompleteInterfaceDispatchCandidate,
                            CallResolutionKind::kInterfaceDispatchCandidate,
                            CallResolutionKind::kAmbiguousInterfaceDispatchCandidates);
    } else if (candidates.size() == 1) {
      resolution = CallResolutionKind::kResolvedTypedObjectMember;
    } else if (candidates.size() >= 2) {
      resolution = CallResolutionKind::kAmbiguousTypedObjectMember;
    } else {
      resolution = private_flag ? CallResolutionKind::kInaccessiblePrivateObjectMember
                                : CallResolutionKind::kUnresolvedTypedObjectMember;
    }
    // Only a single candidate is bound. Otherwise a Private procedure of the name leads to warning
    // VBA2021, even when two public candidates remain.
    if (candidates.size() == 1) {
      bind_member_call(context, i, procedure, candidates.front(), arguments, false);
    } else if (private_flag) {
      pass.diagnostics.push_back(make_diagnostic(
          "VBA2021", Severity::Warning,
          "call to private member '" + std::string(member.text) +
              "' through an object reference is not accessible",
          current().source_name, span));
    }
    call(resolution, std::move(arguments), std::move(dispatch_candidates));
    reference(NameReferenceKind::kTypedObjectMemberCallReference);
  }
};

// «Dim r As Excel.Range», «New Scripting.Dictionary»: a type named through
// its library or module, which the statement names rather than uses.
bool names_a_type(std::span<const Token> list, size_t i) {
  // In «Dim r As Excel.Range» the member Range is at i, "." at i - 1, Excel at i - 2 and As at i -
  // 3.
  return i >= 3 && (ascii_iequals(list[i - 3].text, "as") || ascii_iequals(list[i - 3].text, "new"));
}

}  // namespace

std::optional<UnresolvedArrival> resolve_typed_object_member(const MemberAccessContext& context,
                                                             size_t i,
                                                             std::optional<size_t> procedure) {
  const std::span<const Token> list = context.pass.tokens.tokens();
  // A member reached by "!", or one without a qualifier before its ".", is left to the plain
  // resolution.
  if (i < 2 || list[i - 1].text != ".") return UnresolvedArrival::Plain;
  // A type name is treated as handled and records nothing.
  if (names_a_type(list, i)) return std::nullopt;
  if (!procedure) return UnresolvedArrival::Plain;
  // Code outside any procedure was sent to the plain resolution on the line above.
  return TypedMemberStep{context, context.pass, i, *procedure}.resolve();
}

std::vector<std::string> member_dispatch_candidates(const ProjectIndex& project,
                                                    const ProjectTables& tables,
                                                    std::string_view interface_name,
                                                    std::string_view member_key,
                                                    std::optional<std::string_view> kind) {
  std::vector<std::string> candidates;
  // An implementer's procedure for the member is named Interface_Member; for the interface Shape
  // and the member key "draw", the key looked up is that of "Shape_draw".
  const std::string procedure_key =
      identifier_key(std::string(interface_name) + "_" + std::string(member_key));
  for (size_t m : index_lookup(tables.implementing_modules, identifier_key(interface_name))) {
    const Module& module = project.modules[m];
    for (size_t p : index_lookup(project.names[m].procedures_by_unicode_key, procedure_key)) {
      const Procedure& procedure = module.procedures[p];
      // The kind is compared case-insensitively; an absent kind lets every kind through.
      if (kind && !ascii_iequals(procedure.kind, *kind)) continue;
      candidates.push_back(module.name + "." + procedure.name);
    }
  }
  return candidates;
}

std::optional<size_t> next_property_setter(PropertySetterWalk& walk) {
  while (walk.position < walk.named.size()) {
    // The position advances past each procedure it examines, so the next call resumes after the
    // last setter returned. Once the list is exhausted, every later call returns nullopt.
    const size_t p = walk.named[walk.position++];
    const Procedure& procedure = walk.procedures[p];
    if (!ascii_iequals(procedure.kind, "property let") &&
        !ascii_iequals(procedure.kind, "property set")) {
      continue;
    }
    if (walk.allow_private || !ascii_iequals(procedure.visibility, "private")) return p;
  }
  return std::nullopt;
}
