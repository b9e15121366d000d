// On Error and Resume statements read from their text. On Error forms are
// recognised by their leading words, so whatever follows them does not change
// the policy; Resume forms must match the whole statement.

#include "flow/error_handling.h"

#include "base/identifier.h"
#include "flow/flow.h"

namespace {

struct Classified {
  KindText operation;
  std::optional<std::string_view> target;  // absent with no label word
};

Classified policy(KindText operation) { return Classified{operation, std::nullopt}; }

// The label word, when there is one, without its trailing colons (which may
// leave it empty).
Classified jump(KindText operation, std::string_view word) {
  if (word.empty()) return policy(operation);
  return Classified{operation, without_trailing_colons(word)};
}

Classified classify_on_error(std::string_view text, std::string_view lower) {
  if (lower.starts_with("on error resume next")) return policy(ErrorPolicy::kResumeNext);
  if (lower.starts_with("on error goto 0")) return policy(ErrorPolicy::kDisable);
  // Statement texts are written from tokens, so -1 arrives as "- 1".
  if (lower.starts_with("on error goto -1") || lower.starts_with("on error goto - 1")) {
    return policy(ErrorPolicy::kClearActiveError);
  }
  if (lower.starts_with("on error goto ")) {
    return jump(ErrorPolicy::kGoToLabel, nth_word(text, 4));
  }
  return policy(ErrorPolicy::kUnknownPolicy);
}

Classified classify_resume(std::string_view text, std::string_view lower) {
  if (lower == "resume" || lower == "resume 0") return policy(ErrorPolicy::kRetryFault);
  if (lower == "resume next") return policy(ErrorPolicy::kResumeNext);
  return jump(ErrorPolicy::kResumeLabel, nth_word(text, 2));
}

}  // namespace

void classify_error_statements(std::string_view module_name, std::string_view procedure_name,
                               const std::vector<Statement>& statements,
                               const LabelKeySet& label_keys,
                               std::vector<ErrorHandlingStatement>& out) {
  visit_statements_preorder(statements, [&](const Statement& statement) {
    const bool on_error = statement.kind == StatementKind::kOnError;
    if (!on_error && statement.kind != StatementKind::kResume) return StatementWalk::Descend;
    const std::string_view text =
        statement.expression ? std::string_view(*statement.expression) : std::string_view();
    const std::string lower = ascii_lowercase(text);
    const Classified c = on_error ? classify_on_error(text, lower) : classify_resume(text, lower);
    ErrorHandlingStatement record{std::string(module_name), std::string(procedure_name),
                                  c.operation, std::nullopt, std::nullopt, false,
                                  statement.span};
    if (c.target) {
      record.target = std::string(*c.target);
      record.target_resolved = label_keys.count(label_key(*c.target)) != 0;
    }
    out.push_back(std::move(record));
    return StatementWalk::SkipChildren;
  });
}
