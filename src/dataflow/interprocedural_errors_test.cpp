/*
 * Tests for compose_error_paths and ErrorPathCallees, built on small projects whose Module1 is
 * written line by line and analysed in full. module1 builds and analyses the project, error_paths
 * flattens each ErrorPath record into one comparable line by following its ids into calls, modules
 * and paths, and the tests compare those lines or the printed list. The callee tests skip the
 * pass: call_at makes call records by hand against Module1's preprocessed text, and callee_names
 * prints what ErrorPathCallees::resolve returns.
 */
#include "dataflow/interprocedural_errors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "report/report.h"
#include "testing/test_project.h"

namespace {

// Module1 is inserted ahead of the other units, so it is module 0; call_at reads modules[0] and
// depends on that order.
AnalysisResult module1(const std::vector<std::string>& lines,
                       std::vector<SourceUnit> others = {}) {
  // Lines end in CRLF, so call_at's search strings such as "Foo\r\nClass1" match the text across
  // line ends.
  std::string text = "Attribute VB_Name = \"Module1\"\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  others.insert(others.begin(), SourceUnit{"Module1.bas", text});
  return test_project::analysis_of(others);
}

// One line per error path: caller procedure, callee procedure, response,
// recovery position and node (or "null"), host-entry flag, relation, and
// the caller path's whole condition list joined by " | ".
std::vector<std::string> error_paths(const AnalysisResult& result) {
  std::vector<std::string> lines;
  for (const ErrorPath& record : result.interprocedural_error_paths) {
    // caller_call_id indexes result.calls, and the callee's module and procedure ids index
    // result.modules and its procedure list.
    const CallResolution& call = result.calls[record.caller_call_id];
    const Procedure& callee = result.modules[record.callee.module].procedures[record.callee.procedure];
    // Absent recovery values print as "null", the same word the printed JSON list uses.
    const auto text = [](std::optional<uint64_t> value) {
      return value ? std::to_string(*value) : std::string("null");
    };
    // The format is caller>Module.Callee response position node, then "host " only for host-entry
    // callers, then the relation and the bracketed conditions.
    std::string line = call.procedure.value_or("") + ">" +
                       result.modules[record.callee.module].name + "." + callee.name + " " +
                       std::string(record.caller_error_response) + " " +
                       text(record.recovery_position()) + " " +
                       text(record.recovery_node(result.paths)) + " " +
                       (record.caller_host_entry_candidate ? "host " : "") +
                       std::string(record.relation) + " [";
    // The caller path is found by caller_path_id; a path with no conditions prints as "[]".
    const std::vector<std::string>& caller = result.paths[record.caller_path_id].conditions;
    for (size_t i = 0; i < caller.size(); ++i) {
      line += (i == 0 ? "" : " | ") + caller[i];
    }
    lines.push_back(line + "]");
  }
  return lines;
}

// A calls B with no On Error statement, so the only record has the default-policy response and no
// recovery point.
TEST(ErrorPaths, DefaultPolicyCallerPrintsNoRecovery) {
  const AnalysisResult result = module1({"Sub A()", "B", "End Sub", "Sub B()", "x = 1", "End Sub"});
  EXPECT_EQ(error_paths(result),
            std::vector<std::string>{"A>Module1.B caller_default_policy_context_dependent null null "
                                     "default_error_policy_may_propagate_to_caller []"});
  // The recovery fields print as null both with and without source text.
  for (bool include_source : {true, false}) {
    const std::string list = test_project::printed_list(result, "interprocedural_error_paths", include_source);
    EXPECT_NE(list.find(R"("caller_host_entry_candidate":false,"caller_error_response":"caller_default_policy_context_dependent","caller_recovery_path_position":null,"caller_recovery_node_id":null,"relation":"default_error_policy_may_propagate_to_caller")"),
              std::string::npos)
        << list;
  }
}

// The two paths through B (fault and no fault) multiply with the caller's paths, so one call can
// give several records with different responses.
TEST(ErrorPaths, CallerResponsesFollowTheEdgeTakenAfterTheCall) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> callee = {"Sub B()", "x = 1", "End Sub"};
  // Under Resume Next, only the caller path that takes the Resume Next edge out of the call gets a
  // recovery point: position 3, node 4, the caller path's next node.
  const Case cases[] = {
      {{"Sub A()", "On Error Resume Next", "B", "y = 2", "End Sub"},
       {"A>Module1.B caller_error_edge_not_selected_on_this_path null null "
        "default_error_policy_may_propagate_to_caller []",
        "A>Module1.B caller_error_response_not_identified null null "
        "default_error_policy_may_propagate_to_caller [possible fault; On Error Resume Next]",
        "A>Module1.B caller_error_response_not_identified null null "
        "default_error_policy_may_propagate_to_caller [possible fault; On Error Resume Next]",
        "A>Module1.B caller_resume_next_after_call_candidate 3 4 "
        "default_error_policy_may_propagate_to_caller [possible fault; On Error Resume Next | "
        "possible fault; On Error Resume Next]"}},
      // The host's run of Main ends with an error that B raises: that edge
      // carries the error out of Main as surely as the caller's own edge.
      {{"Sub Main()", "On Error GoTo 0", "B", "End Sub"},
       {"Main>Module1.B caller_error_edge_not_selected_on_this_path null null host "
        "default_error_policy_may_propagate_to_caller []",
        "Main>Module1.B caller_unhandled_error_propagation_candidate 3 1 host "
        "default_error_policy_may_propagate_to_caller [possible unhandled error leaves this "
        "procedure]",
        "Main>Module1.B caller_unhandled_error_propagation_candidate 3 1 host "
        "default_error_policy_may_propagate_to_caller [possible unhandled error terminates host "
        "entry]"}},
      // A callee whose handler catches everything has no fault exit.
      {{"Sub A()", "C", "End Sub", "Sub C()", "On Error GoTo H", "x = 1", "Exit Sub", "H:",
        "End Sub"},
       {}},
  };
  // Each case appends the shared callee B after its own lines, and a failure is labelled with the
  // case's first line.
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.lines;
    lines.insert(lines.end(), callee.begin(), callee.end());
    const AnalysisResult result = module1(lines);
    EXPECT_EQ(error_paths(result), c.expected) << c.lines[0];
  }
  // The recovery node of the Resume Next response is the statement after
  // the call.
  const AnalysisResult result = module1(
      {"Sub A()", "On Error Resume Next", "B", "y = 2", "End Sub", "Sub B()", "x = 1", "End Sub"});
  // This is the first case again, with the same four records; index 3 is the Resume Next record,
  // so its recovery node must be the statement after B.
  ASSERT_EQ(result.interprocedural_error_paths.size(), 4u);
  const std::optional<uint64_t> node = result.interprocedural_error_paths[3].recovery_node(result.paths);
  ASSERT_TRUE(node);
  EXPECT_EQ(result.control_flow[0].nodes[*node].label, "y = 2");
}

