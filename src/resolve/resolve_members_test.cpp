/*
 * Builds small VBA projects from source text, runs the whole analysis on them and checks what the
 * member step recorded for one member name. Each test assembles units with `standard` or
 * `class_module`, analyzes them with `analyzed`, and reads the calls, references and diagnostics
 * of that name through `member_records`. The cases cover module-qualified calls, property setters
 * and module symbols, names that shadow a module, Me inside an object module, a module name
 * declared twice, and Excel data-access candidates.
 */
#include "resolve/resolve_members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "testing/test_project.h"

namespace {

// The default profile is Unknown; only the Excel test passes another one, running the same units
// under Excel and Word.
AnalysisResult analyzed(const std::vector<SourceUnit>& units,
                        HostProfile profile = HostProfile::Unknown) {
  return test_project::analysis_of(units, profile);
}

// Standard("Module1", body) gives the unit "Module1.bas" whose first line is «Attribute VB_Name =
// "Module1"», so the body starts on the unit's second line.
SourceUnit standard(const std::string& name, const std::string& lines) {
  return {name + ".bas", "Attribute VB_Name = \"" + name + "\"\n" + lines};
}

// The VERSION/BEGIN...END block placed before the VB_Name attribute makes this an object module,
// the only kind in which Me names the module itself (see MeMembersOfAnObjectModule).
SourceUnit class_module(const std::string& name, const std::string& lines) {
  return {name + ".cls", "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\n"
                         "Attribute VB_Name = \"" + name + "\"\n" + lines};
}

using test_project::member_records;
using test_project::MemberRecords;

using Texts = std::vector<std::string>;

// Table-driven: each case puts `module1` into Module1 and `caller` into Sub S of Module2, then
// compares the records of `member` with the expected lists.
TEST(QualifiedMembers, ModuleQualifiedCallsAndSymbols) {
  struct Case {
    const char* module1;  // the lines of Module1
    const char* caller;   // the body of Sub S in Module2
    const char* member;
    // A call text is the record kind, a colon, then the bound arguments joined by spaces; an
    // omitted argument is an empty string, so «Module1.Log(1, , 3)» reads "1  3" with two spaces.
    Texts calls;
    Texts references;
    Texts diagnostics;
  };
  // A private procedure reached from another module still records a call but adds VBA2021; an
  // Enum's type name stays unresolved while its member Red resolves, and private Enum members or
  // variables stay unresolved.
  const Case cases[] = {
      {"Private Sub Proc()\nEnd Sub\n", "Module1.Proc", "Proc",
       {"inaccessible_private_procedure:"},
       {"qualified_module_procedure_reference"},
       {"VBA2021 qualified call to private procedure 'Proc' from another module is not "
        "accessible"}},
      {"Public Property Let Item(i, v)\nEnd Property\n", "Module1.Item(2) = x", "Item",
       {"resolved_qualified_module_property_setter: 2 x"},
       {"qualified_module_property_write_reference"},
       {}},
      {"Public Function Total(Optional n)\nEnd Function\n", "x = Module1.Total", "Total",
       {"resolved_qualified_module_procedure:"},
       {"qualified_module_procedure_reference"},
       {}},
      {"Public Counter As Long\n", "Module1.Counter = 5", "Counter", {},
       {"resolved_qualified_module_symbol"}, {}},
      {"Public Enum Color\nRed\nEnd Enum\n", "x = Module1.Color", "Color", {},
       {"unresolved_qualified_module_member"}, {}},
      {"Public Enum Color\nRed\nEnd Enum\n", "x = Module1.Red", "Red", {},
       {"resolved_qualified_module_symbol"}, {}},
      {"Private Enum Color\nRed\nEnd Enum\n", "x = Module1.Red", "Red", {},
       {"unresolved_qualified_module_member"}, {}},
      {"Private Counter As Long\n", "x = Module1.Counter", "Counter", {},
       {"unresolved_qualified_module_member"}, {}},
      // Only the named module is consulted.
      {"", "Module1.Foo", "Foo", {"unresolved_qualified_module_member:"},
       {"qualified_module_procedure_reference"}, {}},
      {"Public Sub Log(a, b)\nEnd Sub\n", "Module1.Log \"x\", 2", "Log",
       {"resolved_qualified_module_procedure: \"x\" 2"},
       {"qualified_module_procedure_reference"}, {}},
      {"Public Sub Log(a, b)\nEnd Sub\n", "Call Module1.Log(1, , 3)", "Log",
       {"resolved_qualified_module_procedure: 1  3"},
       {"qualified_module_procedure_reference"},
       {"VBA2022 call to 'Log' has invalid arguments: required positional parameter 'b' is "
        "omitted; too many positional arguments"}},
      {"Public Property Let P(v)\nEnd Property\nPublic Property Set P(v)\nEnd Property\n",
       "Module1.P = x", "P",
       {"ambiguous_qualified_module_property_setter: x"},
       {"qualified_module_property_write_reference"}, {}},
      // A condition compares: the Property Get is read, nothing is assigned.
      {"Public Property Get Flag()\nEnd Property\nPublic Property Let Flag(v)\nEnd Property\n",
       "If Module1.Flag = 1 Then x = 2", "Flag", {"resolved_qualified_module_procedure:"},
       {"qualified_module_procedure_reference"}, {}},
      // Read without arguments inside an expression or before a member.
      {"Public Function Total(Optional n)\nEnd Function\n", "F Module1.Total + 1, 2", "Total",
       {"resolved_qualified_module_procedure:"}, {"qualified_module_procedure_reference"}, {}},
      {"Public Property Get Items()\nEnd Property\n", "n = Module1.Items.Count", "Items",
       {"resolved_qualified_module_procedure:"}, {"qualified_module_procedure_reference"}, {}},
      // The statement form after Then; a member inside another member's
      // statement is no statement of its own.
      {"Public Sub Log(a)\nEnd Sub\n", "If c Then Module1.Log 1", "Log",
       {"resolved_qualified_module_procedure: 1"}, {"qualified_module_procedure_reference"}, {}},
      {"Public Sub Log(a)\nEnd Sub\nPublic Sub Run(a)\nEnd Sub\n",
       "Module1.Run Module1.Log", "Log", {}, {"qualified_module_procedure_reference"}, {}},
      // Arguments after a Function without parameters index its result.
      {"Public Function Values() As Collection\nEnd Function\n", "x = Module1.Values(\"a\")(1)",
       "Values", {"resolved_qualified_module_procedure: \"a\""},
       {"qualified_module_procedure_reference"}, {}},
      // An indexed assignment that no Let takes assigns into what the Get
      // returns: «Me.Headers(key) = v» sets an item of the Dictionary.
      {"Public Property Get Headers() As Collection\nEnd Property\n"
       "Public Property Let Headers(v)\nEnd Property\n",
       "Module1.Headers(k) = v", "Headers", {"resolved_qualified_module_procedure: k"},
       {"qualified_module_procedure_reference"}, {}},
      // A variable indexed through its module; a procedure named but not
      // called; a type in a declaration.
      {"Public Arr(3) As Long\n", "Module1.Arr(1) = 5", "Arr", {},
       {"resolved_qualified_module_symbol"}, {}},
      {"Public Sub OnTimer()\nEnd Sub\n", "SetTimer 0, 0, 10, AddressOf Module1.OnTimer",
       "OnTimer", {}, {"qualified_module_procedure_reference"}, {}},
      {"Public Type Info\nn As Long\nEnd Type\n", "Dim t As Module1.Info", "Info", {}, {}, {}},
  };
  // Module1 is rebuilt for every case, so no case sees another case's declarations.
  for (const Case& c : cases) {
    const AnalysisResult result =
        analyzed({standard("Module1", c.module1),
                  standard("Module2", std::string("Sub S()\n") + c.caller + "\nEnd Sub\n")});
    // Each expectation is streamed with the caller text so that a failure names the case.
    const MemberRecords records = member_records(result, c.member);
    EXPECT_EQ(records.calls, c.calls) << c.caller;
    EXPECT_EQ(records.references, c.references) << c.caller;
    EXPECT_EQ(records.diagnostics, c.diagnostics) << c.caller;
  }
}

// Checks the data flows of bound member calls: an argument input for each parameter, a function
// result, and a ByRef write-back only where the argument is a bare variable.
TEST(QualifiedMembers, DataFlowsOfBoundCalls) {
  const AnalysisResult result = analyzed(
      {standard("Module1",
                "Public Function F(a)\nF = a * 2\nEnd Function\n"
                "Public Sub S(ByRef n As Long)\nn = n + 1\nEnd Sub\n"
                "Public Property Let Item(i, v)\nEnd Property\n"),
       standard("Module2", "Sub Caller()\nx = Module1.F(y + z)\nModule1.S x\nModule1.S x + 1\n"
                           "Module1.Item(k) = w\nEnd Sub\n")});
  const std::vector<std::string> flows = test_project::call_flow_texts(result, "Module2");
  // «Module1.S x + 1» feeds x but gets no write-back.
  EXPECT_EQ(flows, (Texts{"procedure_argument_input_candidate Module1.F.a <- y z @3",
                          "function_return_candidate x <- y z [Module1.F] @3",
                          "procedure_argument_input_candidate Module1.S.n <- x @4",
                          "byref_argument_write x <- S n [Module1.S] @4",
                          "procedure_argument_input_candidate Module1.S.n <- x @5",
                          "property_set_argument_candidate Module1.Item.i <- k @6",
                          "property_set_argument_candidate Module1.Item.v <- w @6"}));
}

// Checks that a name spelled like a module is taken for that name and not the module.
TEST(QualifiedMembers, NamesThatShadowAModule) {
  // A local, a module variable or a procedure of the current module named
  // like a module hides the module; so does a member chain.
  struct Case {
    const char* declarations;  // of Module2
    const char* body;
  };
  // In order: a local Dim, a module-level variable, a Function of Module2 itself, and Module1
  // written as a member of o.
  const Case cases[] = {
      {"", "Dim Module1 As New Collection\nModule1.Add 1"},
      {"Private Module1 As Collection\n", "Module1.Add 1"},
      {"Function Module1() As Collection\nEnd Function\n", "Module1.Add 1"},
      {"", "x = o.Module1.Add"},
  };
  for (const Case& c : cases) {
    const AnalysisResult result = analyzed(
        {standard("Module1", "Public Sub Add(a)\nEnd Sub\n"),
         standard("Module2", std::string(c.declarations) + "Sub S()\n" + c.body + "\nEnd Sub\n")});
    // Only forbids the resolved-module kind; a case with no call records for Add passes this loop
    // as well.
    for (const std::string& call : member_records(result, "Add").calls) {
      EXPECT_EQ(call.find("resolved_qualified_module_procedure"), std::string::npos) << c.body;
    }
  }
  // Without a shadowing name the module is meant.
  const AnalysisResult plain =
      analyzed({standard("Module1", "Public Sub Add(a)\nEnd Sub\n"),
                standard("Module2", "Sub S()\nModule1.Add 1\nEnd Sub\n")});
  // The control case: with nothing shadowing it, the same call binds to Module1.Add with its
  // argument "1".
  EXPECT_EQ(member_records(plain, "Add").calls, Texts{"resolved_qualified_module_procedure: 1"});
}

// In either order of the two statements, exactly one of the two Counter references is the bare
// public-symbol kind; the other belongs to the member «o.Counter».
TEST(QualifiedMembers, ANameUsedAsMemberAndBareIsClassifiedBareToo) {
  // The bare-name facts of a key are built once per module: a name that is
  // also a member elsewhere in the module, before or after, keeps them.
  for (const char* body : {"x = o.Counter\ny = Counter", "y = Counter\nx = o.Counter"}) {
    const AnalysisResult result =
        analyzed({standard("Module1", "Public Counter As Long\n"),
                  standard("Module2", std::string("Sub S(o As Object)\n") + body + "\nEnd Sub\n")});
    const Texts references = member_records(result, "Counter").references;
    EXPECT_EQ(std::count(references.begin(), references.end(), "resolved_public_project_symbol"), 1)
        << body;
    EXPECT_EQ(references.size(), 2u) << body;
  }
}

// The caller sits in the module that declares the private procedure, so the qualified call
// resolves and no VBA2021 is raised.
TEST(QualifiedMembers, OwnPrivateProcedureThroughItsModule) {
  const AnalysisResult result = analyzed(
      {standard("Module1", "Private Sub Proc()\nEnd Sub\nSub S()\nModule1.Proc\nEnd Sub\n")});
  const MemberRecords records = member_records(result, "Proc");
  EXPECT_EQ(records.calls, Texts{"resolved_qualified_module_procedure:"});
  EXPECT_TRUE(records.diagnostics.empty());
}

// Inside class Widget, Me reaches a Property Let, a Sub and a private variable of the same module.
TEST(QualifiedMembers, MeMembersOfAnObjectModule) {
  const std::string members =
      "Public Property Let Value(v)\nEnd Property\nPrivate m As Long\nSub Run()\nEnd Sub\n";
  const AnalysisResult in_class = analyzed({class_module(
      "Widget", members + "Sub S()\nMe.Value = 3\nMe.Run\nx = Me.m\nEnd Sub\n")});
  EXPECT_EQ(member_records(in_class, "Value").calls, Texts{"resolved_self_property_setter: 3"});
  EXPECT_EQ(member_records(in_class, "Value").references,
            Texts{"resolved_self_property_write_reference"});
  EXPECT_EQ(member_records(in_class, "Run").calls, Texts{"resolved_self_procedure:"});
  EXPECT_EQ(member_records(in_class, "Run").references, Texts{"resolved_self_procedure_reference"});
  // Even the private variable m resolves through Me, as a module symbol of its own module.
  EXPECT_EQ(member_records(in_class, "m").references, Texts{"resolved_self_module_symbol"});

  // In a standard module Me names no module here: the member is left to
  // the typed member step.
  const AnalysisResult in_standard =
      analyzed({standard("Module1", members + "Sub S()\nMe.Value = 3\nEnd Sub\n")});
  // The same members in a standard module: Me is not taken for the module, and the setter is bound
  // by the typed object step.
  EXPECT_EQ(member_records(in_standard, "Value").calls,
            Texts{"resolved_typed_object_property_setter: 3"});
}

// A VB_Name declared by two units leaves Tools unqualified, so «Tools.Run» falls through to an
// unresolved member call.
TEST(QualifiedMembers, AModuleNameSharedByTwoModulesQualifiesNothing) {
  // Two units declaring the same VB_Name: neither is in the module index.
  const AnalysisResult result =
      analyzed({standard("Tools", "Public Sub Run()\nEnd Sub\n"),
                standard("Tools", "Public Sub Run()\nEnd Sub\n"),
                standard("Module2", "Sub S()\nTools.Run\nEnd Sub\n")});
  EXPECT_EQ(member_records(result, "Run").calls, Texts{"unresolved_member_call_candidate:"});
}

// The member Value is written and then read through Module1; only the Excel profile turns these
// into data-access candidates, in statement order.
TEST(QualifiedMembers, ExcelRangePropertyDeclarations) {
  const std::vector<SourceUnit> units = {
      standard("Module1", "Public Value As Long\n"),
      standard("Module2", "Sub S()\nModule1.Value = 2\nx = Module1.Value\nEnd Sub\n")};
  std::vector<std::string> accesses;
  for (const DataAccessCandidate& a : analyzed(units, HostProfile::Excel).data_access_candidates) {
    accesses.push_back(a.operation + " " + a.target);
  }
  EXPECT_EQ(accesses, (Texts{"write_candidate Module1.Value", "read_candidate Module1.Value"}));
  // Under Word the same source yields no data-access candidates at all.
  EXPECT_TRUE(analyzed(units, HostProfile::Word).data_access_candidates.empty());
}

}  // namespace
