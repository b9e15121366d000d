/*
 * Checks the type facts that analysis records for assignments, and the Let-coercion diagnostics
 * and type keys built from them. Each case builds a small VBA project through
 * test_project::analyzed and runs collect_project_type_facts on its index. The facts_of helper
 * keeps one module's facts and flattens each into a single comparable string. fact_of wraps one
 * statement in a Sub beside fixed classes and keeps only the last fact, so each table row is one
 * assignment checked against one expected string. The diagnostics test instead builds facts by
 * hand and checks order, code, severity, message, source and line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_project.h"
#include "types/analyze_types.h"
#include "types/typecheck.h"

namespace {

using test_project::analyzed;
using test_project::Project;

// The facts of every assignment of a module, as "target|target type|
// value type|status" ("-" for an absent target type).
std::vector<std::string> facts_of(const Project& project, std::string_view module) {
  // Only the analysed index goes into the AnalyzedProject; the second member is left empty for
  // every call in this file.
  const AnalyzedProject analyzed_project{project.index, std::nullopt};
  std::vector<std::string> out;
  for (const TypeFact& fact : collect_project_type_facts(analyzed_project, false)) {
    // The module name is compared exactly, so facts of every other module, and of a module whose
    // name differs only in case, are dropped.
    if (fact.module != module) continue;
    // An absent target type prints as "-", so an undeclared target reads like
    // "x|-|Object|nothing_let_coercion_runtime_error".
    out.push_back(fact.target + "|" + fact.target_type.value_or("-") + "|" + fact.value_type +
                  "|" + fact.status);
  }
  return out;
}

// One fact: the statement's assignment in a Sub whose declarations come first.
std::string fact_of(const std::string& declarations, const std::string& statement,
                    const std::string& extra_modules_text = "") {
  // The extra text sits at module level before Sub Work, and the declarations come before the
  // statement inside it. Meter's Reading carries VB_UserMemId 0, which index_module records as a
  // default member. Holder pairs a Property Let with a Property Get for Owner and for Count, so
  // its properties can be assigned.
  std::vector<SourceUnit> units = {
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\n" + extra_modules_text + "Sub Work()\n" +
                          declarations + "\n" + statement + "\nEnd Sub\n"},
      {"Account.cls", "Attribute VB_Name = \"Account\"\n"},
      {"Meter.cls",
       "Attribute VB_Name = \"Meter\"\n"
       "Public Function Reading() As Long\nAttribute Reading.VB_UserMemId = 0\nEnd Function\n"},
      {"Holder.cls",
       "Attribute VB_Name = \"Holder\"\n"
       "Public Property Let Owner(value As Account)\nEnd Property\n"
       "Public Property Get Owner() As Account\nEnd Property\n"
       "Public Property Let Count(value As Long)\nEnd Property\n"
       "Public Property Get Count() As Long\nEnd Property\n"},
  };
  auto project = analyzed(std::move(units));
  const std::vector<std::string> facts = facts_of(*project, "Module1");
  // The statement is the last line of the Sub, so its assignment is taken to be the last fact of
  // Module1; "no fact" is returned when nothing was recorded.
  return facts.empty() ? "no fact" : facts.back();
}

TEST(TypeFacts, Statuses) {
  // Module-level text shared by every case: three user types, Bag holding an array field, a
  // Function returning String() and a Property Get returning Long(). These let the indexed cases
  // tell b.Counts(1), a field of Bag, apart from the module's Function Counts.
  const std::string udt =
      "Private Type Point\n  X As Long\nEnd Type\nPrivate Type Size\n  W As Long\nEnd Type\n"
      "Private Type Bag\n  Counts() As Long\nEnd Type\n"
      "Function Counts() As String()\nEnd Function\n"
      "Property Get Sizes() As Long()\nEnd Property\n";
  // One table row: the Dim lines, the assignment, and the expected "target|target type|value
  // type|status" string.
  struct Case {
    const char* declarations;
    const char* statement;
    const char* expected;
  };
  const Case cases[] = {
      // Runtime errors of Let-coercion.
      {"Dim i As Integer", "i = Null", "i|Integer|Variant|null_let_coercion_runtime_error_94"},
      {"Dim v As Variant", "v = Null", "v|Variant|Variant|variant_or_host_dependent"},
      {"Dim p As Point", "p = Null", "p|Point|Variant|null_let_coercion_runtime_error_13"},
      {"Dim d() As Long", "d = Null", "d|Long|Variant|null_let_coercion_runtime_error_13"},
      {"Dim f(3) As Long", "f = Null", "f|Long|Variant|invalid_array_let_coercion"},
      {"", "x = Nothing", "x|-|Object|nothing_let_coercion_runtime_error"},
      {"Dim n As Long", "Let n = (Nothing)", "n|Long|Variant|nothing_let_coercion_runtime_error"},
      {"Dim n As Integer", "n = \"abc\"",
       "n|Integer|String|string_literal_numeric_coercion_runtime_error_13"},
      {"Dim n As Integer", "n = \"12\"", "n|Integer|String|possible_type_mismatch"},
      // Classes, user types and objects.
      {"Dim a As Account, n As Long", "n = a", "n|Long|host-dependent Variant|"
                                               "invalid_class_default_let_coercion"},
      {"Dim m As Meter, n As Double", "n = m", "n|Double|Long|numeric_conversion_possible"},
      {"Dim p As Point, q As Point", "p = q", "p|Point|Point|compatible"},
      {"Dim p As Point, s As Size", "p = s", "p|Point|Size|invalid_udt_let_coercion"},
      {"Dim p As Point, n As Long", "p = n", "p|Point|Long|invalid_udt_let_coercion"},
      {"Dim p As Point, v As Variant", "p = v", "p|Point|Variant|variant_or_host_dependent"},
      {"Dim p As Point, v As Variant", "v = p", "v|Variant|Point|invalid_udt_let_coercion"},
      {"Dim o As Object", "o = 5", "o|Object|Integer|invalid_object_let_coercion"},
      {"Dim o As Object, v", "o = v", "o|Object|Variant|variant_or_host_dependent"},
      // Arrays.
      {"Dim b() As Byte, s As String", "b = s",
       "b|Byte|String|implicit_or_host_conversion_possible"},
      {"Dim b() As Byte, i As Integer", "b = i", "b|Byte|Integer|invalid_array_let_coercion"},
      {"Dim a() As Long, c() As Long", "a = c", "a|Long|Array<Long>|compatible"},
      {"Dim a() As Long, c() As String", "a = c", "a|Long|Array<String>|invalid_array_let_coercion"},
      {"Dim a() As LongPtr, c() As LongPtr", "a = c",
       "a|LongPtr|Array<LongPtr>|possible_type_mismatch"},
      {"Dim f(2) As Long, c() As Long", "f = c", "f|Long|Array<Long>|invalid_array_let_coercion"},
      {"Dim v As Variant, c() As Long", "v = c", "v|Variant|Array<Long>|variant_or_host_dependent"},
      {"Dim v As Variant, c() As String * 4", "v = c",
       "v|Variant|Array<String * 4>|invalid_udt_let_coercion"},
      {"Dim n As Long, c() As Long", "n = c", "n|Long|Array<Long>|invalid_array_let_coercion"},
      // An indexed array reads and writes one element; 'w.Counts(1)' is a
      // member of w, not the module's Function Counts.
      {"Dim a() As Long, n As Long", "n = a(1)", "n|Long|Long|compatible"},
      {"Dim a(1 To 3) As Long, n As Long", "a(2) = n", "a(2)|Long|Long|compatible"},
      {"Dim b As Bag, n As Long", "n = b.Counts(1)", "n|Long|Long|compatible"},
      {"Dim n As Long", "n = Sizes(1)", "n|Long|Long|compatible"},
      {"Dim n As Long, w As Object", "n = w.Counts(1)",
       "n|Long|host-dependent Variant|variant_or_host_dependent"},
      // The general classification.
      {"Dim b As Boolean, i As Integer", "b = i", "b|Boolean|Integer|possible_type_mismatch"},
      {"Dim s As String, b As Boolean", "s = b", "s|String|Boolean|implicit_or_host_conversion_possible"},
      {"Dim c As Currency, d As Decimal", "c = d", "c|Currency|Decimal|numeric_conversion_possible"},
      {"Dim n As Long, q As LongLong", "n = q", "n|Long|LongLong|invalid_longlong_implicit_coercion"},
      {"Dim n As Date", "n = Me", "n|Date|Variant|variant_or_host_dependent"},
      {"Dim a As Account", "a = Me", "a|Account|Object|host_conversion_unresolved"},
      {"Dim n As Long", "n = CreateObject(\"x\")",
       "n|Long|host-dependent Variant|variant_or_host_dependent"},
      {"", "ws.Cells(1, 1).Value = 1", "ws.Cells(1, 1).Value|-|Integer|target_type_unresolved"},
      // A host member is not typed by a variable that shares its name.
      {"Dim value As Date", "ws.Cells(1, 1).Value = 1",
       "ws.Cells(1, 1).Value|-|Integer|target_type_unresolved"},
      // Set assignments take the general classification only.
      {"Dim n As Long", "Set n = Nothing", "n|Long|Object|host_conversion_unresolved"},
      {"Dim n As Long", "Set n = \"abc\"", "n|Long|String|possible_type_mismatch"},
      {"Dim o As Object", "Set o = Nothing", "o|Object|Object|compatible"},
  };
  // Each row analyses a fresh project, so no case depends on another.
  for (const Case& c : cases) {
    // The statement is streamed into the failure message, so a failing row names its assignment.
    EXPECT_EQ(fact_of(c.declarations, c.statement, udt), c.expected) << c.statement;
  }
}

// Assignments that Office compiles, in the shapes real projects write them.
TEST(TypeFacts, WellFormedAssignmentsOfRealProjects) {
  // Module-level text shared by these cases: a Pair type, Functions returning String() and Pair(),
  // a Property Let with an index argument, an Object Property Get, and a module array of Pair that
  // the ReDim case resizes.
  const std::string functions =
      "Private Type Pair\n  A As Long\nEnd Type\n"
      "Function Names() As String()\nEnd Function\n"
      "Function Pairs(n As Long) As Pair()\nEnd Function\n"
      "Property Let Store(k As Variant, v As Variant)\nEnd Property\n"
      "Property Get Headers() As Object\nEnd Property\n"
      "Private cells() As Pair\n";
  struct Case {
    const char* declarations;
    const char* statement;
    const char* expected;
  };
  const Case cases[] = {
      // A Function declared 'As T()' returns an array.
      {"Dim parts() As String", "parts = Names()", "parts|String|String|compatible"},
      {"Dim ps() As Pair", "ps = Pairs(3)", "ps|Pair|Pair()|compatible"},
      // The value goes to the default member of what is called.
      {"Dim d As Object", "d(\"a\") = 1", "d(\"a\")|-|Integer|target_type_unresolved"},
      {"Dim d As Object, k", "d.Item(k) = 1", "d.Item(k)|-|Integer|target_type_unresolved"},
      {"", "Me.Headers(\"k\") = \"v\"", "Me.Headers(\"k\")|-|String|target_type_unresolved"},
      {"Dim v", "v(1) = 2", "v(1)|Variant|Integer|implicit_or_host_conversion_possible"},
      // A Property Let takes objects, Nothing included, as they are.
      {"Dim h As Holder, a As Account", "h.Owner = a", "h.Owner|Account|Account|compatible"},
      {"Dim h As Holder", "h.Owner = Nothing", "h.Owner|Account|Object|host_conversion_unresolved"},
      {"", "Store(1) = Nothing", "Store(1)|Variant|Variant|variant_or_host_dependent"},
      {"Dim h As Holder, a As Account", "h.Count = a",
       "h.Count|Long|host-dependent Variant|invalid_class_default_let_coercion"},
      // A ReDim without As resizes the module's array of Pair.
      {"ReDim cells(1 To 3)\nDim p As Pair", "cells(1) = p", "cells(1)|Pair|Pair|compatible"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fact_of(c.declarations, c.statement, functions), c.expected) << c.statement;
  }
}

TEST(TypeFacts, TargetTextsOrderAndPlaces) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\n"
       "Sub First()\n  Let x = 1\n  If x Then\n    y = 2\n  End If\n  z = 3\nEnd Sub\n"
       "Sub Second()\n  Set o = New Collection\nEnd Sub\n"},
      {"Module2.bas", "Attribute VB_Name = \"Module2\"\nSub Third()\n  w = 4\nEnd Sub\n"},
  });
  const AnalyzedProject analyzed_project{project->index, std::nullopt};
  const std::vector<TypeFact> facts = collect_project_type_facts(analyzed_project, false);
  // ASSERT stops the test here, so the loop below never indexes past the five expected entries.
  ASSERT_EQ(facts.size(), 5u);
  const char* const targets[] = {"x", "y", "z", "o", "w"};
  const char* const procedures[] = {"First", "First", "First", "Second", "Third"};
  const uint32_t lines[] = {3, 5, 7, 10, 3};
  for (size_t i = 0; i < facts.size(); ++i) {
    EXPECT_EQ(facts[i].target, targets[i]);
    EXPECT_EQ(facts[i].procedure, procedures[i]);
    EXPECT_EQ(facts[i].span.line, lines[i]);
  }
  EXPECT_EQ(facts[4].module, "Module2");
}

// type_key folds case for built-in names ("LONG" and "long" both give builtin:long) and maps the
// Enum Color to builtin:long. A user type key carries its module index 0, and a class key carries
// module 1. Range gets a host key only when the Excel flag is set. LongPtr, a fixed-length String
// and Decimal give no key.
TEST(TypeKeys, IdentityAcrossModules) {
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nPublic Type Point\n  X As Long\nEnd Type\n"
       "Public Enum Color\n  Red\nEnd Enum\n"},
      {"Account.cls", "Attribute VB_Name = \"Account\"\n"},
  });
  const ProjectIndex& index = project->index;
  struct Case {
    const char* type;
    bool excel;
    const char* expected;
  };
  const Case cases[] = {
      {"LongPtr", false, "none"},       {"String * 5", false, "none"},
      {"LONG", false, "builtin:long"},  {"long", false, "builtin:long"},
      {"Color", false, "builtin:long"}, {"Point", false, "udt:0:point"},
      {"Account", false, "class:1:account"}, {"Range", false, "none"},
      {"Range", true, "host:range"},    {"Decimal", false, "none"},
  };
  for (const Case& c : cases) {
    // Module index 0 is the module from which each type text is looked up; a missing key prints as
    // "none".
    EXPECT_EQ(type_key(index, 0, c.type, c.excel).value_or("none"), c.expected) << c.type;
  }
}

// The Let-coercion findings come grouped by status in a fixed order, each
// with its own message; the source is found by the module's name with A to
// Z folded.
TEST(TypeFacts, LetCoercionDiagnostics) {
  auto fact = [](std::string module, KindText status, std::optional<std::string> target_type) {
    TypeFact f;
    f.module = std::move(module);
    f.procedure = "P";
    f.target = "t";
    f.target_type = std::move(target_type);
    f.value_type = "V";
    f.status = status;
    f.span.line = 7;
    return f;
  };
  // The two modules' names differ only in case. The "MAIN" fact still reports Main.bas, the first
  // of them, and "Other" matches no module, so its source is empty.
  std::vector<Module> modules(2);
  modules[0].name = "Main";
  modules[0].source_name = "Main.bas";
  modules[1].name = "main";
  modules[1].source_name = "second.bas";
  // Ten facts but nine diagnostics: the "compatible" fact yields none.
  const std::vector<TypeFact> facts = {
      fact("Main", "invalid_array_let_coercion", "Long"),
      fact("MAIN", "string_literal_numeric_coercion_runtime_error_13", std::nullopt),
      fact("Other", "null_let_coercion_runtime_error_94", "Long"),
      fact("Main", "compatible", "Long"),
      fact("Main", "null_let_coercion_runtime_error_13", "Long"),
      fact("Main", "invalid_longlong_implicit_coercion", std::nullopt),
      fact("Main", "invalid_object_let_coercion", "Object"),
      fact("Main", "nothing_let_coercion_runtime_error", "Long"),
      fact("Main", "invalid_class_default_let_coercion", "Long"),
      fact("Main", "invalid_udt_let_coercion", "Point"),
  };
  std::vector<Diagnostic> diagnostics;
  append_let_coercion_diagnostics(modules, facts, diagnostics);
  struct Expected {
    const char* code;
    Severity severity;
    const char* message;
    const char* source;
  };
  // The order follows status, not fact order: LongLong, user type, class default, Nothing, Null,
  // string literal, object, then array. Within the Null group the two facts keep their input order
  // (94 before 13). An absent target type is written as 'the declared type'.
  const Expected expected[] = {
      {"VBA2086", Severity::Error,
       "LongLong value assigned to 't' cannot be implicitly Let-coerced to the declared type",
       "Main.bas"},
      {"VBA2127", Severity::Error, "Value of declared type V cannot be Let-coerced to 't' of type Point",
       "Main.bas"},
      {"VBA2132", Severity::Error,
       "Class expression has no default member value that can be Let-coerced to 't' of type Long",
       "Main.bas"},
      {"VBA2128", Severity::Warning, "Let-assignment of Nothing to 't' can raise runtime error 91",
       "Main.bas"},
      {"VBA2131", Severity::Warning, "Let-coercion from Null to 't' can raise runtime error 94", ""},
      {"VBA2131", Severity::Warning, "Let-coercion from Null to 't' can raise runtime error 13",
       "Main.bas"},
      {"VBA2135", Severity::Warning,
       "String literal Let-coercion to 'the declared type' can raise runtime error 13", "Main.bas"},
      {"VBA2129", Severity::Error,
       "Value of declared type V cannot be Let-coerced to object target 't' of type Object",
       "Main.bas"},
      {"VBA2130", Severity::Error,
       "Array Let-coercion between value type V and target 't' is statically invalid", "Main.bas"},
  };
  // ASSERT keeps the loop from reading past either array when the counts differ.
  ASSERT_EQ(diagnostics.size(), std::size(expected));
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    EXPECT_EQ(diagnostics[i].code, expected[i].code) << i;
    EXPECT_EQ(diagnostics[i].severity, expected[i].severity) << i;
    EXPECT_EQ(diagnostics[i].message, expected[i].message) << i;
    EXPECT_EQ(diagnostics[i].source, expected[i].source) << i;
    EXPECT_EQ(diagnostics[i].line, 7u) << i;
  }
}

}  // namespace
