// The statement block parser: procedure bodies and nested bodies, block and
// single-line If, and the explicit stack on which If, Select Case, loop and
// With blocks nest.
//
// Every construct is a frame on one heap-allocated stack: a body frame reads
// lines until one ends its block, and a construct frame reads its header and
// closing lines and asks for its bodies. Nesting therefore costs heap, never
// C++ stack, and the nesting limit is checked where a body is entered.

#include <algorithm>
#include <iterator>
#include <variant>

#include "base/identifier.h"
#include "base/result.h"
#include "syntax/parser_module.h"

namespace {

// Tokens that cannot start what follows a keyword («Next,», «Loop)»); the
// written form puts them directly after the word.
bool attaches_to_previous(const Token& token) {
  return token.kind == TokenKind::Symbol &&
         (token.text == ")" || token.text == "," || token.text == ":");
}

// The Then keyword of an If or ElseIf line: an unbracketed identifier Then at
// index 1 or later that does not follow "." or "!".
std::optional<size_t> find_then(TokenSlice line) {
  for (size_t i = 1; i < line.size(); ++i) {
    if (!token_is_keyword(line[i], "then")) continue;
    if (token_is_symbol(line[i - 1], ".") || token_is_symbol(line[i - 1], "!")) continue;
    return i;
  }
  return std::nullopt;
}

// The Else keyword of a single-line If among `tokens` (the tokens after
// Then): outside brackets and not after "." or "!".
std::optional<size_t> find_single_line_else(TokenSlice tokens) {
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (depth == 0 && token_is_keyword(t, "else")) {
      bool after_member = i > 0 && (token_is_symbol(tokens[i - 1], ".") ||
                                    token_is_symbol(tokens[i - 1], "!"));
      if (!after_member) return i;
    }
    depth = std::max(0, depth + token_bracket_delta(t));
  }
  return std::nullopt;
}

bool is_block_terminator(TokenSlice line) {
  if (line.size() == 1) {
    const Token& t = line[0];
    return token_is_keyword(t, "next") || token_is_keyword(t, "loop") ||
           token_is_keyword(t, "wend") || token_is_keyword(t, "else") ||
           token_is_keyword(t, "case") || line_is_end_if(line);
  }
  if (line_is_keywords(line, {"end", "while"}) || line_is_keywords(line, {"end", "with"}) ||
      line_is_end_if(line) || line_is_keywords(line, {"end", "select"})) {
    return true;
  }
  return line_starts_with_keywords(line, {"next"}) || line_starts_with_keywords(line, {"loop"}) ||
         line_starts_with_keywords(line, {"elseif"}) || line_starts_with_keywords(line, {"case"});
}

bool opens_loop_block(TokenSlice line) {
  return line_is_keywords(line, {"do"}) || line_starts_with_keywords(line, {"for"}) ||
         line_starts_with_keywords(line, {"do", "while"}) ||
         line_starts_with_keywords(line, {"do", "until"}) ||
         line_starts_with_keywords(line, {"while"}) || token_is_keyword(line[0], "with");
}

// The procedure keyword of an End Sub / End Function / End Property line,
// lower-cased, or empty.
std::string_view procedure_end_word(TokenSlice line) {
  if (!line_starts_with_keywords(line, {"end"})) return {};
  for (std::string_view word : {"sub", "function", "property"}) {
    if (token_is_keyword(line[1], word)) return word;
  }
  return {};
}

Statement make_branch(KindText kind, const SourceSpan& span) {
  Statement branch;
  branch.kind = kind;
  branch.span = span;
  return branch;
}

// The condition fields of an If or ElseIf statement.
void set_condition(Statement& statement, TokenSlice condition) {
  statement.expression = tokens_to_text(condition);
  statement.parsed_expression = parse_whole_expression(condition);
}

struct BodyFrame {
  uint64_t depth = 0;
  size_t line_end = 0;  // the end of the lines it may read
  std::optional<std::string> end_kind;  // lower-cased procedure kind
  bool started = false;
  std::vector<Statement> statements;
};

