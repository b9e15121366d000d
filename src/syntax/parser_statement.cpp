// Simple statements: line labels, classification into the statement kinds,
// call building, and the children of Erase, ReDim, jumps and local
// declarations.

#include <algorithm>

#include "base/identifier.h"
#include "syntax/parser.h"

bool is_statement_kind(std::string_view text) {
  return std::find(kStatementKinds.begin(), kStatementKinds.end(), text) != kStatementKinds.end();
}

namespace {

bool is_member_operator(const Token& t) { return token_is_symbol(t, ".") || token_is_symbol(t, "!"); }

// A jump target: a name or a line number.
bool is_jump_target(const Token& t) {
  return t.kind == TokenKind::Identifier || token_is_line_number(t);
}

Statement jump_target(const Token& t) {
  Statement target;
  target.kind = StatementKind::kJumpTarget;
  target.expression = std::string(t.text);
  target.span = slice_span(TokenSlice(&t, 1));
  return target;
}

// A directive written as "#" and a word (the lexer makes "#" a symbol of its
// own when no second "#" follows on the line): #If, #Else, #ElseIf, #End If.
bool is_directive(TokenSlice tokens) {
  if (tokens.size() < 2 || !token_is_symbol(tokens[0], "#")) return false;
  const Token& word = tokens[1];
  if (token_is_keyword(word, "if") || token_is_keyword(word, "else") ||
      token_is_keyword(word, "elseif")) {
    return true;
  }
  return token_is_keyword(word, "end") && tokens.size() >= 3 && token_is_keyword(tokens[2], "if");
}

// On selector GoTo|GoSub targets. Fills `statement` and returns true when
// the statement is a computed jump with valid targets.
bool classify_computed_jump(TokenSlice tokens, Statement& statement) {
  // A bracketed [Error] is a name, so «On [Error] GoTo 1, 2» is a computed jump.
  if (tokens.size() < 2 || !token_is_keyword(tokens[0], "on") ||
      token_is_keyword(tokens[1], "error") || jump_keyword_at(tokens, 1)) {
    return false;
  }
  int depth = token_bracket_delta(tokens[1]);
  for (size_t i = 2; i < tokens.size(); ++i) {
    std::optional<JumpKeywordMatch> jump;
    if (depth == 0 && !is_member_operator(tokens[i - 1])) jump = jump_keyword_at(tokens, i);
    if (!jump) {
      depth += token_bracket_delta(tokens[i]);
      continue;
    }
    size_t after = i + jump->length;
    if (after >= tokens.size()) return false;
    std::vector<TokenSlice> items = split_top_level(tokens.subspan(after), ",");
    for (TokenSlice item : items) {
      if (item.size() != 1 || !is_jump_target(item[0])) return false;
    }
    TokenSlice selector = tokens.subspan(1, i - 1);
    statement.kind =
        jump->keyword == JumpKeyword::GoTo ? StatementKind::kOnGoTo : StatementKind::kOnGoSub;
    statement.expression = tokens_to_text(selector);
    statement.parsed_expression = parse_whole_expression(selector);
    for (TokenSlice item : items) statement.children.push_back(jump_target(item[0]));
    return true;
  }
  return false;
}

size_t max_depth(const Expression& callee, const std::vector<ExpressionPtr>& arguments) {
  size_t depth = expression_depth(callee);
  for (const ExpressionPtr& a : arguments) depth = std::max(depth, expression_depth(*a));
  return depth;
}

// The call expression of a "call", "raise_event" or "call_or_expression"
// statement: «Foo 1, 2» and «Call Foo(1, 2)» are both Foo with two arguments.
std::optional<Expression> build_call(TokenSlice tokens, std::string_view kind) {
  size_t start = 0;
  if (kind == StatementKind::kRaiseEvent || token_is_keyword(tokens[0], "call")) start = 1;
  if (start >= tokens.size()) return std::nullopt;
  size_t end = std::min(tokens.size(), start + (is_member_operator(tokens[start]) ? 2 : 1));
  while (end + 1 < tokens.size() && is_member_operator(tokens[end])) end += 2;
  // «ws.Cells(1, 1).Clear True»: an argument list written against its name
  // and followed by a member belongs to the callee, whose own arguments
  // come unparenthesised after it.
  size_t callee_end = end;
  while (callee_end < tokens.size() && token_is_symbol(tokens[callee_end], "(") &&
         tokens[callee_end].start == tokens[callee_end - 1].end) {
    const std::optional<size_t> close = matching_paren(tokens, callee_end);
    if (!close || *close + 2 >= tokens.size() || !is_member_operator(tokens[*close + 1])) break;
    callee_end = *close + 1;
    while (callee_end + 1 < tokens.size() && is_member_operator(tokens[callee_end])) callee_end += 2;
  }
  if (callee_end < tokens.size() && callee_end != end && !token_is_symbol(tokens[callee_end], "(")) {
    end = callee_end;
  } else if (end < tokens.size() && token_is_symbol(tokens[end], "(")) {
    return parse_whole_expression(tokens.subspan(start));
  }
  std::optional<Expression> callee = parse_whole_expression(tokens.subspan(start, end - start));
  if (!callee) return std::nullopt;
  std::vector<ExpressionPtr> arguments;
  if (kind != StatementKind::kCall && end < tokens.size()) {
    std::vector<TokenSlice> pieces = split_top_level(tokens.subspan(end), ",");
    std::optional<std::vector<ExpressionPtr>> list = parse_argument_list(pieces);
    if (!list) return std::nullopt;
    arguments = std::move(*list);
  }
  if (max_depth(*callee, arguments) + 1 > kMaxExpressionDepth) return std::nullopt;
  const Token& last = tokens.back();
  const SourceSpan& c = callee->span();
  SourceSpan span{std::min(c.start, last.start), std::max(c.end, last.end), c.line, c.column};
  return Expression(Call{std::make_shared<Expression>(std::move(*callee)), std::move(arguments), span});
}

// Statement keywords that a name and an "=" can follow («Set x = y»,
// «Const n = 1», «Case Is = 2», «For i = 1 To 3»): such a statement is
// never a call of the keyword.
bool is_statement_keyword(const Token& t) {
  static constexpr std::string_view kKeywords[] = {
      "let",     "set",    "lset",     "rset",   "const", "dim",      "static", "private",
      "public",  "global", "friend",   "attribute", "case", "if",     "elseif", "else",
      "for",     "each",   "next",     "do",     "loop",  "while",    "until",  "wend",
      "select",  "with",   "print",    "open",   "declare", "type",   "enum",   "event",
      "property", "sub",   "function", "option", "implements", "not", "new",   "on",
      "input",   "line",   "goto",     "gosub",  "go"};
  if (t.kind != TokenKind::Identifier || t.bracketed) return false;
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [&](std::string_view word) { return ascii_iequals(t.text, word); });
}

