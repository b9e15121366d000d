#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

char kind_letter(TokenKind kind) {
  switch (kind) {
    case TokenKind::Identifier: return 'I';
    case TokenKind::Number: return 'N';
    case TokenKind::String: return 'S';
    case TokenKind::Date: return 'D';
    case TokenKind::Symbol: return 'Y';
    case TokenKind::Newline: return 'L';
    case TokenKind::End: return 'E';
  }
  return '?';
}

// "I(a) Y(!) I(b) E()": kinds and texts, newline text shown as \n.
std::string describe(const LexResult& r) {
  std::string out;
  for (const Token& t : r.tokens) {
    if (!out.empty()) out += ' ';
    out += kind_letter(t.kind);
    if (t.bracketed) out += '[';
    out += '(';
    out += t.kind == TokenKind::Newline ? std::string("\\n") : std::string(t.text);
    out += ')';
  }
  return out;
}

// "text@line:column" per token.
std::string positions(const LexResult& r) {
  std::string out;
  for (const Token& t : r.tokens) {
    if (!out.empty()) out += ' ';
    out += std::to_string(t.start) + "-" + std::to_string(t.end) + "@" + std::to_string(t.line) +
           ":" + std::to_string(t.column);
  }
  return out;
}

constexpr uint64_t kBig = 4'000'000;

TEST(Lexer, EmptyTextGivesOneEndTokenAtLineOneColumnOne) {
  LexResult r = tokenize("", kBig);
  ASSERT_EQ(r.tokens.size(), 1u);
  const Token& t = r.tokens[0];
  EXPECT_EQ(t.kind, TokenKind::End);
  EXPECT_EQ(t.text, "");
  EXPECT_EQ(t.start, 0u);
  EXPECT_EQ(t.end, 0u);
  EXPECT_EQ(t.line, 1u);
  EXPECT_EQ(t.column, 1u);
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(Lexer, TokenKindsAndTexts) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      // Bang member access against a type character.
      {"rs!Field", "I(rs) Y(!) I(Field) E()"},
      {"rs![My Field]", "I(rs) Y(!) I[(My Field) E()"},
      {"x! = 1", "I(x!) Y(=) N(1) E()"},
      {"x!1", "I(x!) N(1) E()"},
      {"a$b n%", "I(a$) I(b) I(n%) E()"},
      // Caret: type character in declarations and before operators, else power.
      {"y = x^2", "I(y) Y(=) I(x) Y(^) N(2) E()"},
      {"Dim a^ As LongLong", "I(Dim) I(a^) I(As) I(LongLong) E()"},
      {"Dim n^", "I(Dim) I(n^) E()"},
      {"Dim a^(3)", "I(Dim) I(a^) Y(() N(3) Y()) E()"},
      {"y = x^ + 1", "I(y) Y(=) I(x^) Y(+) N(1) E()"},
      {"y = 2^(3)", "I(y) Y(=) N(2) Y(^) Y(() N(3) Y()) E()"},
      {"y = f^()", "I(y) Y(=) I(f^) Y(() Y()) E()"},
      {"y = x^ As", "I(y) Y(=) I(x) Y(^) I(As) E()"},
      {"y = 1.5^2", "I(y) Y(=) N(1.5) Y(^) N(2) E()"},
      // A number's caret before a word that only follows an operand.
      {"x = 5^ Mod 1", "I(x) Y(=) N(5^) I(Mod) N(1) E()"},
      {"x = 5^ AND 1", "I(x) Y(=) N(5^) I(AND) N(1) E()"},
      {"If n = 5^\tThen", "I(If) I(n) Y(=) N(5^) I(Then) E()"},
      {"x = 5^ y", "I(x) Y(=) N(5) Y(^) I(y) E()"},
      {"x = 5^ Module", "I(x) Y(=) N(5) Y(^) I(Module) E()"},
      {"x = 5^Mod", "I(x) Y(=) N(5) Y(^) I(Mod) E()"},
      {"x = 1.5^ Mod 1", "I(x) Y(=) N(1.5) Y(^) I(Mod) N(1) E()"},
      // Dates: the look-ahead takes everything up to the next `#` on the line.
      {"Print #1, x: Close #1", "I(Print) D(#1, x: Close #) N(1) E()"},
      {"d = #12/31/99#", "I(d) Y(=) D(#12/31/99#) E()"},
      {"Open f For Input As #1", "I(Open) I(f) I(For) I(Input) I(As) Y(#) N(1) E()"},
      {"Put #1\n#", "I(Put) Y(#) N(1) L(\\n) Y(#) E()"},
      // Strings.
      {"s = \"a\"\"b\"", "I(s) Y(=) S(a\"b) E()"},
      {"s = \"\"\"\"", "I(s) Y(=) S(\") E()"},
      {"s = \"\"", "I(s) Y(=) S() E()"},
      // Numbers.
      {"&HFF& &o17 &H", "N(&HFF&) N(&o17) Y(&) I(H) E()"},
      {"&O8", "Y(&) I(O8) E()"},
      {"1. .5.3 1.2.3", "N(1.) N(.5.3) N(1.2) N(.3) E()"},
      {"1E 1e5 2D-3# 3@ 4$", "N(1) I(E) N(1e5) N(2D-3#) N(3@) N(4) Y($) E()"},
      // Symbols: the two-character operators only.
      {"a:=b<=c<>d=>e>=f><g=<h", "I(a) Y(:=) I(b) Y(<=) I(c) Y(<>) I(d) Y(=>) I(e) Y(>=) I(f) "
                                 "Y(>) Y(<) I(g) Y(=) Y(<) I(h) E()"},
      {"\f\v", "Y(\f) Y(\v) E()"},
      // Bracketed names.
      {"[My Name]", "I[(My Name) E()"},
      {"[abc\nx", "I[(abc) L(\\n) I(x) E()"},
      // Rem only at statement start.
      {"Rem note\nx", "L(\\n) I(x) E()"},
      {"x = 1: rem note", "I(x) Y(=) N(1) Y(:) E()"},
      {"Remark = 1", "I(Remark) Y(=) N(1) E()"},
      {"10 Rem x", "N(10) I(Rem) I(x) E()"},
      {"a 'note\nb", "I(a) L(\\n) I(b) E()"},
      // Non-ASCII: names include every non-white-space character.
      {"\xC3\x84x\xC2\xA0y\xE3\x80\x80z", "I(\xC3\x84x) I(y) I(z) E()"},
      {"a\xE2\x80\xA8" "b", "I(a\xE2\x80\xA8" "b) E()"},
      {"\xFF\xFE", "I(\xFF\xFE) E()"},
  };
  for (const Case& c : cases) {
    LexResult r = tokenize(c.text, kBig);
    EXPECT_EQ(describe(r), c.expected) << c.text;
  }
}

