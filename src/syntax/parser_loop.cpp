// Select Case, For, For Each, Do, While and With blocks: their header and
// closing lines, the clauses of Case lines, and the resolution of leading
// "." and "!" member accesses against the object of an enclosing With.

#include <algorithm>

#include "base/identifier.h"
#include "base/result.h"
#include "syntax/parser_module.h"

namespace {

// A keyword directly after "." or "!" is a member name, such as x.To, not a keyword;
// find_keyword_positions relies on this.
bool is_member_operator(const Token& token) {
  return token_is_symbol(token, ".") || token_is_symbol(token, "!");
}

// Accepts exactly the six comparison symbols allowed after Is in a Case clause. Any other token in
// that place makes the clause unresolved.
bool is_comparison_operator(const Token& token) {
  if (token.kind != TokenKind::Symbol) return false;
  std::string_view t = token.text;
  return t == "=" || t == "<" || t == ">" || t == "<>" || t == "<=" || t == ">=";
}

// ---------------------------------------------------------------------------
// Case clauses
// ---------------------------------------------------------------------------

CaseClause unresolved_clause(TokenSlice item) {
  // An unresolved clause keeps the raw text and span for reporting, and its valid flag is never
  // set here. An empty item leaves both text and span unset.
  CaseClause clause;
  clause.kind = CaseClauseKind::kUnresolved;
  if (!item.empty()) {
    clause.expression = tokens_to_text(item);
    clause.span = slice_span(item);
  }
  return clause;
}

// A clause takes one of three forms. "Is >= 10" becomes a comparison with operator ">=" and
// operand "10". "1 To 5" becomes a range split at index 1 into "1" and "5". Anything else is a
// single value. Any part that fails to parse makes the whole clause unresolved.
CaseClause parse_case_clause(TokenSlice item) {
  if (item.empty()) return unresolved_clause(item);
  CaseClause clause;
  clause.span = slice_span(item);
  if (token_is_keyword(item[0], "is")) {
    // "Is" needs both an operator and at least one operand token, which means at least three
    // tokens.
    if (item.size() < 3 || !is_comparison_operator(item[1])) return unresolved_clause(item);
    TokenSlice operand = item.subspan(2);
    std::optional<Expression> parsed = parse_whole_expression(operand);
    if (!parsed) return unresolved_clause(item);
    clause.kind = CaseClauseKind::kComparison;
    clause.comparison_operator = std::string(item[1].text);
    clause.expression = tokens_to_text(operand);
    clause.parsed_expression = std::move(parsed);
    clause.valid = true;
    return clause;
  }
  std::vector<size_t> to = find_keyword_positions(item, "to");
  if (to.empty()) {
    std::optional<Expression> parsed = parse_whole_expression(item);
    if (!parsed) return unresolved_clause(item);
    clause.kind = CaseClauseKind::kValue;
    clause.expression = tokens_to_text(item);
    clause.parsed_expression = std::move(parsed);
    clause.valid = true;
    return clause;
  }
  // There must be exactly one top-level To, with tokens on both sides. "To 5", "1 To" and "1 To 2
  // To 3" are all unresolved.
  if (to.size() != 1 || to[0] == 0 || to[0] + 1 == item.size()) return unresolved_clause(item);
  TokenSlice low = item.first(to[0]);
  TokenSlice high = item.subspan(to[0] + 1);
  std::optional<Expression> parsed_low = parse_whole_expression(low);
  std::optional<Expression> parsed_high = parse_whole_expression(high);
  if (!parsed_low || !parsed_high) return unresolved_clause(item);
  clause.kind = CaseClauseKind::kRange;
  clause.start_value = tokens_to_text(low);
  clause.parsed_start_value = std::move(parsed_low);
  clause.end_value = tokens_to_text(high);
  clause.parsed_end_value = std::move(parsed_high);
  clause.valid = true;
  return clause;
}

// ---------------------------------------------------------------------------
// Loop headers
// ---------------------------------------------------------------------------

// «For counter = start To end [Step step]»; false when malformed.
bool parse_for_header(TokenSlice line, Statement& statement) {
  if (line.size() < 4) return false;
  size_t equals = 0;
  int depth = 0;
  // Looks for the first = outside brackets, so an = inside an indexed counter such as arr(k = 1)
  // is skipped. Depth is clamped at zero, so a stray closing bracket cannot hide later tokens.
  for (size_t i = 1; i < line.size(); ++i) {
    if (depth == 0 && token_is_symbol(line[i], "=")) {
      equals = i;
      break;
    }
    depth = std::max(0, depth + token_bracket_delta(line[i]));
  }
  // equals stays 0 when no = is found, and 1 means nothing sits between For and =. Both cases
  // fail, as does an = with nothing after it.
  if (equals < 2 || equals + 1 >= line.size()) return false;
  TokenSlice after_equals = line.subspan(equals + 1);
  std::vector<size_t> to = find_keyword_positions(after_equals, "to");
  // For "For i = 10 To 1 Step -1", the text after = splits at its single top-level To into start
  // "10" and the rest, "1 Step -1".
  if (to.size() != 1 || to[0] == 0 || to[0] + 1 == after_equals.size()) return false;
  TokenSlice start = after_equals.first(to[0]);
  TokenSlice after_to = after_equals.subspan(to[0] + 1);
  std::vector<size_t> step = find_keyword_positions(after_to, "step");
  // Step is optional but may appear only once. When present, it must leave both an end and a step
  // value, so "1 Step -1" gives end "1" and step "-1".
  if (step.size() > 1) return false;
  TokenSlice end = after_to;
  TokenSlice step_tokens;
  if (step.size() == 1) {
    if (step[0] == 0 || step[0] + 1 == after_to.size()) return false;
    end = after_to.first(step[0]);
    step_tokens = after_to.subspan(step[0] + 1);
  }
  // Text fields are filled even when parse_whole_expression fails on a part. The parsed fields are
  // then empty, yet the header still counts as well formed.
  LoopParts& loop = statement.loop_parts_to_fill();
  // The counter is everything from index 1 up to the =, so "arr(1)" is kept whole.
  loop.loop_control_variable = tokens_to_text(line.subspan(1, equals - 1));
  loop.loop_start = tokens_to_text(start);
  loop.loop_end = tokens_to_text(end);
  loop.parsed_loop_start = parse_whole_expression(start);
  loop.parsed_loop_end = parse_whole_expression(end);
  if (!step_tokens.empty()) {
    loop.loop_step = tokens_to_text(step_tokens);
    loop.parsed_loop_step = parse_whole_expression(step_tokens);
  }
  return true;
}

// «For Each element In collection»; false when malformed.
bool parse_for_each_header(TokenSlice line, Statement& statement) {
  // "For Each x In c" needs at least five tokens. rest drops For and Each, and it must split at a
  // single top-level In into a variable before it and a collection after it.
  if (line.size() <= 4) return false;
  TokenSlice rest = line.subspan(2);
  std::vector<size_t> in = find_keyword_positions(rest, "in");
  if (in.size() != 1 || in[0] == 0 || in[0] + 1 >= rest.size()) return false;
  statement.loop_parts_to_fill().loop_control_variable = tokens_to_text(rest.first(in[0]));
  // A collection that fails to parse leaves parsed_expression empty without making the header
  // malformed.
  statement.parsed_expression = parse_whole_expression(rest.subspan(in[0] + 1));
  return true;
}

// "Do While" and "Do Until" put the condition at the top (kDoPre). A bare "Do" is kDo, whose
// condition, if any, comes on its Loop line. Any other line, including other text after Do, throws
// an error, so callers must pass only lines that open one of these blocks.
KindText loop_kind(TokenSlice line) {
  if (token_is_keyword(line[0], "for")) {
    if (line.size() >= 2 && token_is_keyword(line[1], "each")) return StatementKind::kForEach;
    return StatementKind::kFor;
  }
  if (line_starts_with_keywords(line, {"do", "while"}) ||
      line_starts_with_keywords(line, {"do", "until"})) {
    return StatementKind::kDoPre;
  }
  if (line_is_keywords(line, {"do"})) return StatementKind::kDo;
  if (line_starts_with_keywords(line, {"while"})) return StatementKind::kWhile;
  if (token_is_keyword(line[0], "with")) return StatementKind::kWith;
  throw InternalError("parse_loop_block called on a line that opens no loop or With block");
}

// Next and Loop may carry trailing text, as in "Next i" or "Loop Until x". End With, End While and
// Wend must stand alone. Only kWhile reaches the last line.
bool closes_loop(std::string_view kind, TokenSlice line) {
  if (kind == StatementKind::kFor || kind == StatementKind::kForEach) {
    return line_is_keywords(line, {"next"}) || line_starts_with_keywords(line, {"next"});
  }
  if (kind == StatementKind::kDo || kind == StatementKind::kDoPre) {
    return line_is_keywords(line, {"loop"}) || line_starts_with_keywords(line, {"loop"});
  }
  if (kind == StatementKind::kWith) return line_is_keywords(line, {"end", "with"});
  return line_is_keywords(line, {"end", "while"}) || line_is_keywords(line, {"wend"});
}

// ---------------------------------------------------------------------------
// With-member resolution
// ---------------------------------------------------------------------------

template <class Visit>
void for_each_child(Expression& e, Visit&& visit) {
  // Hands each child pointer to visit by reference, so the visitor can replace it in place. Kinds
  // not listed here have no children to visit.
  if (auto* n = e.get_if<Prefix>()) {
    visit(n->operand);
  } else if (auto* n = e.get_if<Infix>()) {
    visit(n->left);
    visit(n->right);
  } else if (auto* n = e.get_if<Member>()) {
    visit(n->object);
  } else if (auto* n = e.get_if<Call>()) {
    visit(n->callee);
    for (ExpressionPtr& argument : n->arguments) visit(argument);
  } else if (auto* n = e.get_if<NamedArgument>()) {
    visit(n->value);
  } else if (auto* n = e.get_if<TypeTest>()) {
    visit(n->operand);
  } else if (auto* n = e.get_if<Parenthesized>()) {
    visit(n->inner);
  }
}

bool is_with_member_placeholder(const Expression& e) {
  const Placeholder* p = e.get_if<Placeholder>();
  // The parser gives a leading "." or "!" a Placeholder with this text as its object.
  return p != nullptr && p->text == kWithMemberText;
}

// The object of a With block, shared by every member access in its body,
// with its depth for the depth bound.
struct WithObject {
  // One clone of the With object, shared by pointer among all substitutions. depth is computed
  // once, so each substitution can check the bound cheaply.
  ExpressionPtr expression;
  size_t depth = 0;
};

// Cloning once means every member access shares the same subtree. Its use count above one later
// marks a child as already resolved.
WithObject share_with_object(const Expression& expression) {
  return WithObject{std::make_shared<Expression>(clone_expression(expression)),
                    expression_depth(expression)};
}

// Puts the shared object in place of the placeholder at the root of every
// member chain of `e`. A use that would make the tree deeper than any tree
// the expression parser builds keeps the placeholder.
void replace_with_member_object(Expression& e, const WithObject& object) {
  // Each stack entry pairs a node with its depth, starting with the root at 1, so deep trees are
  // walked without recursion. For example, a member at depth 3 with a With object of depth 2 gives
  // 3 + 2 = 5, which must not exceed kMaxExpressionDepth.
  std::vector<std::pair<Expression*, size_t>> stack{{&e, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (Member* member = node->get_if<Member>()) {
      if (member->object && is_with_member_placeholder(*member->object)) {
        // The placeholder stands at depth + 1; the object's leaves then lie
        // at depth + object.depth.
        if (depth + object.depth <= kMaxExpressionDepth) member->object = object.expression;
        // Once a placeholder object is reached, nothing below it is walked, whether or not it was
        // replaced.
        continue;
      }
    }
    // The init-capture copies depth because a structured binding cannot be captured directly
    // before C++20.
    for_each_child(*node, [&, depth = depth](ExpressionPtr& child) {
      // A shared subtree is an already resolved With object: nothing to do.
      if (child && child.use_count() == 1) stack.emplace_back(child.get(), depth + 1);
    });
  }
}

}  // namespace

// For the tokens "1 To x.To", indexes 1 and 4 are both To, but only 1 is returned, because 4
// follows a dot. Index 0 is accepted without checks. Matches inside brackets are skipped because
// the check uses the depth before the current token.
std::vector<size_t> find_keyword_positions(TokenSlice tokens, std::string_view word) {
  std::vector<size_t> positions;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (token_is_keyword(t, word) && (i == 0 || (depth == 0 && !is_member_operator(tokens[i - 1])))) {
      positions.push_back(i);
    }
    depth = std::max(0, depth + token_bracket_delta(t));
  }
  return positions;
}