// Whether a statement with an "=" at depth 0 is a call whose arguments hold
// a comparison: «Debug.Assert n = 1», or a name followed by a blank and its
// first argument («MsgBox ck.Size = 5»). An assignment's target ends at the
// "=" or at the "(" of its index or arguments, so the token after the name
// is one of them.
bool is_call_with_comparison(TokenSlice tokens) {
  if (tokens.size() >= 3 && token_is_keyword(tokens[0], "debug") && token_is_symbol(tokens[1], ".") &&
      (token_is_keyword(tokens[2], "print") || token_is_keyword(tokens[2], "assert"))) {
    return true;
  }
  // «.Add k, a = b» inside a With names its callee after the dot.
  const size_t name = is_member_operator(tokens[0]) ? 1 : 0;
  if (name >= tokens.size() || tokens[name].kind != TokenKind::Identifier ||
      (name == 0 && is_statement_keyword(tokens[0]))) {
    return false;
  }
  size_t end = name + 1;
  while (end + 1 < tokens.size() && is_member_operator(tokens[end])) end += 2;
  if (end >= tokens.size()) return false;
  const Token& next = tokens[end];
  return next.start > tokens[end - 1].end && !token_is_symbol(next, "=") &&
         !token_is_symbol(next, "(");
}

}  // namespace

