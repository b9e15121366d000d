/*
 * Runs the return passes on small Basic modules and checks what they produce. Each test builds a
 * project through the driver, then reads the driver's records, the analysis JSON, or the passes
 * run again under other limits. The covered behaviour is returned values and post-return verdicts,
 * one record per return assignment, chains grown breadth first to depth four without repeats,
 * values from argument snapshots, the record caps and step budgets, and condition names in the
 * redacted output.
 */
#include "dataflow/interprocedural_returns.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "flow/analyze_paths.h"
#include "report/report.h"
#include "testing/test_project.h"

namespace {

// Used as both record cap and step budget, so a rerun pass never stops on a limit.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Puts the VB_Name attribute line first and ends every line, the last one too, with CRLF, as
// exported module text has.
std::string module_text(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "Attribute VB_Name = \"" + name + "\"\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A project analysed by the driver, with what the return passes read
// rebuilt beside it so that each pass can run again under other limits. It
// stays where it was made: the views point into it.
struct Analysed {
  AnalysisResult result;
  ProjectIndex index;
  // Optional because it can only be built once `index` is filled; `analysed` emplaces it.
  std::optional<EvalProject> project;

  // Runs the return-path pass again on the driver's own inputs with the given cap and budget.
  PathPassResult<ReturnPath> returns(uint64_t records, uint64_t steps) const {
    return compose_return_paths(*project, result.data_flow_candidates, result.data_flow_paths,
                                result.paths, records, steps);
  }
  PathPassResult<ReturnComposition> compositions(std::span<const ReturnPath> returns,
                                                 uint64_t records, uint64_t steps) const {
    return compose_return_compositions(*project, returns, result.data_flow_candidates,
                                       result.paths, records, steps);
  }
  bool chains(std::span<const ReturnPath> returns, std::vector<ReturnComposition>& compositions,
              uint64_t records, uint64_t steps) const {
    return extend_return_composition_chains(*project, returns, compositions,
                                            result.data_flow_candidates, result.paths, records,
                                            steps);
  }
  // Updates `returns` and `compositions` in place and gives back the pass's truncation flag.
  bool snapshots(std::vector<ReturnPath>& returns, std::vector<ReturnComposition>& compositions,
                 uint64_t steps) const {
    return resolve_return_values_from_argument_snapshots(
        *project, returns, compositions, result.data_flow_candidates, result.paths,
        result.interprocedural_argument_value_paths, steps);
  }
  // The condition texts of a path.
  const std::vector<std::string>& conditions(uint64_t path_id) const {
    // The id is used directly as an index, so a path's id must equal its position in
    // `result.paths`.
    return result.paths[path_id].conditions;
  }
  // Absent values print as "null", which is the form the expected strings in the tests use.
  std::string value(const MaybeConstValue& value) const {
    return value ? render_constant(*value) : "null";
  }
};

// Modules are named Module1, Module2 and so on, in the order given. The result sits behind a
// unique_ptr so the object never moves after the index and project are built over it.
std::unique_ptr<Analysed> analysed(const std::vector<std::vector<std::string>>& modules) {
  std::vector<SourceUnit> units;
  for (size_t m = 0; m < modules.size(); ++m) {
    const std::string name = "Module" + std::to_string(m + 1);
    units.push_back(SourceUnit{name + ".bas", module_text(name, modules[m])});
  }
  auto built = std::make_unique<Analysed>();
  // The order matters: the index is built from the result's modules and the project from the
  // index.
  built->result = test_project::analysis_of(units);
  built->index = build_project_index(built->result.modules);
  built->project.emplace(
      build_eval_project(built->index, std::nullopt, built->result.project_facts));
  return built;
}

// Per return path of the driver's list: the value and, by the caller's
// first post-return condition, the verdict ("<condition>: <verdict>").
std::set<std::string> post_return_verdicts(const Analysed& built) {
  std::set<std::string> verdicts;
  for (const ReturnPath& record : built.result.interprocedural_return_paths) {
    const std::vector<std::string>& conditions = built.conditions(record.caller_path_id);
    // A caller path with no condition after the call shows "-", as in the Set case below, where A
    // has no If.
    const std::string first = record.caller_condition_count < conditions.size()
                                  ? conditions[record.caller_condition_count]
                                  : "-";
    // Collected in a set, so records with the same value and first condition show up as one entry.
    verdicts.insert(built.value(record.resolved_return_value) + " " + first + ": " +
                    std::string(record.post_return_feasibility));
  }
  return verdicts;
}

TEST(ReturnPaths, ValuesAndPostReturnVerdicts) {
  // F's result is assigned to x and then tested against 5. A has two paths, through the True and
  // the False branch, and each expected set below has one entry per branch.
  const std::vector<std::string> caller = {"Sub A()", "Dim x As Integer", "x = F()",
                                           "If x = 5 Then", "y = 1", "End If", "End Sub"};
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> modules;
    std::set<std::string> expected;
  };
  // Works on a copy of `lines` and appends `more`, so the shared caller stays unchanged.
  const auto with = [&](std::vector<std::string> lines, std::vector<std::string> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // For example, F = 3 makes "x = 5" impossible on the True branch, so that verdict is infeasible
  // and the False branch stays not_checked. When a later write of x comes between the call and the
  // test, the test is not judged.
  const std::vector<Case> cases = {
      {"the returned constant decides the caller's test",
       {with(caller, {"Function F()", "F = 3", "End Function"})},
       {"3 (x = 5) = True: infeasible_constant_condition", "3 (x = 5) = False: not_checked"}},
      // A later write of x decides the test, not the returned value.
      {"a write of the target after the call",
       {{"Sub A()", "Dim x As Integer", "x = F()", "x = 5", "If x = 5 Then", "y = 1", "End If",
         "End Sub", "Function F()", "F = 3", "End Function"}},
       {"3 (x = 5) = True: not_checked", "3 (x = 5) = False: not_checked"}},
      // On the paths through x = 5 the second test reads 5, not the result.
      {"a write of the target between two tests",
       {{"Sub A()", "Dim x As Integer", "x = F()", "If x = 3 Then", "x = 5", "End If",
         "If x = 5 Then", "y = 1", "End If", "End Sub", "Function F()", "F = 3",
         "End Function"}},
       {"3 (x = 3) = True: not_checked", "3 (x = 3) = False: infeasible_constant_condition"}},
      // The callee's names are the callee's: its own K, not the caller's.
      {"the value is the callee's",
       {with({"Private Const K = 3"}, caller),
        {"Private Const K = 5", "Function F()", "F = K", "End Function"}},
       {"5 (x = 5) = True: not_checked", "5 (x = 5) = False: infeasible_constant_condition"}},
      {"a negative value reads back as itself",
       {{"Sub A()", "Dim x As Integer", "x = F()", "If x = -3 Then", "y = 1", "End If",
         "End Sub", "Function F()", "F = -3", "End Function"}},
       {"-3 (x = - 3) = True: not_checked",
        "-3 (x = - 3) = False: infeasible_constant_condition"}},
      {"a parameter is not known without the arguments",
       {with(caller, {"Function F(n)", "F = n + 1", "End Function"})},
       {"null (x = 5) = True: not_checked", "null (x = 5) = False: not_checked"}},
      {"an object function's Set is a return assignment",
       {{"Sub A()", "Dim x As Object", "Set x = F()", "End Sub", "Function F() As Object",
         "Set F = Nothing", "End Function"}},
       {"null -: not_checked"}},
  };
  // Each case is analysed from scratch, and no case is big enough to reach a limit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = analysed(c.modules);
    EXPECT_EQ(post_return_verdicts(*built), c.expected);
    EXPECT_FALSE(built->result.interprocedural_return_paths_truncated);
  }
}

// The analysis document's list as text, one record per entry.
std::vector<std::string> records_of(const AnalysisResult& result, const std::string& key,
                                    bool include_source = true) {
  // Assumes the whole list is printed on one line after `"key": [`. The key, its two quotes, the
  // colon, the space and the bracket make key.size() + 5 characters, so `start` is just past the
  // bracket.
  const std::string json = write_analysis_json(result, nullptr, include_source);
  const size_t at = json.find("\"" + key + "\": [");
  const size_t start = at + key.size() + 5;
  const std::string list = json.substr(start, json.find('\n', start) - start);
  std::vector<std::string> records;
  // Splits the list into top-level objects by counting braces. Text inside strings is skipped, so
  // braces in values don't count.
  int depth = 0;
  size_t from = 0;
  bool in_string = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote doesn't end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    // An object starts only when a brace opens at depth 0, and it is cut when the matching brace
    // brings the depth back to 0. Nested arrays are left alone, since only braces are counted.
    if (c == '{' && depth++ == 0) from = i;
    if (c == '}' && --depth == 0) records.push_back(list.substr(from, i + 1 - from));
  }
  return records;
}

