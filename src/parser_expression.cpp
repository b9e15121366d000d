/*
 * Expression helpers: span access through the node variant, plus parsing, splitting and text
 * routines. Most return nullopt, empty or fixed results; cloning always yields a Placeholder. The
 * token checks and slice_span give real answers built on Token fields and token_range_span.
 */
#include "parser.h"

Expression::~Expression() = default;

const SourceSpan& Expression::span() const {
  // The visitor returns a reference to the span member of whichever alternative node holds, so
  // every alternative must have a member named span.
  return std::visit([](const auto& n) -> const SourceSpan& { return n.span; }, node);
}
SourceSpan& Expression::span() {
  return std::visit([](auto& n) -> SourceSpan& { return n.span; }, node);
}

Expression clone_expression(const Expression& expression) {
  (void)expression;
  return Placeholder{};
}
size_t expression_depth(const Expression&) { return 1; }
std::optional<Expression> parse_expression(TokenCursor&, unsigned) { return std::nullopt; }
std::optional<Expression> parse_expression_text(std::string_view) { return std::nullopt; }
std::optional<Expression> parse_whole_expression(TokenSlice) { return std::nullopt; }
// The whole slice comes back as the only part, whatever separator is given.
std::vector<TokenSlice> split_top_level(TokenSlice tokens, std::string_view) { return {tokens}; }
std::optional<Expression> parse_argument(TokenSlice) { return std::nullopt; }
std::optional<std::vector<ExpressionPtr>> parse_argument_list(std::span<const TokenSlice>) {
  return std::nullopt;
}
std::string tokens_to_text(TokenSlice) { return {}; }
std::string escape_string_literal(std::string_view text) { return std::string(text); }
std::string expression_source_text(std::string_view, const Expression&) { return {}; }
bool token_is_symbol(const Token& token, std::string_view text) {
  // Both kind and text must match, so a non-symbol token whose text equals the given text gives
  // false.
  return token.kind == TokenKind::Symbol && token.text == text;
}
bool token_is_keyword(const Token&, std::string_view) { return false; }
int token_bracket_delta(const Token&) { return 0; }
bool token_is_line_number(const Token&) { return false; }
SourceSpan slice_span(TokenSlice tokens) { return token_range_span(tokens); }
std::optional<JumpKeywordMatch> jump_keyword_at(TokenSlice, size_t) { return std::nullopt; }
std::optional<size_t> find_assignment_equals(TokenSlice) { return std::nullopt; }