TEST(Lexer, SpansLinesAndColumns) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      // The newline spans the line feed only; CR counts one column.
      {"a\r\nb", "0-1@1:1 2-3@1:3 3-4@2:1 4-4@2:2"},
      // A string's column advances per character: a doubled quote counts two.
      {"s = \"a\"\"b\" x", "0-1@1:1 2-3@1:3 4-10@1:5 11-12@1:12 12-12@1:13"},
      // Names count characters, bracketed names and dates count bytes.
      {"\xC3\xA9t\xC3\xA9 x", "0-5@1:1 6-7@1:5 7-7@1:6"},
      {"[\xC3\xA9] x", "0-4@1:1 5-6@1:6 6-6@1:7"},
      // A continuation joins lines without a newline token.
      {"x = 1 _\r\n  + 2", "0-1@1:1 2-3@1:3 4-5@1:5 11-12@2:3 13-14@2:5 14-14@2:6"},
      {"x = 1 _\n+ 2", "0-1@1:1 2-3@1:3 4-5@1:5 8-9@2:1 10-11@2:3 11-11@2:4"},
      {"x = 1\xE3\x80\x80_\n2", "0-1@1:1 2-3@1:3 4-5@1:5 10-11@2:1 11-11@2:2"},
  };
  for (const Case& c : cases) {
    LexResult r = tokenize(c.text, kBig);
    EXPECT_EQ(positions(r), c.expected) << c.text;
  }
}

TEST(Lexer, CommentsContinueOverLineContinuations) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      {"Private P As Boolean 'note that runs _\n    of fields per records\nx",
       "I(Private) I(P) I(As) I(Boolean) L(\\n) I(x) E()"},
      {"' a _\r\nb c\r\nd", "L(\\n) I(d) E()"},
      {"Rem a _\nb\nc", "L(\\n) I(c) E()"},
      {"x: rem _\nb\nc", "I(x) Y(:) L(\\n) I(c) E()"},
      {"' a _\n' b _\nc\nd", "L(\\n) I(d) E()"},
      {"' a _\rb\rc", "L(\\n) I(c) E()"},
      {"' a _", "E()"},
      // The continuation rule of code lines: white space, `_`, line break.
      {"' a_\nb", "L(\\n) I(b) E()"},
      {"'_\nb", "L(\\n) I(b) E()"},
      {"' a _ \nb", "L(\\n) I(b) E()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(tokenize(c.text, kBig)), c.expected) << c.text;
  }
  // Lines and columns go on from the continued line.
  EXPECT_EQ(positions(tokenize("' a _\nbb x\ny", kBig)), "10-11@2:5 11-12@3:1 12-12@3:2");
}

