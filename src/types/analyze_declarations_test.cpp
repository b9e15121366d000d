/*
 * Tests the project declaration checks by running the whole analysis on small in-memory projects
 * and comparing the findings of the codes under test, rendered as text, against the expected list
 * in order. A Unit is a file name and its text. `analyze` turns Units into source units and runs
 * `analyze_project`. `findings` filters and formats the diagnostics. `expect_findings` runs a
 * table of ProjectCases, each on a fresh analysis with optional shared units placed first. A few
 * tests also call the header's functions directly on modules or indexes built from an analysis
 * result.
 */
#include "types/analyze_declarations.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "driver/analyze.h"

namespace {

// A source file for the analysis: `name` becomes the diagnostic source, and its extension sets the
// module kind the tests expect (.bas standard, .cls class, .frm form, and .txt of unknown kind).
struct Unit {
  const char* name;
  std::string text;
};

// A unit whose module name is its stem, with the lines joined by newlines.
Unit unit(const char* name, std::span<const char* const> lines) {
  // Every line, including the last, ends in a newline, so an empty list gives an empty module, as
  // `unit("I.cls", {})` uses for a class with no members.
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  return Unit{name, text};
}
// Lets a braced list of literals be passed directly, viewing the initializer list's array as a
// span instead of building a vector.
Unit unit(const char* name, std::initializer_list<const char*> lines) {
  return unit(name, std::span<const char* const>(lines.begin(), lines.size()));
}

// Every field defaults to the plain run (Unknown host, no project name, exported source text);
// tests override only the field they exercise.
struct RunOptions {
  AnalysisOptions options = default_analysis_options(HostProfile::Unknown);
  std::optional<std::string> project_name;
  std::string_view input_kind = kInputKindExportedText;
};

// On a failed analysis, records a test failure and returns an empty result, so the comparison that
// follows fails on the missing findings instead of reading an invalid value.
AnalysisResult analyze(const std::vector<Unit>& units, const RunOptions& run = {}) {
  std::vector<SourceUnit> sources;
  for (const Unit& u : units) sources.push_back(SourceUnit{u.name, u.text});
  Result<AnalysisResult> result =
      analyze_project(sources, run.options, run.project_name, run.input_kind, {});
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? std::move(result.value()) : AnalysisResult{};
}

// "CODE severity source:line: message" for each diagnostic whose code is in
// `codes`, in order.
std::vector<std::string> findings(const AnalysisResult& result,
                                  const std::set<std::string>& codes) {
  std::vector<std::string> out;
  for (const Diagnostic& d : result.diagnostics) {
    if (codes.count(std::string(d.code)) == 0) continue;
    out.push_back(d.code + " " + std::string(severity_text(d.severity)) + " " + d.source + ":" +
                  std::to_string(d.line) + ": " + d.message);
  }
  return out;
}

using Lines = std::vector<std::string>;

// One project of a table: its units and the findings expected of the codes
// under test.
struct ProjectCase {
  // Takes a list of units for a case with several modules; the constructor at the next overload
  // lets a single-unit case skip the extra braces.
  ProjectCase(const char* label, std::vector<Unit> units, Lines expected)
      : label(label), units(std::move(units)), expected(std::move(expected)) {}
  ProjectCase(const char* label, Unit unit, Lines expected)
      : label(label), units{std::move(unit)}, expected(std::move(expected)) {}
  const char* label;
  std::vector<Unit> units;
  Lines expected;
};

// Analyses each case, the `shared` units before its own.
void expect_findings(const std::vector<ProjectCase>& cases, const std::set<std::string>& codes,
                     const std::vector<Unit>& shared = {}) {
  // Each case is analysed on its own. The shared units come first, so they hold the lower module
  // indices, which matters wherever a finding goes to the later of two modules.
  for (const ProjectCase& c : cases) {
    std::vector<Unit> units = shared;
    units.insert(units.end(), c.units.begin(), c.units.end());
    EXPECT_EQ(findings(analyze(units), codes), c.expected) << c.label;
  }
}

// ---------------------------------------------------------------------------
// User types and Enums

const std::set<std::string> kTypeCodes = {"VBA1034", "VBA1035", "VBA1051"};

// Public UDTs conflict on both sides, but a public Enum pair only on the later module. Private
// names meet only within their module. A type in each of two exclusive #If alternatives is no
// conflict, while two in one alternative are.
TEST(TypeNameConflicts, PairsAreReportedOnTheSidesTheirScopesSay) {
  const std::vector<ProjectCase> cases = {
      {"public UDT in two modules: both",
       {unit("A.bas", {"Public Type T", "  x As Long", "End Type"}),
        unit("B.bas", {"Public Type T", "  y As Long", "End Type"})},
       {"VBA1034 error A.bas:1: UDT 'T' conflicts with another UDT or Enum name in its "
        "visibility scope",
        "VBA1034 error B.bas:1: UDT 'T' conflicts with another UDT or Enum name in its "
        "visibility scope"}},
      {"public Enum in two modules: the later only",
       {unit("A.bas", {"Public Enum E", "  One", "End Enum"}),
        unit("B.bas", {"Public Enum E", "  Two", "End Enum"})},
       {"VBA1051 error B.bas:1: Enum 'E' conflicts with another Enum in its visibility scope"}},
      {"private UDT beside a private Enum of its module; the Enum meets no earlier Enum",
       {unit("A.bas", {"Private Enum K", "  One", "End Enum", "Private Type K", "  x As Long",
                       "End Type"})},
       {"VBA1034 error A.bas:4: UDT 'K' conflicts with another UDT or Enum name in its "
        "visibility scope"}},
      {"private UDTs of two modules never meet",
       {unit("A.bas", {"Private Type T", "  x As Long", "End Type"}),
        unit("B.bas", {"Private Type T", "  x As Long", "End Type"})},
       {}},
      {"a public UDT leaves a private Enum of its module to report it",
       {unit("A.bas", {"Public Type P", "  x As Long", "End Type", "Private Enum P", "  One",
                       "End Enum"})},
       {"VBA1051 error A.bas:4: Private Enum 'P' conflicts with a public UDT in the same module"}},
      {"private Enum before a public Enum of its module",
       {unit("A.bas", {"Private Enum Q", "  One", "End Enum", "Public Enum Q", "  Two",
                       "End Enum"})},
       {"VBA1051 error A.bas:1: Enum 'Q' conflicts with another Enum in its visibility scope"}},
      {"a type declared in both alternatives of an undecided #If",
       {unit("A.bas", {"#If VBA7 Then", "Private Type T", "  p As LongPtr", "End Type", "#Else",
                       "Private Type T", "  p As Long", "End Type", "#End If"})},
       {}},
      {"a type twice in one alternative",
       {unit("A.bas", {"#If VBA7 Then", "Private Type T", "  p As LongPtr", "End Type",
                       "Private Type T", "  p As Long", "End Type", "#End If"})},
       {"VBA1034 error A.bas:2: UDT 'T' conflicts with another UDT or Enum name in its "
        "visibility scope",
        "VBA1034 error A.bas:5: UDT 'T' conflicts with another UDT or Enum name in its "
        "visibility scope"}},
  };
  // Only VBA1034, VBA1035 and VBA1051 are compared, so other findings of these projects do not
  // disturb the cases.
  expect_findings(cases, kTypeCodes);
}

// The Enum's key "tools" matches the module name "tools", the project "Tools" and the references
// "TOOLS" and "tools". Sorted by bytes with the repeat dropped, this gives "TOOLS, Tools, tools",
// since capitals sort first. The UDT "Office" meets only the reference "Office".
TEST(TypeNameConflicts, PublicTypesMeetModuleProjectAndLibraryNames) {
  RunOptions run;
  run.project_name = "Tools";
  run.options.reference_names = {"TOOLS", "Office", "tools"};
  run.input_kind = kInputKindVbaProject;
  const AnalysisResult result =
      analyze({unit("tools.bas", {"Public Enum Tools", "  One", "End Enum", "Public Type Office",
                                  "  x As Long", "End Type"})},
              run);
  EXPECT_EQ(findings(result, kTypeCodes),
            (Lines{"VBA1035 error tools.bas:4: Public UDT 'Office' conflicts with project, "
                   "library, or module name(s): Office",
                   "VBA1051 error tools.bas:1: Public Enum 'Tools' conflicts with project, "
                   "library, or module name(s): TOOLS, Tools, tools"}));
}

// The key "tools" gathers the modules "tools" and "Tools", the project "tools" (an exact repeat,
// dropped) and the references "TOOLS" and "tools$". The last shows that the type suffix does not
// enter the key. "Toolsx" has a key of its own, and an unknown key yields nullopt.
TEST(ConflictingProjectNames, SortedByBytesWithExactRepeatsDropped) {
  std::vector<Module> modules(2);
  modules[0].name = "tools";
  modules[1].name = "Tools";
  const ProjectLevelNames names =
      collect_project_level_names(modules, std::string("tools"), {"TOOLS", "Toolsx", "tools$"});
  EXPECT_EQ(conflicting_project_names(names, "tools"), "TOOLS, Tools, tools, tools$");
  EXPECT_EQ(conflicting_project_names(names, "toolsx"), "Toolsx");
  EXPECT_EQ(conflicting_project_names(names, "other"), std::nullopt);
}

// ---------------------------------------------------------------------------
// The procedure index and the compile fact

TEST(ProcedureIndex, OneKeyPerNameWithEveryProcedureInModuleOrder) {
  // Main is procedure 1 of module A and MAIN$ is procedure 0 of module B; both land under the key
  // "main", in module order. The index holds exactly the keys "other" and "main".
  const AnalysisResult result =
      analyze({unit("A.bas", {"Sub Other()", "End Sub", "Sub Main()", "End Sub"}),
               unit("B.bas", {"Function MAIN$()", "End Function"})});
  const ProcedureIndex index = build_procedure_index(result.modules);
  const std::vector<ProcedureRef>& main = index.by_key.at("main");
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].module, 0u);
  EXPECT_EQ(main[0].procedure, 1u);
  EXPECT_EQ(main[1].module, 1u);
  EXPECT_EQ(main[1].procedure, 0u);
  EXPECT_EQ(index.by_key.size(), 2u);
}

