// The module parser: attributes and member ids, logical lines, the
// module-level line rules, procedure headers and the checks that run over
// the finished procedures.

#include "syntax/parser_module.h"

#include <algorithm>
#include <limits>

#include "base/identifier.h"

namespace {

// ---------------------------------------------------------------------------
// Token lines
// ---------------------------------------------------------------------------

// Calls `visit` with every non-empty run of tokens between newline tokens, up
// to the end token.
template <class Visit>
void for_each_token_line(std::span<const Token> tokens, Visit&& visit) {
  size_t start = 0;
  for (size_t i = 0; i <= tokens.size(); ++i) {
    bool boundary = i == tokens.size() || tokens[i].kind == TokenKind::Newline ||
                    tokens[i].kind == TokenKind::End;
    if (!boundary) continue;
    if (i > start && !visit(tokens.subspan(start, i - start))) return;
    if (i < tokens.size() && tokens[i].kind == TokenKind::End) return;
    start = i + 1;
  }
}

// Words that open, continue or close a block, or end the program or a
// procedure, when they start a statement.
bool is_block_word(const Token& token) {
  for (std::string_view word : {"if", "elseif", "else", "select", "case", "for", "next", "do",
                                "loop", "while", "wend", "with", "end", "endif"}) {
    if (token_is_keyword(token, word)) return true;
  }
  return false;
}

// A statement that opens, continues or closes a block: one that starts with
// a block word, or a procedure header, which opens the procedure's body
// («Sub A(): Shell "calc.exe": End Sub»; VBA accepts body statements on the
// header's line).
bool delimits_block(TokenSlice group) {
  return !group.empty() && (is_block_word(group[0]) || starts_procedure(group));
}

// A statement that starts a single-line If (or an Else followed by one):
// everything after it on the line belongs to it.
bool starts_if_statement(TokenSlice group) {
  if (group.empty()) return false;
  if (token_is_keyword(group[0], "if")) return true;
  return group.size() >= 2 && token_is_keyword(group[0], "else") &&
         token_is_keyword(group[1], "if");
}

// Appends one logical line, split into one line per statement when one of
// its statements opens, continues or closes a block
// («Case 1: x = 1», «Do: n = n + 1: Loop Until n > 3», «Start: For ...»,
// «Sub A(): x = 1»). Without the split the block lines would be read as
// plain statements and the block structure of the procedure lost, and the
// statements after a procedure header would vanish with the header line. A single-line If keeps the rest
// of the line, and a leading label keeps its ":".
void append_logical_line(SeparatedLines& separated, TokenLine line) {
  // A piece that starts after a ":" of the line is marked as such.
  auto push = [&](TokenLine piece, size_t start) {
    separated.lines.push_back(piece);
    separated.after_colon.push_back(start > 0 && token_is_symbol(line[start - 1], ":") ? 1 : 0);
  };
  std::vector<size_t> colons;
  int depth = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (depth == 0 && token_is_symbol(line[i], ":")) colons.push_back(i);
    depth = std::max(0, depth + token_bracket_delta(line[i]));
  }
  const bool numbered_block =
      line.size() >= 2 && token_is_line_number(line[0]) && is_block_word(line[1]);
  bool split = numbered_block;
  if (!colons.empty() && !starts_if_statement(line)) {
    size_t start = 0;
    for (size_t c = 0; c <= colons.size() && !split; ++c) {
      size_t end = c < colons.size() ? colons[c] : line.size();
      TokenSlice group = TokenSlice(line).subspan(start, end - start);
      if (delimits_block(group)) split = true;
      // A single-line If takes the rest of the line.
      if (starts_if_statement(group)) break;
      start = end + 1;
    }
  }
  if (!split) {
    push(line, 0);
    return;
  }

  size_t start = 0;
  if (numbered_block) {
    push(line.first(1), 0);
    start = 1;
  }
  size_t next_colon = 0;
  while (next_colon < colons.size() && colons[next_colon] < start) ++next_colon;
  bool first_group = true;
  while (start < line.size()) {
    size_t end = next_colon < colons.size() ? colons[next_colon] : line.size();
    TokenLine group = line.subspan(start, end - start);
    if (!group.empty()) {
      if (starts_if_statement(group)) {
        push(line.subspan(start), start);
        return;
      }
      bool label = first_group && start == 0 && group.size() == 1 && end < line.size() &&
                   (group[0].kind == TokenKind::Identifier || token_is_line_number(group[0])) &&
                   !is_block_word(group[0]);
      push(label ? line.subspan(start, end - start + 1) : group, start);
    }
    first_group = false;
    start = end + 1;
    ++next_colon;
  }
}

