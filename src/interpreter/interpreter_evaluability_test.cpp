/*
 * Checks three judgements about an expression in a procedure's context against a table of cases
 * over three modules: whether it may have side effects, whether it is evaluable at depth 1, and
 * whether it folds to a constant. It then checks that Module2's own Len is treated as a user call
 * and counts public constants by name. A second test shows that two modules whose names differ
 * only in case disable every scope-based answer while plain values still fold. A third finds where
 * nesting depth stops evaluation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "testing/test_interpreter.h"

namespace {

using test_interpreter::interpreted;
using test_interpreter::module_unit;
using test_interpreter::parsed;

// Module1 supplies the names the cases use: a constant defined through itself (Cyc), a Long array
// and an array of the user Type Point, an Object, a user function, and procedure P with a local
// variable and a local constant.
constexpr std::string_view kModule1 =
    "Const K = 2\n"
    "Const Twin = 1\n"
    "Const Cyc = Cyc\n"
    "Dim a(3) As Long\n"
    "Dim u(3) As Point\n"
    "Dim obj As Object\n"
    "Type Point\n  X As Long\nEnd Type\n"
    "Function MyFunc(n)\nEnd Function\n"
    "Sub P(p, q)\n  Dim x As Long\n  Const L = 1\nEnd Sub\n";

// Module2 declares Twin Public again, keeps Hidden Private and defines its own private Len, so Len
// means something different inside Module2.
constexpr std::string_view kModule2 =
    "Public Const Shared = 3\nPublic Const Twin = 1\nPrivate Const Hidden = 1\n"
    "Private Function Len(s)\nEnd Function\nSub Q()\nEnd Sub\n";

constexpr std::string_view kModule3 = "Public Const Twin = 2\nGlobal Const Other = 1\n";

TEST(Evaluability, SideEffectsEvaluabilityAndJudgement) {
  auto project = interpreted({module_unit("Module1", kModule1), module_unit("Module2", kModule2),
                              module_unit("Module3", kModule3)});
  // Inside P, parameter p is given the substitution 1 and q is given none; the table still expects
  // neither to be evaluable or constant-evaluable.
  EvalContext context = project->context("Module1", "P");
  ParameterConstantMap map;
  map["p"] = std::make_shared<Expression>(parsed("1"));
  context.parameter_constants = &map;
  struct Case {
    const char* text;
    bool side_effects;
    bool evaluable;
    bool constant_evaluable;
  };
  // Columns are the text, then the expected side effects, evaluability and constant evaluability;
  // for example the whole array "a" folds as a constant but is not evaluable, while Shared and
  // Other from other modules are evaluable but do not fold.
  const std::vector<Case> cases = {
      {"x + 1", false, false, false},
      {"Now", false, true, true},
      {"obj.Value", true, false, false},
      {"MyFunc(1)", true, false, false},
      {"Len(\"abc\")", false, true, true},
      {"Len(MyFunc(1))", true, false, false},
      {"Left(x, 1)", false, false, false},
      {"a(1)", false, false, false},
      {"a", false, false, true},
      {"u(1)", true, false, false},
      {"K * 2", false, true, true},
      {"L", false, true, true},
      {"Shared", false, true, false},
      {"Other", false, true, false},
      {"Twin", false, true, true},
      {"Hidden", false, false, false},
      {"Cyc", false, true, false},
      {"p", false, false, false},
      {"q", false, false, false},
      {"vbString + 1", false, true, true},
      {"Nothing", false, true, true},
      {"True And Empty", false, true, true},
      {"-(1)", false, true, true},
      {"#January 1, 2000#", false, true, true},
      {"Array(1, x)", false, false, true},
      {"TypeOf obj Is Object", false, false, false},
  };
  for (const Case& c : cases) {
    const Expression expression = parsed(c.text);
    // A fresh guard for each case; every judgement must leave its key set empty again.
    EvalGuard guard;
    EXPECT_EQ(expression_may_have_side_effects(expression, context), c.side_effects) << c.text;
    EXPECT_EQ(is_evaluable_expression(expression, context, guard, 1), c.evaluable) << c.text;
    EXPECT_EQ(is_constant_evaluable(expression, context, guard), c.constant_evaluable) << c.text;
    EXPECT_TRUE(guard.keys.empty()) << c.text;
  }
  // Module2's own Len is a user function.
  const EvalContext other = project->context("Module2", "Q");
  EXPECT_TRUE(expression_may_have_side_effects(parsed("Len(\"abc\")"), other));
  EvalGuard guard;
  EXPECT_FALSE(is_evaluable_expression(parsed("Len(\"abc\")"), other, guard, 1));

  // Keys are lowercase; "twin" is Public in Module2 and Module3 but not in Module1, giving 2, and
  // Module1's K is not Public.
  EXPECT_EQ(count_public_constants(*project->eval, "twin"), 2u);
  EXPECT_EQ(count_public_constants(*project->eval, "shared"), 1u);
  EXPECT_EQ(count_public_constants(*project->eval, "hidden"), 0u);
  EXPECT_EQ(count_public_constants(*project->eval, "k"), 0u);
}

TEST(Evaluability, TwinModulesAreNotUnique) {
  // Names equal apart from case make the module lookup ambiguous.
  auto project = interpreted({module_unit("Module1", "Dim a(3) As Long\nSub P()\nEnd Sub\n"),
                              module_unit("module1", "")});
  const EvalContext context = project->context("Module1", "P");
  // No unique module means no static scope, so Now and the array a lose their static answers
  // below.
  EXPECT_FALSE(static_scope_of(context));
  EvalGuard guard;
  EXPECT_FALSE(is_evaluable_expression(parsed("Now"), context, guard, 1));
  EXPECT_FALSE(is_constant_evaluable(parsed("Now"), context, guard));
  EXPECT_TRUE(expression_may_have_side_effects(parsed("Len(\"a\")"), context));
  EXPECT_TRUE(expression_may_have_side_effects(parsed("a(1)"), context));
  // Values still fold.
  EXPECT_TRUE(is_constant_evaluable(parsed("1 + 2"), context, guard));
}

// `count` unary minus signs in front of the literal 1.
Expression nested_negations(size_t count) {
  // Each pass wraps the previous tree, so the literal ends up count levels deep.
  Expression expression = Literal{"1", {}, LiteralKind::Number};
  for (size_t i = 0; i < count; ++i) {
    expression = Prefix{"-", std::make_shared<Expression>(std::move(expression)), {}};
  }
  return expression;
}

// With a start depth of 1, 62 negations are still evaluable and 63 exceed the limit.
TEST(Evaluability, DepthLimit) {
  const EvalContext none;
  EvalGuard guard;
  EXPECT_TRUE(is_evaluable_expression(nested_negations(62), none, guard, 1));
  EXPECT_FALSE(is_evaluable_expression(nested_negations(63), none, guard, 1));
}

}  // namespace
