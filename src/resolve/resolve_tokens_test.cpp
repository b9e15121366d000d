/*
 * Tests the token index and the token helpers used by name resolution. Each case lexes a VBA-like
 * text with `lex`, which keeps the text and the tokens that view it together in one heap object.
 * It then finds tokens by their text with `Lexed::at` and checks what the index and the helpers
 * report at those positions: statement, line and segment starts, folded keys, assignment and
 * call-keyword queries, argument texts and comma splits. The last two tests build small analyzed
 * projects with test_project::analyzed and check procedure lookup by name and the implicit type a
 * name takes.
 */
#include "resolve/resolve_tokens.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/identifier.h"
#include "testing/test_project.h"
#include "types/analyze_declarations.h"

namespace {

// A text lexed and indexed; the tokens view the text, so both stay together.
struct Lexed {
  // The text is kept behind a unique_ptr so its characters stay at one address; moving a short
  // std::string may copy its characters into the new object and leave views into the old buffer
  // dangling.
  std::string text;
  ModuleTokens tokens;

  // The position of the `nth` token (from 0) whose text is `token_text`.
  size_t at(std::string_view token_text, size_t nth = 0) const {
    for (size_t i = 0; i < tokens.size(); ++i) {
      // `nth` is a local copy and is decremented only when the text matches, because `&&`
      // short-circuits; at("=", 1) skips the first "=" and returns the second.
      if (tokens.tokens()[i].text == token_text && nth-- == 0) return i;
    }
    // A missing token records a non-fatal failure, so the test goes on and its later checks still
    // report.
    ADD_FAILURE() << "no token " << token_text << " in " << text;
    return tokens.size();
  }
};

std::unique_ptr<Lexed> lex(std::string text) {
  auto lexed = std::make_unique<Lexed>();
  lexed->text = std::move(text);
  // The tokens are built only after the text has been moved into `lexed`, so they view the stored
  // string and not the argument.
  lexed->tokens = index_module_tokens(tokenize(lexed->text, 1 << 20));
  return lexed;
}

TEST(TokenIndex, StatementLineAndSegmentStarts) {
  auto l = lex("a = 1: If b Then Call c Else d\nx(1) = [y]: z");
  const ModuleTokens& t = l->tokens;
  const size_t call = l->at("Call");
  // A one-line If is a single statement, so Call, which follows Then, has the If as its statement
  // start; Then and Else each begin a new segment.
  EXPECT_EQ(t.statement_start[call], l->at("If"));
  EXPECT_EQ(t.segment_start[call], call);
  EXPECT_EQ(t.segment_start[l->at("d")], l->at("d"));
  // ":" does not start a line, so Call's line starts at token 0, the "a".
  EXPECT_EQ(t.line_start[call], 0u);
  EXPECT_EQ(t.line_start[l->at("z")], l->at("x"));
  // The ":" after [y] starts a new statement but not a new line.
  EXPECT_EQ(t.statement_start[l->at("z")], l->at("z"));
  // The end token belongs to the last statement.
  EXPECT_EQ(t.statement_start[t.size() - 1], l->at("z"));
}

TEST(TokenIndex, KeysAreFoldedOncePerDistinctName) {
  // ÄBC and äbc, Total$ and TOTAL: one key each; a string literal and a
  // symbol have keys too ("#" and "$" the empty one).
  auto l = lex("Total$ = TOTAL + \xC3\x84" "BC: \xC3\xA4" "bc \"Abc\", total%(1)\nClose #1: \"$\"\n");
  const ModuleTokens& t = l->tokens;
  ASSERT_EQ(t.key_ids.size(), t.size());
  const size_t total = l->at("Total$");
  // Keys drop the type suffix and fold case, so Total$, TOTAL and total% share the key "total".
  EXPECT_EQ(t.key(total), "total");
  EXPECT_EQ(t.key_id(total), t.key_id(l->at("TOTAL")));
  EXPECT_EQ(t.key_id(total), t.key_id(l->at("total%")));
  // Case folding covers non-ASCII letters as well: Ä folds to ä.
  EXPECT_EQ(t.key(l->at("\xC3\x84" "BC")), "\xC3\xA4" "bc");
  EXPECT_EQ(t.key_id(l->at("\xC3\x84" "BC")), t.key_id(l->at("\xC3\xA4" "bc")));
  EXPECT_NE(t.key_id(l->at("\xC3\x84" "BC")), t.key_id(total));
  // A string literal is keyed by its contents, without the quotes, folded like a name.
  EXPECT_EQ(t.key(l->at("Abc")), "abc");
  EXPECT_EQ(t.key(l->at("(")), "(");
  for (size_t i = 0; i < t.size(); ++i) {
    // Every token's key equals identifier_key of its own text, so the index does no folding of its
    // own.
    EXPECT_EQ(t.key(i), identifier_key(t.tokens()[i].text)) << i;
  }
  // Each distinct key is listed once.
  std::set<std::string> distinct(t.keys.begin(), t.keys.end());
  EXPECT_EQ(distinct.size(), t.keys.size());
}

TEST(TokenIndex, StatementAssignment) {
  struct Case {
    const char* text;
    const char* token;          // the token asked about
    std::optional<size_t> nth_equals;  // which "=" of the text is found
  };
  const Case cases[] = {
      {"If x = 1 Then y = 2", "Then", 0},   // the condition's "=" comes first
      {"Foo(a = 1)", "Foo", std::nullopt},  // inside parentheses only
      {"Foo [a = 1]", "Foo", std::nullopt},
      {"a: b = 1", "a", std::nullopt},      // ":" ends the search
      {"a: b = 1", "b", 0},
      {"Foo x <= 1, y := 2", "Foo", std::nullopt},
      {"x(i) = a = b", "a", 0},
      {"Foo a), b = 1", "b", std::nullopt},  // below depth 0 nothing counts
  };
  for (const Case& c : cases) {
    auto l = lex(c.text);
    // The search starts at the statement's start and not at the asked token: in "x(i) = a = b" the
    // "=" found for `a` is the first one, which comes before it.
    const std::optional<size_t> found = find_statement_assignment(l->tokens, l->at(c.token));
    if (!c.nth_equals) {
      EXPECT_FALSE(found) << c.text;
    } else {
      EXPECT_EQ(found, l->at("=", *c.nth_equals)) << c.text;
    }
  }
  auto blank = lex("\n\nx = 1");
  // Token 0 is a newline, whose segment holds no "="; the position past the end gives no result
  // either.
  EXPECT_FALSE(find_statement_assignment(blank->tokens, 0));
  EXPECT_FALSE(find_statement_assignment(blank->tokens, blank->tokens.size()));
}

TEST(TokenIndex, AssignmentTarget) {
  struct Case {
    const char* text;
    const char* token;
    bool target;
  };
  const Case cases[] = {
      {"x(1) = 2", "x", true},
      {"Set r = Range(1)", "r", true},
      {"y = x", "x", false},
      {"If x = 1 Then y = 2", "x", false},  // the condition compares
      {"If c Then x = 1", "x", true},
      {"If c Then d Else x = 1", "x", true},
      {"If x = 1 Then y = 2", "y", true},  // the statement's first "=" compares
      {"If c Then d = 1 Else x = 2", "x", true},
      {"Debug.Assert c.Name = 1", "Name", false},  // inside an argument
      {"MsgBox n = 5", "n", false},
      {"MsgBox n = 5", "MsgBox", false},
      {"x.Items(a = 1).Name = 2", "Items", true},  // the chain's names
      {"x.Items(a = 1).Name = 2", "Name", true},
      {"x.Items(a = 1).Name = 2", "a", false},  // inside its brackets
      {"rs!Total = 1", "Total", true},
      {".Cells(1, 1).Value = v", "Value", true},
      {"10 Set o.Child = v", "Child", true},
      {"Me.Size = 1", "Size", true},
      {"For i = 1 To 5", "i", false},
      {"If (a) = b Then", "a", false},
      {"Set Object = o", "Object", true},  // a reserved word naming a result
      {"a b.c = 1", "c", false},
      {"x) = 1", "x", false},
      {"ElseIf x = 1 Then", "x", false},
      {"Do While x = 1", "x", false},
      {"Loop Until x = 1", "x", false},
      {"Case x = 1", "x", false},
      {"Foo x", "x", false},
  };
  for (const Case& c : cases) {
    auto l = lex(c.text);
    // True marks a name that is written: the head of the statement's target or a link of its
    // member chain before the assigning "=". Names inside brackets, in conditions, in For counters
    // and in the arguments of a statement call are false.
    EXPECT_EQ(is_assignment_target(l->tokens, l->at(c.token)), c.target) << c.text;
  }
}

TEST(TokenIndex, CallKeyword) {
  struct Case {
    const char* text;
    const char* token;
    const char* keyword;
    bool expected;
  };
  const Case cases[] = {
      {"RaiseEvent Changed(1)", "Changed", "raiseevent", true},
      {"RaiseEvent Changed(1)", "RaiseEvent", "raiseevent", true},  // token 0 itself
      {"If x Then Call Foo", "Foo", "call", true},
      {"If x Then Foo Else Call Bar", "Bar", "call", true},
      {"If x Then Foo Else Call Bar", "Foo", "call", false},
      {"Call Foo(a): Bar b", "Bar", "call", false},
      {"x = Callx(1)", "Callx", "call", false},
      {"CALL Foo", "Foo", "call", true},
  };
  for (const Case& c : cases) {
    auto l = lex(c.text);
    // The keyword is compared case-insensitively with the whole first token of the segment that
    // holds the position, so "Callx" does not match and a ":" starts a new segment.
    EXPECT_EQ(is_call_keyword_at(l->tokens, l->at(c.token), c.keyword), c.expected)
        << c.text << " at " << c.token;
  }
}

TEST(TokenKit, ParseCallTokens) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* callee;
    std::optional<Texts> expected;
  };
  const Case cases[] = {
      {"Foo(a, (b, c), d)", "Foo", Texts{"a", "(b, c)", "d"}},
      {"Call Foo(1, 2)", "Foo", Texts{"1", "2"}},
      {"Call Foo", "Foo", Texts{}},
      {"Call Foo 1, 2", "Foo", Texts{}},
      {"Foo a, b: Bar", "Foo", Texts{"a", "b"}},
      {"Foo", "Foo", Texts{}},
      {"Foo()", "Foo", Texts{}},
      {"Foo(x.Item(1), , y:=2)", "Foo", Texts{"x.Item(1)", "", "y := 2"}},
      // A parenthesised first argument of a call written without Call.
      {"Foo (1), 2", "Foo", Texts{"(1)", "2"}},
      {"If a Then Foo (1), 2", "Foo", Texts{"(1)", "2"}},
      {"Foo (1) + 2, 3", "Foo", Texts{"(1) + 2", "3"}},
      {"Foo (1)", "Foo", Texts{"1"}},
      {"x = Foo(1) + 2", "Foo", Texts{"1"}},
      {"Bar Foo(1), 2", "Foo", Texts{"1"}},
      {"Bar Foo(1), 2", "Bar", Texts{"Foo(1)", "2"}},
      {"Call Foo (1), 2", "Foo", Texts{"1"}},
      // A member of the call's result, whose own arguments follow.
      {"Foo(1).Move a, b", "Foo", Texts{"1"}},
      {"Foo(1)!Key a, b", "Foo", Texts{"1"}},
      {"Foo(1", "Foo", std::nullopt},
      {"Foo (", "Foo", std::nullopt},
  };
  for (const Case& c : cases) {
    auto l = lex(c.text);
    // The cases show the rules: a call written with Call takes its arguments only from
    // parentheses; a lone parenthesised argument is unwrapped ("Foo (1)" gives "1"); a nested call
    // takes only its own parentheses; and an unclosed list gives nullopt.
    EXPECT_EQ(parse_call_tokens(l->tokens, l->at(c.callee)), c.expected) << c.text;
  }
}