LabelledLine detect_line_label(TokenSlice tokens) {
  LabelledLine line;
  line.groups = split_top_level(tokens, ":");
  auto label_of = [](const Token& t) {
    return LineLabel{std::string(t.text), slice_span(TokenSlice(&t, 1)), t.bracketed,
                     t.kind == TokenKind::Number};
  };
  if (line.groups.size() >= 2 && line.groups[0].size() == 1 &&
      (line.groups[0][0].kind == TokenKind::Identifier || token_is_line_number(line.groups[0][0]))) {
    line.label = label_of(line.groups[0][0]);
    line.groups.erase(line.groups.begin());
    return line;
  }
  if (!tokens.empty() && token_is_line_number(tokens[0])) {
    // A line number without ":" labels the line; the rest of the line splits
    // into statements like any other line.
    line.label = label_of(tokens[0]);
    TokenSlice rest = line.groups[0].subspan(1);
    if (rest.empty()) {
      line.groups.erase(line.groups.begin());
    } else {
      line.groups[0] = rest;
    }
  }
  return line;
}

Statement classify_statement(TokenSlice tokens) {
  Statement s;
  if (tokens.empty()) {
    s.kind = StatementKind::kUnknown;
    return s;
  }
  s.span = slice_span(tokens);
  // Every way out below keeps the text as the statement's expression, so
  // it moves there; the keyword tests read it without a lowercased copy.
  std::string text = tokens_to_text(tokens);
  const std::string_view t = text;
  const auto starts = [&t](std::string_view prefix) { return starts_with_ascii_ci(t, prefix); };
  const Token& first = tokens[0];

  // Kinds whose expression is the statement and whose parsed expression is
  // the whole statement parsed as one expression.
  auto whole = [&](KindText kind) {
    s.kind = kind;
    s.expression = std::move(text);
    s.parsed_expression = parse_whole_expression(tokens);
    return std::move(s);
  };
  auto called = [&](KindText kind) {
    s.kind = kind;
    s.expression = std::move(text);
    s.parsed_expression = build_call(tokens, kind);
    return std::move(s);
  };

  if (classify_computed_jump(tokens, s)) return s;
  if (first.kind == TokenKind::Identifier && !first.bracketed && is_deftype_keyword(first.text)) {
    return whole(StatementKind::kDefTypeDirective);
  }
  if (starts("on error")) return whole(StatementKind::kOnError);
  if (starts("#if") || starts("#else") || starts("#end if") || is_directive(tokens)) {
    return whole(StatementKind::kConditionalCompilation);
  }
  if (starts("exit ")) return whole(StatementKind::kExit);
  std::optional<JumpKeywordMatch> jump = jump_keyword_at(tokens, 0);
  if (jump && tokens.size() == jump->length + 1 && is_jump_target(tokens.back())) {
    s.kind = jump->keyword == JumpKeyword::GoTo ? StatementKind::kGoTo : StatementKind::kGoSub;
    s.expression = std::move(text);
    s.children.push_back(jump_target(tokens.back()));
    return s;
  }
  if (ascii_iequals(t, "return")) return whole(StatementKind::kGoSubReturn);
  if (token_is_keyword(first, "resume")) return whole(StatementKind::kResume);
  if (starts("raiseevent ")) return called(StatementKind::kRaiseEvent);
  if (starts("redim ")) return whole(StatementKind::kRedim);
  if (starts("erase ")) return whole(StatementKind::kErase);
  if (token_is_keyword(first, "stop")) {
    return whole(tokens.size() == 1 ? StatementKind::kStop : StatementKind::kUnknown);
  }
  if (token_is_keyword(first, "end")) {
    return whole(tokens.size() == 1 ? StatementKind::kEndStatement : StatementKind::kUnknown);
  }
  // «EndIf» is the editor's way of writing «End If».
  if (tokens.size() == 1 && token_is_keyword(first, "endif")) return whole(StatementKind::kUnknown);
  if (token_is_keyword(first, "call")) return called(StatementKind::kCall);
  std::optional<size_t> eq = find_assignment_equals(tokens);
  if (eq && is_call_with_comparison(tokens)) {
    return called(starts("debug.print") ? StatementKind::kCall : StatementKind::kCallOrExpression);
  }
  if (eq) {
    s.kind = StatementKind::kAssignment;
    s.expression = std::move(text);
    s.parsed_expression = parse_whole_expression(tokens.subspan(*eq + 1));
    TokenSlice target = tokens.first(*eq);
    if (!target.empty() && (token_is_keyword(target[0], "let") || token_is_keyword(target[0], "set"))) {
      target = target.subspan(1);
    }
    s.parsed_target = parse_whole_expression(target);
    return s;
  }
  if (!t.empty() && t.back() == ':') return whole(StatementKind::kLabel);
  if (starts("case ")) return whole(StatementKind::kCase);
  if (jump || token_is_keyword(first, "on")) return whole(StatementKind::kUnknown);
  if (starts("debug.print")) return called(StatementKind::kCall);
  if (first.kind == TokenKind::Identifier || is_member_operator(first)) {
    return called(StatementKind::kCallOrExpression);
  }
  return whole(StatementKind::kUnknown);
}

