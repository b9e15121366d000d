// The "error_handling" list of the analysis document: one compact object per
// On Error or Resume statement. The redacted form prints no label text but
// keeps whether the label was found.

#include "report/report.h"

void write_error_handling(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.error_handling, [&](const ErrorHandlingStatement& record) {
    w.object([&] {
      write_module_procedure_members(w, context, record.module,
                                     std::optional<std::string>(record.procedure));
      w.key("operation").string(record.operation);
      w.key("target").source_text(record.target);
      w.key("target_resolved");
      record.target_resolved ? w.boolean(*record.target_resolved) : w.null();
      w.key("path_state_verified").boolean(record.path_state_verified);
      w.key("line").number(record.span.line);
    });
  });
}
