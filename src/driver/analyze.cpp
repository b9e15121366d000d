// The analysis driver: the input checks, the per-unit front end that turns
// each source unit into a completed Module, and the assembly of the result.

#include "driver/analyze.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "base/identifier.h"
#include "dataflow/path_facts.h"
#include "flow/analyze_flow.h"
#include "flow/analyze_paths.h"
#include "resolve/resolve.h"
#include "syntax/lexer.h"
#include "syntax/parser_module.h"
#include "syntax/preprocessor.h"
#include "types/analyze_declarations.h"
#include "types/analyze_enums.h"
#include "types/analyze_options.h"
#include "types/analyze_types.h"
#include "types/typecheck.h"

namespace {

// One unit's name split as the driver uses it; the extension lower-cased.
struct UnitNames {
  std::string_view stem;
  std::optional<std::string> extension;
};

UnitNames unit_names(std::string_view unit_name) {
  UnitNameParts parts = split_unit_name(unit_name);
  UnitNames names;
  names.stem = parts.stem;
  if (parts.file_name.find('.') != std::string_view::npos) {
    names.extension = ascii_lowercase(parts.extension);
  }
  return names;
}

std::optional<std::string> module_kind(const Module& module,
                                       const std::optional<std::string>& extension,
                                       const ModuleKindMap& module_kinds) {
  if (!module_kinds.empty()) {
    auto hit = module_kinds.find(ascii_lowercase(module.name));
    if (hit != module_kinds.end()) return hit->second;
  }
  if (!extension) return std::nullopt;
  if (*extension == "bas") return "standard";
  if (*extension == "cls") return "class";
  if (*extension == "frm") return "form";
  return std::nullopt;
}

// Adds `amount` to `total`; false when the sum does not fit 64 bits.
bool add_checked(uint64_t& total, uint64_t amount) {
  if (amount > std::numeric_limits<uint64_t>::max() - total) return false;
  total += amount;
  return true;
}

template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

// The running totals that the per-unit admission checks hold every unit to.
struct FrontEndBudget {
  uint64_t total_source_size = 0;
  uint64_t total_token_count = 0;
  uint64_t total_nested_argument_bytes = 0;
};

// The bytes the argument texts of nested calls may copy: each token's bytes
// times the parentheses it stands in, within its logical line. An upper
// bound (grouping and indexing parentheses count as calls); saturates.
uint64_t nested_argument_bytes(std::span<const Token> tokens) {
  uint64_t total = 0;
  uint64_t depth = 0;
  for (const Token& token : tokens) {
    if (token.kind == TokenKind::Newline) {
      depth = 0;
    } else if (token.kind == TokenKind::Symbol && token.text == "(") {
      ++depth;
    } else if (token.kind == TokenKind::Symbol && token.text == ")") {
      if (depth > 0) --depth;
    } else if (depth > 0) {
      const uint64_t bytes = token.end - token.start;
      if (bytes > UINT64_MAX / depth || !add_checked(total, bytes * depth)) return UINT64_MAX;
    }
  }
  return total;
}

// One unit preprocessed and lexed; the tokens view `preprocessed.text`, so the
// record stays where the caller made it.
struct AdmittedUnit {
  PreprocessResult preprocessed;
  LexResult lexed;
};

// The checks that can refuse a unit, in their order, with the work they need:
// the unit's own size, then, after preprocessing, the total source size, then
// the total token count. Both the analysis and the inspections that print
// only the extraction and the p-code run these, so they refuse the same
// inputs with the same error.
Status admit_unit(FrontEndBudget& budget, const SourceUnit& unit, const AnalysisOptions& options,
                  AdmittedUnit& admitted) {
  const ContainerLimits& limits = options.limits;
  if (unit.text.size() > limits.max_input_bytes) {
    return Error{"source unit " + unit.name + " exceeds configured input limit"};
  }
  const UnitNames names = unit_names(unit.name);

  // Only an exported class or form carries a header before its attributes;
  // other text is preprocessed as given, without a copy.
  std::string blanked;
  std::string_view text = unit.text;
  if (names.extension == "cls" || names.extension == "frm") {
    blanked = blank_class_header(unit.text);
    text = blanked;
  }

  // The preprocessor only reads the selected constants: each unit starts
  // from them as given, and a #Const of one unit never reaches the next.
  admitted.preprocessed =
      preprocess_conditional_compilation(unit.name, text, options.selected_compile_constants);
  std::string().swap(blanked);

  if (!add_checked(budget.total_source_size, admitted.preprocessed.text.size())) {
    return Error{"total VBA source size overflow"};
  }
  if (budget.total_source_size > limits.max_input_bytes) {
    return Error{"total VBA source size exceeds configured limit"};
  }

  // Counted before the parser builds any syntax record; the lexer's
  // diagnostics are the parser's to report. A count above what is left of
  // the budget fails whatever its exact value, so the lexer stops listing
  // there: line breaks, which its own budget does not stop, cannot fill
  // memory before the refusal.
  const uint64_t budget_left = budget.total_token_count < limits.max_tokens
                                   ? limits.max_tokens - budget.total_token_count
                                   : 0;
  admitted.lexed = tokenize(admitted.preprocessed.text, limits.max_tokens, budget_left);
  if (!add_checked(budget.total_token_count, admitted.lexed.tokens.size())) {
    return Error{"total VBA token count overflow"};
  }
  if (budget.total_token_count > limits.max_tokens) {
    return Error{"total VBA token count exceeds configured limit"};
  }
  if (!add_checked(budget.total_nested_argument_bytes,
                   nested_argument_bytes(admitted.lexed.tokens)) ||
      budget.total_nested_argument_bytes > limits.max_nested_argument_bytes) {
    return Error{"total VBA nested argument text exceeds configured limit"};
  }
  return ok_status();
}

// The state of one run, built unit by unit.
struct FrontEndRun {
  const AnalysisOptions& options;
  const ModuleKindMap& module_kinds;
  std::vector<Module> modules;
  std::vector<Diagnostic> diagnostics;
  FrontEndBudget budget;
  std::set<std::string> module_name_keys;
  std::vector<uint8_t> compile_flags;  // read by the project facts
  std::vector<LexResult> module_tokens;  // per module, for name resolution
};

// Runs one unit through the front end and appends its module to the run.
Status analyze_unit(FrontEndRun& run, const SourceUnit& unit) {
  const ContainerLimits& limits = run.options.limits;
  AdmittedUnit admitted;
  Status admission = admit_unit(run.budget, unit, run.options, admitted);
  if (!admission) return admission;
  PreprocessResult& preprocessed = admitted.preprocessed;
  LexResult& lexed = admitted.lexed;
  const UnitNames names = unit_names(unit.name);
  run.compile_flags.push_back(preprocessed.compile_unknown ? 1 : 0);

  // The parser and then name resolution read this token list: a count
  // that stayed within the budget is the whole list, the same as
  // tokenize(text, max_tokens). The Option and DefType lines are selected
  // from it first.
  OptionAndDefTypeTokens selected = select_option_and_deftype_lines(lexed.tokens);

  Module module = parse_lexed_module(names.stem, unit.name, lexed, limits.max_block_depth,
                                     std::move(preprocessed.alternatives));
  module.kind = module_kind(module, names.extension, run.module_kinds);

  const std::vector<TokenLine> lines = cut_logical_lines(selected.tokens);
  OptionLinesResult option_lines = read_option_lines(
      lines, module.procedures, module.declarations, module.kind, unit.name,
      run.options.host_profile, preprocessed.compile_unknown && selected.option_compare_pair);
  DefTypeLinesResult deftype_lines =
      read_deftype_lines(lines, module.procedures, module.declarations, unit.name,
                         preprocessed.compile_unknown);
  module.options = std::move(option_lines.options);
  module.implicit_type_rules = std::move(deftype_lines.rules);

  append_moved(module.diagnostics, option_lines.diagnostics);
  append_moved(module.diagnostics, deftype_lines.diagnostics);
  module.module_compile_constants = std::move(preprocessed.compile_constants);
  module.compile_variants = std::move(preprocessed.variants);
  selected = OptionAndDefTypeTokens();
  const char* const lexed_text = preprocessed.text.data();
  module.preprocessed_text = std::move(preprocessed.text);
  module.source = unit.text;
  append_moved(module.diagnostics, preprocessed.diagnostics);

  std::string name_key = identifier_key(module.name);
  if (run.module_name_keys.count(name_key) != 0) {
    run.diagnostics.push_back(make_diagnostic("VBA2001", Severity::Error,
                                              "duplicate module name '" + module.name + "'",
                                              unit.name, SourceSpan{}));
  } else {
    run.module_name_keys.insert(std::move(name_key));
  }
  append_moved(run.diagnostics, module.diagnostics);
  run.modules.push_back(std::move(module));
  // The tokens view the preprocessed text, which the module now keeps (the
  // list of modules never grows past its reserve): a moved string keeps its
  // buffer, except a short one held inline, which is lexed again where it
  // now lies.
  const std::string& kept_text = run.modules.back().preprocessed_text;
  if (kept_text.data() != lexed_text) lexed = tokenize(kept_text, limits.max_tokens);
  run.module_tokens.push_back(std::move(lexed));
  return ok_status();
}


// The path passes, each once and in this order, each from zero steps and
// records under its own limits: the facts placed on the paths, their
// compositions across calls, the data accesses placed on the paths, and the
// flows and predicates built on those. The passes that evaluate read the
// project, the call records and the parameter constants of the call-graph
// stage.
struct PathPassInputs {
  const EvalProject& project;
  const CallRecords& calls;
  const CallerBindings& parameter_constants;
};

void run_path_passes(AnalysisResult& result, const ContainerLimits& limits,
                     const PathPassInputs& inputs) {
  PathPassResult<DataFlowPath> placed =
      compute_data_flow_paths(result.data_flow_candidates, result.control_flow, result.paths,
                              limits.max_data_flow_paths, limits.max_data_flow_steps, false);
  result.data_flow_paths = std::move(placed.records);
  result.data_flow_paths_truncated = placed.truncated;
  result.data_flow_path_unassociated_count = placed.unassociated_count;

  PathPassResult<InterproceduralDataFlowPath> data_flow = compose_interprocedural_data_flow_paths(
      inputs.project.modules(), result.data_flow_candidates, result.data_flow_paths, result.paths,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.interprocedural_data_flow_paths = std::move(data_flow.records);
  result.interprocedural_data_flow_paths_truncated = data_flow.truncated;

  PathPassResult<ArgumentValuePath> values = compose_argument_value_paths(
      inputs.project, inputs.calls, result.data_flow_candidates, result.data_flow_paths,
      result.control_flow, result.paths, inputs.parameter_constants,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.interprocedural_argument_value_paths = std::move(values.records);
  result.interprocedural_argument_value_paths_truncated = values.truncated;

  PathPassResult<ArgumentCompositionPath> compositions = compose_argument_composition_paths(
      inputs.project, result.interprocedural_argument_value_paths, result.control_flow,
      result.paths, inputs.calls, inputs.parameter_constants,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.interprocedural_argument_composition_paths = std::move(compositions.records);
  result.interprocedural_argument_composition_paths_truncated = compositions.truncated;
  // Return paths.
  PathPassResult<ReturnPath> returns = compose_return_paths(
      inputs.project, result.data_flow_candidates, result.data_flow_paths, result.paths,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.interprocedural_return_paths = std::move(returns.records);
  result.interprocedural_return_paths_truncated = returns.truncated;
  // Return compositions.
  PathPassResult<ReturnComposition> chains = compose_return_compositions(
      inputs.project, result.interprocedural_return_paths, result.data_flow_candidates,
      result.paths, limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.interprocedural_return_compositions = std::move(chains.records);
  result.interprocedural_return_compositions_truncated = chains.truncated;
  // Return composition chains, appended to the return compositions.
  result.interprocedural_return_compositions_truncated |= extend_return_composition_chains(
      inputs.project, result.interprocedural_return_paths,
      result.interprocedural_return_compositions, result.data_flow_candidates, result.paths,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  // Return values from argument snapshots, changing the return records in
  // place: its flag counts for both lists.
  const bool snapshots_truncated = resolve_return_values_from_argument_snapshots(
      inputs.project, result.interprocedural_return_paths,
      result.interprocedural_return_compositions, result.data_flow_candidates, result.paths,
      result.interprocedural_argument_value_paths, limits.max_interprocedural_steps);
  result.interprocedural_return_paths_truncated |= snapshots_truncated;
  result.interprocedural_return_compositions_truncated |= snapshots_truncated;
  // ByRef write paths.
  PathPassResult<ByRefWritePath> byref_writes = compose_byref_write_paths(
      inputs.project.index(), result.data_flow_candidates, result.data_flow_paths, result.paths,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.interprocedural_byref_write_paths = std::move(byref_writes.records);
  result.interprocedural_byref_write_paths_truncated = byref_writes.truncated;
  // ByRef value paths.
  PathPassResult<ByRefValuePath> byref_values = compose_byref_value_paths(
      inputs.project, result.data_flow_candidates, result.interprocedural_argument_value_paths,
      result.interprocedural_byref_write_paths, result.paths, limits.max_interprocedural_records,
      limits.max_interprocedural_steps);
  result.interprocedural_byref_value_paths = std::move(byref_values.records);
  result.interprocedural_byref_value_paths_truncated = byref_values.truncated;
  // Error paths.
  PathPassResult<ErrorPath> errors = compose_error_paths(
      inputs.project.index(), result.calls, result.entry_points, result.control_flow, result.paths,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.interprocedural_error_paths = std::move(errors.records);
  result.interprocedural_error_paths_truncated = errors.truncated;

  PathPassResult<DataFlowPath> accesses =
      build_data_access_paths(result.data_access_candidates, result.control_flow, result.paths,
                              limits.max_data_flow_paths, limits.max_data_flow_steps);
  result.data_access_paths = to_data_access_paths(std::move(accesses.records));
  result.data_access_paths_truncated = accesses.truncated;
  result.data_access_path_unassociated_count = accesses.unassociated_count;

  PathPassResult<PathValueFlow> value_flows = compute_path_value_flows(
      inputs.project.modules(), result.data_flow_candidates, result.data_flow_paths,
      limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.path_value_flows = std::move(value_flows.records);
  result.path_value_flows_truncated = value_flows.truncated;

  PathPassResult<PathAlias> aliases =
      compute_path_aliases(result.data_flow_candidates, result.data_flow_paths,
                           limits.max_interprocedural_records, limits.max_interprocedural_steps);
  result.path_aliases = std::move(aliases.records);
  result.path_aliases_truncated = aliases.truncated;

  PathPassResult<PathAliasDispatch> dispatches = compute_path_alias_dispatches(
      inputs.project.index(), result.calls, result.data_flow_candidates, result.data_flow_paths,
      result.paths, result.path_aliases, limits.max_interprocedural_records,
      limits.max_interprocedural_steps);
  result.path_alias_dispatches = std::move(dispatches.records);
  result.path_alias_dispatches_truncated = dispatches.truncated;

  PathPassResult<DataAccessValueFlow> access_flows = compute_data_access_value_flows(
      result.data_access_candidates, result.data_flow_candidates, result.data_access_paths,
      result.data_flow_paths, limits.max_access_flow_records, limits.max_access_flow_steps);
  result.data_access_value_flows = std::move(access_flows.records);
  result.data_access_value_flows_truncated = access_flows.truncated;

  // Counted, never truncated: at most one record per data access path.
  PathPassResult<DataAccessPredicate> predicates = compute_data_access_predicates(
      result.data_access_candidates, result.control_flow, result.paths,
      result.data_access_paths);
  result.data_access_predicates = std::move(predicates.records);
  result.data_access_predicate_unassociated_count = predicates.unassociated_count;
}

}  // namespace

Status check_analysis_input(const std::vector<SourceUnit>& units, const AnalysisOptions& options) {
  if (units.empty()) return Error{"at least one VBA source unit is required"};
  if (units.size() > options.limits.max_modules) {
    return Error{"source module count exceeds configured limit"};
  }
  return ok_status();
}

Status check_front_end_admission(const std::vector<SourceUnit>& units,
                                 const AnalysisOptions& options) {
  Status checked = check_analysis_input(units, options);
  if (!checked) return checked;
  FrontEndBudget budget;
  for (const SourceUnit& unit : units) {
    // Each unit's tokens are released before the next is lexed.
    AdmittedUnit admitted;
    Status admission = admit_unit(budget, unit, options, admitted);
    if (!admission) return admission;
  }
  return ok_status();
}

std::string blank_class_header(std::string_view text) {
  // Find the start of the first line that, after leading Unicode white
  // space, begins with «attribute vb_name» in any letter case.
  constexpr std::string_view kMarker = "attribute vb_name";
  size_t line_start = 0;
  std::optional<size_t> header_end;
  while (line_start < text.size()) {
    size_t line_end = find_line_break(text, line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    size_t position = line_start;
    while (position < line_end) {
      size_t length = 1;
      const uint32_t code_point = decode_utf8_at(text, position, &length);
      if (!is_unicode_whitespace(code_point)) break;
      position += length;
    }
    position = std::min(position, line_end);
    const std::string_view rest = text.substr(position, line_end - position);
    if (starts_with_ascii_ci(rest, kMarker)) {
      header_end = line_start;
      break;
    }
    // The next line starts after LF, CR, or CR LF.
    line_start = line_end;
    if (line_start < text.size()) {
      const bool carriage_return = text[line_start] == '\r';
      ++line_start;
      if (carriage_return && line_start < text.size() && text[line_start] == '\n') ++line_start;
    }
  }

  std::string result(text);
  if (!header_end || *header_end == 0) return result;
  for (size_t i = 0; i < *header_end; ++i) {
    if (result[i] != '\r' && result[i] != '\n') result[i] = ' ';
  }
  return result;
}

Result<AnalysisResult> analyze_project(const std::vector<SourceUnit>& units,
                                       const AnalysisOptions& options,
                                       std::optional<std::string> project_name,
                                       std::string_view input_kind,
                                       const ModuleKindMap& module_kinds) {
  Status checked = check_analysis_input(units, options);
  if (!checked) return Error{checked.error()};

  AnalysisResult result;
  result.reference_names = options.reference_names;
  result.input_kind = std::string(input_kind);
  result.project_name = std::move(project_name);
  result.selected_compile_constants = options.selected_compile_constants;

  FrontEndRun run{options, module_kinds, {}, {}, {}, {}, {}, {}};
  run.modules.reserve(units.size());
  run.module_tokens.reserve(units.size());
  run.compile_flags.reserve(units.size());
  for (const SourceUnit& unit : units) {
    Status unit_done = analyze_unit(run, unit);
    if (!unit_done) return Error{unit_done.error()};
  }

  // Every project-wide lookup of the later phases reads the modules through
  // this one index, built once the front end has completed them.
  const ProjectIndex project_index = build_project_index(run.modules);

  // The values of the Enum members, then the checks of the Enum blocks; both
  // read each Enum's members and forward names from one collection.
  {
    const ProjectEnums enums = collect_project_enums(run.modules, project_index);
    compute_enum_member_values(run.modules, project_index, enums, run.diagnostics);
    check_enum_declarations(run.modules, project_index, enums, run.diagnostics);
  }

  // The project-level phases follow here in their fixed order, each adding
  // its diagnostics to the run's list and its records to the result.

  // User-type and Enum name conflicts.
  {
    const ProjectLevelNames names = collect_project_level_names(
        run.modules, result.project_name, options.reference_names);
    check_type_name_conflicts(run.modules, names, run.diagnostics);
    check_enum_name_conflicts(run.modules, names, run.diagnostics);
  }

  // The procedure index, kept for name resolution.
  const ProcedureIndex procedure_index = build_procedure_index(run.modules);

  // The declaration checks of every module, with its compile fact.
  const AnalyzedProject analyzed{project_index, result.project_name};
  std::vector<TypeFact> typeof_facts;
  {
    const DeclarationPassInputs inputs{analyzed, options.host_profile,
                                       options.selected_compile_constants, input_kind,
                                       run.compile_flags};
    for (size_t m = 0; m < run.modules.size(); ++m) {
      check_module_declarations(inputs, m, result.project_facts, run.diagnostics);
    }
  }

  // Name and call resolution, then the entry points the host can start.
  const bool excel_host = options.host_profile == HostProfile::Excel;
  {
    const ResolutionInputs inputs{project_index, result.project_name, procedure_index.by_key,
                                  options.limits.max_tokens, options.host_profile,
                                  run.module_tokens};
    ResolutionOutput resolution = resolve_project_names(inputs, run.diagnostics);
    result.procedure_summaries = std::move(resolution.procedure_summaries);
    result.references = std::move(resolution.references);
    result.calls = std::move(resolution.calls);
    result.data_access_candidates = std::move(resolution.data_access_candidates);
    result.data_flow_candidates = std::move(resolution.data_flow_candidates);
    // The TypeOf facts follow the Let-assignment facts of the type checks.
    typeof_facts = std::move(resolution.type_facts);
  }
  result.entry_points =
      find_entry_point_candidates(project_index, procedure_index.by_key, excel_host);

  // The flow graph of every procedure; the procedures that the host starts
  // get the fault edges of an error that reaches the host.
  HostEntryIndex host_entries;
  for (const EntryPointCandidate& entry : result.entry_points) {
    host_entries.add(entry.module, entry.procedure, entry.trigger);
  }
  result.control_flow = build_procedure_flow_graphs(run.modules, run.compile_flags, host_entries,
                                                    run.diagnostics);

  // The constants that every call passes to a parameter, then the paths of
  // every graph under one budget, judged with those constants, and the path
  // passes, which read both.
  {
    const EvalProject eval_project =
        build_eval_project(project_index, result.project_name, result.project_facts);
    const CallRecords call_records = build_call_records(result.calls);
    const CallerBindings parameter_constants = compute_parameter_constants(
        eval_project, result.calls, options.limits.max_interprocedural_steps);
    ProjectPaths paths =
        enumerate_project_paths(result.control_flow, eval_project, call_records,
                                parameter_constants, options.limits.max_enumerated_paths,
                                options.limits.max_path_nodes);
    result.paths = std::move(paths.paths);
    result.decision_table = std::move(paths.decision_table);
    result.path_enumeration_truncated = paths.truncated;
    run_path_passes(result, options.limits,
                    PathPassInputs{eval_project, call_records, parameter_constants});
  }

  // The type checks.
  result.type_facts = collect_project_type_facts(analyzed, excel_host);
  run_type_checks(analyzed, excel_host, result.type_facts, run.diagnostics);
  append_moved(result.type_facts, typeof_facts);

  // The On Error and Resume statements.
  result.error_handling = classify_project_error_handling(run.modules, run.diagnostics);

  result.modules = std::move(run.modules);
  result.diagnostics = std::move(run.diagnostics);
  result.semantic_analysis_complete = false;
  result.host_profile = options.host_profile;
  return result;
}