// With the default options, Module2's `#If Mac` stays undecided, so its fact is "true"; Module1
// has no condition and gets "false".
TEST(ModuleFact, EveryModuleRecordsWhetherItsCompilationStayedUndecided) {
  const AnalysisResult result =
      analyze({unit("Module1.bas", {"Sub A()", "End Sub"}),
               unit("Module2.bas", {"#If Mac Then", "Sub B()", "End Sub", "#End If"})});
  EXPECT_EQ(result.project_facts,
            (std::map<std::string, std::string>{
                {"module:Module1:conditional_compile_unknown", "false"},
                {"module:Module2:conditional_compile_unknown", "true"}}));
}

// Of two modules of one name the later one's fact stays; the graphs of each
// still follow its own compilation, so an earlier module whose code may not
// be the code that runs never has a complete graph.
TEST(ModuleFact, TwoModulesOfOneNameKeepTheLaterFactAndTheirOwnGraphs) {
  // Both units have module name A, since x/A.bas also has the stem A. The undecided first module's
  // "true" is overwritten by the second's "false", while control_flow keeps one entry per module
  // in module order.
  const AnalysisResult result = analyze(
      {unit("A.bas", {"#If Mac Then", "#End If", "Sub P()", "End Sub"}),
       unit("x/A.bas", {"Sub Q()", "End Sub"})});
  EXPECT_EQ(result.project_facts.at("module:A:conditional_compile_unknown"), "false");
  ASSERT_EQ(result.control_flow.size(), 2u);
  EXPECT_FALSE(result.control_flow[0].complete);
  EXPECT_TRUE(result.control_flow[1].complete);
}

