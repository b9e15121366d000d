/*
 * Tests the macro-target helpers on small projects built by test_project::analyzed. It covers
 * several things: resolving literal macro names to Public procedures and filtering them to
 * parameterless ones, key ordering and suffix-insensitive comparison, recognising False constants,
 * and binding call arguments by name or position. It also checks OnTime recognition with and
 * without the Excel host. Each OnTime case wraps a body in one Sub of a single standard module and
 * collects calls through make_receiver_context and find_ontime_calls.
 */
#include "resolve/macro_targets.h"

#include <gtest/gtest.h>

#include "base/identifier.h"
#include "testing/test_project.h"
#include "types/analyze_declarations.h"

namespace {

using Texts = std::vector<std::string>;

// Sub Tick in B.bas has no visibility keyword yet is expected among the results, while Private,
// Property Get and class-module procedures never are.
TEST(MacroTargets, LiteralNames) {
  auto project = test_project::analyzed({
      {"Module1.bas", "Public Sub Tick()\nEnd Sub\n"},
      {"B.bas", "Sub Tick()\nEnd Sub\nPublic Function Total(x)\nEnd Function\n"},
      {"A.bas",
       "Public Sub Tick()\nEnd Sub\nPrivate Sub Quiet()\nEnd Sub\n"
       "Public Property Get Level()\nEnd Property\nPublic Sub Tock(x)\nEnd Sub\n"},
      {"Sheet1.cls", "Public Sub Cell()\nEnd Sub\n"},
  });
  // The by_key index is built from the analyzed modules; the resolver reads it together with the
  // project index.
  const ProceduresByKey procedures = build_procedure_index(project->modules).by_key;
  auto resolve = [&](std::string_view literal) {
    return resolve_literal_macro_target(project->index, procedures, literal);
  };
  EXPECT_EQ(resolve("Module1.Tick"), (Texts{"Module1.Tick"}));
  // Matching ignores case, but the result keeps the declared spelling "Module1.Tick".
  EXPECT_EQ(resolve("module1.TICK"), (Texts{"Module1.Tick"}));
  // Sorted by key whatever the module order.
  EXPECT_EQ(resolve("Tick"), (Texts{"A.Tick", "B.Tick", "Module1.Tick"}));
  EXPECT_EQ(resolve("Total"), (Texts{"B.Total"}));
  // These are empty for different reasons: a bang, white space, a third part, an empty part, a
  // trailing tab or a quote. Others name a Private Sub, a Property, a class-module procedure, or a
  // name no module declares.
  for (const char* literal : {"A!Tick", "A Tick", "A.B.Tick", ".Tick", "Tick.", "", "Quiet",
                              "Level", "Cell", "Sheet1.Cell", "A.Tick\t", "'Tick", "Nothing"}) {
    EXPECT_EQ(resolve(literal), Texts{}) << literal;
  }

  auto filtered = [&](std::string_view literal) {
    return filter_qualified_macro_targets(project->index, procedures, literal);
  };
  // Tock takes a parameter, so the literal resolves but the filter drops it; Total (x) is dropped
  // the same way.
  EXPECT_EQ(resolve("Tock"), (Texts{"A.Tock"}));
  EXPECT_EQ(filtered("Tock"), Texts{});
  EXPECT_EQ(filtered("Total"), Texts{});
  // A lowercase literal still keeps all three parameterless Ticks, in key order.
  EXPECT_EQ(filtered("tick"), (Texts{"A.Tick", "B.Tick", "Module1.Tick"}));
}

TEST(MacroTargets, KeyOrder) {
  // The keys compare without case, so "a" sorts before "B"; in the next line "A.Tic" is a proper
  // prefix of "a.tick" and comes first.
  EXPECT_TRUE(identifier_key_less("a.tick", "B.Tick"));
  EXPECT_TRUE(identifier_key_less("A.Tic", "a.tick"));
  // "A.TICK$" does not sort before "a.tick", and the next line shows the two names are equal once
  // the suffix and case are ignored.
  EXPECT_FALSE(identifier_key_less("A.TICK$", "a.tick"));
  EXPECT_TRUE(names_equal_ignoring_suffix_and_case("A.TICK$", "a.tick"));
  EXPECT_FALSE(names_equal_ignoring_suffix_and_case("A.Tick", "A.Tock"));
}

TEST(MacroTargets, FalseConstants) {
  struct Case {
    const char* text;
    bool expected;
  };
  // Parentheses are looked through, and hex and Long-suffixed zeros count, but a negated zero, a
  // Double zero and a string "False" do not.
  const Case cases[] = {
      {"False", true}, {"FALSE", true}, {"0", true},      {"(0)", true},  {"((False))", true},
      {"&H0", true},   {"0&", true},    {"\"False\"", false}, {"-0", false}, {"1", false},
      {"0.0", false},  {"Nothing", false}, {"x", false},
  };
  for (const Case& c : cases) {
    std::optional<Expression> e = parse_expression_text(c.text);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(is_false_constant(*e), c.expected) << c.text;
  }
  // A number literal is read only when it is short enough.
  std::optional<Expression> long_zero = parse_expression_text(std::string(300, '0'));
  ASSERT_TRUE(long_zero);
  EXPECT_FALSE(is_false_constant(*long_zero));
}

TEST(MacroTargets, CallArguments) {
  struct Case {
    const char* call;
    const char* name_key;
    size_t position;
    const char* expected;  // nullptr for none
  };
  // An empty argument keeps its position, so in "f(a, , , d)" the value d sits at position 3 and
  // binds to Schedule.
  const Case cases[] = {
      {"f(a, b, c, d)", "procedure", 1, "b"},
      {"f(EarliestTime:=a, Procedure:=b)", "procedure", 1, "b"},
      {"f(a, Procedure:=b)", "procedure", 1, "b"},
      {"f(a, b, Procedure:=c)", "procedure", 1, nullptr},  // given twice
      {"f(Procedure:=b, c)", "earliesttime", 0, nullptr},  // positional after named
      {"f(a)", "procedure", 1, nullptr},
      {"f(a, , , d)", "schedule", 3, "d"},
  };
  for (const Case& c : cases) {
    std::optional<Expression> e = parse_expression_text(c.call);
    ASSERT_TRUE(e && e->is<Call>()) << c.call;
    const auto& arguments = e->get_if<Call>()->arguments;
    const Expression* found = find_call_argument(arguments, c.name_key, c.position);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << c.call;
    } else {
      ASSERT_NE(found, nullptr) << c.call;
      EXPECT_EQ(expression_source_text(c.call, *found), c.expected) << c.call;
    }
  }
}