// A has two paths (p true or false), each with its own x = B(), and B's return assignment lies
// only on its q-true path. That gives 2 × 1 = 2 records into B, not four from the twin candidate.
TEST(ReturnPaths, OneRecordPerReturnAssignmentAndNoTwins) {
  // B = C() is written as the assignment and as the call's result inside
  // it: one return path per pair of paths, with the expression.
  const auto built = analysed({{"Sub A()", "If p Then", "x = B()", "Else", "x = B()", "End If",
                                "End Sub", "Function B()", "If q Then", "B = C()", "End If",
                                "End Function", "Function C()", "C = 7", "End Function"}});
  const std::vector<std::string> records =
      records_of(built->result, "interprocedural_return_paths");
  size_t into_b = 0;
  for (const std::string& record : records) {
    if (record.find("\"callee_procedure\":\"B\"") == std::string::npos) continue;
    ++into_b;
    EXPECT_NE(record.find("\"callee_return_expression\":\"C()\""), std::string::npos) << record;
  }
  // Two call-result assignments in A, each on one of A's two paths, and
  // one return assignment on one of B's two paths.
  EXPECT_EQ(into_b, 2u);
  // Each printed record must be distinct: the set of them must be as large as the list.
  for (const char* key : {"interprocedural_return_paths", "interprocedural_return_compositions"}) {
    const std::vector<std::string> printed = records_of(built->result, key);
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), printed.size()) << key;
  }
}

