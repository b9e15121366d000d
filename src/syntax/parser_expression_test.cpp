/*
 * Tests the expression parser and its helpers by parsing VBA expression text and comparing a
 * bracketed rendering of each tree, produced through show_into, against an expected string. Text
 * is either parsed straight from a string with parse_expression_text, or lexed first and then
 * handed to parse_whole_expression or to parse_expression with a cursor. The cases cover
 * precedence and associativity, members, calls and placeholders, rejection of malformed input,
 * cursor positions, source spans, the depth bound and the token budget. They also cover cloning
 * and tearing down very deep trees, rendering tokens back to text, splitting on top-level commas,
 * argument parsing, string escaping, source-text extraction and preorder walking.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "syntax/expression_walk.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "testing/test_parser_support.h"

namespace {

using test_parser::Lexed;
using test_parser::lex;
using test_parser::show_into;

// Renders a tree into a fresh string through show_into. The expected strings below use this
// notation: each operator application in round brackets, "p(...)" for a parenthesis written in the
// source, and square brackets around call arguments.
std::string show(const Expression& e) {
  std::string out;
  show_into(e, out);
  return out;
}

// A failed parse becomes the word "absent", so rejected inputs can sit in the same tables as
// successful trees.
std::string show_text(std::string_view text) {
  std::optional<Expression> e = parse_expression_text(text);
  return e ? show(*e) : "absent";
}

// Cases show that - and ^ group to the left and that ^ binds tighter than unary minus, so -2 ^ 2
// is -(2 ^ 2), while unary minus binds tighter than *. Mod is looser than \, which is looser than
// * and /. & sits between + and =. Not is looser than comparisons and Is but tighter than And. The
// logical operators loosen from And through Or, Xor and Eqv to Imp, each grouping to the left.
TEST(ExpressionParser, TreesFollowVbaPrecedence) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"a - b - c", "((a - b) - c)"},
      {"2 ^ 3 ^ 2", "((2 ^ 3) ^ 2)"},
      {"a + b * c ^ d", "(a + (b * (c ^ d)))"},
      {"8 Mod 5 \\ 2", "(8 Mod (5 \\ 2))"},
      {"a \\ b Mod c", "((a \\ b) Mod c)"},
      {"a \\ b * c", "(a \\ (b * c))"},
      {"a * b / c", "((a * b) / c)"},
      {"-2 ^ 2", "(- (2 ^ 2))"},
      {"-a * b", "((- a) * b)"},
      {"a * -b + c", "((a * (- b)) + c)"},
      {"a & b + c", "(a & (b + c))"},
      {"a & b = c", "((a & b) = c)"},
      {"a Like b & c", "(a Like (b & c))"},
      {"Not x Is Nothing", "(Not (x Is Nothing))"},
      {"Not a And b", "((Not a) And b)"},
      {"a And Not b Or c", "((a And (Not b)) Or c)"},
      {"a Or b And c", "(a Or (b And c))"},
      {"a Imp b Eqv c Xor d Or e", "(a Imp (b Eqv (c Xor (d Or e))))"},
      {"a Imp b Imp c", "((a Imp b) Imp c)"},
      {"x <> 1 AND y >= 2", "((x <> 1) AND (y >= 2))"},
      {"(a + b) * c", "(p((a + b)) * c)"},
      {"New Collection", "(New Collection)"},
      {"AddressOf Module1.Proc", "(AddressOf Module1.Proc)"},
      {"TypeOf obj Is Excel.Range And ok", "((TypeOf obj Is Excel.Range) And ok)"},
      {"Not TypeOf o Is Foo", "(Not (TypeOf o Is Foo))"},
  };
  // The streamed text names the failing input in the test report.
  for (const Case& c : cases) EXPECT_EQ(show_text(c.text), c.tree) << c.text;
}

// A leading "." or "!" gets a with-member placeholder as its object, and an empty argument slot
// becomes a missing-argument placeholder. A bracketed name after a member access renders as a
// single host-bracket placeholder. A parenthesized list such as (b, c) is not an expression, so
// the whole call is rejected.
TEST(ExpressionParser, MembersCallsAndPlaceholders) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {".Cells(1, 2).Value", "<with-member>.Cells[1, 2].Value"},
      {"!Name", "<with-member>!Name"},
      {"rs!Amount", "rs!Amount"},
      {"ws.[A1]", "<host bracket expression>"},
      {".[A1].Value", "<host bracket expression>.Value"},
      {"[A1:B2]", "<[A1:B2]>"},
      {"f()", "f[]"},
      {"f(,)", "f[<missing argument>, <missing argument>]"},
      {"f(a,)", "f[a, <missing argument>]"},
      {"f(x:=1, , 3)", "f[x:=1, <missing argument>, 3]"},
      {"f(1)(2)", "f[1][2]"},
      {"a.b(c(1, 2), d)(3).e", "a.b[c[1, 2], d][3].e"},
      {"Replace(s, \"(\", \"\")", "Replace[s, \"(\", \"\"]"},
      {"MsgBox(\"a\" & \")\", vbOK)", "MsgBox[(\"a\" & \")\"), vbOK]"},
      {"f((a), (b, c))", "absent"},
      {"d = #1/2/2000#", "(d = #1/2/2000#)"},
      {"x = [And]", "(x = <[And]>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show_text(c.text), c.tree) << c.text;
}

// Each input must be rejected. They include juxtaposed operands, unclosed calls and parentheses,
// empty text, a trailing operator or dot, an empty named value, an incomplete TypeOf, the reversed
// spellings "=<" and "=>", a string between operands, a named value outside a call and mismatched
// brackets.
TEST(ExpressionParser, MalformedSlicesAreAbsent) {
  const char* cases[] = {"1 2",   "f(",      "f(1",       "",         "a +",  "(a",
                         "a.",    ")",       "f(x:=)",    "TypeOf x", "TypeOf x Is",
                         "a =< b", "a => b", "a \"-\" b", "x y := 1", "f(a]", ". 1"};
  for (const char* text : cases) EXPECT_FALSE(parse_expression_text(text).has_value()) << text;
}

// "a + b Then c" lexes to a, +, b, Then, c. The parser stops on Then, which it cannot use, so the
// cursor ends at index 3.
TEST(ExpressionParser, CursorStopsAtFirstTokenNotConsumed) {
  Lexed lexed = lex("a + b Then c");
  TokenCursor cursor{lexed.tokens, 0};
  std::optional<Expression> e = parse_expression(cursor, 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(show(*e), "(a + b)");
  EXPECT_EQ(cursor.position, 3u);

  // A minimum level leaves looser operators to the caller.
  TokenCursor tight{lexed.tokens, 0};
  // With the multiplicative level as the minimum, + is too loose to take, so only "a" is consumed
  // and the cursor rests on + at index 1.
  e = parse_expression(tight, kLevelMultiplicative);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(show(*e), "a");
  EXPECT_EQ(tight.position, 1u);
}

// Spans are byte offsets with an exclusive end and a one-based column. The call "f(a, n:=2)"
// starts at offset 4, which is column 5. The named argument "n:=2" covers offsets 9 to 13.
TEST(ExpressionParser, NodeSpans) {
  //                          0123456789012345678901234
  std::optional<Expression> e = parse_expression_text("x + f(a, n:=2)");
  ASSERT_TRUE(e.has_value());
  const Infix* infix = e->get_if<Infix>();
  ASSERT_NE(infix, nullptr);
  EXPECT_EQ(infix->span.start, 0u);
  EXPECT_EQ(infix->span.end, 14u);
  const Call* call = infix->right->get_if<Call>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->span.start, 4u);
  EXPECT_EQ(call->span.end, 14u);
  EXPECT_EQ(call->span.column, 5u);
  const NamedArgument* named = call->arguments[1]->get_if<NamedArgument>();
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->span.start, 9u);
  EXPECT_EQ(named->span.end, 13u);

  // With two leading spaces, the member starts at offset 2, and its with-member placeholder object
  // spans only the dot, offsets 2 to 3.
  e = parse_expression_text("  .Item");
  ASSERT_TRUE(e.has_value());
  const Member* member = e->get_if<Member>();
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->span.start, 2u);
  EXPECT_EQ(member->span.end, 7u);
  EXPECT_EQ(member->object->span().start, 2u);
  EXPECT_EQ(member->object->span().end, 3u);

  e = parse_expression_text("TypeOf o Is Excel.Range");
  ASSERT_TRUE(e.has_value());
  const TypeTest* test = e->get_if<TypeTest>();
  ASSERT_NE(test, nullptr);
  // type_name_span covers just "Excel.Range", offsets 12 to 23, while the node itself starts at
  // TypeOf.
  EXPECT_EQ(test->type_name_span.start, 12u);
  EXPECT_EQ(test->type_name_span.end, 23u);
  EXPECT_EQ(test->span.start, 0u);
  EXPECT_EQ(test->span.end, 23u);

  // A missing argument has no source text, so its span is all zeros rather than pointing at the
  // comma.
  e = parse_expression_text("f(, 1)");
  ASSERT_TRUE(e.has_value());
  const SourceSpan& missing = e->get_if<Call>()->arguments[0]->span();
  EXPECT_EQ(missing.start, 0u);
  EXPECT_EQ(missing.end, 0u);
  EXPECT_EQ(missing.line, 0u);
}

std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Concatenation by appending (GCC 12 misreports prepending to a temporary).
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

// Unlike parse_expression on a cursor, parse_whole_expression must use every token, so trailing
// tokens make it fail.
std::optional<Expression> parse_all(std::string_view text) {
  Lexed lexed = lex(text);
  return parse_whole_expression(lexed.tokens);
}

// A parenthesis counts as a level, so kMaxExpressionDepth - 1 pairs around x reach the limit
// exactly. One more pair makes the parse fail outright rather than clip the tree.
TEST(ExpressionParser, DepthIsBoundedAtTheLimit) {
  // n nested parentheses around x make a tree n + 1 deep.
  size_t n = kMaxExpressionDepth - 1;
  std::optional<Expression> e = parse_all(cat({repeat("(", n), "x", repeat(")", n)}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(expression_depth(*e), kMaxExpressionDepth);
  EXPECT_FALSE(parse_all(cat({repeat("(", n + 1), "x", repeat(")", n + 1)})).has_value());

  // An n-term chain is n deep.
  e = parse_all(cat({"x", repeat(" & x", kMaxExpressionDepth - 1)}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(expression_depth(*e), kMaxExpressionDepth);
  EXPECT_FALSE(parse_all(cat({"x", repeat(" & x", kMaxExpressionDepth)})).has_value());

  // Width is not depth: a call with many arguments stays two deep.
  e = parse_all(cat({"f(", repeat("1, ", 50'000), "1)"}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->get_if<Call>()->arguments.size(), 50'001u);
  EXPECT_EQ(expression_depth(*e), 2u);
}

// Each input nests 100,000 levels through a different construct: parentheses, &, Not, unary minus,
// calls, argument lists, member chains, chained calls, TypeOf, named arguments and unclosed
// parentheses. All must be rejected by the depth bound without overflowing the stack.
TEST(ExpressionParser, HostileNestingIsAbsentWithoutExhaustingTheStack) {
  const size_t n = 100'000;
  const std::string cases[] = {
      cat({repeat("(", n), "x", repeat(")", n)}),
      cat({"x", repeat(" & x", n)}),
      cat({repeat("Not ", n), "x"}),
      cat({repeat("-", n), "x"}),
      cat({repeat("f(", n), "x", repeat(")", n)}),
      cat({repeat("f(a, ", n), "x", repeat(")", n)}),
      cat({"x", repeat(".y", n)}),
      cat({"f", repeat("(1)", n)}),
      cat({repeat("TypeOf ", n), "x", repeat(" Is T", n)}),
      cat({repeat("f(n:=", n), "x", repeat(")", n)}),
      cat({repeat("(", n), "x"}),
  };
  for (const std::string& text : cases) {
    // Only the first 20 characters are printed, because each input runs to hundreds of kilobytes.
    EXPECT_FALSE(parse_all(text).has_value()) << text.substr(0, 20);
  }
}

TEST(ExpressionParser, TextParseRespectsTheTokenBudget) {
  // 2,000 arguments lex to 4,002 tokens; 2,100 to more than the budget, which
  // must not parse as if the first 4,096 tokens were the whole text.
  EXPECT_TRUE(parse_expression_text(cat({"f(", repeat("1, ", 1999), "1)"})).has_value());
  EXPECT_FALSE(parse_expression_text(cat({"f(", repeat("1, ", 2099), "1)"})).has_value());
  // "x" followed by 2,100 copies of " + 1" lexes to 4,201 tokens, which also exceeds the budget,
  // this time through an operator chain instead of an argument list.
  EXPECT_FALSE(parse_expression_text(cat({"x", repeat(" + 1", 2100)})).has_value());
}

// Alternating Prefix and Call wrappers build a 200,001-deep tree by hand. The test passes only if
// measuring, cloning and destroying both trees cope with that depth without exhausting the stack.
TEST(ExpressionTree, DeepTreesAreDestroyedClonedAndMeasuredWithoutRecursion) {
  // Far deeper than the parser would build: ownership must not care.
  const size_t n = 200'000;
  Expression root = Identifier{"x", {}};
  for (size_t i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      root = Prefix{"-", std::make_shared<Expression>(std::move(root)), {}};
    } else {
      Call call{std::make_shared<Expression>(std::move(root)), {}, {}};
      call.arguments.push_back(make_expression(Literal{"1", {}, LiteralKind::Number}));
      root = std::move(call);
    }
  }
  EXPECT_EQ(expression_depth(root), n + 1);
  Expression copy = clone_expression(root);
  EXPECT_EQ(expression_depth(copy), n + 1);
  // Steps three levels down the clone to check that its top keeps the alternating Call and Prefix
  // shape.
  const Expression* walk = &copy;
  for (int i = 0; i < 3; ++i) {
    if (auto* call = walk->get_if<Call>()) walk = call->callee.get();
    else walk = walk->get_if<Prefix>()->operand.get();
  }
  EXPECT_TRUE(walk->is<Call>() || walk->is<Prefix>());
}

// Replacing an argument in the copy must leave the original's rendering unchanged, so the clone
// shares no argument nodes with it.
TEST(ExpressionTree, CloneIsIndependent) {
  std::optional<Expression> e = parse_expression_text("f(a.b, n:=-1) + TypeOf o Is T");
  ASSERT_TRUE(e.has_value());
  Expression copy = clone_expression(*e);
  EXPECT_EQ(show(copy), show(*e));
  EXPECT_EQ(copy.span().end, e->span().end);
  copy.get_if<Infix>()->left->get_if<Call>()->arguments[0] = make_expression(Identifier{"z", {}});
  EXPECT_EQ(show(*e), "(f[a.b, n:=(- 1)] + (TypeOf o Is T))");
  EXPECT_EQ(show(copy), "(f[z, n:=(- 1)] + (TypeOf o Is T))");
}

// Rendering drops spaces around . and ! and inside parentheses, and puts one space after commas
// and colons. It keeps the space before a leading dot after With, in either case, and keeps
// doubled quotes inside strings as written.
TEST(TokensToText, RendersAsWritten) {
  struct Case {
    const char* source;
    const char* text;
  };
  const Case cases[] = {
      {"x = f( a , b )", "x = f(a, b)"},
      {"Debug . Print", "Debug.Print"},
      {"With .Item", "With .Item"},
      {"with .Item", "with .Item"},
      {"rs ! Field", "rs!Field"},
      {"s = \"say \"\"hi\"\"\"", "s = \"say \"\"hi\"\"\""},
      {"[My Name] = 1", "[My Name] = 1"},
      {"x = Replace(s, \"(\", \"\")", "x = Replace(s, \"(\", \"\")"},
      {"a:b", "a: b"},
      {"f ( ) . g", "f().g"},
  };
  for (const Case& c : cases) {
    Lexed lexed = lex(c.source);
    EXPECT_EQ(tokens_to_text(lexed.tokens), c.text) << c.source;
  }
  EXPECT_EQ(tokens_to_text({}), "");
}

// Commas inside parentheses or strings do not split. Empty text gives one empty piece, and a
// trailing or lone comma yields empty pieces. A stray closing parenthesis does not stop later
// commas from splitting.
TEST(SplitTopLevel, SplitsOnlyOutsideBrackets) {
  struct Case {
    const char* source;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a, (b, c), d", {"a", "(b, c)", "d"}},
      {"s, \",\"", {"s", "\",\""}},
      {"s, \"(\", x", {"s", "\"(\"", "x"}},
      {"", {""}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"a), b", {"a)", "b"}},
  };
  for (const Case& c : cases) {
    Lexed lexed = lex(c.source);
    std::vector<TokenSlice> pieces = split_top_level(lexed.tokens, ",");
    std::vector<std::string> texts;
    for (TokenSlice piece : pieces) texts.push_back(tokens_to_text(piece));
    EXPECT_EQ(texts, c.pieces) << c.source;
  }
}

// The four pieces are a named argument, an empty slot, a call with its own named argument, and a
// name with no value. The empty slot becomes a missing-argument placeholder. "Name:=" is rejected,
// and that one failure sinks the whole list, while the first three pieces alone succeed.
TEST(ParseArgument, PiecesBecomeArguments) {
  Lexed lexed = lex("x := 1 + 2, , f(a := 1), Name:=");
  std::vector<TokenSlice> pieces = split_top_level(lexed.tokens, ",");
  ASSERT_EQ(pieces.size(), 4u);
  std::optional<Expression> named = parse_argument(pieces[0]);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(show(*named), "x:=(1 + 2)");
  EXPECT_EQ(named->span().start, 0u);
  EXPECT_EQ(show(*parse_argument(pieces[1])), "<missing argument>");
  // The := inside the inner call belongs to that call.
  EXPECT_EQ(show(*parse_argument(pieces[2])), "f[a:=1]");
  EXPECT_FALSE(parse_argument(pieces[3]).has_value());
  EXPECT_FALSE(parse_argument_list(pieces).has_value());
  std::optional<std::vector<ExpressionPtr>> list =
      parse_argument_list(std::span<const TokenSlice>(pieces).first(3));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), 3u);
}

// Offsets 3 to 15 cover "  x + 1 \t" plus the three bytes of U+3000. The result "x + 1" shows that
// both ASCII whitespace and that ideographic space are trimmed. Spans that are reversed, run past
// the end or end inside a multibyte character give empty text.
TEST(StringHelpers, EscapeAndSourceText) {
  EXPECT_EQ(escape_string_literal("say \"hi\""), "say \"\"hi\"\"");
  EXPECT_EQ(escape_string_literal(""), "");

  std::string source = "y =  x + 1 \t\xE3\x80\x80z";  // U+3000 before z
  Expression e = Identifier{"x", SourceSpan{3, 15, 1, 4}};
  EXPECT_EQ(expression_source_text(source, e), "x + 1");
  e.span() = SourceSpan{0, source.size(), 1, 1};
  EXPECT_EQ(expression_source_text(source, e), source);
  e.span() = SourceSpan{5, 4, 1, 1};
  EXPECT_EQ(expression_source_text(source, e), "");
  e.span() = SourceSpan{0, source.size() + 1, 1, 1};
  EXPECT_EQ(expression_source_text(source, e), "");
  e.span() = SourceSpan{0, 14, 1, 1};  // ends inside U+3000
  EXPECT_EQ(expression_source_text(source, e), "");
}

// A walk keeps its first pending nodes in place and the rest on the heap;
// the visiting order must not change where one gives way to the other.
TEST(ExpressionWalk, PreorderKeepsSourceOrderBeyondThePendingNodesKeptInPlace) {
  // The counts lie just below, at and just above 32, plus one well beyond. Wherever the walk
  // switches from in-place to heap storage, callee and arguments must still come out in source
  // order.
  for (size_t count : {1u, 31u, 32u, 33u, 100u}) {
    std::string text = "f(g(x, y)";
    std::vector<std::string> expected = {"f", "g", "x", "y"};
    for (size_t i = 0; i < count; ++i) {
      text += ", a" + std::to_string(i);
      expected.push_back("a" + std::to_string(i));
    }
    text += ")";
    std::optional<Expression> e = parse_expression_text(text);
    ASSERT_TRUE(e.has_value()) << text;
    std::vector<std::string> names;
    visit_expression_preorder(*e, [&](const Expression& node) {
      if (const Identifier* id = node.get_if<Identifier>()) names.push_back(id->name);
      // Descend tells the walk to enter each node's children, so every identifier is reached.
      return ExpressionWalk::Descend;
    });
    EXPECT_EQ(names, expected) << count;
  }
}

}  // namespace
