// The flow-graph phase of the analysis driver, and the listing of the On
// Error and Resume statements.

#include "flow/analyze_flow.h"

#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "syntax/compile_variants.h"

namespace {

constexpr std::string_view kReturnWithoutGoSubCaption = "Return without an active GoSub";
constexpr std::string_view kResumeWithoutErrorMessage =
    "Resume may be reached without an active error and raise runtime error 20; "
    "control-flow and fault-path feasibility are not proven";
constexpr std::string_view kReturnWithoutGoSubMessage =
    "Return may be reached without a matching active GoSub and raise runtime error 3; "
    "control-flow and path feasibility are not proven";
constexpr std::string_view kUndefinedLabelMessage =
    "label '{}' referenced by {} is not defined in this procedure";

void report_findings(FlowGraph& graph, std::vector<ResumeReturnFinding> findings,
                     const Module& module, std::vector<Diagnostic>& diagnostics) {
  // The Return nodes that the walk did not report but whose edge captions
  // show a Return taken with no GoSub pending, in edge order.
  std::unordered_set<uint64_t> reported_returns;
  for (const ResumeReturnFinding& finding : findings) {
    if (finding.is_return) reported_returns.insert(finding.node);
  }
  for (const FlowEdge& edge : graph.edges) {
    if (!edge.condition ||
        edge.condition->find(kReturnWithoutGoSubCaption) == std::string::npos) {
      continue;
    }
    // Each Return node is reported once, however many such edges leave it.
    if (reported_returns.insert(edge.from).second) findings.push_back({edge.from, true});
  }
  for (const ResumeReturnFinding& finding : findings) {
    if (finding.node >= graph.nodes.size()) {
      graph.complete = false;
      continue;
    }
    diagnostics.push_back(make_diagnostic(
        finding.is_return ? "VBA2123" : "VBA2122", Severity::Warning,
        std::string(finding.is_return ? kReturnWithoutGoSubMessage : kResumeWithoutErrorMessage),
        module.source_name, graph.nodes[finding.node].span));
  }
}

}  // namespace

std::string HostEntryIndex::key(std::string_view module, std::string_view procedure) {
  // A module name holds no line break, so the pair cannot be confused.
  std::string k = ascii_lowercase(module);
  k += '\n';
  k += ascii_lowercase(procedure);
  return k;
}

void HostEntryIndex::add(std::string_view module, std::string_view procedure,
                         std::string_view trigger) {
  if (is_host_entry_kind(trigger)) entries_.insert(key(module, procedure));
}

bool HostEntryIndex::contains(std::string_view module, std::string_view procedure) const {
  return entries_.count(key(module, procedure)) != 0;
}

std::vector<FlowGraph> build_procedure_flow_graphs(const std::vector<Module>& modules,
                                                   std::span<const uint8_t> compile_unknown_flags,
                                                   const HostEntryIndex& host_entries,
                                                   std::vector<Diagnostic>& diagnostics) {
  std::vector<FlowGraph> graphs;
  GoSubExpansionBudget expansion_budget;
  ErrorStateBudget error_budget;
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    const bool compile_unknown = conditional_compile_unknown(compile_unknown_flags, m);
    for (const Procedure& procedure : module.procedures) {
      FlowGraph graph = build_flow_graph(module.name, procedure, expansion_budget);
      const bool host_entry = host_entries.contains(module.name, procedure.name);
      std::vector<ResumeReturnFinding> findings;
      if (host_entry || has_error_handling_nodes(graph)) {
        findings = model_error_handling(graph, host_entry, error_budget);
      }
      report_findings(graph, std::move(findings), module, diagnostics);
      if (compile_unknown) graph.complete = false;
      graphs.push_back(std::move(graph));
    }
  }
  return graphs;
}

std::vector<ErrorHandlingStatement> classify_project_error_handling(
    const std::vector<Module>& modules, std::vector<Diagnostic>& diagnostics) {
  std::vector<ErrorHandlingStatement> records;
  LabelKeySet label_keys;
  for (const Module& module : modules) {
    for (const Procedure& procedure : module.procedures) {
      // Labels are the procedure's own: another procedure's do not resolve.
      label_keys.clear();
      collect_label_keys(procedure.statements, label_keys);
      classify_error_statements(module.name, procedure.name, procedure.statements, label_keys,
                                records);
    }
  }
  // The source of a record is that of the first module of its name.
  std::unordered_map<std::string_view, std::string_view> source_by_module;
  for (const Module& module : modules) {
    source_by_module.try_emplace(module.name, module.source_name);
  }
  for (const ErrorHandlingStatement& record : records) {
    const bool jump = record.operation == ErrorPolicy::kGoToLabel ||
                      record.operation == ErrorPolicy::kResumeLabel;
    // A jump with no label word has no target and gives nothing.
    if (!jump || record.target_resolved != std::optional<bool>(false)) continue;
    auto source = source_by_module.find(record.module);
    diagnostics.push_back(make_diagnostic(
        "VBA2041", Severity::Error,
        fill_flow_template(kUndefinedLabelMessage, {record.target.value_or(""), record.operation}),
        source == source_by_module.end() ? std::string_view() : source->second,
        record.span));
  }
  return records;
}
