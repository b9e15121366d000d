/*
 * Tests prepare_module_tables on one-module projects: which tokens are marked as parts of a TypeOf
 * type name, which token carries the whole name, the order in which type facts are appended, how
 * the host profile changes a status, and that the per-procedure tables follow procedure position.
 */
#include "resolve/resolve_typeof.h"

#include <gtest/gtest.h>

#include "testing/test_project.h"

namespace {

// Keeps the analyzed project alive beside the tokens, tables and facts built from one of its
// modules, so a test can read them together.
struct Prepared {
  std::unique_ptr<test_project::Project> project;
  ModuleTokens tokens;
  ModuleTables tables;
  std::vector<TypeFact> facts;
};

// Analyzes the units, then indexes the tokens of the named module's preprocessed text and prepares
// its tables; the host defaults to Unknown.
Prepared prepare(std::vector<SourceUnit> units, std::string_view module,
                 HostProfile host = HostProfile::Unknown) {
  Prepared p;
  p.project = test_project::analyzed(std::move(units));
  const size_t m = p.project->module_named(module);
  p.tokens = index_module_tokens(tokenize(p.project->modules[m].preprocessed_text, 1 << 20));
  p.tables = prepare_module_tables(p.project->index, m, p.tokens, host, p.facts);
  return p;
}

TEST(TypeOfTests, TypeNameTokensAndNestedOrder) {
  const Prepared p = prepare(
      {{"Module1.bas",
        "Sub S(x)\n  If TypeOf x Is Excel.Range Then\n  End If\n"
        "  b = TypeOf (TypeOf x Is Foo) Is Bar\nEnd Sub\n"}},
      "Module1");
  std::vector<std::string> marked;
  for (const Token& token : p.tokens.tokens()) {
    if (p.tables.typeof_type_token_spans.count({token.start, token.end})) {
      marked.emplace_back(token.text);
    }
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"Excel", "Range", "Foo", "Bar"}));
  // Three names: Excel.Range, Foo and Bar, each keyed by its first token only, so Range is marked
  // but carries no name.
  ASSERT_EQ(p.tables.typeof_type_names.size(), 3u);
  for (const Token& token : p.tokens.tokens()) {
    auto it = p.tables.typeof_type_names.find({token.start, token.end});
    if (token.text == "Excel") {
      ASSERT_NE(it, p.tables.typeof_type_names.end());
      EXPECT_EQ(it->second.first, "Excel.Range");
    }
    if (token.text == "Range") {
      EXPECT_EQ(it, p.tables.typeof_type_names.end());
    }
  }
  // The outer test comes before the one nested in its operand.
  ASSERT_EQ(p.facts.size(), 3u);
  // facts[0] is the If's Excel.Range test; the assignment's outer test on Bar follows, and Foo,
  // nested in its operand, comes last.
  EXPECT_EQ(*p.facts[1].target_type, "Bar");
  EXPECT_EQ(*p.facts[2].target_type, "Foo");
  EXPECT_EQ(p.facts[2].target, "x");
}

TEST(TypeOfTests, ExcelObjectSupertypeNeedsTheExcelHost) {
  const std::vector<SourceUnit> units = {
      {"Module1.bas", "Sub S()\n  Dim r As Range\n  If TypeOf r Is Object Then\n  End If\nEnd Sub\n"}};
  EXPECT_EQ(prepare(units, "Module1", HostProfile::Excel).facts.at(0).status,
            TypeOfTestStatus::kObjectSupertype);
  // Without the Excel host the same Range-typed operand gets the unresolved run-time check
  // instead.
  EXPECT_EQ(prepare(units, "Module1").facts.at(0).status,
            TypeOfTestStatus::kRuntimeCheckUnresolved);
}

TEST(ModuleTables, PerProcedureTablesByPosition) {
  // A Property Get and its Property Let share a name but keep their own
  // labels and locals.
  const Prepared p = prepare(
      {{"Module1.bas",
        "Public Total As Long\nPrivate Type Pair\n  a As Long\nEnd Type\n"
        "Property Get P() As Long\n  Dim tmp\n  On x GoTo L1, 20\nL1:\n20 P = tmp\nEnd Property\n"
        "Property Let P(ByVal v As Long)\nEnd Property\n"}},
      "Module1");
  // Total only: the Private Type Pair and its field a are left out.
  EXPECT_EQ(p.tables.module_declared_keys, (TextSet{"total"}));
  ASSERT_EQ(p.tables.procedure_label_keys.size(), 2u);
  // The label L1 and the line number 20 get "name:" and "line:" keys, L1 lowercased.
  EXPECT_EQ(p.tables.procedure_label_keys[0], (LabelKeySet{"name:l1", "line:20"}));
  EXPECT_TRUE(p.tables.procedure_label_keys[1].empty());
  EXPECT_EQ(p.tables.procedure_jump_target_spans[0].size(), 2u);
  EXPECT_EQ(p.tables.procedure_local_keys[0], (TextSet{"tmp"}));
  // The Let's parameter v is its local; the Get's table has tmp but not the property name P that
  // it assigns.
  EXPECT_EQ(p.tables.procedure_local_keys[1], (TextSet{"v"}));
}

}  // namespace