// ---------------------------------------------------------------------------
// Implements

const std::set<std::string> kImplementsCodes = {"VBA2060", "VBA2061", "VBA2062", "VBA2063",
                                                "VBA2064", "VBA2065"};

// The interface used by the Implements tests: a read/write property Name, a Function Area, and a
// Private Sub Helper that implementers need not provide, because it is not Public.
const Unit kShape = unit("IShape.cls", {"Public Property Get Name() As String", "End Property",
                                        "Public Property Let Name(ByVal v As String)",
                                        "End Property", "Public Function Area(ByVal s As Double) As Double",
                                        "End Function", "Private Sub Helper()", "End Sub"});

TEST(Implements, EveryPublicMemberWithItsSignature) {
  // The three implementation headers that match kShape exactly; cases vary one of them at a time.
  const char* get = "Private Property Get IShape_Name() As String";
  const char* let = "Private Property Let IShape_Name(ByVal v As String)";
  const char* area = "Private Function IShape_Area(ByVal s As Double) As Double";
  struct Case {
    const char* label;
    std::vector<std::string> body;  // Circle's procedures, header lines only
    Lines expected;
  };
  auto circle = [](const std::vector<std::string>& headers) {
    std::string text = "Implements IShape\n";
    for (const std::string& header : headers) {
      text += header + "\n";
      text += header.find("Property") != std::string::npos ? "End Property\n"
              : header.find("Function") != std::string::npos ? "End Function\n"
                                                              : "End Sub\n";
    }
    return Unit{"Circle.cls", text};
  };
  const std::vector<Case> cases = {
      {"all three", {get, let, area}, {}},
      {"Let before Get", {let, get, area}, {}},
      {"without the Let: the Get stands in",
       {get, area},
       {"VBA2064 error Circle.cls:2: implementation 'IShape_Name' has a signature that differs "
        "from interface member 'IShape_Name'"}},
      {"without Get and Let",
       {area},
       {"VBA2063 error Circle.cls:0: class 'Circle' does not implement interface member "
        "'IShape_Name'",
        "VBA2063 error Circle.cls:0: class 'Circle' does not implement interface member "
        "'IShape_Name'"}},
      {"ByVal against no passing word",
       {get, let, "Private Function IShape_Area(s As Double) As Double"},
       {"VBA2064 error Circle.cls:6: implementation 'IShape_Area' has a signature that differs "
        "from interface member 'IShape_Area'"}},
      {"another result type",
       {get, let, "Private Function IShape_Area(ByVal s As Double) As Long"},
       {"VBA2064 error Circle.cls:6: implementation 'IShape_Area' has a signature that differs "
        "from interface member 'IShape_Area'"}},
      // Without a type a result is a Variant; a library's type may be
      // written in several ways, and the libraries are not read.
      {"Variant written out, a library type written another way",
       {"Private Property Get IShape_Name() As Variant", let, area},
       {"VBA2064 error Circle.cls:2: implementation 'IShape_Name' has a signature that differs "
        "from interface member 'IShape_Name'"}},
  };
  // Each case is its own project of kShape and a freshly built Circle, so findings never carry
  // over between cases.
  for (const Case& c : cases) {
    EXPECT_EQ(findings(analyze({kShape, circle(c.body)}), kImplementsCodes), c.expected)
        << c.label;
  }
}

// Dictionary and Scripting.IDictionary are both library types and are not compared by their text.
// An untyped Optional parameter and an omitted result type match the written-out Variant forms, so
// no finding is expected.
TEST(Implements, TypesOfReferencedLibrariesAreNotToldApartByTheirText) {
  const AnalysisResult result = analyze(
      {unit("IProxy.cls", {"Public Property Get Mapping() As Dictionary", "End Property",
                           "Public Function Item(Optional v) As Variant", "End Function"}),
       unit("Proxy.cls", {"Implements IProxy",
                          "Private Property Get IProxy_Mapping() As Scripting.IDictionary",
                          "End Property", "Private Function IProxy_Item(Optional v As Variant)",
                          "End Function"})});
  EXPECT_EQ(findings(result, kImplementsCodes), Lines{});
}

