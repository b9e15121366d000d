// The frame of the resolution pass: the project tables, then module by
// module the procedure summaries and the module's own lexing, with the steps
// that read its tokens in their fixed order.

#include "resolve/resolve.h"

#include "base/identifier.h"
#include "resolve/resolve_argument_inputs.h"
#include "resolve/resolve_bare_names.h"
#include "resolve/resolve_byref_propagation.h"
#include "resolve/resolve_call_results.h"
#include "resolve/resolve_callbyname.h"
#include "resolve/resolve_calls.h"
#include "resolve/resolve_default_members.h"
#include "resolve/resolve_error_note.h"
#include "resolve/resolve_forwarding.h"
#include "resolve/resolve_host_operations.h"
#include "resolve/resolve_macro_calls.h"
#include "resolve/resolve_members.h"
#include "resolve/resolve_reads.h"
#include "resolve/resolve_scope.h"
#include "resolve/resolve_tokens.h"
#include "resolve/resolve_typed_members.h"
#include "resolve/resolve_typeof.h"
#include "resolve/resolve_unresolved_members.h"
#include "resolve/resolve_with_members.h"
#include "resolve/resolve_writes.h"
#include "syntax/lexer.h"

namespace {

// What the pass holds while it runs: its inputs, the project tables and the
// records made so far.
struct ResolutionRun {
  const ResolutionInputs& inputs;
  std::vector<Diagnostic>& diagnostics;
  ProjectTables tables;
  std::optional<std::string> project_name_key;
  bool excel_host = false;
  ResolutionOutput output;
  BareNameIndex bare_names;
  CallTables calls;
  ArgumentInputTables argument_inputs;
  DefaultMemberTables default_members;
};

// Row 2 for one module: its module-level Const initializers, then per
// procedure its writes, then per procedure its condition reads.
void collect_module_writes_and_reads(ResolutionRun& run, size_t module_index) {
  const std::span<const Module> modules = run.inputs.project.modules;
  const Module& module = modules[module_index];
  std::vector<DataFlowCandidate>& out = run.output.data_flow_candidates;
  for (const Declaration& declaration : module.declarations) {
    if (declaration.kind == DeclarationKind::kConstant) {
      collect_constant_initializer_reads(module.name, std::nullopt, declaration, out);
    }
  }
  // The scope tables and write sites are kept for the calls that reach
  // these procedures later.
  for (const Procedure& procedure : module.procedures) {
    const size_t first = out.size();
    collect_write_sites(module, procedure, procedure.statements,
                        run.argument_inputs.scope_table(module_index, procedure), out);
    run.argument_inputs.note_write_sites(procedure, first, out.size());
  }
  // The read scope of a procedure is its own names: parameters, declared
  // names and For control variables, as in its scope table.
  for (size_t p = 0; p < module.procedures.size(); ++p) {
    const Procedure& procedure = module.procedures[p];
    const ReadContext context{modules,         module,
                              procedure,       run.tables,
                              run.inputs.procedures, run.project_name_key,
                              run.argument_inputs.scope_table(module_index, procedure).own_keys,
                              module_index,
                              run.excel_host};
    SpanPairSet handled;
    collect_condition_reads(context, procedure.statements, handled, out);
  }
}

// The token pass: every identifier token of the module in token order.
void run_token_pass(ResolutionRun& run, size_t module_index, const ModuleTokens& tokens,
                    const ModuleTables& tables) {
  const Module& module = run.inputs.project.modules[module_index];
  const BareNameKeys keys = build_bare_name_keys(run.inputs.project, module_index, tokens,
                                                 tables, run.tables, run.bare_names);
  const BareNameContext context{run.inputs.project, module_index,      tokens,
                                tables,             run.tables,        run.bare_names,
                                run.inputs.procedures, run.inputs.host_profile, run.output,
                                run.diagnostics,    keys};
  const CallPassContext calls{run.inputs.project, module_index,  tokens,
                              tables,             run.tables,    run.inputs.procedures,
                              run.project_name_key, run.excel_host, run.calls,
                              run.argument_inputs, run.output,   run.diagnostics};
  const MemberAccessContext members{context, run.project_name_key, run.argument_inputs,
                                    run.calls.written_parameters};
  const std::span<const Token> list = tokens.tokens();
  ProcedureCursor cursor;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::optional<size_t> procedure = current_procedure(cursor, module, list[i]);
    if (list[i].kind != TokenKind::Identifier) continue;
    switch (classify_bare_name(context, i, procedure)) {
      case BareNameOutcome::PassLine:
        while (i + 1 < list.size() && list[i + 1].kind != TokenKind::Newline) ++i;
        break;
      case BareNameOutcome::Done:
        break;
      case BareNameOutcome::ExcelEvaluation:
        record_excel_evaluation(context, i, procedure);
        break;
      case BareNameOutcome::MemberResolution:
        switch (member_access_resolution(members, i, procedure)) {
          case MemberOutcome::Resolved:
            break;
          case MemberOutcome::TypedObjectMember:
            if (const std::optional<UnresolvedArrival> left =
                    resolve_typed_object_member(members, i, procedure)) {
              record_unresolved_member(members, i, procedure, *left);
            }
            break;
          case MemberOutcome::UnresolvedMember:
            record_unresolved_member(members, i, procedure, UnresolvedArrival::Plain);
            break;
        }
        break;
      case BareNameOutcome::CallPath:  // unqualified calls and RaiseEvent
        resolve_unqualified_call(calls, i, procedure);
        record_call_host_steps(context, i, procedure);
        break;
      case BareNameOutcome::NameReference:
        record_name_host_steps(context, i, procedure);
        break;
    }
  }
}