// Returns the first comma outside brackets, or nothing. Loop closing uses it to split "Next j, i".
std::optional<size_t> find_top_level_comma(TokenSlice tokens) {
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (depth == 0 && token_is_symbol(tokens[i], ",")) return i;
    depth = std::max(0, depth + token_bracket_delta(tokens[i]));
  }
  return std::nullopt;
}

// Searches every node, including shared subtrees, for a with-member placeholder. The const_cast
// only lets the search reuse for_each_child, and nothing is written.
bool contains_with_member(const Expression& expression) {
  std::vector<Expression*> stack{const_cast<Expression*>(&expression)};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (is_with_member_placeholder(*e)) return true;
    for_each_child(*e, [&](ExpressionPtr& child) {
      if (child) stack.push_back(child.get());
    });
  }
  return false;
}

// Walks nested statement lists with an explicit stack of list, next index and current object. Each
// statement's parsed expression and target get the object, and children inherit it. A nested With
// whose object still holds placeholders, such as "With .Sheet", has them filled by the outer
// object. Its body is then resolved against its own object, shared anew.
void resolve_with_members(std::vector<Statement>& statements, const Expression& object) {
  struct Work {
    std::vector<Statement>* list;
    size_t next;
    WithObject object;
  };
  std::vector<Work> stack{{&statements, 0, share_with_object(object)}};
  while (!stack.empty()) {
    Work& work = stack.back();
    // A finished list pops its frame, and the loop resumes the parent list at its saved index.
    if (work.next >= work.list->size()) {
      stack.pop_back();
      continue;
    }
    Statement& statement = (*work.list)[work.next++];
    // Copied because the pushes below may reallocate the stack and invalidate the work reference.
    const WithObject current = work.object;
    if (statement.kind == StatementKind::kWith && statement.parsed_expression) {
      // A With whose own object had no placeholder resolved its body when it
      // ended; nothing in it refers to this object any more.
      if (!contains_with_member(*statement.parsed_expression)) continue;
      replace_with_member_object(*statement.parsed_expression, current);
      stack.push_back({&statement.children, 0, share_with_object(*statement.parsed_expression)});
      continue;
    }
    if (statement.parsed_expression) {
      replace_with_member_object(*statement.parsed_expression, current);
    }
    if (statement.parsed_target) {
      replace_with_member_object(*statement.parsed_target, current);
    }
    if (!statement.children.empty()) stack.push_back({&statement.children, 0, current});
  }
}

