/*
 * Tests the helpers that trace what a call writes and returns, using tables of short statement
 * texts and small projects analyzed from source. The text-level cases feed one statement or
 * argument text straight to a helper. Other cases build a one-module project with
 * test_project::analyzed, then take a procedure by name or tokenize a line and point at the
 * callee's token. They check the write-back records, the cache of written parameters and the
 * function-result link that the resolution pass builds from those helpers.
 */
#include "resolve/resolve_call_results.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/test_project.h"

namespace {

// Matches names exactly. On a miss it records a non-fatal failure and still returns a reference,
// the module's first procedure, so the calling test keeps running; at() throws when the module has
// none.
const Procedure& procedure_named(const test_project::Project& project, size_t m,
                                 std::string_view name) {
  for (const Procedure& p : project.modules.at(m).procedures) {
    if (p.name == name) return p;
  }
  ADD_FAILURE() << "no procedure " << name;
  return project.modules.at(m).procedures.at(0);
}

// Shows that For Each, ReDim and Erase name a first target without being assignments, while a
// counted For is one. A member or call target reduces to its leading identifier (x.y(2) gives x),
// brackets are dropped, and a text with no leading identifier yields neither name.
TEST(CallResults, FirstTargetIdentifierAndAssignmentTarget) {
  struct Case {
    const char* text;
    std::optional<std::string> first;
    std::optional<std::string> assigned;
  } cases[] = {
      {"x.y(2) = 5", "x", "x"},
      {"Set obj = Nothing", "obj", "obj"},
      {"LET total$ = 1", "total$", "total$"},
      {"For Each item In items", "item", std::nullopt},
      {"ReDim Preserve arr(5)", "arr", std::nullopt},
      {"Erase a, b", "a", std::nullopt},
      {"For i = 1 To 3", "i", "i"},
      {"  = 5", std::nullopt, std::nullopt},
      {"5 + 6", std::nullopt, std::nullopt},
      {"[my var] = 1", "my var", "my var"},
  };
  for (const Case& c : cases) {
    // Streaming the text names the failing case, since one test runs every row.
    EXPECT_EQ(first_target_identifier(c.text), c.first) << c.text;
    EXPECT_EQ(assignment_target_name(c.text), c.assigned) << c.text;
  }
}

// Plain, indexed and member names are writable, and so is a named argument whose value is one.
// Expressions, literals, ByVal in any case, an empty text and a named argument with no value are
// not.
TEST(CallResults, ByRefWritableArgument) {
  struct Case {
    const char* text;
    bool writable;
  } cases[] = {
      {"x", true},          {"arr(i)", true},      {"obj.Field", true},  {"n:=x", true},
      {"  total$ ", true},  {"F(a + 1)", false},   {"x + 1", false},     {"ByVal x", false},
      {"byval x", false},   {"", false},           {"n:=", false},       {"5", false},
      {"\"text\"", false},  {"a <> b", false},     {"a & b", false},     {"-x", false},
      {".Value", false},    {"Not x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_byref_writable_argument(c.text), c.writable) << c.text;
  }
}

// The only write of n is N$ inside a Do inside an If, so its expectation shows that nested
// statements are reached and that a type suffix and letter case are ignored when names are
// matched.
TEST(CallResults, StatementWritesNameReachesNestedStatements) {
  auto project = test_project::analyzed({{"Lib.bas",
                                          "Sub S(n, i, arr, e, q, k)\n"
                                          "    If n > 0 Then\n"
                                          "        Do\n"
                                          "            N$ = n + 1\n"
                                          "        Loop\n"
                                          "    End If\n"
                                          "    For i = 1 To 3\n"
                                          "    Next i\n"
                                          "    ReDim arr(5)\n"
                                          "    Erase other, e\n"
                                          "    q.Field = 1\n"
                                          "    Debug.Print k\n"
                                          "End Sub\n"}});
  const Procedure& s = procedure_named(*project, 0, "S");
  // Only the top-level statements are walked here; reaching the nested ones is left to
  // statement_writes_name.
  auto writes = [&](std::string_view name) {
    for (const Statement& statement : s.statements) {
      if (statement_writes_name(name, statement)) return true;
    }
    return false;
  };
  EXPECT_TRUE(writes("n"));
  EXPECT_TRUE(writes("i"));
  EXPECT_TRUE(writes("arr"));
  EXPECT_TRUE(writes("e"));      // through the Erase's second target
  EXPECT_TRUE(writes("other"));  // the first target of the Erase itself
  EXPECT_TRUE(writes("q"));      // a member assignment writes its object
  // k is only read by Debug.Print, so no statement writes it.
  EXPECT_FALSE(writes("k"));
}

// The variable that receives the call's value at the token `callee`.
std::optional<std::string> receiver(const std::string& text, std::string_view callee) {
  const ModuleTokens tokens = index_module_tokens(tokenize(text, 1 << 16));
  // Takes the first token whose text equals the callee exactly and asks for the variable that
  // receives that call's value.
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens.tokens()[i].text == callee) return call_result_variable(tokens, i);
  }
  ADD_FAILURE() << "no token " << callee;
  return std::nullopt;
}

