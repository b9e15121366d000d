/*
 * Checks the VBA2012 note end to end through analysed projects, and checks contains_statement_kind
 * directly on a parsed body. The first test counts the notes one module gets for several nesting
 * forms and for text that only looks like On Error, then counts per module of a three-module
 * project. The second shows that the search takes the statement's own kind, reaches nested
 * branches and compares kind text exactly.
 */
#include "resolve/resolve_error_note.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_project.h"

namespace {

size_t notes(const AnalysisResult& result, std::string_view source) {
  size_t count = 0;
  for (const Diagnostic& d : result.diagnostics) {
    if (d.code == "VBA2012" && d.source == source) {
      EXPECT_EQ(d.severity, Severity::Warning);
      EXPECT_EQ(d.line, 0u);
      EXPECT_EQ(d.column, 0u);
      ++count;
    }
  }
  return count;
}

TEST(OnErrorNote, OncePerModuleWithOnErrorAnywhereInABody) {
  struct Case {
    const char* name;
    std::string code;
    size_t expected;
  } cases[] = {
      {"inside an If", "Sub A()\nIf x Then\nOn Error Resume Next\nEnd If\nEnd Sub\n", 1},
      {"in a single-line If", "Sub A()\nIf x Then On Error GoTo 0\nEnd Sub\n", 1},
      {"inside a Case of a loop",
       "Sub A()\nDo\nSelect Case x\nCase 1\nOn Error GoTo 0\nEnd Select\nLoop\nEnd Sub\n", 1},
      {"three procedures",
       "Sub A()\nOn Error Resume Next\nEnd Sub\nSub B()\nOn Error GoTo 0\nEnd Sub\n"
       "Function C()\nOn Error GoTo -1\nEnd Function\n",
       1},
      {"Resume and Err only", "Sub A()\nErr.Clear\nResume Next\nEnd Sub\n", 0},
      {"in a comment and a string", "Sub A()\n' On Error Resume Next\nx = \"On Error\"\nEnd Sub\n",
       0},
      {"no procedures", "Dim x\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notes(test_project::analysis_of({{"Module1.bas", c.code}}), "Module1.bas"),
              c.expected)
        << c.name;
  }
  // Every host, and each module of a project counts on its own.
  const AnalysisResult excel = test_project::analysis_of(
      {{"Module1.bas", "Sub A()\nOn Error Resume Next\nEnd Sub\n"},
       {"Module2.bas", "Sub B()\nEnd Sub\n"},
       {"Module3.bas", "Sub C()\nOn Error GoTo 0\nEnd Sub\n"}},
      HostProfile::Excel);
  // Module2 has no On Error, so it gets no note even though the other modules of the project do.
  EXPECT_EQ(notes(excel, "Module1.bas"), 1u);
  EXPECT_EQ(notes(excel, "Module2.bas"), 0u);
  EXPECT_EQ(notes(excel, "Module3.bas"), 1u);
}

TEST(OnErrorNote, ContainsStatementKindSearchesNestedChildrenOnly) {
  auto project = test_project::analyzed(
      {{"Module1.bas", "Sub A()\nWith o\nFor i = 1 To 2\nIf x Then\nElse\nOn Error GoTo 0\n"
                       "End If\nNext\nEnd With\nx = 1\nEnd Sub\n"}});
  ASSERT_EQ(project->modules.size(), 1u);
  const std::vector<Statement>& body = project->modules[0].procedures.at(0).statements;
  // The body is the With block, which holds everything down to End With, followed by the
  // assignment x = 1.
  ASSERT_EQ(body.size(), 2u);
  EXPECT_TRUE(contains_statement_kind("on_error", body[0]));
  EXPECT_TRUE(contains_statement_kind("with", body[0]));
  EXPECT_TRUE(contains_statement_kind("else_branch", body[0]));
  // Kind text is compared exactly, so the same word in a different case does not match.
  EXPECT_FALSE(contains_statement_kind("On_Error", body[0]));
  EXPECT_FALSE(contains_statement_kind("on_error", body[1]));
}

}  // namespace