ConstructStep step_select_case(StatementParserState& state, ConstructFrame& frame,
                               BlockResult* body) {
  // The caller drives this in steps. The first call reads the header. Each Case line returns
  // NeedBody, and the caller calls back with that arm's body. Done comes at End Select or when the
  // block is left unclosed. frame.flag records that a Case Else has been seen.
  if (!frame.started) {
    frame.started = true;
    TokenSlice line = state.lines[state.position];
    frame.header_span = slice_span(line);
    // The selector is everything after "Select Case". A bare header gives an empty slice and no
    // parsed expression.
    TokenSlice selector = line.size() > 2 ? line.subspan(2) : TokenSlice();
    frame.statement.kind = StatementKind::kSelectCase;
    frame.statement.expression = tokens_to_text(selector);
    frame.statement.parsed_expression = parse_whole_expression(selector);
    frame.statement.span = frame.header_span;
    ++state.position;
  }
  // The body returned for the pending arm becomes its children. The arm is then appended and the
  // pending slot reset.
  if (body != nullptr) {
    frame.pending.children = std::move(body->statements);
    frame.statement.children.push_back(std::move(frame.pending));
    frame.pending = Statement();
  }

  while (state.position < state.line_end) {
    TokenSlice line = state.lines[state.position];
    if (line_is_keywords(line, {"end", "select"})) {
      widen_span(frame.statement.span, slice_span(line));
      ++state.position;
      return ConstructStep::Done;
    }
    // The procedure's End line and the next procedure header end the block
    // unclosed; they belong to the enclosing parsers.
    if (is_procedure_end_line(line) || starts_procedure(line)) break;

    bool case_else = line_is_keywords(line, {"case", "else"});
    if (case_else || line_starts_with_keywords(line, {"case"})) {
      SourceSpan span = slice_span(line);
      // After a Case Else, any later Case line is warned about but still parsed as an arm.
      if (frame.flag) {
        report_warning(state, "VBA1024",
                       case_else ? "Select Case contains more than one Case Else clause"
                                 : "Case Else must be the final Select Case clause",
                       span);
      }
      frame.flag = frame.flag || case_else;
      Statement arm;
      arm.kind = StatementKind::kCase;
      arm.expression = tokens_to_text(line);
      arm.span = span;
      if (!case_else) {
        bool all_valid = true;
        std::vector<CaseClause>& clauses = arm.case_ranges.emplace();
        // Items after Case split at top-level commas, so "Case 1, 3 To 5, Is > 9" yields a value,
        // a range and a comparison clause.
        for (TokenSlice item : split_top_level(line.subspan(1), ",")) {
          clauses.push_back(parse_case_clause(item));
          all_valid = all_valid && clauses.back().valid;
        }
        if (!all_valid) {
          report_warning(state, "VBA1025", "one or more Case range clauses could not be parsed",
                         span);
        }
      }
      ++state.position;
      frame.pending = std::move(arm);
      return ConstructStep::NeedBody;
    }

    // Any other line here is skipped with a warning pointing at its first token.
    report_warning(state, "VBA1021", "expected Case or End Select", slice_span(line.first(1)));
    ++state.position;
  }
  // Reached at the range end or at a procedure boundary. The boundary line is left unconsumed for
  // the enclosing parser.
  report_warning(state, "VBA1022", "Select Case has no matching End Select", frame.header_span);
  return ConstructStep::Done;
}

