/*
 * Finds the CallByName calls in each procedure of a module and records each first as a dynamic
 * invocation. Each is then resolved against a class module of the project when possible.
 * resolve_callbyname_calls walks statements through find_callbyname_calls and
 * detect_callbyname_call, and make_call turns each call into a CallByNameCall. When the object's
 * type is a project module, resolve_typed_call looks the member up through the key cursor, filters
 * by call type, binds the remaining arguments and emits diagnostics and data flows. Both passes go
 * through record_callbyname_call, which finds the record made first and overwrites it rather than
 * adding a second.
 */
#include "resolve/resolve_callbyname.h"

#include <utility>

#include "base/identifier.h"
#include "resolve/resolve_argument_inputs.h"
#include "resolve/resolve_binding.h"
#include "syntax/expression_walk.h"
#include "types/typecheck.h"

namespace {

// Only a bare identifier callee counts, compared by key so any letter case matches; any other
// callee expression yields nullptr.
const Identifier* callbyname_callee(const Call& call) {
  const Identifier* callee = call.callee->get_if<Identifier>();
  return callee && identifier_key(callee->name) == "callbyname" ? callee : nullptr;
}

// Callers guarantee at least three arguments, so indexes 0 to 2 exist.
CallByNameCall make_call(const Call& call, const Identifier& callee, std::string_view text,
                         const std::optional<std::string>& assigned_target) {
  CallByNameCall found;
  for (size_t a = 0; a < call.arguments.size(); ++a) {
    std::string argument = expression_source_text(text, *call.arguments[a]);
    // Arguments from the fourth on are the ones passed to the member itself.
    if (a >= 3) found.member_argument_texts.push_back(argument);
    found.argument_texts.push_back(std::move(argument));
  }
  found.assigned_target = assigned_target;
  found.span = callee.span;
  // Set before the named-argument check, so the span is kept even when the name is not.
  found.member_name_span = call.arguments[1]->span();
  for (size_t a = 0; a < 3; ++a) {
    // A named argument among the first three leaves object, member name and call type empty or
    // unrecognized, which makes resolve_callbyname_calls skip the typed look-up.
    if (call.arguments[a]->get_if<NamedArgument>()) return found;
  }
  found.object_expression = call.arguments[0];
  // Only a string literal gives a member name; a variable or a concatenation leaves it empty.
  if (const Literal* name = call.arguments[1]->get_if<Literal>();
      name && name->kind == LiteralKind::String) {
    found.member_name = name->text;
  }
  found.call_type = classify_call_type(*call.arguments[2]);
  return found;
}

// Matches a procedure's kind text against the call type, ignoring case: VbMethod accepts a Sub or
// a Function, each property type only its own kind, and an unrecognized type nothing.
bool kind_fits(std::string_view kind, LateBoundCallType type) {
  switch (type) {
    case LateBoundCallType::method:
      return ascii_iequals(kind, "sub") || ascii_iequals(kind, "function");
    case LateBoundCallType::get:
      return ascii_iequals(kind, "property get");
    case LateBoundCallType::let:
      return ascii_iequals(kind, "property let");
    case LateBoundCallType::set:
      return ascii_iequals(kind, "property set");
    case LateBoundCallType::unrecognized:
      return false;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// A member whose parameters accepted the call's arguments, with the bindings that matched them.
struct BoundMember {
  const Procedure* member = nullptr;
  std::vector<BoundArgument> bindings;
};

// The typed look-up of one call whose class is module `class_index`.
void resolve_typed_call(const ModuleRecordSteps& steps, const Procedure& procedure,
                        const CallByNameCall& call, size_t class_index) {
  const Module& current = steps.module();
  const Module& class_module = steps.project.modules[class_index];
  std::vector<const Procedure*> members;
  // The cursor yields the class's Public procedures under the name's key in declaration order. The
  // kind filter then drops, for example, a Property Let of the same name when the call uses VbGet.
  MemberByKeyCursor cursor = member_by_key_cursor(steps.project, class_index, *call.member_name);
  while (const Procedure* member = next_member_by_key(cursor)) {
    if (kind_fits(member->kind, call.call_type)) members.push_back(member);
  }
  const bool property_assignment =
      call.call_type == LateBoundCallType::let || call.call_type == LateBoundCallType::set;
  std::vector<BoundMember> bound;
  for (const Procedure* member : members) {
    if (std::optional<std::vector<BoundArgument>> bindings = bind_call_arguments(
            member->parameters, call.member_argument_texts, property_assignment)) {
      bound.push_back(BoundMember{member, std::move(*bindings)});
    }
  }

  KindText resolution;
  std::vector<std::string> candidates;
  // With no fitting member, VBA2125 is reported and there are no candidates. With members that all
  // fail to bind, VBA2124 lists every fitting member. With exactly one bound member, data flows
  // are recorded. With several, the result is ambiguous, only the bound ones are listed, and
  // nothing else is reported.
  if (members.empty()) {
    steps.diagnostics.push_back(make_diagnostic(
        "VBA2125", Severity::Warning,
        "CallByName member '" + *call.member_name +
            "' was not found among the accessible members of in-project type '" +
            class_module.name + "'; a base type or runtime member may still exist",
        current.source_name, call.span));
    resolution = CallResolutionKind::kUnresolvedTypedLateBoundMember;
  } else if (bound.empty()) {
    steps.diagnostics.push_back(make_diagnostic(
        "VBA2124", Severity::Warning,
        "CallByName arguments do not match the available in-project signatures for '" +
            class_module.name + "." + *call.member_name + "'",
        current.source_name, call.span));
    resolution = CallResolutionKind::kLateBoundArgumentShapeUnresolved;
    for (const Procedure* member : members) {
      candidates.push_back(dispatch_candidate_text(class_module, *member));
    }
  } else if (bound.size() == 1) {
    const Procedure& member = *bound.front().member;
    const std::vector<BoundArgument>& bindings = bound.front().bindings;
    std::vector<DataFlowCandidate>& flows = steps.output.data_flow_candidates;
    const ArgumentInputContext inputs{steps.project, steps.module_index, &procedure};
    collect_argument_inputs(steps.argument_inputs, inputs, dispatch_candidate_text(class_module, member),
                            member.parameters, bindings,
                            DataFlowTransfer::kLateBoundArgumentInputCandidate, call.span, flows);
    // Only an assignment's whole value receives a result, and only from a Property Get or
    // Function; a Sub or property assignment returns nothing.
    if (call.assigned_target &&
        (ascii_iequals(member.kind, "property get") || ascii_iequals(member.kind, "function"))) {
      // Gathers the member's result assignments already in the flows, then links them to the
      // receiving target through the callee context.
      std::vector<DataFlowCandidate> results = collect_matching_data_flows(
          steps.argument_inputs.function_results, flows, class_module.name, member.name);
      const ReturnContext receiver{steps.project, steps.module_index, &procedure,
                                   *call.assigned_target};
      build_callee_context(steps.argument_inputs, receiver, class_index, member, bindings,
                           results, call.span, flows);
    }
    resolution = CallResolutionKind::kTypedLateBoundMemberCandidate;
    candidates.push_back(dispatch_candidate_text(class_module, member));
  } else {
    resolution = CallResolutionKind::kAmbiguousLateBoundMemberCandidates;
    for (const BoundMember& member : bound) {
      candidates.push_back(dispatch_candidate_text(class_module, *member.member));
    }
  }
  // Overwrites the dynamic-invocation record made for this call earlier.
  record_callbyname_call(steps.locator, steps.output, current.name, procedure.name, call,
                         resolution, std::move(candidates));
}

}  // namespace

void find_callbyname_calls(const std::vector<Statement>& statements, std::string_view text,
                           std::vector<CallByNameCall>& out) {
  visit_statements_preorder(statements, [&](const Statement& statement) {
    if (statement.parsed_expression) {
      const Expression& value = *statement.parsed_expression;
      std::optional<std::string> target;
      if (statement.kind == StatementKind::kAssignment && statement.parsed_target) {
        // The target is kept only when the whole value is a CallByName call; x = CallByName(o,
        // "A", VbGet) + 1 gives no target.
        if (const Call* call = value.get_if<Call>(); call && callbyname_callee(*call)) {
          target = expression_source_text(text, *statement.parsed_target);
        }
      }
      detect_callbyname_call(value, text, target, out);
    }
    if (statement.parsed_target) {
      // The target is searched too, since a CallByName can sit inside an index of the target, but
      // a call there never receives a value.
      detect_callbyname_call(*statement.parsed_target, text, std::nullopt, out);
    }
    // Descending lets the walk reach the statements nested in If and loop blocks.
    return StatementWalk::Descend;
  });
}

void detect_callbyname_call(const Expression& expression, std::string_view text,
                            const std::optional<std::string>& assigned_target,
                            std::vector<CallByNameCall>& out) {
  bool top = true;
  // The visitor's first node is the tree's root, so only that call can carry the target; calls
  // nested in its arguments get none.
  visit_expression_preorder(expression, [&](const Expression& e) {
    // A static empty value gives both branches of the conditional a reference that stays valid
    // without a copy.
    static const std::optional<std::string> kNoTarget;
    const std::optional<std::string>& target = top ? assigned_target : kNoTarget;
    top = false;
    if (const Call* call = e.get_if<Call>()) {
      if (const Identifier* callee = callbyname_callee(*call);
          callee && call->arguments.size() >= 3) {
        out.push_back(make_call(*call, *callee, text, target));
      }
    }
    return ExpressionWalk::Descend;
  });
}

LateBoundCallType classify_call_type(const Expression& argument) {
  if (const Identifier* name = argument.get_if<Identifier>()) {
    // The key makes the four names match in any letter case; any other identifier, a user constant
    // included, is unrecognized.
    const std::string key = identifier_key(name->name);
    if (key == "vbmethod") return LateBoundCallType::method;
    if (key == "vbget") return LateBoundCallType::get;
    if (key == "vblet") return LateBoundCallType::let;
    if (key == "vbset") return LateBoundCallType::set;
    return LateBoundCallType::unrecognized;
  }
  const Literal* literal = argument.get_if<Literal>();
  // The length cap bounds the text handed to the parser before it is folded.
  if (!literal || literal->kind != LiteralKind::Number || literal->text.size() > 256) {
    return LateBoundCallType::unrecognized;
  }
  const std::optional<Expression> parsed = parse_expression_text(literal->text);
  if (!parsed) return LateBoundCallType::unrecognized;
  const std::optional<IntegerConstant> value = eval_integer_constant(*parsed);
  if (!value) return LateBoundCallType::unrecognized;
  // The number must fold to exactly 1, 2, 4 or 8; 3, or any other value, is unrecognized.
  switch (value->value) {
    case 1:
      return LateBoundCallType::method;
    case 2:
      return LateBoundCallType::get;
    case 4:
      return LateBoundCallType::let;
    case 8:
      return LateBoundCallType::set;
    default:
      return LateBoundCallType::unrecognized;
  }
}

MemberByKeyCursor member_by_key_cursor(const ProjectIndex& project, size_t module_index,
                                       std::string_view member_name) {
  // The cursor holds references into the project, so the project must outlive it.
  return MemberByKeyCursor{
      project.modules[module_index],
      index_lookup(project.names[module_index].procedures_by_unicode_key,
                   identifier_key(member_name)),
      0};
}

const Procedure* next_member_by_key(MemberByKeyCursor& cursor) {
  while (cursor.position < cursor.positions.size()) {
    // The position advances before the check, so the next call resumes after a returned procedure
    // and non-public ones are passed over.
    const Procedure& procedure = cursor.module.procedures[cursor.positions[cursor.position++]];
    if (ascii_iequals(procedure.visibility, "public")) return &procedure;
  }
  return nullptr;
}

void record_callbyname_call(RecordLocator& locator, ResolutionOutput& output,
                            std::string_view module_name, std::string_view procedure_name,
                            const CallByNameCall& call, KindText resolution,
                            std::vector<std::string> dispatch_candidates) {
  // Looks among the calls starting at the callee's offset for one in the same module and procedure
  // whose target is CallByName, so the dynamic and the typed pass share one record.
  const std::optional<size_t> existing = first_accepted(
      calls_starting_at(locator, output.calls, call.span.start),
      std::span<const CallResolution>(output.calls), [&](const CallResolution& record) {
        return record.module == module_name && record.procedure &&
               *record.procedure == procedure_name &&
               identifier_key(record.target) == "callbyname";
      });
  if (existing) {
    CallResolution& record = output.calls[*existing];
    record.resolution = resolution;
    record.dispatch = boxed_candidates(std::move(dispatch_candidates));
  } else {
    // The argument count is taken from every argument text, the first three included.
    output.calls.push_back(CallResolution{std::string(module_name), std::string(procedure_name),
                                          "CallByName", resolution,
                                          call.argument_texts.size(), call.argument_texts,
                                          std::nullopt, std::nullopt,
                                          boxed_candidates(std::move(dispatch_candidates)),
                                          call.span});
  }
  // With no literal member name there is no reference to record.
  if (!call.member_name) return;
  const bool recorded =
      first_accepted(references_at_span(locator, output.references, call.member_name_span),
                     std::span<const NameReference>(output.references),
                     [&](const NameReference& reference) {
                       return reference.module == module_name && reference.procedure &&
                              *reference.procedure == procedure_name &&
                              reference.name == *call.member_name;
                     })
          .has_value();
  // A reference already there is kept, so recording the same call twice adds it only once.
  if (!recorded) {
    output.references.push_back(NameReference{
        std::string(module_name), std::string(procedure_name), *call.member_name,
        NameReferenceKind::kCallbynameMemberNameCandidate, std::nullopt,
        call.member_name_span});
  }
}

void resolve_callbyname_calls(const ModuleRecordSteps& steps) {
  const Module& module = steps.module();
  std::vector<CallByNameCall> calls;
  for (const Procedure& procedure : module.procedures) {
    // The buffer is reused across procedures and cleared for each one.
    calls.clear();
    find_callbyname_calls(procedure.statements, module.preprocessed_text, calls);
    for (const CallByNameCall& call : calls) {
      record_callbyname_call(steps.locator, steps.output, module.name, procedure.name, call,
                             CallResolutionKind::kDynamicInvocationCandidate, {});
      // The typed look-up needs a literal member name, an unnamed object argument and a known call
      // type; the object's type must also resolve to a project module.
      if (!call.member_name || !call.object_expression ||
          call.call_type == LateBoundCallType::unrecognized) {
        continue;
      }
      const std::optional<ModuleReference> reference = expression_module_reference(
          TypeScope{steps.project, steps.module_index, procedure}, *call.object_expression);
      if (reference) resolve_typed_call(steps, procedure, call, reference->module_index);
    }
  }
}