using Frame = std::variant<BodyFrame, ConstructFrame>;

// What a body frame does next.
struct BodyStep {
  bool open_construct = false;  // push `construct`; otherwise the body is finished
  ConstructFrame construct;
  bool terminated = false;
  SourceSpan end_span;
};

// Appends the statements of one line to the body, reporting the kinds that
// carry a finding.
void append_statements(StatementParserState& state, BodyFrame& frame,
                       std::vector<Statement> statements) {
  for (const Statement& statement : statements) {
    if (statement.kind == StatementKind::kUnknown) {
      report_warning(state, "VBA1013",
                     "statement syntax is not classified: " + statement.expression.value_or(""),
                     statement.span);
    } else if (statement.kind == StatementKind::kOnError) {
      report_warning(state, "VBA1011",
                     "possible On Error transfers are added conservatively; statement "
                     "faultability and handler CFG paths remain incomplete",
                     statement.span);
    } else if (statement.kind == StatementKind::kConditionalCompilation) {
      report_warning(state, "VBA1012",
                     "conditional compilation is not evaluated; conditional branches may differ "
                     "by host",
                     statement.span);
    }
  }
  if (frame.statements.empty()) {
    frame.statements = std::move(statements);
  } else {
    frame.statements.insert(frame.statements.end(), std::make_move_iterator(statements.begin()),
                            std::make_move_iterator(statements.end()));
  }
}

void append_simple_line(StatementParserState& state, BodyFrame& frame, TokenSlice line) {
  append_statements(state, frame, parse_simple_line(line));
}

// «Attribute Name.VB_Attribute = value», the attribute name perhaps dotted
// further («Attribute Macro1.VB_ProcData.VB_Invoke_Func = "a\n14"»).
bool is_member_attribute_line(TokenSlice line) {
  if (line.size() < 5 || !token_is_keyword(line[0], "attribute") ||
      line[1].kind != TokenKind::Identifier || !token_is_symbol(line[2], ".") ||
      line[3].kind != TokenKind::Identifier ||
      !ascii_lowercase(line[3].text).starts_with("vb_")) {
    return false;
  }
  size_t i = 4;
  while (i + 1 < line.size() && token_is_symbol(line[i], ".") &&
         line[i + 1].kind == TokenKind::Identifier) {
    i += 2;
  }
  return i < line.size() && token_is_symbol(line[i], "=");
}

// Whether a block end, Else, ElseIf or Case line has its block open on the
// stack of the block parsers.
bool block_is_open(TokenSlice line, const std::vector<Frame>& stack) {
  auto open = [&](auto accepts) {
    return std::any_of(stack.begin(), stack.end(), [&](const Frame& frame) {
      const ConstructFrame* construct = std::get_if<ConstructFrame>(&frame);
      return construct != nullptr && accepts(*construct);
    });
  };
  auto kind_is = [](ConstructKind kind) {
    return [kind](const ConstructFrame& c) { return c.kind == kind; };
  };
  auto loop_is = [](std::string_view a, std::string_view b) {
    return [a, b](const ConstructFrame& c) {
      return c.kind == ConstructKind::Loop && (c.statement.kind == a || c.statement.kind == b);
    };
  };
  if (line_starts_with_keywords(line, {"case"}) || line_is_keywords(line, {"case"})) {
    return open(kind_is(ConstructKind::SelectCase));
  }
  if (line_is_keywords(line, {"else"}) || line_starts_with_keywords(line, {"elseif"})) {
    return open(kind_is(ConstructKind::If));
  }
  switch (block_line_effect(line).closes) {
    case BlockKind::If: return open(kind_is(ConstructKind::If));
    case BlockKind::SelectCase: return open(kind_is(ConstructKind::SelectCase));
    case BlockKind::For: return open(loop_is(StatementKind::kFor, StatementKind::kForEach));
    case BlockKind::Do: return open(loop_is(StatementKind::kDo, StatementKind::kDoPre));
    case BlockKind::While: return open(loop_is(StatementKind::kWhile, StatementKind::kWhile));
    case BlockKind::With: return open(loop_is(StatementKind::kWith, StatementKind::kWith));
    default: return true;
  }
}

