/*
 * Checks path feasibility on procedures parsed from VBA text. feasibility_with judges a path of
 * the named procedure carrying one condition, and the result is either the infeasible mark or the
 * not-checked one. Other tests replay a procedure's nodes through apply_node_to_environment and
 * read back what each name is bound to or what bounds each array keeps. The last tests check the
 * helper rules and the test for sequential paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/paths.h"
#include "testing/test_paths.h"

namespace {

using test_paths::feasibility_with;
using test_paths::graphs_of;

constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;
constexpr std::string_view kNotChecked = PathFeasibility::kNotChecked;

struct ReplayCase {
  const char* body;       // the statements of Sub P after its declarations
  const char* condition;  // a condition of the path judged
  std::string_view feasibility;
};

TEST(PathFeasibility, ReplayedAssignmentsDecideLaterConditions) {
  // A condition is infeasible only when the replay, or the condition alone, shows it false; the
  // same code with the opposite condition stays not checked.
  const std::vector<ReplayCase> cases = {
      {"x = 1\nIf x = 1 Then\ny = 2\nEnd If", "(x = 1) = False", kInfeasible},
      {"x = 1\nIf x = 1 Then\ny = 2\nEnd If", "(x = 1) = True", kNotChecked},
      // A call may change anything: the value is forgotten.
      {"x = 1\nMsgBox \"a\"\nIf x = 1 Then\ny = 2\nEnd If", "(x = 1) = False", kNotChecked},
      {"x = F()\nIf x = 1 Then\ny = 2\nEnd If", "(x = 1) = False", kNotChecked},
      {"x = 1\nx = 2\nIf x = 1 Then\ny = 2\nEnd If", "(x = 1) = True", kInfeasible},
      // y = x binds y to what x stands for.
      {"x = 3\nz = x\nx = 4\nIf z = 3 Then\ny = 2\nEnd If", "(z = 3) = False", kInfeasible},
      // 300 does not fit a Byte: the assignment unbinds b.
      {"b = 5\nIf b = 5 Then\ny = 2\nEnd If", "(b = 5) = False", kInfeasible},
      {"b = 5\nb = 300\nIf b = 5 Then\ny = 2\nEnd If", "(b = 5) = True", kNotChecked},
      {"v = \"a\"\nIf v = \"a\" Then\ny = 2\nEnd If", "(v = \"a\") = False", kInfeasible},
      // A loop on the path: every condition is judged alone.
      {"x = 1\nFor i = 1 To 2\nNext\nIf x = 1 Then\ny = 2\nEnd If", "(x = 1) = False",
       kNotChecked},
      {"x = 1\nIf x = 1 Then\ny = 2\nEnd If\nIf 1 = 2 Then\ny = 3\nEnd If", "(1 = 2) = True",
       kInfeasible},
  };
  for (const ReplayCase& c : cases) {
    // Every case shares these declarations, Integer x, z, y and i, Byte b, Variant v and an
    // Integer array a, plus a Function F to call.
    const std::string source =
        "Function F()\nEnd Function\nSub P()\nDim x As Integer, z As Integer, b As Byte\n"
        "Dim v As Variant, y As Integer, i As Integer\nDim a() As Integer\n" +
        std::string(c.body) + "\nEnd Sub\n";
    const test_paths::Graphs built = graphs_of(source);
    EXPECT_EQ(feasibility_with(built, "P", c.condition), c.feasibility) << c.body;
  }
}

TEST(PathFeasibility, AnIncompleteGraphIsJudgedConditionByCondition) {
  test_paths::Graphs built = graphs_of(
      "Sub P()\nDim x As Integer\nx = 1\nIf x = 1 Then\ny = 2\nEnd If\nEnd Sub\n");
  EXPECT_EQ(feasibility_with(built, "P", "(x = 1) = False"), kInfeasible);
  // With the graph marked incomplete the replay is skipped, and x = 1 alone leaves the condition
  // unknown.
  built.graphs[0].complete = false;
  EXPECT_EQ(feasibility_with(built, "P", "(x = 1) = False"), kNotChecked);
}

TEST(PathFeasibility, CallerBindingsStandForTheParameters) {
  test_paths::Graphs built =
      graphs_of("Private Sub S(ByVal n As Integer)\nIf n = 3 Then\nx = 1\nEnd If\nEnd Sub\n");
  // While unbound, parameter n is unknown and the condition cannot be refuted.
  EXPECT_EQ(feasibility_with(built, "S", "(n = 3) = False"), kNotChecked);
  // Bindings are keyed by module and procedure keys, here "module1" and "s", then by parameter
  // key.
  built.bindings[{"module1", "s"}]["n"] = std::make_shared<Expression>(
      constant_to_expression(const_value::Integer{3}));
  EXPECT_EQ(feasibility_with(built, "S", "(n = 3) = False"), kInfeasible);
  EXPECT_EQ(feasibility_with(built, "S", "(n = 3) = True"), kNotChecked);
}

TEST(PathFeasibility, WithoutAModuleOnlyLiteralConditionsCount) {
  const FlowGraph graph;
  PathGraphIndex index(graph);
  const std::vector<uint64_t> path;
  const EvalContext alone;
  // Without a module, a name has no value.
  EXPECT_FALSE(is_path_infeasible(index, path, std::vector<std::string>{"(x = 1) = False"}, alone));
  // One constant false condition is enough, even beside an unknown one.
  EXPECT_TRUE(is_path_infeasible(index, path, std::vector<std::string>{"x", "(1 = 2) = True"}, alone));
  EXPECT_FALSE(is_path_infeasible(index, path, std::vector<std::string>{}, alone));
}

// The environments after the nodes of the assignments, ReDims and Erases of
// Sub P in order.
// The environments view the project's statements, so it stays with them.
struct Replayed {
  test_paths::Graphs built;
  ValueEnvironment values;
  ArrayBoundsEnvironment bounds;
};
// Applies every node but entry and exit in the graph's node list order, not along a path.
Replayed replay(const std::string& body) {
  Replayed replayed{graphs_of("Sub P()\n" + body + "\nEnd Sub\n"), {}, {}};
  const FlowGraph& graph = replayed.built.graph("P");
  const EvalContext context = replayed.built.context("P");
  const StatementSpanIndex statements = build_statement_span_index(context.procedure);
  for (const FlowNode& node : graph.nodes) {
    if (node.kind == "entry" || node.kind == "exit") continue;
    apply_node_to_environment(node, context, statements, replayed.values, replayed.bounds);
  }
  return replayed;
}

// Evaluates the bound expression in an empty context. "unbound" means no entry at all, which
// differs from an entry that evaluates as Unknown.
std::string bound(const Replayed& replayed, const std::string& key) {
  auto found = replayed.values.find(key);
  if (found == replayed.values.end()) return "unbound";
  EvalContext alone;
  return test_constant::describe(evaluate_top_level(*found->second, alone));
}

std::string shape(const Replayed& replayed, const std::string& key) {
  auto found = replayed.bounds.find(key);
  if (found == replayed.bounds.end()) return "none";
  std::string text;
  for (const ArrayDimension& d : found->second) {
    // A missing bound prints as empty text, so a dimension written as 4 shows as "( To 4)".
    text += "(" + d.lower.value_or("") + " To " + d.upper.value_or("") + ")";
  }
  return text;
}

TEST(PathFeasibility, AssignmentRulesBindOnlyWhatTheTargetCanHold) {
  struct Case {
    const char* body;
    const char* key;
    const char* value;
  };
  // Each case gives the body, the key read back and what it evaluates to; "Set r = o" unbinds r
  // because o is not Nothing.
  const std::vector<Case> cases = {
      {"Dim b As Byte\nb = 5", "b", "5"},
      {"Dim b As Byte\nb = 5\nb = 300", "b", "unbound"},
      {"Dim s As String\ns = \"a\" & \"b\"", "s", "\"ab\""},
      {"Dim v\nv = Null", "v", "Null"},
      {"Dim r As Object\nSet r = Nothing", "r", "Unknown"},
      {"Dim r As Object\nr = Nothing", "r", "unbound"},
      {"Dim r As Object, o As Object\nSet r = Nothing\nSet r = o", "r", "unbound"},
      {"Dim x As Integer, y As Integer\nx = 3\ny = x\nx = 4", "y", "3"},
      {"Dim x As Integer, y As Integer\nx = 3\ny = x\nx = 4", "x", "4"},
      {"Dim x As Integer\nx = 1\nDebug.Print x", "x", "unbound"},
      {"x = 1", "x", "unbound"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bound(replay(c.body), c.key), c.value) << c.body;
  }
  // Nothing itself is bound, not forgotten.
  const Replayed nothing = replay("Dim r As Object\nSet r = Nothing");
  EXPECT_EQ(nothing.values.count("r"), 1u);
}

TEST(PathFeasibility, ReDimAndEraseKeepTheArrayBounds) {
  struct Case {
    const char* body;
    const char* shape;
  };
  // Preserve keeps bounds only with an unchanged rank, unchanged lower bounds and all but the last
  // upper bound unchanged; any other statement, such as MsgBox, forgets every array.
  const std::vector<Case> cases = {
      {"ReDim a(1 To 5)", "(1 To 5)"},
      {"ReDim a(1 To 5)\nReDim Preserve a(1 To 9)", "(1 To 9)"},
      {"ReDim a(1 To 9)\nReDim Preserve a(0 To 9)", "none"},
      {"ReDim a(1 To 5, 3)\nReDim Preserve a(1 To 5, 4)", "(1 To 5)( To 4)"},
      {"ReDim a(1 To 5, 3)\nReDim Preserve a(1 To 6, 3)", "none"},
      {"ReDim Preserve a(1 To 9)", "none"},
      {"ReDim a(1 To 5)\nErase a", "none"},
      {"ReDim a(1 To 5)\nReDim b(2)\nErase b", "(1 To 5)"},
      {"ReDim a(1 To 5)\nMsgBox 1", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape(replay(c.body), "a"), c.shape) << c.body;
  }
  // Every ReDim and Erase forgets the values.
  EXPECT_EQ(bound(replay("Dim x As Integer\nx = 1\nReDim a(2)"), "x"), "unbound");
  EXPECT_EQ(bound(replay("Dim x As Integer\nReDim a(2)\nx = 1\nErase a"), "x"), "unbound");
}

TEST(PathFeasibility, AuxiliaryRules) {
  EXPECT_TRUE(is_set_assignment_text("  SET r = Nothing"));
  EXPECT_FALSE(is_set_assignment_text("Settings = 1"));
  EXPECT_FALSE(is_set_assignment_text("set"));
  EXPECT_TRUE(integer_fits_declared_type(255, "byte"));
  EXPECT_FALSE(integer_fits_declared_type(256, "byte"));
  EXPECT_FALSE(integer_fits_declared_type(-32769, "integer"));
  EXPECT_TRUE(integer_fits_declared_type(-2'147'483'648LL, "long"));
  // Floating and Currency targets take any integer, 2 to the 40th included; Date takes none.
  EXPECT_TRUE(integer_fits_declared_type(1LL << 40, "double"));
  EXPECT_FALSE(integer_fits_declared_type(1, "date"));
  EXPECT_EQ(normalize_bound_text(std::string(" N + 1 ")), std::optional<std::string>("n+1"));
  EXPECT_EQ(normalize_bound_text(std::string("  ")), std::nullopt);
  EXPECT_EQ(normalize_bound_text(std::nullopt), std::nullopt);
}

TEST(PathFeasibility, SequentialPathsHaveOneEdgePerStep) {
  FlowGraph graph;
  for (const char* kind : {"entry", "exit", "assignment", "loop_test"}) {
    graph.nodes.push_back(FlowNode{kind, kind, graph.nodes.size(), {}});
  }
  graph.exit = 1;
  // Node 2 reaches the exit by two edges, the last one conditioned, and node 3 is a loop-test
  // node.
  graph.edges = {FlowEdge{{}, 0, 2}, FlowEdge{{}, 2, 1}, FlowEdge{{}, 0, 3}, FlowEdge{{}, 3, 1},
                 FlowEdge{std::string("again"), 2, 1}};
  PathGraphIndex index(graph);
  using Path = std::vector<uint64_t>;
  EXPECT_TRUE(is_sequential_walk_path(index, Path{0}));
  // An empty path and a lone entry both pass, since no node repeats and no step needs an edge.
  EXPECT_TRUE(is_sequential_walk_path(index, Path{}));
  EXPECT_FALSE(is_sequential_walk_path(index, Path{0, 2, 1}));  // two edges 2 -> 1
  EXPECT_FALSE(is_sequential_walk_path(index, Path{0, 3, 1}));  // a loop node
  EXPECT_FALSE(is_sequential_walk_path(index, Path{0, 2, 0}));  // a repeat
  EXPECT_FALSE(is_sequential_walk_path(index, Path{0, 9}));     // no such node
  // Dropping the conditioned edge leaves one edge per step. Each change to the graph gets a new
  // index, because edge lists come from the graph at construction.
  graph.edges.pop_back();
  PathGraphIndex single(graph);
  EXPECT_TRUE(is_sequential_walk_path(single, Path{0, 2, 1}));
  graph.complete = false;
  PathGraphIndex incomplete(graph);
  EXPECT_FALSE(is_sequential_walk_path(incomplete, Path{0, 2, 1}));
}

}  // namespace
