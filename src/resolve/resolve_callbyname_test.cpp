/*
 * Tests the CallByName step: classify_call_type maps a parsed third argument to a
 * LateBoundCallType, and find_callbyname_calls collects the calls in a procedure's statements.
 * calls_of_body wraps a body in a Sub, parses it as one module and renders each found call as one
 * text line. Expected results can then be compared as plain string vectors.
 */
#include "resolve/resolve_callbyname.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Gives each call type a readable name, so a failed expectation prints text instead of an enum
// value.
const char* type_text(LateBoundCallType type) {
  switch (type) {
    case LateBoundCallType::method: return "method";
    case LateBoundCallType::get: return "get";
    case LateBoundCallType::let: return "let";
    case LateBoundCallType::set: return "set";
    case LateBoundCallType::unrecognized: return "unrecognized";
  }
  // Reached only for a value that no case of the switch names.
  return "?";
}

// Names match case-insensitively, and only the literals 1, 2, 4 and 8 are recognized, also as &H4
// or 8&. Anything else is unrecognized: 3, a string, 2.5, (2) or 1 + 1.
TEST(CallByName, CallTypeOfTheThirdArgument) {
  const struct {
    std::string text;
    const char* type;
  } cases[] = {
      {"VbMethod", "method"}, {"vbget", "get"},        {"VBLET", "let"},
      {"VbSet", "set"},       {"1", "method"},         {"2", "get"},
      {"&H4", "let"},         {"8&", "set"},           {"3", "unrecognized"},
      {"\"2\"", "unrecognized"}, {"kind", "unrecognized"}, {"2.5", "unrecognized"},
      {"(2)", "unrecognized"},   {"1 + 1", "unrecognized"},
      // A literal longer than 256 bytes is not folded.
      {std::string(300, '0') + "2", "unrecognized"},
  };
  for (const auto& c : cases) {
    const std::optional<Expression> argument = parse_expression_text(c.text);
    // Stops the test before a failed parse would dereference an empty optional.
    ASSERT_TRUE(argument) << c.text;
    EXPECT_STREQ(type_text(classify_call_type(*argument)), c.type) << c.text;
  }
}

// «target member [arguments] type @spanned callee» per call found.
std::vector<std::string> calls_of_body(const std::string& body) {
  const std::string text = "Sub T()\n" + body + "\nEnd Sub\n";
  const Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  std::vector<std::string> shown;
  // Reports the procedure count as the only line, so a parse that yields another count fails
  // readably instead of reading procedures[0].
  if (module.procedures.size() != 1) return {"procedures: " + std::to_string(module.procedures.size())};
  std::vector<CallByNameCall> calls;
  find_callbyname_calls(module.procedures[0].statements, text, calls);
  for (const CallByNameCall& call : calls) {
    // "-" marks an absent target or member name; a member passed as the variable n shows "-".
    std::string line = call.assigned_target.value_or("-") + " " + call.member_name.value_or("-") +
                       " [";
    // Each argument ends in ";": no arguments shows "[]", and "1, k" shows "[1;k;]".
    for (const std::string& argument : call.member_argument_texts) line += argument + ";";
    line += "] " + std::string(type_text(call.call_type)) + " @" +
            text.substr(call.span.start, call.span.end - call.span.start) + " " +
            text.substr(call.member_name_span.start,
                        call.member_name_span.end - call.member_name_span.start);
    if (!call.object_expression) line += " no-object";
    shown.push_back(line);
  }
  return shown;
}

TEST(CallByName, CallsFoundInStatements) {
  const struct {
    std::string body;
    std::vector<std::string> calls;
  } cases[] = {
      {"x = CallByName(o, \"Total\", VbGet)", {"x Total [] get @CallByName \"Total\""}},
      {"CallByName o, \"Add\", VbMethod, 1, k", {"- Add [1;k;] method @CallByName \"Add\""}},
      // Nested: only the call that is the whole value carries the target.
      {"x = F(CallByName(o, n, 2)) + 1", {"- - [] get @CallByName n"}},
      {"x = CallByName(CallByName(o, \"A\", 2), \"B\", 2)",
       {"x B [] get @CallByName \"B\"", "- A [] get @CallByName \"A\""}},
      {"If CallByName(o, \"Ok\", VbGet) Then\nEnd If", {"- Ok [] get @CallByName \"Ok\""}},
      // Inside an assignment's target.
      {"a(CallByName(o, \"I\", VbGet)) = 1", {"- I [] get @CallByName \"I\""}},
      {"x = CallByName(Object:=o, ProcName:=\"Total\", CallType:=VbGet)",
       {"x - [] unrecognized @CallByName ProcName:=\"Total\" no-object"}},
      // Two arguments are no CallByName call for the step.
      {"x = CallByName(o, \"Total\")", {}},
  };
  // Order matters: in the nested case the outer call comes first.
  for (const auto& c : cases) EXPECT_EQ(calls_of_body(c.body), c.calls) << c.body;
}

}  // namespace