// For example, chain_of(2) gives A: x = F1(); F1 = F2(); F2 = 7. Each call-and-return link is one
// return path, so n functions give n return paths.
std::vector<std::string> chain_of(int functions) {
  // A calls F1; each Fi returns F(i+1)'s result; the last returns 7.
  std::vector<std::string> lines = {"Sub A()", "x = F1()", "End Sub"};
  for (int i = 1; i <= functions; ++i) {
    const std::string name = "F" + std::to_string(i);
    lines.push_back("Function " + name + "()");
    lines.push_back(name + " = " + (i == functions ? "7" : "F" + std::to_string(i + 1) + "()"));
    lines.push_back("End Function");
  }
  return lines;
}

TEST(ReturnCompositions, ChainOfThreeProcedures) {
  const auto built = analysed({chain_of(2)});
  const std::vector<std::string> records =
      records_of(built->result, "interprocedural_return_compositions");
  // Two return paths, A→F1 and F1→F2, can join in only one way, so there is one composition of
  // depth 2.
  ASSERT_EQ(records.size(), 1u);
  const std::string& record = records[0];
  for (const char* member :
       {"\"composition_depth\":2", "\"inner_return_expression\":\"7\"",
        "\"resolved_return_value\":\"7\"", "\"chain_procedures\":[\"A\",\"F1\",\"F2\"]"}) {
    EXPECT_NE(record.find(member), std::string::npos) << member << " in " << record;
  }
  // A's call-result assignment, F1's return assignment (its call's result
  // stands behind it) and F2 = 7.
  const ReturnComposition& composition = built->result.interprocedural_return_compositions[0];
  const ReturnPath& outer = built->result.interprocedural_return_paths[composition.chain[0]];
  const ReturnPath& inner = built->result.interprocedural_return_paths[composition.chain[1]];
  const auto& candidates = built->result.data_flow_candidates;
  EXPECT_EQ(candidates[outer.caller_return_data_flow_id].transfer, "function_return_candidate");
  EXPECT_EQ(candidates[outer.callee_return_data_flow_id].value_expression, "F2()");
  EXPECT_EQ(candidates[inner.callee_return_data_flow_id].value_expression, "7");
  // This is the join itself: the inner path starts from the call-result assignment that the
  // outer's return assignment stands for.
  EXPECT_EQ(inner.caller_return_data_flow_id, outer.follower_caller_id);
}

