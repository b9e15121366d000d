// Application.Run and Application.OnTime calls under the Excel host.

#include "resolve/resolve_macro_calls.h"

#include <set>
#include <utility>

#include "base/identifier.h"
#include "resolve/macro_targets.h"
#include "syntax/expression_walk.h"

namespace {

// A call found twice at the same place (start and end byte) is handled once.
using SeenSpans = std::set<std::pair<uint64_t, uint64_t>>;

// set::emplace reports true only for a start/end pair not seen before, so the second and later
// calls at the same place return false.
bool first_at_span(SeenSpans& seen, const SourceSpan& span) {
  return seen.emplace(span.start, span.end).second;
}

// Names are compared ASCII case-insensitively. A record without a procedure, made at module level,
// never matches.
bool same_place(const std::string& record_module, const std::optional<std::string>& record_procedure,
                const Module& module, const Procedure& procedure) {
  return ascii_iequals(record_module, module.name) && record_procedure &&
         ascii_iequals(*record_procedure, procedure.name);
}

// What one recognised call leaves in the lists.
struct MacroCallOutcome {
  std::string_view target;      // "Application.Run" or "Application.OnTime"
  std::string_view member_key;  // the key of the member the token pass recorded
  KindText resolution;
  // A reference to the call's argument texts, so an outcome must not outlive the call it was built
  // from; record_macro_call copies the vector into the record.
  const std::vector<std::string>& argument_texts;
  std::vector<std::string> candidates;
  SourceSpan span;         // the whole call
  SourceSpan callee_span;  // where a new record is placed
};

// The first call record the module's token pass (or an earlier step) made
// for the member inside the call takes the outcome in place; without one a
// record spanning the callee is appended.
void record_macro_call(const ModuleRecordSteps& steps, const Procedure& procedure,
                       MacroCallOutcome outcome) {
  const Module& module = steps.module();
  std::vector<CallResolution>& calls = steps.output.calls;
  // Gathers the call records for member_key that lie inside the whole call's span, so the record
  // the token pass made for "run" or "ontime" can be found and rewritten instead of duplicated.
  const std::vector<size_t> inside =
      calls_within_span(steps.locator, calls, outcome.member_key, outcome.span);
  const std::optional<size_t> existing = first_accepted(
      inside, std::span<const CallResolution>(calls), [&](const CallResolution& record) {
        return same_place(record.module, record.procedure, module, procedure);
      });
  // Counts every argument text, so the macro name itself is included: Run "M", 1, 2 gives 3.
  const uint64_t count = outcome.argument_texts.size();
  // Only target, resolution, count, arguments and dispatch are overwritten; the existing record
  // keeps its own span and other fields.
  if (existing) {
    CallResolution& record = calls[*existing];
    record.target = std::string(outcome.target);
    record.resolution = outcome.resolution;
    record.argument_count = count;
    record.arguments = outcome.argument_texts;
    record.dispatch = boxed_candidates(std::move(outcome.candidates));
    return;
  }
  calls.push_back(CallResolution{module.name, procedure.name, std::string(outcome.target),
                                 outcome.resolution, count, outcome.argument_texts,
                                 std::nullopt, std::nullopt,
                                 boxed_candidates(std::move(outcome.candidates)),
                                 outcome.callee_span});
}

// The macro name's reference at the literal, unless the module already has
// one of this kind there.
void record_macro_name(const ModuleRecordSteps& steps, const Procedure& procedure,
                       const std::string& literal, const SourceSpan& span,
                       KindText resolution) {
  const Module& module = steps.module();
  std::vector<NameReference>& references = steps.output.references;
  // Suppresses the new reference only when one of the same resolution already sits at the span in
  // this module and procedure. A reference of another kind at the same literal does not block it.
  const bool recorded =
      first_accepted(references_at_span(steps.locator, references, span),
                     std::span<const NameReference>(references),
                     [&](const NameReference& reference) {
                       return same_place(reference.module, reference.procedure, module,
                                         procedure) &&
                              reference.resolution == resolution;
                     })
          .has_value();
  if (!recorded) {
    references.push_back(NameReference{module.name, procedure.name, literal,
                                       resolution, std::nullopt, span});
  }
}

bool has_named_argument(const Call& call) {
  for (const ExpressionPtr& argument : call.arguments) {
    if (argument->get_if<NamedArgument>()) return true;
  }
  return false;
}

// The macro literal is kept only when the first argument is a constant string. Otherwise
// macro_literal stays empty, and resolve_run_call treats the call as dynamic.
ApplicationRunCall make_run_call(const Call& call, const Member& callee,
                                 const ReceiverContext& context) {
  ApplicationRunCall found;
  found.argument_texts = argument_source_texts(call.arguments, context.text);
  if (!call.arguments.empty()) {
    if (auto literal = constant_string_argument(*call.arguments.front())) {
      found.macro_literal = std::move(literal->first);
      found.macro_literal_span = literal->second;
    }
  }
  found.span = call.span;
  found.callee_span = callee.span;
  found.has_named_arguments = has_named_argument(call);
  return found;
}

void resolve_run_call(const ModuleRecordSteps& steps, const Procedure& procedure,
                      const ApplicationRunCall& call) {
  const Module& module = steps.module();
  KindText resolution;
  std::vector<std::string> candidates;
  // The cases are checked in order, so named arguments give the error even when a literal is
  // present. Without a literal the call is dynamic. With one, the candidate count decides: 0 is
  // dynamic, 1 is a literal target, and 2 or more are ambiguous.
  if (call.has_named_arguments) {
    steps.diagnostics.push_back(make_diagnostic("VBA2141", Severity::Error,
                                                "Excel Application.Run does not support named "
                                                "arguments",
                                                module.source_name, call.callee_span));
    resolution = CallResolutionKind::kInvalidApplicationRunNamedArguments;
  } else if (!call.macro_literal) {
    resolution = CallResolutionKind::kDynamicMacroInvocationCandidate;
  } else {
    candidates = resolve_literal_macro_target(steps.project, steps.procedures, *call.macro_literal);
    resolution = candidates.empty()       ? CallResolutionKind::kDynamicMacroInvocationCandidate
                 : candidates.size() == 1 ? CallResolutionKind::kLiteralMacroTargetCandidate
                                          : CallResolutionKind::kAmbiguousLiteralMacroTargetCandidates;
  }
  record_macro_call(steps, procedure,
                    MacroCallOutcome{"Application.Run", "run", resolution, call.argument_texts,
                                     std::move(candidates), call.span, call.callee_span});
  // The literal's name reference is recorded in every branch that has a literal, including the
  // named-argument error.
  if (call.macro_literal) {
    record_macro_name(steps, procedure, *call.macro_literal, call.macro_literal_span,
                      NameReferenceKind::kApplicationRunMacroNameCandidate);
  }
}

void resolve_ontime_call(const ModuleRecordSteps& steps, const Procedure& procedure,
                         const OnTimeCall& call) {
  const Module& module = steps.module();
  KindText resolution;
  std::vector<std::string> targets;
  // Missing required arguments give the error and leave targets empty even when a procedure
  // literal exists. A cancellation takes precedence over the target count.
  if (!call.has_required_arguments) {
    steps.diagnostics.push_back(make_diagnostic(
        "VBA2142", Severity::Error,
        "Excel Application.OnTime requires EarliestTime and Procedure arguments",
        module.source_name, call.callee_span));
    resolution = CallResolutionKind::kInvalidExcelOntimeRequiredArguments;
  } else {
    if (call.procedure_literal) {
      targets =
          filter_qualified_macro_targets(steps.project, steps.procedures, *call.procedure_literal);
    }
    // A cancellation names the schedule it removes: its targets stay.
    resolution = call.cancels_schedule ? CallResolutionKind::kExcelOntimeCancelCandidate
                 : targets.empty()     ? CallResolutionKind::kDynamicExcelOntimeScheduleCandidate
                 : targets.size() == 1 ? CallResolutionKind::kExcelOntimeScheduleTargetCandidate
                                       : CallResolutionKind::kAmbiguousExcelOntimeScheduleTargets;
  }
  record_macro_call(steps, procedure,
                    MacroCallOutcome{"Application.OnTime", "ontime", resolution,
                                     call.argument_texts, std::move(targets), call.span,
                                     call.callee_span});
  if (call.procedure_literal) {
    record_macro_name(steps, procedure, *call.procedure_literal, call.procedure_literal_span,
                      NameReferenceKind::kApplicationOntimeProcedureNameCandidate);
  }
}

}  // namespace