TEST(TokenKit, RebuiltTexts) {
  for (const char* text : {"x = Foo(1, \"a\")", "Debug.Print a, b", "Set o = a!b.c(1)",
                           "Foo a := 1, [b c]", "s = \"say \"\"hi\"\"\""}) {
    auto l = lex(text);
    // The end token is left out; the rebuilt text must then reproduce each source exactly,
    // including doubled quotes inside a string.
    EXPECT_EQ(tokens_to_text(l->tokens.tokens().first(l->tokens.size() - 1)), text);
  }

  struct Case {
    const char* text;
    const char* token;
    const char* statement_text;
    const char* access_target;
  };
  const Case cases[] = {
      {"Foo(a, \"b\")", "Foo", "Foo(a,b)", "Foo(a,b)"},
      {"Kill path", "Kill", "Kill path", "Kill path"},
      {"Kill path: x = 1", "Kill", "Kill path", "Kill path"},
      {"Set f = fso.OpenTextFile(p, 1)", "fso", "fso .OpenTextFile(p, 1)", "fso.OpenTextFile(p, 1)"},
      {"Set ws.Range(\"A1\").Value = v", "ws", "ws .Range(\"A1\").Value = v",
       "ws.Range(\"A1\").Value"},
      {"Let x = Environ(\"TEMP\")", "Environ", "Environ(TEMP)", "Environ(\"TEMP\")"},
      {"If Dir(p) <> \"\" Then", "Dir", "Dir(p)", "Dir(p)"},
      {"Do While EOF(1) = False", "EOF", "EOF(1)", "EOF(1)"},
      // An unclosed list ends at its line, not in the next statements.
      {"Shell(cmd\nx = 1", "Shell", "Shell(cmd", "Shell(cmd"},
  };
  for (const Case& c : cases) {
    auto l = lex(c.text);
    // Both texts start at the asked token and stop at ":" or at the end of the line. As the cases
    // show, the statement text drops the quotes of strings, while the access target keeps them and
    // leaves out an assigned "= v".
    EXPECT_EQ(statement_text_from_tokens(l->tokens, l->at(c.token)), c.statement_text) << c.text;
    EXPECT_EQ(access_target_text(l->tokens, l->at(c.token)), c.access_target) << c.text;
  }
  auto l = lex("x");
  // A position past the end gives the empty text.
  EXPECT_EQ(statement_text_from_tokens(l->tokens, l->tokens.size()), "");
}

