// The frame of the resolution pass: the project tables, then module by
// module the procedure summaries and the module's own lexing, with the steps
// that read its tokens in their fixed order.

#include "resolve.h"

#include "identifier.h"
#include "lexer.h"
#include "resolve_tokens.h"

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
};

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
ModuleTokens lex_module(ResolutionRun& run, const Module& module) {
  LexResult lexed = tokenize(module.preprocessed_text, run.inputs.max_tokens);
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
  const ModuleTokens tokens = lex_module(run, module);
  (void)tokens;
  // The steps that read the module's tokens and statements follow here in
  // their order: the TypeOf facts and the module's tables, the token pass,
  // the member calls of With blocks, default members, CallByName, and with
  // the Excel host Application.Run and Application.OnTime, then the note on
  // the module's error handling.
}

}  // namespace

ResolutionOutput resolve_project_names(const ResolutionInputs& inputs,
                                       std::vector<Diagnostic>& diagnostics) {
  ResolutionRun run{inputs, diagnostics, build_project_tables(inputs.project.modules),
                    std::nullopt, inputs.host_profile == HostProfile::Excel, {}};
  if (inputs.project_name) run.project_name_key = identifier_key(*inputs.project_name);

  // Before the modules are read one by one, the writes, constant
  // initializers and condition reads of every module come here.

  for (size_t m = 0; m < inputs.project.modules.size(); ++m) resolve_module(run, m);

  // After the last module: the returns traced through forwarding calls and
  // the ByRef write-backs carried up the call chains.
  return std::move(run.output);
}
