// The "paths" and "decision_table" lists of the analysis document: one
// compact object per enumerated path and per decision-table row, in the
// order the driver made them. The redacted form prints each condition as the
// kind of condition it is and leaves out the action texts.

#include "report.h"

namespace {

void write_condition_labels(JsonWriter& w, std::span<const std::string> conditions) {
  if (w.include_source()) {
    w.string_list(conditions);
    return;
  }
  w.begin_array();
  for (const std::string& condition : conditions) {
    w.string(condition_text_label(condition));
  }
  w.end_array();
}

}  // namespace

void write_paths(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.paths, [&](const ExecutionPath& path) {
    w.object([&] {
      write_module_procedure_members(w, context, path.module,
                                     std::optional<std::string>(path.procedure));
      w.key("nodes").id_list(path.nodes);
      w.key("conditions");
      write_condition_labels(w, path.conditions);
      w.key("stop_reason").string(path.stop_reason);
      w.key("feasibility").string(path.feasibility);
      w.key("complete").boolean(path.complete);
    });
  });
}

void write_decision_table(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.decision_table, [&](const DecisionTableRow& row) {
    w.object([&] {
      write_module_procedure_members(w, context, row.module,
                                     std::optional<std::string>(row.procedure));
      w.key("conditions");
      write_condition_labels(w, row.conditions);
      w.key("actions");
      if (w.include_source()) {
        w.string_list(row.actions);
      } else {
        w.null();
      }
      w.key("action_count").number(row.actions.size());
      w.key("outcome").string(row.outcome);
      w.key("feasibility").string(row.feasibility);
    });
  });
}
