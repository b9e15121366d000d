/*
 * Checks the diagnostic helpers on tokens lexed from one short line, on an empty range, and on the
 * three severity texts.
 */
#include "diagnostic.h"

#include <gtest/gtest.h>

#include "lexer.h"

namespace {

TEST(Diagnostic, TokenSpanCoversFirstToLastTokenOfTheLine) {
  const char* text = "  Option Base 2\n";
  LexResult lexed = tokenize(text, 4'000'000);
  ASSERT_GE(lexed.tokens.size(), 3u);
  // Takes the first three tokens, Option, Base and 2, leaving out the line break.
  std::span<const Token> line(lexed.tokens.data(), 3);
  Diagnostic d = make_token_span_diagnostic("VBA1234", "bad option", "Module1", line);
  EXPECT_EQ(d.code, "VBA1234");
  EXPECT_EQ(d.message, "bad option");
  EXPECT_EQ(d.source, "Module1");
  EXPECT_EQ(d.severity, Severity::Error);
  // The two leading spaces put "Option" at offset 2, which is column 3 counted from one.
  EXPECT_EQ(d.start, 2u);   // "Option"
  // The text before the line break is 15 bytes, so the end is one past "2" at offset 14.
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

TEST(Diagnostic, SeverityTexts) {
  EXPECT_EQ(severity_text(Severity::Note), "note");
  EXPECT_EQ(severity_text(Severity::Warning), "warning");
  EXPECT_EQ(severity_text(Severity::Error), "error");
}

}  // namespace