// The receiver is the assignment target left of the call, even after If ... Then or Else on the
// same line. An = in a condition or a print list compares, and a call used as a statement's
// argument, as a Call argument or after a colon receives nothing.
TEST(CallResults, CallResultVariable) {
  struct Case {
    const char* text;
    const char* callee;
    std::optional<std::string> expected;
  } cases[] = {
      {"x = F(a)", "F", "x"},
      {"Set o = F(a)", "F", "o"},
      {"If c Then y = F(a)", "F", "y"},
      {"If c Then y = 1 Else z = F(a)", "F", "z"},
      {"If x = 1 Then y = F(a)", "F", "y"},
      {"Let a.b = F(1)", "F", "a"},
      // A comparison is no assignment: nothing receives the value.
      {"If x = F(a) Then", "F", std::nullopt},
      {"ElseIf x = F(a) Then", "F", std::nullopt},
      {"Do While x = F(a)", "F", std::nullopt},
      {"Debug.Print x = F(a)", "F", std::nullopt},
      {"MsgBox x = F(a)", "F", std::nullopt},
      {"If x = 1 Then G F(a)", "F", std::nullopt},
      {"arr(i) = F(a)", "F", "arr"},
      {"F a, b", "F", std::nullopt},
      {"Call G(F(a))", "F", std::nullopt},
      {"x = 1: F a", "F", std::nullopt},
      {"If F(a) = 1 Then y = 2", "F", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(receiver(c.text, c.callee), c.expected) << c.text;
  }
}

// Public, Global and Public Const declarations are visible, and Private ones are not. Enum members
// follow their enum (Secret hidden, Shown visible), yet the enum and type names themselves report
// false. The whole list is passed so that a member can be judged by its enum.
TEST(CallResults, ProjectVisibleDeclarations) {
  auto project = test_project::analyzed(
      {{"Lib.bas",
        "Public Counter As Long\nPrivate Hidden As Long\nPublic Const Limit = 3\n"
        "Global G\nPrivate Enum Inner\n    Secret = 1\nEnd Enum\nPublic Enum Outer\n"
        "    Shown = 1\nEnd Enum\nPublic Type Pair\n    a As Long\nEnd Type\n"}});
  const std::vector<Declaration>& declarations = project->modules.at(0).declarations;
  std::map<std::string, bool> visible;
  for (const Declaration& d : declarations) {
    visible[d.name] = is_project_visible_declaration(declarations, d);
  }
  EXPECT_TRUE(visible.at("Counter"));
  EXPECT_FALSE(visible.at("Hidden"));
  EXPECT_TRUE(visible.at("Limit"));
  EXPECT_TRUE(visible.at("G"));
  EXPECT_FALSE(visible.at("Secret"));
  EXPECT_TRUE(visible.at("Shown"));
  EXPECT_FALSE(visible.at("Outer"));
  EXPECT_FALSE(visible.at("Pair"));
}

// The write-back records of a call of the callee `callee` of module Lib
// with the given arguments, as "target <- callee.parameter" texts.
std::vector<std::string> write_backs(const std::string& callee_source, std::string_view callee,
                                     std::vector<std::string> arguments) {
  // Each call builds a fresh project and cache, so results never carry over between expectations.
  auto project = test_project::analyzed({{"Lib.bas", callee_source}});
  const Procedure& procedure = procedure_named(*project, 0, callee);
  const BindingResult binding = bind_arguments_checked(procedure.parameters, arguments, false);
  WrittenByRefParameters cache;
  std::vector<DataFlowCandidate> out;
  const std::optional<std::string> caller = "Main";
  // The call is placed in module Caller, procedure Main, calling into Lib, with a span starting at
  // 10; the loop below checks that every record copies these fields.
  append_byref_write_backs(cache,
                           BoundCall{"Caller", caller, "Lib", procedure, binding.bindings,
                                     SourceSpan{10, 12, 3, 5}},
                           out);
  std::vector<std::string> shown;
  for (const DataFlowCandidate& r : out) {
    EXPECT_EQ(r.transfer, "byref_argument_write");
    EXPECT_EQ(r.module, "Caller");
    EXPECT_EQ(r.procedure, caller);
    EXPECT_TRUE(r.call_callee && r.call_callee->module == "Lib" &&
                r.call_callee->procedure == procedure.name);
    EXPECT_EQ(r.span.start, 10u);
    EXPECT_FALSE(r.argument_slot_index);
    EXPECT_FALSE(r.value_expression);
    EXPECT_EQ(r.inputs.size(), 2u);
    // inputs hold the callee's procedure name and parameter name, giving texts such as "x <-
    // Inc.n".
    shown.push_back(r.target + " <- " + r.inputs.at(0) + "." + r.inputs.at(1));
  }
  return shown;
}

TEST(CallResults, ByRefWriteBacks) {
  using V = std::vector<std::string>;
  const std::string inc = "Sub Inc(ByRef n As Long)\n    n = n + 1\nEnd Sub\n";
  // x is a plain name, so it receives n's write. x + 1 has nothing to write to, and n:=total
  // routes the write to total.
  EXPECT_EQ(write_backs(inc, "Inc", {"x"}), V{"x <- Inc.n"});
  EXPECT_EQ(write_backs(inc, "Inc", {"x + 1"}), V{});
  EXPECT_EQ(write_backs(inc, "Inc", {"n:=total"}), V{"total <- Inc.n"});
  // A ByVal parameter, or a ByRef one that is only read, yields no record.
  EXPECT_EQ(write_backs("Sub Inc(ByVal n As Long)\n    n = n + 1\nEnd Sub\n", "Inc", {"x"}),
            V{});
  EXPECT_EQ(write_backs("Sub Inc(n As Long)\n    Debug.Print n\nEnd Sub\n", "Inc", {"x"}), V{});
  // Without a passing word a parameter is ByRef; a loop counter and a
  // ReDim write it.
  EXPECT_EQ(write_backs("Sub Fill(i, arr)\n    For i = 1 To 3\n    Next\n    ReDim arr(5)\n"
                        "End Sub\n",
                        "Fill", {"k", "items"}),
            (V{"k <- Fill.i", "items <- Fill.arr"}));
  // The value of a Property Let is never written back, nor a ParamArray.
  EXPECT_EQ(write_backs("Property Let Value(v)\n    v = 1\nEnd Property\n", "Value", {"x"}), V{});
  EXPECT_EQ(write_backs("Sub P(ParamArray v())\n    v = 1\nEnd Sub\n", "P", {"x", "y"}), V{});
  // A Property Let's index parameter is.
  EXPECT_EQ(write_backs("Property Let Item(i, v)\n    i = 2\nEnd Property\n", "Item", {"k", "x"}),
            V{"k <- Item.i"});
}

// a and c take the default ByRef and b is ByVal. c is written inside an If and b is written but
// passed by value, so only slot 2 is set: {0, 0, 1}.
TEST(CallResults, WrittenParametersReadOncePerProcedure) {
  auto project = test_project::analyzed(
      {{"Lib.bas", "Sub S(a, ByVal b, c)\n    If a Then c = 1\n    b = 2\nEnd Sub\n"}});
  const Procedure& s = procedure_named(*project, 0, "S");
  WrittenByRefParameters cache;
  const std::vector<uint8_t>& first = written_byref_parameters(cache, s);
  EXPECT_EQ(first, (std::vector<uint8_t>{0, 0, 1}));
  // The same address on the second call shows the vector is computed once per procedure and kept
  // in the cache.
  EXPECT_EQ(&written_byref_parameters(cache, s), &first);
}

// For F, two records count as results: ("F","F",assignment) and ("f","f$",object_assignment).
// Matching therefore ignores case and a suffix and accepts both assignment kinds. A record of
// another target, another procedure or the expression-read kind is ignored. The module is given as
// "LIB" against "Lib".
TEST(CallResults, FunctionResultCall) {
  auto project = test_project::analyzed(
      {{"Lib.bas",
        "Function F(a)\n    F = a * 2\nEnd Function\nSub S(a)\nEnd Sub\n"
        "Property Get P()\n    P = 1\nEnd Property\n"}});
  auto record = [](std::string procedure, std::string target, KindText transfer) {
    DataFlowCandidate r;
    r.module = "LIB";
    r.procedure = std::move(procedure);
    r.target = std::move(target);
    r.transfer = transfer;
    return r;
  };
  const std::vector<DataFlowCandidate> list = {
      record("F", "F", "assignment"),       record("F", "x", "assignment"),
      record("f", "f$", "object_assignment"), record("S", "F", "assignment"),
      record("F", "F", "expression_read_candidate"), record("P", "P", "assignment")};
  struct Case {
    const char* text;
    const char* callee;
    std::optional<std::string> receiver;
    size_t results;
  } cases[] = {
      {"x = F(y + z)", "F", "x", 2},
      {"Set o = P", "P", "o", 1},
      {"F y", "F", std::nullopt, 0},
      {"x = S(y)", "S", std::nullopt, 0},  // a Sub gives no result
  };
  for (const Case& c : cases) {
    const ModuleTokens tokens = index_module_tokens(tokenize(c.text, 1 << 10));
    size_t call = 0;
    while (tokens.tokens()[call].text != c.callee) ++call;
    // A fresh index per case keeps one case's look-ups from serving the next.
    FunctionResultIndex index;
    const std::optional<FunctionResultCall> result = function_result_call(
        tokens, call, "Lib", procedure_named(*project, 0, c.callee), index, list);
    // ASSERT ends the test on a mismatch, so *c.receiver below is read only when a value exists.
    ASSERT_EQ(result.has_value(), c.receiver.has_value()) << c.text;
    if (!result) continue;
    EXPECT_EQ(result->receiving_target, *c.receiver);
    EXPECT_EQ(result->result_assignments.size(), c.results) << c.text;
  }
}

}  // namespace