// A block end written after ":" with no such block open: VBA would not
// compile it, and it ends nothing. It is an unclassified statement, and the
// body goes on after it.
Statement stray_block_end(TokenSlice line) {
  Statement statement;
  statement.kind = StatementKind::kUnknown;
  statement.expression = tokens_to_text(line);
  statement.parsed_expression = parse_whole_expression(line);
  statement.span = slice_span(line);
  return statement;
}

// «If cond Then stmts [Else stmts]» on one line.
Statement single_line_if(TokenSlice line, size_t then_index) {
  SourceSpan span = slice_span(line);
  Statement statement;
  statement.kind = StatementKind::kIf;
  set_condition(statement, line.subspan(1, then_index - 1));
  statement.span = span;
  TokenSlice rest = line.subspan(then_index + 1);
  std::optional<size_t> else_index = find_single_line_else(rest);
  Statement then_branch = make_branch(StatementKind::kThenBranch, span);
  then_branch.children = parse_line_statements(rest.first(else_index.value_or(rest.size())));
  statement.children.push_back(std::move(then_branch));
  if (else_index) {
    Statement else_branch = make_branch(StatementKind::kElseBranch, span);
    else_branch.children = parse_line_statements(rest.subspan(*else_index + 1));
    statement.children.push_back(std::move(else_branch));
  }
  return statement;
}

// The innermost undecided alternative's bound on blocks at the line at
// `position`, or kNoBlockEnd.
uint64_t alternative_block_end(const StatementParserState& state, size_t position) {
  if (state.alternatives == nullptr || position >= state.lines.size()) return kNoBlockEnd;
  const uint32_t alternative =
      innermost_alternative(*state.alternatives, state.lines[position].front().start);
  return alternative == kNoAlternative ? kNoBlockEnd : state.alternative_block_end[alternative];
}

// The end of the lines a block whose header is the current line may read:
// that of the enclosing block, or the end of the alternative that bounds it.
size_t construct_line_end(const StatementParserState& state, size_t enclosing_end) {
  const uint64_t bound = alternative_block_end(state, state.position);
  if (bound == kNoBlockEnd) return enclosing_end;
  const auto first_after = std::lower_bound(
      state.lines.begin() + static_cast<std::ptrdiff_t>(state.position),
      state.lines.begin() + static_cast<std::ptrdiff_t>(enclosing_end), bound,
      [](const TokenLine& line, uint64_t offset) { return line.front().start < offset; });
  return static_cast<size_t>(first_after - state.lines.begin());
}

// A body nested deeper than the limit: its lines are read flat, without
// opening blocks. The headers and ends of the blocks inside it are only
// counted, so that the body ends at the line that ends it (the enclosing
// block's own end, Else or Case) and every block around it still meets its
// own end line; their statements stay in this body.
void read_flat_body(StatementParserState& state, BodyFrame& frame) {
  uint64_t open = 0;
  while (state.position < state.line_end) {
    TokenSlice line = state.lines[state.position];
    if (starts_procedure(line) || !procedure_end_word(line).empty()) return;
    const BlockLineEffect effect = block_line_effect(line);
    if (open == 0 && is_block_terminator(line)) return;
    if (effect.closed > open) return;
    ++state.position;
    if (effect.opens != BlockKind::None) {
      ++open;
      continue;
    }
    if (effect.closed > 0 || is_block_terminator(line)) {
      open -= effect.closed;
      continue;
    }
    if (line_starts_with_keywords(line, {"if"})) {
      if (std::optional<size_t> then_index = find_then(line)) {
        frame.statements.push_back(single_line_if(line, *then_index));
        continue;
      }
    }
    if (is_member_attribute_line(line)) continue;
    append_simple_line(state, frame, line);
  }
}