TEST(TokenKit, SplitsAndCommas) {
  auto texts = [](std::vector<TokenSlice> pieces) { return argument_texts(pieces); };
  auto body = [](const Lexed& l) { return l.tokens.tokens().first(l.tokens.size() - 1); };
  using Texts = std::vector<std::string>;

  auto l = lex("a, (b, c), [d, e], f");
  EXPECT_EQ(texts(split_top_level_commas(body(*l))), (Texts{"a", "(b, c)", "[d, e]", "f"}));
  l = lex("a), b, (c");
  // Once ")" takes the depth below zero, no comma counts, so the whole range stays one piece.
  EXPECT_EQ(texts(split_top_level_commas(body(*l))), (Texts{"a), b,(c"}));
  l = lex("a; b, c;");
  // Output items split at ";" as well as ","; a trailing ";" leaves an empty last item.
  EXPECT_EQ(texts(split_output_items(body(*l))), (Texts{"a", "b", "c", ""}));
  // An empty range still yields one empty piece.
  EXPECT_EQ(texts(split_top_level_commas({})), (Texts{""}));

  // The depth is carried from one range to the next.
  l = lex("f(a, b), c");
  int depth = 1;  // after the "("
  // The tokens are f ( a , b ) , c at positions 0 to 7. In [2, 5) the comma at 3 lies at depth 1,
  // so nothing is found and the position is the end of the range, 5.
  const CommaSearch inside = find_top_level_comma(l->tokens.tokens(), 2, 5, depth);
  EXPECT_FALSE(inside.found);
  EXPECT_EQ(inside.position, 5u);
  EXPECT_EQ(depth, 1);
  // The ")" at 5 brings the depth to 0, so the comma at 6 is found.
  const CommaSearch after = find_top_level_comma(l->tokens.tokens(), 5, l->tokens.size(), depth);
  EXPECT_TRUE(after.found);
  EXPECT_EQ(after.position, l->at(",", 1));
  depth = 0;
  // From depth 0 the same range finds the comma at 3.
  EXPECT_EQ(find_top_level_comma(l->tokens.tokens(), 2, 5, depth).position, 3u);
}

