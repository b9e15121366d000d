// The ByRef write paths, ByRef value paths and error paths of the analysis
// document. Each record is one compact object; names are read from the
// candidates, calls and modules it names, and its condition lists from the
// paths it names, each path's conditions escaped once per document.

#include "report/report_interprocedural.h"

#include "report/report_conditions.h"

namespace {

// An empty optional handed to source_text whenever a record's index falls outside the list it
// points into, so the key is still written.
const std::optional<std::string> kNoText;

// The module and procedure of one side of a record.
void write_side(JsonWriter& w, const AnalysisDocumentContext& context, std::string_view module_key,
                std::string_view procedure_key, std::string_view module,
                const std::optional<std::string>& procedure) {
  // Both names go through context.redaction, which make_document_context builds only when source
  // text is left out; the module key always comes before the procedure key.
  w.key(module_key);
  write_module_ref_json(w, context.redaction, module);
  w.key(procedure_key);
  write_procedure_ref_json(w, context.redaction, module, procedure);
}

// The caller side as a data-flow candidate names it.
void write_candidate_caller(JsonWriter& w, const AnalysisDocumentContext& context, uint64_t id) {
  const std::vector<DataFlowCandidate>& candidates = context.result.data_flow_candidates;
  // One default-constructed candidate shared by every call. An id past the end of
  // data_flow_candidates still writes both caller keys from its module and procedure, so every
  // record keeps the same keys.
  static const DataFlowCandidate kNone;
  const DataFlowCandidate& candidate = id < candidates.size() ? candidates[id] : kNone;
  write_side(w, context, "caller_module", "caller_procedure", candidate.module,
             candidate.procedure);
}

// The callee side and its parameter, as declared.
void write_callee(JsonWriter& w, const AnalysisDocumentContext& context, const ProcedureRef& ref,
                  std::optional<size_t> parameter, uint64_t n) {
  const std::vector<Module>& modules = context.result.modules;
  std::string_view module_name;
  std::optional<std::string> procedure_name;
  std::string_view parameter_name;
  // Both indexes are checked before use. If either is out of range, for example ref {2, 0} with
  // two modules, the module name stays empty, the procedure stays unset, and the keys are still
  // written.
  if (ref.module < modules.size() && ref.procedure < modules[ref.module].procedures.size()) {
    const Procedure& procedure = modules[ref.module].procedures[ref.procedure];
    module_name = modules[ref.module].name;
    procedure_name = procedure.name;
    // A parameter index past the procedure's list leaves the name empty. Whether the parameter key
    // is written depends only on whether a position was given.
    if (parameter && *parameter < procedure.parameters.size()) {
      parameter_name = procedure.parameters[*parameter].name;
    }
  }
  write_side(w, context, "callee_module", "callee_procedure", module_name, procedure_name);
  // Only the ByRef records pass a position; error paths pass std::nullopt and so carry no
  // parameter key.
  if (parameter) w.key("parameter").name(parameter_name, "parameter", n);
}

// The seven ids in one fixed order, shared by the write and value records so both carry the same
// keys in the same order.
void write_ids(JsonWriter& w, uint64_t caller_write, uint64_t argument, uint64_t callee_write,
               uint64_t caller_path, uint64_t caller_position, uint64_t callee_path,
               uint64_t callee_position) {
  w.key("caller_write_data_flow_id").number(caller_write);
  w.key("argument_data_flow_id").number(argument);
  w.key("callee_write_data_flow_id").number(callee_write);
  w.key("caller_path_id").number(caller_path);
  w.key("caller_path_position").number(caller_position);
  w.key("callee_path_id").number(callee_path);
  w.key("callee_path_position").number(callee_position);
}

}  // namespace

void write_interprocedural_byref_write_paths(JsonWriter& w,
                                             const AnalysisDocumentContext& context) {
  // The escaped-condition cache lives for this one section: a path's conditions are escaped the
  // first time a record names it and reused by later records.
  RoleConditions conditions(context.result.paths);
  write_numbered(w, context.result.interprocedural_byref_write_paths,
                 [&](const ByRefWritePath& record, size_t n) {
    write_ids(w, record.caller_write_data_flow_id, record.argument_data_flow_id,
              record.callee_write_data_flow_id, record.caller_path_id,
              record.caller_path_position, record.callee_path_id, record.callee_path_position);
    // The caller side comes from the caller write candidate; the callee side comes from the
    // record's own ProcedureRef and parameter position.
    write_candidate_caller(w, context, record.caller_write_data_flow_id);
    write_callee(w, context, record.callee, record.parameter_position, n);
    w.key("relation").string(kByRefWriteRelation);
    // write_pair writes both condition lists before both counts. Each count goes through count(),
    // the size of leading_conditions for that path, not the record's count field as it stands.
    conditions.write_pair(w, record.caller_path_id, record.caller_condition_count, "byref_caller",
                          record.callee_path_id, record.callee_condition_count, "byref_callee", n);
    w.key("feasibility").string(record.feasibility);
    w.key("caller_path_complete").boolean(record.caller_path_complete);
    w.key("callee_path_complete").boolean(record.callee_path_complete);
  });
}

