// The "path_value_flows", "path_aliases" and "path_alias_dispatches" lists
// of the analysis document: reaching definitions, Set aliases and the member
// calls dispatched through them, each record one compact object. Condition
// lists are read from the paths the records name; the redacted form prints
// names as position ids ("variable_3", "alias_target_7", "receiver_2") and
// conditions as "condition_{j}" or "{role}_condition_{record}_{j}".

#include "report/report.h"
#include "report/report_conditions.h"

namespace {

// Writes the module and procedure keys from plain names; unlike write_module_procedure_members,
// the procedure here is not optional, so it never prints as null.
void write_module_and_procedure(JsonWriter& w, const AnalysisDocumentContext& context,
                                std::string_view module, std::string_view procedure) {
  w.key("module");
  write_module_ref_json(w, context.redaction, module);
  w.key("procedure");
  write_procedure_name_ref_json(w, context.redaction, module, procedure);
}

}  // namespace

void write_path_value_flows(JsonWriter& w, const AnalysisDocumentContext& context) {
  // Condition texts are looked up through the paths, by each record's path id and condition count;
  // `n`, the record's position in the list, numbers the redacted names.
  RoleConditions conditions(context.result.paths);
  write_numbered(w, context.result.path_value_flows, [&](const PathValueFlow& record, size_t n) {
    w.key("path_id").number(record.path_id);
    w.key("source_data_flow_id").optional_number(record.source_data_flow_id);
    w.key("target_data_flow_id").number(record.target_data_flow_id);
    w.key("variable").name(record.variable, "variable", n);
    // Every value-flow record carries a variable, so presence is always written as true.
    w.key("variable_present").boolean(true);
    w.key("resolution").string(record.resolution);
    w.key("conditions");
    conditions.write_plain(w, record.path_id, record.condition_count);
    w.key("feasibility").string(record.feasibility);
    w.key("path_complete").boolean(record.path_complete);
  });
}

void write_path_aliases(JsonWriter& w, const AnalysisDocumentContext& context) {
  RoleConditions conditions(context.result.paths);
  write_numbered(w, context.result.path_aliases, [&](const PathAlias& record, size_t n) {
    w.key("data_flow_id").number(record.data_flow_id);
    w.key("path_id").number(record.path_id);
    w.key("path_position").number(record.path_position);
    write_module_and_procedure(w, context, record.module, record.procedure);
    w.key("target").name(record.target, "alias_target", n);
    w.key("source").name(record.source, "alias_source", n);
    w.key("conditions");
    conditions.write(w, record.path_id, record.condition_count, "alias", n);
    // The count is what RoleConditions gives for this path and count, not the record's field
    // printed directly.
    w.key("condition_count").number(conditions.count(record.path_id, record.condition_count));
    w.key("feasibility").string(record.feasibility);
    w.key("path_complete").boolean(record.path_complete);
  });
}

void write_path_alias_dispatches(JsonWriter& w, const AnalysisDocumentContext& context) {
  RoleConditions conditions(context.result.paths);
  write_numbered(w, context.result.path_alias_dispatches,
                 [&](const PathAliasDispatch& record, size_t n) {
    w.key("call_id").number(record.call_id);
    w.key("alias_data_flow_id").number(record.alias_data_flow_id);
    w.key("path_id").number(record.path_id);
    w.key("path_position").number(record.path_position);
    write_module_and_procedure(w, context, record.module, record.procedure);
    w.key("receiver").name(record.receiver, "receiver", n);
    w.key("alias_source").name(record.alias_source, "alias_source", n);
    w.key("member").name(record.member, "member", n);
    // In the redacted form each candidate becomes an identifier numbered from 0 within this
    // record, so the number of candidates stays visible.
    w.key("dispatch_candidates");
    if (w.include_source()) {
      w.string_list(record.dispatch_candidates);
    } else {
      w.begin_array();
      for (size_t j = 0; j < record.dispatch_candidates.size(); ++j) {
        w.identifier("dispatch_candidate", j);
      }
      w.end_array();
    }
    w.key("resolution").string(record.resolution);
    w.key("conditions");
    // Alias and call conditions are written as one list, and the count adds the two parts, so 2
    // alias conditions and 1 call condition give 3.
    conditions.write_joined(w, record.path_id, record.alias_condition_count,
                            record.call_condition_count, "alias_dispatch", n);
    w.key("condition_count")
        .number(conditions.count(record.path_id, record.alias_condition_count) +
                conditions.count(record.path_id, record.call_condition_count));
    w.key("feasibility").string(record.feasibility);
    w.key("path_complete").boolean(record.path_complete);
  });
}