BodyStep step_body(StatementParserState& state, BodyFrame& frame, Statement* built,
                   const std::vector<Frame>& stack) {
  BodyStep step;
  if (!frame.started) {
    frame.started = true;
    if (frame.depth > state.max_block_depth) {
      if (state.position < state.line_end) {
        report_warning(state, "VBA1010", "block nesting limit exceeded",
                       slice_span(state.lines[state.position].first(1)));
      }
      read_flat_body(state, frame);
      return step;
    }
  }
  if (built != nullptr) frame.statements.push_back(std::move(*built));

  while (state.position < state.line_end) {
    TokenSlice line = state.lines[state.position];
    // A new procedure header ends every block, the procedure body included:
    // its procedure was never closed, and the header is the module's.
    if (starts_procedure(line)) return step;

    std::string_view end_word = procedure_end_word(line);
    if (!end_word.empty()) {
      if (!frame.end_kind) return step;
      bool property = frame.end_kind->starts_with("property");
      if (property ? end_word == "property" : end_word == *frame.end_kind) {
        step.terminated = true;
        step.end_span = slice_span(line.last(1));
        ++state.position;
        return step;
      }
      // Another procedure kind's End line: read on as a statement.
    }

    if (is_block_terminator(line)) {
      const bool after_colon =
          state.position < state.after_colon.size() && state.after_colon[state.position] != 0;
      // In an alternative that bounds its blocks, an end with no such block
      // open is broken code of that alternative, not the end of this body.
      const bool stray_allowed =
          after_colon || alternative_block_end(state, state.position) != kNoBlockEnd;
      if (!stray_allowed || block_is_open(line, stack)) return step;
      ++state.position;
      // A Case statement outside Select Case keeps its own kind.
      std::vector<Statement> statements;
      if (line_starts_with_keywords(line, {"case"})) {
        statements = parse_simple_line(line);
      } else {
        statements.push_back(stray_block_end(line));
      }
      append_statements(state, frame, std::move(statements));
      continue;
    }

    if (line_starts_with_keywords(line, {"if"})) {
      if (std::optional<size_t> then_index = find_then(line)) {
        if (*then_index + 1 == line.size()) {
          step.open_construct = true;
          step.construct.kind = ConstructKind::If;
          step.construct.depth = frame.depth + 1;
          step.construct.line_end = construct_line_end(state, frame.line_end);
          return step;
        }
        ++state.position;
        frame.statements.push_back(single_line_if(line, *then_index));
        continue;
      }
    }

    if (line.size() >= 2 && token_is_keyword(line[0], "select") &&
        token_is_keyword(line[1], "case")) {
      step.open_construct = true;
      step.construct.kind = ConstructKind::SelectCase;
      step.construct.depth = frame.depth + 1;
      step.construct.line_end = construct_line_end(state, frame.line_end);
      return step;
    }

    if (opens_loop_block(line)) {
      step.open_construct = true;
      step.construct.kind = ConstructKind::Loop;
      step.construct.depth = frame.depth + 1;
      step.construct.line_end = construct_line_end(state, frame.line_end);
      return step;
    }

    ++state.position;
    // «Attribute Item.VB_UserMemId = 0» inside a procedure is metadata the
    // editor keeps with the member, not a statement that runs.
    if (is_member_attribute_line(line)) continue;
    append_simple_line(state, frame, line);
  }
  return step;
}

