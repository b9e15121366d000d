#pragma once
// The VBA lexer: one forward pass over UTF-8 text that never fails.

#include <cstdint>
#include <forward_list>
#include <span>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/utf8.h"

enum class TokenKind : uint8_t {
  Identifier = 0,
  Number = 1,
  String = 2,
  Date = 3,
  Symbol = 4,
  Newline = 5,
  End = 6,
};

// A token's text is a view: into the text given to `tokenize` for most tokens,
// into static storage for newline and end tokens, and into the owning
// LexResult for string literals whose doubled quotes were collapsed. Tokens
// stay valid while both the source text and the LexResult live.
struct Token {
  std::string_view text;
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  bool bracketed = false;
  TokenKind kind = TokenKind::End;
};

struct LexDiagnostic {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  std::string message;  // "unterminated string literal" or "token limit exceeded"
};

struct LexResult {
  std::vector<Token> tokens;  // never empty; ends with exactly one end token
  std::vector<LexDiagnostic> diagnostics;
  // Texts that differ from the source (collapsed string literals). Nodes of a
  // forward_list never move, so moving the result keeps the views valid.
  std::forward_list<std::string> owned_texts;

  LexResult() = default;
  LexResult(LexResult&&) = default;
  LexResult& operator=(LexResult&&) = default;
  LexResult(const LexResult&) = delete;
  LexResult& operator=(const LexResult&) = delete;
};

// A line feed or a lone carriage return ends a line, and with it any comment,
// string, date or bracketed name still open on it. Never fails.
//
// `max_tokens` is the budget of the text's tokens: newline tokens are not
// compared with it when appended, and reaching it stops the lexer with the
// diagnostic "token limit exceeded". `max_listed` bounds the list as a whole,
// newline tokens included: once the list holds more than that many tokens,
// the lexer appends the end token and stops without a diagnostic. A caller
// that refuses any text of more tokens than a bound passes that bound, so a
// text of nothing but line breaks costs no more memory than its refusal
// needs.
LexResult tokenize(std::string_view text, uint64_t max_tokens,
                   uint64_t max_listed = std::numeric_limits<uint64_t>::max());

bool is_vba_whitespace(uint32_t code_point);
// The rest of `text` after its leading VBA white space.
std::string_view skip_vba_whitespace(std::string_view text);
bool line_starts_with_declaration_keyword(std::string_view text, size_t position);
bool type_character_ends_identifier(std::string_view text, size_t position, bool in_declaration);

// The span of a range of tokens: the smaller start and the larger end of the
// first and the last token, with the first token's line and column. An empty
// range gives the all-zero span.
SourceSpan token_range_span(std::span<const Token> tokens);
SourceSpan token_range_span(const Token& first, const Token& last);

// An error diagnostic spanning `tokens` (non-empty, all of one line).
Diagnostic make_token_span_diagnostic(KindText code, std::string message,
                                      std::string_view source, std::span<const Token> tokens);
