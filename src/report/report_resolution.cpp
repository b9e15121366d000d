// The lists of name resolution and the entry points: one compact object per
// record, in the order the producers stored them. A record's position in its
// list is its id elsewhere in the document, so every record is printed.

#include "report/report.h"

namespace {

// The text, or null when absent or in the redacted form.
void write_boxed_source_text(JsonWriter& w, std::string_view key, const Boxed<std::string>& text) {
  // Null both when the box is empty and in the redacted form, so the redacted form does not show
  // whether the text exists.
  w.key(key);
  if (text && w.include_source()) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace

void write_calls(JsonWriter& w, const AnalysisDocumentContext& context) {
  // Counts the calls in list order so that each target's name position is the call's index.
  uint64_t position = 0;
  w.array_of(context.result.calls, [&](const CallResolution& call) {
    w.object([&] {
      write_module_procedure_members(w, context, call.module, call.procedure);
      w.key("target").name(call.target, "call", position++);
      w.key("resolution").string(call.resolution);
      w.key("argument_count").optional_number(call.argument_count);
      // Argument texts need the full form, while argument_count above is printed in both.
      w.key("arguments");
      if (w.include_source()) {
        w.string_list(call.arguments);
      } else {
        w.null();
      }
      write_boxed_source_text(w, "external_library", call.external_library);
      write_boxed_source_text(w, "external_alias", call.external_alias);
      // The candidate count is kept in both forms, while the list itself is null when redacted.
      w.key("dispatch_candidate_count").number(call.dispatch_candidates().size());
      w.key("dispatch_candidates");
      if (w.include_source()) {
        w.string_list(call.dispatch_candidates());
      } else {
        w.null();
      }
      w.key("line").number(call.span.line);
    });
  });
}

void write_references(JsonWriter& w, const AnalysisDocumentContext& context) {
  // Each symbol's name position is the reference's index in the list.
  uint64_t position = 0;
  w.array_of(context.result.references, [&](const NameReference& reference) {
    w.object([&] {
      write_module_procedure_members(w, context, reference.module, reference.procedure);
      w.key("name").name(reference.name, "symbol", position++);
      w.key("resolution").string(reference.resolution);
      w.key("implicit_type").source_text(reference.implicit_type);
      w.key("line").number(reference.span.line);
    });
  });
}

// One object per access candidate; data access paths look up an access's operation by its index in
// this list.
void write_data_access_candidates(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.data_access_candidates, [&](const DataAccessCandidate& access) {
    w.object([&] {
      write_module_procedure_members(w, context, access.module, access.procedure);
      w.key("operation").string(access.operation);
      w.key("target").source_string(access.target);
      w.key("host_dependent").boolean(access.host_dependent);
      w.key("line").number(access.span.line);
    });
  });
}

// One name of a transfer's callee; null where the transfer has no callee.
void write_callee_name(JsonWriter& w, std::string_view key, const Boxed<CallCallee>& callee,
                       std::string CallCallee::*name) {
  // The member pointer picks which of the callee's strings is printed, so one helper serves both
  // the module and the procedure name.
  w.key(key);
  if (callee) {
    w.source_string((*callee).*name);
  } else {
    w.null();
  }
}

void write_data_flow_candidates(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.data_flow_candidates, [&](const DataFlowCandidate& flow) {
    w.object([&] {
      write_module_procedure_members(w, context, flow.module, flow.procedure);
      w.key("target").source_string(flow.target);
      // The full form lists the inputs and the redacted form prints only how many there are, so
      // the value is an array in one form and a number in the other.
      w.key("inputs");
      if (w.include_source()) {
        w.string_list(flow.inputs);
      } else {
        w.number(flow.inputs.size());
      }
      w.key("argument_slot_index").optional_number(flow.argument_slot_index);
      w.key("value_expression").source_text(flow.value_expression);
      w.key("transfer").string(flow.transfer);
      write_callee_name(w, "call_callee_module", flow.call_callee, &CallCallee::module);
      write_callee_name(w, "call_callee_procedure", flow.call_callee, &CallCallee::procedure);
      w.key("line").number(flow.span.line);
    });
  });
}

void write_entry_points(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.entry_points, [&](const EntryPointCandidate& entry) {
    w.object([&] {
      // The entry's procedure is always present, so wrapping it in an optional never produces
      // null.
      write_module_procedure_members(w, context, entry.module,
                                     std::optional<std::string>(entry.procedure));
      w.key("trigger").string(entry.trigger);
      w.key("reason").source_string(entry.reason);
      w.key("line").number(entry.span.line);
    });
  });
}
