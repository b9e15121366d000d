/*
 * Checks the parameter-constant stage at three levels: bind_argument_to_parameter on hand-built
 * parameter lists, the whole stage through compute_parameter_constants on small interpreted
 * modules with hand-built call records, and bound_parameter_value for each declared type. The
 * helpers build Parameters and Module1 call records. constant_of runs the stage and renders the
 * constant found for S's parameter n, or "none".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow/analyze_paths.h"
#include "flow/paths.h"
#include "testing/test_paths.h"

namespace {

using Texts = std::vector<std::string>;

// Only the name, optional and param_array are set; the passing and other fields keep their
// defaults.
Parameter parameter(std::string name, bool optional = false, bool param_array = false) {
  Parameter p;
  p.name = std::move(name);
  p.optional = optional;
  p.param_array = param_array;
  return p;
}

TEST(BindArgument, PositionalThenNamedArguments) {
  // a is required and b optional, so the cases can cover both an omitted optional argument and a
  // missing required one.
  const std::vector<Parameter> ab = {parameter("a"), parameter("b", true)};
  struct Case {
    Texts arguments;
    size_t position;
    const char* text;
  };
  // The case with x:= inside a string literal expects the whole text as a positional argument, not
  // as a named one.
  const std::vector<Case> cases = {
      {{"1", "b:=2"}, 1, "2"},
      {{"1", " b := 2 "}, 1, "2"},
      {{"1", "2", "3"}, 0, "none"},
      {{"1", ""}, 1, "none"},
      {{"1", ""}, 0, "1"},
      {{"1"}, 1, "none"},
      {{" 1 "}, 0, "1"},
      {{"b:=2"}, 1, "none"},  // a is required and unbound
      {{"a:=1", "2"}, 0, "none"},
      {{"a:=1", "a:=2"}, 0, "none"},
      {{"c:=1"}, 0, "none"},
      {{"1", "b:="}, 1, "none"},
      {{""}, 0, "none"},
      {{"\"x:=\" = 1"}, 0, "\"x:=\" = 1"},
      {{"1"}, 2, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bind_argument_to_parameter(ab, c.arguments, c.position).value_or("none"), c.text)
        << c.arguments.size() << " " << c.position;
  }
  // A ParamArray in the list defeats binding even for the plain parameter a.
  const std::vector<Parameter> rest = {parameter("a"), parameter("r", false, true)};
  EXPECT_EQ(bind_argument_to_parameter(rest, Texts{"1"}, 0), std::nullopt);
}

// A call of Module1's `target` from its procedure `caller` with these
// arguments, resolved as a project procedure.
CallResolution call(std::string caller, std::string target, Texts arguments) {
  CallResolution c;
  c.module = "Module1";
  c.procedure = std::move(caller);
  c.target = std::move(target);
  c.resolution = "resolved_project_procedure";
  // argument_count matches the arguments shown; a later test changes it to check that a miscounted
  // record drops the procedure.
  c.argument_count = arguments.size();
  c.arguments = std::move(arguments);
  return c;
}

// The text of the constant the stage finds for S's parameter n, or "none".
std::string constant_of(const std::string& module_text, std::vector<CallResolution> calls,
                        uint64_t max_steps = 1'000'000,
                        std::map<std::string, std::string> facts = {}) {
  // facts are passed to the interpreted project so a test can mark a module's conditional
  // compilation as undecided.
  const auto project = test_interpreter::interpreted(
      {test_interpreter::module_unit("Module1", module_text)}, calls, std::move(facts));
  const CallerBindings bindings =
      compute_parameter_constants(*project->eval, project->calls, max_steps);
  // Bindings are keyed by lower-case module and procedure names, and each entry by parameter name.
  auto procedure = bindings.find({"module1", "s"});
  if (procedure == bindings.end()) return "none";
  auto found = procedure->second.find("n");
  if (found == procedure->second.end()) return "none";
  // The constant is held as an expression and rendered after evaluation in an empty context, so a
  // found 3 reads "3".
  return test_constant::describe(evaluate_top_level(*found->second, EvalContext{}));
}

TEST(UniformParameterConstant, EveryCallMustPassTheSameConstant) {
  // S is a Private Sub with ByVal Integer n, the form for which a constant is found. A declares a
  // variable x whose value no constant evaluation can know.
  const std::string integer_s =
      "Private Sub S(ByVal n As Integer)\nEnd Sub\nSub A()\nDim x As Integer\nEnd Sub\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<CallResolution> calls;
    const char* constant;
  };
  // Besides agreement, as with 3 and 1 + 2 both folding to 3, the cases show what excludes S: a
  // Run, Application.Run, Application.OnTime or AddressOf mention, a Public or ByRef S, a missing
  // caller, a type mismatch, Null for a non-Variant, or an omitted Optional argument.
  const std::vector<Case> cases = {
      {"3 and 1 + 2", integer_s, {call("A", "S", {"3"}), call("A", "S", {"1 + 2"})}, "3"},
      {"3 and 4", integer_s, {call("A", "S", {"3"}), call("A", "S", {"4"})}, "none"},
      {"a variable", integer_s, {call("A", "S", {"x"})}, "none"},
      {"named", integer_s, {call("A", "S", {"n:=3"})}, "3"},
      {"unknown name", integer_s, {call("A", "S", {"m:=3"})}, "none"},
      {"no calls", integer_s, {}, "none"},
      {"a user function", integer_s + "Function F()\nF = 1\nEnd Function\n",
       {call("A", "S", {"F()"})}, "none"},
      {"Null to an Integer", integer_s, {call("A", "S", {"Null"})}, "none"},
      {"a Run call anywhere", integer_s, {call("A", "S", {"3"}), call("A", "Run", {"\"S\""})},
       "none"},
      // The Excel host's records of the same calls name the receiver.
      {"an Application.Run call anywhere", integer_s,
       {call("A", "S", {"3"}), call("A", "Application.Run", {"\"S\"", "4"})}, "none"},
      {"an Application.OnTime call anywhere", integer_s,
       {call("A", "S", {"3"}), call("A", "Application.OnTime", {"Now", "\"S\""})}, "none"},
      {"AddressOf anywhere", integer_s,
       {call("A", "S", {"3"}), call("A", "Hook", {"addressOF S"})}, "none"},
      {"a caller that is not there", integer_s, {call("B", "S", {"3"})}, "none"},
      {"Public", "Public Sub S(ByVal n As Integer)\nEnd Sub\nSub A()\nEnd Sub\n",
       {call("A", "S", {"3"})}, "none"},
      {"ByRef", "Private Sub S(n As Integer)\nEnd Sub\nSub A()\nEnd Sub\n",
       {call("A", "S", {"3"})}, "none"},
      {"no declared type", "Private Sub S(ByVal n)\nEnd Sub\nSub A()\nEnd Sub\n",
       {call("A", "S", {"3"})}, "none"},
      {"String", "Private Sub S(ByVal n As String)\nEnd Sub\nSub A()\nEnd Sub\n",
       {call("A", "S", {"\"a\" & \"b\""}), call("A", "S", {"\"ab\""})}, "\"ab\""},
      {"Boolean given 1", "Private Sub S(ByVal n As Boolean)\nEnd Sub\nSub A()\nEnd Sub\n",
       {call("A", "S", {"1"})}, "none"},
      {"Variant given Null", "Private Sub S(ByVal n As Variant)\nEnd Sub\nSub A()\nEnd Sub\n",
       {call("A", "S", {"Null"}), call("A", "S", {"Null"})}, "Null"},
      {"Optional omitted", "Private Sub S(Optional ByVal n As Integer)\nEnd Sub\nSub A()\nEnd Sub\n",
       {call("A", "S", {"3"}), call("A", "S", {})}, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(constant_of(c.text, c.calls), c.constant) << c.name;
  }
}

TEST(UniformParameterConstant, CallRecordsThatDoNotShowEveryArgumentExcludeTheProcedure) {
  const std::string text = "Private Sub S(ByVal n As Integer)\nEnd Sub\nSub A()\nEnd Sub\n";
  CallResolution miscounted = call("A", "S", {"3"});
  // The record claims two arguments but shows one, so S gets no constant even though the other
  // call passes 3.
  miscounted.argument_count = 2;
  EXPECT_EQ(constant_of(text, {call("A", "S", {"3"}), miscounted}), "none");
  CallResolution unresolved = call("A", "S", {"3"});
  // Only calls resolved to a project procedure count; an unresolved candidate for S excludes it.
  unresolved.resolution = "unresolved_procedure_candidate";
  EXPECT_EQ(constant_of(text, {unresolved}), "none");
  // Budgets: none at all, one that runs out inside the call, and enough.
  EXPECT_EQ(constant_of(text, {call("A", "S", {"3"})}, 0), "none");
  // A limit of 9 is too small for this single call while 100 is enough; a spent budget gives none
  // rather than a partial answer.
  EXPECT_EQ(constant_of(text, {call("A", "S", {"3"})}, 9), "none");
  EXPECT_EQ(constant_of(text, {call("A", "S", {"3"})}, 100), "3");
  // A caller whose conditional compilation is undecided.
  EXPECT_EQ(constant_of(text, {call("A", "S", {"3"})}, 1'000'000,
                        {{"module:Module1:conditional_compile_unknown", "true"}}),
            "none");
}

TEST(BoundParameterValue, ByValConvertsAsLetAndByRefTakesOnlyTheSameType) {
  // One Sub declares each kind of parameter checked: ByVal parameters of built-in types, an
  // untyped ByVal v, an Enum-typed c, and r, rt and rv with no passing keyword.
  const auto project = test_interpreter::interpreted({test_interpreter::module_unit(
      "Module1",
      "Enum Colour\nRed\nEnd Enum\n"
      "Sub S(ByVal i As Integer, ByVal b As Boolean, ByVal t As String, ByVal y As Byte, "
      "ByVal l As Long, ByVal w As Double, ByVal d As Date, ByVal o As Object, ByVal v, "
      "ByVal c As Colour, r As Integer, rt As String, rv)\nEnd Sub\n")});
  // The module must be the project's own, because bound_parameter_value finds its index by its
  // address among the project's modules.
  const Module& module = project->eval->modules().front();
  const Procedure& procedure = module.procedures.front();
  using namespace const_value;
  struct Case {
    const char* parameter;
    ConstValue value;
    const char* bound;
  };
  // ByVal cases follow Let coercion: text is parsed, True becomes -1, and Empty becomes 0 or "".
  // Out-of-range values such as 40000 for Integer, 256 for Byte or 2^31 for Long give Unknown.
  // Double takes 2^53 but not 2^53 + 1, which it cannot hold exactly.
  const std::vector<Case> cases = {
      {"i", String{"5"}, "5"},
      {"i", String{" -5 "}, "-5"},
      {"i", String{"5.5"}, "Unknown"},  // rounds to even: not decided here
      {"i", String{"x"}, "Unknown"},    // a type mismatch
      {"i", Integer{40000}, "Unknown"},  // an overflow
      {"i", Boolean{true}, "-1"},
      {"i", Empty{}, "0"},
      {"i", Null{}, "Unknown"},
      {"b", Integer{5}, "true"},
      {"b", Integer{0}, "false"},
      {"b", String{"True"}, "true"},
      {"t", Integer{5}, "\"5\""},
      {"t", Boolean{false}, "\"False\""},
      {"t", Empty{}, "\"\""},
      {"y", Integer{255}, "255"},
      {"y", Integer{256}, "Unknown"},
      {"y", Boolean{true}, "Unknown"},
      {"l", Integer{100000}, "100000"},
      {"l", Integer{int64_t{1} << 31}, "Unknown"},
      {"w", Integer{int64_t{1} << 53}, "9007199254740992"},
      {"w", Integer{(int64_t{1} << 53) + 1}, "Unknown"},
      {"d", Integer{1}, "CDate(1)"},
      {"o", Integer{1}, "Unknown"},
      {"v", String{"5"}, "\"5\""},
      {"c", String{"5"}, "5"},  // an Enum is a Long
      {"r", Integer{5}, "5"},
      {"r", String{"5"}, "Unknown"},
      {"rt", Integer{5}, "Unknown"},
      {"rt", String{"5"}, "\"5\""},
      {"rv", String{"5"}, "\"5\""},
  };
  for (const Case& c : cases) {
    // Parameters are matched by exact name, so each name in the table must match the declaration's
    // case.
    const auto parameter = std::find_if(
        procedure.parameters.begin(), procedure.parameters.end(),
        [&](const Parameter& p) { return p.name == c.parameter; });
    ASSERT_NE(parameter, procedure.parameters.end()) << c.parameter;
    EXPECT_EQ(test_constant::describe(
                  bound_parameter_value(*project->eval, module, *parameter, c.value)),
              c.bound)
        << c.parameter << " " << render_constant(c.value);
  }
}

}  // namespace