TEST(ReturnCompositions, ChainsGrowBreadthFirstUpToFourReturnPaths) {
  // Six functions give six return paths in a line, A→F1 through F5→F6.
  const auto built = analysed({chain_of(6)});
  std::vector<uint64_t> depths;
  for (const ReturnComposition& composition : built->result.interprocedural_return_compositions) {
    depths.push_back(composition.depth);
  }
  // Six return paths end to end: five pairs, four triples, three quadruples.
  const std::vector<uint64_t> expected = {2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4};
  EXPECT_EQ(depths, expected);
  EXPECT_FALSE(built->result.interprocedural_return_compositions_truncated);
  // Every value is the innermost one.
  for (const ReturnComposition& composition : built->result.interprocedural_return_compositions) {
    // Only a chain whose inner return path ends at F6 = 7 can know its value. A chain that stops
    // earlier ends in a call's result, and that is left unknown.
    const ReturnPath& inner = built->result.interprocedural_return_paths[composition.chain[composition.depth - 1]];
    EXPECT_EQ(built->value(composition.resolved_return_value),
              inner.callee_return_data_flow_id ==
                      built->result.interprocedural_return_paths.back().callee_return_data_flow_id
                  ? "7"
                  : "null");
  }
}

// A returns B's result and B returns A's, so followers lead back round in a loop.
TEST(ReturnCompositions, MutualRecursionNeverComesBack) {
  const auto built = analysed({{"Sub S()", "x = A()", "End Sub", "Function A()", "A = B()",
                                "End Function", "Function B()", "B = A()", "End Function"}});
  for (const ReturnComposition& composition : built->result.interprocedural_return_compositions) {
    // No return path may appear twice within one chain, so the size of the set must equal the
    // depth.
    std::set<uint64_t> steps(composition.chain.begin(), composition.chain.begin() + composition.depth);
    EXPECT_EQ(steps.size(), composition.depth);
    if (composition.depth == 2) {
      const ReturnPath& outer = built->result.interprocedural_return_paths[composition.chain[0]];
      const ReturnPath& inner = built->result.interprocedural_return_paths[composition.chain[1]];
      // A depth-2 chain must not join the inner path back onto the outer one's own call-result
      // assignment.
      EXPECT_NE(outer.caller_return_data_flow_id, inner.follower_caller_id);
    }
  }
  // Makes sure compositions exist, so that the checks above are not run on an empty list.
  EXPECT_FALSE(built->result.interprocedural_return_compositions.empty());
}

