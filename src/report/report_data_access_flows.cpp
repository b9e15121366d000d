// The "data_access_value_flows" and "data_access_predicates" lists of the
// analysis document. Each record is one compact object whose conditions are
// read from the path it names; in the redacted form the conditions print as
// "condition_0", "condition_1"..., a value flow's variable as
// "variable_{record}" and a predicate's outcome as the kind of condition it is.

#include "report/report.h"
#include "report/report_conditions.h"

void write_data_access_value_flows(JsonWriter& w, const AnalysisDocumentContext& context) {
  RoleConditions conditions(context.result.paths);
  write_numbered(w, context.result.data_access_value_flows,
                 [&](const DataAccessValueFlow& record, size_t n) {
    w.key("path_id").number(record.path_id);
    w.key("data_access_id").number(record.data_access_id);
    w.key("excel_worksheet_access_id").optional_number(record.excel_worksheet_access_id);
    w.key("data_flow_id").number(record.data_flow_id);
    w.key("role").string(access_value_role_text(record.role));
    w.key("variable").name(record.variable, "variable", n);
    w.key("conditions");
    conditions.write_plain(w, record.path_id, record.condition_count);
    w.key("feasibility").string(record.feasibility);
    w.key("path_complete").boolean(record.path_complete);
  });
}

void write_data_access_predicates(JsonWriter& w, const AnalysisDocumentContext& context) {
  RoleConditions conditions(context.result.paths);
  write_numbered(w, context.result.data_access_predicates,
                 [&](const DataAccessPredicate& record, size_t) {
    w.key("path_id").number(record.path_id);
    w.key("data_access_id").number(record.data_access_id);
    w.key("excel_worksheet_access_id").optional_number(record.excel_worksheet_access_id);
    w.key("flow_node_id").number(record.flow_node_id);
    w.key("module");
    write_module_ref_json(w, context.redaction, record.module);
    w.key("procedure");
    write_procedure_name_ref_json(w, context.redaction, record.module, record.procedure);
    w.key("conditions_before");
    conditions.write_plain(w, record.path_id, record.condition_count);
    w.key("condition_count").number(conditions.count(record.path_id, record.condition_count));
    // The redacted form says only what kind of edge the path took.
    w.key("outcome_condition");
    const std::optional<std::string_view> outcome =
        predicate_outcome_condition(context.result.paths, record);
    if (!outcome) {
      w.null();
    } else if (w.include_source()) {
      w.string(*outcome);
    } else {
      w.string(condition_text_label(*outcome));
    }
    w.key("feasibility").string(record.feasibility);
    w.key("path_complete").boolean(record.path_complete);
    w.key("line").number(record.span.line);
  });
}
