/*
 * Checks the interpreter's static type queries on parsed VBA expressions: VarType codes and type
 * names, the yes/no/unknown verdicts for array, object, date and numeric, whether a call supplies
 * a given parameter, and whether IsMissing can be decided from the project's call records. Each
 * test builds a project with interpreted from module texts, then takes a StaticScope or
 * EvalContext for one module and procedure. Every answer is compared as text: optional codes print
 * "none" and tri-state answers go through show. Case tables keep each input next to its expected
 * answers, and each EXPECT streams the input so a failure names its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "testing/test_interpreter.h"

namespace {

using test_interpreter::interpreted;
using test_interpreter::module_unit;
using test_interpreter::parsed;
using test_interpreter::show;

// Shared by the first two tests: arrays, scalars of each kind, a fixed-length string, an untyped
// w, a Collection, a Shape object, an enum variable, and procedure P, whose Integer x and Optional
// y are in scope when a test reads from P.
constexpr std::string_view kDeclarations =
    "Dim a() As Long\n"
    "Dim o() As Object\n"
    "Dim k(3) As Shape\n"
    "Dim s As String\n"
    "Dim f As String * 4\n"
    "Dim v As Variant\n"
    "Dim w\n"
    "Dim n As Long\n"
    "Dim c As Currency\n"
    "Dim b As Boolean\n"
    "Dim d As Date\n"
    "Dim col As Collection\n"
    "Dim sh As Shape\n"
    "Dim e As Colors\n"
    "Enum Colors\n  Red\nEnd Enum\n"
    "Sub P(x As Integer, Optional y)\nEnd Sub\n";

// Prints an optional VarType code as its digits, or "none" when there is no code, so the result
// compares directly with the table's text.
std::string code_text(const std::optional<int64_t>& code) {
  return code ? std::to_string(*code) : "none";
}

TEST(StaticTypes, VarTypeAndTypeName) {
  // Shape.cls is a class module named Shape, so k and sh are typed by a project class, and Module2
  // declares a Now of its own.
  auto project = interpreted({
      module_unit("Module1", kDeclarations),
      module_unit("Module2", "Dim Now As String\nSub Q()\nEnd Sub\n"),
      {"Shape.cls", "Attribute VB_Name = \"Shape\"\n"},
  });
  // text is the parsed expression, code the expected VarType digits and name the expected
  // TypeName, with "none" where no answer is expected.
  struct Case {
    const char* text;
    const char* code;
    const char* name;
  };
  // Array codes are the element code plus 8192: Long() is 8192 + 3 = 8195 and Variant() is 8192 +
  // 12 = 8204. The object arrays o and k give 8201 but no TypeName. Parentheses keep the type, so
  // (a) matches a. The untyped Variant v and the Collection col give neither answer, x reads P's
  // Integer parameter and e reads as Long through its enum.
  const std::vector<Case> cases = {
      {"True", "11", "Boolean"},
      {"\"a\"", "8", "String"},
      {"#January 1, 2000#", "7", "Date"},
      {"Now", "7", "Date"},
      {"Null", "1", "Null"},
      {"Empty", "0", "Empty"},
      {"(((\"a\")))", "8", "String"},
      {"Array(1)", "8204", "Variant()"},
      {"CVErr(5)", "10", "Error"},
      {"CDec(1)", "14", "Decimal"},
      {"a", "8195", "Long()"},
      {"(a)", "8195", "Long()"},
      {"o", "8201", "none"},
      {"k", "8201", "none"},
      {"s", "8", "String"},
      {"f", "8", "String"},
      {"n", "3", "Long"},
      {"c", "6", "Currency"},
      {"x", "2", "Integer"},
      {"e", "3", "Long"},
      {"v", "none", "none"},
      {"col", "none", "none"},
      {"1 + 1", "2", "Integer"},
      {"DateSerial(2000, 1, 1)", "7", "Date"},
  };
  // P's scope, so x resolves to P's Integer parameter and y to its Optional parameter.
  const StaticScope scope = project->scope("Module1", "P");
  for (const Case& c : cases) {
    const Expression expression = parsed(c.text);
    EXPECT_EQ(code_text(static_var_type(scope, expression)), c.code) << c.text;
    EXPECT_EQ(static_type_name(scope, expression).value_or("none"), c.name) << c.text;
  }
  // Module2 declares its own Now.
  EXPECT_EQ(code_text(static_var_type(project->scope("Module2", "Q"), parsed("Now"))), "8");
}

// Checks four tri-state queries, static_is_array, is_object_reference, static_is_date and
// static_is_numeric, on each expression, then the array-name lookup.
TEST(StaticTypes, ArraysObjectsDatesAndNumbers) {
  // Module2 declares a private function called Array, which takes the place of the built-in only
  // within Module2.
  auto project = interpreted({
      module_unit("Module1", kDeclarations),
      module_unit("Module2", "Private Function Array(x)\nEnd Function\nSub Q()\nEnd Sub\n"),
      {"Shape.cls", "Attribute VB_Name = \"Shape\"\n"},
  });
  // Each field is the show text of one query's answer: "yes", "no" or "unknown".
  struct Case {
    const char* text;
    const char* is_array;
    const char* is_object;
    const char* is_date;
    const char* is_numeric;
  };
  // Parentheses change the array answer: n is "no" but (n) is "unknown", while (n) stays numeric.
  // Empty counts as numeric and Null does not, and the text "1" is left unknown. Date built-ins
  // are dates and not numeric. Nothing is an object, and a named argument makes Array(x:=1)
  // unknown on every query.
  const std::vector<Case> cases = {
      {"s", "no", "no", "unknown", "unknown"},
      {"v", "unknown", "unknown", "unknown", "unknown"},
      {"w", "unknown", "unknown", "unknown", "unknown"},
      {"a", "yes", "unknown", "unknown", "unknown"},
      {"Array(1, 2)", "yes", "unknown", "unknown", "unknown"},
      {"Nothing", "unknown", "yes", "unknown", "unknown"},
      {"n", "no", "no", "unknown", "yes"},
      {"(n)", "unknown", "no", "unknown", "yes"},
      {"c", "no", "no", "unknown", "yes"},
      {"b", "no", "no", "unknown", "yes"},
      {"d", "no", "no", "yes", "no"},
      {"col", "unknown", "unknown", "unknown", "unknown"},
      {"sh", "unknown", "yes", "unknown", "unknown"},
      {"Empty", "unknown", "no", "unknown", "yes"},
      {"Null", "unknown", "no", "unknown", "no"},
      {"1.5", "unknown", "no", "unknown", "yes"},
      {"\"1\"", "unknown", "no", "unknown", "unknown"},
      {"Now", "unknown", "unknown", "yes", "no"},
      {"Date()", "unknown", "unknown", "yes", "no"},
      {"DateAdd(\"d\", 1, d)", "unknown", "unknown", "yes", "no"},
      {"DateValue(s)", "unknown", "unknown", "yes", "no"},
      {"TimeSerial(1, n, x)", "unknown", "unknown", "yes", "no"},
      {"CVErr(5)", "unknown", "unknown", "unknown", "no"},
      {"Array(x:=1)", "unknown", "unknown", "unknown", "unknown"},
  };
  // Module1's P scope, where Array still names the built-in.
  const StaticScope scope = project->scope("Module1", "P");
  for (const Case& c : cases) {
    const Expression expression = parsed(c.text);
    EXPECT_EQ(show(static_is_array(scope, expression)), std::string(c.is_array)) << c.text;
    EXPECT_EQ(show(is_object_reference(scope, expression)), std::string(c.is_object)) << c.text;
    EXPECT_EQ(show(static_is_date(scope, expression)), std::string(c.is_date)) << c.text;
    EXPECT_EQ(show(static_is_numeric(scope, expression)), std::string(c.is_numeric)) << c.text;
  }
  // A user function named Array is no array literal.
  const StaticScope other = project->scope("Module2", "Q");
  // In Module2 Array(1, 2) calls the user function, so neither an array nor a VarType is claimed.
  EXPECT_EQ(show(static_is_array(other, parsed("Array(1, 2)"))), std::string("unknown"));
  EXPECT_EQ(code_text(static_var_type(other, parsed("Array(1, 2)"))), "none");

  // Keys are lower case: Arr$ still finds arr despite its case and type character, other has no
  // entry, and a null environment knows no array.
  ArrayBoundsEnvironment bounds;
  // One dimension with an upper bound of "3" is enough to mark arr as an array.
  bounds["arr"] = {ArrayDimension{std::nullopt, "3"}};
  EXPECT_TRUE(is_known_array_name("Arr$", &bounds));
  EXPECT_FALSE(is_known_array_name("other", &bounds));
  EXPECT_FALSE(is_known_array_name("arr", nullptr));
}

// Builds a Parameter with only its name and two flags set; every other field keeps its default.
Parameter parameter(const char* name, bool optional = false, bool param_array = false) {
  Parameter p;
  p.name = name;
  p.optional = optional;
  p.param_array = param_array;
  return p;
}

// is_parameter_supplied decides from a call's argument texts whether the parameter at a zero-based
// position receives a value.
TEST(StaticTypes, ParameterSupplied) {
  // abc has a required a and optional b and c; rest has a after a ParamArray more; none has no
  // parameters.
  const std::vector<Parameter> abc = {parameter("a"), parameter("b", true), parameter("c", true)};
  const std::vector<Parameter> rest = {parameter("a"), parameter("more", false, true)};
  const std::vector<Parameter> none;
  struct Case {
    const std::vector<Parameter>* parameters;
    std::vector<std::string> arguments;
    size_t position;
    const char* answer;
  };
  // An empty or blank argument leaves its parameter out, and "c:=3" supplies c whatever the case
  // or spacing of the name. A position past the list is "no". An unknown name, a required
  // parameter left empty or unnamed, a positional argument after a named one, too many arguments,
  // a repeated name or an empty named value all give "unknown". A ":=" inside a string or date
  // literal is no named argument.
  const std::vector<Case> cases = {
      {&abc, {"1", "", "3"}, 1, "no"},
      {&abc, {"1", "", "3"}, 2, "yes"},
      {&abc, {"1", " ", "3"}, 1, "no"},
      {&abc, {"1", "c:=3"}, 2, "yes"},
      {&abc, {"1", "c:=3"}, 1, "no"},
      {&abc, {"1", " C := 3"}, 2, "yes"},
      {&abc, {"1"}, 0, "yes"},
      {&abc, {"1"}, 5, "no"},
      {&abc, {"1", "x:=3"}, 0, "unknown"},
      {&abc, {"c:=3"}, 2, "unknown"},
      {&abc, {"1", "b:=2", "3"}, 1, "unknown"},
      {&abc, {"1", "2", "3", "4"}, 0, "unknown"},
      {&abc, {"1", "b:=2", "b:=3"}, 1, "unknown"},
      {&abc, {"1", "b:= "}, 1, "unknown"},
      {&abc, {"", "2"}, 1, "unknown"},
      // A string literal holding ":=" is positional.
      {&abc, {"1", "\"x:=\" & y"}, 1, "yes"},
      {&abc, {"1", "#x:=1"}, 1, "yes"},
      {&rest, {"1", "2", "3", "4"}, 1, "yes"},
      {&rest, {"1"}, 1, "no"},
      {&rest, {"a:=1"}, 0, "unknown"},
      {&none, {}, 0, "no"},
      {&none, {"1"}, 0, "unknown"},
  };
  // Each argument is bracketed in the failure label, so empty and blank texts stay visible.
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.arguments) label += "[" + a + "]";
    EXPECT_EQ(show(is_parameter_supplied(*c.parameters, c.arguments, c.position)),
              std::string(c.answer))
        << label << " position " << c.position;
  }
}

// Builds a call record from Module1's Caller by default. argument_count is read before arguments
// is moved into the record, since the moved-from vector no longer holds the arguments.
CallResolution call_of(const char* target, std::vector<std::string> arguments,
                       const char* module = "Module1", const char* procedure = "Caller",
                       const char* resolution = "resolved_project_procedure") {
  CallResolution call;
  call.module = module;
  call.procedure = procedure;
  call.target = target;
  call.resolution = resolution;
  call.argument_count = arguments.size();
  call.arguments = std::move(arguments);
  return call;
}

// static_is_missing decides IsMissing for a parameter only when the project's call records agree
// on it.
TEST(StaticTypes, IsMissingFromTheCallSites) {
  // Helper is Private with an Optional b, Pub is Public, Quiet has no call records, and Caller is
  // the procedure every record names as the caller.
  const std::string source =
      "Private Sub Helper(a, Optional b)\nEnd Sub\n"
      "Public Sub Pub(a, Optional b)\nEnd Sub\n"
      "Private Sub Quiet(Optional b)\nEnd Sub\n"
      "Sub Caller()\nEnd Sub\n";
  // facts are passed to interpreted with the records and default to none.
  struct Case {
    const char* label;
    std::vector<CallResolution> calls;
    const char* procedure;
    const char* parameter;
    const char* answer;
    std::map<std::string, std::string> facts = {};
  };
  // An answer comes only when every call of a private procedure agrees: two calls with one
  // argument give "yes" for b, even when the target differs in case, two that supply b give "no",
  // and the required a is "no". Mixed calls, a Public target, a procedure never called, an unknown
  // parameter, a call from another module or from module level, an unresolved record, an unset
  // count, any Run, OnTime or AddressOf record, and undecided conditional compilation all give
  // "unknown".
  const std::vector<Case> cases = {
      {"twice without", {call_of("Helper", {"1"}), call_of("helper", {"2"})}, "Helper", "b",
       "yes"},
      {"the supplied one", {call_of("Helper", {"1"}), call_of("Helper", {"2"})}, "Helper", "A",
       "no"},
      {"twice with", {call_of("Helper", {"1", "3"}), call_of("Helper", {"2", "b:=4"})}, "Helper",
       "b", "no"},
      {"with and without", {call_of("Helper", {"1"}), call_of("Helper", {"1", "2"})}, "Helper",
       "b", "unknown"},
      {"public", {call_of("Pub", {"1"})}, "Pub", "b", "unknown"},
      {"never called", {call_of("Helper", {"1"})}, "Quiet", "b", "unknown"},
      {"no such parameter", {call_of("Helper", {"1"})}, "Helper", "z", "unknown"},
      {"a call elsewhere", {call_of("Helper", {"1"}, "Module2")}, "Helper", "b", "unknown"},
      {"at module level",
       {[] {
         CallResolution c = call_of("Helper", {"1"});
         // Without a calling procedure the record stands for a call from module level.
         c.procedure.reset();
         return c;
       }()},
       "Helper", "b", "unknown"},
      {"unresolved call",
       {call_of("Helper", {"1"}), call_of("Helper", {"1"}, "Module1", "Caller", "x")}, "Helper",
       "b", "unknown"},
      {"argument count unknown",
       {[] {
         CallResolution c = call_of("Helper", {"1"});
         // The argument texts stay but the count is unset.
         c.argument_count.reset();
         return c;
       }()},
       "Helper", "b", "unknown"},
      {"Run anywhere", {call_of("Helper", {"1"}), call_of("Run", {"\"Other\""}, "Module2")},
       "Helper", "b", "unknown"},
      {"OnTime anywhere",
       {call_of("Helper", {"1"}), call_of("Application.OnTime", {"Now", "\"x\""}, "Module2"),
        call_of("OnTime", {"Now", "\"x\""}, "Module2")},
       "Helper", "b", "unknown"},
      // The Excel host's records name the receiver.
      {"Application.Run anywhere",
       {call_of("Helper", {"1"}), call_of("Application.Run", {"\"Helper\"", "2"}, "Module2")},
       "Helper", "b", "unknown"},
      {"Application.OnTime anywhere",
       {call_of("Helper", {"1"}), call_of("Application.OnTime", {"Now", "\"x\""}, "Module2")},
       "Helper", "b", "unknown"},
      {"AddressOf", {call_of("Helper", {"1"}), call_of("SetTimer", {"0", "ADDRESSOF HELPER"})},
       "Helper", "b", "unknown"},
      {"undecided compilation",
       {call_of("Helper", {"1"})},
       "Helper",
       "b",
       "unknown",
       {{"module:Module1:conditional_compile_unknown", "true"}}},
  };
  // A fresh project for each case, because the call records and facts belong to the project.
  for (const Case& c : cases) {
    auto project = interpreted({module_unit("Module1", source), module_unit("Module2", "")},
                               c.calls, c.facts);
    const EvalContext context = project->context("Module1", c.procedure);
    EXPECT_EQ(show(static_is_missing(context, c.parameter)), std::string(c.answer)) << c.label;
  }

  // A class module's procedure and a context without call records.
  auto project = interpreted({module_unit("Module1", source)}, {call_of("Helper", {"1"})});
  EvalContext context = project->context("Module1", "Helper");
  // With no call records to read, b is "unknown" even though the one matching call leaves it out.
  context.resolution_records = nullptr;
  EXPECT_EQ(show(static_is_missing(context, "b")), std::string("unknown"));
  // The same source as a class module named Module1, with the same single call, also leaves b
  // "unknown".
  auto classes = interpreted(
      {{"Module1.cls", "Attribute VB_Name = \"Module1\"\n" + source}},
      {call_of("Helper", {"1"})});
  EXPECT_EQ(show(static_is_missing(classes->context("Module1", "Helper"), "b")),
            std::string("unknown"));
}

}  // namespace
