/*
 * Checks the document-event, event-handler, RaiseEvent, property-accessor and predeclared-Set
 * checks against small projects. Each project is built by test_project::analyzed from pairs of
 * unit name and source text. The unit's extension, or a kind map, decides the module kind: ".cls"
 * and ".frm" units are object modules, ".bas" is a standard module, and a bare name has no kind.
 * Findings are compared through describe, which renders each one as "code severity: message". Most
 * tests are case tables, so a new case needs only one more row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/identifier.h"
#include "testing/test_declcheck.h"
#include "testing/test_project.h"
#include "types/declcheck.h"

namespace {

using test_declcheck::describe;
using test_declcheck::joined;
using test_declcheck::procedure_named;
using test_project::analyzed;
using test_project::Project;

// A unit without an extension has no kind unless the map gives one.
TEST(DocumentEvents, TablesAndSignatures) {
  // One row per module and procedure; matches is checked only when the name is an event of that
  // module.
  struct Case {
    const char* module;
    const char* kind;  // empty: none
    const char* procedure;
    const char* expected_types;  // "absent" when the name is no event there
    bool matches;
  };
  // Rows cover case folding, the Excel qualifier, extra, optional, array and untyped parameters,
  // and a Function header. They also cover name-based kinds ("Sheet" and "SheetData" match, "Shee"
  // does not) and a mapped kind on an unmatching name. The last rows show that ThisWorkbook stays
  // a workbook even when mapped as a worksheet.
  const Case cases[] = {
      {"Sheet1", "", "Private Sub Worksheet_Change(ByVal Target As Range)", "Range", true},
      {"Sheet1", "", "Sub Worksheet_Change(ByVal Target As Excel.Range)", "Range", true},
      {"Sheet1", "", "Sub worksheet_change(ByVal Target As range)", "Range", true},
      {"Sheet1", "", "Sub Worksheet_Change(ByVal Target As Range, x As Long)", "Range", false},
      {"Sheet1", "", "Sub Worksheet_Change(Optional ByVal Target As Range)", "Range", false},
      {"Sheet1", "", "Sub Worksheet_Change(Target() As Range)", "Range", false},
      {"Sheet1", "", "Function Worksheet_Change(ByVal Target As Range)", "Range", false},
      {"Sheet1", "", "Sub Worksheet_Change(ByVal Target)", "Range", false},
      {"Sheet1", "", "Private Sub Workbook_Open()", "absent", false},
      {"Sheet", "", "Sub Worksheet_Activate()", "", true},
      {"SheetData", "", "Sub Worksheet_BeforeRightClick(ByVal T As Range, C As Boolean)",
       "Range, Boolean", true},
      {"Shee", "", "Sub Worksheet_Activate()", "absent", false},
      {"Data", "worksheet_document", "Sub Worksheet_SelectionChange(ByVal t As Range)", "Range",
       true},
      {"ThisWorkbook", "", "Sub Workbook_BeforeClose(Cancel)", "Boolean", false},
      {"ThisWorkbook", "", "Sub Workbook_BeforeClose(Cancel As Boolean)", "Boolean", true},
      {"ThisWorkbook", "worksheet_document", "Sub Worksheet_Activate()", "absent", false},
      {"ThisWorkbook", "",
       "Sub Workbook_SheetBeforeRightClick(ByVal Sh As Object, ByVal T As Range, C As Boolean)",
       "Object, Range, Boolean", true},
      {"Book", "workbook_document", "Private Sub Workbook_Open()", "", true},
      {"Book", "", "Private Sub Workbook_Open()", "absent", false},
  };
  for (const Case& c : cases) {
    ModuleKindMap kinds;
    // The kind map is keyed by the lowercased module name and is filled only when the row gives a
    // kind.
    if (*c.kind) kinds[ascii_lowercase(c.module)] = c.kind;
    auto project = analyzed({{c.module, std::string(c.procedure) + "\nEnd Sub\n"}}, kinds);
    ASSERT_EQ(project->modules.size(), 1u);
    // Each row must parse to exactly one procedure, or the event lookup below would test the wrong
    // name.
    ASSERT_EQ(project->modules[0].procedures.size(), 1u) << c.procedure;
    const Procedure& procedure = project->modules[0].procedures[0];
    EventParameterTypes types = document_event_parameter_types(project->modules[0], procedure.name);
    // joined lists the types with ", ", so an event without parameters, such as
    // Worksheet_Activate, expects the empty string.
    EXPECT_EQ(types ? joined(*types) : "absent", c.expected_types) << c.module << ": " << c.procedure;
    if (types) {
      EXPECT_EQ(matches_document_event_signature(project->index, 0, procedure, *types), c.matches)
          << c.module << ": " << c.procedure;
    }
  }
  // A type-declaration character does not change the event a name names.
  auto project = analyzed({{"Sheet1", ""}});
  // identifier_key drops the "$", so "Worksheet_Change$" still finds the worksheet entry.
  EXPECT_TRUE(document_event_parameter_types(project->modules[0], "Worksheet_Change$"));
}

// Module 0 declares the event Done(n As Long) and module 1 holds the handler. An unmarked
// parameter is ByRef, so only the explicit ByVal row differs in passing mode. "n&" resolves to
// Long.
TEST(DocumentEvents, HandlersMatchEventDeclarations) {
  struct Case {
    const char* handler;
    bool matches;
  };
  const Case cases[] = {
      {"Sub w_Done(n As Long)", true},
      {"Sub w_Done(ByRef n As long)", true},
      {"Sub w_Done(n&)", true},
      {"Sub w_Done(ByVal n As Long)", false},  // ByVal against the default ByRef
      {"Sub w_Done(n As Integer)", false},
      {"Sub w_Done(Optional n As Long)", false},
      {"Sub w_Done(n() As Long)", false},
      {"Sub w_Done()", false},
      {"Sub w_Done(n As Long, m As Long)", false},
      {"Function w_Done(n As Long)", false},
  };
  for (const Case& c : cases) {
    auto project = analyzed({
        {"Widget.cls", "Attribute VB_Name = \"Widget\"\nPublic Event Done(n As Long)\n"},
        {"Module1.bas", std::string(c.handler) + "\nEnd Sub\n"},
    });
    // The event is the class's first declaration, since the Attribute line declares nothing.
    const Declaration& event = project->modules[0].declarations.at(0);
    ASSERT_EQ(event.kind, DeclarationKind::kEvent);
    EXPECT_EQ(event_handler_parameters_match(project->index, 0, 1, event.parameters,
                                             project->modules[1].procedures.at(0)),
              c.matches)
        << c.handler;
  }
  // An Enum parameter reads as Long on both sides.
  auto project = analyzed({
      {"Widget.cls",
       "Attribute VB_Name = \"Widget\"\nPublic Enum Mode\n  Fast\nEnd Enum\n"
       "Public Event Changed(m As Mode)\n"},
      {"Module1.bas", "Sub w_Changed(m As Long)\nEnd Sub\n"},
  });
  // The enum and its member come first, so the event is the last declaration. Mode resolves to
  // Long in Widget, and the handler's Long matches it.
  const Declaration& event = project->modules[0].declarations.back();
  EXPECT_TRUE(event_handler_parameters_match(project->index, 0, 1, event.parameters,
                                             project->modules[1].procedures.at(0)));
}

// Only WithEvents declarations are collected, from nested and top-level statements in source
// order; "b" is an ordinary Dim and is left out.
TEST(EventChecks, WithEventsDeclarationsInBodies) {
  auto project = analyzed({{"Widget.cls",
                            "Attribute VB_Name = \"Widget\"\nSub S()\n  If x Then\n"
                            "    Dim WithEvents a As Widget\n    Dim b As Long\n  End If\n"
                            "  Dim WithEvents c As Widget\nEnd Sub\n"}});
  std::vector<const Declaration*> found;
  for (const Statement& s : project->modules[0].procedures.at(0).statements) {
    collect_with_events_declarations(s, found);
  }
  std::vector<std::string> names;
  for (const Declaration* d : found) names.push_back(d->name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
}

// Widget.cls units get the event "done" and a variable Count; other units get neither.
// "Module1.bas" has a known non-object kind and gets the error, while "Module1" has no kind and
// gets the warning. Within one statement the expected order follows the check's order: named
// arguments, then the module kind, then the event name.
TEST(EventChecks, RaiseEventStatements) {
  struct Case {
    const char* unit;
    const char* body;
    std::vector<std::string> expected;
  };
  const std::string kNotDeclared = "' is not an event declared in the containing class module";
  const Case cases[] = {
      {"Widget.cls", "RaiseEvent Done(Value:=1)",
       {"VBA2098 error: RaiseEvent arguments must be positional expressions"}},
      {"Widget.cls", "RaiseEvent Done(1)", {}},
      {"Widget.cls", "RaiseEvent DONE(1, 2)", {}},
      {"Widget.cls", "If x Then\n RaiseEvent Moved\nEnd If",
       {"VBA2097 error: RaiseEvent target 'Moved" + kNotDeclared}},
      {"Widget.cls", "RaiseEvent Count(1)",  // a variable is no event
       {"VBA2097 error: RaiseEvent target 'Count" + kNotDeclared}},
      {"Module1.bas", "RaiseEvent Done",
       {"VBA2096 error: RaiseEvent requires a class or object module; this module's kind is not "
        "an object module",
        "VBA2097 error: RaiseEvent target 'Done" + kNotDeclared}},
      {"Module1", "RaiseEvent Done(a:=1)",
       {"VBA2098 error: RaiseEvent arguments must be positional expressions",
        "VBA2096 warning: RaiseEvent requires a class or object module; this module's kind is "
        "unknown",
        "VBA2097 error: RaiseEvent target 'Done" + kNotDeclared}},
  };
  for (const Case& c : cases) {
    // The header is prepended only for the class unit, so the standard-module rows have no event
    // to find.
    const bool with_events = std::string(c.unit) == "Widget.cls";
    auto project = analyzed({{c.unit, std::string(with_events ? "Attribute VB_Name = \"Widget\"\n"
                                                              "Event done(Value As Long)\n"
                                                              "Public Count As Long\n"
                                                            : "") +
                                          "Sub Fire()\n" + c.body + "\nEnd Sub\n"}});
    std::vector<Diagnostic> diagnostics;
    check_raise_event_statements(project->index, 0, project->modules[0].procedures.at(0).statements,
                                 diagnostics);
    EXPECT_EQ(describe(diagnostics), c.expected) << c.body;
    // Every finding must name the unit it came from, which report takes from module.source_name.
    for (const Diagnostic& d : diagnostics) EXPECT_EQ(d.source, c.unit);
  }
}

// The first row expects two conflicts because the Get and the Let each collide with the variable.
// The Type row expects none, because a Type is not among the conflicting kinds. The last row fixes
// the full order of findings.
TEST(PropertyChecks, FindingsPerGroup) {
  struct Case {
    const char* declarations;
    std::vector<std::string> expected;
  };
  const std::string kIndex = "' must have equivalent index parameter lists";
  const Case cases[] = {
      {"Public Count As Long\nProperty Get Count() As Long\nEnd Property\n"
       "Property Let Count(v As Long)\nEnd Property\n",
       {"VBA2136 error: property 'Count' conflicts with module declaration 'Count'",
        "VBA2136 error: property 'Count' conflicts with module declaration 'Count'"}},
      {"Private Type Count\n  n As Long\nEnd Type\nProperty Get Count() As Long\nEnd Property\n",
       {}},
      {"Property Let Value()\nEnd Property\n",
       {"VBA2079 error: property setter 'Value' requires a final value parameter"}},
      {"Property Let Value(Optional v)\nEnd Property\n",
       {"VBA2079 error: property setter 'Value' value parameter cannot be Optional, ParamArray, "
        "or an array"}},
      {"Property Set Item(v As Long)\nEnd Property\n",
       {"VBA2078 error: Property Set 'Item' value parameter must be Object, Variant, or a named "
        "class"}},
      {"Property Set Item(v As Variant)\nEnd Property\nProperty Set Other(v As Object)\n"
       "End Property\nProperty Set Third(v As Widget)\nEnd Property\n",
       {}},
      {"Property Let Items(v() As String)\nEnd Property\n", {}},
      {"Property Set Item(v() As Long)\nEnd Property\n",
       {"VBA2079 error: property setter 'Item' value parameter cannot be Optional, ParamArray, "
        "or an array"}},
      {"Property Get Item(i As Long) As String\nEnd Property\n"
       "Property Let Item(i As Integer, v As String)\nEnd Property\n",
       {"VBA2077 error: property accessors 'Item' and 'Item" + kIndex}},
      {"Property Get Item(i As Long) As String\nEnd Property\n"
       "Property Let Item(j As Long, v As String)\nEnd Property\n",
       {"VBA2077 error: property accessors 'Item' and 'Item" + kIndex}},
      {"Property Get Item(i As Long) As String\nEnd Property\n"
       "Property Let Item(ByVal i As Long, v As String)\nEnd Property\n",
       {"VBA2077 error: property accessors 'Item' and 'Item" + kIndex}},
      {"Property Get Item(I&) As String\nEnd Property\n"
       "Property Let Item(i As Long, v As String)\nEnd Property\n",
       {}},
      {"Property Get Total() As Long\nEnd Property\nProperty Let Total(v As Integer)\n"
       "End Property\n",
       {"VBA2078 error: Property Let 'Total' value type 'Integer' differs from its Property Get "
        "return type 'Long'"}},
      {"Property Get P() As Long\nEnd Property\nProperty Get P(i) As Long\nEnd Property\n"
       "Property Let P(v As Integer)\nEnd Property\n",
       {}},
      // Groups in the order of their first procedure; within a group the
      // conflicts, the value parameters, the index lists, the Get/Let types.
      {"Public Item As Long\nProperty Let Beta()\nEnd Property\n"
       "Property Get Item(i As Long) As Long\nEnd Property\n"
       "Property Let Item(j As Long, Optional v As Integer)\nEnd Property\n"
       "Property Set Item(k As Long, v As Long)\nEnd Property\n"
       "Property Let Alpha()\nEnd Property\n",
       {"VBA2079 error: property setter 'Beta' requires a final value parameter",
        "VBA2136 error: property 'Item' conflicts with module declaration 'Item'",
        "VBA2136 error: property 'Item' conflicts with module declaration 'Item'",
        "VBA2136 error: property 'Item' conflicts with module declaration 'Item'",
        "VBA2079 error: property setter 'Item' value parameter cannot be Optional, ParamArray, "
        "or an array",
        "VBA2078 error: Property Set 'Item' value parameter must be Object, Variant, or a named "
        "class",
        "VBA2077 error: property accessors 'Item' and 'Item" + kIndex,
        "VBA2077 error: property accessors 'Item' and 'Item" + kIndex,
        "VBA2077 error: property accessors 'Item' and 'Item" + kIndex,
        "VBA2078 error: Property Let 'Item' value type 'Integer' differs from its Property Get "
        "return type 'Long'",
        "VBA2079 error: property setter 'Alpha' requires a final value parameter"}},
  };
  // Each row is wrapped as the class module Widget, so named classes such as Widget resolve as
  // object types.
  for (const Case& c : cases) {
    auto project = analyzed(
        {{"Widget.cls", std::string("Attribute VB_Name = \"Widget\"\n") + c.declarations}});
    std::vector<Diagnostic> diagnostics;
    check_property_accessors(project->index, 0, diagnostics);
    EXPECT_EQ(describe(diagnostics), c.expected) << c.declarations;
  }
}

TEST(PropertyChecks, AccessorIndexParameters) {
  auto project = analyzed({{"Widget.cls",
                            "Attribute VB_Name = \"Widget\"\n"
                            "Property Get A(i, j)\nEnd Property\nProperty Let B(i, v)\n"
                            "End Property\nProperty Set C()\nEnd Property\nSub D(i)\nEnd Sub\n"}});
  const Project& p = *project;
  // -1 stands for nullopt: a setter without parameters (C) and a plain Sub (D) both yield no index
  // list.
  auto count = [&](const char* name) {
    auto list = accessor_index_parameters(procedure_named(p, 0, name));
    return list ? static_cast<int>(list->size()) : -1;
  };
  EXPECT_EQ(count("A"), 2);
  EXPECT_EQ(count("B"), 1);
  EXPECT_EQ(count("C"), -1);
  EXPECT_EQ(count("D"), -1);
}

TEST(PredeclaredInstance, SetToTheModulesOwnName) {
  auto project = analyzed({{"UserForm1.frm",
                            "Attribute VB_Name = \"UserForm1\"\n"
                            "Attribute VB_PredeclaredId = True\n"
                            "Sub Reset()\n"
                            "  Set UserForm1 = Nothing\n"
                            "  Set Me.Child = Nothing\n"
                            "  Let UserForm1 = x\n"
                            "  If x Then\n    set userform1 = Nothing\n  End If\n"
                            "End Sub\n"}});
  std::vector<Diagnostic> diagnostics;
  check_predeclared_set_targets(project->modules[0], project->modules[0].procedures.at(0).statements,
                                diagnostics);
  const std::string message =
      "VBA2120 error: predeclared instance 'UserForm1' cannot be the target of a Set assignment";
  EXPECT_EQ(describe(diagnostics), (std::vector<std::string>{message, message}));
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].line, 4u);
  EXPECT_EQ(diagnostics[1].line, 8u);
}

}  // namespace