// Follows the same stepped protocol. The first call parses the header and asks for the body. The
// second call takes the body, resolves With members and checks for the terminator.
ConstructStep step_loop_block(StatementParserState& state, ConstructFrame& frame,
                              BlockResult* body) {
  Statement& statement = frame.statement;
  if (!frame.started) {
    frame.started = true;
    TokenSlice line = state.lines[state.position];
    frame.header_span = slice_span(line);
    const KindText kind = loop_kind(line);
    statement.kind = kind;
    statement.expression = tokens_to_text(line);
    statement.span = frame.header_span;
    if (kind == StatementKind::kFor) {
      if (!parse_for_header(line, statement)) {
        report_warning(state, "VBA1027",
                       "For clause needs a counter, start value, and end value separated by = "
                       "and To",
                       frame.header_span);
      }
    } else if (kind == StatementKind::kForEach) {
      if (!parse_for_each_header(line, statement)) {
        report_warning(state, "VBA1026",
                       "For Each clause needs a control variable and a collection after In",
                       frame.header_span);
      }
    } else if (kind == StatementKind::kDoPre) {
      // In "Do While x" the condition starts at index 2. In "While x" and "With obj" it starts at
      // index 1.
      statement.parsed_expression = parse_whole_expression(line.subspan(2));
    } else if (kind == StatementKind::kWhile || kind == StatementKind::kWith) {
      statement.parsed_expression = parse_whole_expression(line.subspan(1));
    }
    ++state.position;
    return ConstructStep::NeedBody;
  }

  if (body != nullptr) statement.children = std::move(body->statements);

  // A With whose object has no placeholder resolves its body now. Otherwise the enclosing With's
  // resolution later fills the object and then the body.
  if (statement.kind == StatementKind::kWith && statement.parsed_expression &&
      !contains_with_member(*statement.parsed_expression)) {
    resolve_with_members(statement.children, *statement.parsed_expression);
  }

  // A non-matching line is left for the enclosing parser, and the block is reported as
  // unterminated.
  if (state.position < state.line_end &&
      closes_loop(statement.kind, state.lines[state.position])) {
    TokenLine& line = state.lines[state.position];
    widen_span(statement.span, slice_span(line));
    if (statement.kind == StatementKind::kFor || statement.kind == StatementKind::kForEach) {
      if (line.size() > 1) {
        TokenSlice names = TokenSlice(line).subspan(1);
        std::optional<size_t> comma = find_top_level_comma(names);
        // For "Next j, i", names is "j , i" and the comma is at index 1. Line index 2 becomes a
        // copy of Next, and the line shrinks to "Next i". The position is not advanced, so the
        // enclosing For reads that line next.
        if (comma && *comma >= 1 && *comma + 1 < names.size()) {
          // «Next j, i» closes this loop and leaves «Next i» for the
          // enclosing one: the comma token becomes a copy of Next and the
          // line now starts there.
          statement.loop_parts_to_fill().next_control_variable =
              tokens_to_text(names.first(*comma));
          size_t comma_index = *comma + 1;
          line[comma_index] = line[0];
          line = line.subspan(comma_index);
          return ConstructStep::Done;
        }
        // For example, "Next i" records "i". A bare "Next" records nothing.
        statement.loop_parts_to_fill().next_control_variable = tokens_to_text(names);
      }
    } else if (statement.kind == StatementKind::kDo && !line_is_keywords(line, {"loop"})) {
      // For "Loop Until x > 3", post_condition keeps "Until x > 3", but the While or Until keyword
      // is dropped before parsing, so the parsed form is x > 3.
      TokenSlice condition = TokenSlice(line).subspan(1);
      LoopParts& loop = statement.loop_parts_to_fill();
      loop.post_condition = tokens_to_text(condition);
      if (!condition.empty() &&
          (ascii_iequals(condition[0].text, "while") || ascii_iequals(condition[0].text, "until"))) {
        condition = condition.subspan(1);
      }
      loop.parsed_post_condition = parse_whole_expression(condition);
    }
    ++state.position;
    return ConstructStep::Done;
  }

  // The message names the block by its kind text, and the warning points at the header line.
  report_warning(state, "VBA1023",
                 std::string(statement.kind) + " block has no matching terminator",
                 frame.header_span);
  return ConstructStep::Done;
}
