/*
 * Exercises the ReDim and Erase target checks, the ReDim Preserve comparison, bound comparison and
 * declaration look-up on small analyzed VBA projects. redim_findings runs, for each procedure of
 * the first module, the target checks and then the Preserve check with a fresh memory. Table cases
 * compare the described diagnostics in order and stream the failing text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_declcheck.h"
#include "testing/test_project.h"
#include "types/declcheck.h"

namespace {

using test_declcheck::describe;
using test_project::analyzed;

// The ReDim target checks, then the ReDim Preserve check, of every
// procedure of a standard module.
std::vector<Diagnostic> redim_findings(const std::string& text) {
  // Other.bas declares a Public fixed array far, which these checks do not look up from Module1,
  // so ReDim far(6) there draws no VBA2072.
  auto project = analyzed({{"Module1.bas", text}, {"Other.bas", "Public far(5) As Long\n"}});
  std::vector<Diagnostic> diagnostics;
  for (const Procedure& procedure : project->modules.at(0).procedures) {
    check_redim_targets(project->index, 0, procedure, procedure.statements, diagnostics);
    // A fresh memory per procedure; a procedure's target findings come before its Preserve
    // findings.
    ReDimMemory memory;
    check_redim_preserve(project->index, 0, procedure, procedure.statements, memory, diagnostics);
  }
  return diagnostics;
}

TEST(ReDimChecks, Targets) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // The no-finding case covers an untyped parameter, a Variant, a dynamic local, an array
  // parameter, a bracketed name, another module's name and an unresolved one; Erase of the fixed
  // module array m passes while ReDim of it does not.
  const Case cases[] = {
      {"Sub S()\nDim a(10)\nReDim a(20)\nEnd Sub",
       {"VBA2072 error: ReDim target 'a' is declared as a fixed-size array"}},
      {"Dim m(3)\nSub S()\nReDim m(5)\nErase m\nEnd Sub",
       {"VBA2072 error: ReDim target 'm' is declared as a fixed-size array"}},
      {"Sub S()\nDim s As String\nReDim s(5)\nEnd Sub",
       {"VBA2073 error: ReDim target 's' is declared as a non-array, non-Variant value"}},
      {"Sub S()\nConst C = 1\nErase C\nEnd Sub",
       {"VBA2073 error: Erase target 'C' is declared as a non-array, non-Variant value"}},
      {"Sub S(n As Long)\nErase n\nEnd Sub",
       {"VBA2073 error: Erase target 'n' is declared as a non-array, non-Variant value"}},
      {"Sub S(ParamArray p())\nReDim p(5)\nEnd Sub",
       {"VBA2074 error: ReDim cannot target ParamArray 'p'"}},
      {"Sub S(v, a() As Long)\nDim w As Variant, d() As Long\n"
       "ReDim v(5)\nReDim w(5)\nReDim d(5)\nReDim a(5)\nReDim [d](6)\nErase d, far, nowhere\n"
       "ReDim far(6)\nEnd Sub",
       {}},
      {"Sub S()\nIf x Then\n  ReDim x(5) As New Widget\nEnd If\nEnd Sub",
       {"VBA2075 error: ReDim target 'x' cannot use an As New type clause"}},
      {"Sub S()\nDim s As String\nReDim s(2) As new Widget\nEnd Sub",
       {"VBA2075 error: ReDim target 's' cannot use an As New type clause",
        "VBA2073 error: ReDim target 's' is declared as a non-array, non-Variant value"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(redim_findings(std::string(c.text) + "\n")), c.expected) << c.text;
  }
}

TEST(ReDimChecks, PreserveAgainstThePrecedingReDim) {
  // Message tails after the quoted name; each case prefixes the code and 'a or 'b.
  const std::string kConstant =
      "' changes a lower bound or non-final upper bound has a different integer constant; it "
      "would raise Error 9 if the preceding ReDim succeeded and this statement executes";
  const std::string kTextual =
      "' changes a lower bound or non-final upper-bound expression differs textually; value "
      "equivalence is not proven; it may raise Error 9 if the preceding ReDim succeeded, this "
      "statement executes, and the evaluated bounds differ";
  const std::string kCount =
      "VBA2076 warning: ReDim Preserve for 'a' changes the dimension count from 1 to 2; it would "
      "raise Error 9 if the preceding ReDim succeeded and this statement executes";
  struct Case {
    const char* body;
    std::vector<std::string> expected;
  };
  // Covers agreeing bounds, one report per record, normalization and folding, an omitted lower
  // bound against a written 1, the statements that drop records, and branches and loops starting
  // empty; after the loop, Preserve a(5) has no record and raises nothing.
  const Case cases[] = {
      {"ReDim a(5)\nReDim Preserve a(10)", {}},
      {"ReDim a(5, 5)\nReDim Preserve a(6, 5)", {"VBA2076 warning: ReDim Preserve for 'a" + kConstant}},
      {"ReDim a(5, 5)\nReDim Preserve a(6, 5)\nReDim Preserve a(7, 5)",
       {"VBA2076 warning: ReDim Preserve for 'a" + kConstant}},
      {"ReDim a(5, 5)\nReDim Preserve a(5, 5)\nReDim Preserve a(5, 9)\nReDim Preserve a(6, 9)",
       {"VBA2076 warning: ReDim Preserve for 'a" + kConstant}},
      {"ReDim a(n, 5)\nReDim Preserve a(m, 5)", {"VBA2076 warning: ReDim Preserve for 'a" + kTextual}},
      {"ReDim a(N + 1, 5)\nReDim Preserve a(n+1, 5)", {}},
      {"ReDim a(&H10, 5)\nReDim Preserve a(16, 5)", {}},
      {"ReDim a(5)\nReDim Preserve a(5, 5)", {kCount}},
      {"ReDim a(1 To 5)\nReDim Preserve a(10)", {"VBA2076 warning: ReDim Preserve for 'a" + kConstant}},
      {"ReDim a(0 To 5)\nReDim Preserve A(10)", {}},
      {"ReDim a(5)\nx = 1\nReDim Preserve a(6, 6)", {}},
      {"ReDim a(5)\nFoo\nReDim Preserve a(6, 6)", {}},
      {"ReDim a(5)\nErase a\nReDim Preserve a(6, 6)", {}},
      {"ReDim a(5)\nErase b\nReDim Preserve a(6, 6)", {kCount}},
      {"ReDim a(5)\nErase b(1)\nReDim Preserve a(6, 6)", {}},
      {"ReDim a(5)\nIf x Then\n  ReDim Preserve a(5, 5)\nEnd If", {}},
      {"If x Then\n  ReDim a(5)\n  ReDim Preserve a(5, 5)\nElse\n  ReDim Preserve a(5, 5)\nEnd If",
       {kCount}},
      {"Select Case x\n  Case 1\n    ReDim a(5)\n    ReDim Preserve a(5, 5)\nEnd Select", {kCount}},
      {"For i = 1 To 2\n  ReDim a(5)\n  ReDim Preserve a(5, 5)\nNext\nReDim Preserve a(5)", {kCount}},
      {"If x Then ReDim a(5): ReDim Preserve a(5, 5)", {kCount}},
      {"ReDim a(5), b(5, 5)\nReDim Preserve b(6, 5), a(7)",
       {"VBA2076 warning: ReDim Preserve for 'b" + kConstant}},
      {"ReDim x(5) As New Widget\nReDim Preserve x(5, 5)",
       {"VBA2075 error: ReDim target 'x' cannot use an As New type clause"}},
      {"Dim s As String\nReDim a(5)\nReDim s(5)\nReDim Preserve a(5, 5)",
       {"VBA2073 error: ReDim target 's' is declared as a non-array, non-Variant value", kCount}},
  };
  for (const Case& c : cases) {
    // Wrapping each body in Sub S makes its statements one procedure.
    EXPECT_EQ(describe(redim_findings("Sub S()\n" + std::string(c.body) + "\nEnd Sub\n")),
              c.expected)
        << c.body;
  }
  // With Option Base 1 a missing lower bound is 1.
  EXPECT_TRUE(
      redim_findings("Option Base 1\nSub S()\nReDim a(1 To 5)\nReDim Preserve a(10)\nEnd Sub\n")
          .empty());
}

TEST(ReDimChecks, VBA2076StandsAtTheStatement) {
  std::vector<Diagnostic> diagnostics =
      redim_findings("Sub S()\n  ReDim a(5, 5)\n  ReDim Preserve b(1), a(6, 5)\nEnd Sub\n");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].line, 3u);
  EXPECT_EQ(diagnostics[0].column, 3u);
  EXPECT_EQ(diagnostics[0].source, "Module1.bas");
}

TEST(ReDimChecks, BoundComparison) {
  struct Case {
    std::optional<std::string> a;
    std::optional<std::string> b;
    BoundComparison expected;
  };
  // long_a holds 141 tokens, so the differing final constants fall past the 128-token cap and the
  // normalized texts are equal.
  std::string long_a = "1";
  for (int i = 0; i < 70; ++i) long_a += " + 1";
  const Case cases[] = {
      {std::nullopt, "5", BoundComparison::undetermined},
      {" ", "5", BoundComparison::undetermined},
      {"5", "5", BoundComparison::same},
      {"N  +  1", "n+1", BoundComparison::same},
      {"3", "1 + 2", BoundComparison::same},
      {"5", "6", BoundComparison::different_constant},
      {"32767 + 1", "0", BoundComparison::differs_textually},  // overflow does not fold
      {"n", "m", BoundComparison::differs_textually},
      {"n", "5", BoundComparison::differs_textually},
      // Only the first 128 tokens are compared.
      {long_a + " + 2", long_a + " + 3", BoundComparison::same},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_bound_expressions(c.a, c.b), c.expected)
        << c.a.value_or("none") << " / " << c.b.value_or("none");
  }
  // The brackets and the line continuation leave nothing behind and spacing collapses to single
  // spaces.
  EXPECT_EQ(normalized_expression_text("A(1,  B) _\n + [C d]").value_or("none"), "a ( 1 , b ) + c d");
  EXPECT_FALSE(normalized_expression_text("' only a comment"));
}

TEST(ReDimChecks, SignificantNamesAndFacts) {
  EXPECT_EQ(tokenize_significant(" arr ").value_or("none"), "arr");
  EXPECT_EQ(tokenize_significant("[my arr]").value_or("none"), "my arr");
  EXPECT_EQ(tokenize_significant("a$").value_or("none"), "a$");
  // A dotted name or a number is not a single identifier token.
  EXPECT_FALSE(tokenize_significant("a.b"));
  EXPECT_FALSE(tokenize_significant("5"));
  EXPECT_FALSE(tokenize_significant(""));

  // The procedure declares a Variant parameter, a DefInt-typed one, an array parameter, a
  // ParamArray, a dynamic Variant array, a $-suffixed name and a Static fixed array; the module
  // adds a fixed Public array and a Const.
  auto project = analyzed({{"Module1.bas",
                            "DefInt I\nPublic m(2) As Long\nConst K = 1\n"
                            "Sub S(ByVal v, i, p() As Long, ParamArray rest())\n"
                            "  Dim d() As Variant, s$\n  Static fixed(1 To 3)\nEnd Sub\n"}});
  const Procedure& s = project->modules.at(0).procedures.at(0);
  // Lists the set flags in a fixed order, or "not found".
  auto facts = [&](std::string_view name) {
    const DeclarationFacts f = resolve_variable_declaration(project->index, 0, s, name);
    if (!f.found) return std::string("not found");
    std::string out;
    for (auto [flag, text] : {std::pair{f.array, "array"}, {f.fixed_size, "fixed"},
                              {f.variant, "variant"}, {f.type_known, "typed"},
                              {f.param_array, "paramarray"}, {f.constant, "constant"}}) {
      if (flag) out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
  };
  EXPECT_EQ(facts("v"), "variant typed");
  EXPECT_EQ(facts("I"), "typed");  // DefInt
  EXPECT_EQ(facts("p"), "array typed");
  // The ParamArray has no As clause yet counts as a typed Variant.
  EXPECT_EQ(facts("rest"), "array variant typed paramarray");
  EXPECT_EQ(facts("D"), "array variant typed");
  EXPECT_EQ(facts("s"), "typed");
  // The Static array with no As clause counts as a fixed Variant array.
  EXPECT_EQ(facts("fixed"), "array fixed variant typed");
  EXPECT_EQ(facts("m"), "array fixed typed");
  // An untyped Const has only its constant flag, with no known type.
  EXPECT_EQ(facts("K"), "constant");
  EXPECT_EQ(facts("nowhere"), "not found");
}

}  // namespace