// A standard module is reported once however many Implements lines it has. A repeat differing only
// in letter case is reported with the later spelling. Unknown interfaces, names of two modules and
// non-class modules each draw a VBA2062 warning rather than an error.
TEST(Implements, ModulesAndInterfaces) {
  const std::vector<ProjectCase> cases = {
      {"a standard module: once",
       {kShape, unit("M.bas", {"Implements IShape", "Implements IOther"})},
       {"VBA2060 error M.bas:0: Implements is valid only in an object module"}},
      {"twice in any case",
       {unit("I.cls", {}), unit("C.cls", {"Implements I", "Implements i"})},
       {"VBA2061 error C.cls:0: interface 'i' is implemented more than once"}},
      {"a library interface",
       {unit("C.cls", {"Implements IDispatchEx"})},
       {"VBA2062 warning C.cls:0: interface 'IDispatchEx' is not present in source modules; "
        "referenced type-library members remain unresolved"}},
      {"two modules of the name",
       {unit("I.cls", {}), unit("x/I.cls", {}), unit("C.cls", {"Implements I"})},
       {"VBA2062 warning C.cls:0: interface 'I' matches multiple modules"}},
      {"a form",
       {unit("F.frm", {"Public Sub Show()", "End Sub"}), unit("C.cls", {"Implements F"})},
       {"VBA2062 warning C.cls:0: module 'F' is not recognized as an interface class module"}},
  };
  expect_findings(cases, kImplementsCodes);
}

// Count (Long) needs a Get and a Let and Owner (an object) needs a Get and a Set. Items (an array)
// and Thing (an unknown type) draw notes instead of checks, and the Private Hidden is ignored.
TEST(Implements, DataMembersNeedTheirAccessors) {
  const Unit shape = unit("IShape.cls", {"Public Count As Long", "Public Owner As IShape",
                                         "Public Items() As Long", "Public Thing As Widget",
                                         "Private Hidden As Long"});
  struct Case {
    const char* label;
    std::vector<const char*> lines;
    Lines expected;
  };
  const Lines notes = {
      "VBA2065 note Circle.cls:3: interface data member 'Items' uses a WithEvents or array "
      "shape whose accessor contract is not validated",
      "VBA2065 note Circle.cls:4: interface data member 'Thing' has an unresolved property type; "
      "accessor mapping is not verified"};
  // Appends the two notes after the case's own findings, since the expected order puts them last
  // in every case.
  auto with_notes = [&](Lines lines) {
    lines.insert(lines.end(), notes.begin(), notes.end());
    return lines;
  };
  const std::vector<Case> cases = {
      {"every accessor",
       {"Implements IShape", "Property Get IShape_Count() As Long", "End Property",
        "Property Let IShape_Count(ByVal v As Long)", "End Property",
        "Property Get IShape_Owner() As IShape", "End Property",
        "Property Set IShape_Owner(ByVal v As IShape)", "End Property"},
       with_notes({})},
      {"no getter: the setter is not looked for; a Let where a Set is due",
       {"Implements IShape", "Property Get IShape_Owner() As IShape", "End Property",
        "Property Let IShape_Owner(ByVal v As IShape)", "End Property"},
       with_notes({"VBA2063 error Circle.cls:1: class 'Circle' does not implement interface "
                   "property getter 'IShape_Count'",
                   "VBA2063 error Circle.cls:2: class 'Circle' does not implement interface "
                   "property setter 'IShape_Owner' as Property Set"})},
      {"getter of another type, setter with two parameters",
       {"Implements IShape", "Property Get IShape_Count() As Integer", "End Property",
        "Property Let IShape_Count(ByVal i As Long, ByVal v As Long)", "End Property",
        "Property Get IShape_Owner() As IShape", "End Property",
        "Property Set IShape_Owner(ByVal v As IShape)", "End Property"},
       with_notes({"VBA2064 error Circle.cls:2: property getter 'IShape_Count' returns a type "
                   "that differs from interface member 'Count'",
                   "VBA2064 error Circle.cls:4: property setter 'IShape_Count' has a value "
                   "parameter that differs from interface member 'Count'"})},
  };
  // The interface unit comes first, then Circle, in every case.
  for (const Case& c : cases) {
    const AnalysisResult result = analyze({shape, unit("Circle.cls", c.lines)});
    EXPECT_EQ(findings(result, kImplementsCodes), c.expected) << c.label;
  }
}

// ---------------------------------------------------------------------------
// Events and WithEvents variables

const std::set<std::string> kEventCodes = {"VBA2090", "VBA2091", "VBA2092", "VBA2093",
                                           "VBA2094", "VBA2095"};

// A standard module gives an error, and a unit of unknown kind a warning. One declaration can draw
// several findings, in the order visibility, underscore, then each Optional or ParamArray
// parameter. The repeat DONE$ is not reported, while was_done (same key as Was_Done) is. Two
// exclusive #If alternatives declaring one event draw nothing.
TEST(EventDeclarations, ModuleVisibilityNamesAndParameters) {
  const std::vector<ProjectCase> cases = {
      {"a standard module",
       unit("M.bas", {"Public Event Done()"}),
       {"VBA2094 error M.bas:1: event 'Done' requires a class or object module; this module's "
        "kind is not an object module"}},
      {"a unit without kind",
       unit("x.txt", {"Public Event Done()"}),
       {"VBA2094 warning x.txt:1: event 'Done' requires a class or object module; this "
        "module's kind is unknown"}},
      {"private, underscore, Optional and ParamArray, a second of the name",
       unit("C.cls", {"Private Event Was_Done(Optional a, ParamArray b())", "Event DONE$()",
                      "Event was_done()"}),
       {"VBA2094 error C.cls:1: event 'Was_Done' must have Public visibility",
        "VBA2095 error C.cls:1: event name 'Was_Done' cannot contain an underscore",
        "VBA2095 error C.cls:1: event 'Was_Done' cannot declare Optional or ParamArray "
        "parameter 'a'",
        "VBA2095 error C.cls:1: event 'Was_Done' cannot declare Optional or ParamArray "
        "parameter 'b'",
        "VBA2095 error C.cls:3: event 'was_done' duplicates another event name",
        "VBA2095 error C.cls:3: event name 'was_done' cannot contain an underscore"}},
      {"one event in two alternatives",
       unit("C.cls", {"#If Win64 Then", "Event Done(ByVal p As LongLong)", "#Else",
                      "Event Done(ByVal p As Long)", "#End If"}),
       {}},
  };
  expect_findings(cases, kEventCodes);
}