// ---------------------------------------------------------------------------
// Procedure headers
// ---------------------------------------------------------------------------

bool is_modifier_text(std::string_view text) {
  return ascii_iequals(text, "private") || ascii_iequals(text, "public") ||
         ascii_iequals(text, "friend");
}

void report(StatementParserState& state, KindText code, Severity severity,
            std::string message, const SourceSpan& span) {
  state.diagnostics.push_back(
      make_diagnostic(code, severity, std::move(message), state.source_name, span));
}

// The index after the leading Private, Public, Friend and Static words of a
// line. VBA writes at most two; the bound keeps the test constant-time on
// hostile lines made of modifiers.
size_t skip_procedure_modifiers(TokenSlice line) {
  constexpr size_t kMaxModifiers = 4;
  size_t i = 0;
  while (i < line.size() && i < kMaxModifiers &&
         (token_is_keyword(line[i], "private") || token_is_keyword(line[i], "public") ||
          token_is_keyword(line[i], "friend") || token_is_keyword(line[i], "static"))) {
    ++i;
  }
  return i;
}

// The index of the Sub, Function or Property keyword of a line that opens a
// procedure (see starts_procedure).
std::optional<size_t> procedure_keyword_index(TokenSlice line) {
  const size_t i = skip_procedure_modifiers(line);
  if (i >= line.size()) return std::nullopt;
  if (token_is_keyword(line[i], "sub") || token_is_keyword(line[i], "function")) {
    if (i + 1 < line.size() && line[i + 1].kind == TokenKind::Identifier) return i;
    return std::nullopt;
  }
  if (token_is_keyword(line[i], "property") && i + 2 < line.size() &&
      (token_is_keyword(line[i + 1], "get") || token_is_keyword(line[i + 1], "let") ||
       token_is_keyword(line[i + 1], "set")) &&
      line[i + 2].kind == TokenKind::Identifier) {
    return i;
  }
  return std::nullopt;
}

// The kind and name of a procedure as one comparison key.
std::string procedure_key(std::string_view kind, std::string_view name) {
  return ascii_lowercase(kind) + " " + ascii_identifier_key(name);
}

// Whether `line` is a header of the same kind and name as `procedure`.
bool repeats_header(TokenSlice line, const Procedure& procedure) {
  return procedure_header_key(line) == procedure_key(procedure.kind, procedure.name);
}

