/*
 * Tests how the constant interpreter folds VBA built-in calls: character and number conversions,
 * the IIf/Choose/Switch choices, type tests, date functions, and hiding of built-ins by the
 * project's own names. Each test builds a project from module text with `interpreted` and takes a
 * procedure's evaluation context. It then compares the rendered value of each expression string
 * with the expected text, where "Unknown" means the interpreter declined to fold. Some tests copy
 * that context and change one field (array bounds, the missing-parameter set, the project pointer,
 * or the module and procedure) to show how it alters the answer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "testing/test_interpreter.h"

namespace {

using test_interpreter::interpreted;
using test_interpreter::mismatched_values;
using test_interpreter::module_unit;
using test_interpreter::parsed;
using test_interpreter::value_of;

// `x` is a variable the interpreter cannot know; `f` a user function.
constexpr std::string_view kModule =
    "Dim x\n"
    "Dim n As Long\n"
    "Dim s As String\n"
    "Dim a(3) As Long\n"
    "Function f(i)\nEnd Function\n"
    "Sub P()\nEnd Sub\n"
    "Sub Q(Optional w As Long, Optional z, Optional d = 1, ParamArray args())\nEnd Sub\n";

// Folding stops at each edge listed here: codes outside the accepted range, the unknown `x`, extra
// or named arguments, overflow of the target type (CInt("40000"), CByte(300)), non-whole results
// such as Sqr(15), a Round to nonzero digits, and arguments of the wrong kind such as Abs("5").
TEST(Builtins, CharactersConversionsAndWholeNumbers) {
  auto project = interpreted({module_unit("Module1", kModule)});
  // `mismatched_values` yields an empty string when every listed expression renders as expected,
  // so "" is the pass condition. P is an empty Sub, so its context sees the module's names but has
  // no parameters.
  EXPECT_EQ(mismatched_values(project->context("Module1", "P"), {
      {"Chr(65)", "\"A\""},
      {"Chr$(65)", "\"A\""},
      {"ChrW(97)", "\"a\""},
      {"Chr(200)", "Unknown"},
      {"Chr(-1)", "Unknown"},
      {"Chr(x)", "Unknown"},
      {"Chr(65, 66)", "Unknown"},
      {"Chr(CharCode:=65)", "Unknown"},
      {"Asc(\"A\")", "65"},
      {"AscW(\"abc\")", "97"},
      {"Asc(\"\")", "Unknown"},
      {"Asc(\"\xC3\xA9\")", "Unknown"},
      {"Space(3)", "\"   \""},
      {"Space(16385)", "Unknown"},
      {"String(3, \"xy\")", "\"xxx\""},
      {"String(2, 66)", "\"BB\""},
      {"String(2, \"\")", "Unknown"},
      {"String(16385, \"a\")", "Unknown"},
      {"String(-1, \"a\")", "Unknown"},
      {"CInt(\"12\")", "12"},
      {"CInt(\" -12 \")", "-12"},
      {"CInt(\"1.5\")", "Unknown"},
      {"CInt(True)", "Unknown"},
      {"CInt(\"40000\")", "Unknown"},
      {"CLng(\"70000\")", "Unknown"},
      {"CByte(300)", "Unknown"},
      {"CByte(\"255\")", "255"},
      {"Abs(-5)", "5"},
      {"Abs(-32767 - 1)", "Unknown"},
      {"Abs(x)", "Unknown"},
      {"Sgn(-7)", "-1"},
      {"Sgn(0)", "0"},
      {"Sqr(16)", "4"},
      {"Sqr(15)", "Unknown"},
      {"Sqr(-4)", "Unknown"},
      {"Fix(9)", "9"},
      {"Int(-9)", "-9"},
      {"Round(7)", "7"},
      {"Round(7, 0)", "7"},
      {"Round(7, 1)", "Unknown"},
      {"Round(7, x)", "Unknown"},
      {"Abs(\"5\")", "Unknown"},
      {"CStr(True)", "\"True\""},
      {"CStr(-12)", "\"-12\""},
      {"CStr(\"a\")", "\"a\""},
      {"CStr(Empty)", "\"\""},
      {"CStr(Null)", "Unknown"},
      {"CStr(Val(\"999999999999999\"))", "\"999999999999999\""},
      // Val gives a Double, which CStr writes as 1E+15.
      {"CStr(Val(\"1000000000000000\"))", "Unknown"},
      {"CStr(#January 1, 2000#)", "Unknown"},
      {"Val(\"42abc\")", "42"},
      {"Val(\"100000\")", "100000"},
      {"Val(\"abc\")", "Unknown"},
      // A Double beyond 2^53 holds only every other whole number.
      {"Val(\"9007199254740993\")", "9007199254740992"},
      {"Val(\"-9007199254740995\")", "-9007199254740996"},
      {"Val(\"9007199254740993\") > Val(\"9007199254740992\")", "false"},
      {"Val(\"9007199254740993\") = Val(\"9007199254740992\")", "true"},
      // Seventeen digits may round otherwise than to the nearest.
      {"Val(\"10000000000000001\")", "Unknown"},
      {"Val(5)", "Unknown"},
      {"Hex(255)", "\"FF\""},
      {"Hex(0)", "\"0\""},
      {"Oct(8)", "\"10\""},
      {"Hex(Val(\"100000\"))", "\"186A0\""},
      {"Hex(-1)", "Unknown"},
      // Hex takes a Long.
      {"Hex(Val(\"99999999999\"))", "Unknown"},
      // Not folded at all.
      {"UCase(\"a\")", "Unknown"},
      {"VBA.Chr(65)", "Unknown"},
      {"f(1)", "Unknown"},
  }), "");
}

// IIf(True, 1, x) folds to 1 although x is unknown, while IIf(x, 1, 1) stays Unknown: an unknown
// condition blocks the answer even when both branches agree. Choose(1, "a", x) likewise ignores
// the unused x, but Switch(True, 1, x, 2) stays Unknown because of its unknown later condition. An
// index outside 1..count, or no true condition, gives Null. A String condition, a Boolean index or
// a dangling Switch condition gives Unknown.
TEST(Builtins, ChoicesEvaluateOnlyWhatDecides) {
  auto project = interpreted({module_unit("Module1", kModule)});
  EXPECT_EQ(mismatched_values(project->context("Module1", "P"), {
      {"IIf(1, \"a\", \"b\")", "\"a\""},
      {"IIf(0, \"a\", \"b\")", "\"b\""},
      {"IIf(Empty, 1, 2)", "2"},
      {"IIf(Null, 1, 2)", "Unknown"},
      {"IIf(\"True\", 1, 2)", "Unknown"},
      {"IIf(x, 1, 1)", "Unknown"},
      {"IIf(True, 1, x)", "1"},
      {"IIf(False, 1, x)", "Unknown"},
      {"IIf(True, 1)", "Unknown"},
      {"Choose(2, \"a\", \"b\")", "\"b\""},
      {"Choose(1, \"a\", x)", "\"a\""},
      {"Choose(3, \"a\", \"b\")", "Null"},
      {"Choose(0, \"a\", \"b\")", "Null"},
      {"Choose(x, \"a\", \"b\")", "Unknown"},
      {"Choose(True, \"a\", \"b\")", "Unknown"},
      {"Choose(1)", "Unknown"},
      {"Switch(False, 1, True, 2)", "2"},
      {"Switch(1, \"a\", True, \"b\")", "\"a\""},
      {"Switch(False, 1)", "Null"},
      {"Switch(True, 1, x, 2)", "Unknown"},
      {"Switch(True, x, True, 2)", "Unknown"},
      {"Switch(True, 1, False)", "Unknown"},
  }), "");
}

// The type tests answer from a declared type when the value is unknown: IsNumeric(n) is true for
// the Long n, and VarType(a) and TypeName(a) come from the array's declaration. The Variant x
// stays Unknown, and IsNumeric("12a") is Unknown rather than false.
TEST(Builtins, TypeTestsByStaticTypeAndByValue) {
  auto project = interpreted({module_unit("Module1", kModule)});
  const EvalContext context = project->context("Module1", "P");
  EXPECT_EQ(mismatched_values(context, {
      {"IsNumeric(\"123\")", "true"},
      {"IsNumeric(\"12a\")", "Unknown"},
      {"IsNumeric(\"\")", "false"},
      {"IsNumeric(Empty)", "true"},
      {"IsNumeric(Null)", "false"},
      {"IsNumeric(n)", "true"},
      {"IsNumeric(x)", "Unknown"},
      {"IsNull(Null)", "true"},
      {"IsNull(1)", "false"},
      {"IsNull(x)", "Unknown"},
      {"IsEmpty(Empty)", "true"},
      {"IsEmpty(\"\")", "false"},
      {"IsEmpty(x)", "Unknown"},
      {"VarType(\"a\")", "8"},
      {"VarType(n)", "3"},
      {"VarType(a)", "8195"},
      {"VarType(Null)", "1"},
      {"VarType(x)", "Unknown"},
      {"TypeName(True)", "\"Boolean\""},
      {"TypeName(s)", "\"String\""},
      {"TypeName(a)", "\"Long()\""},
      {"TypeName(x)", "Unknown"},
      {"IsArray(a)", "true"},
      {"IsArray(n)", "false"},
      {"IsArray(x)", "Unknown"},
      {"IsDate(#January 1, 2000#)", "true"},
      {"IsDate(x)", "Unknown"},
      {"IsObject(n)", "false"},
      {"IsError(n)", "false"},
      {"IsError(CVErr(5))", "true"},
      {"IsError(x)", "Unknown"},
      {"IsNumeric(1, 2)", "Unknown"},
      {"IsNull(Expression:=Null)", "Unknown"},
      // No parameter of P: Unknown only for an Unknown value.
      {"IsMissing(1)", "false"},
      {"IsMissing(x)", "Unknown"},
  }), "");

  // A ReDim on the path makes a name an array.
  const ArrayBoundsEnvironment bounds = {{"x", {ArrayDimension{std::nullopt, "3"}}}};
  // The copy points array_bounds at a table that gives x one dimension. This alone turns
  // IsArray(x) from Unknown into true, although x is declared as a plain Variant.
  EvalContext replay = context;
  replay.array_bounds = &bounds;
  EXPECT_EQ(value_of(replay, "IsArray(x)"), "true");

  // Q's w is a typed Optional, d has a default and args is a ParamArray, and IsMissing gives false
  // for each of them. z, an Optional with neither type nor default, is the only one left Unknown.
  const EvalContext q = project->context("Module1", "Q");
  EXPECT_EQ(mismatched_values(q, {
      {"IsMissing(w)", "false"},
      {"IsMissing(d)", "false"},
      {"IsMissing(args)", "false"},
      // Nothing calls Q, so nothing tells whether z is passed.
      {"IsMissing(z)", "Unknown"},
  }), "");
  // A missing_parameters set that names z makes IsMissing(z) true.
  const MissingParameterSet missing = {"z"};
  EvalContext omitted = q;
  omitted.missing_parameters = &missing;
  EXPECT_EQ(value_of(omitted, "IsMissing(z)"), "true");
  // An empty set makes it false. A set that is present, even an empty one, is taken as full
  // knowledge of which parameters were left out.
  const MissingParameterSet none;
  omitted.missing_parameters = &none;
  EXPECT_EQ(value_of(omitted, "IsMissing(z)"), "false");
}

// Dates fold to serial numbers, rendered as CDate(n). DateAdd("m", 1, #January 31, 2000#) gives
// 36585, the same serial as DateSerial(2000, 2, 29), so the day is held at the month's end.
// TimeValue of 10:30 PM is 22.5 / 24 = 0.9375. A result past December 31, 9999, a two-digit year,
// a text date, the "w" and "ww" intervals, a firstdayofweek of 8 and a fourth DatePart argument
// all give Unknown.
TEST(Builtins, DatesStayInTheCalendar) {
  auto project = interpreted({module_unit("Module1", kModule)});
  EXPECT_EQ(mismatched_values(project->context("Module1", "P"), {
      {"DateSerial(2000, 2, 29)", "CDate(36585)"},
      {"DateSerial(2000, 13, 1)", "CDate(36892)"},
      {"DateSerial(99, 1, 1)", "Unknown"},
      // DateSerial takes Integers: a wider month overflows.
      {"DateSerial(2000, Val(\"40000\"), 1)", "Unknown"},
      {"DateSerial(2000, 2)", "Unknown"},
      {"CDate(5)", "CDate(5)"},
      {"CVDate(#January 1, 2000#)", "CDate(36526)"},
      {"CDate(Val(\"99999999\"))", "Unknown"},
      {"CDate(\"1/1/2000\")", "Unknown"},
      {"CVDate(Null)", "Null"},
      // CDate(Null) raises "Invalid use of Null".
      {"CDate(Null)", "Unknown"},
      {"DateValue(\"January 2, 2000 10:30 PM\")", "CDate(36527)"},
      {"TimeValue(\"January 2, 2000 10:30 PM\")", "CDate(0.9375)"},
      {"DateValue(\"January 2, 2000 10:30 PM\") = #January 2, 2000#", "true"},
      {"DateValue(5)", "Unknown"},
      {"TimeSerial(12, 0, 0)", "CDate(0.5)"},
      {"TimeSerial(24, 0, 0)", "CDate(1)"},
      {"TimeSerial(x, 0, 0)", "Unknown"},
      {"DateAdd(\"m\", 1, #January 31, 2000#)", "CDate(36585)"},
      {"DateAdd(\"d\", 1, 5)", "CDate(6)"},
      {"DateAdd(\"w\", 1, 36526)", "Unknown"},
      {"DateAdd(\"d\", 1, \"1/1/2000\")", "Unknown"},
      {"DateAdd(\"d\", 1, #December 31, 9999#)", "Unknown"},
      {"DateDiff(\"d\", #January 1, 2000#, #January 3, 2000#)", "2"},
      {"DateDiff(\"d\", #January 1, 2000#, x)", "Unknown"},
      {"DatePart(\"yyyy\", #January 1, 2000#)", "2000"},
      {"DatePart(\"d\", 1)", "31"},
      {"DatePart(\"yyyy\", #January 1, 2000#, 1)", "2000"},
      {"DatePart(\"yyyy\", #January 1, 2000#, 8)", "Unknown"},
      {"DatePart(\"yyyy\", #January 1, 2000#, 1, 1)", "Unknown"},
      {"DatePart(\"ww\", #January 1, 2000#)", "Unknown"},
  }), "");
}

// A project's own names hide the built-ins: most functions only by names
// that code in the procedure can see, the type tests and the text functions
// by module and project names as well.
TEST(Builtins, NamesOfTheProjectHideBuiltins) {
  // One case: the project's source units, an optional project name, the expression text, and its
  // expected rendering.
  struct Shadow {
    std::vector<SourceUnit> units;
    std::optional<std::string> project_name;
    const char* text;
    const char* value;
  };
  const std::string body = "Sub P()\nEnd Sub\n";
  // A module named Len hides Len, but a module named Chr leaves Chr folded. A module-level Dim, a
  // Public variable in another module, a user Function, a parameter of P or the project's own name
  // hides the built-in.
  const std::vector<Shadow> cases = {
      {{module_unit("Module1", body), module_unit("Len", "")}, {}, "Len(\"ab\")", "Unknown"},
      {{module_unit("Module1", body)}, {}, "Len(\"ab\")", "2"},
      {{module_unit("Module1", body), module_unit("Chr", "")}, {}, "Chr(65)", "\"A\""},
      {{module_unit("Module1", "Dim Chr\n" + body)}, {}, "Chr(65)", "Unknown"},
      {{module_unit("Module1", body), module_unit("Module2", "Public Chr As Long\n")},
       {},
       "Chr(65)",
       "Unknown"},
      {{module_unit("Module1", body)}, "Trim", "Trim(\" a \")", "Unknown"},
      {{module_unit("Module1", body)}, "Other", "Trim(\" a \")", "\"a\""},
      {{module_unit("Module1", body), module_unit("IsNull", "")}, {}, "IsNull(Null)", "Unknown"},
      {{module_unit("Module1", body + "Function UBound(v)\nEnd Function\n")},
       {},
       "UBound(Array(1, 2))",
       "Unknown"},
      {{module_unit("Module1", body + "Function IIf(a, b, c)\nEnd Function\n")},
       {},
       "IIf(True, 1, 2)",
       "Unknown"},
      {{module_unit("Module1", "Sub P(Left)\nEnd Sub\n")}, {}, "Left(\"ab\", 1)", "Unknown"},
  };
  // Each case builds a fresh project and passes project_name as the fourth argument. The failure
  // message names the expression and the number of modules.
  for (const Shadow& c : cases) {
    auto project = interpreted(c.units, {}, {}, c.project_name);
    EXPECT_EQ(value_of(project->context("Module1", "P"), c.text), c.value)
        << c.text << " with " << c.units.size() << " modules";
  }
}

// Chr(65) folds only when the context has a project and a context module that the project holds
// under its name.
TEST(Builtins, NeedTheProjectAndTheContextModuleInIt) {
  auto project = interpreted({module_unit("Module1", kModule)});
  EvalContext context = project->context("Module1", "P");
  EXPECT_EQ(value_of(context, "Chr(65)"), "\"A\"");
  EvalContext without_project = context;
  without_project.project = nullptr;
  EXPECT_EQ(value_of(without_project, "Chr(65)"), "Unknown");
  // A module the project does not hold under its name.
  auto other = interpreted({module_unit("Stranger", kModule)});
  // This context keeps the first project but takes its module and procedure from the second
  // project. Module1's project has no Stranger module, so the built-in stays Unknown.
  EvalContext elsewhere = context;
  elsewhere.module = other->module("Stranger");
  elsewhere.procedure = other->procedure("Stranger", "P");
  EXPECT_EQ(value_of(elsewhere, "Chr(65)"), "Unknown");
}

}  // namespace
