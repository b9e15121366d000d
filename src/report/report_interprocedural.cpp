// The interprocedural path lists of the analysis document: arguments joined
// with the reads of their parameters, argument values on caller paths, and
// callee paths re-judged with those values. Each record is one compact
// object; its condition lists are read from the paths it names, and in the
// redacted form print as "{role}_condition_{record}_{j}" ids, its names as
// position ids and the parameter as "parameter_{record}".

#include "report/report.h"
#include "report/report_conditions.h"
#include "report/report_interprocedural.h"

namespace {


// Writes the caller side and then the callee side through write_procedure_side, so every record
// that calls this gets the four keys in the order caller_module, caller_procedure, callee_module,
// callee_procedure.
void write_caller_and_callee(JsonWriter& w, const AnalysisDocumentContext& context,
                             std::string_view caller_module, std::string_view caller_procedure,
                             std::string_view callee_module, std::string_view callee_procedure) {
  write_procedure_side(w, context, "caller_module", "caller_procedure", caller_module,
                       caller_procedure);
  write_procedure_side(w, context, "callee_module", "callee_procedure", callee_module,
                       callee_procedure);
}

// The leading members of a record that stands for an argument value path.
void write_argument_occurrence(JsonWriter& w, const ArgumentValuePath& argument) {
  // Both the argument value records and the composition records open with these five keys, so the
  // two lists share the same leading shape. The slot index and the call id go through
  // optional_number, while the other three are plain numbers.
  w.key("argument_data_flow_id").number(argument.argument_data_flow_id);
  w.key("argument_slot_index").optional_number(argument.argument_slot_index);
  w.key("caller_call_id").optional_number(argument.caller_call_id);
  w.key("caller_path_id").number(argument.caller_path_id);
  w.key("caller_path_position").number(argument.caller_path_position);
}

}  // namespace

void write_interprocedural_data_flow_paths(JsonWriter& w, const AnalysisDocumentContext& context) {
  // Built once per list from the analysis paths. Each record's condition lists are then read from
  // the paths that the record names by id, not from the record itself.
  RoleConditions conditions(context.result.paths);
  // write_numbered hands each record together with its index n. That n becomes the record part of
  // the redacted ids, such as "parameter_{n}" and "{role}_condition_{n}_{j}".
  write_numbered(w, context.result.interprocedural_data_flow_paths,
                 [&](const InterproceduralDataFlowPath& record, size_t n) {
    // These records carry only ids. The module, procedure and parameter names are looked up from
    // the data flow candidates and the modules before anything is written.
    const InterproceduralNames names = interprocedural_names(
        record, context.result.data_flow_candidates, context.result.modules);
    w.key("argument_data_flow_id").number(record.argument_data_flow_id);
    w.key("callee_use_data_flow_id").number(record.callee_use_data_flow_id);
    w.key("caller_path_id").number(record.caller_path_id);
    w.key("caller_path_position").number(record.caller_path_position);
    w.key("callee_path_id").number(record.callee_path_id);
    w.key("callee_path_position").number(record.callee_path_position);
    write_caller_and_callee(w, context, names.caller_module, names.caller_procedure,
                            names.callee_module, names.callee_procedure);
    w.key("parameter").name(names.parameter, "parameter", n);
    // The relation is not stored on the record. It is looked up in the data flow candidates by the
    // argument's data flow id.
    w.key("relation").string(
        interprocedural_relation(context.result.data_flow_candidates,
                                 record.argument_data_flow_id));
    // Prints both condition lists in one call. The "caller" and "callee" roles keep the two sets
    // of redacted ids apart.
    conditions.write_pair(w, record.caller_path_id, record.caller_condition_count, "caller",
                          record.callee_path_id, record.callee_condition_count, "callee", n);
    w.key("feasibility").string(record.feasibility);
    w.key("caller_path_complete").boolean(record.caller_path_complete);
    w.key("callee_path_complete").boolean(record.callee_path_complete);
  });
}