// A block If: the header line, then the Then part, every ElseIf part, the
// Else part and the End If line.
ConstructStep step_block_if(StatementParserState& state, ConstructFrame& frame,
                            BlockResult* body) {
  if (!frame.started) {
    frame.started = true;
    TokenSlice line = state.lines[state.position];
    size_t then_index = find_then(line).value_or(line.size());
    frame.header_span = slice_span(line);
    frame.statement.kind = StatementKind::kIf;
    set_condition(frame.statement, line.subspan(1, then_index - 1));
    frame.statement.span = frame.header_span;
    frame.pending = make_branch(StatementKind::kThenBranch, frame.header_span);
    ++state.position;
    return ConstructStep::NeedBody;
  }

  if (body != nullptr) {
    frame.pending.children = std::move(body->statements);
    frame.statement.children.push_back(std::move(frame.pending));
    frame.pending = Statement();
  }

  if (state.position < state.line_end) {
    TokenSlice line = state.lines[state.position];
    if (!frame.flag && line_starts_with_keywords(line, {"elseif"})) {
      size_t then_index = find_then(line).value_or(line.size());
      frame.pending = make_branch(StatementKind::kElseIfBranch, slice_span(line));
      set_condition(frame.pending, line.subspan(1, then_index - 1));
      ++state.position;
      return ConstructStep::NeedBody;
    }
    if (!frame.flag && line_is_keywords(line, {"else"})) {
      frame.flag = true;
      frame.pending = make_branch(StatementKind::kElseBranch, slice_span(line));
      ++state.position;
      return ConstructStep::NeedBody;
    }
    if (line_is_end_if(line)) {
      widen_span(frame.statement.span, slice_span(line));
      ++state.position;
      return ConstructStep::Done;
    }
  }
  report_warning(state, "VBA1020", "If block has no matching End If", frame.header_span);
  return ConstructStep::Done;
}

ConstructStep step_construct(StatementParserState& state, ConstructFrame& frame,
                             BlockResult* body) {
  switch (frame.kind) {
    case ConstructKind::If: return step_block_if(state, frame, body);
    case ConstructKind::SelectCase: return step_select_case(state, frame, body);
    case ConstructKind::Loop: return step_loop_block(state, frame, body);
  }
  throw InternalError("unknown construct kind");
}

// Runs frames from `first` until it is finished; the result is a
// BlockResult for a body frame and a Statement for a construct frame.
std::variant<BlockResult, Statement> run_frames(StatementParserState& state, Frame first) {
  std::vector<Frame> stack;
  stack.push_back(std::move(first));
  std::optional<BlockResult> finished_body;
  std::optional<Statement> finished_construct;
  for (;;) {
    if (auto* body_frame = std::get_if<BodyFrame>(&stack.back())) {
      state.line_end = body_frame->line_end;
      BodyStep step = step_body(state, *body_frame,
                                finished_construct ? &*finished_construct : nullptr, stack);
      finished_construct.reset();
      if (step.open_construct) {
        stack.emplace_back(std::move(step.construct));
        continue;
      }
      BlockResult result;
      result.statements = std::move(body_frame->statements);
      result.terminated = step.terminated;
      result.end_span = step.end_span;
      stack.pop_back();
      if (stack.empty()) return result;
      finished_body = std::move(result);
    } else {
      ConstructFrame& construct = std::get<ConstructFrame>(stack.back());
      state.line_end = construct.line_end;
      ConstructStep step =
          step_construct(state, construct, finished_body ? &*finished_body : nullptr);
      finished_body.reset();
      if (step == ConstructStep::NeedBody) {
        BodyFrame body;
        body.depth = construct.depth;
        body.line_end = construct.line_end;
        stack.emplace_back(std::move(body));
        continue;
      }
      Statement statement = std::move(construct.statement);
      stack.pop_back();
      if (stack.empty()) return statement;
      finished_construct = std::move(statement);
    }
  }
}

}  // namespace

bool line_is_end_if(TokenSlice line) {
  // The editor writes «EndIf» as «End If»; exported text can keep it.
  return line_is_keywords(line, {"end", "if"}) || line_is_keywords(line, {"endif"});
}

