/*
 * Tests the JSON writers for the five resolution lists (calls, references, data access candidates,
 * data flow candidates and entry points), once with source text and once redacted, and checks
 * where the full analysis document places those lists. Each test builds an AnalysisResult over the
 * same two-module project, appends records and compares the output of `written` with literal JSON.
 * In the redacted form Main prints as module_0 and Tools as module_1. Procedures print as
 * procedure_N by their position inside their module, so Run is procedure_0, Stop is procedure_1
 * and Helper is procedure_0. Source texts print as null or as counts.
 */
#include <gtest/gtest.h>

#include "report/report.h"
#include "testing/test_project.h"

namespace {

// Main holds Run then Stop, and Tools holds Helper. The redacted ids expected below depend on this
// module and procedure order. All the other lists of the result start empty.
AnalysisResult result_with_modules() {
  AnalysisResult result;
  // Only the module list is moved out of the analyzed project. The other analysis output is left
  // behind.
  result.modules = std::move(test_project::analyzed(
                                 {{"Main.bas", "Sub Run()\nEnd Sub\nSub Stop()\nEnd Sub\n"},
                                  {"Tools.bas", "Sub Helper()\nEnd Sub\n"}})
                                 ->modules);
  return result;
}

// Only the third field varies between calls. It is the value every expectation below prints as
// "line".
SourceSpan at_line(uint32_t line) { return SourceSpan{10, 20, line, 3}; }

template <class Writer>
std::string written(const AnalysisResult& result, bool include_source, Writer writer) {
  // The context and the writer get the same flag, so names and texts are redacted in the same way
  // on both sides.
  const AnalysisDocumentContext context = make_document_context(result, include_source);
  std::string out;
  JsonWriter w(out, include_source);
  writer(w, context);
  return w.text();
}

// Five calls differ only by target. The last one is then rewritten with every optional field set,
// so the first object shows the defaults and the last object shows the filled form.
TEST(ResolutionLists, Calls) {
  AnalysisResult result = result_with_modules();
  for (int i = 0; i < 5; ++i) {
    CallResolution call;
    call.module = "Tools";
    call.procedure = "Helper";
    call.target = "Run" + std::to_string(i);
    call.resolution = CallResolutionKind::kResolvedCrossModuleProcedure;
    call.span = at_line(7);
    result.calls.push_back(call);
  }
  // The reference is taken after all the push_backs, so no later reallocation can leave it
  // dangling.
  CallResolution& last = result.calls.back();
  last.module = "Main";
  last.procedure = std::nullopt;
  last.argument_count = 2;
  // The second argument carries quotes, and the expected JSON shows them escaped as \"b\".
  last.arguments = {"a", "\"b\""};
  last.external_library = "kernel32";
  last.external_alias = std::nullopt;
  // Two dispatch candidates give "dispatch_candidate_count":2. That count survives redaction,
  // while the list itself prints as null.
  last.dispatch = std::vector<std::string>{"Main.Run", "Main.Stop"};

  const std::string full = written(result, true, write_calls);
  EXPECT_TRUE(full.ends_with(
      R"({"module":"Main","procedure":null,"target":"Run4","resolution":"resolved_cross_module_procedure",)"
      R"("argument_count":2,"arguments":["a","\"b\""],"external_library":"kernel32","external_alias":null,)"
      R"("dispatch_candidate_count":2,"dispatch_candidates":["Main.Run","Main.Stop"],"line":7}])"))
      << full;
  // A default call prints argument_count as null, empty argument and dispatch arrays, and a
  // dispatch count of 0.
  EXPECT_TRUE(full.starts_with(
      R"([{"module":"Tools","procedure":"Helper","target":"Run0","resolution":"resolved_cross_module_procedure",)"
      R"("argument_count":null,"arguments":[],"external_library":null,"external_alias":null,)"
      R"("dispatch_candidate_count":0,"dispatch_candidates":[],"line":7},{)"))
      << full;

  // Tools.Helper and the first target become module_1, procedure_0 and call_0.
  const std::string redacted = written(result, false, write_calls);
  EXPECT_TRUE(redacted.starts_with(
      R"([{"module":"module_1","procedure":"procedure_0","target":"call_0",)"))
      << redacted;
  // Redacted, the last call keeps its argument and dispatch counts, but its arguments, its
  // dispatch list and its external library print as null. Its target becomes call_4 after its
  // position.
  EXPECT_TRUE(redacted.ends_with(
      R"({"module":"module_0","procedure":null,"target":"call_4","resolution":"resolved_cross_module_procedure",)"
      R"("argument_count":2,"arguments":null,"external_library":null,"external_alias":null,)"
      R"("dispatch_candidate_count":2,"dispatch_candidates":null,"line":7}])"))
      << redacted;
}