void summarize_procedures(ResolutionRun& run, const Module& module) {
  for (const Procedure& procedure : module.procedures) {
    run.output.procedure_summaries.push_back(
        ProcedureSummary{module.name, procedure.name, procedure.kind, procedure.visibility,
                         procedure.span});
  }
}

// The module's tokens for the steps that read them. The parser lexed the
// same text with the same limit and reported the same findings among the
// unit's diagnostics; the pass reports them again for its own reading.
ModuleTokens lex_module(ResolutionRun& run, size_t module_index) {
  const Module& module = run.inputs.project.modules[module_index];
  const std::span<LexResult> shared = run.inputs.module_tokens;
  LexResult lexed = shared.size() == run.inputs.project.modules.size()
                        ? std::move(shared[module_index])
                        : tokenize(module.preprocessed_text, run.inputs.max_tokens);
  for (const LexDiagnostic& finding : lexed.diagnostics) {
    run.diagnostics.push_back(make_diagnostic(
        "VBA1001", Severity::Warning, finding.message, module.source_name,
        SourceSpan{finding.start, finding.end, finding.line, finding.column}));
  }
  return index_module_tokens(std::move(lexed));
}

void resolve_module(ResolutionRun& run, size_t module_index) {
  const Module& module = run.inputs.project.modules[module_index];
  summarize_procedures(run, module);
  // The module's records begin here: the steps after the token pass edit
  // the records the token pass makes at the same places.
  RecordLocator locator = start_record_locator(run.output);
  const ModuleTokens tokens = lex_module(run, module_index);
  const ModuleTables tables = prepare_module_tables(run.inputs.project, module_index, tokens,
                                                    run.inputs.host_profile,
                                                    run.output.type_facts);
  run_token_pass(run, module_index, tokens, tables);

  const ModuleRecordSteps steps{run.inputs.project,     module_index,       run.excel_host,
                                run.inputs.procedures,  run.argument_inputs,
                                run.calls.written_parameters, run.output, run.diagnostics,
                                locator};
  resolve_with_member_calls(
      WithMemberPassContext{steps, tokens.tokens(), run.tables, run.project_name_key});
  resolve_default_member_calls(steps, run.default_members);
  resolve_callbyname_calls(steps);
  // Both do nothing without the Excel host.
  resolve_application_run_calls(steps);
  resolve_application_ontime_calls(steps);
  append_on_error_note(module, run.diagnostics);
}

}  // namespace

ResolutionOutput resolve_project_names(const ResolutionInputs& inputs,
                                       std::vector<Diagnostic>& diagnostics) {
  ResolutionRun run{inputs,
                    diagnostics,
                    build_project_tables(inputs.project.modules),
                    std::nullopt,
                    inputs.host_profile == HostProfile::Excel,
                    {},
                    build_bare_name_index(inputs.project.modules),
                    build_call_tables(inputs.project.modules),
                    ArgumentInputTables(inputs.project),
                    build_default_member_tables(inputs.project.modules)};
  if (inputs.project_name) run.project_name_key = identifier_key(*inputs.project_name);

  // Before the modules are read one by one: the writes, constant
  // initializers and condition reads of every module.
  for (size_t m = 0; m < inputs.project.modules.size(); ++m) {
    collect_module_writes_and_reads(run, m);
  }

  for (size_t m = 0; m < inputs.project.modules.size(); ++m) resolve_module(run, m);

  // After the last module: the returns traced through forwarding calls and
  // the ByRef write-backs carried up the call chains.
  resolve_function_return_forwarding(inputs.project, run.output.data_flow_candidates);
  propagate_argument_flows(inputs.project, run.output.calls, run.calls.written_parameters,
                           run.output.data_flow_candidates);
  return std::move(run.output);
}