// Reads the procedure whose header is the current line, and its body. A
// header without a name, or a Property without Get, Let or Set, is invalid.
void parse_procedure(StatementParserState& state, Module& module) {
  TokenSlice line = state.lines[state.position];
  auto invalid = [&] {
    report(state, "VBA1003", Severity::Warning, "invalid procedure declaration",
           slice_span(line.first(1)));
    ++state.position;
  };
  if (!starts_procedure(line)) return invalid();

  Procedure procedure;
  size_t i = 0;
  for (; i < line.size(); ++i) {
    if (is_modifier_text(line[i].text)) {
      procedure.visibility = std::string(line[i].text);
    } else if (ascii_iequals(line[i].text, "static")) {
      procedure.is_static = true;
    } else {
      break;
    }
  }
  if (i >= line.size()) return invalid();
  size_t name_index;
  if (ascii_iequals(line[i].text, "property")) {
    if (i + 2 >= line.size()) return invalid();
    procedure.kind = "Property " + std::string(line[i + 1].text);
    name_index = i + 2;
  } else {
    if (i + 1 >= line.size()) return invalid();
    procedure.kind = std::string(line[i].text);
    name_index = i + 1;
  }
  const Token& name = line[name_index];
  procedure.name = std::string(name.text);

  size_t after = name_index + 1;
  if (after < line.size() && token_is_symbol(line[after], "(")) {
    std::optional<size_t> close = matching_paren(line, after);
    if (!close) return invalid();
    for (TokenSlice piece : split_top_level(line.subspan(after + 1, *close - after - 1), ",")) {
      if (!piece.empty()) procedure.parameters.push_back(parse_parameter(piece));
    }
    after = *close + 1;
  }
  for (size_t k = after; k < line.size(); ++k) {
    if (ascii_iequals(line[k].text, "as")) {
      procedure.return_type = tokens_to_text(line.subspan(k + 1));
      break;
    }
  }
  const Token& first = line.front();
  const Token& last = line.back();
  procedure.span.start = std::min({first.start, last.start, name.start});
  procedure.span.end = std::max({first.end, last.end, name.end});
  procedure.span.line = name.line;
  procedure.span.column = name.column;

  ++state.position;
  // Conditional compilation that cannot be decided keeps every alternative
  // of a header written as «#If VBA7 Then / Sub F(p As LongPtr) / #Else /
  // Sub F(p As Long) / #End If». A header that repeats this procedure's kind
  // and name directly after its header is such an alternative, not the next
  // procedure: the body follows it.
  while (state.position < state.lines.size() &&
         repeats_header(state.lines[state.position], procedure)) {
    ++state.position;
  }
  BlockResult body = parse_statement_block(state, 0, procedure.kind);
  procedure.statements = std::move(body.statements);
  if (body.terminated) {
    widen_span(procedure.span, body.end_span);
  } else {
    report(state, "VBA1002", Severity::Warning,
           "procedure '" + procedure.name + "' is not terminated", procedure.span);
  }
  module.procedures.push_back(std::move(procedure));
}

// Whether a line ends a Type or Enum block that never reached its End line:
// a procedure's header or End line cannot be a member of it.
bool ends_declaration_block(TokenSlice line) {
  return starts_procedure(line) || is_procedure_end_line(line);
}

// Reads the Type or Enum block whose head is the current line. The block
// runs to its End Type / End Enum line, or, when a procedure's header or End
// line comes first, stops before it unclosed.
void parse_declaration_block(StatementParserState& state, Module& module, bool is_type) {
  const std::string end_text = is_type ? "end type" : "end enum";
  size_t head = state.position;
  size_t stop = head + 1;
  for (; stop < state.lines.size(); ++stop) {
    TokenSlice line = state.lines[stop];
    if (normalized_token_text(line) == end_text) {
      ++stop;
      break;
    }
    if (ends_declaration_block(line)) break;
  }
  std::vector<std::vector<Token>> block_lines;
  block_lines.reserve(stop - head);
  for (size_t k = head; k < stop; ++k) {
    block_lines.emplace_back(state.lines[k].begin(), state.lines[k].end());
  }
  size_t position = 0;
  TypeOrEnumBlock block =
      parse_type_or_enum_block(block_lines, position, state.source_name, state.alternatives);
  for (Declaration& declaration : block.declarations) {
    module.declarations.push_back(std::move(declaration));
  }
  for (Diagnostic& diagnostic : block.diagnostics) {
    state.diagnostics.push_back(std::move(diagnostic));
  }
  state.position = head + std::max<size_t>(position, 1);
}

// A Type or Enum head: «Global Enum», or Private / Public / Friend words
// followed by Type or Enum. Sets `is_type`.
bool is_declaration_block_head(TokenSlice line, bool& is_type) {
  if (line.size() >= 2 && ascii_iequals(line[0].text, "global") &&
      ascii_iequals(line[1].text, "enum")) {
    is_type = false;
    return true;
  }
  size_t i = 0;
  while (i < line.size() && is_modifier_text(line[i].text)) ++i;
  if (i >= line.size()) return false;
  if (ascii_iequals(line[i].text, "type")) {
    is_type = true;
    return true;
  }
  if (ascii_iequals(line[i].text, "enum")) {
    is_type = false;
    return true;
  }
  return false;
}

// An Event or Declare line (after any Private / Public / Friend words).
std::optional<Declaration> event_or_declare_line(TokenSlice line) {
  std::string visibility = "Public";
  size_t i = 0;
  while (i < line.size() && is_modifier_text(line[i].text)) {
    visibility = std::string(line[i].text);
    ++i;
  }
  if (i + 1 >= line.size()) return std::nullopt;
  if (ascii_iequals(line[i].text, "event")) return parse_event_line(line, visibility, i);
  if (ascii_iequals(line[i].text, "declare")) return parse_declare_line(line, visibility, i);
  return std::nullopt;
}

