#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "testing/test_interpreter.h"

namespace {

using test_interpreter::interpreted;
using test_interpreter::mismatched_values;
using test_interpreter::module_unit;
using test_interpreter::value_of;

constexpr std::string_view kModule =
    "Const N = 4\n"
    "Dim a(N)\n"
    "Dim m(1 To 3, 10)\n"
    "Dim g(7)\n"
    "Dim d() As Long\n"
    "Dim shadowed(3)\n"
    "Dim viaLocalConst(N)\n"
    "Type Pair\n  fld(5) As Long\nEnd Type\n"
    "Function f(i)\nEnd Function\n"
    "Sub P(shadowed, ParamArray args())\n"
    "  Const N = 9\n"
    "  Dim g(3)\n"
    "  Dim loc(2 To 6)\n"
    "  Dim var(k)\n"
    "  Dim k\n"
    "End Sub\n"
    "Sub Q()\n"
    "  ReDim gd(5)\n"
    "End Sub\n";

TEST(ArrayBounds, LiteralsAndDeclarations) {
  auto project = interpreted(
      {module_unit("Module1", kModule), module_unit("Globals", "Public gd() As Long\n")});
  EXPECT_EQ(mismatched_values(project->context("Module1", "P"), {
      {"UBound(Array(1, 2, 3))", "2"},
      {"LBound(Array(1, 2, 3))", "0"},
      {"UBound(Array(1, 2), 1)", "1"},
      {"UBound(Array(1, 2), 2)", "Unknown"},
      {"UBound(Array())", "Unknown"},
      {"UBound(Array(f(1)))", "Unknown"},
      {"VBA.UBound(Array(1))", "Unknown"},
      {"UBound(a)", "4"},
      {"LBound(a)", "0"},
      {"UBound(m, 2)", "10"},
      {"LBound(m, 2)", "0"},
      {"LBound(m)", "1"},
      {"UBound(m)", "3"},
      {"UBound(m, 3)", "Unknown"},
      {"UBound(m, 0)", "Unknown"},
      {"LBound(m, \"1\")", "Unknown"},
      {"UBound(m, x)", "Unknown"},
      {"UBound(m, Dimension:=1)", "Unknown"},
      {"UBound()", "Unknown"},
      {"UBound(m, 1, 1)", "Unknown"},
      // A local Dim beside a module-level one: two declarations.
      {"UBound(g)", "Unknown"},
      {"LBound(loc)", "2"},
      {"UBound(loc)", "6"},
      // A local bound names the variable k, not a constant.
      {"UBound(var)", "Unknown"},
      // A module-level bound names the module's N, not the local one.
      {"UBound(viaLocalConst)", "4"},
      {"UBound(d)", "Unknown"},
      // A parameter hides the module's array of that name, and a Type's
      // field is no bare name.
      {"UBound(shadowed)", "Unknown"},
      {"UBound(fld)", "Unknown"},
      {"UBound(nothingDeclared)", "Unknown"},
      {"LBound(args)", "0"},
      {"UBound(args)", "Unknown"},
      {"UBound(args, 2)", "Unknown"},
      {"UBound(a) = 4", "true"},
  }), "");
  // A ReDim alone does not tell the shape a global array has before it.
  EXPECT_EQ(mismatched_values(project->context("Module1", "Q"), {{"UBound(gd)", "Unknown"}}), "");
}

TEST(ArrayBounds, ParamArrayCountsAndPathShapes) {
  auto project = interpreted({module_unit("Module1", kModule)});
  const EvalContext context = project->context("Module1", "P");

  ParamArrayCountMap counts = {{{"module1", "p", "args"}, 3}};
  EvalContext composed = context;
  composed.param_array_counts = &counts;
  EXPECT_EQ(value_of(composed, "UBound(args)"), "2");
  EXPECT_EQ(value_of(composed, "LBound(args)"), "0");
  counts = {{{"module1", "p", "args"}, 0}};
  EXPECT_EQ(value_of(composed, "UBound(args)"), "Unknown");
  counts = {{{"module1", "q", "args"}, 3}};
  EXPECT_EQ(value_of(composed, "UBound(args)"), "Unknown");

  // The shape the last ReDim on the path gave, whatever the declaration
  // says.
  const ArrayBoundsEnvironment bounds = {
      {"d", {ArrayDimension{"2", "9"}}},
      {"a", {ArrayDimension{std::nullopt, "N + 1"}, ArrayDimension{std::nullopt, std::nullopt}}},
  };
  EvalContext replay = context;
  replay.array_bounds = &bounds;
  EXPECT_EQ(mismatched_values(replay, {
      {"LBound(d)", "2"},
      {"UBound(d)", "9"},
      {"UBound(d, 2)", "Unknown"},
      // The ReDim's bounds are the procedure's code: its N is the local one.
      {"UBound(a)", "10"},
      {"LBound(a)", "0"},
      {"UBound(a, 2)", "Unknown"},
  }), "");
}

TEST(ArrayBounds, OptionBaseDecidesOmittedLowerBoundsAndArrayLiterals) {
  auto project = interpreted({
      module_unit("BaseOne", "Option Base 1\nDim a(5)\nSub P()\nEnd Sub\n"),
      module_unit("BaseBad", "Option Base 2\nDim a(5)\nSub P()\nEnd Sub\n"),
  });
  EXPECT_EQ(mismatched_values(project->context("BaseOne", "P"), {
      {"LBound(a)", "1"},
      {"UBound(a)", "5"},
      // Array follows Option Base, which is not 0 here.
      {"LBound(Array(1, 2, 3))", "Unknown"},
      {"UBound(Array(1, 2, 3))", "Unknown"},
  }), "");
  EXPECT_EQ(mismatched_values(project->context("BaseBad", "P"), {
      {"LBound(a)", "Unknown"},
      {"UBound(a)", "5"},
      {"UBound(Array(1, 2, 3))", "Unknown"},
  }), "");
}

TEST(ArrayBounds, HelpersMatchNamesByKey) {
  auto project = interpreted({module_unit("Module1", kModule)});
  const Module& module = *project->module("Module1");
  const Procedure& p = *project->procedure("Module1", "P");
  EXPECT_TRUE(is_param_array_parameter(p.parameters, "ARGS"));
  EXPECT_TRUE(is_param_array_parameter(p.parameters, "args$"));
  EXPECT_FALSE(is_param_array_parameter(p.parameters, "shadowed"));
  std::vector<const Declaration*> found;
  collect_module_declarations_named(module.declarations, "G%", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front()->name, "g");
}

}  // namespace