// Shared units: Source has an event, Quiet has none, Helpers is a standard module and Notes has
// unknown kind. A WithEvents in a standard module draws only VBA2090, while in a unit of unknown
// kind the type is checked as well.
TEST(WithEventsVariables, TheModuleAndTheClassTheyName) {
  const Unit source = unit("Source.cls", {"Public Event Changed(ByVal v As Long)"});
  const Unit quiet = unit("Quiet.cls", {"Public Sub Hidden()", "End Sub"});
  const std::vector<ProjectCase> cases = {
      {"a class of the project with events", unit("C.cls", {"Private WithEvents s As Source"}),
       {}},
      {"New and () do not hide the class",
       unit("C.cls", {"Private WithEvents s As New Source", "Private WithEvents t As Source()"}),
       {}},
      {"a standard module: nothing more",
       unit("M.bas", {"Private WithEvents s As Integer"}),
       {"VBA2090 error M.bas:1: WithEvents variable 's' requires a class-level object module; "
        "this module's kind is not an object module"}},
      {"a module without kind: the type is checked too",
       unit("x.txt", {"Private WithEvents s As Quiet"}),
       {"VBA2090 warning x.txt:1: WithEvents variable 's' requires a class-level object module; "
        "this module's kind is unknown",
        "VBA2091 error x.txt:1: WithEvents type 'Quiet' has no declared event members"}},
      {"no type, an array, an intrinsic type, a fixed String",
       unit("C.cls", {"Private WithEvents a", "Private WithEvents b(1) As Source",
                      "Private WithEvents c As Integer", "Private WithEvents d As String * 10"}),
       {"VBA2091 error C.cls:1: WithEvents variable 'a' must declare a specific class type",
        "VBA2091 error C.cls:2: WithEvents variable 'b' cannot be an array",
        "VBA2091 error C.cls:3: WithEvents variable 'c' must use a specific class type that "
        "exposes events; 'Integer' is not an in-project class type",
        "VBA2091 error C.cls:4: WithEvents variable 'd' must use a specific class type that "
        "exposes events; 'String * 10' is not an in-project class type"}},
      {"an Enum of the module, a library class, a standard module, itself",
       unit("C.cls", {"Private Enum Kind", "  One", "End Enum", "Private WithEvents a As Kind",
                      "Private WithEvents b As MSForms.CommandButton",
                      "Private WithEvents c As Helpers", "Private WithEvents d As C"}),
       {"VBA2091 error C.cls:4: WithEvents variable 'a' must use a specific class type that "
        "exposes events; 'Kind' is not an in-project class type",
        "VBA2092 warning C.cls:5: WithEvents type 'MSForms.CommandButton' is not present in "
        "source modules; external event signatures remain unresolved",
        "VBA2091 error C.cls:6: WithEvents variable 'c' has type 'Helpers', which is not a "
        "class or object module",
        "VBA2091 error C.cls:7: WithEvents variable 'd' cannot have the containing class type "
        "'C'"}},
      {"a module of the name without kind",
       unit("C.cls", {"Private WithEvents a As Notes"}),
       {"VBA2092 warning C.cls:1: WithEvents type 'Notes' is present in source but its module "
        "kind is unknown"}},
  };
  expect_findings(cases, kEventCodes,
                  {source, quiet, unit("Helpers.bas", {}), unit("Notes.txt", {})});
}

TEST(WithEventsVariables, HandlersMatchTheEventsOfTheClass) {
  const Unit source =
      unit("Source.cls", {"Public Event Changed(ByVal v As Long)", "Public Event Closed()"});
  auto with_handler = [](std::initializer_list<const char*> handler) {
    std::string text = "Private WithEvents s As Source\n";
    for (const char* line : handler) text += std::string(line) + "\n";
    return Unit{"C.cls", text};
  };
  const std::string changed = "must be a Sub whose parameters match 'Source.Changed'";
  const std::vector<ProjectCase> cases = {
      {"a matching handler, a missing one",
       with_handler({"Sub s_Changed(ByVal v As Long)", "End Sub"}), {}},
      {"a Function", with_handler({"Function s_Changed(ByVal v As Long)", "End Function"}),
       {"VBA2093 error C.cls:2: event handler 's_Changed' " + changed}},
      {"another passing word",
       with_handler({"Sub S_CHANGED(v As Long)", "End Sub"}),
       {"VBA2093 error C.cls:2: event handler 'S_CHANGED' " + changed}},
      {"a WithEvents variable inside a procedure",
       unit("M.bas", {"Sub P()", "  Dim WithEvents x As Source", "End Sub"}),
       {"VBA2090 error M.bas:2: WithEvents variable 'x' must be declared at class-module scope"}},
  };
  expect_findings(cases, kEventCodes, {source});
}