TEST(Lexer, UnderscoreNotDirectlyBeforeTheLineBreakIsAName) {
  EXPECT_EQ(describe(tokenize("x _ \ny", kBig)), "I(x) I(_) L(\\n) I(y) E()");
  EXPECT_EQ(describe(tokenize("x_\ny", kBig)), "I(x_) L(\\n) I(y) E()");
}

TEST(Lexer, UnterminatedStringIsReportedAndKept) {
  LexResult r = tokenize("s = \"abc", kBig);
  EXPECT_EQ(describe(r), "I(s) Y(=) S(abc) E()");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].message, "unterminated string literal");
  EXPECT_EQ(r.diagnostics[0].start, 4u);
  EXPECT_EQ(r.diagnostics[0].end, 8u);
  EXPECT_EQ(r.diagnostics[0].column, 5u);

  // The line feed ends it and still becomes a newline token.
  LexResult r2 = tokenize("\"a\"\"b\nc", kBig);
  EXPECT_EQ(describe(r2), "S(a\"b) L(\\n) I(c) E()");
  ASSERT_EQ(r2.diagnostics.size(), 1u);
  EXPECT_EQ(r2.diagnostics[0].end, 5u);
}

TEST(Lexer, LoneCarriageReturnEndsTheLineEverywhere) {
  struct Case { const char* text; const char* expected; size_t diagnostics; };
  const Case cases[] = {
      {"a\rb", "I(a) L(\\n) I(b) E()", 0},
      {"' note\rx = 1", "L(\\n) I(x) Y(=) N(1) E()", 0},
      {"Rem note\rx", "L(\\n) I(x) E()", 0},
      {"s = \"ab\rx", "I(s) Y(=) S(ab) L(\\n) I(x) E()", 1},
      {"Print #1, x\rClose #1", "I(Print) Y(#) N(1) Y(,) I(x) L(\\n) I(Close) Y(#) N(1) E()", 0},
      {"[ab\rx]", "I[(ab) L(\\n) I(x) Y(]) E()", 0},
      {"x = 1 _\ry", "I(x) Y(=) N(1) I(y) E()", 0},
      {"x\r_\ny", "I(x) L(\\n) I(_) L(\\n) I(y) E()", 0},
      // A carriage return before a line feed stays part of an unclosed string.
      {"s = \"ab\r\nx", "I(s) Y(=) S(ab\r) L(\\n) I(x) E()", 1},
      // The caret test reads the physical line from after the lone CR.
      {"x = 1\rDim a^ As LongLong", "I(x) Y(=) N(1) L(\\n) I(Dim) I(a^) I(As) I(LongLong) E()", 0},
  };
  for (const Case& c : cases) {
    LexResult r = tokenize(c.text, kBig);
    EXPECT_EQ(describe(r), c.expected) << c.text;
    EXPECT_EQ(r.diagnostics.size(), c.diagnostics) << c.text;
  }
  // Lines are counted across lone carriage returns.
  LexResult r = tokenize("' a\r' b\rz", kBig);
  ASSERT_EQ(r.tokens.size(), 4u);
  EXPECT_EQ(r.tokens[2].line, 3u);
  EXPECT_EQ(r.tokens[2].column, 1u);
}

TEST(Lexer, TokenBudgetStopsAfterTheTokenThatReachesIt) {
  LexResult r = tokenize("a b c d e", 4);
  EXPECT_EQ(describe(r), "I(a) I(b) I(c) I(d) E()");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].message, "token limit exceeded");
  EXPECT_EQ(r.diagnostics[0].start, 7u);
  EXPECT_EQ(r.diagnostics[0].end, 7u);
  EXPECT_EQ(r.tokens.back().start, 9u);
  EXPECT_EQ(r.tokens.back().end, 9u);

  // Reached exactly by the last token of the text: still reported.
  EXPECT_EQ(tokenize("a b c d", 4).diagnostics.size(), 1u);
  EXPECT_TRUE(tokenize("a b c d", 5).diagnostics.empty());
  // Newline tokens count, but are never compared when appended.
  EXPECT_EQ(describe(tokenize("a\n\n\nb c", 3)), "I(a) L(\\n) L(\\n) L(\\n) I(b) E()");
  EXPECT_EQ(describe(tokenize("a\n\n", 3)), "I(a) L(\\n) L(\\n) E()");
}

