#include "syntax/label_key.h"

#include "base/identifier.h"
#include "syntax/vba_date.h"

std::string label_key(std::string_view text) {
  text = trim_unicode_space(text);
  // Only the colons at the very end go: white space they uncover stays, and
  // a colon before a type character («Foo:$») is part of the name.
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  if (text.empty()) return "name:";

  bool digits_only = true;
  for (char c : text) digits_only = digits_only && c >= '0' && c <= '9';
  if (digits_only) {
    // Compared as digit text, never as a number, so no label overflows.
    const size_t first_significant = text.find_first_not_of('0');
    if (first_significant == std::string_view::npos) return "line:0";
    return "line:" + std::string(text.substr(first_significant));
  }
  return "name:" + ascii_identifier_key(text);
}

void collect_label_keys(const std::vector<Statement>& statements, LabelKeySet& keys) {
  visit_statements_preorder(statements, [&](const Statement& statement) {
    if (statement.kind == StatementKind::kLabel && statement.expression) {
      keys.insert(label_key(*statement.expression));
    }
    return StatementWalk::Descend;
  });
}
