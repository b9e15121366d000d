// The "control_flow" list of the analysis document: one compact object per
// flow graph, in the order the driver built them. The redacted form prints a
// node's kind in place of its label and an edge's condition as the kind of
// condition it is.

#include "report/report.h"

void write_control_flow(JsonWriter& w, const AnalysisDocumentContext& context) {
  const bool include_source = context.include_source;
  w.array_of(context.result.control_flow, [&](const FlowGraph& graph) {
    w.object([&] {
      write_module_procedure_members(w, context, graph.module,
                                     std::optional<std::string>(graph.procedure));
      w.key("complete").boolean(graph.complete);
      w.key("entry").number(graph.entry);
      w.key("exit").number(graph.exit);
      w.key("nodes").array_of(graph.nodes, [&](const FlowNode& node) {
        w.object([&] {
          w.key("id").number(node.id);
          w.key("kind").string(node.kind);
          w.key("label").string(include_source ? std::string_view(node.label) : node.kind.view());
          w.key("line").number(node.span.line);
        });
      });
      w.key("edges").array_of(graph.edges, [&](const FlowEdge& edge) {
        w.object([&] {
          w.key("from").number(edge.from);
          w.key("to").number(edge.to);
          w.key("condition");
          if (include_source) {
            edge.condition ? w.string(*edge.condition) : w.null();
          } else if (std::optional<std::string_view> label =
                         edge_condition_label(edge.condition.get())) {
            w.string(*label);
          } else {
            w.null();
          }
        });
      });
    });
  });
}