TEST(ResolutionLists, ReferencesAndAccesses) {
  AnalysisResult result = result_with_modules();
  // All three references come from Main.Stop, and only the last one is checked. Redacted, "Total"
  // is the third record and prints as symbol_2, and Stop prints as procedure_1.
  for (const char* name : {"a", "b", "Total"}) {
    result.references.push_back(NameReference{
        "Main", "Stop", name, NameReferenceKind::kUnresolvedNameOrImplicitVariant,
        "Variant", at_line(4)});
  }
  result.data_access_candidates.push_back(DataAccessCandidate{
      "Tools", std::nullopt, DataAccessOperation::kProcessExecutionCandidate,
      "Shell cmd", true, at_line(9)});

  EXPECT_TRUE(written(result, true, write_references)
                  .ends_with(R"({"module":"Main","procedure":"Stop","name":"Total",)"
                             R"("resolution":"unresolved_name_or_implicit_variant",)"
                             R"("implicit_type":"Variant","line":4}])"));
  // The implicit type "Variant" prints as null once source text is left out.
  EXPECT_TRUE(written(result, false, write_references)
                  .ends_with(R"({"module":"module_0","procedure":"procedure_1","name":"symbol_2",)"
                             R"("resolution":"unresolved_name_or_implicit_variant",)"
                             R"("implicit_type":null,"line":4}])"));
  EXPECT_EQ(written(result, true, write_data_access_candidates),
            R"([{"module":"Tools","procedure":null,"operation":"process_execution_candidate",)"
            R"("target":"Shell cmd","host_dependent":true,"line":9}])");
  // The target text is nulled, while the operation and host_dependent stay as they are. A missing
  // procedure prints null in both forms.
  EXPECT_EQ(written(result, false, write_data_access_candidates),
            R"([{"module":"module_1","procedure":null,"operation":"process_execution_candidate",)"
            R"("target":null,"host_dependent":true,"line":9}])");
}

