/*
 * Checks constant folding of VBA expressions through evaluate_top_level and evaluate_expression,
 * and the lookup helpers the evaluator uses. Most cases run a text through value_of with either an
 * empty EvalContext or one taken from an interpreted project's module and procedure, then compare
 * the described value; "Unknown" means the expression did not fold. The tests cover literals and
 * operators without context, the nesting depth limit, constants and enum members across scopes,
 * built-in vb constants and the names that hide them, cycles and the EvalGuard, parameters bound
 * to expressions, declaration and module lookups, and a check that remembering constant values
 * never changes an answer.
 */
#include "interpreter/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_interpreter.h"

namespace {

using test_constant::describe;
using test_interpreter::interpreted;
using test_interpreter::module_unit;
using test_interpreter::parsed;
using test_interpreter::value_of;

// An expression text and the describe text of the value it should fold to.
struct Case {
  const char* text;
  const char* value;
};

TEST(Interpreter, LiteralsKeywordsAndOperatorsWithoutContext) {
  // A default context has no module or project, so any name or built-in call stays Unknown.
  const EvalContext none;
  // 32767 folds but 32768 does not, and -32768 is Unknown because the minus applies to the literal
  // 32768. Fractions, exponents and &H or &O literals do not fold here. A date literal describes
  // as its day number: January 1, 2000 is CDate(36526), negating it gives CDate(-36526), and
  // negating December 31, 9999 is Unknown. Not works on 0, Empty and Null, but unary minus on True
  // and plus on a string do not fold.
  const std::vector<Case> cases = {
      {"32767", "32767"},
      {"32768", "Unknown"},
      {"-32767", "-32767"},
      {"-32768", "Unknown"},
      {"1.5", "Unknown"},
      {"1E3", "Unknown"},
      {"&HFF", "Unknown"},
      {"&O7", "Unknown"},
      {"7%", "7"},
      {"7&", "7"},
      {"7#", "7"},
      {"007", "7"},
      {"\"a\"\"b\"", "\"a\"b\""},
      {"#January 1, 2000#", "CDate(36526)"},
      {"TRUE", "true"},
      {"tRuE", "true"},
      {"False", "false"},
      {"null", "Null"},
      {"Empty", "Empty"},
      // A type character makes True an ordinary name, and no name is known
      // without a module.
      {"True%", "Unknown"},
      {"x", "Unknown"},
      {"vbTextCompare", "Unknown"},
      {"Len(\"ab\")", "Unknown"},
      {"1 + 2", "3"},
      {"(1 + 2) * 3", "9"},
      {"1 + x", "Unknown"},
      {"Not 0", "-1"},
      {"Not Empty", "-1"},
      {"Not Null", "Null"},
      {"Not True", "false"},
      {"-True", "Unknown"},
      {"+\"a\"", "Unknown"},
      {"Not #January 1, 2000#", "Unknown"},
      {"-#January 1, 2000#", "CDate(-36526)"},
      {"-#December 31, 9999#", "Unknown"},
      // Before 1899-12-30 the time of day is stored with the day's sign.
      {"#December 31, 1899 12:00:00 PM# - #December 29, 1899 12:00:00 PM# = 3", "true"},
      {"#January 1, 1800 6:00:00 AM# < #January 1, 1800 12:00:00 PM#", "false"},
      {"-#December 29, 1899 12:00 PM# = #December 31, 1899 12:00 PM#", "true"},
      {"AddressOf x", "Unknown"},
      {"a.b", "Unknown"},
      {"TypeOf x Is Object", "Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_of(none, c.text), c.value) << c.text;
  }
}

// `count` parentheses around the literal 1, built by hand: the parser's own
// depth limit plays no part.
Expression nested_parentheses(size_t count) {
  // Built directly rather than parsed, so the tree's depth is exactly count wrappers above one
  // literal.
  Expression expression = Literal{"1", {}, LiteralKind::Number};
  for (size_t i = 0; i < count; ++i) {
    // Each wrapper takes ownership of the tree built so far, one level per pass.
    expression = Parenthesized{std::make_shared<Expression>(std::move(expression)), {}};
  }
  return expression;
}

// The limit counts from the starting depth: at top level 63 wrappers fold and 64 do not; starting
// from depth 1 the edge moves down one, to 62 and 63.
TEST(Interpreter, DepthLimitCountsParentheses) {
  const EvalContext none;
  EXPECT_EQ(describe(evaluate_top_level(nested_parentheses(63), none)), "1");
  EXPECT_EQ(describe(evaluate_top_level(nested_parentheses(64), none)), "Unknown");
  EvalGuard guard;
  EXPECT_EQ(describe(evaluate_expression(nested_parentheses(62), 1, none, guard, false)), "1");
  EXPECT_EQ(describe(evaluate_expression(nested_parentheses(63), 1, none, guard, false)),
            "Unknown");
}

// B and C refer to each other, M chains A and N, NoValue has no initializer, and Huge does not fit
// an Integer. P1 shadows N with a local constant, P3 has a parameter N, and P4 declares Z in both
// branches of an If that depends on the variable V.
constexpr std::string_view kConstants =
    "Const A = 5\n"
    "Const B = C\n"
    "Const C = B\n"
    "Const N = 4\n"
    "Const F As Boolean = \"TRUE\"\n"
    "Const S As String = 5\n"
    "Const L = Len(\"ab\")\n"
    "Const X As Integer = True\n"
    "Const E As Integer = Empty\n"
    "Const D As Date = 5\n"
    "Const T% = True\n"
    "Const Y As Byte = True\n"
    "Const G As Long = \"1\"\n"
    "Const H As Variant = True\n"
    "Const U As Boolean = 2\n"
    "Const M = A * 2 + N\n"
    "Const Q As Object = 1\n"
    "Const NoValue\n"
    "Dim V As Long\n"
    "Enum Sizes\n  Huge = 40000\n  Small = -5\nEnd Enum\n"
    "Sub P1()\n  Const N = 3\n  Const K = N + A\nEnd Sub\n"
    "Sub P2()\nEnd Sub\n"
    "Sub P3(N)\nEnd Sub\n"
    "Sub P4()\n  If V Then\n    Const Z = 1\n  Else\n    Const Z = 2\n  End If\n"
    "  Dim W As Long\nEnd Sub\n"
    "Function Fn()\nEnd Function\n";

TEST(Interpreter, ConstantsEnumMembersAndScopes) {
  // Module2 declares a variable named vbTextCompare, which hides the built-in constant there;
  // Module1 and Module3 still read 1, in any case and with a type character.
  auto project = interpreted({
      module_unit("Module1", kConstants),
      module_unit("Module2", "Dim vbTextCompare As Long\nSub Q()\nEnd Sub\n"),
      module_unit("Module3", "Sub R()\nEnd Sub\n"),
  });
  // An empty procedure name asks for module scope.
  struct ScopedCase {
    const char* module;
    const char* procedure;
    const char* text;
    const char* value;
  };
  // M = A * 2 + N = 5 * 2 + 4 = 14. In P1 the local N = 3 shadows the module's 4, so K = 3 + 5 =
  // 8. The B/C cycle stays Unknown, P3's parameter hides N, and a Z declared in both branches is
  // Unknown. Module3 does not see Module1's constants. Of the typed constants, X = True gives -1,
  // E = Empty gives 0, D = 5 is January 4, 1900, and Y, G and Q stay Unknown.
  const std::vector<ScopedCase> cases = {
      {"Module1", "P2", "A = 5", "true"},
      {"Module1", "P2", "M", "14"},
      {"Module1", "P2", "B", "Unknown"},
      {"Module1", "P2", "C + 1", "Unknown"},
      {"Module1", "P1", "N", "3"},
      {"Module1", "P1", "K", "8"},
      {"Module1", "P2", "N", "4"},
      {"Module1", "", "N", "4"},
      {"Module3", "R", "N", "Unknown"},
      {"Module3", "R", "A", "Unknown"},
      {"Module1", "P3", "N", "Unknown"},
      {"Module1", "P4", "Z", "Unknown"},
      {"Module1", "P4", "W", "Unknown"},
      {"Module1", "P4", "V", "Unknown"},
      {"Module1", "Fn", "Fn", "Unknown"},
      {"Module1", "P2", "Huge", "Unknown"},
      {"Module1", "P2", "Small", "-5"},
      {"Module1", "P2", "F", "true"},
      {"Module1", "P2", "S", "Unknown"},
      {"Module1", "P2", "L", "Unknown"},
      {"Module1", "P2", "NoValue", "Unknown"},
      // Declared types convert the value as VBA does.
      {"Module1", "P2", "X", "-1"},
      {"Module1", "P2", "E", "0"},
      {"Module1", "P2", "D", "CDate(5)"},
      {"Module1", "P2", "D = #January 4, 1900#", "true"},
      {"Module1", "P2", "T", "-1"},
      {"Module1", "P2", "Y", "Unknown"},
      {"Module1", "P2", "G", "Unknown"},
      {"Module1", "P2", "H", "true"},
      {"Module1", "P2", "U", "true"},
      {"Module1", "P2", "Q", "Unknown"},
      {"Module1", "P2", "vbTextCompare", "1"},
      {"Module1", "P2", "VbTextCompare%", "1"},
      {"Module3", "R", "vbTextCompare", "1"},
      {"Module2", "Q", "vbTextCompare", "Unknown"},
      {"Module1", "P2", "vbCr", "Unknown"},
      {"Module1", "P2", "Module1", "Unknown"},
  };
  for (const ScopedCase& c : cases) {
    const EvalContext context = project->context(c.module, c.procedure);
    // ASSERT rather than EXPECT: without a module the evaluation would run without the scope the
    // case names.
    ASSERT_NE(context.module, nullptr) << c.module;
    EXPECT_EQ(value_of(context, c.text), c.value) << c.module << "." << c.procedure << ": " << c.text;
  }
}

// The project is named VbBoolean and a module is named Vbnull, each spelling a built-in constant
// in different case.
TEST(Interpreter, VbConstantsNeedAUniqueModuleAndNoUserName) {
  // Without a project the name falls through to the declarations.
  auto project = interpreted({module_unit("Module1", "Sub P()\nEnd Sub\n"),
                              module_unit("Vbnull", "Sub Q()\nEnd Sub\n")},
                             {}, {}, std::string("VbBoolean"));
  EvalContext context = project->context("Module1", "P");
  EXPECT_EQ(value_of(context, "vbString"), "8");
  // A module or the project named like the constant hides it.
  EXPECT_EQ(value_of(context, "vbNull"), "Unknown");
  // The project name VbBoolean hides vbBoolean despite the different case.
  EXPECT_EQ(value_of(context, "vbBoolean"), "Unknown");
  // Once the project is removed from the context, even vbString no longer folds.
  context.project = nullptr;
  EXPECT_EQ(value_of(context, "vbString"), "Unknown");

  // Two modules whose names differ only in case leave no unique module, so vbString does not fold
  // there either.
  auto twins = interpreted({module_unit("Module1", "Sub P()\nEnd Sub\n"),
                            module_unit("module1", "Sub Q()\nEnd Sub\n")});
  EXPECT_EQ(value_of(twins->context("Module1", "P"), "vbString"), "Unknown");
}

// After a cycle the evaluation returns no value and the guard's keys set is empty again, for the
// cycle through two constants, a self reference, a local self reference, and a sum that holds a
// cycle.
TEST(Interpreter, CyclesLeaveTheGuardEmpty) {
  auto project = interpreted({module_unit(
      "Module1",
      "Const B = C\nConst C = B\nConst Self = Self + 1\nConst Ok = 1\n"
      "Sub P()\n  Const Loc = Loc\nEnd Sub\n")});
  const EvalContext context = project->context("Module1", "P");
  for (const char* text : {"B", "C", "Self", "Loc", "Ok + B"}) {
    EvalGuard guard;
    EXPECT_FALSE(evaluate_expression(parsed(text), 0, context, guard, false)) << text;
    EXPECT_TRUE(guard.keys.empty()) << text;
  }
}

TEST(Interpreter, ParameterConstants) {
  auto project = interpreted({module_unit(
      "Module1", "Const N = 4\nConst Twice = N * 2\nSub P(N, a, b)\nEnd Sub\n")});
  // A parameter N hides the module's N = 4.
  EvalContext context = project->context("Module1", "P");
  ParameterConstantMap map;
  // n is bound to 3, while a and b are bound to each other, b through parentheses.
  map["n"] = std::make_shared<Expression>(parsed("3"));
  map["a"] = std::make_shared<Expression>(parsed("b"));
  map["b"] = std::make_shared<Expression>(parsed("(a)"));
  EXPECT_EQ(value_of(context, "N"), "Unknown");
  context.parameter_constants = &map;
  // The map key "n" matches N and n% alike: N + 1 = 3 + 1 = 4.
  EXPECT_EQ(value_of(context, "N + 1"), "4");
  EXPECT_EQ(value_of(context, "n%"), "3");
  // A module constant's initializer is read in module scope, where the
  // parameter and its binding are hidden.
  EXPECT_EQ(value_of(context, "Twice"), "8");
  // a and b stand for each other: substitution runs into the depth limit.
  EXPECT_EQ(value_of(context, "a"), "Unknown");

  const Expression a = parsed("a");
  // resolve_parameter_alias follows a chain of parameter bindings and returns a reference to the
  // expression where the walk stops.
  const Expression& reached = resolve_parameter_alias(a, &map, false);
  // a -> b -> (a) -> a, which was met: the walk stops on b's expression.
  EXPECT_EQ(&reached, map["b"]->get_if<Parenthesized>()->inner.get());
  // In module scope no parameter is bound, so the same expression comes back.
  EXPECT_EQ(&resolve_parameter_alias(a, &map, true), &a);
  const Expression wrapped = parsed("((n))");
  // Parentheses around a bound name are unwrapped before the lookup, so ((n)) reaches n's bound
  // expression.
  EXPECT_EQ(&resolve_parameter_alias(wrapped, &map, false), map["n"].get());
  // Without a map the parentheses are still unwrapped, down to the identifier.
  EXPECT_TRUE(resolve_parameter_alias(wrapped, nullptr, false).is<Identifier>());
  // The lookup key ignores case and a type character; a null map finds nothing.
  EXPECT_EQ(lookup_parameter_constant(&map, "N&"), map["n"].get());
  EXPECT_EQ(lookup_parameter_constant(nullptr, "n"), nullptr);
}

TEST(Interpreter, LookupHelpers) {
  // A call counts wherever it sits, under operators or inside a member chain; a plain member
  // access or a TypeOf test has none.
  EXPECT_TRUE(expression_contains_call(parsed("1 + (Not -f(2))")));
  EXPECT_TRUE(expression_contains_call(parsed("a.b(1).c")));
  EXPECT_FALSE(expression_contains_call(parsed("1 + (Not -a.b)")));
  EXPECT_FALSE(expression_contains_call(parsed("TypeOf x Is Y")));

  auto project = interpreted({module_unit(
      "Module1",
      "Sub P(x, Optional y$)\n  Dim a As Long, b\n  If a Then\n    Const A = 1\n  End If\n"
      "  ReDim b(3)\nEnd Sub\n")});
  const Procedure& p = *project->procedure("Module1", "P");
  std::vector<const Declaration*> found;
  // Both the Dim a and the Const A inside the If match, in source order, since the name is
  // compared without case.
  collect_local_declarations(p.statements, "a", found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->kind, "variable");
  EXPECT_EQ(found[1]->kind, "constant");
  found.clear();
  // b matches two declarations in P: its Dim and its ReDim.
  collect_local_declarations(p.statements, "b", found);
  EXPECT_EQ(found.size(), 2u);
  // Y finds the Optional y$ parameter despite the case and the type character.
  EXPECT_EQ(find_parameter_by_key(p.parameters, "Y"), &p.parameters[1]);
  EXPECT_EQ(find_parameter_by_key(p.parameters, "z"), nullptr);
  // The project's index gives the same declarations as the walk.
  const EvalContext context = project->context("Module1", "P");
  // The count must match the walk above.
  EXPECT_EQ(context_local_declarations(context, "a").size(), 2u);
}

TEST(Interpreter, ModuleLookupsByKey) {
  // Module1 and module1 share a normalized name, while Other's name is unique.
  auto project = interpreted({module_unit("Module1", ""), module_unit("Other", ""),
                              module_unit("module1", "")});
  const ProjectIndex& index = project->project->index;
  const Module& first = project->project->modules[0];
  // first has a twin, so there is no unique index for it.
  EXPECT_FALSE(find_unique_module_index(index, first));
  EXPECT_EQ(find_unique_module_index(index, project->project->modules[1]), 1u);
  // The cursor walks the modules with first's normalized name in order: index 0, then 2, then
  // nothing.
  ModuleCursor cursor;
  EXPECT_EQ(position_by_normalized_name(index, cursor, first), 0u);
  EXPECT_EQ(position_by_normalized_name(index, cursor, first), 2u);
  EXPECT_FALSE(position_by_normalized_name(index, cursor, first));
}

// Modules whose constants form chains, each evaluated with and without the
// remembered values: the answers must agree.
TEST(Interpreter, RememberedConstantsGiveTheSameAnswers) {
  // C is a chain of sums, D repeats through deep parentheses, X0 to X3 form a cycle, Y1 depends on
  // the variable V, S joins strings, and P's locals build on its parameter p1.
  auto project = interpreted({
      module_unit("Chains",
                  "Const C0 = 1\n"
                  "Const C1 = C0 + (C0 + (C0 * 2))\n"
                  "Const C2 = C1 + (C1 + ((C1)))\n"
                  "Const C3 = C2 - (C2 - (C2 - C1))\n"
                  "Const D0 = ((((((((((((((((((((1))))))))))))))))))))\n"
                  "Const D1 = (((((((((((((((((((D0)))))))))))))))))))\n"
                  "Const D2 = D1 + ((((((((((((((((((D1))))))))))))))))))\n"
                  "Const D3 = D2 + (((((((((((((D2)))))))))))))\n"
                  "Const X0 = X3\n"
                  "Const X1 = X0 + X0\n"
                  "Const X2 = X1 + X1\n"
                  "Const X3 = X2 + X2\n"
                  "Const Y1 = C1 + V\n"
                  "Const Y2 = C2 + Y1\n"
                  "Const S1 As String = \"a\"\n"
                  "Const S2 = S1 & S1 & (S1)\n"
                  "Const S3 = S2 & (S2 & S1)\n"
                  "Dim V As Long\n"
                  "Sub P(p1)\n  Const L1 = C2 + p1\n  Const L2 = L1 + (L1 + C3)\nEnd Sub\n"),
  });
  const EvalContext context = project->context("Chains", "P");
  ParameterConstantMap map;
  // Binding p1 to C1 lets P's local constants fold in the bound context.
  map["p1"] = std::make_shared<Expression>(parsed("C1"));
  EvalContext bound = context;
  bound.parameter_constants = &map;
  const std::vector<const char*> texts = {
      "C3",      "C3 + (C2 + C3)", "D1", "D2", "D3", "(((((((((((((((((((((D3)))))))))))))))))))))",
      "X1",      "X3 + C1",        "Y2", "S3", "L2", "L2 + (L1 + (L2))",
      "C3 = 8",  "C1 + (C2 + (C3 + (D2 + (D3 + (C1 + (C2 + (C3 + (D3)))))))) > 0"};
  size_t known = 0;
  for (const EvalContext* c : std::vector<const EvalContext*>{&context, &bound}) {
    for (const char* text : texts) {
      EvalGuard remembering;
      EvalGuard plain;
      // plain turns remembering off, while remembering keeps the guard's default.
      plain.remember_constants = false;
      const Expression expression = parsed(text);
      const MaybeConstValue with = evaluate_expression(expression, 0, *c, remembering, false);
      const MaybeConstValue without = evaluate_expression(expression, 0, *c, plain, false);
      EXPECT_EQ(describe(with), describe(without)) << text;
      // With remembering off, no constant value is kept in the guard.
      EXPECT_TRUE(plain.known_constants.empty());
      if (with) ++known;
    }
  }
  // The chains are meant to mix known values, cycles and depth cuts.
  EXPECT_GT(known, 8u);
  // Some text must fail in some context, so fewer than every evaluation of both contexts folds.
  EXPECT_LT(known, 2 * texts.size());
  // C0 = 1, C1 = 1 + (1 + 2) = 4, C2 = 4 + 4 + 4 = 12, C3 = 12 - (12 - (12 - 4)) = 8.
  EXPECT_EQ(value_of(context, "C3"), "8");
  // With p1 = C1 = 4: L1 = 12 + 4 = 16 and L2 = 16 + (16 + 8) = 40.
  EXPECT_EQ(value_of(bound, "L2"), "40");
}

}  // namespace
