#include "resolve/resolve_scope.h"

#include <gtest/gtest.h>

#include "testing/test_project.h"

namespace {

TEST(ProcedureScopeTable, WhatAProcedureSees) {
  auto project = test_project::analyzed({
      {"Lib.bas",
       "Public Shared As Long\nPrivate Hidden As Long\nPublic Const LIMIT = 3\n"
       "Public Enum Kinds\n  Round\nEnd Enum\n"
       "Public Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\n"
       "Private Declare PtrSafe Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\n"
       "Public Sub Open1()\nEnd Sub\nPrivate Sub Closed()\nEnd Sub\n"},
      {"Shape.cls",
       "Private mine As Long\n"
       "Private Sub Foo(ByVal a As Long)\n  Dim b As Long\n  For i = 1 To 2\n  Next\n"
       "  For Each c In coll\n  Next\nEnd Sub\nPrivate Function Secret()\nEnd Function\n"},
      {"Own.bas", "Private OwnHidden As Long\nPrivate Sub Bar()\nEnd Sub\n"},
  });
  const ProjectScopeKeys keys = build_project_scope_keys(project->modules);
  const size_t shape = project->module_named("Shape");
  const ModuleScopeKeys shape_keys = build_module_scope_keys(project->modules[shape]);
  const ProcedureScopeTable foo = build_procedure_scope_table(
      keys, shape_keys, shape, project->modules[shape].procedures[0]);

  for (const char* key : {"a", "b", "i", "c", "mine"}) {
    EXPECT_TRUE(foo.is_local(key)) << key;
    EXPECT_TRUE(foo.is_variable(key)) << key;
  }
  for (const char* key : {"shared", "limit", "round"}) {
    EXPECT_FALSE(foo.is_local(key)) << key;
    EXPECT_TRUE(foo.is_variable(key)) << key;
  }
  EXPECT_FALSE(foo.is_variable("hidden"));
  EXPECT_FALSE(foo.is_variable("coll"));
  // The module's own procedures whatever their visibility; elsewhere only
  // the Public procedures and Declares of standard modules.
  for (const char* key : {"foo", "secret", "open1", "gettickcount"}) {
    EXPECT_TRUE(foo.is_callable(key)) << key;
  }
  for (const char* key : {"closed", "sleep", "bar"}) EXPECT_FALSE(foo.is_callable(key)) << key;
  EXPECT_TRUE(foo.is_standard_module("lib"));
  EXPECT_FALSE(foo.is_standard_module("shape"));
  EXPECT_TRUE(foo.is_qualified_public("lib.shared"));
  EXPECT_FALSE(foo.is_qualified_public("lib.hidden"));

  // The own module's Private variables are reachable qualified from inside
  // it; another module's public names are variables, its own are locals.
  const size_t own = project->module_named("Own");
  const ModuleScopeKeys own_keys = build_module_scope_keys(project->modules[own]);
  const ProcedureScopeTable bar =
      build_procedure_scope_table(keys, own_keys, own, project->modules[own].procedures[0]);
  EXPECT_TRUE(bar.is_qualified_public("own.ownhidden"));
  EXPECT_FALSE(foo.is_qualified_public("own.ownhidden"));
  EXPECT_TRUE(bar.is_callable("bar"));
  EXPECT_TRUE(bar.is_local("ownhidden"));

  const size_t lib = project->module_named("Lib");
  const ModuleScopeKeys lib_keys = build_module_scope_keys(project->modules[lib]);
  const ProcedureScopeTable open =
      build_procedure_scope_table(keys, lib_keys, lib, project->modules[lib].procedures[0]);
  // Its own Public names are module variables (the constant too); its own
  // Enum members are no module variable and no other module has them.
  EXPECT_TRUE(open.is_local("shared"));
  EXPECT_TRUE(open.is_local("limit"));
  EXPECT_FALSE(open.is_variable("round"));
  EXPECT_TRUE(open.is_callable("sleep"));
}

}  // namespace