TEST(ResolutionLists, DataFlowCandidates) {
  AnalysisResult result = result_with_modules();
  DataFlowCandidate three;
  three.module = "Main";
  three.procedure = "Run";
  three.target = "x";
  // The duplicate "a" is kept as written, and the redacted form prints the input list as its
  // length, 3.
  three.inputs = {"a", "b", "a"};
  three.value_expression = "a + b + a";
  three.transfer = DataFlowTransfer::kAssignment;
  three.span = at_line(2);
  // This is a copy of `three` with its inputs emptied, so the redacted inputs print as 0. The
  // argument slot and the callee are added only here, so the first object prints them as null.
  DataFlowCandidate none = three;
  none.inputs.clear();
  none.argument_slot_index = 1;
  none.transfer = DataFlowTransfer::kProcedureArgumentInputCandidate;
  // The callee module and procedure print in full with source text and as null without it.
  none.call_callee = CallCallee{"Tools", "Helper"};
  result.data_flow_candidates = {three, none};

  EXPECT_EQ(written(result, true, write_data_flow_candidates),
            R"([{"module":"Main","procedure":"Run","target":"x","inputs":["a","b","a"],)"
            R"("argument_slot_index":null,"value_expression":"a + b + a","transfer":"assignment",)"
            R"("call_callee_module":null,"call_callee_procedure":null,"line":2},)"
            R"({"module":"Main","procedure":"Run","target":"x","inputs":[],)"
            R"("argument_slot_index":1,"value_expression":"a + b + a",)"
            R"("transfer":"procedure_argument_input_candidate","call_callee_module":"Tools",)"
            R"("call_callee_procedure":"Helper","line":2}])");
  EXPECT_EQ(written(result, false, write_data_flow_candidates),
            R"([{"module":"module_0","procedure":"procedure_0","target":null,"inputs":3,)"
            R"("argument_slot_index":null,"value_expression":null,"transfer":"assignment",)"
            R"("call_callee_module":null,"call_callee_procedure":null,"line":2},)"
            R"({"module":"module_0","procedure":"procedure_0","target":null,"inputs":0,)"
            R"("argument_slot_index":1,"value_expression":null,)"
            R"("transfer":"procedure_argument_input_candidate","call_callee_module":null,)"
            R"("call_callee_procedure":null,"line":2}])");
}

TEST(ResolutionLists, EntryPointsAndEmptyLists) {
  AnalysisResult result = result_with_modules();
  // A braced list in a range-for needs elements of one type, so the five writers must share a
  // single signature. An empty list prints "[]" in both forms for each of them.
  for (auto writer : {write_calls, write_references, write_data_access_candidates,
                      write_data_flow_candidates, write_entry_points}) {
    EXPECT_EQ(written(result, true, writer), "[]");
    EXPECT_EQ(written(result, false, writer), "[]");
  }
  // The trigger constant is converted to a string and prints as "manual_macro_candidate". The
  // reason text is nulled when redacted.
  result.entry_points.push_back(EntryPointCandidate{
      "Main", "Stop", std::string(EntryPointTrigger::kManualMacro),
      "public no-required-argument Main procedure", at_line(3)});
  EXPECT_EQ(written(result, true, write_entry_points),
            R"([{"module":"Main","procedure":"Stop","trigger":"manual_macro_candidate",)"
            R"("reason":"public no-required-argument Main procedure","line":3}])");
  EXPECT_EQ(written(result, false, write_entry_points),
            R"([{"module":"module_0","procedure":"procedure_1","trigger":"manual_macro_candidate",)"
            R"("reason":null,"line":3}])");
}

TEST(ResolutionLists, DocumentPlacesTheLists) {
  AnalysisResult result = result_with_modules();
  result.calls.push_back(CallResolution{"Main", "Run", "Helper",
                                        CallResolutionKind::kResolvedProjectProcedure,
                                        0, {}, std::nullopt, std::nullopt,
                                        std::vector<std::string>{"Tools.Helper"},
                                        at_line(2)});
  // Builds the whole document with source text. A single call record makes the calls list the only
  // non-empty one.
  const std::string document = write_analysis_json(result, nullptr, true);
  // Each search starts at a newline plus two spaces, so it matches only top-level members of the
  // document and not text inside the compact lists.
  const size_t modules = document.find("\n  \"modules\": ");
  const size_t calls = document.find("\n  \"calls\": [{\"module\":\"Main\"");
  const size_t references = document.find("\n  \"references\": []");
  const size_t flows = document.find("\n  \"data_flow_candidates\": []");
  const size_t entries = document.find("\n  \"entry_points\": []");
  // npos is the largest size_t. With calls found and entries checked at the end, any other key
  // that is missing makes one of the ordering checks fail.
  ASSERT_NE(calls, std::string::npos) << document;
  EXPECT_LT(modules, calls);
  EXPECT_LT(calls, references);
  EXPECT_LT(references, flows);
  EXPECT_LT(flows, entries);
  EXPECT_NE(entries, std::string::npos);
}

}  // namespace
