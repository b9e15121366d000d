#include "resolve/resolve_call_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_corpus.h"

namespace {

const char* kind_text(CallFactKind kind) {
  switch (kind) {
    case CallFactKind::value_read: return "value_read";
    case CallFactKind::let_target: return "let_target";
    case CallFactKind::set_target: return "set_target";
    case CallFactKind::call_statement: return "call_statement";
  }
  return "?";
}

// «kind name [arguments] -> target @spanned text».
std::string show(const CallFact& fact, std::string_view text) {
  std::string out = std::string(kind_text(fact.kind)) + " " + fact.name + " [";
  for (size_t i = 0; i < fact.arguments.size(); ++i) {
    if (i) out += ", ";
    out += fact.arguments[i];
  }
  out += "]";
  if (fact.assigned_target) out += " -> " + *fact.assigned_target;
  out += " @";
  if (fact.span.end <= text.size() && fact.span.start <= fact.span.end) {
    out += text.substr(fact.span.start, fact.span.end - fact.span.start);
  } else {
    out += "<out of text>";
  }
  return out;
}

// The facts of the body of one procedure, shown.
std::vector<std::string> facts_of_body(const std::string& body) {
  const std::string text = "Sub T()\n" + body + "\nEnd Sub\n";
  const Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  std::vector<std::string> shown;
  if (module.procedures.size() != 1) {
    shown.push_back("procedures: " + std::to_string(module.procedures.size()));
    return shown;
  }
  std::vector<CallFact> facts;
  collect_call_facts(module.procedures[0].statements, text, facts);
  for (const CallFact& fact : facts) shown.push_back(show(fact, text));
  return shown;
}

using Facts = std::vector<std::string>;

// A procedure body and the facts it gives, in order.
struct BodyCase {
  const char* body;
  Facts facts;
};

void expect_facts(std::initializer_list<BodyCase> cases) {
  for (const BodyCase& c : cases) EXPECT_EQ(facts_of_body(c.body), c.facts) << c.body;
}

TEST(CallFacts, AssignmentTargetsAndSetInAnyLetterCase) {
  expect_facts({
      {"Set x(1) = obj", {"set_target x [1, obj] @x"}},
      {"set x(1) = obj", {"set_target x [1, obj] @x"}},
      {"SET x(1) = obj", {"set_target x [1, obj] @x"}},
      {"x(1, 2) = 3", {"let_target x [1, 2, 3] @x"}},
      {"Let x$(i) = v", {"let_target x$ [i, v] @x$"}},
      {"d!Key = 5", {"let_target d [\"Key\", 5] @d!Key"}},
      {"Set d![Odd Name] = o", {"set_target d [\"Odd Name\", o] @d![Odd Name]"}},
      // An index of the target is read first-class: b(1) is a fact of its own.
      {"x(b(1)) = 2", {"let_target x [b(1), 2] @x", "value_read b [1] @b"}},
      // Neither a member's call nor a plain variable is a fact; the member's
      // arguments are still looked at.
      {"obj.Items(c(2)) = 1", {"value_read c [2] @c"}},
      {"Set obj = New Collection", {}},
      // The value's facts come after the target's.
      {"x(1) = y(2)", {"let_target x [1, y(2)] @x", "value_read y [2] -> x(1) @y"}},
  });
}

TEST(CallFacts, ValuesCallsAndBangAccesses) {
  expect_facts({
      {"y = d!Key", {"value_read d [\"Key\"] -> y @d!Key"}},
      {"y = a(b(1))", {"value_read a [b(1)] -> y @a", "value_read b [1] @b"}},
      {"y = a(1) + b(2)", {}},
      {"y = (a(1))", {}},
      {"y = a(1).Value", {}},
      {"y = a(1)(2)", {}},
      {"y = Not a(1)", {}},
      // A bang access is a fact wherever it stands, without the target.
      {"y = r!Name.Value", {"value_read r [\"Name\"] @r!Name"}},
      {"y = 1 + d!k", {"value_read d [\"k\"] @d!k"}},
      {"y = obj.Item(c(1), d!k)",
       {"value_read c [1] @c", "value_read d [\"k\"] @d!k"}},
      {"y = c(Index:=1)", {"value_read c [Index:=1] -> y @c"}},
      {"Set y.Next = c(1)", {"value_read c [1] -> y.Next @c"}},
      {"f(1)", {"call_statement f [1] @f"}},
      {"f 1, 2", {"call_statement f [1, 2] @f"}},
      {"Call f(c(1))", {"call_statement f [c(1)] @f", "value_read c [1] @c"}},
      {"obj.Run c(1)", {"value_read c [1] @c"}},
      {"Select Case c(1)\nCase 1\nEnd Select", {"value_read c [1] @c"}},
      // Declaration lines name no object's use.
      {"Dim a(3)", {}},
      {"Static b(2) As Long, c", {}},
      {"Const K = 5", {}},
  });
}

TEST(CallFacts, NestedStatementsFollowTheirParent) {
  expect_facts({
      {"If c(1) Then y = d(2) Else e(3)",
       {"value_read c [1] @c", "value_read d [2] -> y @d", "call_statement e [3] @e"}},
      {"For i = 1 To 3\n  If c(i) Then\n    Set x!k = o\n  End If\n  w(i) = 0\nNext i",
       {"value_read c [i] @c", "set_target x [\"k\", o] @x!k", "let_target w [i, 0] @w"}},
      {"Do While n < 3\n  f n\nLoop\nz = g(1)",
       {"call_statement f [n] @f", "value_read g [1] -> z @g"}},
      {"With c(1)\n  .Run d(2)\nEnd With",
       {"value_read c [1] @c", "value_read d [2] @d"}},
  });
}

// A bang member inside With stands on the block's object: with a plain name
// that is the name's default member, as VBA evaluates it.
TEST(CallFacts, BangMemberInsideWithUsesTheBlockObject) {
  EXPECT_EQ(facts_of_body("With d\n  y = !Key\nEnd With"),
            (Facts{"value_read d [\"Key\"] -> y @!Key"}));
}

// The walk must not recurse once per tree level: With objects substituted
// into their bodies make trees deeper than any written expression.
TEST(CallFacts, DeepTreeIsWalkedWithoutRecursion) {
  const std::string text = "d!k";
  ExpressionPtr e = make_expression(Member{make_expression(Identifier{"d", {0, 1, 1, 1}}), "k",
                                           true, SourceSpan{0, 3, 1, 1}});
  for (int i = 0; i < 200'000; ++i) {
    e = make_expression(Parenthesized{e, SourceSpan{0, 3, 1, 1}});
  }
  std::vector<CallFact> facts;
  collect_expression_call_facts(*e, CallFactKind::value_read, std::string("y"), text, facts);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(show(facts[0], text), "value_read d [\"k\"] @d!k");
}

TEST(CallFacts, BangAccessFactNeedsAPlainNameObject) {
  auto parsed = [](std::string_view text) { return parse_expression_text(text); };
  const auto plain = parsed("d!Key");
  ASSERT_TRUE(plain);
  const std::optional<CallFact> fact =
      bang_access_fact(*plain, CallFactKind::let_target, std::string("t"));
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->name, "d");
  EXPECT_EQ(fact->arguments, (std::vector<std::string>{"\"Key\""}));
  EXPECT_EQ(fact->assigned_target, "t");
  EXPECT_EQ(fact->kind, CallFactKind::let_target);
  for (const char* text : {"a.b!c", "a(1)!c", "d.Key", "d"}) {
    const auto e = parsed(text);
    ASSERT_TRUE(e) << text;
    EXPECT_FALSE(bang_access_fact(*e, CallFactKind::value_read, std::nullopt)) << text;
  }
}

