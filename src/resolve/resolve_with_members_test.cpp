/*
 * Tests site collection on single-procedure bodies, the name-token lookup on a parsed expression,
 * and resolution through full analysis of a Class1 plus a caller module. Site tests compare a
 * compact text per site: name, line and column, target and arguments. Resolution tests compare
 * call and reference records and diagnostics for public, Private, missing, duplicate and
 * over-supplied members, and for getters whose arguments index the result. Further tests cover
 * interface dispatch with one and with two implementers, and the data flows of bound calls,
 * including a nested With opened by a call.
 */
#include "resolve/resolve_with_members.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "syntax/lexer.h"
#include "testing/test_project.h"

namespace {

using Texts = std::vector<std::string>;

// «name@line:column assigned-target [arguments]» per site of Sub T's body.
Texts sites_of_body(const std::string& body) {
  const std::string text = "Sub T()\n" + body + "\nEnd Sub\n";
  const Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  // A wrong procedure count becomes a single text, so the comparison in the caller shows it
  // instead of crashing.
  if (module.procedures.size() != 1) return {"procedures: " + std::to_string(module.procedures.size())};
  // The tokens come from the same text as the parse, so the tokens' byte offsets line up with the
  // tree's spans.
  const LexResult lexed = tokenize(text, 4'000'000);
  std::vector<MemberCallSite> sites;
  collect_member_call_sites(module.procedures[0].statements, lexed.tokens, text, sites);
  Texts shown;
  for (const MemberCallSite& site : sites) {
    // A missing target prints as "-", and every argument is followed by ";", so "[]" means no
    // arguments.
    std::string line = site.name + "@" + std::to_string(site.span.line) + ":" +
                       std::to_string(site.span.column) + " " +
                       site.assigned_target.value_or("-") + " [";
    for (const std::string& argument : site.arguments) line += argument + ";";
    shown.push_back(line + "]");
    // Checks that each site's span covers exactly the written member name.
    EXPECT_EQ(text.substr(site.span.start, site.span.end - site.span.start), site.name);
  }
  return shown;
}

TEST(WithMembers, SitesAreCallsThatBeginWithTheirDot) {
  const struct {
    std::string body;
    Texts sites;
  } cases[] = {
      {"With c\n.Run 5\nEnd With", {"Run@3:2 - [5;]"}},
      {"With c\n  y = .Total(2)\nEnd With", {"Total@3:8 y [2;]"}},
      // Only the call that is the assignment's whole value gives its target.
      {"With c\n  y = .Total(2) + .Part(a, b)\nEnd With", {"Total@3:8 - [2;]", "Part@3:20 - [a;b;]"}},
      {"With c\n  y = F(.Total(2))\nEnd With", {"Total@3:10 - [2;]"}},
      // A chain that begins with the dot: every call of it.
      {"With c\n  .Items(1).Add k\nEnd With", {"Add@3:13 - [k;]", "Items@3:4 - [1;]"}},
      // In an assignment's target and in nested blocks.
      {"With c\n  a(.Key(1)) = 2\n  If k Then\n    .Run\n  End If\nEnd With",
       {"Key@3:6 - [1;]", "Run@5:6 - []"}},
      // Nested With blocks: the inner dot belongs to the inner object, and
      // the object, which stands in every member access of the block, is
      // read where it is written only.
      {"With c\n  With .Child(1)\n    .Run 2\n  End With\nEnd With",
       {"Child@3:9 - [1;]", "Run@4:6 - [2;]"}},
      // Not a site: a qualified member, a bang member, a member that is
      // not called.
      {"c.Run 5\nx = c.Total(1)", {}},
      {"With c\n  !Run 5\n  y = .Total\nEnd With", {}},
  };
  // Streaming the body names the failing case in the output.
  for (const auto& c : cases) EXPECT_EQ(sites_of_body(c.body), c.sites) << c.body;
}

TEST(WithMembers, MemberNameTokenNeedsTheLeadingOperator) {
  const std::string text = ".Total(2) + c.Total(3)";
  const LexResult lexed = tokenize(text, 4'000'000);
  const std::optional<Expression> expression = parse_expression_text(text);
  ASSERT_TRUE(expression);
  const Infix* sum = expression->get_if<Infix>();
  ASSERT_NE(sum, nullptr);
  // The left operand's callee is the leading-dot access; the right operand's is the qualified
  // `c.Total`.
  const Member* leading = sum->left->get_if<Call>()->callee->get_if<Member>();
  const Member* qualified = sum->right->get_if<Call>()->callee->get_if<Member>();
  const Token* found = find_member_name_token(lexed.tokens, *leading);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "Total");
  // The name starts at byte 1, right after the dot at byte 0.
  EXPECT_EQ(found->start, 1u);
  EXPECT_EQ(find_member_name_token(lexed.tokens, *qualified), nullptr);
  EXPECT_EQ(find_member_name_token(std::span<const Token>(), *leading), nullptr);
  // Tokens of another text do not line up with the access.
  const LexResult shifted = tokenize("x = " + text, 4'000'000);
  // In the shifted text, byte 0 holds the identifier `x`, not an operator, so the lookup fails.
  EXPECT_EQ(find_member_name_token(shifted.tokens, *leading), nullptr);
}

using test_project::member_records;
using test_project::MemberRecords;
using Case = test_project::MemberCase;
using test_project::class_unit;
using test_project::expect_member_cases;
using test_project::standard_unit;

