#pragma once
// The On Error and Resume statements of a project, each with what it does to
// the error-handling state and whether the label it names exists in its
// procedure. Read from the statement tree alone: which of them run, and in
// which state, is the flow graph's error-handling model.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/kind_text.h"
#include "syntax/label_key.h"
#include "syntax/parser.h"

// The ErrorPolicy texts.
struct ErrorPolicy {
  // On Error Resume Next, and Resume Next.
  static constexpr std::string_view kResumeNext = "resume_next";
  static constexpr std::string_view kDisable = "disable";                      // On Error GoTo 0
  static constexpr std::string_view kClearActiveError = "clear_active_error";  // On Error GoTo -1
  static constexpr std::string_view kGoToLabel = "goto_label";          // On Error GoTo label
  static constexpr std::string_view kUnknownPolicy = "unknown_policy";  // any other On Error
  static constexpr std::string_view kRetryFault = "retry_fault";        // Resume, Resume 0
  static constexpr std::string_view kResumeLabel = "resume_label";      // any other Resume
};

struct ErrorHandlingStatement {
  std::string module;
  std::string procedure;
  KindText operation;                 // an ErrorPolicy text
  std::optional<std::string> target;  // the label named, trailing ":" removed, as written
  std::optional<bool> target_resolved;  // present exactly with a target
  bool path_state_verified = false;     // never proven here
  SourceSpan span;
};

// Appends one record per On Error and Resume statement of `statements`
// (searched through every nested block, in pre-order), resolving label
// targets against `label_keys`, the procedure's label keys.
void classify_error_statements(std::string_view module_name, std::string_view procedure_name,
                               const std::vector<Statement>& statements,
                               const LabelKeySet& label_keys,
                               std::vector<ErrorHandlingStatement>& out);