TEST(Lexer, ListBoundStopsLineBreaksTooWithoutADiagnostic) {
  // More than three tokens listed: the end token follows at once; the text's
  // own budget, which newline tokens never reach, is not what stopped it.
  LexResult lines = tokenize("\n\n\r\n\n\n\n", 100, 3);
  EXPECT_EQ(describe(lines), "L(\\n) L(\\n) L(\\n) L(\\n) E()");
  EXPECT_TRUE(lines.diagnostics.empty());
  EXPECT_EQ(lines.tokens.back().start, 7u);  // the text length, as always
  EXPECT_EQ(describe(tokenize("a b c d", 100, 3)), "I(a) I(b) I(c) I(d) E()");
  // A list of exactly the bound is complete.
  EXPECT_EQ(describe(tokenize("a\nb", 100, 3)), "I(a) L(\\n) I(b) E()");
  // The budget of the text still reports when it is reached first.
  EXPECT_EQ(tokenize("a b c d e", 2, 3).diagnostics.size(), 1u);
}

TEST(Lexer, StringTextsSurviveMovingTheResult) {
  std::string source = "x = \"say \"\"hi\"\"\": y = \"plain\"";
  LexResult moved;
  {
    LexResult r = tokenize(source, kBig);
    moved = std::move(r);
  }
  EXPECT_EQ(moved.tokens[2].text, "say \"hi\"");
  EXPECT_EQ(moved.tokens[6].text, "plain");
  EXPECT_EQ(moved.tokens[6].text.data(), source.data() + 23);  // a view, not a copy
}

TEST(Lexer, LineOfHashesPairsThemIntoDates) {
  std::string text(100'001, '#');
  LexResult r = tokenize(text, kBig);
  ASSERT_EQ(r.tokens.size(), 50'002u);
  EXPECT_EQ(r.tokens[0].text, "##");
  EXPECT_EQ(r.tokens[0].kind, TokenKind::Date);
  EXPECT_EQ(r.tokens[50'000].kind, TokenKind::Symbol);
  EXPECT_EQ(r.tokens[50'000].column, 100'001u);
}

TEST(Lexer, ArbitraryBytesGiveWellFormedTokenLists) {
  // Short texts over the characters that steer the lexer, plus invalid UTF-8.
  static const std::string kPieces[] = {
      "a", "Rem", " ", "\t", "\r", "\n", "\r\n", "_", "'", "\"", "\"\"", "#", "!", "^",
      "&H", "&O", "1", ".", "E", "[", "]", ":", "=", "<", ">", "(", ")", "As", "Dim ",
      "\xC2\xA0", "\xE3\x80\x80", "\xC3\xA9", "\xFF", "\xE2\x80", "\x0c"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 20'000; ++round) {
    std::string text;
    for (int k = length(rng); k > 0; --k) text += kPieces[piece(rng)];
    uint64_t budget = round % 3 == 0 ? 3 : kBig;
    LexResult r = tokenize(text, budget);
    ASSERT_FALSE(r.tokens.empty());
    const Token& end = r.tokens.back();
    ASSERT_EQ(end.kind, TokenKind::End) << text;
    ASSERT_EQ(end.start, text.size());
    uint64_t previous_end = 0;
    uint32_t previous_line = 1;
    for (size_t i = 0; i + 1 < r.tokens.size(); ++i) {
      const Token& t = r.tokens[i];
      ASSERT_NE(t.kind, TokenKind::End) << text;
      ASSERT_LE(previous_end, t.start) << text;
      ASSERT_LT(t.start, t.end) << text;
      ASSERT_LE(t.end, text.size()) << text;
      ASSERT_GE(t.line, previous_line) << text;
      ASSERT_GE(t.column, 1u) << text;
      if (t.kind != TokenKind::Newline && t.kind != TokenKind::String && !t.bracketed) {
        ASSERT_EQ(t.text, std::string_view(text).substr(t.start, t.end - t.start)) << text;
      }
      previous_end = t.end;
      previous_line = t.line;
    }
  }
}

TEST(Diagnostic, TokenSpanCoversFirstToLastTokenOfTheLine) {
  const char* text = "  Option Base 2\n";
  LexResult lexed = tokenize(text, 4'000'000);
  ASSERT_GE(lexed.tokens.size(), 3u);
  std::span<const Token> line(lexed.tokens.data(), 3);
  Diagnostic d = make_token_span_diagnostic("VBA1234", "bad option", "Module1", line);
  EXPECT_EQ(d.code, "VBA1234");
  EXPECT_EQ(d.message, "bad option");
  EXPECT_EQ(d.source, "Module1");
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.start, 2u);   // "Option"
  EXPECT_EQ(d.end, 15u);    // after "2"
  EXPECT_EQ(d.line, 1u);
  EXPECT_EQ(d.column, 3u);
}

TEST(Diagnostic, EmptyTokenRangeHasTheAllZeroSpan) {
  SourceSpan span = token_range_span(std::span<const Token>());
  EXPECT_EQ(span.start, 0u);
  EXPECT_EQ(span.end, 0u);
  EXPECT_EQ(span.line, 0u);
  EXPECT_EQ(span.column, 0u);
}

}  // namespace