// The OnTime calls of every procedure of the first module.
std::vector<OnTimeCall> ontime_calls(const test_project::Project& project, bool excel_host) {
  // Calls accumulate across every procedure of module 0 in procedure order.
  std::vector<OnTimeCall> calls;
  for (const Procedure& procedure : project.modules[0].procedures) {
    // Each procedure gets its own context, since the declared names the receiver test reads differ
    // per procedure.
    const ReceiverContext context = make_receiver_context(project.index, 0, procedure, excel_host);
    find_ontime_calls(procedure.statements, context, calls);
  }
  return calls;
}

TEST(MacroTargets, OnTimeCalls) {
  struct Case {
    const char* body;
    std::optional<std::string> literal;  // of the one call expected; "-" for none
    bool required = true;
    bool cancels = false;
  };
  // A Procedure given both by position and by name binds to nothing, so the literal is absent and
  // the required arguments count as missing.
  const Case cases[] = {
      {"Application.OnTime Now, \"Main\"", "Main"},
      {"Application.OnTime Now + 1, \"Mod\" & \"1.Tick\", , True", "Mod1.Tick"},
      {"Application.OnTime EarliestTime:=Now, Procedure:=\"Tick\"", "Tick"},
      {"Application.OnTime Now, \"Tick\", Schedule:=False", "Tick", true, true},
      {"Application.OnTime Now, \"Tick\", , (0)", "Tick", true, true},
      {"Application.OnTime Now, \"Tick\", , \"False\"", "Tick", true, false},
      {"Application.OnTime Now, \"Tick\", Procedure:=\"Tock\"", std::nullopt, false},
      {"Application.OnTime Now, name", std::nullopt},
      {"Application.OnTime Now", std::nullopt, false},
      {"Call Application.OnTime(Now, \"Tick\")", "Tick"},
      {"ThisWorkbook.Application.OnTime Now, \"Tick\"", "Tick"},
      {"ActiveWorkbook.Application.OnTime Now, \"Tick\"", "Tick"},
      {"x = (Application).OnTime(Now, \"Tick\")", "Tick"},
      {"With Application\n.OnTime Now, \"Tick\"\nEnd With", "Tick"},
      {"Dim app As Excel.Application\napp.OnTime Now, \"Tick\"", "Tick"},
      {"Dim Application As Excel.Application\nApplication.OnTime Now, \"Tick\"", "Tick"},
      {"x = Foo(Application.OnTime(Now, \"Tick\"))", "Tick"},
  };
  for (const Case& c : cases) {
    auto project = test_project::analyzed(
        {{"Module1.bas", std::string("Sub Starter()\n") + c.body + "\nEnd Sub\n"}});
    const std::vector<OnTimeCall> calls = ontime_calls(*project, true);
    // Every case yields exactly one call, including those nested inside another call or reached
    // through a With block.
    ASSERT_EQ(calls.size(), 1u) << c.body;
    EXPECT_EQ(calls[0].procedure_literal, c.literal) << c.body;
    EXPECT_EQ(calls[0].has_required_arguments, c.required) << c.body;
    EXPECT_EQ(calls[0].cancels_schedule, c.cancels) << c.body;
    // The same project read without the Excel host yields no calls at all.
    EXPECT_TRUE(ontime_calls(*project, false).empty()) << c.body;
  }

  // These fail for several reasons: a bang access, Application or ThisWorkbook declared as Object
  // in the body, another receiver, and Run instead of OnTime. Declaring Application as
  // Excel.Application is still recognised, as the list above shows.
  const char* const unrecognised[] = {
      "Application!OnTime Now, \"Tick\"",
      "Dim Application As Object\nApplication.OnTime Now, \"Tick\"",
      "Dim ThisWorkbook As Object\nThisWorkbook.Application.OnTime Now, \"Tick\"",
      "Scheduler.OnTime Now, \"Tick\"",
      "Application.Run \"Tick\"",
  };
  for (const char* body : unrecognised) {
    auto project = test_project::analyzed(
        {{"Module1.bas", std::string("Sub Starter()\n") + body + "\nEnd Sub\n"}});
    EXPECT_TRUE(ontime_calls(*project, true).empty()) << body;
  }

  // The project's own Application class is no value of its own: the bare
  // name stays Excel's object, while a variable of the class type is not.
  auto shadowed = test_project::analyzed(
      {{"Module1.bas",
        "Sub Starter()\nApplication.OnTime Now, \"Tick\"\nEnd Sub\n"
        "Sub Other()\nDim a As Application\na.OnTime Now, \"Tock\"\nEnd Sub\n"},
       {"Application.cls", "Public Sub OnTime(a, b)\nEnd Sub\n"}});
  // Starter's bare Application still counts, but Other's variable typed as the project class does
  // not, so only "Tick" is found.
  const std::vector<OnTimeCall> calls = ontime_calls(*shadowed, true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].procedure_literal, "Tick");
}

TEST(MacroTargets, OnTimeCallRecord) {
  auto project = test_project::analyzed(
      {{"Module1.bas", "Sub Starter()\n  Application.OnTime  Now + 1 ,  \"Tick\"\nEnd Sub\n"}});
  const std::vector<OnTimeCall> calls = ontime_calls(*project, true);
  ASSERT_EQ(calls.size(), 1u);
  const OnTimeCall& call = calls[0];
  // Argument texts drop the surrounding blanks that the source has around "Now + 1".
  EXPECT_EQ(call.argument_texts, (Texts{"Now + 1", "\"Tick\""}));
  const std::string& text = project->modules[0].preprocessed_text;
  // Spans are byte offsets into the module's preprocessed text, so a slice recovers exactly the
  // covered source.
  auto slice = [&](const SourceSpan& span) { return text.substr(span.start, span.end - span.start); };
  EXPECT_EQ(slice(call.procedure_literal_span), "\"Tick\"");
  EXPECT_EQ(slice(call.callee_span), "Application.OnTime");
  EXPECT_EQ(call.span.line, 2u);
  EXPECT_TRUE(slice(call.span).starts_with("Application.OnTime"));
}

}  // namespace
