// Member calls written with a leading dot.

#include "resolve/resolve_with_members.h"

#include <algorithm>
#include <utility>

#include "base/identifier.h"
#include "resolve/macro_targets.h"
#include "resolve/resolve_argument_checks.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_tokens.h"
#include "resolve/resolve_typed_members.h"
#include "syntax/expression_walk.h"

namespace {

// The visibility text is compared ignoring ASCII case, so "Private" and "PRIVATE" both count as
// private.
bool is_private(std::string_view visibility) { return ascii_iequals(visibility, "private"); }

// Functions and Property Gets are the kinds that yield a value. bind uses this to drop the index
// arguments of a parameterless getter and to decide whether a result flows into an assignment
// target.
bool is_value_kind(std::string_view kind) {
  return ascii_iequals(kind, "function") || ascii_iequals(kind, "property get");
}

// A call whose callee is a member access written with "."; null otherwise.
const Member* dot_member_callee(const Call& call) {
  // A bang access (`!Run`) and a callee that is not a member access both give null, so neither
  // becomes a site.
  const Member* callee = call.callee->get_if<Member>();
  return callee != nullptr && !callee->is_bang ? callee : nullptr;
}

// Resolves one site. It holds references to the context, the procedure and the site, so it is
// built and used within a single expression in resolve_with_member_calls and must not outlive
// them.
struct SiteStep {
  const WithMemberPassContext& context;
  const ModuleRecordSteps& steps = context.steps;
  const Procedure& procedure;  // the procedure that holds the site
  const MemberCallSite& site;
  // Declared after `site` so that the site is already bound when the key is computed; reordering
  // the members would read an unset reference.
  std::string key = identifier_key(site.name);

  const Module& current() const { return steps.module(); }

  void resolve() const {
    // When the receiver stands for no project module, the step returns here and records nothing:
    // no call, no reference and no diagnostic. Whatever an earlier pass left at the span stays as
    // it was.
    const std::optional<ModuleReference> reference = expression_module_reference(
        TypeScope{steps.project, steps.module_index, procedure}, *site.receiver);
    if (!reference) return;
    const size_t receiver = reference->module_index;
    const Module& module = steps.project.modules[receiver];

    // The receiver's own procedures of the name (its Property Get alone
    // when the name has one among its properties).
    std::vector<ProcedureRef> candidates =
        procedures_named_in_module(steps.project.modules, steps.procedures, context.tables,
                                   context.project_name_key, receiver, key);
    // The lookup can return procedures of other modules, so only the receiver's own are kept.
    std::erase_if(candidates, [&](const ProcedureRef& r) { return r.module != receiver; });
    bool private_exists = false;
    // Inside the receiver's own module its Private procedures stay callable, so they are filtered
    // out only when the receiver is another module.
    if (!reference->is_current_module) {
      std::erase_if(candidates, [&](const ProcedureRef& r) {
        return is_private(module.procedures[r.procedure].visibility);
      });
      // This scans every procedure of the receiver that has the key, not only the remaining
      // candidates. The flag is therefore set whenever any Private one of that name exists.
      for (size_t p : index_lookup(steps.project.names[receiver].procedures_by_unicode_key, key)) {
        if (is_private(module.procedures[p].visibility)) private_exists = true;
      }
    }

    KindText resolution;
    std::vector<std::string> dispatch;
    // An interface check comes first. If any module implements the receiver's module, the call is
    // a dispatch, whatever the candidate count. The first candidate's kind, when there is one, is
    // passed on to select the implementers' procedures.
    if (!index_lookup(context.tables.implementing_modules, identifier_key(module.name)).empty()) {
      std::optional<std::string_view> kind;
      if (!candidates.empty()) kind = module.procedures[candidates.front().procedure].kind;
      dispatch = member_dispatch_candidates(steps.project, context.tables, module.name, key, kind);
      // Worked example: two implementers, Circle and Square, give ambiguous dispatch candidates
      // listing both; Circle alone gives a single dispatch candidate; no implementer procedure
      // gives an incomplete dispatch.
      resolution = dispatch.empty()       ? CallResolutionKind::kIncompleteInterfaceDispatchCandidate
                   : dispatch.size() == 1 ? CallResolutionKind::kInterfaceDispatchCandidate
                                          : CallResolutionKind::kAmbiguousInterfaceDispatchCandidates;
    } else if (candidates.size() == 1) {
      resolution = CallResolutionKind::kResolvedTypedObjectMember;
    } else if (candidates.size() > 1) {
      resolution = CallResolutionKind::kAmbiguousTypedObjectMember;
    } else {
      resolution = private_exists ? CallResolutionKind::kInaccessiblePrivateObjectMember
                                  : CallResolutionKind::kUnresolvedTypedObjectMember;
    }

    // Binding depends only on the candidate count, even for dispatch. An interface Class1 with one
    // public Draw is bound against Class1.Draw while its resolution stays a dispatch kind.
    if (candidates.size() == 1) {
      bind(receiver, module.procedures[candidates.front().procedure]);
    } else if (private_exists) {
      steps.diagnostics.push_back(make_diagnostic(
          "VBA2021", Severity::Warning,
          "call to private member '" + site.name + "' through an object reference is not accessible",
          current().source_name, site.span));
    }
    record(resolution, std::move(dispatch));
  }

