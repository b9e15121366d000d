#pragma once
// Where a construct stands in its source unit, and the findings reported about
// the analysed code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/kind_text.h"


struct SourceSpan {
  uint64_t start = 0;  // byte offset of the first byte
  uint64_t end = 0;    // one past the last byte
  uint32_t line = 0;   // from 1, as the lexer counts lines
  uint32_t column = 0; // from 1, as the lexer counts columns
};

enum class Severity : uint8_t { Note = 0, Warning = 1, Error = 2 };

// "note", "warning" or "error".
std::string_view severity_text(Severity severity);

struct Diagnostic {
  std::string message;
  std::string source;  // the unit or module under examination
  KindText code;       // "VBA" and four digits
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  Severity severity = Severity::Error;
};

Diagnostic make_diagnostic(KindText code, Severity severity, std::string message,
                           std::string_view source, const SourceSpan& span);