void write_interprocedural_byref_value_paths(JsonWriter& w,
                                             const AnalysisDocumentContext& context) {
  // Reads the write paths, argument value paths and candidates. write_document gives these lists
  // back only after this section, so any reordering there must keep them alive until here.
  RoleConditions conditions(context.result.paths);
  const std::vector<ByRefWritePath>& writes = context.result.interprocedural_byref_write_paths;
  const std::vector<ArgumentValuePath>& arguments =
      context.result.interprocedural_argument_value_paths;
  const std::vector<DataFlowCandidate>& candidates = context.result.data_flow_candidates;
  write_numbered(w, context.result.interprocedural_byref_value_paths,
                 [&](const ByRefValuePath& record, size_t n) {
    w.key("composition_depth").number(record.composition_depth);
    write_ids(w, record.caller_write_data_flow_id, record.argument_data_flow_id,
              record.callee_write_data_flow_id, record.caller_path_id,
              record.caller_path_position, record.callee_path_id, record.callee_path_position);
    write_candidate_caller(w, context, record.caller_write_data_flow_id);
    // The callee is the one of the last ByRef write in the chain. When last_write_path is out of
    // range, SIZE_MAX for module, procedure and parameter fails every bound check in write_callee.
    // The names are then empty, and the parameter key is still written with an empty name.
    if (record.last_write_path < writes.size()) {
      const ByRefWritePath& last = writes[record.last_write_path];
      write_callee(w, context, last.callee, last.parameter_position, n);
    } else {
      write_callee(w, context, ProcedureRef{SIZE_MAX, SIZE_MAX}, SIZE_MAX, n);
    }
    // caller_value is the argument value path's resolved value, and callee_write_expression is the
    // callee write candidate's value expression. Each falls back to kNoText on an id past its
    // list.
    w.key("caller_value")
        .source_text(record.argument_value_id < arguments.size()
                         ? arguments[record.argument_value_id].resolved_value
                         : kNoText);
    w.key("callee_write_expression")
        .source_text(record.callee_write_data_flow_id < candidates.size()
                         ? candidates[record.callee_write_data_flow_id].value_expression
                         : kNoText);
    w.key("resolved_value").source_text(record.resolved_value);
    w.key("resolution").string(record.resolution);
    w.key("caller_conditions");
    // The caller count is taken from the first write of the chain, and is 0 when first_write_path
    // is out of range. The callee side comes instead from the record's own condition chain.
    const uint64_t caller_count =
        record.first_write_path < writes.size() ? writes[record.first_write_path].caller_condition_count
                                                : 0;
    conditions.write(w, record.caller_path_id, caller_count, "byref_value_caller", n);
    w.key("callee_conditions");
    conditions.write_chain(w, record.callee_conditions(), "byref_value_callee", n);
    // The caller count goes through the same leading_conditions clamp that write() used, so it
    // matches the list written above.
    w.key("caller_condition_count").number(conditions.count(record.caller_path_id, caller_count));
    w.key("callee_condition_count").number(conditions.chain_count(record.callee_conditions()));
    w.key("feasibility").string(record.feasibility);
    w.key("caller_path_complete").boolean(record.caller_path_complete);
    w.key("callee_path_complete").boolean(record.callee_path_complete);
  });
}

void write_interprocedural_error_paths(JsonWriter& w, const AnalysisDocumentContext& context) {
  RoleConditions conditions(context.result.paths);
  const std::vector<CallResolution>& calls = context.result.calls;
  // A default call used when caller_call_id is past the end of calls. write_document gives calls
  // back right after this section, so this is their last reader.
  static const CallResolution kNoCall;
  write_numbered(w, context.result.interprocedural_error_paths,
                 [&](const ErrorPath& record, size_t n) {
    const CallResolution& call =
        record.caller_call_id < calls.size() ? calls[record.caller_call_id] : kNoCall;
    w.key("caller_call_id").number(record.caller_call_id);
    w.key("caller_path_id").number(record.caller_path_id);
    w.key("caller_path_position").number(record.caller_path_position);
    w.key("callee_path_id").number(record.callee_path_id);
    w.key("callee_fault_path_position").number(record.callee_fault_path_position);
    w.key("callee_fault_node_id").number(record.callee_fault_node_id);
    // Unlike the ByRef records, the caller side comes from the call resolution rather than from a
    // data-flow candidate, and the callee has no parameter.
    write_side(w, context, "caller_module", "caller_procedure", call.module, call.procedure);
    write_callee(w, context, record.callee, std::nullopt, n);
    w.key("caller_host_entry_candidate").boolean(record.caller_host_entry_candidate);
    w.key("caller_error_response").string(record.caller_error_response);
    // The recovery node is looked up in the analysis paths, and the exit condition below in
    // control_flow. write_document gives back both lists only after later sections, so both are
    // still present here.
    w.key("caller_recovery_path_position").optional_number(record.recovery_position());
    w.key("caller_recovery_node_id").optional_number(record.recovery_node(context.result.paths));
    w.key("relation").string(record.relation);
    // exit may be null. When it is not, write_with_extra appends it after the callee path's
    // conditions as one more element, and count_with_extra gives the matching count.
    const std::string* exit = record.callee_exit_condition(context.result.control_flow);
    w.key("caller_conditions");
    conditions.write(w, record.caller_path_id, record.caller_condition_count, "error_caller", n);
    w.key("callee_conditions");
    conditions.write_with_extra(w, record.callee_path_id, record.callee_condition_count, exit,
                                "error_callee", n);
    w.key("caller_condition_count")
        .number(conditions.count(record.caller_path_id, record.caller_condition_count));
    w.key("callee_condition_count")
        .number(conditions.count_with_extra(record.callee_path_id, record.callee_condition_count,
                                            exit));
    w.key("feasibility").string(record.feasibility);
    w.key("caller_path_complete").boolean(record.caller_path_complete);
    w.key("callee_path_complete").boolean(record.callee_path_complete);
  });
}