// With the Excel host, app_WorkbookOpen taking a Worksheet is reported against the expected
// (Workbook), while Excel.Range is accepted for SheetChange. The handler of the array variable
// apps draws nothing. Workbook_Open as a Function is reported and Workbook_Other, which names no
// event, is not. Without the Excel host, no handler is checked.
TEST(ExcelEventHandlers, SignaturesTheExcelHostCalls) {
  const std::set<std::string> codes = {"VBA2143", "VBA2144"};
  const Unit app = unit(
      "C.cls", {"Private WithEvents app As Application", "Private WithEvents apps(1) As Application",
                "Sub app_WorkbookOpen(ByVal Wb As Worksheet)", "End Sub",
                "Sub app_SheetChange(ByVal Sh As Object, ByVal Target As Excel.Range)", "End Sub",
                "Function apps_SheetActivate(ByVal Sh As Object)", "End Function"});
  const Unit workbook = unit("ThisWorkbook.cls", {"Private Function Workbook_Open()",
                                                  "End Function", "Sub Workbook_Other(x)",
                                                  "End Sub"});
  RunOptions excel;
  excel.options = default_analysis_options(HostProfile::Excel);
  EXPECT_EQ(findings(analyze({app, workbook}, excel), codes),
            (Lines{"VBA2144 error C.cls:3: Excel Application event handler 'app_WorkbookOpen' "
                   "does not match the supported Sub parameter signature (Workbook)",
                   "VBA2143 error ThisWorkbook.cls:1: Excel document event 'Workbook_Open' does "
                   "not match the supported Sub parameter signature ()"}));
  EXPECT_EQ(findings(analyze({app, workbook}), codes), Lines{});
  // A WithEvents variable of a standard module gets no handler checks.
  EXPECT_EQ(findings(analyze({Unit{"M.bas", app.text}}, excel), codes), Lines{});
}

