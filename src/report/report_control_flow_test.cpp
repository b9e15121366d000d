/*
 * Checks write_control_flow on one hand-built graph in both forms. The full form prints names,
 * labels and conditions as stored. The redacted form prints the module and procedure by their
 * positions, each node's kind in place of its label, and each condition as the kind of condition
 * it is. An empty result prints an empty list.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"

namespace {

// The module gets a procedure ahead of Run, so Run sits at position 1 and the redacted form prints
// it as procedure_1, while Main, the only module, prints as module_0.
AnalysisResult result_with_graph() {
  AnalysisResult result;
  Module module;
  module.name = "Main";
  Procedure first;
  first.name = "First";
  Procedure run;
  run.name = "Run";
  module.procedures.push_back(std::move(first));
  module.procedures.push_back(std::move(run));
  result.modules.push_back(std::move(module));

  // The fields in order are module, procedure, nodes, edges, entry 0, exit 1 and complete false,
  // as the expected text shows.
  FlowGraph graph{"Main", "Run", {}, {}, 0, 1, false};
  graph.nodes.push_back(FlowNode{"entry", "entry", 0, SourceSpan{0, 9, 3, 1}});
  graph.nodes.push_back(FlowNode{"exit", "exit", 1, SourceSpan{0, 9, 3, 1}});
  graph.nodes.push_back(FlowNode{"decision", "a \"b\"", 2, SourceSpan{12, 20, 4, 5}});
  graph.nodes.push_back(FlowNode{"case", "Case body: 1", 3, SourceSpan{}});
  // The fields are condition, from and to. An edge without a condition prints null in both forms.
  // The other two edges show the two redacted labels, condition true and branch condition.
  graph.edges.push_back(FlowEdge{std::nullopt, 0, 2});
  graph.edges.push_back(FlowEdge{"(a \"b\") = True", 2, 3});
  graph.edges.push_back(FlowEdge{"Select Case (x) matches Case 1 [predicate: (x) = (1)]", 2, 1});
  result.control_flow.push_back(std::move(graph));
  return result;
}

std::string control_flow_text(const AnalysisResult& result, bool include_source) {
  const AnalysisDocumentContext context = make_document_context(result, include_source);
  std::string out;
  JsonWriter w(out, include_source);
  write_control_flow(w, context);
  return w.text();
}

TEST(ControlFlowSection, FullAndRedactedGraphs) {
  const AnalysisResult result = result_with_graph();
  EXPECT_EQ(control_flow_text(result, true),
            R"([{"module":"Main","procedure":"Run","complete":false,"entry":0,"exit":1,)"
            R"("nodes":[{"id":0,"kind":"entry","label":"entry","line":3},)"
            R"({"id":1,"kind":"exit","label":"exit","line":3},)"
            R"({"id":2,"kind":"decision","label":"a \"b\"","line":4},)"
            R"({"id":3,"kind":"case","label":"Case body: 1","line":0}],)"
            R"("edges":[{"from":0,"to":2,"condition":null},)"
            R"({"from":2,"to":3,"condition":"(a \"b\") = True"},)"
            R"({"from":2,"to":1,"condition":"Select Case (x) matches Case 1 [predicate: (x) = (1)]"}]}])");
  // Without source: positions for names, the kind for every label, and the
  // kind of condition for every condition.
  EXPECT_EQ(control_flow_text(result, false),
            R"([{"module":"module_0","procedure":"procedure_1","complete":false,"entry":0,"exit":1,)"
            R"("nodes":[{"id":0,"kind":"entry","label":"entry","line":3},)"
            R"({"id":1,"kind":"exit","label":"exit","line":3},)"
            R"({"id":2,"kind":"decision","label":"decision","line":4},)"
            R"({"id":3,"kind":"case","label":"case","line":0}],)"
            R"("edges":[{"from":0,"to":2,"condition":null},)"
            R"({"from":2,"to":3,"condition":"condition true"},)"
            R"({"from":2,"to":1,"condition":"branch condition"}]}])");
  EXPECT_EQ(control_flow_text(AnalysisResult{}, false), "[]");
}

}  // namespace
