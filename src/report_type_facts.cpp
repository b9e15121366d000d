// The "type_facts" list of the analysis document: one compact object per
// fact, in the order the type checks made them. The redacted form keeps the
// status and the line and prints the target and both types as null.

#include "report.h"

void write_type_facts(std::string& out, const AnalysisDocumentContext& context) {
  const bool include_source = context.include_source;
  JsonWriter w(out, include_source);
  std::string reference;
  w.array_of(context.result.type_facts, [&](const TypeFact& fact) {
    w.object([&] {
      reference.clear();
      write_module_ref_json(reference, context.redaction, fact.module, include_source);
      w.key("module").raw(reference);
      reference.clear();
      write_procedure_ref_json(reference, context.redaction, fact.module, fact.procedure,
                               include_source);
      w.key("procedure").raw(reference);
      w.key("target").source_string(fact.target);
      w.key("target_type").source_text(fact.target_type);
      w.key("value_type").source_string(fact.value_type);
      w.key("status").string(fact.status);
      w.key("line").number(fact.span.line);
    });
  });
}