// A module named Excel hides only the qualified Excel.Application, not the bare name. A class or a
// user type named Application hides it, but a standard module of that name does not.
// Word.Application never counts, and a declaration with no As type is false even against an empty
// index.
TEST(ExcelApplicationType, ApplicationUnlessTheProjectDeclaresTheName) {
  struct Case {
    const char* type;
    std::vector<Unit> extra;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Application", {}, true},
      {" new APPLICATION() ", {}, true},
      {"Excel.Application", {}, true},
      {"Excel.Application", {unit("Excel.bas", {})}, false},
      {"Application", {unit("Excel.bas", {})}, true},
      {"Application", {unit("Application.cls", {})}, false},
      {"Application", {unit("Application.bas", {})}, true},
      {"Application", {unit("T.bas", {"Private Type Application", "  x As Long", "End Type"})},
       false},
      {"Word.Application", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<Unit> units = c.extra;
    units.push_back(Unit{"C.cls", "Private WithEvents app As " + std::string(c.type) + "\n"});
    const AnalysisResult result = analyze(units);
    const ProjectIndex index = build_project_index(result.modules);
    const Declaration& app = result.modules.back().declarations.at(0);
    EXPECT_EQ(is_excel_application_type(index, app), c.expected) << c.type;
  }
  Declaration untyped;
  untyped.kind = "with_events";
  const ProjectIndex empty = build_project_index({});
  EXPECT_FALSE(is_excel_application_type(empty, untyped));
}

// ---------------------------------------------------------------------------
// Default members, module name conflicts and the global namespace

TEST(DefaultMembers, MarkersOfObjectModules) {
  const std::set<std::string> codes = {"VBA2100", "VBA2101"};
  auto marked = [](const char* unit_name, std::initializer_list<const char*> procedures) {
    std::string text;
    for (const char* p : procedures) {
      const std::string header = p;
      const std::string name = header.substr(header.rfind(' ') + 1);
      const bool property = header.find("Property") != std::string::npos;
      text += header + "()\n";
      text += "Attribute " + name + ".VB_UserMemId = 0\n";
      text += property ? "End Property\n" : "End Function\n";
    }
    return Unit{unit_name, text};
  };
  const std::vector<ProjectCase> cases = {
      {"a standard module, private", marked("M.bas", {"Private Function Item"}),
       {"VBA2100 error M.bas:1: VB_UserMemId = 0 is a default-member marker for an object "
        "module; the containing module kind is not confirmed as an object module",
        "VBA2100 error M.bas:1: default member 'Item' must be Public"}},
      {"no kind", marked("x.txt", {"Function Item"}),
       {"VBA2100 warning x.txt:1: VB_UserMemId = 0 is a default-member marker for an object "
        "module; the containing module kind is not confirmed as an object module"}},
      {"the accessors of one property", marked("C.cls", {"Property Get Item", "Property Let Item"}),
       {}},
      {"Get Value, Let Value, Item",
       marked("C.cls", {"Property Get Value", "Property Let Value", "Function Item"}),
       {"VBA2101 error C.cls:4: a class module exposes multiple members marked with "
        "VB_UserMemId = 0"}},
  };
  expect_findings(cases, codes);
}

TEST(ModuleNameConflicts, ProceduresAndDeclaresAgainstModuleDeclarations) {
  const std::set<std::string> codes = {"VBA2137"};
  const std::vector<ProjectCase> cases = {
      {"a Function beside a Dim; a Property Get is left to the accessor checks",
       unit("M.bas", {"Dim Count As Long", "Function Count()", "End Function",
                      "Property Get count()", "End Property"}),
       {"VBA2137 error M.bas:2: procedure 'Count' conflicts with module declaration 'Count'"}},
      {"an Enum member, not the Enum or a user type",
       unit("M.bas", {"Enum Kind", "  Small", "End Enum", "Type Pair", "  a As Long",
                      "End Type", "Sub Small()", "End Sub", "Sub Kind()", "End Sub",
                      "Sub Pair()", "End Sub"}),
       {"VBA2137 error M.bas:7: procedure 'Small' conflicts with module declaration 'Small'"}},
      {"Declares: against a constant, then each repeat against the first",
       unit("M.bas", {"Const Beep = 1", "Declare Sub Beep Lib \"k\" ()",
                      "Declare Sub Tick Lib \"k\" ()", "Declare Sub tick Lib \"k\" ()",
                      "Declare Sub TICK Lib \"k\" ()", "Sub Tick()", "End Sub"}),
       {"VBA2137 error M.bas:6: procedure 'Tick' conflicts with module declaration 'Tick'",
        "VBA2137 error M.bas:2: external procedure 'Beep' conflicts with module declaration "
        "'Beep'",
        "VBA2137 error M.bas:4: external procedure 'tick' is declared more than once",
        "VBA2137 error M.bas:5: external procedure 'TICK' is declared more than once"}},
      {"a Declare per platform, and a Sub where none is declared",
       unit("M.bas", {"#If Mac Then", "#ElseIf VBA7 Then",
                      "Declare PtrSafe Sub Sleep Lib \"k\" (ByVal n As Long)", "#Else",
                      "Declare Sub Sleep Lib \"k\" (ByVal n As Long)", "#End If", "#If Mac Then",
                      "Sub Sleep(ByVal n As Long)", "End Sub", "#End If"}),
       {}},
      {"a Sub where a Declare may be declared too",
       unit("M.bas", {"#If VBA7 Then", "Declare PtrSafe Sub Sleep Lib \"k\" (ByVal n As Long)",
                      "#End If", "#If Mac Then", "Sub Sleep(ByVal n As Long)", "End Sub",
                      "#End If"}),
       {"VBA2137 error M.bas:5: procedure 'Sleep' conflicts with module declaration 'Sleep'"}},
  };
  expect_findings(cases, codes);
}

// The same attribute is a warning for exported source text and an error for a VBA project input; a
// False value draws nothing.
TEST(GlobalNamespace, AWarningForSourceTextAnErrorInAProject) {
  const Unit unit_with_attribute =
      unit("C.cls", {"Attribute VB_Name = \"C\"", "Attribute VB_GlobalNameSpace = True"});
  const std::string message =
      "module 'C' sets VB_GlobalNameSpace=True; this is invalid in a VBA source project, while "
      "referenced library-project namespaces are not included in this analysis";
  EXPECT_EQ(findings(analyze({unit_with_attribute}), {"VBA2121"}),
            Lines{"VBA2121 warning C.cls:0: " + message});
  RunOptions project;
  project.input_kind = kInputKindVbaProject;
  EXPECT_EQ(findings(analyze({unit_with_attribute}, project), {"VBA2121"}),
            Lines{"VBA2121 error C.cls:0: " + message});
  EXPECT_EQ(findings(analyze({unit("C.cls", {"Attribute VB_GlobalNameSpace = False"})}),
                     {"VBA2121"}),
            Lines{});
}

// ---------------------------------------------------------------------------
// Duplicate procedures

TEST(DuplicateProcedures, AccessorsOfOnePropertyShareTheirName) {
  struct Case {
    const char* label;
    std::vector<const char*> lines;
    Lines expected;
  };
  auto duplicate = [](int line, const char* name, int first) {
    return "VBA2002 error M.bas:" + std::to_string(line) + ": duplicate procedure '" + name +
           "' (first declaration at line " + std::to_string(first) + ")";
  };
  // Letter case does not separate names. A Sub after a Get and a Get after a Sub are both
  // duplicates. Every repeat points at the first declaration, not the previous one. A duplicate
  // Sub is not entered, so the later Let X pairs with the Get and is not reported. Foo and foo$
  // share a key, and the report uses the later spelling.
  const std::vector<Case> cases = {
      {"Get, Let and Set",
       {"Property Get X()", "End Property", "Property Let X(v)", "End Property",
        "Property Set X(v)", "End Property"},
       {}},
      {"two Gets, in two letter cases",
       {"Property Get X()", "End Property", "PROPERTY GET X()", "End Property"},
       {duplicate(3, "X", 1)}},
      {"a Sub after a Get, a Get after a Sub",
       {"Property Get X()", "End Property", "Sub X()", "End Sub", "Sub Y()", "End Sub",
        "Property Get Y()", "End Property"},
       {duplicate(3, "X", 1), duplicate(7, "Y", 5)}},
      {"three Subs from line 2",
       {"", "Sub X()", "End Sub", "Sub X()", "End Sub", "Sub X()", "End Sub"},
       {duplicate(4, "X", 2), duplicate(6, "X", 2)}},
      {"Get, Sub (not entered), Let",
       {"Property Get X()", "End Property", "Sub X()", "End Sub", "Property Let X(v)",
        "End Property"},
       {duplicate(3, "X", 1)}},
      {"one key for Foo and foo$",
       {"Sub Foo()", "End Sub", "Function foo$()", "End Function"},
       {duplicate(3, "foo$", 1)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findings(analyze({unit("M.bas", c.lines)}), {"VBA2002"}), c.expected) << c.label;
  }
}

TEST(DuplicateProcedures, UndecidedCompilation) {
  // Exclusive alternatives declare the procedure once; a repeat outside them
  // is a duplicate, reported as a warning in a module whose compilation
  // stayed undecided.
  const AnalysisResult result = analyze({unit(
      "M.bas", {"#If Mac Then", "Function Path()", "End Function", "#Else",
                "Function Path()", "End Function", "#End If", "Sub Path()", "End Sub"})});
  EXPECT_EQ(findings(result, {"VBA2002"}),
            Lines{"VBA2002 warning M.bas:8: procedure 'Path' may be duplicated across "
                  "unresolved conditional-compilation branches (first declaration at line 2)"});
}

// ---------------------------------------------------------------------------
// Declare statements

TEST(Win64, SelectedByTrueOrANonZeroInteger) {
  // Trimming also removes no-break and ideographic spaces. A sign alone, a decimal point, a double
  // sign or a 20-digit value that overflows 64 bits does not select Win64. Any matching constant
  // set to a non-zero value suffices, even beside WIN64 = 0.
  struct Case {
    CompileConstantMap constants;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{{"Win64", "True"}}, true},   {{{"Win64", "TRUE"}}, true},
      {{{"win64", "1"}}, true},      {{{"Win64", "-1"}}, true},
      {{{"Win64", "+7"}}, true},     {{{"Win64", " 1 "}}, true},
      {{{"Win64", "\u00A01\u3000"}}, true},
      {{{"Win64", "0"}}, false},     {{{"Win64", "-0"}}, false},
      {{{"Win64", "False"}}, false}, {{{"Win64", "1.0"}}, false},
      {{{"Win64", "+"}}, false},     {{{"Win64", "-"}}, false},
      {{{"Win64", ""}}, false},      {{{"Win64", "12345678901234567890"}}, false},
      {{{"Win64", "+-1"}}, false},   {{{"Win6", "1"}, {"Win644", "1"}}, false},
      {{}, false},
      {{{"WIN64", "0"}, {"Win64", "1"}}, true},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& [name, value] : c.constants) label += name + "=" + value + " ";
    EXPECT_EQ(is_win64_selected(c.constants), c.expected) << label;
  }
}