TEST(CallFacts, AccessorsServeTheirFactKindInListOrder) {
  std::vector<Procedure> procedures(7);
  const char* kinds[] = {"Sub",          "Function",     "Property Get", "PROPERTY LET",
                         "property set", "Property Get", "Event"};
  std::vector<const Procedure*> list;
  for (size_t i = 0; i < procedures.size(); ++i) {
    procedures[i].kind = kinds[i];
    procedures[i].name = "P" + std::to_string(i);
    list.push_back(&procedures[i]);
  }
  struct Case {
    CallFactKind kind;
    std::vector<std::string> served;
  } cases[] = {
      {CallFactKind::value_read, {"P1", "P2", "P5"}},
      {CallFactKind::let_target, {"P3"}},
      {CallFactKind::set_target, {"P4"}},
      {CallFactKind::call_statement, {"P0", "P1"}},
  };
  for (const Case& c : cases) {
    ProcedureAccessorCursor cursor{list, c.kind};
    std::vector<std::string> served;
    while (const Procedure* p = next_procedure_accessor(cursor)) served.push_back(p->name);
    EXPECT_EQ(served, c.served) << kind_text(c.kind);
    EXPECT_EQ(next_procedure_accessor(cursor), nullptr);
  }
}

// Call facts over the VBA projects of real Office files: every procedure body
// is walked, and each fact must point at its own name in the module text.
// Prints the counts by kind and the most frequent names so a change in what
// counts as a fact shows. Skipped when the shared corpus is absent.

