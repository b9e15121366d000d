// The "type_facts" list of the analysis document: one compact object per
// fact, in the order the type checks made them. The redacted form keeps the
// status and the line and prints the target and both types as null.

#include "report/report.h"

void write_type_facts(JsonWriter& w, const AnalysisDocumentContext& context) {
  w.array_of(context.result.type_facts, [&](const TypeFact& fact) {
    w.object([&] {
      write_module_procedure_members(w, context, fact.module, fact.procedure);
      w.key("target").source_string(fact.target);
      w.key("target_type").source_text(fact.target_type);
      w.key("value_type").source_string(fact.value_type);
      w.key("status").string(fact.status);
      w.key("line").number(fact.span.line);
    });
  });
}
