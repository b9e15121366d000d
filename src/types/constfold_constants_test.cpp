/*
 * Tests the constant lookups and folds of constfold by building small projects from source units
 * with test_project::analyzed and comparing printed results with expected text, where "none" means
 * no value. The helpers `resolved`, `floating` and `size_of` each start from a fresh state, so the
 * reference budget and cycle chains of one case never carry into the next. Generated Const chains
 * and balanced sums land just on and just past the hop, depth and budget limits, so each limit is
 * checked from both sides.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "testing/test_project.h"
#include "types/constfold.h"

namespace {

using test_project::analyzed;
using test_project::Project;

using test_project::show;

std::string show(const std::optional<double>& value) {
  if (!value) return "none";
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *value).ptr);
}

// Units named "<module>.bas" (or .cls) with the lines joined.
std::unique_ptr<Project> project_of(
    std::initializer_list<std::pair<const char*, std::string>> units) {
  std::vector<SourceUnit> list;
  for (const auto& [name, text] : units) list.push_back(SourceUnit{name, text});
  return analyzed(std::move(list));
}

// The text evaluated by the resolving integer evaluator in module `module`.
std::string resolved(const Project& project, std::string_view module, const std::string& text) {
  // "unparsed" keeps a parser failure apart from the evaluator's "none".
  std::optional<Expression> e = parse_expression_text(text);
  if (!e) return "unparsed";
  ConstantResolutionState state;
  // Hops start at 0 in the named module, with a fresh state per call.
  const ConstantEvaluationContext context{state, project.index, project.module_named(module), 0};
  return show(eval_integer_constant_resolved(*e, 0, context));
}

std::string floating(const Project& project, std::string_view module, const std::string& text) {
  std::optional<Expression> e = parse_expression_text(text);
  if (!e) return "unparsed";
  ConstantResolutionState state;
  return show(eval_float_constant(project.index, project.module_named(module), *e, state));
}

// "C1 = C2", "C2 = C3", ... "Cn = 1" as Const lines.
std::string constant_chain(size_t length) {
  // For length 3 this gives "Const C1 = C2", "Const C2 = C3", "Const C3 = 1"; C1 is the head the
  // tests evaluate.
  std::string text;
  for (size_t i = 1; i < length; ++i) {
    text += "Const C" + std::to_string(i) + " = C" + std::to_string(i + 1) + "\n";
  }
  text += "Const C" + std::to_string(length) + " = 1\n";
  return text;
}

// `count` copies of `name` summed as a balanced tree, so the nesting stays
// shallow.
std::string balanced_sum(const std::string& name, size_t count) {
  // For count 3 this gives "(A + (A + A))"; nesting grows as log2 of the count, so 512 references
  // need only about 9 levels.
  if (count == 1) return name;
  return "(" + balanced_sum(name, count / 2) + " + " + balanced_sum(name, count - count / 2) + ")";
}

TEST(ConstantReference, ConstantsOfTheModuleAndPublicOnesElsewhere) {
  struct Case {
    std::vector<std::pair<const char*, std::string>> units;  // the first is evaluated in
    std::string text;
    const char* expected;
  };
  // Chains of 63 and 64 sit on either side of the hop limit, sums of 512 and 513 references on
  // either side of the budget; Dim A and Sub A shadow the constant, and the class module C is
  // never searched.
  const std::vector<Case> cases = {
      {{{"M.bas", "Const A = 5\n"}}, "A + 1", "Integer 6"},
      {{{"M.bas", ""}, {"P.bas", "Public Const A = 5\n"}}, "A + 1", "Integer 6"},
      {{{"M.bas", ""}, {"P.bas", "Global Const A& = 5\n"}}, "A + 1", "Long 6"},
      {{{"M.bas", ""}, {"P.bas", "Private Const A = 5\n"}}, "A + 1", "none"},
      {{{"M.bas", ""}, {"C.cls", "Public Const A = 5\n"}}, "A", "none"},
      {{{"M.bas", "Const A = 5\nDim A\n"}}, "A", "none"},
      {{{"M.bas", "Const A = 5\nSub A()\nEnd Sub\n"}}, "A", "none"},
      {{{"M.bas", ""}, {"P.bas", "Public Const A = 5\n"}, {"Q.bas", "Public Const A = 6\n"}},
       "A", "none"},
      {{{"M.bas", ""},
        {"P.bas", "Public Const A = 5\n"},
        {"Q.bas", "Public Enum E\nA\nEnd Enum\n"}},
       "A",
       "none"},
      {{{"M.bas", "Private Const A = 5\n"}}, "M.A", "Integer 5"},
      {{{"M.bas", ""}, {"P.bas", "Private Const A = 5\n"}}, "P.A", "none"},
      {{{"M.bas", ""}, {"P.bas", "Public Const A = 5\n"}}, "P.A", "Integer 5"},
      {{{"M.bas", ""}, {"C.cls", "Public Const A = 5\n"}}, "C.A", "none"},
      {{{"M.bas", "Const A = 5\nEnum A\nX\nEnd Enum\n"}}, "M.A", "none"},
      {{{"M.bas", "Const A = B\nConst B = A\n"}}, "A", "none"},
      {{{"M.bas", constant_chain(63)}}, "C1", "Integer 1"},
      {{{"M.bas", constant_chain(64)}}, "C1", "none"},
      {{{"M.bas", "Const F = True\n"}}, "F", "Integer -1"},
      {{{"M.bas", "Const G% = 40000\n"}}, "G", "none"},
      {{{"M.bas", "Const B As Byte = 200\n"}}, "B", "Byte 200"},
      {{{"M.bas", "Const B As Boolean = 7\n"}}, "B", "Integer -1"},
      {{{"M.bas", "Const B As Long = 7\n"}}, "B * 5000", "Long 35000"},
      {{{"M.bas", "Const S As String = 7\n"}}, "S", "none"},
      {{{"M.bas", "Const D As Double = 7\n"}}, "D", "none"},
      {{{"M.bas", "Enum Size\nSmall\nEnd Enum\nConst K As Size = 3\n"}}, "K", "Long 3"},
      {{{"M.bas", "Const A = 1\n"}}, balanced_sum("A", 512), "Integer 512"},
      {{{"M.bas", "Const A = 1\n"}}, balanced_sum("A", 513), "none"},
  };
  for (const Case& c : cases) {
    std::vector<SourceUnit> units;
    for (const auto& [name, text] : c.units) units.push_back(SourceUnit{name, text});
    auto project = analyzed(std::move(units));
    // The failure message shows the text and the first unit's source.
    EXPECT_EQ(resolved(*project, "M", c.text), c.expected) << c.text << " in " << c.units[0].second;
  }
}

TEST(ConstantReference, EnumMembersByNameEnumAndModule) {
  auto project = project_of({
      {"M.bas", "Enum E\nX = 7\nY\nEnd Enum\nEnum F\nX = 9\nEnd Enum\n"},
      {"P.bas", "Public Enum G\nZ = 3\nEnd Enum\nPrivate Enum H\nW = 4\nEnd Enum\n"},
      {"Q.bas", "Private Enum K\nZ = 5\nEnd Enum\n"},
  });
  struct Case {
    const char* text;
    const char* expected;
  };
  // X fails because Enums E and F of M both have X; Z resolves to P's Public Enum G while Q's
  // Private K is ignored; "E.X.Y" has an extra dot and "E!X" is bang access.
  const Case cases[] = {
      {"Y", "Long 8"},        {"X", "none"},       {"E.X", "Long 7"},   {"F.X", "Long 9"},
      {"M.Y", "Long 8"},      {"Z", "Long 3"},     {"G.Z", "Long 3"},   {"P.Z", "Long 3"},
      {"W", "none"},          {"H.W", "none"},     {"P.W", "none"},     {"Q.Z", "none"},
      {"E.X.Y", "none"},      {"E!X", "none"},     {"G.Z + E.X", "Long 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(*project, "M", c.text), c.expected) << c.text;
}

TEST(ConstantReference, MembersWithoutValueAreRecordedAsMissing) {
  // X's initializer is not constant, so neither X nor the following Y gets a stored value.
  auto project = project_of({{"M.bas", "Enum E\nX = Len(s)\nY\nEnd Enum\n"}});
  std::optional<Expression> e = parse_expression_text("Y + E.X");
  ASSERT_TRUE(e);
  std::vector<DeclarationRef> missing;
  ConstantResolutionState state;
  state.missing_enum_values = &missing;
  // Module index 0 is M, the only unit.
  const ConstantEvaluationContext context{state, project->index, 0, 0};
  EXPECT_EQ(show(eval_integer_constant_resolved(*e, 0, context)), "none");
  // Y is read first and stops the evaluation.
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(project->modules[0].declarations[missing[0].declaration].name, "Y");
  // Y's one reference spent a unit (512 to 511) before stopping the evaluation, so E.X was never
  // looked up.
  EXPECT_EQ(state.budget, 511u);
}

TEST(FloatingConstant, LiteralsOperatorsAndReferencedConstants) {
  struct Case {
    const char* declarations;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "1.5D2", "150"},
      {"", "1E39!", "none"},
      {"", "1.23456@", "1.2346"},
      {"", "0.00005@", "none"},
      {"", "30000 + 30000", "none"},
      {"", "30000 + 30000&", "60000"},
      {"", "1 / 0", "none"},
      {"", "1 / 4", "0.25"},
      {"", "2 ^ 0.5", "1.4142135623730951"},
      {"", "7.5 \\ 2", "4"},
      {"", "7.5 Mod 2", "0"},
      {"", "6.5 Mod 4", "2"},
      {"", "-7.5 Mod 2", "0"},
      {"", "(-7) Mod 2", "-1"},
      {"", "-6.5 Mod 4", "-2"},
      {"", "7 \\ 2.5", "none"},
      {"", "7.5 \\ 0.2", "none"},
      {"", "3000000000.5 \\ 2", "none"},
      {"", "1.5 + 1", "2.5"},
      {"", "1.1! * 3!", "3.3000001907348633"},
      {"", "0.00015@ * 1", "none"},
      {"", "\"a\" & 1.5", "none"},
      {"Const Rate As Double = 0.5\n", "10 * Rate", "5"},
      {"Const Rate As Double = 1.5 + 1\n", "10 * Rate", "none"},
      // Without As text a constant has its initializer's type; the operation
      // on it is typed Variant, which nothing here folds.
      {"Const Rate = 0.25\n", "Rate", "0.25"},
      {"Const Rate = 0.25\n", "Rate * 2", "none"},
      {"Const Rate@ = 0.00015\n", "Rate * 2", "none"},
      {"Const Rate! = 0.1\n", "Rate! * 10", "1"},
      {"Const Rate As Long = 7\n", "Rate / 2", "3.5"},
      {"Const Rate As String = 7\n", "Rate / 2", "none"},
      {"Const A As Double = B\nConst B As Double = A\n", "A * 1.5", "none"},
  };
  // Each case gets a fresh single-module project holding its declarations.
  for (const Case& c : cases) {
    auto project = project_of({{"M.bas", c.declarations}});
    EXPECT_EQ(floating(*project, "M", c.text), c.expected) << c.text << " with " << c.declarations;
  }
}

// "C0 = C1 * 1.5", ..., "Cn = 0.5" as Double constants.
std::string double_chain(size_t length) {
  // For length 2: C0 = C1 * 1.5, C1 = C2 * 1.5, C2 = 0.5, so C0 = 0.5 × 1.5² = 1.125.
  std::string text;
  for (size_t k = 0; k < length; ++k) {
    text += "Const C" + std::to_string(k) + " As Double = C" + std::to_string(k + 1) + " * 1.5\n";
  }
  return text + "Const C" + std::to_string(length) + " As Double = 0.5\n";
}

TEST(FloatingConstant, ChainsOfDoubleConstantsEndWithinTheBudget) {
  auto short_chain = project_of({{"M.bas", double_chain(20)}});
  // The expected text goes through the same show, so formatting matches exactly.
  EXPECT_EQ(floating(*short_chain, "M", "C0 * 1"), show(0.5 * std::pow(1.5, 20)));
  // Every constant passed through spends the shared budget: a long chain
  // ends without a value, and without exhausting the stack.
  auto long_chain = project_of({{"M.bas", double_chain(3000)}});
  EXPECT_EQ(floating(*long_chain, "M", "C0 * 1"), "none");
}

const Declaration& declaration_named(const Project& project, std::string_view module,
                                     std::string_view name) {
  const Module& m = project.modules[project.module_named(module)];
  for (const Declaration& d : m.declarations) {
    if (d.name == name) return d;
  }
  // ADD_FAILURE marks the test failed but continues, so the first declaration is returned to keep
  // a reference.
  ADD_FAILURE() << "no declaration " << name;
  return m.declarations.front();
}

std::string size_of(const Project& project, std::string_view module, std::string_view name) {
  // No procedure is passed, so names resolve at module scope only.
  const std::optional<int64_t> value =
      eval_size_constant(project.index, project.module_named(module), nullptr,
                         declaration_named(project, module, name));
  return value ? std::to_string(*value) : "none";
}

TEST(SizeConstant, FoldsThroughReferencedConstantsByDeclaredType) {
  struct Case {
    std::string declarations;
    const char* name;
    const char* expected;
  };
  // X_k = X_(k−1) + X_(k−1), so X8 = 256 and folding it follows 2+4+…+256 = 510 references plus X8
  // itself; with A that is 512 references and value 257, and a second A is the 513th.
  std::string references_512 = "Const A = 1\nConst X0 = 1\n";
  for (int k = 1; k <= 8; ++k) {
    references_512 += "Const X" + std::to_string(k) + " = X" + std::to_string(k - 1) + " + X" +
                      std::to_string(k - 1) + "\n";
  }
  // Chains of 128 and 129 pin the depth limit, 256- and 257-byte initializers the size limit, 2^24
  // and 2^24+1 the Single check; a Double-typed M referenced from N gives none.
  const std::vector<Case> cases = {
      {"Const N = 10\n", "N", "10"},
      {"Const N% = 10\n", "N%", "10"},
      {"Const A = B + B\nConst B = 5\n", "A", "10"},
      {"Const A = B\nConst B = A\n", "A", "none"},
      {"Const N As Byte = 300\n", "N", "none"},
      {"Const N As Boolean = True\n", "N", "-1"},
      {"Const M As Double = 10\nConst N = M * 2\n", "N", "none"},
      {"Const N As Double = 20\n", "N", "20"},
      {"Const N As Single = 16777217\n", "N", "none"},
      {"Const N As Single = 16777216\n", "N", "16777216"},
      {"Const N As LongLong = 5\n", "N", "none"},
      {"Const N = 20000 * 2\n", "N", "none"},
      {"Const N = 20000& * 2\n", "N", "40000"},
      {"Const N = B\nConst B As Byte = 7\n", "N", "7"},
      {"Const N = B\nConst B As Integer = 40000& \n", "N", "none"},
      {"Const N = M.B\nConst B = 3\n", "N", "3"},
      // Initializers as the parser keeps them: 256 bytes fold, 257 do not.
      {"Const N = " + std::string(127, '(') + "10" + std::string(127, ')') + "\n", "N", "10"},
      {"Const N = " + std::string(127, '(') + "100" + std::string(127, ')') + "\n", "N", "none"},
      {constant_chain(128), "C1", "1"},
      {constant_chain(129), "C1", "none"},
      {references_512 + "Const S = X8 + A\n", "S", "257"},
      {references_512 + "Const S = X8 + A + A\n", "S", "none"},
  };
  for (const Case& c : cases) {
    auto project = project_of({{"M.bas", c.declarations}});
    EXPECT_EQ(size_of(*project, "M", c.name), c.expected) << c.declarations.substr(0, 200);
  }
}

TEST(SizeConstant, NamesOfOtherModulesAndLocalDeclarations) {
  // M's module-level N = 4; P's Dim N shadows it, and Q's local Const L = N + 1 reads it.
  auto project = project_of({
      {"M.bas", "Const N = 4\nSub P()\nDim N\nEnd Sub\nSub Q()\nConst L = N + 1\nEnd Sub\n"},
      {"Module1.bas", "Public Const K = 1\nPrivate Const H = 2\n"},
      {"Module2.bas", "Public Const K = 3\n"},
      {"C.cls", "Public Const J = 9\n"},
  });
  const size_t m = project->module_named("M");
  const Procedure& p = project->modules[m].procedures[0];
  const Procedure& q = project->modules[m].procedures[1];
  struct Case {
    const Procedure* procedure;
    const char* name;
    const char* expected;  // "module.name" of the constant found, or "none"
  };
  // "C.J" resolves because the dotted size look-up accepts class modules while bare "J" skips
  // them; bare "K" is Public in both Module1 and Module2.
  const Case cases[] = {
      {nullptr, "N", "M.N"},         {&p, "N", "none"},
      {&q, "N", "M.N"},              {&q, "L", "M.L"},
      {nullptr, "K", "none"},        {nullptr, "Module1.K", "Module1.K"},
      {nullptr, "Module2.K", "Module2.K"}, {nullptr, "H", "none"},
      {nullptr, "Module1.H", "none"}, {nullptr, "C.J", "C.J"},
      {nullptr, "J", "none"},        {nullptr, "Module1.K.X", "none"},
  };
  for (const Case& c : cases) {
    auto found = resolve_size_constant(project->index, m, c.procedure, c.name);
    std::string shown = found ? project->modules[found->module_index].name + "." +
                                    found->declaration->name
                              : "none";
    EXPECT_EQ(shown, c.expected) << c.name;
  }
  // The local Const L reaches the module's N from its own procedure.
  const Declaration* local = find_local_declaration(q.statements, "L");
  ASSERT_NE(local, nullptr);
  // L is local to Q, so Q is passed on; Q has no local N, so the module's N = 4 gives 5.
  EXPECT_EQ(eval_size_constant(project->index, m, &q, *local), 5);
}

}  // namespace
