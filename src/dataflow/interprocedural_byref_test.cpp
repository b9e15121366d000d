/*
 * Checks the ByRef write and value passes on small one-module Visual Basic projects. Each test
 * builds Module1 from source lines, runs the whole analysis, and then inspects either the records
 * or the printed record list, in full and redacted form. The limit test instead calls both compose
 * functions directly, with small record caps and step budgets, on the analysis's own inputs.
 */
#include "dataflow/interprocedural_byref.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "report/report.h"
#include "testing/test_project.h"

namespace {

// Used as a record cap or step budget that these tiny projects can never reach, so only the other
// limit under test can stop a pass.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Prefixes the VB_Name attribute so the module prints as "Module1", joins the lines with CRLF
// endings and analyses the text as the project's only source unit.
AnalysisResult module1(const std::vector<std::string>& lines) {
  std::string text = "Attribute VB_Name = \"Module1\"\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return test_project::analysis_of({SourceUnit{"Module1.bas", text}});
}

// A sets v to 5 and passes it to B, which writes p; neither procedure branches, so both condition
// lists are empty and there is exactly one write path and one value path.
TEST(ByRefWritePaths, CallerVariableJoinedWithTheCalleeWrite) {
  const AnalysisResult result = module1({"Sub A()", "Dim v As Integer", "v = 5", "B v",
                                         "End Sub", "Sub B(p As Integer)", "p = p + 1",
                                         "End Sub"});
  // Asserting a single record first means the searched text can only come from that record.
  ASSERT_EQ(result.interprocedural_byref_write_paths.size(), 1u);
  const std::string list = test_project::printed_list(result, "interprocedural_byref_write_paths");
  EXPECT_NE(list.find(R"("caller_module":"Module1","caller_procedure":"A","callee_module":"Module1","callee_procedure":"B","parameter":"p","relation":"byref_call_to_callee_write_candidate","caller_conditions":[],"callee_conditions":[],"caller_condition_count":0,"callee_condition_count":0,"feasibility":"not_checked","caller_path_complete":true,"callee_path_complete":true})"),
            std::string::npos)
      << list;
  ASSERT_EQ(result.interprocedural_byref_value_paths.size(), 1u);
  const std::string values = test_project::printed_list(result, "interprocedural_byref_value_paths");
  EXPECT_NE(values.find(R"("composition_depth":1,)"), std::string::npos) << values;
  // The value path binds p to A's 5 and evaluates B's "p + 1" to 6.
  EXPECT_NE(values.find(R"("caller_value":"5","callee_write_expression":"p + 1","resolved_value":"6","resolution":"caller_snapshot_to_byref_write_value")"),
            std::string::npos)
      << values;
}

// One module's source lines and the summaries of the value records it should produce, in the order
// the pass emits them.
struct ValueCase {
  std::vector<std::string> lines;
  // Per record: depth, callee procedure, parameter, resolved value (or
  // "null"), resolution.
  std::vector<std::string> expected;
};

// The first case yields three records: B's own call of C, where p is unknown; A's call of B, whose
// callee only hands p on and so is a forward candidate; and the depth-2 record that reaches C's
// write, where 5 * 2 gives 10.
TEST(ByRefValuePaths, ResolutionsFromTheCallersSnapshot) {
  const ValueCase cases[] = {
      // A forward through C, written there.
      {{"Sub A()", "Dim v As Integer", "v = 5", "B v", "End Sub", "Sub B(p As Integer)", "C p",
        "End Sub", "Sub C(q As Integer)", "q = q * 2", "End Sub"},
       {"1 C q null caller_value_unresolved",  // B's own call of C: p is not constant
        "1 B p 5 caller_snapshot_to_byref_forward_candidate",
        "2 C q 10 nested_byref_snapshot_to_write_value"}},
      // A caller value that is not constant.
      {{"Sub A(w)", "Dim v As Integer", "v = w", "B v", "End Sub", "Sub B(p As Integer)",
        "p = p + 1", "End Sub"},
       {"1 B p null caller_value_unresolved"}},
      // A write reading a name that is neither the parameter nor a constant.
      {{"Sub A()", "Dim v As Integer", "v = 5", "B v", "End Sub", "Sub B(p As Integer)",
        "p = p + z", "End Sub"},
       {"1 B p null callee_write_value_unresolved"}},
      // A String holding a double quote binds the String itself.
      {{"Sub A()", "Dim v As String", "v = \"a\"\"b\"", "B v", "End Sub", "Sub B(p As String)",
        "p = Len(p)", "End Sub"},
       {"1 B p 3 caller_snapshot_to_byref_write_value"}},
  };
  // Each case is analysed on its own, and its summaries are compared as a whole list, so both
  // order and count matter.
  for (const ValueCase& c : cases) {
    const AnalysisResult result = module1(c.lines);
    std::vector<std::string> got;
    for (const ByRefValuePath& record : result.interprocedural_byref_value_paths) {
      // last_write_path indexes the write path list, so it is bounds-checked before the callee is
      // read through it.
      ASSERT_LT(record.last_write_path, result.interprocedural_byref_write_paths.size());
      const ByRefWritePath& last = result.interprocedural_byref_write_paths[record.last_write_path];
      // Callee and parameter names are read by position, the same way the records are printed.
      const Procedure& callee = result.modules[last.callee.module].procedures[last.callee.procedure];
      got.push_back(std::to_string(record.composition_depth) + " " + callee.name + " " +
                    callee.parameters[last.parameter_position].name + " " +
                    record.resolved_value.value_or("null") + " " + std::string(record.resolution));
      EXPECT_LE(record.composition_depth, ByRefValuePath::kMaxDepth);
    }
    // The fourth source line, the call of B, identifies a failing case.
    EXPECT_EQ(got, c.expected) << c.lines[3];
  }
}

// w guards B's call of C and q > 0 guards C's write, so the depth-2 record must show one condition
// from each callee, B's first, for a count of 2.
TEST(ByRefValuePaths, NestedRecordPrintsBothCalleesConditions) {
  const AnalysisResult result =
      module1({"Sub A(w)", "Dim v As Integer", "v = 5", "B v", "End Sub", "Sub B(p As Integer)",
               "If w Then", "C p", "End If", "End Sub", "Sub C(q As Integer)", "If q > 0 Then",
               "q = q * 2", "End If", "End Sub"});
  const std::string values = test_project::printed_list(result, "interprocedural_byref_value_paths");
  EXPECT_NE(values.find(R"("callee_conditions":["(w) = True","(q > 0) = True"],"caller_condition_count":0,"callee_condition_count":2)"),
            std::string::npos)
      << values;
  // With false the list is printed redacted, and the condition texts are replaced by numbered
  // placeholder texts.
  const std::string redacted = test_project::printed_list(result, "interprocedural_byref_value_paths", false);
  EXPECT_NE(redacted.find(R"("callee_conditions":["byref_value_callee_condition_2_0","byref_value_callee_condition_2_1"])"),
            std::string::npos)
      << redacted;
}

TEST(ByRefValuePaths, NoTwoRecordsPrintAlike) {
  // B hands p on before its If: both of B's paths reach C's call with no
  // condition, so the nested records through them would print the same.
  const AnalysisResult result =
      module1({"Sub A(w)", "Dim v As Integer", "v = 5", "B v, w", "End Sub",
               "Sub B(p As Integer, w)", "C p", "If w Then", "y = 1", "End If", "End Sub",
               "Sub C(q As Integer)", "q = q * 2", "End Sub"});
  // Only one depth-2 record may remain once the look-alike record through B's other path is left
  // out.
  size_t nested = 0;
  for (const ByRefValuePath& record : result.interprocedural_byref_value_paths) {
    if (record.composition_depth == 2) ++nested;
  }
  EXPECT_EQ(nested, 1u);
  const std::string list = test_project::printed_list(result, "interprocedural_byref_value_paths");
  std::set<std::string> records;
  // Starts after the list's opening bracket and splits the text on "},{"; each piece must be new
  // to the set, or two records print alike.
  for (size_t start = 1; start < list.size();) {
    const size_t end = list.find("},{", start);
    const std::string record = list.substr(start, end == std::string::npos ? list.size() - start : end - start);
    EXPECT_TRUE(records.insert(record).second) << record;
    if (end == std::string::npos) break;
    start = end + 3;
  }
}

TEST(ByRefWritePaths, RedactedParameterIsTheRecordsPosition) {
  // Six calls of B: six records, the sixth at position 5.
  std::vector<std::string> lines = {"Sub A()", "Dim v As Integer"};
  // Six identical calls of B, each producing its own write path.
  for (int i = 0; i < 6; ++i) lines.push_back("B v");
  for (const char* line : {"End Sub", "Sub B(p As Integer)", "p = 1", "End Sub"}) {
    lines.push_back(line);
  }
  const AnalysisResult result = module1(lines);
  ASSERT_EQ(result.interprocedural_byref_write_paths.size(), 6u);
  const std::string redacted = test_project::printed_list(result, "interprocedural_byref_write_paths", false);
  // In redacted output the parameter name is replaced by a text built from the record's position,
  // here 5, rather than by p.
  EXPECT_NE(redacted.find(R"("parameter":"parameter_5")"), std::string::npos) << redacted;
}

TEST(ByRefPasses, LimitsStopThePassesWithTruncation) {
  const AnalysisResult result = module1({"Sub A()", "Dim v As Integer", "v = 5", "B v",
                                         "End Sub", "Sub B(p As Integer)", "p = p + 1",
                                         "End Sub"});
  const ProjectIndex index = build_project_index(result.modules);
  const EvalProject project = build_eval_project(index, std::nullopt, result.project_facts);
  // Each argument-input candidate costs one indexing step, so this count is the smallest budget
  // that can get past indexing.
  uint64_t arguments = 0;
  for (const DataFlowCandidate& candidate : result.data_flow_candidates) {
    if (candidate.transfer == "procedure_argument_input_candidate") ++arguments;
  }
  ASSERT_GT(arguments, 0u);
  // A step budget below the argument-input candidates: nothing, truncated.
  const auto writes = compose_byref_write_paths(index, result.data_flow_candidates,
                                                result.data_flow_paths, result.paths, kNoLimit,
                                                arguments - 1);
  // A budget one short of that runs out during indexing, before any record is made.
  EXPECT_TRUE(writes.truncated);
  EXPECT_TRUE(writes.records.empty());
  // A record cap of 0 stops the pass at the first record it would make, even with unlimited steps.
  const auto capped = compose_byref_write_paths(index, result.data_flow_candidates,
                                                result.data_flow_paths, result.paths, 0, kNoLimit);
  EXPECT_TRUE(capped.truncated);
  EXPECT_TRUE(capped.records.empty());
  // One write path with one matching argument value and one step.
  ASSERT_EQ(result.interprocedural_byref_write_paths.size(), 1u);
  // Joining the one write path and joining its one argument value path cost a step each, so a
  // budget of 1 truncates and a budget of 2 makes the record.
  const auto values = compose_byref_value_paths(project, result.data_flow_candidates,
                                                result.interprocedural_argument_value_paths,
                                                result.interprocedural_byref_write_paths,
                                                result.paths, kNoLimit, 1);
  EXPECT_TRUE(values.truncated);
  EXPECT_TRUE(values.records.empty());
  const auto enough = compose_byref_value_paths(project, result.data_flow_candidates,
                                                result.interprocedural_argument_value_paths,
                                                result.interprocedural_byref_write_paths,
                                                result.paths, kNoLimit, 2);
  EXPECT_FALSE(enough.truncated);
  EXPECT_EQ(enough.records.size(), 1u);
}

TEST(ByRefWritePaths, WrittenNameIsTheFirstIdentifier) {
  // Brackets are dropped from a bracketed name; a number, a string or date literal, a
  // parenthesised target and an empty target have no written name and are compared as "".
  const std::pair<const char*, const char*> cases[] = {
      {"x", "x"}, {" arr(i) ", "arr"}, {"x.Field", "x"}, {"[my var]", "my var"},
      {"1", ""}, {"\"s\"", ""}, {"#1/1/2000#", ""}, {"(x)", ""}, {"", ""}};
  for (const auto& [target, name] : cases) {
    EXPECT_EQ(written_name(target).value_or(""), name) << target;
  }
}

}  // namespace
