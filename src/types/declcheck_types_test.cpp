/*
 * Tests the declared-type checks: fixed-length String sizes, whether type names are known, where
 * "As Any" is allowed, and a module's own name used as a type. Most cases build a project from
 * source text and run the checks over the module Current. Library gives Current a public constant,
 * a public Enum and a private user type to refer to, and Widget gives a module name to use as a
 * type. The diagnostics are then turned into text and compared with the expected list, so both
 * their order and their count matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_declcheck.h"
#include "testing/test_project.h"
#include "types/declcheck.h"

namespace {

using test_declcheck::describe;
using test_project::analyzed;
using test_project::Project;

// MaxLen backs the size cases written "MaxLen" and "Library.MaxLen". Hidden is Private, so every
// case that names it from Current, plain or qualified, expects VBA2003.
const char* const kLibrary =
    "Attribute VB_Name = \"Library\"\n"
    "Public Const MaxLen = 20\n"
    "Public Enum Shade\n  Dark\nEnd Enum\n"
    "Private Type Hidden\n  n As Long\nEnd Type\n";

// The declared-type checks of the module named Current in driver order:
// module declarations, then per procedure its locals, parameters and
// result.
std::vector<Diagnostic> type_findings(const Project& project,
                                      HostProfile host = HostProfile::Unknown) {
  // m is Current's position; it is passed into each context, so every lookup runs as code in
  // Current sees it.
  const size_t m = project.module_named("Current");
  const Module& module = project.modules.at(m);
  std::vector<Diagnostic> diagnostics;
  // This context has no procedure, and it is reused below for parameters and results. Only the
  // locals are checked with the procedure's own context.
  const DeclaredTypeCheckContext module_level{project.index, m, nullptr, host};
  for (const Declaration& declaration : module.declarations) {
    // A declaration whose type is absent gets no check.
    if (declaration.type) {
      check_declared_type(module_level, *declaration.type, declaration.span, diagnostics);
    }
  }
  for (const Procedure& procedure : module.procedures) {
    // The procedure context lets a local Const such as "Local" serve as a size. The ReDim case
    // expects nothing, so a ReDim's As text is not treated as a local here.
    check_local_declared_types(DeclaredTypeCheckContext{project.index, m, &procedure, host},
                               procedure.statements, diagnostics);
    for (const Parameter& parameter : procedure.parameters) {
      if (parameter.type) check_declared_type(module_level, *parameter.type, parameter.span, diagnostics);
    }
    if (procedure.return_type) {
      check_declared_type(module_level, *procedure.return_type, procedure.span, diagnostics);
    }
  }
  return diagnostics;
}

std::vector<std::string> findings_for(const std::string& text,
                                      HostProfile host = HostProfile::Unknown) {
  // Widget holds only its name line; Current is its name line followed by the case text.
  auto project = analyzed({{"Library.bas", kLibrary},
                           {"Widget.cls", "Attribute VB_Name = \"Widget\"\n"},
                           {"Current.bas", "Attribute VB_Name = \"Current\"\n" + text + "\n"}});
  // describe gives texts such as "VBA1036 error: ...".
  return describe(type_findings(*project, host));
}

TEST(DeclaredTypeChecks, FixedLengthStrings) {
  // Each expected VBA2003 text is built as "type '" plus the name plus this tail, for example
  // "type 'Mystery' needs a project declaration or referenced type library".
  const std::string kUnknown = "' needs a project declaration or referenced type library";
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Sizes below 1 (0) and above 65526 (70000) are errors, as is a LongLong source: the "^"
  // literal, an "As LongLong" constant, or "Big^" referred to as BIG. An unresolved name (reported
  // lower-cased as 'maxlen2') and Sqr(4), which cannot be folded, only warn.
  const Case cases[] = {
      {"Dim s As String * 10", {}},
      {"Dim s As String * 0",
       {"VBA1036 error: fixed-length String size 0 is outside the permitted range 1 through "
        "65526"}},
      {"Dim s As String * 10^",
       {"VBA1036 error: fixed-length String size LongLong literal cannot be implicitly "
        "Let-coerced to Long"}},
      {"Dim s As String * MaxLen2",
       {"VBA1037 warning: fixed-length String size 'maxlen2' was not resolved to an explicit "
        "constant"}},
      {"Dim s As String * MaxLen", {}},
      {"Dim s As String * Library.MaxLen", {}},
      {"Const MaxLen As LongLong = 10\nDim s As String * MaxLen",
       {"VBA1038 error: fixed-length String size constant 'MaxLen' has type LongLong, which "
        "cannot be implicitly Let-coerced to Long"}},
      {"Const Big^ = 10\nDim s As String * BIG",
       {"VBA1038 error: fixed-length String size constant 'Big^' has type LongLong, which "
        "cannot be implicitly Let-coerced to Long"}},
      {"Const Huge = 70000\nDim s As String * Huge",
       {"VBA1036 error: fixed-length String size constant 'Huge' evaluates to 70000, outside the "
        "permitted range 1 through 65526"}},
      {"Const Odd = Sqr(4)\nDim s As String * Odd",
       {"VBA1039 warning: fixed-length String size constant 'Odd' could not be folded to a known "
        "integer; its resulting type remains unresolved"}},
      {"Sub S()\n  If x Then\n    Dim s As String * 0\n  End If\nEnd Sub",
       {"VBA1036 error: fixed-length String size 0 is outside the permitted range 1 through "
        "65526"}},
      {"Sub S()\n  Const Local = 3\n  Dim s As String * Local\nEnd Sub", {}},
      {"Sub S()\n  Const Local = 0\n  Dim s As String * Local\nEnd Sub",
       {"VBA1036 error: fixed-length String size constant 'Local' evaluates to 0, outside the "
        "permitted range 1 through 65526"}},
      // A ReDim target's As text is not a local declaration.
      {"Sub S()\n  ReDim a(2) As Mystery\nEnd Sub", {}},
      {"Sub S(a As Mystery) As Other\nEnd Sub",
       {"VBA2003 warning: type 'Mystery" + kUnknown, "VBA2003 warning: type 'Other" + kUnknown}},
  };
  // Streaming c.text names the failing source in the test output.
  for (const Case& c : cases) EXPECT_EQ(findings_for(c.text), c.expected) << c.text;
}

TEST(DeclaredTypeChecks, KnownTypeNames) {
  const std::string kUnknown = "' needs a project declaration or referenced type library";
  struct Case {
    const char* text;
    std::vector<std::string> unknown_host;
    std::vector<std::string> excel_host;
  };
  // Each case is run under both hosts. Range is known only with the Excel host, while Collection,
  // a private Type of another module, and a qualifier that is no declaring module warn under both.
  const Case cases[] = {
      {"Dim c As New Collection", {"VBA2003 warning: type 'Collection" + kUnknown},
       {"VBA2003 warning: type 'Collection" + kUnknown}},
      {"Dim r As Range", {"VBA2003 warning: type 'Range" + kUnknown}, {}},
      {"Dim w As New Widget, x() As Widget, y As widget", {}, {}},
      {"Dim d As Shade, e As Long, f As Variant", {}, {}},
      {"Dim h As Hidden", {"VBA2003 warning: type 'Hidden" + kUnknown},
       {"VBA2003 warning: type 'Hidden" + kUnknown}},
      {"Private Enum Own\n  A\nEnd Enum\nPrivate Type Rec\n  n As Own\nEnd Type\nDim r As Rec", {},
       {}},
      // A type qualified by the name of the module that declares it.
      {"Private Type Rec\n  n As Long\nEnd Type\nDim r As Current.Rec, d As Library.Shade", {}, {}},
      {"Dim h As Library.Hidden, n As Nowhere.Shade, w As Widget.Shade",
       {"VBA2003 warning: type 'Library.Hidden" + kUnknown,
        "VBA2003 warning: type 'Nowhere.Shade" + kUnknown,
        "VBA2003 warning: type 'Widget.Shade" + kUnknown},
       {"VBA2003 warning: type 'Library.Hidden" + kUnknown,
        "VBA2003 warning: type 'Nowhere.Shade" + kUnknown,
        "VBA2003 warning: type 'Widget.Shade" + kUnknown}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findings_for(c.text), c.unknown_host) << c.text;
    EXPECT_EQ(findings_for(c.text, HostProfile::Excel), c.excel_host) << c.text;
  }
}

// «As Any» belongs to the parameters of Declare statements.
TEST(DeclaredTypeChecks, AnyOnlyForDeclareParameters) {
  // The only module is empty, so its position is 0.
  auto project = analyzed({{"Module1.bas", ""}});
  DeclaredTypeCheckContext context{project->index, 0, nullptr, HostProfile::Unknown};
  std::vector<Diagnostic> diagnostics;
  // Without declare_parameter, "Any" warns. Once the flag is set, "any" in any case passes but
  // "Anything" still warns, which gives the two expected lines.
  check_declared_type(context, "Any", SourceSpan{}, diagnostics);
  context.declare_parameter = true;
  check_declared_type(context, "any", SourceSpan{}, diagnostics);
  check_declared_type(context, "Anything", SourceSpan{}, diagnostics);
  EXPECT_EQ(describe(diagnostics),
            (std::vector<std::string>{
                "VBA2003 warning: type 'Any' needs a project declaration or referenced type "
                "library",
                "VBA2003 warning: type 'Anything' needs a project declaration or referenced type "
                "library"}));
}

TEST(DeclaredTypeChecks, ModuleOwnNameIsKnownInObjectModules) {
  auto project = analyzed({{"Widget.cls", "Attribute VB_Name = \"Widget\"\nDim self As Widget\n"},
                           {"Plain.bas", "Attribute VB_Name = \"Plain\"\nDim self As Plain\n"}});
  // The answers must not depend on which module asks. Widget's own name is known but Plain's is
  // not, "string * 5" is known, and "Excel.Range" is not known even with the Excel host.
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_EQ(is_known_type_name(project->index, m, "Widget", HostProfile::Unknown), true);
    EXPECT_EQ(is_known_type_name(project->index, m, "Plain", HostProfile::Unknown), false);
    EXPECT_EQ(is_known_type_name(project->index, m, "string * 5", HostProfile::Unknown), true);
    EXPECT_EQ(is_known_type_name(project->index, m, "Excel.Range", HostProfile::Excel), false);
  }
}

}  // namespace
