/*
 * Builds Diagnostic records. It gives the text of a severity, a span that covers a token range,
 * and a diagnostic filled from a code, severity, message, source name and span; the token-range
 * form joins the last two at Error severity.
 */
#include "diagnostic.h"

#include <algorithm>

#include "lexer.h"

std::string_view severity_text(Severity severity) {
  switch (severity) {
    case Severity::Note: return "note";
    case Severity::Warning: return "warning";
    case Severity::Error: return "error";
  }
  // Reached only by a value outside the three named severities.
  return "error";
}

SourceSpan token_range_span(const Token& first, const Token& last) {
  SourceSpan span;
  // Min and max let the span cover both tokens whichever comes first; the line and column come
  // from `first` alone.
  span.start = std::min(first.start, last.start);
  span.end = std::max(first.end, last.end);
  span.line = first.line;
  span.column = first.column;
  return span;
}

SourceSpan token_range_span(std::span<const Token> tokens) {
  // An empty range gives the default SourceSpan, which the tests show is all zero.
  if (tokens.empty()) return SourceSpan{};
  return token_range_span(tokens.front(), tokens.back());
}

Diagnostic make_diagnostic(KindText code, Severity severity, std::string message,
                           std::string_view source, const SourceSpan& span) {
  Diagnostic d;
  d.message = std::move(message);
  d.source = std::string(source);
  d.code = code;
  d.start = span.start;
  d.end = span.end;
  d.line = span.line;
  d.column = span.column;
  d.severity = severity;
  return d;
}

Diagnostic make_token_span_diagnostic(KindText code, std::string message,
                                      std::string_view source, std::span<const Token> tokens) {
  return make_diagnostic(code, Severity::Error, std::move(message), source,
                         token_range_span(tokens));
}