  // The checks and data flows of a call bound to `callee` of module
  // `receiver`, as for every other bound call.
  void bind(size_t receiver, const Procedure& callee) const {
    // The receiver module supplies the qualified names of the data flows; the current module
    // supplies the source name for the diagnostics.
    const Module& module = steps.project.modules[receiver];
    // A Function or Property Get without parameters returns what the
    // arguments index («.Items(1)» reads the Collection that Items returns):
    // they are no arguments of the call.
    std::span<const std::string> arguments = site.arguments;
    // For `Public Property Get Items() As Collection` called as `.Items(1)`, binding sees zero
    // arguments, so no too-many-arguments problem is raised. The recorded call still keeps the
    // argument count of one.
    if (callee.parameters.empty() && is_value_kind(callee.kind)) arguments = {};
    const BindingResult binding = bind_arguments_checked(callee.parameters, arguments, false);
    // Required-parameter checks use the possibly emptied argument count, keeping them consistent
    // with the binding above.
    check_required_arguments(callee.name, callee.parameters, arguments.size(),
                             binding.bindings, binding.problems, current().source_name, site.span,
                             steps.diagnostics);
    // All binding problems of the call are folded into one diagnostic, for example "too many
    // positional arguments" for `.Run 1, 2` against `Run(n)`.
    if (!binding.problems.empty()) {
      steps.diagnostics.push_back(binding_problems_diagnostic(callee.name, binding.problems,
                                                              current().source_name, site.span));
    }
    const ArgumentCheckContext checks{steps.project,      steps.module_index,    &procedure,
                                      receiver,           callee.name,           callee.kind,
                                      current().source_name, site.span,          steps.excel_host};
    check_argument_coercions(checks, callee.parameters, binding.bindings, steps.diagnostics);
    check_array_passed_byval(checks, callee.parameters, binding.bindings, steps.diagnostics);

    // Flows are appended to the module's shared output list. The return and ByRef steps below read
    // and extend this same list.
    std::vector<DataFlowCandidate>& flows = steps.output.data_flow_candidates;
    const ArgumentInputContext inputs{steps.project, steps.module_index, &procedure};
    // The target label is "Module.Procedure", so `.Run k` against Class1.Run yields "Class1.Run.n
    // <- k".
    collect_argument_inputs(steps.argument_inputs, inputs, module.name + "." + callee.name,
                            callee.parameters, binding.bindings,
                            DataFlowTransfer::kProcedureArgumentInputCandidate, site.span, flows);
    // A return flow exists only when the call is an assignment's whole value and the callee
    // returns a value: `y = .Total(k)` adds "y <- k [Class1.Total]".
    if (site.assigned_target && is_value_kind(callee.kind)) {
      // The callee's recorded function results are matched against the flows gathered so far, then
      // passed to build the return context.
      std::vector<DataFlowCandidate> results = collect_matching_data_flows(
          steps.argument_inputs.function_results, flows, module.name, callee.name);
      const ReturnContext returned{steps.project, steps.module_index, &procedure,
                                   *site.assigned_target};
      build_callee_context(steps.argument_inputs, returned, receiver, callee, binding.bindings,
                           results, site.span, flows);
    }
    const std::optional<std::string> caller_name = procedure.name;
    // ByRef parameters that the callee writes send the value back to the caller's argument: `.Inc
    // k` against `Inc(ByRef n)` adds a write of k from n.
    append_byref_write_backs(steps.written_parameters,
                             BoundCall{current().name, caller_name, module.name, callee,
                                       binding.bindings, site.span},
                             flows);
  }