TEST(TokenKit, WordLists) {
  for (const char* word : {"Dim", "DIM", "withevents", "Next", "String$", "deflngptr"}) {
    // The lookup ignores case and accepts a type-suffixed word such as String$.
    EXPECT_TRUE(is_vba_reserved_word(word)) << word;
  }
  for (const char* word : {"AddressOf", "Open", "Print", "Line", "Input", "Debug", ""}) {
    EXPECT_FALSE(is_vba_reserved_word(word)) << word;
  }
  for (const char* word : {"vbCrLf", "ThisWorkbook", "Nothing", "ME", "vbNullString"}) {
    // Object names such as ThisWorkbook and Me count as intrinsic constants, while vbYes and xlUp
    // do not.
    EXPECT_TRUE(is_intrinsic_constant_name(word)) << word;
  }
  for (const char* word : {"vbYes", "xlUp", "Application", "Err"}) {
    EXPECT_FALSE(is_intrinsic_constant_name(word)) << word;
  }
}

TEST(TokenKit, ProceduresNamedInModule) {
  auto project = test_project::analyzed({
      {"Main.bas",
       "Property Let Total(v)\nEnd Property\nProperty Get Total()\nEnd Property\n"
       "Sub Own()\nEnd Sub\n"},
      {"Tools.bas",
       "Public Sub Helper()\nEnd Sub\nPrivate Sub Hidden()\nEnd Sub\n"
       "Public Sub Own()\nEnd Sub\nPublic Sub Tools()\nEnd Sub\nPublic Sub Proj()\nEnd Sub\n"
       "Public Property Let Setter(v)\nEnd Property\n"},
      {"Other.bas", "Sub Helper()\nEnd Sub\n"},
      {"Shape.cls", "Public Sub Draw()\nEnd Sub\n"},
  });
  const ProjectTables tables = build_project_tables(project->modules);
  const ProceduresByKey procedures = build_procedure_index(project->modules).by_key;
  // With the project key "proj", Tools.Proj shares its name with the project.
  const std::optional<std::string> project_key = "proj";
  auto named = [&](size_t module, std::string_view key) {
    std::vector<std::string> found;
    for (const ProcedureRef& ref : procedures_named_in_module(project->modules, procedures, tables,
                                                              project_key, module, key)) {
      const Module& m = project->modules[ref.module];
      found.push_back(m.name + "." + m.procedures[ref.procedure].kind);
    }
    return found;
  };
  using Texts = std::vector<std::string>;
  // Main declares both a Property Let and a Property Get named Total, and only the Get is listed.
  EXPECT_EQ(named(0, "total"), (Texts{"Main.Property Get"}));
  EXPECT_EQ(named(0, "own"), (Texts{"Main.Sub"}));  // the module's own first
  // Tools.Helper is Public, and Other.Helper has no visibility keyword; both are listed, in module
  // order.
  EXPECT_EQ(named(0, "helper"), (Texts{"Tools.Sub", "Other.Sub"}));
  EXPECT_EQ(named(0, "hidden"), Texts{});
  EXPECT_EQ(named(0, "tools"), Texts{});  // needs its module's qualifier
  EXPECT_EQ(named(0, "proj"), Texts{});   // named like the project
  EXPECT_EQ(named(0, "draw"), Texts{});   // a class member needs its object
  EXPECT_EQ(named(0, "setter"), (Texts{"Tools.Property Let"}));
  EXPECT_EQ(named(0, "nothing"), Texts{});

  EXPECT_TRUE(procedure_requires_qualification(tables, std::nullopt,
                                               project->modules[1].procedures[3]));
  EXPECT_FALSE(procedure_requires_qualification(tables, std::nullopt,
                                                project->modules[1].procedures[4]));
}

TEST(TokenKit, ImplicitTypeCandidate) {
  auto project = test_project::analyzed({
      {"IntAll.bas", "DefInt A-Z\nSub A()\nEnd Sub\n"},
      {"StrS.bas", "DefStr S\nSub A()\nEnd Sub\n"},
      {"Plain.bas", "Sub A()\nEnd Sub\n"},
      {"Late.bas", "Dim x\nDefInt A-Z\n"},
  });
  const auto& m = project->modules;
  // A type suffix gives the name its type, so no Def statement applies.
  EXPECT_EQ(implicit_type_candidate(m[0], "Total$"), std::nullopt);
  EXPECT_EQ(implicit_type_candidate(m[0], "Count"), "Integer");
  // DefStr S covers only names that begin with S; other names fall back to Variant.
  EXPECT_EQ(implicit_type_candidate(m[1], "Count"), "Variant");
  EXPECT_EQ(implicit_type_candidate(m[1], "Size"), "String");
  EXPECT_EQ(implicit_type_candidate(m[2], "Count"), "Variant");
  // A DefInt that follows a declaration gives no candidate at all, not even Variant.
  EXPECT_EQ(implicit_type_candidate(m[3], "Count"), std::nullopt);
}

}  // namespace
