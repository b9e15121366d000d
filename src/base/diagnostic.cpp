#include "base/diagnostic.h"


std::string_view severity_text(Severity severity) {
  switch (severity) {
    case Severity::Note: return "note";
    case Severity::Warning: return "warning";
    case Severity::Error: return "error";
  }
  return "error";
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
