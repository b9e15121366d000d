#pragma once
// Test helpers around the syntax records: lexes a snippet into the tokens the
// parsers take, renders expression trees compactly so a case can state the
// whole tree it expects, and builds declarations by hand. Included only by
// tests.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parser.h"

namespace test_parser {

// The tokens of `text` without newline and end tokens.
// Tokens view their text, so the text is kept beside them.
struct Lexed {
  std::unique_ptr<std::string> text;
  LexResult result;
  std::vector<Token> tokens;
};

inline Lexed lex(std::string_view text) {
  auto owned = std::make_unique<std::string>(text);
  LexResult result = tokenize(*owned, 10'000'000);
  Lexed lexed{std::move(owned), std::move(result), {}};
  for (const Token& t : lexed.result.tokens) {
    if (t.kind != TokenKind::Newline && t.kind != TokenKind::End) lexed.tokens.push_back(t);
  }
  return lexed;
}

// A compact rendering of a tree: infix and prefix in parentheses, calls with
// brackets, placeholders in angle brackets, parenthesised groups as p(...).
inline void show_into(const Expression& e, std::string& out) {
  if (auto* n = e.get_if<Identifier>()) {
    out += n->name;
  } else if (auto* n = e.get_if<Literal>()) {
    if (n->kind == LiteralKind::String) {
      out += '"';
      out += n->text;
      out += '"';
    } else {
      out += n->text;
    }
  } else if (auto* n = e.get_if<Prefix>()) {
    out += '(';
    out += n->op;
    out += ' ';
    show_into(*n->operand, out);
    out += ')';
  } else if (auto* n = e.get_if<Infix>()) {
    out += '(';
    show_into(*n->left, out);
    out += ' ';
    out += n->op;
    out += ' ';
    show_into(*n->right, out);
    out += ')';
  } else if (auto* n = e.get_if<Member>()) {
    show_into(*n->object, out);
    out += n->is_bang ? '!' : '.';
    out += n->name;
  } else if (auto* n = e.get_if<Call>()) {
    show_into(*n->callee, out);
    out += '[';
    for (size_t i = 0; i < n->arguments.size(); ++i) {
      if (i) out += ", ";
      show_into(*n->arguments[i], out);
    }
    out += ']';
  } else if (auto* n = e.get_if<NamedArgument>()) {
    out += n->name;
    out += ":=";
    show_into(*n->value, out);
  } else if (auto* n = e.get_if<TypeTest>()) {
    out += "(TypeOf ";
    show_into(*n->operand, out);
    out += " Is ";
    out += n->type_name;
    out += ')';
  } else if (auto* n = e.get_if<Parenthesized>()) {
    out += "p(";
    show_into(*n->inner, out);
    out += ')';
  } else if (auto* n = e.get_if<Placeholder>()) {
    out += '<';
    out += n->text;
    out += '>';
  }
}

inline Declaration make_declaration(std::string name, KindText kind,
                                    std::string visibility = "Public",
                                    std::optional<std::string> type = std::nullopt) {
  Declaration d;
  d.name = std::move(name);
  d.kind = kind;
  d.visibility = std::move(visibility);
  d.type = std::move(type);
  return d;
}

}  // namespace test_parser