TEST(ReturnValues, ArgumentSnapshotsDecideTheValue) {
  // The snapshot has a = 21 when F(a) is called, and the result is tested against 42.
  const std::vector<std::string> caller = {"Sub A()", "Dim a As Integer", "a = 21", "x = F(a)",
                                           "If x = 42 Then", "End If", "End Sub"};
  struct Case {
    const char* name;
    std::vector<std::string> callee;
    std::set<std::string> expected;
  };
  // With n bound to 21, F = n * 2 gives 42. That rules out the False branch, while the True branch
  // stays not_checked.
  const std::vector<Case> cases = {
      {"the parameter bound to the argument",
       {"Function F(n)", "F = n * 2", "End Function"},
       {"42 (x = 42) = True: not_checked", "42 (x = 42) = False: infeasible_constant_condition"}},
      // A ParamArray stands for all its arguments, never for one of them.
      {"a ParamArray slot binds nothing",
       {"Function F(ParamArray v())", "F = v", "End Function"},
       {"null (x = 42) = True: not_checked", "null (x = 42) = False: not_checked"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = caller;
    lines.insert(lines.end(), c.callee.begin(), c.callee.end());
    const auto built = analysed({lines});
    EXPECT_EQ(post_return_verdicts(*built), c.expected);
  }
}

// Binding a = 3 to m in B, then m to n in C, gives C = n + 1 = 4. Only the composition, which
// follows both calls, can find this.
TEST(ReturnValues, ACompositionBindsTheIntermediateFunctionsArguments) {
  // B passes its own parameter on to C; A calls B with 3.
  const auto built = analysed({{"Sub A()", "Dim a As Integer", "a = 3", "x = B(a)",
                                "If x = 4 Then", "End If", "End Sub",
                                "Function B(m)", "B = C(m)", "End Function", "Function C(n)",
                                "C = n + 1", "End Function"}});
  const auto& compositions = built->result.interprocedural_return_compositions;
  // A's two paths give two outer return paths, and each joins B→C once.
  ASSERT_EQ(compositions.size(), 2u);
  std::set<std::string> verdicts;
  for (const ReturnComposition& composition : compositions) {
    verdicts.insert(built->value(composition.resolved_return_value) + " " +
                    std::string(composition.post_return_feasibility));
  }
  // Both compositions hold 4, and their verdicts differ only by the branch that A's caller path
  // takes.
  EXPECT_EQ(verdicts, (std::set<std::string>{"4 not_checked", "4 infeasible_constant_condition"}));
}

TEST(ReturnPasses, Limits) {
  const auto built = analysed({chain_of(6)});
  // One step is spent per data-flow path while indexing, before any pairing starts.
  const uint64_t placed = built->result.data_flow_paths.size();
  // Pass 5 indexes every data-flow path first.
  const PathPassResult<ReturnPath> starved = built->returns(kNoLimit, placed - 1);
  EXPECT_TRUE(starved.truncated);
  EXPECT_TRUE(starved.records.empty());
  // The cap stops the pass at exactly two records and flags it as truncated.
  const PathPassResult<ReturnPath> capped = built->returns(2, kNoLimit);
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.records.size(), 2u);

  std::vector<ReturnPath> returns = built->returns(kNoLimit, kNoLimit).records;
  PathPassResult<ReturnComposition> pairs = built->compositions(returns, kNoLimit, kNoLimit);
  // Six return paths in a line give five adjacent pairs.
  ASSERT_EQ(pairs.records.size(), 5u);
  // The cap counts the whole list: already reached, no chain is appended.
  std::vector<ReturnComposition> full = pairs.records;
  // With a cap of 5 the list is already full, so nothing is appended, yet it still reports being
  // stopped.
  EXPECT_TRUE(built->chains(returns, full, 5, kNoLimit));
  EXPECT_EQ(full.size(), 5u);
  std::vector<ReturnComposition> one_more = pairs.records;
  // With room for one more, the first chain taken breadth first is appended, and it is a triple.
  EXPECT_TRUE(built->chains(returns, one_more, 6, kNoLimit));
  EXPECT_EQ(one_more.size(), 6u);
  EXPECT_EQ(one_more.back().depth, 3u);
  // With a zero budget, indexing the first return path already goes over the limit.
  EXPECT_TRUE(built->compositions(returns, kNoLimit, 0).truncated);
  EXPECT_TRUE(built->chains(returns, full, kNoLimit, 0));

  // A budget of 0 stops the snapshot pass whenever there is a record.
  std::vector<ReturnComposition> none;
  std::vector<ReturnPath> no_returns;
  // With a budget of 0, the pass reports a stop whenever there is any return path or composition
  // to visit. With no records at all there is nothing to stop, so it reports false.
  EXPECT_TRUE(built->snapshots(returns, pairs.records, 0));
  EXPECT_TRUE(built->snapshots(returns, none, 0));
  EXPECT_FALSE(built->snapshots(no_returns, none, 0));
  // With no limit, the snapshot pass runs to the end and reports false.
  EXPECT_FALSE(built->snapshots(returns, pairs.records, kNoLimit));
}

TEST(ReturnPasses, TheSnapshotPassSetsBothFlagsAlone) {
  // F has many return assignments of a call with many arguments: the
  // snapshot pass binds the arguments once per return path, more steps than
  // the return paths cost to make. (The call's result is one candidate per
  // return assignment of F, each paired with every one of them.)
  std::vector<std::string> lines = {"Sub A()", "Dim v As Integer", "v = 1",
                                    "x = F(v, v, v, v, v, v, v, v, v, v)", "End Sub",
                                    "Function F(a, b, c, d, e, f, g, h, i, j)"};
  // Twenty return assignments each stand once as the call's result in A and once as a return
  // assignment of F, so pairing gives 20 × 20 = 400 records.
  for (int i = 0; i < 20; ++i) lines.push_back("F = a");
  lines.push_back("End Function");
  const auto built = analysed({lines});
  const std::vector<ReturnPath> all = built->returns(kNoLimit, kNoLimit).records;
  ASSERT_EQ(all.size(), 400u);
  uint64_t budget = 0;
  while (built->returns(kNoLimit, budget).truncated) ++budget;
  std::vector<ReturnPath> returns = all;
  std::vector<ReturnComposition> compositions;
  // That budget is enough for the pairs, which are none here, but the snapshot pass binds ten
  // arguments for each of the 400 records and goes over it.
  ASSERT_FALSE(built->compositions(returns, kNoLimit, budget).truncated);
  ASSERT_TRUE(built->snapshots(returns, compositions, budget));

  AnalysisOptions options = default_analysis_options(HostProfile::Unknown);
  // The driver is given exactly that budget as its interprocedural step limit.
  options.limits.max_interprocedural_steps = budget;
  Result<AnalysisResult> result = analyze_project(
      {SourceUnit{"Module1.bas", module_text("Module1", lines)}}, options, std::nullopt,
      kInputKindExportedText, {});
  ASSERT_TRUE(result.ok());
  // All 400 return paths are kept, so both truncation flags can only come from the snapshot pass.
  EXPECT_EQ(result.value().interprocedural_return_paths.size(), 400u);
  EXPECT_TRUE(result.value().interprocedural_return_paths_truncated);
  EXPECT_TRUE(result.value().interprocedural_return_compositions_truncated);
}

TEST(ReturnCompositionWriter, ChainConditionsAreNumberedPerRecordAndEntry) {
  // Three compositions A-B-C, one per return assignment of C; the third
  // one's inner path has taken two conditions.
  const auto built = analysed({{"Sub A()", "x = B()", "End Sub", "Function B()", "B = C()",
                                "End Function", "Function C()", "If p Then", "C = 1",
                                "ElseIf q Then", "C = 2", "Else", "C = 3", "End If",
                                "End Function"}});
  // Without the source, condition texts print as generated names and module names print as null.
  const std::vector<std::string> redacted =
      records_of(built->result, "interprocedural_return_compositions", false);
  ASSERT_EQ(redacted.size(), 3u);
  // Each name carries a number for its record and entry and an index per condition. C = 3 lies
  // behind two conditions, p false and q false, so it gets indices 0 and 1, while the A and B
  // lists are empty.
  EXPECT_NE(redacted[2].find("\"chain_conditions\":[[],[],[\"return_comp_chain_condition_2002_0\","
                             "\"return_comp_chain_condition_2002_1\"]]"),
            std::string::npos)
      << redacted[2];
  EXPECT_NE(redacted[2].find("\"chain_modules\":[null,null,null]"), std::string::npos);
  EXPECT_NE(redacted[2].find("\"inner_conditions\":[\"return_comp_inner_condition_2_0\","),
            std::string::npos);
  const std::vector<std::string> full = records_of(built->result, "interprocedural_return_paths");
  const std::vector<std::string> paths_redacted =
      records_of(built->result, "interprocedural_return_paths", false);
  // Without the source, every return path prints its post-return conditions as null.
  for (const std::string& record : paths_redacted) {
    EXPECT_NE(record.find("\"caller_post_return_conditions\":null"), std::string::npos);
  }
}

}  // namespace
