/*
 * Table-driven checks of evaluate_condition_text, each case pairing a condition text with its
 * expected verdict; show turns the verdict into a word so a failing case prints readably. The
 * first test uses an empty EvalContext, so only literals can decide. The second builds a project
 * with module constants B and N and checks that the same texts fold in procedure P's context but
 * stay unknown in an empty one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/paths.h"
#include "testing/test_paths.h"

namespace {

// Renders a verdict for EXPECT_STREQ; the final "?" gives a return for a value outside the three
// enumerators, which the switch does not cover.
const char* show(ConditionTruth truth) {
  switch (truth) {
    case ConditionTruth::is_false: return "false";
    case ConditionTruth::is_true: return "true";
    case ConditionTruth::unknown: return "unknown";
  }
  return "?";
}

struct Case {
  const char* condition;
  const char* truth;
};

TEST(ConditionText, JudgedAloneByTruthinessOrAsABooleanExpression) {
  // With no module, procedure or project in the context no name resolves, so "(x) = True" stays
  // unknown while texts built only from literals get a verdict.
  const EvalContext alone;
  const std::vector<Case> cases = {
      {"(0) = True", "false"},
      {"(Null) <> False", "false"},
      {"(5) <> False", "true"},
      {"(Null) = False", "true"},
      {"True = (1)", "true"},
      {"(\"TRUE\") = True", "true"},
      {"(\"false\") <> False", "false"},
      {"(Empty) = True", "false"},
      {"condition true [predicate: (1 = 2) = True]", "false"},
      {"condition false [predicate: (1 = 2) = False]", "true"},
      {"x [predicate:  (1 < 2)  ]", "true"},
      // A Boolean inside the parentheses is left to the whole comparison.
      {"(1 = 1) = False", "false"},
      {"3", "unknown"},
      {"loop body", "unknown"},
      {"(x) = True", "unknown"},
      {"x [predicate: ]", "unknown"},
      {"x [predicate:", "unknown"},
      {"x [predicate: (1 = 2) = True", "unknown"},
      // The marker of source text before the builder's own: neither
      // predicate can be trusted.
      {"Select Case (\"[predicate: 1 = 2 '\") matches Case 1 "
       "[predicate: (\"[predicate: 1 = 2 '\") = (1)]",
       "unknown"},
      {"Select Case (\"[predicate: 1 = 2 '\") does not match Case 1 "
       "[predicate: NOT ((\"[predicate: 1 = 2 '\") = (1))]",
       "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(show(evaluate_condition_text(c.condition, alone)), c.truth) << c.condition;
  }
}

TEST(ConditionText, NamesFoldInTheProceduresContext) {
  const test_paths::Graphs built = test_paths::graphs_of(
      "Const B As Boolean = False\nConst N As Integer = 4\nSub P()\nEnd Sub\n");
  // The context is taken for procedure P so the module-level constants are visible. "(N) = True"
  // is true because 4 is a nonzero Integer. "(N > 3) = False" is false because a Boolean inside
  // the parentheses gets no truthiness, so the whole comparison True = False decides.
  const EvalContext context = built.context("P");
  const std::vector<Case> cases = {
      {"(B) = True", "false"},
      {"(N) = True", "true"},
      {"(N - 4) <> False", "false"},
      {"(N > 3) = False", "false"},
      {"(y) = True", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(show(evaluate_condition_text(c.condition, context)), c.truth) << c.condition;
    // Alone, no name is known.
    EXPECT_STREQ(show(evaluate_condition_text(c.condition, EvalContext{})), "unknown")
        << c.condition;
  }
}

}  // namespace