// C has On Error GoTo 0 and an If, so it has fault exits on more than one path, and each one
// leaves through C's unhandled-error edge.
TEST(ErrorPaths, HandledCalleeExitsThroughItsUnhandledErrorEdge) {
  const AnalysisResult result = module1({"Sub A()", "C", "End Sub", "Sub C()", "On Error GoTo 0",
                                         "If y Then", "x = 1", "End If", "End Sub"});
  ASSERT_FALSE(result.interprocedural_error_paths.empty());
  for (const ErrorPath& record : result.interprocedural_error_paths) {
    EXPECT_EQ(record.relation, "callee_unhandled_error_candidate");
  }
  // Each exit's conditions end with the edge that leaves C, printed once.
  const std::string list = test_project::printed_list(result, "interprocedural_error_paths", true);
  size_t exits = 0;
  // Each match starts one record's callee_conditions array, and the text up to the next ']' is
  // that array.
  for (size_t at = list.find("\"callee_conditions\":["); at != std::string::npos;
       at = list.find("\"callee_conditions\":[", at + 1)) {
    const size_t end = list.find(']', at);
    const std::string conditions = list.substr(at, end - at);
    EXPECT_NE(conditions.find("\"possible unhandled error leaves this procedure\""),
              std::string::npos)
        << conditions;
    ++exits;
  }
  // One array per record shows the exit edge's condition is printed once per record, not once per
  // path.
  EXPECT_EQ(exits, result.interprocedural_error_paths.size());
  // Without source, condition texts print as generated placeholder names instead of the edge text.
  const std::string redacted = test_project::printed_list(result, "interprocedural_error_paths", false);
  EXPECT_NE(redacted.find("\"callee_conditions\":[\"error_callee_condition_0_0\""),
            std::string::npos)
      << redacted;
}

