/*
 * Tests find_local_declaration on a parsed procedure body. The name key ignores case and type
 * characters, and a Dim nested in an If block is found before a later Const. ReDim targets, names
 * used in conditions and the procedure's own name find nothing. A second test checks which kind
 * texts count as variable-like, compared exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "parser_module.h"
#include "typecheck.h"

namespace {

TEST(LocalDeclaration, FirstVariableLikeDeclarationByKeyDepthFirst) {
  const Module module = parse_module(
      "M", "M.bas",
      "Sub P()\n"
      "  If x Then\n"
      "    Dim n%\n"
      "  End If\n"
      "  Const N = 5\n"
      "  ReDim q(3)\n"
      "  Static s As Long\n"
      "End Sub\n",
      1'000'000, 512);
  ASSERT_EQ(module.procedures.size(), 1u);
  const std::vector<Statement>& body = module.procedures[0].statements;
  struct Case {
    const char* name;
    const char* expected;  // "kind name", or "none"
  };
  // Both "N" and "n&" find the nested "Dim n%" ahead of "Const N", and "S" finds the Static one.
  // "q" finds nothing because ReDim is not a variable-like kind.
  const Case cases[] = {
      {"N", "variable n%"},  {"n&", "variable n%"}, {"S", "static s"},
      {"q", "none"},         {"x", "none"},         {"P", "none"},
  };
  for (const Case& c : cases) {
    const Declaration* found = find_local_declaration(body, c.name);
    EXPECT_EQ(found ? found->kind + " " + found->name : "none", c.expected) << c.name;
  }
}

TEST(LocalDeclaration, VariableLikeKinds) {
  for (std::string_view kind : {"variable", "constant", "static", "global", "with_events"}) {
    EXPECT_TRUE(is_variable_declaration_kind(kind)) << kind;
  }
  // "Variable" fails because the kind comparison is exact, not case-folded.
  for (std::string_view kind : {"enum_member", "field", "redim", "Variable", "enum", ""}) {
    EXPECT_FALSE(is_variable_declaration_kind(kind)) << kind;
  }
}

}  // namespace
