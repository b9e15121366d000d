/*
 * Tests name lookup inside a procedure on small parsed projects. analyzed builds a project from
 * module sources, and scope_in picks a procedure, or the empty procedure for module level.
 * name_type and shape_of render name_type_in_scope and procedure_array_shape as short strings, so
 * cases compare as text. Cases cover the lookup order from parameters through locals, module
 * procedures, module and project declarations to a predeclared module, plus type characters,
 * untyped ReDim, DefType rules, array shapes, declared-name checks and agreement between indexed
 * and walked local lookup.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "syntax/parser_module.h"
#include "testing/test_project.h"
#include "types/typecheck.h"

namespace {

using test_project::analyzed;
using test_project::Project;

// The scope of a procedure of a module, or of the module level when the
// module has no procedure of that name.
TypeScope scope_in(const Project& project, std::string_view module, std::string_view procedure) {
  const size_t m = project.module_named(module);
  // With no procedure of that exact, case-sensitive name, the scope stays on the shared empty
  // procedure; with several, the last match wins.
  const Procedure* found = &empty_procedure();
  for (const Procedure& p : project.modules[m].procedures) {
    if (p.name == procedure) found = &p;
  }
  return TypeScope{project.index, m, *found};
}

// The type of a bare name in a procedure of a module ("absent" for none).
std::string name_type(const Project& project, std::string_view module, std::string_view procedure,
                      std::string_view name) {
  // A name with no type at all reads "absent", so both missing and untyped-but-deciding cases
  // compare as text.
  return name_type_in_scope(scope_in(project, module, procedure), name).value_or("absent");
}

std::string shape_of(const Project& project, std::string_view module, std::string_view procedure,
                     std::string_view name) {
  std::optional<ArrayShape> shape = procedure_array_shape(scope_in(project, module, procedure), name);
  if (!shape) return "none";
  // For example Dim m(1 To 3, 1 To 4) renders "rank 2 fixed Variant", and a dynamic d() As Long
  // renders "rank ? Long" because its rank is unknown.
  return std::string(shape->rank_known ? "rank " + std::to_string(shape->rank) : "rank ?") +
         (shape->fixed_size ? " fixed " : " ") + shape->element_type;
}

TEST(NameScope, ProceduresParametersLocalsAndModules) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\n"
       "DefInt N\n"
       "Private total As String\n"
       "Const MAX = 10\n"
       "Const LIMIT& = 5\n"
       "Function Total() As Currency\nEnd Function\n"
       "Function Count()\nEnd Function\n"
       "Sub Work(ByVal n, s$, c As Tint)\n"
       "  With Sheet\n    If n Then\n      Dim total As Date\n    End If\n  End With\n"
       "End Sub\n"
       "Sub Other()\n  Dim v\n  Const K = 1\nEnd Sub\n"},
      {"Module2.bas",
       "Attribute VB_Name = \"Module2\"\nPublic MAX As Long\nPublic Counter As Long\n"
       "Global Shared As Byte\nPrivate Secret As Long\n"},
      {"Module3.bas", "Attribute VB_Name = \"Module3\"\nPublic Counter As Long\n"},
      {"Colors.cls",
       "Attribute VB_Name = \"Colors\"\nPublic Enum Tint\n  Red\nEnd Enum\n"
       "Private Enum Hidden\n  Blue\nEnd Enum\n"},
      {"UserForm1.frm", "Attribute VB_Name = \"UserForm1\"\nAttribute VB_PredeclaredId = True\n"},
      {"Plain.cls", "Attribute VB_Name = \"Plain\"\n"},
  });
  const Project& p = *project;
  struct Case {
    const char* procedure;
    const char* name;
    const char* expected;
  };
  // MAX skips the untyped module Const and takes Module2's Public Long; Counter is absent because
  // two modules declare it; Secret and Blue are Private elsewhere; bare LIMIT misses because the
  // declared name keeps its & character.
  const Case cases[] = {
      {"Count", "Total", "Currency"},  // a procedure of the module comes first
      {"Count", "count", "Variant"},
      {"Work", "n", "Integer"},        // DefInt N
      {"Work", "s$", "String"},
      {"Work", "c", "Long"},           // a Public Enum of another module
      {"Work", "TOTAL", "Date"},       // the local hides the module's procedure
      {"Other", "v", "Variant"},
      {"Other", "K", "absent"},        // an untyped local constant decides, absent
      {"Other", "total", "Currency"},
      {"Other", "MAX", "Long"},        // untyped module Const goes on to the project
      {"Other", "LIMIT&", "Long"},
      {"Other", "LIMIT", "absent"},    // the same name: type characters count
      {"Other", "Counter", "absent"},  // two standard modules declare it
      {"Other", "Shared", "Byte"},
      {"Other", "Secret", "absent"},
      {"Other", "Red", "Long"},        // member of a Public Enum of a class
      {"Other", "Blue", "absent"},
      {"Other", "UserForm1", "UserForm1"},
      {"Other", "Plain", "absent"},    // not predeclared
      {"", "Red", "Long"},             // module level: the empty procedure
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_type(p, "Module1", c.procedure, c.name), c.expected)
        << c.procedure << " " << c.name;
  }
}

// The procedure's own names hide the module's procedures, and a bare name
// finds the variable declared with a type character.
TEST(NameScope, ParametersAndLocalsHideProceduresAndMatchBareNames) {
  // Dim Callback As String and the parameter Total As Date hide the module's Sub Callback and
  // Function Total; bare p and s find p$ and s$, while s% must match as written. In Other,
  // Callback is an untyped Sub and reads Variant.
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\n"
       "Sub Callback()\nEnd Sub\nFunction Total() As Long\nEnd Function\n"
       "Sub Work(p$, Total As Date)\n  If True Then\n    Dim s$, Callback As String\n  End If\n"
       "End Sub\nSub Other()\nEnd Sub\n"},
  });
  const struct {
    const char* procedure;
    const char* name;
    const char* expected;
  } cases[] = {
      {"Work", "Callback", "String"}, {"Work", "Total", "Date"},
      {"Work", "s", "String"},        {"Work", "p", "String"},
      {"Work", "s$", "String"},       {"Work", "s%", "absent"},  // as declared or not at all
      {"Other", "Callback", "Variant"}, {"Other", "Total", "Long"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_type(*project, "Module1", c.procedure, c.name), c.expected)
        << c.procedure << " " << c.name;
  }
}

// The local Dim sits inside With and If blocks, yet the walk over the body still finds it, and it
// hides the module's String only in Work.
TEST(NameScope, LocalInsideNestedBlocksWinsOverModuleVariable) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nDim value As String\n"
       "Sub Work()\n  With Sheet\n    If True Then\n      Dim value As Date\n    End If\n"
       "  End With\nEnd Sub\nSub Plain()\nEnd Sub\n"},
  });
  EXPECT_EQ(name_type(*project, "Module1", "Work", "value"), "Date");
  EXPECT_EQ(name_type(*project, "Module1", "Plain", "value"), "String");
}

// A Property Let and its Property Get share a name, not their scopes: the
// procedure handed over decides, whichever of the pair comes first.
TEST(NameScope, ProcedureScopeOfOneOfTwoSameNamedProperties) {
  // procedure_scope_identifier_type takes the procedure record itself, so the Get and Let each see
  // only their own tmp, and the Let's parameter v is invisible from the Get.
  auto project = analyzed({
      {"Class1.cls",
       "Attribute VB_Name = \"Class1\"\n"
       "Property Get Item() As Long\n  Dim tmp As String\nEnd Property\n"
       "Property Let Item(ByVal v As Date)\n  Dim tmp As Double\nEnd Property\n"},
  });
  const size_t m = project->module_named("Class1");
  const std::vector<Procedure>& procedures = project->modules[m].procedures;
  ASSERT_EQ(procedures.size(), 2u);
  EXPECT_EQ(procedure_scope_identifier_type(project->index, m, procedures[0], "tmp"), "String");
  EXPECT_EQ(procedure_scope_identifier_type(project->index, m, procedures[1], "tmp"), "Double");
  EXPECT_EQ(procedure_scope_identifier_type(project->index, m, procedures[1], "v"), "Date");
  EXPECT_EQ(procedure_scope_identifier_type(project->index, m, procedures[0], "v"), std::nullopt);
}

// 'ReDim cells(1 To n)' without As resizes the module's array: it keeps the
// array's element type and gives the rank. A ReDim of an undeclared name
// declares a Variant array of its own.
TEST(NameScope, UntypedReDimResizesTheArrayDeclaredOutside) {
  // cells: the ReDim gives rank 2 and the module array the element type Date; not fixed, being a
  // ReDim. fresh has nothing outside, so it is a Variant array. typed has As String, which decides
  // over Module2's Long. shared comes from the one Public array of Module2.
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nPrivate cells() As Date\n"
       "Sub Work()\n  ReDim cells(1 To 3, 1 To 2)\n  ReDim fresh(4)\n"
       "  ReDim typed(2) As String\n  ReDim shared(1)\nEnd Sub\n"},
      {"Module2.bas", "Attribute VB_Name = \"Module2\"\nPublic shared() As Byte\n"
                      "Public typed() As Long\n"},
  });
  const Project& p = *project;
  EXPECT_EQ(name_type(p, "Module1", "Work", "cells"), "Date");
  EXPECT_EQ(shape_of(p, "Module1", "Work", "cells"), "rank 2 Date");
  EXPECT_EQ(name_type(p, "Module1", "Work", "fresh"), "Variant");
  EXPECT_EQ(shape_of(p, "Module1", "Work", "fresh"), "rank 1 Variant");
  EXPECT_EQ(name_type(p, "Module1", "Work", "typed"), "String");
  EXPECT_EQ(shape_of(p, "Module1", "Work", "shared"), "rank 1 Byte");
  EXPECT_EQ(name_type(p, "Module1", "Work", "shared"), "Byte");
}

// In Bad the DefInt follows Dim z and the test expects it not to apply, so untyped n and Function
// F get no type, while m% still takes Integer from its character.
TEST(NameScope, DefTypeRulesDecideUntypedNames) {
  auto project = analyzed({
      {"Good.bas", "Attribute VB_Name = \"Good\"\nDefInt N\nSub S(ByVal n, ByVal m)\nEnd Sub\n"},
      {"Bad.bas",
       "Attribute VB_Name = \"Bad\"\nDim z\nDefInt N\nSub S(ByVal n, ByVal m%)\nEnd Sub\n"
       "Function F()\nEnd Function\n"},
  });
  EXPECT_EQ(name_type(*project, "Good", "S", "n"), "Integer");
  EXPECT_EQ(name_type(*project, "Good", "S", "m"), "Variant");
  EXPECT_EQ(name_type(*project, "Bad", "S", "n"), "absent");  // the DefType was rejected
  EXPECT_EQ(name_type(*project, "Bad", "S", "m%"), "Integer");
  EXPECT_EQ(name_type(*project, "Bad", "S", "F"), "absent");
}

// values() is an array parameter with unknown rank, args a ParamArray of rank 1; both default to
// Variant elements. M finds m by key; d() has no dimensions, so its rank is unknown; items comes
// from Module2; Twice is none because two modules declare it.
TEST(NameScope, ArrayShapes) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nDim grid(1 To 2) As Integer\nDim plain As Long\n"
       "Sub Work(values(), ParamArray args())\n"
       "  Dim m(1 To 3, 1 To 4)\n  Dim d() As Long\n  ReDim r(5) As String\n"
       "  Const c = 1\nEnd Sub\n"},
      {"Module2.bas", "Attribute VB_Name = \"Module2\"\nPublic Items(10) As String\n"
                      "Public Twice() As Long\n"},
      {"Module3.bas", "Attribute VB_Name = \"Module3\"\nPublic Twice() As Long\n"},
  });
  const Project& p = *project;
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"args", "rank 1 Variant"},       {"values", "rank ? Variant"},
      {"m", "rank 2 fixed Variant"},    {"M", "rank 2 fixed Variant"},
      {"d", "rank ? Long"},             {"r", "rank 1 String"},
      {"c", "none"},                    {"grid", "rank 1 fixed Integer"},
      {"plain", "none"},                {"items", "rank 1 fixed String"},
      {"Twice", "none"},                {"nothing_here", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape_of(p, "Module1", "Work", c.name), c.expected) << c.name;
}

TEST(NameScope, DeclaredNames) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nPrivate Const Limit = 1\n"
       "Function Left$(ByVal s As String, n)\nEnd Function\n"
       "Sub Work(arg)\n  If arg Then\n    Dim inner As Long\n  End If\nEnd Sub\n"},
      {"Module2.bas", "Attribute VB_Name = \"Module2\"\nPublic Function Shared()\nEnd Function\n"
                      "Private Function Hidden()\nEnd Function\nPublic Total As Long\n"},
      {"Class1.cls", "Attribute VB_Name = \"Class1\"\nPublic Function Method()\nEnd Function\n"},
  });
  const Project& p = *project;
  // Procedure index 1 is Work, the second procedure of Module1, after Left$.
  const TypeScope scope{p.index, 0, p.modules[0].procedures[1]};
  // work is the scope's own name, arg a parameter, inner a nested local, left the key of Left$,
  // limit a module Const, and shared and total Public names of Module2.
  for (const char* key : {"work", "arg", "inner", "left", "limit", "shared", "total"}) {
    EXPECT_TRUE(is_declared_name(scope, key)) << key;
  }
  // hidden is Private to Module2, method belongs to a class module, mid is undeclared, and inner$
  // differs from inner by its character.
  for (const char* key : {"hidden", "method", "mid", "inner$"}) {
    EXPECT_FALSE(is_declared_name(scope, key)) << key;
  }
  // Inside Left$ its own name is not the key "left" ignoring case, but the
  // module's procedures are still looked up by key.
  const TypeScope in_left{p.index, 0, p.modules[0].procedures[0]};
  // Left$ does not equal "left" ignoring case, so the own-name check fails here and the module's
  // procedure key decides.
  EXPECT_TRUE(is_declared_name(in_left, "left"));
}

// The index keeps the first entry per name, which must agree with the pre-order walk that stops at
// the first match: X finds the If branch's Dim x As Long, while x$ finds X$.
TEST(NameScope, LocalDeclarationsFirstInPreOrder) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\n"
       "Sub Work()\n  If a Then\n    Dim x As Long\n  Else\n    Dim x As String\n  End If\n"
       "  Dim X$\n  Select Case a\n    Case 1\n      Static y As Date\n  End Select\nEnd Sub\n"},
  });
  const Project& p = *project;
  const Procedure& work = p.modules[0].procedures[0];
  const TypeScope scope{p.index, 0, work};
  for (const char* name : {"x", "X$", "y", "nothing"}) {
    const Declaration* walked = find_local_declaration_node(work.statements, name);
    const Declaration* indexed = find_local_declaration(scope, name);
    EXPECT_EQ(walked, indexed) << name;
  }
  ASSERT_NE(find_local_declaration(scope, "X"), nullptr);
  EXPECT_EQ(find_local_declaration(scope, "X")->type.value_or("-"), "Long");
  EXPECT_EQ(find_local_declaration(scope, "x$")->name, "X$");

  // A procedure that is not one of the module's records is walked.
  Procedure copy;
  copy.name = "Copy";
  // The copy lives outside the module's procedures vector, so no index is built for it and lookup
  // falls back to walking its statements.
  copy.statements.push_back(Statement{});
  copy.statements.back().declaration = Declaration{};
  copy.statements.back().declaration->name = "q";
  const TypeScope outside{p.index, 0, copy};
  EXPECT_NE(find_local_declaration(outside, "Q"), nullptr);
}

// The set starts with w, which is kept; Dim x% and Dim x As Long share the key x, and Y and Z are
// lowered, giving four keys.
TEST(NameScope, CollectDeclaredNames) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\n"
       "Sub Work()\n  Dim x%\n  If a Then\n    Dim Y As Long\n  End If\n  Const Z = 1\n"
       "  Dim x As Long\nEnd Sub\n"},
  });
  std::set<std::string> names{"w"};
  collect_declared_names(project->modules[0].procedures[0].statements, names);
  EXPECT_EQ(names, (std::set<std::string>{"w", "x", "y", "z"}));
}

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
  // N and n& share the key of Dim n%, which comes first depth-first before Const N; q is only a
  // ReDim, x appears only in a condition and P is the procedure itself, so none is variable-like.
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
  // Kinds compare as exact lowercase strings, so "Variable" is rejected, and redim, field and enum
  // kinds are not variable-like.
  for (std::string_view kind : {"variable", "constant", "static", "global", "with_events"}) {
    EXPECT_TRUE(is_variable_declaration_kind(kind)) << kind;
  }
  for (std::string_view kind : {"enum_member", "field", "redim", "Variable", "enum", ""}) {
    EXPECT_FALSE(is_variable_declaration_kind(kind)) << kind;
  }
}


}  // namespace