std::optional<Declaration> redim_declaration(TokenSlice item, bool preserve) {
  size_t stop = 0;
  while (stop < item.size() && !token_is_symbol(item[stop], "(") && !token_is_keyword(item[stop], "as")) {
    ++stop;
  }
  Declaration d;
  d.name = tokens_to_text(item.first(stop));
  if (d.name.empty()) return std::nullopt;
  d.kind = preserve ? DeclarationKind::kRedimPreserve : DeclarationKind::kRedim;
  d.array_dimensions = parse_array_bounds(item);
  for (size_t i = 0; i < item.size(); ++i) {
    if (token_is_keyword(item[i], "as")) {
      d.type = tokens_to_text(item.subspan(i + 1));
      break;
    }
  }
  d.span = slice_span(item);
  d.array = stop < item.size() && token_is_symbol(item[stop], "(");
  return d;
}

Statement build_statement(Statement statement, TokenSlice tokens) {
  if (tokens.empty()) return statement;
  if (statement.kind == StatementKind::kErase && token_is_keyword(tokens[0], "erase")) {
    statement.children.clear();
    for (TokenSlice item : split_top_level(tokens.subspan(1), ",")) {
      if (item.empty()) continue;
      Statement target;
      target.kind = StatementKind::kEraseTarget;
      target.expression = tokens_to_text(item);
      target.parsed_expression = parse_whole_expression(item);
      target.span = slice_span(item);
      statement.children.push_back(std::move(target));
    }
  } else if (statement.kind == StatementKind::kRedim && token_is_keyword(tokens[0], "redim")) {
    const bool preserve = tokens.size() >= 2 && token_is_keyword(tokens[1], "preserve");
    statement.children.clear();
    for (TokenSlice item : split_top_level(tokens.subspan(preserve ? 2 : 1), ",")) {
      if (item.empty()) continue;
      std::optional<Declaration> declaration = redim_declaration(item, preserve);
      if (!declaration) continue;
      Statement array;
      array.kind = StatementKind::kRedimArray;
      array.expression = declaration->name;
      array.span = declaration->span;
      array.declaration = std::move(declaration);
      statement.children.push_back(std::move(array));
    }
  }
  return statement;
}

namespace {

std::vector<Statement> parse_line(TokenSlice tokens, bool recognise_declarations) {
  std::vector<Statement> statements;
  LabelledLine line = detect_line_label(tokens);
  if (line.label) {
    Statement label;
    label.kind = StatementKind::kLabel;
    label.expression = line.label->text + ":";
    label.span = line.label->span;
    statements.push_back(std::move(label));
  }
  for (TokenSlice group : line.groups) {
    if (group.empty()) continue;
    Statement statement = build_statement(classify_statement(group), group);
    if (recognise_declarations && statement.kind != StatementKind::kRedim) {
      if (std::optional<std::vector<Declaration>> declarations =
              parse_declaration_line(group, DeclarationScope::Procedure)) {
        statement.kind = StatementKind::kDeclaration;
        statement.children.clear();
        for (Declaration& d : *declarations) {
          Statement name;
          name.kind = StatementKind::kDeclaredName;
          name.expression = d.name;
          name.span = d.span;
          name.declaration = std::move(d);
          statement.children.push_back(std::move(name));
        }
      }
    }
    statements.push_back(std::move(statement));
  }
  return statements;
}

}  // namespace

std::vector<Statement> parse_simple_line(TokenSlice tokens) { return parse_line(tokens, true); }

std::vector<Statement> parse_line_statements(TokenSlice tokens) { return parse_line(tokens, false); }
