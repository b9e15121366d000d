/*
 * Google Test cases for the parameter checks. Each builds a small project of Module1 plus a module
 * named Current, runs the checks over Current's procedures, Declares and Events, and compares the
 * described diagnostics with expected strings. ListStructure covers names and the
 * Optional/ParamArray order, and OptionalDefaults covers the default-value checks in order of
 * precedence. ConstantnessOfNames calls is_constant_default directly on parsed expressions, once
 * without and once with an Excel host. Each case builds its own project.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_declcheck.h"
#include "testing/test_project.h"
#include "types/declcheck.h"

namespace {

using test_declcheck::describe;
using test_declcheck::run_parameter_checks;
using test_project::analyzed;
using test_project::Project;

// The three parameter checks of every procedure, then of every Declare and
// Event, of the module named Current.
std::vector<Diagnostic> parameter_findings(const Project& project,
                                           HostProfile host = HostProfile::Unknown) {
  // Only the module named Current is checked; the other modules serve only as look-up targets.
  const size_t m = project.module_named("Current");
  const Module& module = project.modules.at(m);
  std::vector<Diagnostic> diagnostics;
  for (const Procedure& procedure : module.procedures) {
    // A procedure is passed as its own scope, so its defaults are typed by inference.
    run_parameter_checks(project.index, m, host, procedure.name, procedure.parameters, &procedure,
                         diagnostics);
  }
  for (const Declaration& declaration : module.declarations) {
    if (declaration.kind == DeclarationKind::kExternalDeclare ||
        declaration.kind == DeclarationKind::kEvent) {
      // Declares and Events get no procedure, so their defaults are typed from the literal alone.
      run_parameter_checks(project.index, m, host, declaration.name, declaration.parameters,
                           nullptr, diagnostics);
    }
  }
  return diagnostics;
}

// Each declaration drives one look-up outcome: MAX_ROWS a Public Const, SECRET a Private Const
// seen from outside, Color an Enum holding only Red, Counter a Public variable and Helper a Public
// Function.
const char* const kModule1 =
    "Attribute VB_Name = \"Module1\"\n"
    "Public Const MAX_ROWS = 100\n"
    "Private Const SECRET = 1\n"
    "Public Enum Color\n  Red\nEnd Enum\n"
    "Public Counter As Long\n"
    "Public Function Helper() As Long\nEnd Function\n";

// Current's text follows its VB_Name line, and Module1 is present in every case.
std::unique_ptr<Project> with_current(const std::string& text) {
  return analyzed({{"Module1.bas", kModule1},
                   {"Current.bas", "Attribute VB_Name = \"Current\"\n" + text}});
}

// Each case is the whole text of Current after its name line, paired with the findings expected in
// order.
TEST(ParameterChecks, ListStructure) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Sub S(s) and Property Let V(v) show that only owners with a result variable clash with their
  // own name. The Property Let cases show the value parameter exempt from the order rules, and a
  // ParamArray accepted just before it.
  const Case cases[] = {
      {"Sub S(a, A)\nEnd Sub",
       {"VBA2050 error: signature 'S' declares parameter 'A' more than once"}},
      {"Sub S(a%, a&)\nEnd Sub",
       {"VBA2050 error: signature 'S' declares parameter 'a&' more than once"}},
      {"Function Total(total As Long)\nEnd Function",
       {"VBA2140 error: parameter 'total' conflicts with the result variable of function 'Total'"}},
      {"Property Get Item(item)\nEnd Property",
       {"VBA2140 error: parameter 'item' conflicts with the result variable of function 'Item'"}},
      {"Sub S(s)\nEnd Sub\nProperty Let V(v)\nEnd Property", {}},
      {"Sub S(Optional a, b)\nEnd Sub",
       {"VBA2051 error: required parameter 'b' follows an Optional parameter in 'S'"}},
      {"Sub S(Optional a, ParamArray rest())\nEnd Sub", {}},
      {"Property Let Value(Optional i, v)\nEnd Property", {}},
      {"Property Let Value(ParamArray rest(), v)\nEnd Property", {}},
      {"Sub S(ParamArray rest(), x)\nEnd Sub",
       {"VBA2052 error: ParamArray 'rest' must be the final parameter of 'S'"}},
      {"Sub S(ParamArray rest)\nEnd Sub",
       {"VBA2055 error: ParamArray 'rest' must be declared as an array"}},
      {"Sub S(ByVal ParamArray rest())\nEnd Sub",
       {"VBA2053 error: ParamArray 'rest' cannot be combined with Optional, ByVal, or ByRef"}},
      {"Sub S(Optional ParamArray rest())\nEnd Sub",
       {"VBA2053 error: ParamArray 'rest' cannot be combined with Optional, ByVal, or ByRef"}},
      {"Sub S(ParamArray rest() As Long)\nEnd Sub",
       {"VBA2054 error: ParamArray 'rest' must have Variant element type"}},
      {"Sub S(ParamArray rest() As variant)\nEnd Sub", {}},
      {"Event Changed(Optional a, b)",
       {"VBA2051 error: required parameter 'b' follows an Optional parameter in 'Changed'"}},
      {"Declare PtrSafe Function F Lib \"k\" (f) As Long", {}},
  };
  for (const Case& c : cases) {
    // A newline ends the last line of each case.
    auto project = with_current(std::string(c.text) + "\n");
    EXPECT_EQ(describe(parameter_findings(*project)), c.expected) << c.text;
  }
}

TEST(ParameterChecks, OptionalDefaults) {
  // The text that ends each VBA2133 message after the owner's name.
  const std::string kNotConstant = "' is not a constant expression";
  std::string nested_parameter = "m";
  // 63 pairs of parentheses put m at depth 63, just below kMaxDefaultLevel; the case that wraps
  // one more pair reaches 64 and is undecided.
  for (int i = 0; i < 63; ++i) nested_parameter = "(" + nested_parameter + ")";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // Module1.SECRET and vbCrLf yield nothing because both are undecided. A Byte() of "12" and a
  // Long() of Empty pass the array check, while 5 is typed Integer and rejected.
  const Case cases[] = {
      {"Sub S(Optional n As Long = m, Optional m As Long = 1)",
       {"VBA2133 error: default value for Optional parameter 'n' in 'S" + kNotConstant}},
      {"Sub S(Optional n As Long = Module1.MAX_ROWS, Optional k = MAX_ROWS + 1)", {}},
      {"Sub S(Optional n As Long = Module1.SECRET, Optional k = vbCrLf)", {}},
      {"Sub S(Optional n As Long = Module1.Counter)",
       {"VBA2133 error: default value for Optional parameter 'n' in 'S" + kNotConstant}},
      {"Sub S(Optional n As Long = Helper)",
       {"VBA2133 error: default value for Optional parameter 'n' in 'S" + kNotConstant}},
      {"Sub S(Optional c As Long = Color.Red)", {}},
      {"Sub S(Optional c As Long = Color.Blue)",
       {"VBA2133 error: default value for Optional parameter 'c' in 'S" + kNotConstant}},
      {"Sub S(Optional c As Long = Len(\"a\"))",
       {"VBA2133 error: default value for Optional parameter 'c' in 'S" + kNotConstant}},
      {"Sub S(Optional d As Date = Null)",
       {"VBA2131 warning: Default Null for Optional parameter 'd' in 'S' can raise runtime "
        "error 94 when the argument is omitted"}},
      {"Sub S(Optional v As Variant = Null, Optional w = (Null))", {}},
      {"Sub S(Optional n As Long = \"abc\")",
       {"VBA2135 warning: Optional default string for 'n' in 'S' can raise runtime error 13 "
        "during Let-coercion when omitted"}},
      {"Sub S(Optional b() As Byte = \"abc\")",
       {"VBA2135 warning: Optional default string for 'b' in 'S' can raise runtime error 13 "
        "during Let-coercion when omitted"}},
      {"Sub S(Optional b() As Byte = \"12\")", {}},
      {"Sub S(Optional b() As Byte = 5)",
       {"VBA2130 error: Optional default value of type Integer cannot be Let-coerced to array "
        "parameter 'b'"}},
      {"Sub S(Optional a() As Long = 5)",
       {"VBA2130 error: Optional default value of type Integer cannot be Let-coerced to array "
        "parameter 'a'"}},
      {"Sub S(Optional a() As Long = Empty)", {}},
      {"Const BIG As LongLong = 5\nSub S(Optional n As Integer = BIG)",
       {"VBA2086 error: Optional default value for 'n' has type LongLong, which cannot be "
        "implicitly Let-coerced to Integer"}},
      {"Const BIG As LongLong = 5\n"
       "Sub S(Optional a As LongPtr = BIG, Optional b As Variant = BIG, Optional c As LongLong = BIG)",
       {}},
      {"Sub S(Optional o As Object = 5)",
       {"VBA2129 error: Optional default value of type Integer cannot be Let-coerced to object "
        "parameter 'o' of type Object"}},
      {"Sub S(Optional o As Object = Nothing)", {}},
      {"Type Pt\n  x As Long\nEnd Type\nSub S(Optional p As Pt)",
       {"VBA2059 error: Optional parameter 'p' in 'S' cannot have a UDT declared type"}},
      {"DefLng A-Z\nSub S(Optional n)",
       {"VBA2083 error: Optional parameter 'n' in 'S' has implicit type Long; this DefType "
        "parameter requires a default value"}},
      {"DefLng A-Z\nSub S(Optional n%, Optional k = 0)", {}},
      {"DefVar A-Z\nSub S(Optional n)", {}},
      {"Sub S(Optional n As Long = " + nested_parameter + ", Optional m As Long = 1)",
       {"VBA2133 error: default value for Optional parameter 'n' in 'S" + kNotConstant}},
      // The parameter m at level 64: undecided.
      {"Sub S(Optional n As Long = (" + nested_parameter + "), Optional m As Long = 1)", {}},
      // A Declare's default is typed from its literal.
      {"Declare PtrSafe Sub D Lib \"k\" (Optional ByVal n As Integer = 5^)",
       {"VBA2086 error: Optional default value for 'n' has type LongLong, which cannot be "
        "implicitly Let-coerced to Integer"}},
      {"Declare PtrSafe Sub D Lib \"k\" (Optional ByVal o As Object = True)",
       {"VBA2129 error: Optional default value of type Boolean cannot be Let-coerced to object "
        "parameter 'o' of type Object"}},
  };
  // Each case gets a fresh project, so one case's declarations never reach another.
  for (const Case& c : cases) {
    const bool declare = c.text.starts_with("Declare");
    // Declare lines are complete statements; every other case is a Sub header that needs End Sub.
    auto project = with_current(c.text + (declare ? "\n" : "\nEnd Sub\n"));
    EXPECT_EQ(describe(parameter_findings(*project)), c.expected) << c.text;
  }
}

TEST(ParameterChecks, ConstantnessOfNames) {
  // Other and Twin both declare SHARED publicly. Widget is a class with a Public and a Private
  // Enum. Current holds a Private Const, variables (twice declared twice), a Private Enum, a
  // Declare and Sub S with parameter p.
  auto project = analyzed({
      {"Module1.bas", kModule1},
      {"Other.bas",
       "Attribute VB_Name = \"Other\"\nPublic Const SHARED = 1\nPublic Enum Size\n  Small\nEnd Enum\n"
       "Public Sub Work()\nEnd Sub\n"},
      {"Twin.bas", "Attribute VB_Name = \"Twin\"\nPublic Const SHARED = 2\n"},
      {"Widget.cls",
       "Attribute VB_Name = \"Widget\"\nPublic Enum Mode\n  Fast\nEnd Enum\nPrivate Enum Hidden\n"
       "  Secret\nEnd Enum\n"},
      {"Current.bas",
       "Attribute VB_Name = \"Current\"\nPrivate Const LOCAL_C = 1\nDim v1, v1b\nDim twice\n"
       "Dim twice\nPrivate Enum Own\n  Mine\nEnd Enum\n"
       "Declare PtrSafe Function Ext Lib \"k\" () As Long\n"
       "Sub S(p)\nEnd Sub\n"},
  });
  const size_t current = project->module_named("Current");
  const Procedure& s = test_declcheck::procedure_named(*project, current, "S");
  // Builds the context the checks would use inside S, so p is a parameter, and maps each answer to
  // a word; text that does not parse gives unparsed.
  auto constantness = [&](std::string_view text, bool excel) {
    const ParameterCheckContext context{project->index, current, &s, s.parameters, excel};
    std::optional<Expression> e = parse_expression_text(text);
    if (!e) return std::string("unparsed");
    switch (is_constant_default(context, *e)) {
      case Constantness::constant: return std::string("constant");
      case Constantness::not_constant: return std::string("not_constant");
      case Constantness::undecided: return std::string("undecided");
    }
    // An empty string for any value outside the three named ones.
    return std::string();
  };
  struct Case {
    const char* text;
    const char* expected;
    const char* with_excel;
  };
  // Only xlUp differs between hosts: it is an Excel constant, and nothing in the project declares
  // it.
  const Case cases[] = {
      {"True", "constant", "constant"},
      {"NOTHING", "constant", "constant"},
      {"p", "not_constant", "not_constant"},
      {"LOCAL_C", "constant", "constant"},
      {"v1", "not_constant", "not_constant"},
      {"twice", "not_constant", "not_constant"},  // two variables: rule 8 decides
      {"Ext", "not_constant", "not_constant"},
      {"S", "not_constant", "not_constant"},
      {"MAX_ROWS", "constant", "constant"},
      {"Counter", "not_constant", "not_constant"},
      {"SHARED", "undecided", "undecided"},  // two Public constants
      {"Small", "constant", "constant"},
      {"Fast", "constant", "constant"},        // a Public Enum of a class
      {"Secret", "undecided", "undecided"},    // a Private Enum of another module
      {"Mine", "constant", "constant"},
      {"Work", "not_constant", "not_constant"},
      {"xlUp", "undecided", "constant"},
      {"vbCrLf", "undecided", "undecided"},
      {"Size.Small", "constant", "constant"},
      {"Size.Large", "not_constant", "not_constant"},
      {"Own.Mine", "constant", "constant"},
      {"Hidden.Secret", "undecided", "undecided"},
      {"Other.SHARED", "constant", "constant"},
      {"Other.Work", "not_constant", "not_constant"},
      {"Other.Nope", "undecided", "undecided"},
      {"Current.LOCAL_C", "constant", "constant"},
      {"Unknown.Member", "undecided", "undecided"},
      {"p.Member", "not_constant", "not_constant"},
      // A longer dotted name: a library's when the project does not declare
      // its first part.
      {"VBA.VbMsgBoxStyle.vbOKOnly", "undecided", "undecided"},
      {"p.Member.Deeper", "not_constant", "not_constant"},
      {"Other.Size.Small", "not_constant", "not_constant"},
      {"Size.Small.Deeper", "not_constant", "not_constant"},
      {"Module1!MAX_ROWS", "not_constant", "not_constant"},
      {"-MAX_ROWS * (2 + Small)", "constant", "constant"},
      {"1 + vbCrLf", "undecided", "undecided"},
      {"vbCrLf & p", "not_constant", "not_constant"},
      {"p Is Nothing", "not_constant", "not_constant"},
      {"New Widget", "not_constant", "not_constant"},
      {"TypeOf p Is Widget", "not_constant", "not_constant"},
  };
  // Each case runs twice, first without and then with the Excel host.
  for (const Case& c : cases) {
    EXPECT_EQ(constantness(c.text, false), c.expected) << c.text;
    EXPECT_EQ(constantness(c.text, true), c.with_excel) << c.text;
  }
}

}  // namespace
