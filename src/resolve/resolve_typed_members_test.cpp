/*
 * Exercises the typed-member step end to end: each test builds a small project with the
 * test_project helpers, runs the analysis, and compares the call records, reference records and
 * diagnostics kept for one member name. The Case tables give a class body, a caller body that
 * types its receiver As Class1, the member, the expected calls and references and, where present,
 * the expected diagnostics. The InterfaceDispatch tests add an IShape interface with implementing
 * classes and check the dispatch candidate lists, and the last test calls
 * member_dispatch_candidates and next_property_setter directly on tables built from an analyzed
 * project.
 */
#include "resolve/resolve_typed_members.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "testing/test_project.h"

namespace {

using Texts = std::vector<std::string>;

using test_project::member_records;
using test_project::MemberRecords;
using Case = test_project::MemberCase;
using test_project::class_unit;
using test_project::expect_member_cases;
using test_project::standard_unit;

// A call record joins a status with the argument texts in source order, so «c.Run 1, 2» records "1
// 2" even while VBA2022 reports that Run(x) takes only one. A read of a variable leaves only a
// reference and a write a property write candidate. With a Let and a Set of the same name there is
// no single setter, so the assignment is handed on as unresolved.
TEST(TypedMembers, CallsSettersAndVariablesOfAClass) {
  const Case cases[] = {
      {"Public Sub Run(x)\nEnd Sub\n", "Dim c As Class1\nc.Run k", "Run",
       {"resolved_typed_object_member: k"}, {"typed_object_member_call_reference"}},
      {"Public Sub Run(x)\nEnd Sub\n", "Dim c As New Class1\nCall c.Run(k)", "Run",
       {"resolved_typed_object_member: k"}, {"typed_object_member_call_reference"}},
      {"Private Sub Run(x)\nEnd Sub\n", "Dim c As Class1\nc.Run k", "Run",
       {"inaccessible_private_object_member: k"}, {"typed_object_member_call_reference"},
       {"VBA2021 call to private member 'Run' through an object reference is not accessible"}},
      {"Public Sub Run(x)\nEnd Sub\n", "Dim c As Class1\nc.Run 1, 2", "Run",
       {"resolved_typed_object_member: 1 2"}, {"typed_object_member_call_reference"},
       {"VBA2022 call to 'Run' has invalid arguments: too many positional arguments"}},
      // A method the class does not declare.
      {"", "Dim c As Class1\nc.Missing", "Missing", {"unresolved_typed_object_member:"},
       {"typed_object_member_call_reference"}},
      // Variables: read and written, never called.
      {"Public Count As Long\n", "Dim c As Class1\nn = c.Count", "Count", {},
       {"resolved_typed_object_member"}},
      {"Public Count As Long\n", "Dim c As Class1\nc.Count = 2", "Count", {},
       {"resolved_typed_object_property_write_candidate"}},
      // A Dim or Private variable of a class is its own.
      {"Dim Count As Long\n", "Dim c As Class1\nn = c.Count", "Count", {},
       {"member_or_host_property_unresolved"}},
      // Property procedures.
      {"Public Property Let Value(v)\nEnd Property\n", "Dim c As Class1\nc.Value = 5", "Value",
       {"resolved_typed_object_property_setter: 5"}, {"typed_object_property_write_reference"}},
      {"Public Property Let Item(i, v)\nEnd Property\n", "Dim c As Class1\nc.Item(2) = x",
       "Item", {"resolved_typed_object_property_setter: 2 x"},
       {"typed_object_property_write_reference"}},
      {"Public Property Let Item(i, v)\nEnd Property\n", "Dim c As Class1\nc.Item(1, 2) = 3",
       "Item", {"resolved_typed_object_property_setter: 1 2 3"},
       {"typed_object_property_write_reference"},
       {"VBA2022 property assignment to 'Item' has invalid arguments: too many positional "
        "arguments"}},
      // Two setters: no setter assignment, no call.
      {"Public Property Let Item(v)\nEnd Property\nPublic Property Set Item(v)\nEnd Property\n",
       "Dim c As Class1\nc.Item = v", "Item", {}, {"member_or_host_property_unresolved"}},
      // A Property Get read inside an expression is a call without arguments.
      {"Public Property Get Count()\nEnd Property\n",
       "Dim c As Class1\nIf c.Count > 0 Then x = 1", "Count", {"resolved_typed_object_member:"},
       {"typed_object_member_call_reference"}},
      // An indexed assignment that no Let takes assigns into what the Get
      // returns.
      {"Public Property Get Items() As Collection\nEnd Property\n"
       "Public Property Let Items(v)\nEnd Property\n",
       "Dim c As Class1\nc.Items(k) = v", "Items", {"resolved_typed_object_member: k"},
       {"typed_object_member_call_reference"}},
      // A type named through its library is no member use.
      {"", "Dim r As Excel.Range", "Range", {}, {}},
      // An undeclared receiver.
      {"Public Sub Run(x)\nEnd Sub\n", "o.Run 1", "Run", {"unresolved_member_call_candidate: 1"},
       {"member_or_host_property_unresolved"}},
  };
  // A case with an empty class body still declares Class1, so its receiver is decided and
  // c.Missing is recorded as unresolved_typed_object_member rather than handed to the
  // unresolved-member step.
  expect_member_cases(cases);
}

TEST(TypedMembers, ReceiversByNameAndThroughChains) {
  const std::vector<SourceUnit> others = {
      class_unit("Factory", "Public Sub Build(x)\nEnd Sub\n", true),
      class_unit("Class2", "Public Sub Go()\nEnd Sub\n")};
  // In the chain cases Child is typed by Class1's Property Get As Class2 even though a local Dim
  // Child As Class1 exists. With the undeclared x the chain has no first link, so Go is handed on.
  // An o that is only Set to Nothing has no class either.
  const Case cases[] = {
      // A predeclared class by its name.
      {"", "Factory.Build 1", "Build", {"resolved_typed_object_member: 1"},
       {"typed_object_member_call_reference"}},
      // A chain is typed link by link; a local of the link's name does not
      // count.
      {"Public Property Get Child() As Class2\nEnd Property\n",
       "Dim c As Class1\nDim Child As Class1\nc.Child.Go", "Go",
       {"resolved_typed_object_member:"}, {"typed_object_member_call_reference"}},
      {"Public Property Get Child() As Class2\nEnd Property\n", "Dim Child As Class2\nx.Child.Go",
       "Go", {"unresolved_member_call_candidate:"}, {"member_or_host_property_unresolved"}},
      {"", "Set o = Nothing\no.Items.Add 1", "Add", {"unresolved_member_call_candidate: 1"},
       {"member_or_host_property_unresolved"}},
  };
  // The first case relies on Factory being reachable by its module name, which the third argument
  // of class_unit requests ("a predeclared class by its name").
  expect_member_cases(cases, others);
}

TEST(TypedMembers, ReceiverTypedInTheProcedureThatHoldsTheMember) {
  // The Let shares its name with the Get before it, but not its parameters.
  const AnalysisResult result = test_project::analysis_of(
      {class_unit("Class2", "Public Sub Run(x)\nEnd Sub\n"),
       class_unit("Class1",
                    "Public Property Get V()\nEnd Property\n"
                    "Public Property Let V(ByVal o As Class2)\no.Run 1\nEnd Property\n")});
  // o must be typed from the Let's own parameter list. Looking up V by name alone would find the
  // Get first, which has no parameter o, and Run would then fall to the unresolved-member step.
  EXPECT_EQ(member_records(result, "Run").calls, Texts{"resolved_typed_object_member: 1"});
}

TEST(TypedMembers, PrivateMembersOfTheSameClass) {
  // Through Me a Private procedure is reached; through another variable of
  // the class only its variables are.
  const AnalysisResult result = test_project::analysis_of({class_unit(
      "Class1", "Private n As Long\nPrivate Sub Run()\nEnd Sub\n"
                "Sub S(other As Class1)\nx = other.n\nother.Run\nEnd Sub\n")});
  // A Private variable of Class1 is read through another Class1 object, while the Private Sub is
  // not; the empty argument list yields "inaccessible_private_object_member:" with nothing after
  // the colon.
  EXPECT_EQ(member_records(result, "n").references, Texts{"resolved_typed_object_member"});
  EXPECT_EQ(member_records(result, "Run").calls, Texts{"inaccessible_private_object_member:"});
}

TEST(TypedMembers, DataFlowsOfBoundCalls) {
  const AnalysisResult result = test_project::analysis_of(
      {class_unit("Class1", "Public Function Twice(a)\nTwice = a * 2\nEnd Function\n"
                              "Public Property Let Item(i, v)\nEnd Property\n"),
       standard_unit("Module1", "Sub S()\nDim c As Class1\ny = c.Twice(k)\nc.Item(i) = w\nEnd Sub\n")});
  // Each text names the flow kind, the target parameter as module.procedure.parameter, and its
  // source, with the statement position after "@". For c.Item(i) = w the index i feeds the first
  // parameter and the assigned w feeds the last one, v.
  EXPECT_EQ(test_project::call_flow_texts(result, "Module1"),
            (Texts{"procedure_argument_input_candidate Class1.Twice.a <- k @4",
                   "function_return_candidate y <- k [Class1.Twice] @4",
                   "property_set_argument_candidate Class1.Item.i <- i @5",
                   "property_set_argument_candidate Class1.Item.v <- w @5"}));
}

// IShape declares two procedures and two Public variables. Implementers reach the variables
// through Property Let, Set or Get procedures named IShape_Color and IShape_Owner.
const char* const kShape =
    "Public Sub Draw()\nEnd Sub\nPublic Function Area() As Double\nEnd Function\n"
    "Public Color As Long\nPublic Owner As Object\n";

SourceUnit implementer(const std::string& name, const std::string& lines) {
  // Each implementer begins with the Implements line, so cases differ only in the procedures they
  // add.
  return class_unit(name, "Implements IShape\n" + lines);
}

TEST(InterfaceDispatch, CandidatesOfTheImplementingModules) {
  const std::string draw = "Private Sub IShape_Draw()\nEnd Sub\n";
  const std::string color = "Private Property Let IShape_Color(ByVal v As Long)\nEnd Property\n";
  struct DispatchCase {
    std::vector<SourceUnit> implementers;
    const char* caller;
    const char* member;
    Texts calls;
    Texts references;
  };
  // One candidate gives interface_dispatch_candidate, several give the ambiguous form, and none
  // gives the incomplete form. For Area only Circle's Function matches the interface's Function,
  // so Square's Sub is dropped. Square is listed before Circle, yet the Color setters come out as
  // Circle then Square. A read of Color with only a Let implemented is incomplete. Set s.Owner
  // takes the Property Set and passes over the Let.
  const DispatchCase cases[] = {
      {{implementer("Circle", draw), implementer("Square", draw)}, "s.Draw", "Draw",
       {"ambiguous_interface_dispatch_candidates: [Circle.IShape_Draw Square.IShape_Draw]"},
       {"typed_object_member_call_reference"}},
      {{implementer("Circle", draw)}, "s.Draw", "Draw",
       {"interface_dispatch_candidate: [Circle.IShape_Draw]"},
       {"typed_object_member_call_reference"}},
      {{implementer("Circle", "")}, "s.Draw", "Draw", {"incomplete_interface_dispatch_candidate:"},
       {"typed_object_member_call_reference"}},
      // The kind of the interface's own procedure filters the implementers'.
      {{implementer("Circle", "Private Function IShape_Area() As Double\nEnd Function\n"),
        implementer("Square", "Private Sub IShape_Area()\nEnd Sub\n")},
       "a = s.Area", "Area", {"interface_dispatch_candidate: [Circle.IShape_Area]"},
       {"typed_object_member_call_reference"}},
      // Variables of the interface: written through the implementers' Let
      // (sorted), read through their Get.
      {{implementer("Square", color), implementer("Circle", color)}, "s.Color = 5", "Color",
       {"ambiguous_interface_property_set_dispatch_candidates: 5 "
        "[Circle.IShape_Color Square.IShape_Color]"},
       {"interface_property_write_reference"}},
      {{implementer("Circle", color)}, "x = s.Color", "Color",
       {"incomplete_interface_property_get_dispatch:"}, {"interface_property_read_reference"}},
      // An object variable is set through a Property Set only.
      {{implementer("Circle", "Private Property Let IShape_Owner(v)\nEnd Property\n"
                              "Private Property Set IShape_Owner(v)\nEnd Property\n")},
       "Set s.Owner = o", "Owner",
       {"interface_property_set_dispatch_candidate: o [Circle.IShape_Owner]"},
       {"interface_property_write_reference"}},
  };
  // Each case gets a fresh project: the interface first, then the implementers in the order given,
  // then Module1, whose Main declares s As IShape and runs the caller line.
  for (const DispatchCase& c : cases) {
    std::vector<SourceUnit> units = {class_unit("IShape", kShape)};
    units.insert(units.end(), c.implementers.begin(), c.implementers.end());
    units.push_back(standard_unit("Module1", std::string("Sub Main()\nDim s As IShape\n") +
                                            c.caller + "\nEnd Sub\n"));
    const MemberRecords records = member_records(test_project::analysis_of(units), c.member);
    EXPECT_EQ(records.calls, c.calls) << c.caller;
    EXPECT_EQ(records.references, c.references) << c.caller;
    // The implementers' procedures are Private, yet being reached through the interface raises no
    // VBA2021.
    EXPECT_TRUE(records.diagnostics.empty()) << c.caller;
  }
}

// Circle names the interface twice with different case and is still counted once. Plain has an
// IShape_Draw but no Implements line, so it is never a candidate.
TEST(InterfaceDispatch, MemberDispatchCandidatesAndSetterWalk) {
  const std::unique_ptr<test_project::Project> project = test_project::analyzed(
      {class_unit("IShape", kShape),
       // Named in another case and twice: one module, its procedures once.
       class_unit("Circle", "Implements ishape\nImplements IShape\n"
                              "Private Sub IShape_Draw()\nEnd Sub\n"
                              "Private Property Let IShape_Color(v)\nEnd Property\n"
                              "Private Property Get IShape_Color()\nEnd Property\n"),
       class_unit("Plain", "Private Sub IShape_Draw()\nEnd Sub\n")});
  const ProjectTables tables = build_project_tables(project->modules);
  EXPECT_EQ(member_dispatch_candidates(project->index, tables, "IShape", "draw", std::nullopt),
            Texts{"Circle.IShape_Draw"});
  // "property get" is matched against "Property Get" with ASCII case ignored, which leaves out the
  // Let.
  EXPECT_EQ(member_dispatch_candidates(project->index, tables, "IShape", "color", "property get"),
            Texts{"Circle.IShape_Color"});
  // With no kind, both the Let and the Get of IShape_Color are returned, and their texts are
  // identical.
  EXPECT_EQ(member_dispatch_candidates(project->index, tables, "IShape", "color", std::nullopt),
            (Texts{"Circle.IShape_Color", "Circle.IShape_Color"}));
  // No module implements Circle, so the list is empty.
  EXPECT_TRUE(member_dispatch_candidates(project->index, tables, "Circle", "draw", std::nullopt)
                  .empty());

  const size_t circle = project->module_named("Circle");
  const Module& module = project->modules[circle];
  // named holds the positions of both IShape_Color procedures in Circle, the Let and the Get.
  const Positions& named =
      index_lookup(project->index.names[circle].procedures_by_unicode_key, "ishape_color");
  Texts found;
  // The Let is Private, so the first pass (allow_private false) finds nothing and the second finds
  // only the Let. The Get is never a setter, so found ends as {"Property Let"}.
  for (bool allow_private : {false, true}) {
    PropertySetterWalk walk{module.procedures, named, allow_private};
    while (const std::optional<size_t> p = next_property_setter(walk)) {
      found.push_back(module.procedures[*p].kind);
    }
  }
  EXPECT_EQ(found, Texts{"Property Let"});
}

}  // namespace
