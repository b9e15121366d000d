// The "error_handling" list of the analysis document: one compact object per
// On Error or Resume statement. The redacted form prints no label text but
// keeps whether the label was found.

#include "report.h"

void write_error_handling(std::string& out, const AnalysisDocumentContext& context) {
  const bool include_source = context.include_source;
  JsonWriter w(out, include_source);
  w.array_of(context.result.error_handling, [&](const ErrorHandlingStatement& record) {
    w.object([&] {
      write_module_procedure_members(w, context, record.module,
                                     std::optional<std::string>(record.procedure));
      w.key("operation").string(record.operation);
      w.key("target").source_text(record.target);
      w.key("target_resolved");
      if (record.target_resolved) {
        w.boolean(*record.target_resolved);
      } else {
        w.null();
      }
      w.key("path_state_verified").boolean(record.path_state_verified);
      w.key("line").number(record.span.line);
    });
  });
}
