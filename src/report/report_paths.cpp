// The "paths" and "decision_table" lists of the analysis document: one
// compact object per enumerated path and per decision-table row, in the
// order the driver made them. The redacted form prints each condition as the
// kind of condition it is and leaves out the action texts.
//
// Also the "data_flow_paths" and "data_access_paths" lists: the facts placed
// on those paths, whose conditions print as "condition_0", "condition_1"...
// in the redacted form.

#include "report/report.h"

namespace {

// The conditions as texts, or in the redacted form each as what `redacted`
// makes of it and its position in the list.
template <typename Redacted>
void write_conditions(JsonWriter& w, std::span<const std::string> conditions,
                      Redacted&& redacted) {
  if (w.include_source()) {
    w.string_list(conditions);
    return;
  }
  w.begin_array();
  for (size_t i = 0; i < conditions.size(); ++i) redacted(conditions[i], i);
  w.end_array();
}

// Each condition as the kind of condition it is when redacted.
void write_condition_labels(JsonWriter& w, std::span<const std::string> conditions) {
  write_conditions(w, conditions, [&](const std::string& condition, size_t) {
    w.string(condition_text_label(condition));
  });
}

// Each condition as "condition_0", "condition_1"... numbered within the
// record when redacted.
void write_plain_conditions(JsonWriter& w, std::span<const std::string> conditions) {
  write_conditions(w, conditions,
                   [&](const std::string&, size_t i) { w.identifier("condition", i); });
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
  const std::vector<ExecutionPath>& paths = context.result.paths;
  const std::vector<FlowGraph>& graphs = context.result.control_flow;
  static const ExecutionPath kNoPath;
  static const FlowGraph kNoGraph;
  size_t k = 0;
  w.array_of(context.result.decision_table, [&](const DecisionTableRow& row) {
    const ExecutionPath& path = k < paths.size() ? paths[k] : kNoPath;
    ++k;
    PathActionCursor actions{row.graph < graphs.size() ? graphs[row.graph] : kNoGraph,
                             path.nodes};
    w.object([&] {
      write_module_procedure_members(w, context, path.module,
                                     std::optional<std::string>(path.procedure));
      w.key("conditions");
      write_condition_labels(w, path.conditions);
      w.key("actions");
      uint64_t action_count = 0;
      if (w.include_source()) {
        w.array([&] {
          while (std::optional<std::string_view> action = next_path_action_label(actions)) {
            w.string(*action);
            ++action_count;
          }
        });
      } else {
        w.null();
        while (next_path_action_label(actions)) ++action_count;
      }
      w.key("action_count").number(action_count);
      w.key("outcome").string(path.stop_reason);
      w.key("feasibility").string(path.feasibility);
    });
  });
}

void write_data_flow_paths(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.data_flow_paths, [&](const DataFlowPath& record) {
    w.object([&] {
      w.key("data_flow_id").number(record.data_flow_id);
      w.key("path_id").number(record.path_id);
      w.key("path_position").number(record.path_position);
      w.key("flow_node_id").number(record.flow_node_id);
      write_module_procedure_members(w, context, record.module,
                                     std::optional<std::string>(record.procedure));
      const std::span<const std::string> conditions =
          leading_conditions(context.result.paths, record.path_id, record.condition_count);
      w.key("conditions");
      write_plain_conditions(w, conditions);
      w.key("condition_count").number(conditions.size());
      w.key("feasibility").string(record.feasibility);
      w.key("path_complete").boolean(record.path_complete);
      w.key("line").number(record.span.line);
    });
  });
}

void write_data_access_paths(JsonWriter& w, const AnalysisDocumentContext& context) {
  const std::vector<DataAccessCandidate>& accesses = context.result.data_access_candidates;
  w.array_of(context.result.data_access_paths, [&](const DataAccessPath& record) {
    w.object([&] {
      w.key("data_access_id").number(record.data_access_id);
      w.key("excel_worksheet_access_id").optional_number(record.excel_worksheet_access_id);
      w.key("path_id").number(record.path_id);
      w.key("path_position").number(record.path_position);
      w.key("flow_node_id").number(record.flow_node_id);
      write_module_procedure_members(w, context, record.module,
                                     std::optional<std::string>(record.procedure));
      // The operation belongs to the access; an id outside the list has none.
      w.key("operation");
      if (record.data_access_id < accesses.size()) {
        w.string(accesses[record.data_access_id].operation);
      } else {
        w.null();
      }
      const std::span<const std::string> conditions =
          leading_conditions(context.result.paths, record.path_id, record.condition_count);
      w.key("conditions");
      write_plain_conditions(w, conditions);
      w.key("condition_count").number(conditions.size());
      w.key("feasibility").string(record.feasibility);
      w.key("path_complete").boolean(record.path_complete);
      w.key("line").number(record.span.line);
    });
  });
}