BlockLineEffect block_line_effect(TokenSlice line) {
  BlockLineEffect effect;
  if (line.empty()) return effect;
  auto opens = [&](BlockKind kind) {
    effect.opens = kind;
    return effect;
  };
  auto closes = [&](BlockKind kind, uint32_t count = 1) {
    effect.closes = kind;
    effect.closed = count;
    return effect;
  };
  if (starts_procedure(line)) return opens(BlockKind::Procedure);
  if (is_procedure_end_line(line)) return closes(BlockKind::Procedure);
  if (line_starts_with_keywords(line, {"if"})) {
    const std::optional<size_t> then_index = find_then(line);
    if (then_index && *then_index + 1 == line.size()) return opens(BlockKind::If);
    return effect;
  }
  if (line.size() >= 2 && token_is_keyword(line[0], "select") && token_is_keyword(line[1], "case")) {
    return opens(BlockKind::SelectCase);
  }
  if (opens_loop_block(line)) {
    if (token_is_keyword(line[0], "for")) return opens(BlockKind::For);
    if (token_is_keyword(line[0], "do")) return opens(BlockKind::Do);
    if (token_is_keyword(line[0], "while")) return opens(BlockKind::While);
    return opens(BlockKind::With);
  }
  if (line_is_end_if(line)) return closes(BlockKind::If);
  if (line_is_keywords(line, {"end", "select"})) return closes(BlockKind::SelectCase);
  if (line_is_keywords(line, {"end", "with"})) return closes(BlockKind::With);
  if (line_is_keywords(line, {"wend"}) || line_is_keywords(line, {"end", "while"})) {
    return closes(BlockKind::While);
  }
  if (line_is_keywords(line, {"loop"}) || line_starts_with_keywords(line, {"loop"})) {
    return closes(BlockKind::Do);
  }
  if (line_is_keywords(line, {"next"})) return closes(BlockKind::For);
  if (line_starts_with_keywords(line, {"next"})) {
    // «Next j, i» closes one loop per name.
    const size_t names = split_top_level(line.subspan(1), ",").size();
    return closes(BlockKind::For, static_cast<uint32_t>(names));
  }
  return effect;
}

bool line_starts_with_keywords(TokenSlice line, std::initializer_list<std::string_view> words) {
  if (line.size() <= words.size()) return false;
  size_t i = 0;
  for (std::string_view word : words) {
    if (!token_is_keyword(line[i], word)) return false;
    if (i > 0 && attaches_to_previous(line[i])) return false;
    ++i;
  }
  return !attaches_to_previous(line[i]);
}

bool line_is_keywords(TokenSlice line, std::initializer_list<std::string_view> words) {
  if (line.size() != words.size()) return false;
  size_t i = 0;
  for (std::string_view word : words) {
    if (!token_is_keyword(line[i++], word)) return false;
  }
  return true;
}

void widen_span(SourceSpan& span, const SourceSpan& other) {
  span.start = std::min(span.start, other.start);
  span.end = std::max(span.end, other.end);
}

void report_warning(StatementParserState& state, KindText code, std::string message,
                    const SourceSpan& span) {
  state.diagnostics.push_back(
      make_diagnostic(code, Severity::Warning, std::move(message), state.source_name, span));
}

BlockResult parse_statement_block(StatementParserState& state, uint64_t depth,
                                  std::optional<std::string_view> end_kind) {
  BodyFrame frame;
  frame.depth = depth;
  frame.line_end = state.lines.size();
  if (end_kind) frame.end_kind = ascii_lowercase(*end_kind);
  return std::get<BlockResult>(run_frames(state, std::move(frame)));
}

Statement parse_select_case(StatementParserState& state, uint64_t depth) {
  ConstructFrame frame;
  frame.kind = ConstructKind::SelectCase;
  frame.depth = depth;
  frame.line_end = state.lines.size();
  return std::get<Statement>(run_frames(state, std::move(frame)));
}

Statement parse_loop_block(StatementParserState& state, uint64_t depth) {
  ConstructFrame frame;
  frame.kind = ConstructKind::Loop;
  frame.depth = depth;
  frame.line_end = state.lines.size();
  return std::get<Statement>(run_frames(state, std::move(frame)));
}