// Class1's Fire raises Changed, and three classes handle it; Class2 and Class3 share one handler
// text, so they differ only by module.
TEST(ErrorPaths, RaiseEventHandlersInTwoModules) {
  const std::string handler =
      "Private WithEvents source As Class1\nPrivate Sub source_Changed()\nx = 1\nEnd Sub\n";
  const AnalysisResult result = module1(
      {"Sub A()", "End Sub"},
      {test_project::class_unit("Class1",
                                "Public Event Changed()\nSub Fire()\nRaiseEvent Changed\nEnd Sub\n"),
       test_project::class_unit("Class2", handler), test_project::class_unit("Class3", handler),
       // A handler that catches its errors gives none.
       test_project::class_unit("Class4", "Private WithEvents source As Class1\n"
                                          "Private Sub source_Changed()\nOn Error GoTo H\nx = 1\n"
                                          "Exit Sub\nH:\nEnd Sub\n")});
  const std::string kind =
      " event_handler_error_not_caught_by_raiseevent_caller null null "
      "event_handler_unhandled_error_stops_remaining_dispatch []";
  // Only the two handlers without their own On Error GoTo give records, in module order, each with
  // the event-handler response and relation.
  EXPECT_EQ(error_paths(result), (std::vector<std::string>{"Fire>Class2.source_Changed" + kind,
                                                          "Fire>Class3.source_Changed" + kind}));
}

// A calls B twice, so the unlimited run gives two records and a baseline for the limits.
TEST(ErrorPaths, StepAndRecordLimitsTruncate) {
  const AnalysisResult result = module1({"Sub A()", "B", "B", "End Sub", "Sub B()", "x = 1", "End Sub"});
  const ProjectIndex index = build_project_index(result.modules);
  const auto run = [&](uint64_t records, uint64_t steps) {
    return compose_error_paths(index, result.calls, result.entry_points, result.control_flow,
                               result.paths, records, steps);
  };
  constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
  const auto full = run(kNoLimit, kNoLimit);
  ASSERT_FALSE(full.truncated);
  ASSERT_EQ(full.records.size(), 2u);
  // The loop finds the smallest step budget that does not truncate; every smaller budget must
  // truncate and lose at least one record.
  uint64_t needed = 0;
  while (run(kNoLimit, needed).truncated) ++needed;
  for (uint64_t steps = 0; steps < needed; ++steps) {
    const auto part = run(kNoLimit, steps);
    EXPECT_TRUE(part.truncated) << steps;
    EXPECT_LT(part.records.size(), full.records.size()) << steps;
  }
  // A record cap of 1 stops after the first record, keeps it, and sets truncated.
  const auto capped = run(1, kNoLimit);
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.records.size(), 1u);
}

// ---------------------------------------------------------------------------
// Callees
// ---------------------------------------------------------------------------