// Win64 is selected here by "+7". In the class, the Public Declare and the Declare with no
// visibility word both draw VBA2058, and only the Private one passes. The Declare without PtrSafe
// draws VBA2057 before VBA2058 on the same line. A unit of unknown kind draws neither, even with
// no Win64 selection.
TEST(DeclareStatements, PtrSafeForWin64AndPrivateInObjectModules) {
  const std::set<std::string> codes = {"VBA2057", "VBA2058"};
  RunOptions win64;
  win64.options.selected_compile_constants = {{"Win64", "+7"}};
  const Unit standard = unit("M.bas", {"Declare Function X Lib \"k\" () As Long",
                                       "Declare PtrSafe Function Y Lib \"k\" () As Long"});
  EXPECT_EQ(findings(analyze({standard}, win64), codes),
            Lines{"VBA2057 error M.bas:1: Declare 'X' is missing PtrSafe for the selected Win64 "
                  "target"});
  EXPECT_EQ(findings(analyze({standard}), codes), Lines{});

  const Unit object = unit("C.cls", {"Public Declare PtrSafe Function Tick Lib \"mylib\" () As Long",
                                     "Private Declare PtrSafe Function Tock Lib \"mylib\" () As Long",
                                     "Declare Function Tack Lib \"mylib\" () As Long"});
  EXPECT_EQ(findings(analyze({object}, win64), codes),
            (Lines{"VBA2058 error C.cls:1: external Declare 'Tick' in an object module must be "
                   "Private",
                   "VBA2057 error C.cls:3: Declare 'Tack' is missing PtrSafe for the selected "
                   "Win64 target",
                   "VBA2058 error C.cls:3: external Declare 'Tack' in an object module must be "
                   "Private"}));
  EXPECT_EQ(findings(analyze({unit("x.txt", {"Public Declare Sub Z Lib \"k\" ()"})}), codes),
            Lines{});
}

// ---------------------------------------------------------------------------
// The pass

TEST(DeclarationPass, FindingsComeInStepOrderModuleByModule) {
  // One project that draws a finding from most steps, so the emitted codes show the pass's step
  // order. All of A.bas's findings precede B.cls's, since modules are checked one after another.
  const AnalysisResult result = analyze(
      {unit("A.bas", {"Implements I", "Public Event Done(Optional x As Thing)", "Dim Item As Long",
                      "Dim c As New Collection", "Function Item()",
                      "Attribute Item.VB_UserMemId = 0", "End Function", "Sub S(a, A)",
                      "  GoTo Nowhere", "  RaiseEvent Done", "End Sub", "Sub S()", "End Sub",
                      "Property Let V()", "End Property"}),
       unit("B.cls", {"Public Declare Sub Z Lib \"k\" (p As Any)"})});
  std::vector<std::string> codes;
  for (const Diagnostic& d : result.diagnostics) codes.push_back(d.code + " " + d.source);
  EXPECT_EQ(codes, (std::vector<std::string>{
                       "VBA2060 A.bas",  // Implements
                       "VBA2094 A.bas",  // events
                       "VBA2095 A.bas",
                       "VBA2096 A.bas",  // RaiseEvent
                       "VBA2100 A.bas",  // default members
                       "VBA2079 A.bas",  // property accessors
                       "VBA2137 A.bas",  // names shared with module declarations
                       "VBA2041 A.bas",  // labels, then duplicates
                       "VBA2002 A.bas",
                       "VBA2003 A.bas",  // declared types of module declarations
                       "VBA2050 A.bas",  // parameters of procedures
                       "VBA2003 A.bas",  // parameters of events
                       "VBA2058 B.cls",  // Declares
                   }));
}

}  // namespace