// Every statement is visited in preorder, descending into nested blocks. Both the parsed
// expression and the parsed assignment target are searched, so a Run call on either side of "=" is
// found.
void find_application_run_calls(const std::vector<Statement>& statements,
                                const ReceiverContext& context,
                                std::vector<ApplicationRunCall>& out) {
  visit_statements_preorder(statements, [&](const Statement& statement) {
    if (statement.parsed_expression) detect_application_run(*statement.parsed_expression, context, out);
    if (statement.parsed_target) detect_application_run(*statement.parsed_target, context, out);
    return StatementWalk::Descend;
  });
}

void detect_application_run(const Expression& expression, const ReceiverContext& context,
                            std::vector<ApplicationRunCall>& out) {
  visit_expression_preorder(expression, [&](const Expression& e) {
    if (const Call* call = e.get_if<Call>()) {
      const Member* callee = call->callee->get_if<Member>();
      // Only a dotted member spelled run in any case matches, never the bang form, and only on a
      // receiver that is_excel_application_receiver accepts.
      if (callee != nullptr && !callee->is_bang && identifier_key(callee->name) == "run" &&
          is_excel_application_receiver(context, *callee->object)) {
        out.push_back(make_run_call(*call, *callee, context));
      }
    }
    // Descending also reaches a Run call nested inside the arguments of another call.
    return ExpressionWalk::Descend;
  });
}

namespace {

// The calls `find` recognises in each procedure of the module, each place
// resolved once, under the Excel host only.
template <typename Call, typename Find, typename Resolve>
void resolve_each_procedure(const ModuleRecordSteps& steps, Find find, Resolve resolve) {
  // Without the Excel host nothing is searched or recorded.
  if (!steps.excel_host) return;
  std::vector<Call> calls;
  for (const Procedure& procedure : steps.module().procedures) {
    // The buffer is reused across procedures and must be emptied, or calls found in one procedure
    // would be resolved again in the next.
    calls.clear();
    const ReceiverContext context =
        make_receiver_context(steps.project, steps.module_index, procedure, true);
    find(procedure.statements, context, calls);
    // A call reported more than once at the same start and end is resolved only the first time.
    SeenSpans seen;
    for (const Call& call : calls) {
      if (first_at_span(seen, call.span)) resolve(steps, procedure, call);
    }
  }
}

}  // namespace

void resolve_application_run_calls(const ModuleRecordSteps& steps) {
  resolve_each_procedure<ApplicationRunCall>(
      steps, find_application_run_calls, resolve_run_call);
}

void resolve_application_ontime_calls(const ModuleRecordSteps& steps) {
  resolve_each_procedure<OnTimeCall>(
      steps, find_ontime_calls, resolve_ontime_call);
}