bool is_skipped_module_line(TokenSlice line, const std::string& text) {
  auto starts = [&](std::string_view prefix, size_t longer_than) {
    return text.size() > longer_than && text.starts_with(prefix);
  };
  if (starts("option ", 6) || starts("attribute ", 9) || starts("implements ", 10)) return true;
  if (text.starts_with("#if ") || text.starts_with("#const ")) return true;
  return line[0].kind == TokenKind::Identifier && !line[0].bracketed &&
         is_deftype_keyword(line[0].text);
}

void report_unrecognized_line(StatementParserState& state, TokenSlice line) {
  SourceSpan span = slice_span(line.first(1));
  std::string first = ascii_lowercase(line[0].text);
  bool has_hash = std::any_of(line.begin(), line.end(),
                              [](const Token& t) { return t.text == "#"; });
  if (first.starts_with("#") || (first == "if" && has_hash)) {
    report(state, "VBA1004", Severity::Warning,
           "conditional-compilation directive retained as unparsed text", span);
  } else if (first == "end" || first == "endif" || first == "else" || first == "elseif") {
    report(state, "VBA1005", Severity::Warning, "unexpected block terminator", span);
  } else {
    report(state, "VBA1006", Severity::Warning,
           "unrecognized module-level statement: " + tokens_to_text(line), span);
  }
}

void walk_module_lines(StatementParserState& state, Module& module) {
  while (state.position < state.lines.size()) {
    TokenSlice line = state.lines[state.position];
    if (is_module_procedure_header(line)) {
      parse_procedure(state, module);
      continue;
    }
    bool is_type = false;
    if (is_declaration_block_head(line, is_type)) {
      parse_declaration_block(state, module, is_type);
      continue;
    }
    if (std::optional<Declaration> declaration = event_or_declare_line(line)) {
      module.declarations.push_back(std::move(*declaration));
      ++state.position;
      continue;
    }
    if (line.size() == 2 && ascii_iequals(line[0].text, "implements") &&
        line[1].kind == TokenKind::Identifier) {
      module.implemented_interfaces.emplace_back(line[1].text);
      ++state.position;
      continue;
    }
    if (is_skipped_module_line(line, normalized_token_text(line))) {
      ++state.position;
      continue;
    }
    if (std::optional<std::vector<Declaration>> declarations =
            parse_declaration_line(line, DeclarationScope::Module)) {
      for (Declaration& declaration : *declarations) {
        module.declarations.push_back(std::move(declaration));
      }
      ++state.position;
      continue;
    }
    report_unrecognized_line(state, line);
    ++state.position;
  }
}

template <class Item, class NameOf>
const Item* find_by_name(std::span<const Item>& walk, std::string_view name, NameOf name_of) {
  const std::string key = ascii_identifier_key(name);
  while (!walk.empty()) {
    const Item& item = walk.front();
    walk = walk.subspan(1);
    if (ascii_identifier_key(name_of(item)) == key) return &item;
  }
  return nullptr;
}

}  // namespace

std::vector<TokenLine> cut_logical_lines(std::span<Token> tokens) {
  std::vector<TokenLine> lines;
  size_t start = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    TokenKind kind = tokens[i].kind;
    if (kind != TokenKind::Newline && kind != TokenKind::End) continue;
    if (i > start) lines.push_back(tokens.subspan(start, i - start));
    if (kind == TokenKind::End) return lines;
    start = i + 1;
  }
  if (tokens.size() > start) lines.push_back(tokens.subspan(start));
  return lines;
}

SeparatedLines separate_block_statements(const std::vector<TokenLine>& lines) {
  SeparatedLines separated;
  separated.lines.reserve(lines.size());
  separated.after_colon.reserve(lines.size());
  for (const TokenLine& line : lines) append_logical_line(separated, line);
  return separated;
}

