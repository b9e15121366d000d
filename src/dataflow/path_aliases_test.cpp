/*
 * Runs the alias pass and the dispatch pass over small projects through `analysis_of`, and once
 * over a hand-built result, checking the records against the source. The tests cover which Set
 * statements count as aliases, which procedures a member call through an alias may reach, where a
 * dispatch sits on its path, and how the step and record limits stop each pass. They also check
 * the numbered placeholders that the redacted JSON writer prints, and how a receiver is cut from
 * the text before the dot.
 */
#include "dataflow/path_aliases.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "report/report.h"
#include "testing/test_project.h"

namespace {

// Used as both record cap and step budget when a run must not be limited.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

using test_project::analysis_of;
using test_project::class_unit;
using test_project::standard_unit;

// Each dispatch as «receiver alias_source member [candidates] resolution»,
// each distinct text once.
std::vector<std::string> described(const std::vector<PathAliasDispatch>& dispatches) {
  std::vector<std::string> texts;
  std::set<std::string> seen;
  for (const PathAliasDispatch& d : dispatches) {
    std::string text = d.receiver + " " + d.alias_source + " " + d.member + " [";
    for (size_t k = 0; k < d.dispatch_candidates.size(); ++k) {
      text += (k == 0 ? "" : " ") + d.dispatch_candidates[k];
    }
    text += "] " + std::string(d.resolution);
    // `insert(...).second` is true only the first time a text is seen. The first occurrence keeps
    // its place, so a call found through several aliases or paths compares as one line.
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

// `Set c = d` makes `c` an alias of `d`, whose declared type is Class1. `c.Run k` is then a member
// call through that alias, and its argument `k` gives the call a fact of its own.
const char* const kCaller =
    "Sub P()\nDim c As Class1\nDim d As Class1\nDim k As Integer\nSet c = d\nc.Run k\nEnd Sub\n";

TEST(PathAliases, EachPlacedSetOfOneNameToAnotherIsAnAlias) {
  const AnalysisResult result = analysis_of(
      {standard_unit("Module1", "Sub P()\nDim x As Object, y As Object, k As Integer\n"
                                "If k Then\nSet x = y\nEnd If\nSet x = Nothing\n"
                                "Set x = y.Item\nEnd Sub\n")});
  // `Set x = Nothing` and `Set x = y.Item` add no alias, because neither source is a single plain
  // name. The one record is `Set x = y` on the path that enters the If, which carries that If's
  // condition.
  ASSERT_EQ(result.path_aliases.size(), 1u);  // only the path through the If
  const PathAlias& alias = result.path_aliases[0];
  EXPECT_EQ(alias.target, "x");
  EXPECT_EQ(alias.source, "y");
  EXPECT_EQ(alias.procedure, "P");
  EXPECT_EQ(alias.condition_count, 1u);
  EXPECT_EQ(result.data_flow_candidates[alias.data_flow_id].span.line, 5u);

  const auto run = [&](uint64_t records, uint64_t steps) {
    return compute_path_aliases(result.data_flow_candidates, result.data_flow_paths, records,
                                steps);
  };
  // A record cap of zero truncates because one alias exists. A zero step budget truncates before
  // any path is examined.
  EXPECT_TRUE(run(0, kNoLimit).truncated);
  EXPECT_TRUE(run(kNoLimit, 0).truncated);
  // The pass takes one step per data-flow path, so a budget equal to the number of data-flow paths
  // is just enough to finish.
  EXPECT_EQ(run(kNoLimit, result.data_flow_paths.size()).records.size(), 1u);
  EXPECT_FALSE(run(kNoLimit, result.data_flow_paths.size()).truncated);
}

TEST(PathAliasDispatches, MemberCallsThroughAnAliasReachTheSourcesClass) {
  struct Case {
    const char* name;
    std::vector<SourceUnit> units;
    std::vector<std::string> expected;
  };
  // An empty expected list means no dispatch. A Get and a Let of one name are two procedures, so
  // they give two candidates and the ambiguous resolution. In "c .Run" the text before the dot
  // ends in a blank, so the receiver splits to empty and matches no alias. The last case adds a
  // module whose name equals the caller's module once case is folded, and there the test expects
  // no dispatch at all.
  const std::vector<Case> cases = {
      {"a public Sub of the source's class",
       {class_unit("Class1", "Public Sub Run(n)\nEnd Sub\n"), standard_unit("Module1", kCaller)},
       {"c d Run [Class1.Run] path_alias_typed_member_dispatch_candidate"}},
      {"a Get and a Let of the name",
       {class_unit("Class1", "Public Property Get Run() As Integer\nEnd Property\n"
                             "Public Property Let Run(v As Integer)\nEnd Property\n"),
        standard_unit("Module1", "Sub P()\nDim c As Class1\nDim d As Class1\nDim k As Integer\n"
                                 "Set c = d\nk = c.Run\nEnd Sub\n")},
       {"c d Run [Class1.Run Class1.Run] ambiguous_path_alias_typed_member_dispatch_candidates"}},
      {"a Private procedure of another class",
       {class_unit("Class1", "Private Sub Run(n)\nEnd Sub\n"), standard_unit("Module1", kCaller)},
       {}},
      {"Me reaches the module's own Private procedures",
       {class_unit("Class1", "Private Sub Refresh()\nEnd Sub\nPublic Sub Go()\nDim c As Object\n"
                             "Set c = Me\nc.Refresh\nEnd Sub\n")},
       {"c Me Refresh [Class1.Refresh] path_alias_typed_member_dispatch_candidate"}},
      {"a receiver with a blank before the dot",
       {class_unit("Class1", "Public Sub Run(n)\nEnd Sub\n"),
        standard_unit("Module1", "Sub P()\nDim c As Class1\nDim d As Class1\nDim k As Integer\n"
                                 "Set c = d\nc .Run k\nEnd Sub\n")},
       {}},
      {"modules whose names differ only in case",
       {class_unit("Class1", "Public Sub Run(n)\nEnd Sub\n"), standard_unit("Module1", kCaller),
        standard_unit("MODULE1", "Sub Z()\nEnd Sub\n")},
       {}},
  };
  for (const Case& c : cases) {
    const AnalysisResult result = analysis_of(c.units);
    EXPECT_EQ(described(result.path_alias_dispatches), c.expected) << c.name;
    // None of these small projects reaches the limits that `analysis_of` applies.
    EXPECT_FALSE(result.path_alias_dispatches_truncated) << c.name;
  }
}

// The dispatch must sit at the position where the call's argument fact was placed on the alias's
// path. That fact is found by the call's span start and by its transfer.
TEST(PathAliasDispatches, ADispatchStandsAtTheCallsFactAfterTheAlias) {
  const AnalysisResult result = analysis_of(
      {class_unit("Class1", "Public Sub Run(n)\nEnd Sub\n"), standard_unit("Module1", kCaller)});
  ASSERT_EQ(result.path_alias_dispatches.size(), 1u);
  const PathAliasDispatch& dispatch = result.path_alias_dispatches[0];
  const CallResolution& call = result.calls[dispatch.call_id];
  EXPECT_EQ(call.target, "Run");
  // The position of the argument's fact on the alias's path.
  bool found = false;
  for (const DataFlowPath& placed : result.data_flow_paths) {
    const DataFlowCandidate& fact = result.data_flow_candidates[placed.data_flow_id];
    if (placed.path_id == dispatch.path_id && fact.span.start == call.span.start &&
        fact.transfer == "procedure_argument_input_candidate") {
      EXPECT_EQ(placed.path_position, dispatch.path_position);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(dispatch.module, "Module1");
  EXPECT_EQ(dispatch.procedure, "P");
}

TEST(PathAliasDispatches, AStepBudgetBelowTheCallCountTruncatesWithoutRecords) {
  const AnalysisResult result = analysis_of(
      {class_unit("Class1", "Public Sub Run(n)\nEnd Sub\n"),
       standard_unit("Module1", "Sub P()\nDim c As Class1\nDim d As Class1\nDim k As Integer\n"
                                "Set c = d\nS\nS\nc.Run k\nEnd Sub\nSub S()\nEnd Sub\n")});
  // The two calls to S come before `c.Run k`, so the member call is the third call examined.
  ASSERT_EQ(result.calls.size(), 3u);
  // The dispatch pass needs a project index to find the modules and procedures that an alias
  // source names.
  const ProjectIndex index = build_project_index(result.modules);
  const auto run = [&](std::span<const PathAlias> aliases, uint64_t records, uint64_t steps) {
    return compute_path_alias_dispatches(index, result.calls, result.data_flow_candidates,
                                         result.data_flow_paths, result.paths, aliases, records,
                                         steps);
  };
  const auto whole = run(result.path_aliases, kNoLimit, kNoLimit);
  EXPECT_EQ(whole.records.size(), 1u);
  EXPECT_FALSE(whole.truncated);
  // A budget of fewer than three steps runs out before the third call, so no dispatch is made. It
  // truncates even with no aliases given, because each call costs at least one step.
  for (uint64_t steps : {0u, 1u, 2u}) {
    const auto stopped = run(result.path_aliases, kNoLimit, steps);
    EXPECT_TRUE(stopped.truncated) << steps;
    EXPECT_TRUE(stopped.records.empty()) << steps;
    EXPECT_TRUE(run({}, kNoLimit, steps).truncated) << steps;
  }
  // With no aliases, three steps cover one step per call and nothing else is examined.
  EXPECT_FALSE(run({}, kNoLimit, 3).truncated);
  // A record cap of zero truncates because the run would make one dispatch.
  EXPECT_TRUE(run(result.path_aliases, 0, kNoLimit).truncated);
}

TEST(PathAliasDispatches, RedactedRecordsPrintPositionIds) {
  // Eight aliases, three dispatches with two candidates each: the ids carry
  // the record's position in its own list.
  AnalysisResult result;
  // The dispatches and aliases keep the default `path_id` of 0, so their conditions are read from
  // this single path.
  ExecutionPath path;
  path.module = "Module1";
  path.procedure = "P";
  path.conditions = {"(a) = True", "(b) = False"};
  result.paths.push_back(path);
  for (int n = 0; n < 8; ++n) {
    PathAlias alias;
    alias.module = "Module1";
    alias.procedure = "P";
    alias.target = "c";
    alias.source = "d";
    alias.condition_count = 2;
    alias.feasibility = PathFeasibility::kNotChecked;
    result.path_aliases.push_back(alias);
  }
  for (int n = 0; n < 3; ++n) {
    PathAliasDispatch dispatch;
    dispatch.module = "Module1";
    dispatch.procedure = "P";
    dispatch.receiver = "c";
    dispatch.alias_source = "d";
    dispatch.member = "Run";
    dispatch.dispatch_candidates = {"Class1.Run", "Class1.Run"};
    dispatch.resolution = PathAliasDispatchResolution::kAmbiguous;
    dispatch.alias_condition_count = 1;
    dispatch.call_condition_count = 2;
    dispatch.feasibility = PathFeasibility::kNotChecked;
    result.path_alias_dispatches.push_back(dispatch);
  }
  for (int n = 0; n < 4; ++n) {
    PathValueFlow flow;
    flow.variable = "x";
    flow.resolution = PathValueFlowResolution::kNoPriorLocalDefinitionOnPath;
    flow.condition_count = 1;
    flow.feasibility = PathFeasibility::kNotChecked;
    result.path_value_flows.push_back(flow);
  }
  // Here `false` gives the redacted form and `true`, used for `full` below, gives the form with
  // source text.
  const std::string redacted = write_analysis_json(result, nullptr, false);
  // The placeholders are numbered by each record's index in its own list. The fourth flow gets
  // `variable_3`, the eighth alias gets `_7`, and the third dispatch gets `_2`.
  EXPECT_NE(redacted.find(R"({"path_id":0,"source_data_flow_id":null,"target_data_flow_id":0,)"
                          R"("variable":"variable_3","variable_present":true,)"
                          R"("resolution":"no_prior_local_definition_on_path",)"
                          R"("conditions":["condition_0"],)"),
            std::string::npos);
  EXPECT_NE(redacted.find(R"("target":"alias_target_7","source":"alias_source_7",)"
                          R"("conditions":["alias_condition_7_0","alias_condition_7_1"],)"
                          R"("condition_count":2,)"),
            std::string::npos);
  // The dispatch's three conditions are its alias count of 1 plus its call count of 2.
  EXPECT_NE(redacted.find(R"("receiver":"receiver_2","alias_source":"alias_source_2",)"
                          R"("member":"member_2",)"
                          R"("dispatch_candidates":["dispatch_candidate_0","dispatch_candidate_1"],)"
                          R"("resolution":"ambiguous_path_alias_typed_member_dispatch_candidates",)"
                          R"("conditions":["alias_dispatch_condition_2_0",)"
                          R"("alias_dispatch_condition_2_1","alias_dispatch_condition_2_2"],)"
                          R"("condition_count":3,)"),
            std::string::npos);
  // With the source the dispatch's list is the alias's conditions, then
  // the call's.
  const std::string full = write_analysis_json(result, nullptr, true);
  // The alias count of 1 takes "(a) = True" from the path. The call count of 2 then takes the
  // first two conditions again, so the list holds "(a) = True" twice.
  EXPECT_NE(full.find(R"("conditions":["(a) = True","(a) = True","(b) = False"],)"
                      R"("condition_count":3,)"),
            std::string::npos);
  // Candidate names appear only in the form with source text.
  EXPECT_EQ(redacted.find("Class1"), std::string::npos);
}

TEST(PathAliasDispatches, TheReceiverIsTheNameRightBeforeTheDot) {
  struct Case {
    const char* text;
    const char* piece;
  };
  // Blanks, parentheses and digits behave as follows. "Call a.b" ends in the run "b". "x " and
  // "f(1)" end in a byte that is not an identifier byte, so they give empty. Digits and "_" belong
  // to the run, as "q_2" shows.
  const std::vector<Case> cases = {
      {"x", "x"}, {"Call a.b", "b"}, {"x ", ""}, {"", ""}, {"f(1)", ""}, {"q_2", "q_2"},
  };
  for (const Case& c : cases) EXPECT_EQ(rsplit_identifier_boundary(c.text), c.piece) << c.text;
}

}  // namespace