// The "Dim x" case keeps a reference kind from another pass, because resolve returns before
// recording anything. The getter cases expect a call kind this step never produces: the call
// record already present at the span is kept, and only the reference changes.
TEST(WithMembers, CallsResolveAgainstTheWithObjectsClass) {
  const Case cases[] = {
      {"Public Sub Run(n)\nEnd Sub\n", "With New Class1\n.Run 5\nEnd With", "Run",
       {"resolved_typed_object_member: 5"}, {"typed_object_member_call_reference"}},
      {"Public Sub Run(n)\nEnd Sub\n", "Dim c As Class1\nWith c\n.Run k\nEnd With", "Run",
       {"resolved_typed_object_member: k"}, {"typed_object_member_call_reference"}},
      // An object of no project class: nothing at all.
      {"Public Sub Run(n)\nEnd Sub\n", "Dim x\nWith x\n.Run 5\nEnd With", "Run", {},
       {"member_or_host_property_unresolved"}},
      {"Private Sub Run(n)\nEnd Sub\n", "With New Class1\n.Run 5\nEnd With", "Run",
       {"inaccessible_private_object_member: 5"}, {"typed_object_member_call_reference"},
       {"VBA2021 call to private member 'Run' through an object reference is not accessible"}},
      {"", "With New Class1\n.Missing\nEnd With", "Missing", {"unresolved_typed_object_member:"},
       {"typed_object_member_call_reference"}},
      {"Public Sub Run(n)\nEnd Sub\nPublic Sub Run(n)\nEnd Sub\n",
       "With New Class1\n.Run 5\nEnd With", "Run", {"ambiguous_typed_object_member: 5"},
       {"typed_object_member_call_reference"}},
      {"Public Sub Run(n)\nEnd Sub\n", "With New Class1\n.Run 1, 2\nEnd With", "Run",
       {"resolved_typed_object_member: 1 2"}, {"typed_object_member_call_reference"},
       {"VBA2022 call to 'Run' has invalid arguments: too many positional arguments"}},
      // Arguments after a parameterless Property Get index what it returns.
      {"Public Property Get Items() As Collection\nEnd Property\n",
       "With New Class1\nx = .Items(1)\nEnd With", "Items", {"unresolved_member_call_candidate: 1"},
       {"typed_object_member_call_reference"}},
      // Of a Property Get and Let the Get is called.
      {"Public Property Get Item(i)\nEnd Property\nPublic Property Let Item(i, v)\nEnd Property\n",
       "With New Class1\nx = .Item(1)\nEnd With", "Item", {"unresolved_member_call_candidate: 1"},
       {"typed_object_member_call_reference"}},
  };
  expect_member_cases(cases);
}

TEST(WithMembers, InterfaceDispatchThroughTheWithObject) {
  const std::vector<SourceUnit> implementers = {
      class_unit("Circle", "Implements Class1\nPrivate Sub Class1_Draw(n)\nEnd Sub\n"),
      class_unit("Square", "Implements Class1\nPrivate Sub Class1_Draw(n)\nEnd Sub\n"),
  };
  // With both Circle and Square implementing Class1, the dispatch lists both procedures.
  const Case both[] = {
      {"Public Sub Draw(n)\nEnd Sub\n", "Dim s As Class1\nWith s\n.Draw 1\nEnd With", "Draw",
       {"ambiguous_interface_dispatch_candidates: 1 [Circle.Class1_Draw Square.Class1_Draw]"},
       {"typed_object_member_call_reference"}},
  };
  expect_member_cases(both, implementers);
  const Case one[] = {
      {"Public Sub Draw(n)\nEnd Sub\n", "Dim s As Class1\nWith s\n.Draw 1\nEnd With", "Draw",
       {"interface_dispatch_candidate: 1 [Circle.Class1_Draw]"},
       {"typed_object_member_call_reference"}},
  };
  // With Circle alone, the same call has exactly one dispatch candidate.
  expect_member_cases(one, {implementers[0]});
}

TEST(WithMembers, BoundCallsRecordTheirDataFlows) {
  const struct {
    const char* class1;
    const char* caller;
    Texts flows;
  } cases[] = {
      {"Public Sub Run(n)\nEnd Sub\n", "With New Class1\n.Run 5\nEnd With", {}},
      {"Public Sub Run(n)\nEnd Sub\n", "With New Class1\n.Run k\nEnd With",
       {"procedure_argument_input_candidate Class1.Run.n <- k @4"}},
      {"Public Function Total(n)\nTotal = n * 2\nEnd Function\n",
       "With New Class1\ny = .Total(k)\nEnd With",
       {"procedure_argument_input_candidate Class1.Total.n <- k @4",
        "function_return_candidate y <- k [Class1.Total] @4"}},
      {"Public Sub Inc(ByRef n)\nn = n + 1\nEnd Sub\n", "With New Class1\n.Inc k\nEnd With",
       {"procedure_argument_input_candidate Class1.Inc.n <- k @4",
        "byref_argument_write k <- Inc n [Class1.Inc] @4"}},
      // The call that opens a nested With is bound once, not again for
      // every access of the block it opens.
      {"Public Function Child(n) As Class1\nEnd Function\nPublic Sub Run(n)\nEnd Sub\n",
       "With New Class1\nWith .Child(k)\n.Run k\n.Run k\nEnd With\nEnd With",
       {"procedure_argument_input_candidate Class1.Child.n <- k @4",
        "procedure_argument_input_candidate Class1.Run.n <- k @5",
        "procedure_argument_input_candidate Class1.Run.n <- k @6"}},
  };
  for (const auto& c : cases) {
    // Each case analyses a Class1 and a standard Module1 whose Main holds the caller's lines.
    const AnalysisResult result = test_project::analysis_of(
        {class_unit("Class1", c.class1),
         standard_unit("Module1", std::string("Sub Main()\n") + c.caller + "\nEnd Sub\n")});
    // Only the flows recorded for Module1 are compared; streaming the caller names the failing
    // case.
    EXPECT_EQ(test_project::call_flow_texts(result, "Module1"), c.flows) << c.caller;
  }
}

}  // namespace
