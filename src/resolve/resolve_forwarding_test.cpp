/*
 * Checks the forwarding step on hand-made records against an analysed Module1 that declares F(p,
 * q) with locals t, u and v, a Function G(r) and Sub Main. It then checks the step through the
 * full resolution pass. Argument records and Main's result share the span kSite, so argument
 * lookups find them, while F's records use kInside. rewritten runs the whole step and reports the
 * last record's inputs joined by commas.
 */
#include "resolve/resolve_forwarding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolve/resolve_vocabulary.h"
#include "testing/test_project.h"

namespace {

// The call site of Main's «x = F(...)»; records at other spans belong to
// other statements.
constexpr SourceSpan kSite{100, 110, 9, 5};
// Differs from kSite, so F's records never match Main's argument sites.
constexpr SourceSpan kInside{20, 30, 3, 5};

// Every record and any callee lie in Module1.
DataFlowCandidate record(std::string procedure, std::string target, std::vector<std::string> inputs,
                         KindText transfer, const SourceSpan& span,
                         std::optional<std::string> callee = std::nullopt) {
  DataFlowCandidate r;
  r.module = "Module1";
  r.procedure = std::move(procedure);
  r.target = std::move(target);
  r.inputs = std::move(inputs);
  r.transfer = transfer;
  if (callee) r.call_callee = CallCallee{"Module1", std::move(*callee)};
  r.span = span;
  return r;
}

// What Main passes for one of F's parameters.
DataFlowCandidate argument(std::string parameter, std::vector<std::string> inputs) {
  // The target takes the Module1.F.parameter form that argument_inputs_for_parameter rebuilds.
  return record("Main", "Module1.F." + parameter, std::move(inputs),
                DataFlowTransfer::kProcedureArgumentInputCandidate, kSite);
}

// A function-return record inside F: `target` receives a call's result.
DataFlowCandidate inside_f(std::string target, std::vector<std::string> inputs,
                           std::string callee = "G") {
  // With the default callee G, a record's Module1.F inputs do not name its callee, so F's records
  // themselves stay as built.
  return record("F", std::move(target), std::move(inputs),
                DataFlowTransfer::kFunctionReturnCandidate, kInside, std::move(callee));
}

// Main's «x = F(...)» with the given inputs.
DataFlowCandidate main_result(std::vector<std::string> inputs, std::string callee = "F") {
  // With the default callee F, inputs qualified by Module1.F are forwardable.
  return record("Main", "x", std::move(inputs), DataFlowTransfer::kFunctionReturnCandidate, kSite,
                std::move(callee));
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

std::unique_ptr<test_project::Project> forwarding_project(std::string_view f_body = "") {
  // f_body goes after F's Dim line, so a test can declare more locals of F.
  return test_project::analyzed(
      {{"Module1.bas", "Function F(p, q)\nDim t, u, v\n" + std::string(f_body) +
                           "End Function\nFunction G(r)\nEnd Function\nSub Main()\nEnd Sub\n"}});
}

// The inputs of the last record after the step.
std::string rewritten(const test_project::Project& project, std::vector<DataFlowCandidate> flows) {
  // Only this copy of the records is rewritten.
  resolve_function_return_forwarding(project.index, flows);
  return joined(flows.back().inputs);
}

TEST(ForwardingChains, HandMadeRecords) {
  auto project = forwarding_project();
  const std::vector<DataFlowCandidate> arguments = {argument("p", {"a", "b"}),
                                                    argument("q", {"c"})};
  // Each case places F's records between the shared arguments and Main's result. In "a local
  // through a local", t reads u and u reads q, p, giving c, a, b. In "a cycle", u reads t, which
  // is already on the chain, so t comes back as itself. In "a forwarded Function", F = G(q) is
  // filed under (Module1, F, G), so Module1.F.G becomes c.
  struct Case {
    const char* name;
    std::vector<DataFlowCandidate> inside;
    DataFlowCandidate result;
    const char* expected;
  } cases[] = {
      {"a local fed by a parameter", {inside_f("t", {"p"})}, main_result({"Module1.F.t"}), "a,b"},
      {"keys and type characters", {inside_f("T$", {"P"})}, main_result({"module1.f.t"}), "a,b"},
      {"names beside the chain kept", {inside_f("t", {"p"})},
       main_result({"y", "Module1.F.t", "B"}), "y,a,b"},
      {"a local through a local", {inside_f("t", {"Module1.F.u"}), inside_f("u", {"q", "p"})},
       main_result({"Module1.F.t"}), "c,a,b"},
      {"a forwarded Function", {inside_f("F", {"q"})}, main_result({"Module1.F.G"}), "c"},
      {"one dot", {inside_f("t", {"p"})}, main_result({"F.t"}), "F.t"},
      {"three dots", {inside_f("t", {"p"})}, main_result({"Module1.F.t.x"}), "Module1.F.t.x"},
      {"another callee", {inside_f("t", {"p"})}, main_result({"Module1.F.t"}, "G"),
       "Module1.F.t"},
      {"another module", {inside_f("t", {"p"})}, main_result({"Module2.F.t"}), "Module2.F.t"},
      {"a cycle", {inside_f("t", {"Module1.F.u"}), inside_f("u", {"Module1.F.t"})},
       main_result({"Module1.F.t"}), "Module1.F.t"},
      {"two different lists for the local", {inside_f("t", {"p"}), inside_f("t", {"q"})},
       main_result({"Module1.F.t"}), "Module1.F.t"},
      {"equal lists for the local", {inside_f("t", {"p", "q"}), inside_f("t", {"Q", "p$"})},
       main_result({"Module1.F.t"}), "a,b,c"},
      {"a name into another body waits for its own rewrite", {inside_f("t", {"p", "Module1.G.s"})},
       main_result({"Module1.F.t"}), "Module1.F.t"},
      {"not a local of F", {inside_f("w", {"p"})}, main_result({"Module1.F.w"}), "Module1.F.w"},
      {"a local of the callee's name", {inside_f("F", {"q"}, "u")}, main_result({"Module1.F.u"}),
       "Module1.F.u"},
  };
  for (Case& c : cases) {
    // Each case starts from a fresh copy of the argument records.
    std::vector<DataFlowCandidate> flows = arguments;
    flows.insert(flows.end(), c.inside.begin(), c.inside.end());
    flows.push_back(c.result);
    EXPECT_EQ(rewritten(*project, flows), c.expected) << c.name;
  }
}

TEST(ForwardingChains, ParameterWithTwoArgumentListsBlocksTheWholeName) {
  auto project = forwarding_project();
  std::vector<DataFlowCandidate> flows = {argument("p", {"a"}), argument("p", {"b"}),
                                          argument("q", {"c"}), inside_f("t", {"q", "p"}),
                                          main_result({"Module1.F.t"})};
  // p has two distinct argument lists, so all of t fails even though q alone would give c.
  EXPECT_EQ(rewritten(*project, flows), "Module1.F.t");
  // The same list recorded twice is one list.
  flows = {argument("p", {"a"}), argument("p", {"A"}), inside_f("t", {"p"}),
           main_result({"Module1.F.t"})};
  // {a} and {A} share a signature, so p has one list and its first spelling stays.
  EXPECT_EQ(rewritten(*project, flows), "a");
}

TEST(ForwardingChains, ResolvedNamesDeduplicatedByKey) {
  auto project = forwarding_project();
  std::vector<DataFlowCandidate> flows = {argument("p", {"a", "A"}), argument("q", {"a$", "b"}),
                                          inside_f("t", {"p", "q"}),
                                          main_result({"Module1.F.t", "b$"})};
  // p gives a, A and q gives a$, b; deduplication leaves a, b, and Main's b$ repeats b's key.
  EXPECT_EQ(rewritten(*project, flows), "a,b");
}

TEST(ForwardingChains, ModulesSharingAKeyResolveNothing) {
  // Other.bas's VB_Name shares Module1's key, so the module lookup is ambiguous and nothing
  // resolves.
  auto project = test_project::analyzed(
      {{"Module1.bas", "Function F(p)\nDim t\nEnd Function\nSub Main()\nEnd Sub\n"},
       {"Other.bas", "Attribute VB_Name = \"MODULE1\"\nSub S()\nEnd Sub\n"}});
  std::vector<DataFlowCandidate> flows = {argument("p", {"a"}), inside_f("t", {"p"}),
                                          main_result({"Module1.F.t"})};
  EXPECT_EQ(rewritten(*project, flows), "Module1.F.t");
}

TEST(ForwardingChains, RoundsEndWhenNothingChanges) {
  auto project = forwarding_project();
  std::vector<DataFlowCandidate> flows = {argument("p", {"a"}), main_result({"y"})};
  // One record that does not change still runs one round; an empty list runs none.
  EXPECT_EQ(resolve_function_return_forwarding(project->index, flows), 1u);
  std::vector<DataFlowCandidate> none;
  EXPECT_EQ(resolve_function_return_forwarding(project->index, none), 0u);
  EXPECT_TRUE(none.empty());
  // Nested-argument results are neither read nor rewritten.
  flows = {argument("p", {"a"}), inside_f("t", {"p"}), main_result({"Module1.F.t"})};
  // Only kFunctionReturnCandidate records are filed or rewritten.
  flows.back().transfer = DataFlowTransfer::kNestedFunctionArgumentReturnCandidate;
  EXPECT_EQ(rewritten(*project, flows), "Module1.F.t");
}

TEST(ForwardingChains, LookupByThreeNamesComparesExactly) {
  ThreeNameMap<int> map;
  map[ThreeNames{"module1", "f", "t"}] = 7;
  const int* found = lookup_by_three_names(map, ThreeNames{"module1", "f", "t"});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, 7);
  // A different case is a different key; the lookup does not normalise.
  EXPECT_EQ(lookup_by_three_names(map, ThreeNames{"Module1", "f", "t"}), nullptr);
  // The order inside the triple matters.
  EXPECT_EQ(lookup_by_three_names(map, ThreeNames{"module1", "t", "f"}), nullptr);
  // Lookups never insert.
  EXPECT_EQ(map.size(), 1u);
}

TEST(ForwardingChains, NameListsEqualIgnoringCase) {
  using L = std::vector<std::string>;
  EXPECT_TRUE(name_lists_equal_ignoring_case(L{"a", "B$"}, L{"b", "A"}));
  // The sizes differ, so duplicates count.
  EXPECT_FALSE(name_lists_equal_ignoring_case(L{"a", "a"}, L{"a"}));
  // Same size, but the multiplicities differ.
  EXPECT_FALSE(name_lists_equal_ignoring_case(L{"a", "a", "b"}, L{"a", "b", "b"}));
  EXPECT_TRUE(name_lists_equal_ignoring_case(L{}, L{}));
}

// A diamond of locals: each level's two locals both read the two locals of
// the level below, so a chain walk that forgets what it has followed visits
// 2^depth paths. Each level is followed once; the walk ends in the
// parameters' arguments.
TEST(ForwardingChains, DiamondsOfLocalsAndForwardedFunctionsRunToCompletion) {
  // Depth 33 is one level beyond kMaxChainDepth, so one walk stops short and the full step needs
  // another round.
  for (int depth : {20, 32, 33}) {
    std::string declarations;
    for (int i = 0; i <= depth; ++i) {
      declarations += "Dim l" + std::to_string(i) + ", m" + std::to_string(i) + "\n";
    }
    auto project = forwarding_project(declarations);
    for (bool through_functions : {false, true}) {
      // Locals l{i} and m{i}, or Functions g{i} and h{i} whose results F
      // returns.
      const std::string first = through_functions ? "g" : "l";
      const std::string second = through_functions ? "h" : "m";
      auto name = [](const std::string& prefix, int i) { return prefix + std::to_string(i); };
      auto qualified = [&](const std::string& prefix, int i) {
        return "Module1.F." + name(prefix, i);
      };
      std::vector<DataFlowCandidate> flows = {argument("p", {"a"}), argument("q", {"b"})};
      for (int i = 0; i < depth; ++i) {
        std::vector<std::string> below = {"p", "q"};
        // The deepest level reads the parameters; every other level reads both names of the level
        // below.
        if (i + 1 < depth) below = {qualified(first, i + 1), qualified(second, i + 1)};
        for (const std::string& prefix : {first, second}) {
          // With through_functions, each record assigns F from a call of g_i or h_i and is filed
          // under (Module1, F, g_i); those names are not declared locals, so nothing shadows them.
          flows.push_back(through_functions ? inside_f("F", below, name(prefix, i))
                                            : inside_f(name(prefix, i), below));
        }
      }
      flows.push_back(main_result({qualified(first, 0), qualified(second, 0)}));
      // One walk follows a chain 32 names deep; the 33rd stands for itself
      // until the next round takes it up.
      ForwardingWalk walk;
      // A single walk from depth 0, without rounds.
      const std::optional<InputList> one_walk = resolve_forwarding_chain(
          qualified(first, 0), flows.back(), project->index, build_argument_input_table(flows),
          build_return_input_table(project->index, flows), walk, 0);
      ASSERT_TRUE(one_walk.has_value());
      // At depth 33 the walk reaches level 32 at depth 32 and keeps both of its names qualified;
      // shallower diamonds reach the parameters.
      EXPECT_EQ(joined(*one_walk),
                depth <= 32 ? "a,b" : qualified(first, 32) + "," + qualified(second, 32));
      // The full step reaches a, b in every case, taking up any cut names in a later round.
      EXPECT_EQ(rewritten(*project, flows), "a,b") << depth << " " << through_functions;
    }
  }
}

std::vector<std::string> function_returns(const std::string& code) {
  // Runs the whole analysis and lists each function-return record as procedure, target and joined
  // inputs.
  AnalysisResult result = test_project::analysis_of({{"Module1.bas", code}});
  std::vector<std::string> found;
  for (const DataFlowCandidate& r : result.data_flow_candidates) {
    if (r.transfer == DataFlowTransfer::kFunctionReturnCandidate) {
      found.push_back(r.procedure.value_or("") + " " + r.target + " <- " + joined(r.inputs));
    }
  }
  return found;
}

// Records made by the pass itself: F's local receives G's result, and the
// step carries Main's arguments through it. One level deeper, Main's record
// waits until F's own record is rewritten and then follows it.
TEST(ForwardingChains, ThroughTheResolutionPass) {
  const std::string g = "Function G(q)\nG = q\nEnd Function\n";
  const std::string f = "Function F(p)\nDim t\nt = G(p)\nF = t\nEnd Function\n";
  const std::string main = "Sub Main()\nx = F(a + b)\nEnd Sub\n";
  // Main's argument a + b reaches x as a, b by passing through F's rewritten t.
  EXPECT_EQ(function_returns(g + f + main),
            (std::vector<std::string>{"F t <- p", "Main x <- a,b"}));
  const std::string h = "Function H(r)\nH = r\nEnd Function\n";
  const std::string g_through_h = "Function G(q)\nDim s\ns = H(q)\nG = s\nEnd Function\n";
  EXPECT_EQ(function_returns(h + g_through_h + f + main),
            (std::vector<std::string>{"G s <- q", "F t <- p", "Main x <- a,b"}));
}

}  // namespace