  // A call the module already holds at the member keeps its record; the
  // member's name reference becomes a member call's.
  void record(KindText resolution, std::vector<std::string> dispatch) const {
    // This is the caller's module, not the receiver's; records are filed under the procedure that
    // holds the site.
    const Module& module = current();
    ResolutionOutput& output = steps.output;
    // A record with no procedure name, such as one at module level, never matches, since
    // record_procedure must hold a value.
    const auto same_procedure = [&](const std::string& record_module,
                                    const std::optional<std::string>& record_procedure) {
      return record_module == module.name && record_procedure &&
             *record_procedure == procedure.name;
    };
    // A call already recorded at this span for this procedure, for example by the token pass, is
    // kept as it is. In that case the resolution and dispatch computed here are discarded.
    const bool recorded =
        first_accepted(calls_at_span(steps.locator, output.calls, site.span),
                       std::span<const CallResolution>(output.calls),
                       [&](const CallResolution& call) {
                         return same_procedure(call.module, call.procedure);
                       })
            .has_value();
    if (!recorded) {
      // The argument count comes from the site's full argument list, not from the list that bind
      // may have emptied.
      output.calls.push_back(CallResolution{module.name, procedure.name, site.name,
                                            resolution, site.arguments.size(),
                                            site.arguments, std::nullopt, std::nullopt,
                                            boxed_candidates(std::move(dispatch)), site.span});
    }
    // A name reference with the same key at the span is retargeted to a member-call reference;
    // otherwise a new one is appended. Either way, each site leaves exactly one such reference.
    const std::optional<size_t> reference = first_accepted(
        references_at_span(steps.locator, output.references, site.span),
        std::span<const NameReference>(output.references), [&](const NameReference& r) {
          return same_procedure(r.module, r.procedure) && identifier_key(r.name) == key;
        });
    if (reference) {
      output.references[*reference].resolution =
          NameReferenceKind::kTypedObjectMemberCallReference;
    } else {
      output.references.push_back(NameReference{
          module.name, procedure.name, site.name,
          NameReferenceKind::kTypedObjectMemberCallReference, std::nullopt,
          site.span});
    }
  }
};

}  // namespace

const Token* find_member_name_token(std::span<const Token> tokens, const Member& member) {
  const SourceSpan& span = member.span;
  // The binary search needs tokens sorted by start byte. An empty span falls straight to the end
  // and returns null.
  auto at = std::lower_bound(tokens.begin(), tokens.end(), span.start,
                             [](const Token& t, uint64_t start) { return t.start < start; });
  bool opens_with_operator = false;
  // Only tokens that begin exactly at the access's first byte are examined. A qualified `c.Total`
  // begins with the identifier `c`, so no operator is found there.
  for (; at != tokens.end() && at->start == span.start; ++at) {
    if (at->kind == TokenKind::Symbol && (at->text == "." || at->text == "!")) {
      opens_with_operator = true;
      break;
    }
  }
  if (!opens_with_operator) return nullptr;
  const std::string key = identifier_key(member.name);
  // The second search relies on end bytes also ascending, which holds because tokens do not
  // overlap. The name token is the identifier that ends where the access ends and has the same
  // key.
  for (auto it = std::lower_bound(tokens.begin(), tokens.end(), span.end,
                                  [](const Token& t, uint64_t end) { return t.end < end; });
       it != tokens.end() && it->end == span.end; ++it) {
    if (it->kind == TokenKind::Identifier && identifier_key(it->text) == key) return &*it;
  }
  return nullptr;
}