std::optional<Token> find_module_attribute(std::span<const Token> tokens,
                                           std::string_view attribute_name) {
  std::optional<Token> value;
  for_each_token_line(tokens, [&](TokenSlice line) {
    if (!ascii_iequals(line[0].text, "attribute")) return false;
    if (line.size() == 4 && ascii_iequals(line[1].text, attribute_name) && line[2].text == "=") {
      value = line[3];
    }
    return true;
  });
  return value;
}

uint8_t module_attribute_flag(std::span<const Token> tokens, std::string_view attribute_name) {
  std::optional<Token> value = find_module_attribute(tokens, attribute_name);
  if (!value) return kAttributeAbsent;
  if (ascii_iequals(value->text, "true")) return kAttributeTrue;
  if (ascii_iequals(value->text, "false")) return kAttributeFalse;
  return kAttributeAbsent;
}

std::map<std::string, int32_t> collect_member_ids(std::span<const Token> tokens) {
  std::map<std::string, int32_t> ids;
  for_each_token_line(tokens, [&](TokenSlice line) {
    if (line.size() != 6 && line.size() != 7) return true;
    if (!ascii_iequals(line[0].text, "attribute") || line[2].text != "." ||
        !ascii_iequals(line[3].text, "vb_usermemid") || line[4].text != "=") {
      return true;
    }
    bool negative = false;
    if (line.size() == 7) {
      if (line[5].text == "-") {
        negative = true;
      } else if (line[5].text != "+") {
        return true;
      }
    }
    const Token& value = line.back();
    if (value.kind != TokenKind::Number || value.text.empty()) return true;
    std::string_view digits = value.text;
    while (!digits.empty() && (digits.back() == '&' || digits.back() == '^')) {
      digits.remove_suffix(1);
    }
    if (digits.empty()) return true;
    int64_t number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return true;
      number = number * 10 + (c - '0');
      if (number > std::numeric_limits<int32_t>::max()) return true;
    }
    ids[identifier_key(line[1].text)] = static_cast<int32_t>(negative ? -number : number);
    return true;
  });
  return ids;
}

std::string normalized_token_text(TokenSlice tokens) {
  return ascii_lowercase(tokens_to_text(tokens));
}

bool is_module_procedure_header(TokenSlice line) {
  const size_t keyword = skip_procedure_modifiers(line);
  return keyword < line.size() &&
         (token_is_keyword(line[keyword], "sub") || token_is_keyword(line[keyword], "function") ||
          token_is_keyword(line[keyword], "property"));
}

bool starts_procedure(TokenSlice line) { return procedure_keyword_index(line).has_value(); }

std::string procedure_header_key(TokenSlice line) {
  const std::optional<size_t> keyword = procedure_keyword_index(line);
  if (!keyword) return {};
  const size_t i = *keyword;
  if (ascii_iequals(line[i].text, "property")) {
    return procedure_key("property " + std::string(line[i + 1].text), line[i + 2].text);
  }
  return procedure_key(line[i].text, line[i + 1].text);
}

bool is_procedure_end_line(TokenSlice line) {
  return line_starts_with_keywords(line, {"end"}) &&
         (token_is_keyword(line[1], "sub") || token_is_keyword(line[1], "function") ||
          token_is_keyword(line[1], "property"));
}

void check_call_keyword_arguments(const std::vector<Statement>& statements,
                                  std::string_view source_name,
                                  std::vector<Diagnostic>& diagnostics) {
  for_each_statement(statements, [&](const Statement& statement) {
    if (statement.kind != StatementKind::kCall || !statement.expression) return;
    LexResult lexed = tokenize(*statement.expression, kExpressionTextTokenBudget);
    const std::vector<Token>& t = lexed.tokens;
    if (!ascii_iequals(t[0].text, "call")) return;
    size_t n = 0;
    while (t[n].kind != TokenKind::End) ++n;
    auto is_member = [&](size_t i) {
      return token_is_symbol(t[i], ".") || token_is_symbol(t[i], "!");
    };
    size_t scan = (n > 1 && is_member(1)) ? 3 : 2;
    while (scan + 1 < n && is_member(scan)) scan += 2;
    if (scan < n && !token_is_symbol(t[scan], "(")) {
      diagnostics.push_back(make_diagnostic(
          "VBA1040", Severity::Error,
          "Call with an explicit keyword accepts arguments only as a parenthesized "
          "index-expression; trailing unparenthesized arguments are invalid",
          source_name, statement.span));
    }
  });
}

