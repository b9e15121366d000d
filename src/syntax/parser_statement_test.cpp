/*
 * Tests the simple-statement parser by lexing Basic-style lines, running parse_simple_line and
 * turning each Statement into a short string, which is then compared with the expected strings.
 * The string form is kind(expression) = parsed <- target { children }, so one line of expected
 * text checks the classification, the normalised text, both parsed expressions and the child
 * statements together. Table-driven cases are grouped by topic. Separate tests check declaration
 * fields, byte spans, label detection and the kind vocabulary. The last test checks that very deep
 * or very long input gives a statement with no parsed expression.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "testing/test_parser_support.h"

namespace {

using test_parser::Lexed;
using test_parser::lex;
using test_parser::show_into;

// kind(expression) = parsed <- target { children }
void show_into(const Statement& s, std::string& out) {
  // The kind goes in as written, and an absent expression shows as "-". Parsed expressions are
  // drawn by the test_parser overload of show_into, which the using declaration brings into scope
  // next to this one.
  out += s.kind;
  out += '(';
  out += s.expression ? *s.expression : "-";
  out += ')';
  // The " = " part appears only when a parse succeeded, so an expected string without it asserts
  // that no expression was produced, as with «Foo 1 2».
  if (s.parsed_expression) {
    out += " = ";
    show_into(*s.parsed_expression, out);
  }
  if (s.parsed_target) {
    out += " <- ";
    show_into(*s.parsed_target, out);
  }
  if (!s.children.empty()) {
    out += " {";
    // Children are separated by "; " and the first gets a leading blank, which gives "{
    // jump_target(A); jump_target(B) }".
    for (size_t i = 0; i < s.children.size(); ++i) {
      out += i ? "; " : " ";
      show_into(s.children[i], out);
    }
    out += " }";
  }
}

std::string show(const Statement& s) {
  std::string out;
  show_into(s, out);
  return out;
}

// Declaration recognition is on here, and a line label comes out as its own first statement.
std::vector<std::string> simple_line(std::string_view text) {
  Lexed lexed = lex(text);
  std::vector<std::string> out;
  for (const Statement& s : parse_simple_line(lexed.tokens)) out.push_back(show(s));
  return out;
}

// One input line and its rendered statements, in order.
struct Case {
  const char* text;
  std::vector<std::string> statements;
};

// These cover a line number with and without ":", a bare number or name label, and an empty group
// between two colons, which is skipped.
TEST(SimpleLine, LabelsAndStatementGroups) {
  const Case cases[] = {
      {"10 x = 1", {"label(10:)", "assignment(x = 1) = 1 <- x"}},
      {"10: x = 1", {"label(10:)", "assignment(x = 1) = 1 <- x"}},
      {"10 x = 1: y = 2", {"label(10:)", "assignment(x = 1) = 1 <- x", "assignment(y = 2) = 2 <- y"}},
      {"10 Shell cmd: y = 2",
       {"label(10:)", "call_or_expression(Shell cmd) = Shell[cmd]", "assignment(y = 2) = 2 <- y"}},
      {"Start: x = 1", {"label(Start:)", "assignment(x = 1) = 1 <- x"}},
      {"10", {"label(10:)"}},
      {"Done:", {"label(Done:)"}},
      {"x = 1: : y = 2", {"assignment(x = 1) = 1 <- x", "assignment(y = 2) = 2 <- y"}},
      {"x = 1: End If", {"assignment(x = 1) = 1 <- x", "unknown(End If)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(simple_line(c.text), c.statements) << c.text;
}

// «On x GoTo» has no targets and «GoTo a b» has two tokens after the keyword, so both fall to
// unknown. A bare «Exit» misses the "exit " prefix with its trailing blank and becomes a call.
TEST(SimpleLine, Jumps) {
  const Case cases[] = {
      {"On x GoTo 10, 20, Done",
       {"on_goto(x) = x { jump_target(10); jump_target(20); jump_target(Done) }"}},
      {"On x + 1 GoSub A, B", {"on_gosub(x + 1) = (x + 1) { jump_target(A); jump_target(B) }"}},
      {"On a.GoTo Go To 5", {"on_goto(a.GoTo) = a.GoTo { jump_target(5) }"}},
      {"On Error GoTo Handler", {"on_error(On Error GoTo Handler)"}},
      {"On [Error] GoTo 1, 2", {"on_goto([Error]) = <[Error]> { jump_target(1); jump_target(2) }"}},
      {"On x GoTo", {"unknown(On x GoTo)"}},
      {"On x GoTo a b", {"unknown(On x GoTo a b)"}},
      {"GoTo 100", {"goto(GoTo 100) { jump_target(100) }"}},
      {"GoSub Work", {"gosub(GoSub Work) { jump_target(Work) }"}},
      {"Go To Finish", {"goto(Go To Finish) { jump_target(Finish) }"}},
      {"GoTo a b", {"unknown(GoTo a b)"}},
      {"Return", {"gosub_return(Return) = Return"}},
      {"Return x", {"call_or_expression(Return x) = Return[x]"}},
      {"Resume Next", {"resume(Resume Next)"}},
      {"Exit Sub", {"exit(Exit Sub)"}},
      {"Exit", {"call_or_expression(Exit) = Exit[]"}},
      {"Stop", {"stop(Stop) = Stop"}},
      {"Stop 1", {"unknown(Stop 1)"}},
      {"End", {"end_statement(End) = End"}},
  };
  for (const Case& c : cases) EXPECT_EQ(simple_line(c.text), c.statements) << c.text;
}

// «Call Foo 1, 2» shows Foo[] because build_call reads no trailing arguments for the call kind,
// and «Debug.Print» is a call for the same reason. «LSet s = t» and «Let = 1» have no "<-" part
// because their targets do not parse, LSet not being stripped like Let or Set. «Foo (1).Bar 2» has
// no parsed part because the blank before "(" keeps the list out of the callee, and the whole line
// then fails to parse as one expression.
TEST(SimpleLine, AssignmentsAndCalls) {
  const Case cases[] = {
      {"Set r = Range(\"A1\")", {"assignment(Set r = Range(\"A1\")) = Range[\"A1\"] <- r"}},
      {"Let = 1", {"assignment(Let = 1) = 1"}},
      {"x =", {"assignment(x =) <- x"}},
      {"x(i = 1)", {"call_or_expression(x(i = 1)) = x[(i = 1)]"}},
      {".Range(\"A1\").Value = 1",
       {"assignment(.Range(\"A1\").Value = 1) = 1 <- <with-member>.Range[\"A1\"].Value"}},
      {".Select", {"call_or_expression(.Select) = <with-member>.Select[]"}},
      {"Call Foo(1, 2)", {"call(Call Foo(1, 2)) = Foo[1, 2]"}},
      {"Foo 1, 2", {"call_or_expression(Foo 1, 2) = Foo[1, 2]"}},
      {"Call Foo 1, 2", {"call(Call Foo 1, 2) = Foo[]"}},
      {"Call", {"call(Call)"}},
      {"Debug.Print x", {"call(Debug.Print x) = Debug.Print[]"}},
      {"obj.Method a:=1, , b", {"call_or_expression(obj.Method a := 1,, b) = obj.Method[a:=1, <missing argument>, b]"}},
      {"ws!Sheet.Cells(1, 1).Clear", {"call_or_expression(ws!Sheet.Cells(1, 1).Clear) = ws!Sheet.Cells[1, 1].Clear"}},
      // An argument list written against its name inside the callee; one
      // after a blank, or with nothing after it, is no part of a callee.
      {"Sheets(\"S\").Tab.Show 1, x(2)", {"call_or_expression(Sheets(\"S\").Tab.Show 1, x(2)) = Sheets[\"S\"].Tab.Show[1, x[2]]"}},
      {"a(1)!b(2).c d", {"call_or_expression(a(1)!b(2).c d) = a[1]!b[2].c[d]"}},
      {"Foo (1).Bar 2", {"call_or_expression(Foo(1).Bar 2)"}},
      {"Foo(1), 2", {"call_or_expression(Foo(1), 2)"}},
      {"a(1).b(2)", {"call_or_expression(a(1).b(2)) = a[1].b[2]"}},
      {"MsgBox \"(\", vbOKOnly", {"call_or_expression(MsgBox \"(\", vbOKOnly) = MsgBox[\"(\", vbOKOnly]"}},
      {"Foo 1 2", {"call_or_expression(Foo 1 2)"}},
      {"RaiseEvent Changed(1)", {"raise_event(RaiseEvent Changed(1)) = Changed[1]"}},
      {"RaiseEvent Done", {"raise_event(RaiseEvent Done) = Done[]"}},
      {"DefInt A-Z", {"def_type_directive(DefInt A - Z)"}},
      {"Case 1", {"case(Case 1)"}},
      {"#If Win64 Then", {"conditional_compilation(# If Win64 Then)"}},
      {"+x", {"unknown(+ x) = (+ x)"}},
      // An "=" inside the arguments of a call is a comparison.
      {"Debug.Assert ck.Name = \"x\"",
       {"call_or_expression(Debug.Assert ck.Name = \"x\") = Debug.Assert[(ck.Name = \"x\")]"}},
      {"Debug.Print c.Count = Nothing", {"call(Debug.Print c.Count = Nothing) = Debug.Print[]"}},
      {"MsgBox ck.Size = 5, vbOKOnly",
       {"call_or_expression(MsgBox ck.Size = 5, vbOKOnly) = MsgBox[(ck.Size = 5), vbOKOnly]"}},
      {".Add k, a = b", {"call_or_expression(.Add k, a = b) = <with-member>.Add[k, (a = b)]"}},
      {"x.y = 5", {"assignment(x.y = 5) = 5 <- x.y"}},
      {"x (1) = 5", {"assignment(x(1) = 5) = 5 <- x[1]"}},
      {"LSet s = t", {"assignment(LSet s = t) = t"}},
  };
  for (const Case& c : cases) EXPECT_EQ(simple_line(c.text), c.statements) << c.text;
}

// «Const A = 1» keeps the value parsed while it was an assignment, and its children are replaced
// by the declared names.
TEST(SimpleLine, EraseReDimAndDeclarations) {
  const Case cases[] = {
      {"Erase a, b(1)", {"erase(Erase a, b(1)) { erase_target(a) = a; erase_target(b(1)) = b[1] }"}},
      {"ReDim Preserve a(1 To n) As Long, b(5)",
       {"redim(ReDim Preserve a(1 To n) As Long, b(5)) { redim_array(a); redim_array(b) }"}},
      {"ReDim z(3)", {"redim(ReDim z(3)) { redim_array(z) }"}},
      {"Dim x As Integer, y", {"declaration(Dim x As Integer, y) { declared_name(x); declared_name(y) }"}},
      {"Const A = 1", {"declaration(Const A = 1) = 1 { declared_name(A) }"}},
      {"Static n As Long: n = n + 1",
       {"declaration(Static n As Long) { declared_name(n) }", "assignment(n = n + 1) = (n + 1) <- n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(simple_line(c.text), c.statements) << c.text;

  // Without declaration recognition a Dim line is just a statement.
  Lexed lexed = lex("Dim x");
  // parse_line_statements never tries parse_declaration_line, so «Dim x» reaches the final
  // identifier branch and is classified as call_or_expression.
  std::vector<Statement> plain = parse_line_statements(lexed.tokens);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].kind, "call_or_expression");
}

TEST(SimpleLine, ReDimDeclarations) {
  // The empty item between ", ," is skipped, which leaves three arrays. «c» has no "(", so its
  // declaration is not an array.
  Lexed lexed = lex("ReDim Preserve a(1 To n) As Long, b(5), , c");
  std::vector<Statement> statements = parse_simple_line(lexed.tokens);
  ASSERT_EQ(statements.size(), 1u);
  const std::vector<Statement>& arrays = statements[0].children;
  ASSERT_EQ(arrays.size(), 3u);
  const Declaration& a = *arrays[0].declaration;
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.kind, "redim_preserve");
  // redim_declaration sets no visibility, so it stays empty.
  EXPECT_EQ(a.visibility, "");
  EXPECT_EQ(a.type, std::optional<std::string>("Long"));
  EXPECT_TRUE(a.array);
  ASSERT_EQ(a.array_dimensions.size(), 1u);
  EXPECT_EQ(a.array_dimensions[0].lower, std::optional<std::string>("1"));
  EXPECT_EQ(a.array_dimensions[0].upper, std::optional<std::string>("n"));
  // Spans are offsets into the text. «ReDim Preserve » is 15 characters, and «a(1 To n) As Long»
  // is 17 more, which makes the end 32.
  EXPECT_EQ(a.span.start, 15u);
  EXPECT_EQ(a.span.end, 32u);
  EXPECT_EQ(arrays[0].span.start, 15u);
  const Declaration& b = *arrays[1].declaration;
  EXPECT_EQ(b.kind, "redim_preserve");
  EXPECT_FALSE(b.type.has_value());
  // «b(5)» gives one bound with only an upper value.
  EXPECT_FALSE(b.array_dimensions[0].lower.has_value());
  EXPECT_EQ(b.array_dimensions[0].upper, std::optional<std::string>("5"));
  EXPECT_FALSE(arrays[2].declaration->array);

  lexed = lex("ReDim x(2)");
  EXPECT_EQ(parse_simple_line(lexed.tokens)[0].children[0].declaration->kind, "redim");

  lexed = lex("Dim x As Integer, y");
  statements = parse_simple_line(lexed.tokens);
  const Statement& y = statements[0].children[1];
  EXPECT_EQ(y.declaration->kind, "variable");
  EXPECT_EQ(y.declaration->visibility, "Dim");
  // «Dim x As Integer, » is 18 characters, so y starts at offset 18.
  EXPECT_EQ(y.span.start, 18u);
}

// The label covers «10» at offsets 0 to 2. The first assignment starts at offset 3 but column 4,
// so on this first line the column is one more than the offset.
TEST(SimpleLine, Spans) {
  //                    0123456789012345
  Lexed lexed = lex("10 x = 1: y = 2");
  std::vector<Statement> statements = parse_simple_line(lexed.tokens);
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0].span.start, 0u);
  EXPECT_EQ(statements[0].span.end, 2u);
  EXPECT_EQ(statements[1].span.start, 3u);
  EXPECT_EQ(statements[1].span.end, 8u);
  EXPECT_EQ(statements[1].span.column, 4u);
  EXPECT_EQ(statements[2].span.start, 10u);
  EXPECT_EQ(statements[2].span.end, 15u);

  lexed = lex("On i GoTo 10, Done");
  statements = parse_simple_line(lexed.tokens);
  ASSERT_EQ(statements[0].children.size(), 2u);
  // In «On i GoTo 10, Done» the target Done starts at offset 14 and ends at 18.
  EXPECT_EQ(statements[0].children[1].span.start, 14u);
  EXPECT_EQ(statements[0].children[1].span.end, 18u);

  // A call built from «Foo a, b» spans the callee through the last token.
  lexed = lex("  Foo a, b");
  statements = parse_simple_line(lexed.tokens);
  // The start comes from the callee after the two blanks, and the end comes from the last token
  // «b».
  EXPECT_EQ(statements[0].parsed_expression->span().start, 2u);
  EXPECT_EQ(statements[0].parsed_expression->span().end, 10u);
}

// «1.5 x» is not a line number, so no label is found. «Debug.Print: x» has three tokens in its
// first group, so it is not a label either. A lone «10» leaves zero groups because its empty
// remainder is removed.
TEST(SimpleLine, LabelDetection) {
  struct LabelCase {
    const char* text;
    const char* label;  // "" when none
    bool line_number;
    bool bracketed;
    size_t groups;
  };
  const LabelCase cases[] = {
      {"10 x = 1: y = 2", "10", true, false, 2},
      {"10: x = 1", "10", true, false, 1},
      {"[My Label]: x = 1", "My Label", false, true, 1},
      {"Start:", "Start", false, false, 1},
      {"10", "10", true, false, 0},
      {"1.5 x", "", false, false, 1},
      {"x = 1: y = 2", "", false, false, 2},
      {"Debug.Print: x", "", false, false, 2},
  };
  for (const LabelCase& c : cases) {
    Lexed lexed = lex(c.text);
    LabelledLine line = detect_line_label(lexed.tokens);
    if (*c.label == '\0') {
      EXPECT_FALSE(line.label.has_value()) << c.text;
    } else {
      ASSERT_TRUE(line.label.has_value()) << c.text;
      EXPECT_EQ(line.label->text, c.label);
      EXPECT_EQ(line.label->line_number, c.line_number) << c.text;
      EXPECT_EQ(line.label->bracketed, c.bracketed) << c.text;
    }
    EXPECT_EQ(line.groups.size(), c.groups) << c.text;
  }
}

// This walks depth first, so the kinds of nested children such as jump targets and declared names
// are checked as well.
void collect_kinds(const Statement& s, std::vector<std::string>& kinds) {
  kinds.emplace_back(s.kind);
  for (const Statement& child : s.children) collect_kinds(child, kinds);
}

// Each line is aimed at a different branch of classify_statement or a different kind of child.
// is_statement_kind is an exact comparison against kStatementKinds, so "If" does not match.
TEST(StatementKinds, EveryProducedKindIsInTheVocabulary) {
  const char* lines[] = {"10 x = 1", "On x GoTo 1", "On x GoSub 1", "DefStr S", "On Error Resume Next",
                         "#Else", "Exit Do", "GoTo 1", "GoSub 1", "Return", "Resume",
                         "RaiseEvent E", "ReDim a(1)", "Erase a", "Stop", "End", "Call F",
                         "x = 1", "Case Else", "GoTo", "Debug.Print", "F", "1", "Dim d"};
  for (const char* text : lines) {
    Lexed lexed = lex(text);
    for (const Statement& s : parse_simple_line(lexed.tokens)) {
      std::vector<std::string> kinds;
      collect_kinds(s, kinds);
      for (const std::string& kind : kinds) EXPECT_TRUE(is_statement_kind(kind)) << text << ": " << kind;
    }
  }
  EXPECT_FALSE(is_statement_kind("If"));
  EXPECT_FALSE(is_statement_kind("procedure"));
}

// Each input is 100,000 levels of "f(" or a 100,000-term "&" chain, fed through the assignment,
// call, Call and Erase paths. Each must still give exactly one statement, with no parsed
// expression.
TEST(SimpleLine, HostileStatementsStayBounded) {
  std::string nested;
  for (int i = 0; i < 100'000; ++i) nested += "f(";
  nested += "x";
  for (int i = 0; i < 100'000; ++i) nested += ")";
  std::string chain = "x";
  for (int i = 0; i < 100'000; ++i) chain += " & x";
  const std::string texts[] = {
      std::string("y = ").append(nested),  std::string("Foo ").append(nested).append(", 1"),
      std::string("Call ").append(nested), std::string("y = ").append(chain),
      std::string("Foo ").append(chain),   std::string("Erase ").append(nested)};
  for (const std::string& text : texts) {
    Lexed lexed = lex(text);
    std::vector<Statement> statements = parse_simple_line(lexed.tokens);
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_FALSE(statements[0].parsed_expression.has_value()) << text.substr(0, 12);
  }
  // A call built around a callee and arguments that are each at the limit
  // would be one level deeper: it is absent too.
  std::string deep = "x";
  // The chain has kMaxExpressionDepth - 1 joins, so build_call's depth check with its extra call
  // level rejects it.
  for (size_t i = 1; i < kMaxExpressionDepth; ++i) deep += " & x";
  Lexed lexed = lex(std::string("Foo ").append(deep));
  EXPECT_FALSE(parse_simple_line(lexed.tokens)[0].parsed_expression.has_value());
  // The blank before "(" keeps the parenthesised form out of the callee, so the whole statement
  // goes to parse_whole_expression instead of the depth check in build_call.
  lexed = lex(std::string("Foo (").append(deep).append(")"));
  EXPECT_FALSE(parse_simple_line(lexed.tokens)[0].parsed_expression.has_value());
}

}  // namespace