void collect_expression_member_calls(const Expression& expression, std::span<const Token> tokens,
                                     std::string_view text, std::vector<MemberCallSite>& out) {
  // The walk is preorder, so an outer call is pushed before the calls inside it: `.Items(1).Add k`
  // gives Add before Items.
  visit_expression_preorder(expression, [&](const Expression& e) {
    if (const Call* call = e.get_if<Call>()) {
      if (const Member* callee = dot_member_callee(*call)) {
        // A site whose name token cannot be found, for example when the tokens belong to another
        // text, is skipped silently.
        if (const Token* name = find_member_name_token(tokens, *callee)) {
          out.push_back(MemberCallSite{callee->name, argument_source_texts(call->arguments, text),
                                       std::nullopt, callee->object, token_span(*name)});
        }
      }
    } else if (const Member* member = e.get_if<Member>()) {
      // The object of a leading-dot access is the With block's object,
      // written on the With line: its calls are sites of that line alone,
      // not once more for every access of the block.
      if (member->object->span().start < member->span.start) return ExpressionWalk::SkipChildren;
    }
    return ExpressionWalk::Descend;
  });
}

void collect_member_call_sites(const std::vector<Statement>& statements,
                               std::span<const Token> tokens, std::string_view text,
                               std::vector<MemberCallSite>& out) {
  visit_statements_preorder(statements, [&](const Statement& statement) {
    if (statement.parsed_expression) {
      // «y = .Total(2)»: the call that is the assignment's whole value
      // hands its result to the target.
      const Token* value_member = nullptr;
      // Only an assignment whose entire parsed value is a dot-call hands over its target. In `y =
      // .Total(2) + .Part(a, b)` the value is a sum, so neither site carries the target.
      if (const Call* call = statement.parsed_expression->get_if<Call>();
          call && !tokens.empty() && statement.kind == StatementKind::kAssignment &&
          statement.parsed_target) {
        if (const Member* callee = dot_member_callee(*call)) {
          value_member = find_member_name_token(tokens, *callee);
        }
      }
      // Remembering where this statement's sites begin limits the target search to sites added by
      // this statement.
      const size_t first = out.size();
      collect_expression_member_calls(*statement.parsed_expression, tokens, text, out);
      if (value_member != nullptr) {
        // The matching site is the one whose span equals the value call's name token. Only the
        // first match takes the target text.
        const FullSpanKey wanted = full_span_key(token_span(*value_member));
        for (size_t s = first; s < out.size(); ++s) {
          if (full_span_key(out[s].span) == wanted) {
            out[s].assigned_target = expression_source_text(text, *statement.parsed_target);
            break;
          }
        }
      }
    }
    // Targets are walked too, so `a(.Key(1)) = 2` yields a Key site. Sites found in a target never
    // carry an assigned target.
    if (statement.parsed_target) {
      collect_expression_member_calls(*statement.parsed_target, tokens, text, out);
    }
    return StatementWalk::Descend;
  });
}

void resolve_with_member_calls(const WithMemberPassContext& context) {
  const Module& module = context.steps.module();
  // One buffer is reused for all procedures and cleared before each procedure is collected.
  std::vector<MemberCallSite> sites;
  for (const Procedure& procedure : module.procedures) {
    sites.clear();
    collect_member_call_sites(procedure.statements, context.module_tokens,
                              module.preprocessed_text, sites);
    // Sites resolve in walk order, so their calls, references and flows are appended to the output
    // in that order.
    for (const MemberCallSite& site : sites) SiteStep{context, context.steps, procedure, site}.resolve();
  }
}
