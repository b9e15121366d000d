/*
 * Tests the call binder against real signatures: each test analyses a one-module project from
 * source text, picks out a procedure by its exact name and hands its parameters to the binding
 * functions. Bindings are shown as "index=text" joined by " | " and problems are joined by "; ",
 * so one expected string states a whole result, order included. The cases cover positional, named,
 * omitted and surplus arguments, the ParamArray, the ByVal and ByRef modifiers, property
 * assignment, the clean-fit filter, VBA2020, the severity of VBA2022 and ByRef write-back.
 */
#include "resolve/resolve_binding.h"

#include <gtest/gtest.h>

#include "testing/test_project.h"

namespace {

// The procedure `name` of a one-module project made of `code`.
struct Signature {
  // The project owns the analysed modules and `procedure` points into them, so a Signature must
  // stay alive for as long as parameters() is read.
  std::unique_ptr<test_project::Project> project;
  const Procedure* procedure = nullptr;
  std::span<const Parameter> parameters() const { return procedure->parameters; }
};

// The comparison is exact and case-sensitive, and the last match wins. A miss is reported with the
// name, but the Signature still comes back with a null procedure, which is why each caller asserts
// before it reads the parameters.
Signature signature(const std::string& code, std::string_view name) {
  Signature s{test_project::analyzed({{"Module1.bas", code}}), nullptr};
  for (const Procedure& p : s.project->modules.at(0).procedures) {
    if (p.name == name) s.procedure = &p;
  }
  EXPECT_NE(s.procedure, nullptr) << name;
  return s;
}

// "index=text" per binding, joined by " | ".
std::string show(const std::vector<BoundArgument>& bindings) {
  std::string out;
  for (const BoundArgument& b : bindings) {
    if (!out.empty()) out += " | ";
    out += std::to_string(b.parameter_index) + "=" + b.text;
  }
  return out;
}

// Problems are joined by "; ", the same separator binding_problems_diagnostic uses, so expected
// strings read like diagnostic messages.
std::string join(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

// `bindings` and `problems` hold the expected show() and join() strings; an empty string means
// none.
struct BindCase {
  const char* code;
  const char* callee;
  std::vector<std::string> arguments;
  bool byval_allowed;
  const char* bindings;
  const char* problems;
};

// kS has two required parameters, kP only a ParamArray, kQ one ByVal parameter, and kO a required
// parameter followed by two Optional ones.
TEST(BindArgumentsChecked, CasesOfOneCall) {
  const char* kS = "Sub S(a, b)\nEnd Sub\n";
  const char* kP = "Sub P(ParamArray v())\nEnd Sub\n";
  const char* kQ = "Sub Q(ByVal x)\nEnd Sub\n";
  const char* kO = "Sub O(a, Optional b, Optional c)\nEnd Sub\n";
  // For example, {"b:=1", "2"} binds b first and then puts "2" into the free slot 0, together with
  // an ordering problem. "ByValue" is a name, not a modifier. A named "x:=byval y" keeps its
  // modifier in the bound text and still draws the ByVal problem.
  const BindCase cases[] = {
      {kS, "S", {"1", "2"}, false, "0=1 | 1=2", ""},
      {kS, "S", {"1", "2", "3"}, false, "0=1 | 1=2", "too many positional arguments"},
      {kS, "S", {"b:=1", "2"}, false, "1=1 | 0=2",
       "positional arguments cannot follow named arguments"},
      {kS, "S", {"a:=1", "A:=2"}, false, "0=1", "parameter 'A' is supplied more than once"},
      {kS, "S", {"1", "a:=2"}, false, "0=1", "parameter 'a' is supplied more than once"},
      {kS, "S", {"c:=1"}, false, "", "unknown named argument 'c'"},
      {kS, "S", {"a:="}, false, "", "named argument 'a' has no value"},
      {kS, "S", {"", "2"}, false, "1=2", "required positional parameter 'a' is omitted"},
      {kS, "S", {" b := x + 1 "}, false, "1=x + 1", ""},
      {kS, "S", {"1"}, false, "0=1", ""},
      {kO, "O", {"1", "", "3"}, false, "0=1 | 2=3", ""},
      {kP, "P", {"1", "2", "3"}, false, "0=1 | 0=2 | 0=3", ""},
      {kP, "P", {"v:=1"}, false, "0=1",
       "named arguments cannot be used when the signature has a ParamArray"},
      {kQ, "Q", {"ByVal y"}, false, "0=ByVal y",
       "ByVal is valid at a call site only for external procedures"},
      {kQ, "Q", {"ByVal y"}, true, "0=ByVal y", ""},
      {kQ, "Q", {"ByRef y"}, true, "0=ByRef y",
       "ByRef is not valid as a call-site argument modifier"},
      {kQ, "Q", {"ByValue"}, false, "0=ByValue", ""},
      {kQ, "Q", {"x:=byval y"}, false, "0=byval y",
       "ByVal is valid at a call site only for external procedures"},
      // A ":=" inside a string literal names nothing.
      {kS, "S", {"\"Use Mode:=1\" & x", "b:=\"a:=\""}, false,
       "0=\"Use Mode:=1\" & x | 1=\"a:=\"", ""},
      // Nor does one inside the parentheses of a nested call.
      {kS, "S", {"Specs(UseNative:=False)", "b:=F(c:=1)"}, false,
       "0=Specs(UseNative:=False) | 1=F(c:=1)", ""},
  };
  // Each case analyses its own project, so one case's signature cannot leak into the next.
  for (const BindCase& c : cases) {
    Signature s = signature(c.code, c.callee);
    ASSERT_NE(s.procedure, nullptr);
    const BindingResult result =
        bind_arguments_checked(s.parameters(), c.arguments, c.byval_allowed);
    // The label names the callee and its arguments, so a failing case can be told apart in the
    // output.
    const std::string label = std::string(c.callee) + " " + join(c.arguments);
    EXPECT_EQ(show(result.bindings), c.bindings) << label;
    EXPECT_EQ(join(result.problems), c.problems) << label;
  }
}

// Three arguments against (ParamArray keys(), v): the first two go to the ParamArray at index 0
// and the last to the value at index 1.
TEST(BindPositionalArguments, ValueBindsToTheLastParameterAfterAParamArray) {
  Signature s = signature("Property Let Item(ParamArray keys(), ByVal v)\nEnd Property\n", "Item");
  BindingResult result = bind_positional_arguments(s.parameters(), std::vector<std::string>{"1", "2", "9"});
  EXPECT_EQ(show(result.bindings), "0=1 | 0=2 | 1=9");
  EXPECT_TRUE(result.problems.empty());

  // A blank last argument yields only the missing-value problem and no bindings at all, even
  // though "1" could have gone to keys.
  result = bind_positional_arguments(s.parameters(), std::vector<std::string>{"1", " "});
  EXPECT_EQ(show(result.bindings), "");
  EXPECT_EQ(join(result.problems), "required positional parameter 'v' is omitted");

  // Without a ParamArray before the value the ordinary binder decides.
  Signature plain = signature("Property Let Cell(r, c, v)\nEnd Property\n", "Cell");
  result = bind_positional_arguments(plain.parameters(), std::vector<std::string>{"1", "2", "3"});
  EXPECT_EQ(show(result.bindings), "0=1 | 1=2 | 2=3");
}

// {"1"} binds a and leaves b and c unbound, which is allowed for an Optional and a ParamArray. {}
// draws no problem but leaves a unbound. {"", "2"} and {"z:=1"} fail because the binder reports
// problems.
TEST(BindCallArguments, OnlyCleanFits) {
  Signature s = signature("Sub S(a, Optional b, ParamArray c())\nEnd Sub\n", "S");
  EXPECT_EQ(show(*bind_call_arguments(s.parameters(), std::vector<std::string>{"1"}, false)),
            "0=1");
  EXPECT_FALSE(bind_call_arguments(s.parameters(), std::vector<std::string>{}, false));
  EXPECT_FALSE(bind_call_arguments(s.parameters(), std::vector<std::string>{"", "2"}, false));
  EXPECT_FALSE(bind_call_arguments(s.parameters(), std::vector<std::string>{"z:=1"}, false));
}

// In {"", "2"} and {"", ""}, the omitted-argument problems already name each unbound required
// parameter, so no VBA2020 is raised.
TEST(CheckRequiredArguments, Vba2020NamesOnlyWhatNoProblemNamed) {
  Signature s = signature("Sub S(a, b, Optional c)\nEnd Sub\n", "S");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;  // empty: no diagnostic
  } cases[] = {
      {{"1"}, "call to 'S' supplies 1 arguments but omits required parameter(s): b"},
      {{}, "call to 'S' supplies 0 arguments but omits required parameter(s): a, b"},
      {{"", "2"}, ""},
      {{"", ""}, ""},
      // A named argument without a value binds nothing.
      {{"a:="}, "call to 'S' supplies 1 arguments but omits required parameter(s): a, b"},
      {{"1", "2"}, ""},
  };
  for (const Case& c : cases) {
    const BindingResult result = bind_arguments_checked(s.parameters(), c.arguments, false);
    std::vector<Diagnostic> diagnostics;
    check_required_arguments("S", s.parameters(), c.arguments.size(), result.bindings,
                             result.problems, "Module1.bas", SourceSpan{4, 9, 2, 1}, diagnostics);
    if (*c.message == '\0') {
      EXPECT_TRUE(diagnostics.empty()) << join(c.arguments);
      continue;
    }
    ASSERT_EQ(diagnostics.size(), 1u) << join(c.arguments);
    EXPECT_EQ(diagnostics[0].code, "VBA2020");
    EXPECT_EQ(diagnostics[0].severity, Severity::Error);
    EXPECT_EQ(diagnostics[0].message, c.message);
    EXPECT_EQ(diagnostics[0].source, "Module1.bas");
    EXPECT_EQ(diagnostics[0].start, 4u);
  }
}

// The first diagnostic uses the default "call to" prefix; the problems appear in the order given,
// joined by "; ".
TEST(BindingProblems, SeverityFollowsAnOmittedRequiredArgument) {
  const std::vector<std::string> omitted = {"too many positional arguments",
                                            "required positional parameter 'a' is omitted"};
  const std::vector<std::string> other = {"too many positional arguments"};
  EXPECT_TRUE(has_omitted_required_parameter(omitted));
  EXPECT_FALSE(has_omitted_required_parameter(other));
  const Diagnostic d = binding_problems_diagnostic("S", omitted, "M.bas", SourceSpan{});
  EXPECT_EQ(d.code, "VBA2022");
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.message,
            "call to 'S' has invalid arguments: too many positional arguments; required "
            "positional parameter 'a' is omitted");
  EXPECT_EQ(binding_problems_diagnostic("S", other, "M.bas", SourceSpan{}).severity,
            Severity::Warning);
}

// Value's second parameter is written ByRef but is the assigned value of a Property Let, so it is
// excluded. In S, `a` has no passing word, and the test expects it to count as ByRef.
TEST(ByRefWriteBackParameter, ValueOfALetByValAndParamArrayAreNot) {
  Signature let = signature("Property Let Value(ByRef k, ByRef v)\nEnd Property\n", "Value");
  EXPECT_TRUE(is_byref_write_back_parameter(*let.procedure, 0, let.parameters()[0]));
  EXPECT_FALSE(is_byref_write_back_parameter(*let.procedure, 1, let.parameters()[1]));
  Signature sub = signature("Sub S(a, ByVal b, ParamArray c())\nEnd Sub\n", "S");
  EXPECT_TRUE(is_byref_write_back_parameter(*sub.procedure, 0, sub.parameters()[0]));
  EXPECT_FALSE(is_byref_write_back_parameter(*sub.procedure, 1, sub.parameters()[1]));
  EXPECT_FALSE(is_byref_write_back_parameter(*sub.procedure, 2, sub.parameters()[2]));
}

}  // namespace