void check_computed_jump_selectors(const std::vector<Statement>& statements,
                                   std::string_view source_name,
                                   std::vector<Diagnostic>& diagnostics) {
  for_each_statement(statements, [&](const Statement& statement) {
    if ((statement.kind == StatementKind::kOnGoTo || statement.kind == StatementKind::kOnGoSub) &&
        !statement.parsed_expression) {
      diagnostics.push_back(make_diagnostic(
          "VBA1014", Severity::Warning,
          "computed-jump selector was retained as source text but its expression syntax is "
          "unresolved",
          source_name, statement.span));
    }
  });
}

Module parse_module(std::string_view default_name, std::string_view source_name,
                    std::string_view text, uint64_t max_tokens, uint64_t max_block_depth,
                    std::vector<UndecidedAlternative> alternatives) {
  LexResult lexed = tokenize(text, max_tokens);
  Module module = parse_lexed_module(default_name, source_name, lexed, max_block_depth,
                                     std::move(alternatives));
  module.source = std::string(text);
  module.preprocessed_text = std::string(text);
  return module;
}

Module parse_lexed_module(std::string_view default_name, std::string_view source_name,
                          LexResult& lexed, uint64_t max_block_depth,
                          std::vector<UndecidedAlternative> alternatives) {
  std::span<Token> tokens(lexed.tokens);
  std::map<std::string, int32_t> member_ids = collect_member_ids(tokens);

  Module module;
  std::optional<Token> name = find_module_attribute(tokens, "VB_Name");
  module.name = name && name->kind == TokenKind::String ? std::string(name->text)
                                                          : std::string(default_name);
  module.source_name = std::string(source_name);
  module.predeclared_id = module_attribute_flag(tokens, "VB_PredeclaredId");
  module.global_namespace = module_attribute_flag(tokens, "VB_GlobalNameSpace");

  const AlternativeIndex alternative_index = index_alternatives(std::move(alternatives));

  StatementParserState state;
  SeparatedLines separated = separate_block_statements(cut_logical_lines(tokens));
  state.lines = std::move(separated.lines);
  state.after_colon = std::move(separated.after_colon);
  state.source_name = std::string(source_name);
  state.max_block_depth = max_block_depth;
  if (!alternative_index.alternatives.empty()) {
    state.alternatives = &alternative_index;
    AlternativeLines alternative_lines = repeated_alternative_lines(state.lines, alternative_index);
    const std::vector<uint8_t>& repeated = alternative_lines.repeated;
    state.alternative_block_end = std::move(alternative_lines.block_end);
    size_t kept = 0;
    for (size_t i = 0; i < state.lines.size(); ++i) {
      if (repeated[i]) continue;
      state.lines[kept] = state.lines[i];
      state.after_colon[kept] = state.after_colon[i];
      ++kept;
    }
    state.lines.resize(kept);
    state.after_colon.resize(kept);
  }
  for (const LexDiagnostic& d : lexed.diagnostics) {
    state.diagnostics.push_back(make_diagnostic("VBA1001", Severity::Warning, d.message,
                                                source_name,
                                                SourceSpan{d.start, d.end, d.line, d.column}));
  }

  walk_module_lines(state, module);

  for (const Procedure& procedure : module.procedures) {
    check_call_keyword_arguments(procedure.statements, source_name, state.diagnostics);
    check_computed_jump_selectors(procedure.statements, source_name, state.diagnostics);
  }
  for (Procedure& procedure : module.procedures) {
    auto id = member_ids.find(identifier_key(procedure.name));
    if (id != member_ids.end()) procedure.automation_member_id = id->second;
  }
  module.diagnostics = std::move(state.diagnostics);
  return module;
}

const Module* find_module_by_name(std::span<const Module>& walk, std::string_view name) {
  return find_by_name(walk, name, [](const Module& m) -> const std::string& { return m.name; });
}

const Procedure* find_procedure_by_name(std::span<const Procedure>& walk, std::string_view name) {
  return find_by_name(walk, name,
                      [](const Procedure& p) -> const std::string& { return p.name; });
}