void write_interprocedural_argument_value_paths(JsonWriter& w,
                                                const AnalysisDocumentContext& context) {
  RoleConditions conditions(context.result.paths);
  write_numbered(w, context.result.interprocedural_argument_value_paths,
                 [&](const ArgumentValuePath& record, size_t n) {
    write_argument_occurrence(w, record);
    write_caller_and_callee(w, context, record.caller_module, record.caller_procedure,
                            record.callee_module, record.callee_procedure);
    w.key("parameter").name(record.parameter, "parameter", n);
    w.key("actual_expression").source_text(record.actual_expression);
    w.key("resolved_value").source_text(record.resolved_value);
    w.key("resolution").string(record.resolution);
    // The key is written here, and conditions.write then supplies its value.
    w.key("conditions");
    conditions.write(w, record.caller_path_id, record.condition_count, "argument_value", n);
    // The printed count comes from conditions.count, which takes the same path id and record count
    // that the list above was written from.
    w.key("condition_count")
        .number(conditions.count(record.caller_path_id, record.condition_count));
    w.key("feasibility").string(record.feasibility);
    w.key("path_complete").boolean(record.path_complete);
  });
}

void write_interprocedural_argument_composition_paths(JsonWriter& w,
                                                      const AnalysisDocumentContext& context) {
  RoleConditions conditions(context.result.paths);
  const std::vector<ArgumentValuePath>& arguments =
      context.result.interprocedural_argument_value_paths;
  // Stands in when a composition record's argument_value_id falls outside the argument value list.
  // The record still prints, using the default fields of ArgumentValuePath, and the vector is
  // never indexed past its end.
  static const ArgumentValuePath kNoArgument;
  write_numbered(w, context.result.interprocedural_argument_composition_paths,
                 [&](const ArgumentCompositionPath& record, size_t n) {
    // For example, with three argument value paths, ids 0 to 2 pick their entry, while id 3 or
    // higher falls back to kNoArgument.
    const ArgumentValuePath& caller =
        record.argument_value_id < arguments.size() ? arguments[record.argument_value_id]
                                                    : kNoArgument;
    write_argument_occurrence(w, caller);
    w.key("callee_path_id").number(record.callee_path_id);
    w.key("callee_path_position").number(record.callee_path_position);
    write_caller_and_callee(w, context, caller.caller_module, caller.caller_procedure,
                            caller.callee_module, caller.callee_procedure);
    w.key("parameter").name(caller.parameter, "parameter", n);
    w.key("actual_expression").source_text(caller.actual_expression);
    w.key("resolved_value").source_text(caller.resolved_value);
    // The caller conditions come from the argument's own caller path, and the callee conditions
    // come from this record's callee path.
    conditions.write_pair(w, caller.caller_path_id, caller.condition_count, "argument_caller",
                          record.callee_path_id, record.callee_condition_count,
                          "argument_callee", n);
    // Three judgments are kept apart: the argument's caller path, the re-judged callee path, and
    // the combined verdict for the record.
    w.key("caller_feasibility").string(caller.feasibility);
    w.key("callee_feasibility").string(record.callee_feasibility);
    w.key("feasibility").string(record.feasibility);
    w.key("caller_path_complete").boolean(caller.path_complete);
    w.key("callee_path_complete").boolean(record.callee_path_complete);
  });
}

// Each key is followed at once by its value. The module is passed to the procedure reference as
// well, so the procedure name is resolved within its own module under redaction.
void write_procedure_side(JsonWriter& w, const AnalysisDocumentContext& context,
                          std::string_view module_key, std::string_view procedure_key,
                          std::string_view module, std::string_view procedure) {
  w.key(module_key);
  write_module_ref_json(w, context.redaction, module);
  w.key(procedure_key);
  write_procedure_name_ref_json(w, context.redaction, module, procedure);
}