// What is wrong with a fact, or empty. A call spans its callee name; a bang
// access spans the access (inside With only «!member» is written) and
// carries the member as a string literal first.
std::string fact_problem(const CallFact& fact, std::string_view text) {
  if (fact.name.empty()) return "empty name";
  if (fact.span.start > fact.span.end || fact.span.end > text.size()) return "span off the text";
  const std::string_view spanned = text.substr(fact.span.start, fact.span.end - fact.span.start);
  const bool call = spanned == fact.name || spanned == "[" + fact.name + "]";
  const bool bang = spanned.find('!') != std::string_view::npos && !fact.arguments.empty() &&
                    fact.arguments[0].starts_with('"');
  if (!call && !bang) return "span text '" + std::string(spanned) + "'";
  const std::string key = ascii_identifier_key(fact.name);
  for (std::string_view word : {"dim", "static", "const", "private", "public", "global", "friend",
                                "redim", "set", "let", "call"}) {
    if (key == word) return "a statement keyword";
  }
  if ((fact.kind == CallFactKind::let_target || fact.kind == CallFactKind::set_target) &&
      (fact.arguments.empty() || fact.assigned_target)) {
    return "assignment target without its value or with a target";
  }
  return {};
}

TEST(CallFactsCorpus, RealProceduresGiveWellPlacedFacts) {
  std::map<std::string, size_t> by_kind;
  std::map<std::string, size_t> by_name;
  std::vector<std::string> problems;
  size_t procedures = 0;
  size_t with_target = 0;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        for (const Module& module : analysis.modules) {
          for (const Procedure& procedure : module.procedures) {
            ++procedures;
            std::vector<CallFact> facts;
            collect_call_facts(procedure.statements, module.preprocessed_text, facts);
            for (const CallFact& fact : facts) {
              ++by_kind[kind_text(fact.kind)];
              ++by_name[ascii_identifier_key(fact.name)];
              if (fact.assigned_target) ++with_target;
              const std::string problem = fact_problem(fact, module.preprocessed_text);
              if (!problem.empty()) {
                problems.push_back(path.filename().string() + " " + module.source_name + ":" +
                                   std::to_string(fact.span.line) + " " + fact.name + ": " +
                                   problem);
              }
            }
          }
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  std::cout << "call facts corpus: " << projects << " projects, " << procedures
            << " procedures, " << with_target << " facts with an assigned target\n";
  for (const auto& [kind, count] : by_kind) {
    std::cout << "call facts corpus: " << kind << " " << count << "\n";
  }
  std::vector<std::pair<size_t, std::string>> names;
  for (const auto& [name, count] : by_name) names.emplace_back(count, name);
  std::sort(names.rbegin(), names.rend());
  std::string top;
  for (size_t i = 0; i < names.size() && i < 25; ++i) {
    top += " " + names[i].second + "=" + std::to_string(names[i].first);
  }
  std::cout << "call facts corpus: most frequent names:" << top << "\n";
  std::string listed;
  for (size_t i = 0; i < problems.size() && i < 100; ++i) listed += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems\n" << listed;
}

}  // namespace