// A call record of Module1 whose span is the first occurrence of `at` in
// its text.
CallResolution call_at(const AnalysisResult& result, std::string_view resolution,
                       std::string_view target, std::string_view at) {
  // Only the fields resolve reads are set: module, procedure, target, resolution and a span over
  // the first match of `at`.
  CallResolution call;
  call.module = "Module1";
  call.procedure = "A";
  call.target = std::string(target);
  call.resolution = resolution;
  const std::string& text = result.modules[0].preprocessed_text;
  // The search string must occur first where the test means: "Foo\r\nClass1" picks the Foo of
  // "Module2.Foo", not the Foo on the Class1 line.
  call.span.start = text.find(at);
  call.span.end = call.span.start + at.size();
  return call;
}

// A callee reached through RaiseEvent dispatch is marked " handler", so the test can tell dispatch
// from a direct call.
std::vector<std::string> callee_names(const AnalysisResult& result,
                                      const std::vector<ErrorPathCallee>& callees) {
  std::vector<std::string> names;
  for (const ErrorPathCallee& callee : callees) {
    names.push_back(result.modules[callee.procedure.module].name + "." +
                    result.modules[callee.procedure.module].procedures[callee.procedure.procedure].name +
                    (callee.event_handler ? " handler" : ""));
  }
  return names;
}

TEST(ErrorPathCallees, QualifiersDispatchAndSetters) {
  const AnalysisResult result = module1(
      {"Sub A()", "Module2.Foo", "Class1.Foo", "Module2 _", ".Foo", "End Sub"},
      {test_project::standard_unit("Module2", "Sub Foo()\nEnd Sub\nProperty Let P(v)\nEnd Property\n"
                                              "Property Set P(v)\nEnd Property\n"
                                              "Property Let Q(v)\nEnd Property\n"),
       test_project::class_unit("Class1", "Public Sub Foo()\nEnd Sub\n"),
       test_project::class_unit("Class2", "Public Sub Handler()\nEnd Sub\n")});
  const ProjectIndex index = build_project_index(result.modules);
  ErrorPathCallees callees(index);
  const std::string qualified = "resolved_qualified_module_procedure";
  // Module2.Foo has its qualifier, a standard module, on the call's own line, so it resolves to
  // Module2's Foo.
  const std::pair<CallResolution, std::vector<std::string>> cases[] = {
      {call_at(result, qualified, "Foo", "Foo\r\nClass1"), {"Module2.Foo"}},
      // The qualifier is a class module.
      {call_at(result, qualified, "Foo", "Foo\r\nModule2"), {}},
      // The qualifier stands on the line before the dot.
      {call_at(result, qualified, "Foo", "Foo\r\nEnd Sub"), {}},
  };
  for (const auto& [call, expected] : cases) {
    EXPECT_EQ(callee_names(result, callees.resolve(call)), expected) << call.span.start;
  }
  // One handler named twice, in two letter cases, is one callee.
  CallResolution dispatch = call_at(result, "event_dispatch_candidate", "Changed", "Module2.Foo");
  // Two names that differ only in letter case give one callee; the three-part name adds none, so
  // only Class2.Handler remains.
  dispatch.dispatch =
      std::vector<std::string>{"Class2.Handler", "CLASS2.handler", "Class2.Handler.X"};
  EXPECT_EQ(callee_names(result, callees.resolve(dispatch)),
            std::vector<std::string>{"Class2.Handler handler"});
  // A Property Let beside a Property Set of one name is no setter.
  EXPECT_FALSE(callees.find_property_setter("Module2", "P"));
  // Q's single Property Let is found even with lower-case module and property names.
  ASSERT_TRUE(callees.find_property_setter("module2", "q"));
  // A class member by name: Public in a class module; a standard module's
  // procedure by name from another module.
  EXPECT_TRUE(callees.find_unique_procedure("Handler", "Module1", false));
  EXPECT_FALSE(callees.find_unique_procedure("Handler", "Module1", true));
  // Foo is in standard module Module2, so a caller in Module1 finds it across modules, but a
  // caller in Module2 does not, since the match must be in another standard module.
  EXPECT_TRUE(callees.find_unique_procedure("Foo", "Module1", true));
  EXPECT_FALSE(callees.find_unique_procedure("Foo", "Module2", true));
}

}  // namespace
