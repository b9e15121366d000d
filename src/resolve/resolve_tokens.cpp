// The token kit of name resolution: the per-module token index, the word
// lists, the statement questions, the rebuilt texts and the candidate
// procedures of a name.

#include "resolve/resolve_tokens.h"

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "base/result.h"

namespace {

bool is_newline(const Token& token) { return token.kind == TokenKind::Newline; }
bool is_end(const Token& token) { return token.kind == TokenKind::End; }
// A newline or ":" token: what separates two statements.
bool is_boundary(const Token& token) { return is_newline(token) || token_is_symbol(token, ":"); }

// The first position at or after `from` that holds a newline, the end token
// or ":"; the list's length when none does.
size_t statement_end(std::span<const Token> tokens, size_t from) {
  size_t i = from;
  while (i < tokens.size() && !is_boundary(tokens[i]) && !is_end(tokens[i])) ++i;
  return i;
}

std::vector<TokenSlice> split_at(TokenSlice range, bool semicolons) {
  std::vector<TokenSlice> pieces;
  int depth = 0;
  size_t piece_start = 0;
  for (size_t i = 0; i < range.size(); ++i) {
    const Token& token = range[i];
    if (depth == 0 && (token_is_symbol(token, ",") || (semicolons && token_is_symbol(token, ";")))) {
      pieces.push_back(range.subspan(piece_start, i - piece_start));
      piece_start = i + 1;
      continue;
    }
    depth += token_bracket_delta(token);
  }
  pieces.push_back(range.subspan(piece_start));
  return pieces;
}

std::vector<std::string> argument_list_texts(TokenSlice arguments) {
  const std::vector<TokenSlice> pieces = split_top_level_commas(arguments);
  return argument_texts(pieces);
}

bool is_property_kind(std::string_view kind) { return starts_with_ascii_ci(kind, "property "); }

// The keywords that open a statement other than an assignment, or an
// expression, before a bracket may follow: «If (a) = b Then», «Case (x) = 1».
// Other reserved words may name a procedure's result («Set Object = o»).
bool opens_other_statement(std::string_view key) {
  static const TextSet words = {
      "if",    "elseif", "else",   "then",    "case",  "select",   "do",         "loop",
      "while", "until",  "wend",   "for",     "each",  "to",       "step",       "next",
      "with",  "call",   "raiseevent", "return", "not", "new",     "redim",      "erase",
      "dim",   "static", "const",  "public",  "private", "global", "friend",     "declare",
      "sub",   "function", "property", "type", "enum", "event",    "implements", "option",
      "attribute", "exit", "end",  "goto",    "gosub", "on",       "resume",     "stop"};
  return words.count(key) != 0;
}

// The walk that finds the targets of a statement segment's assignment: the
// segment must open with a chain of names («x», «Set ws», «.Cells(1, 1).Value»,
// «rs!Name», «Me.Items(k)») whose end is followed by its first top-level "=".
// Anything else before that "=" (a keyword, a second name, an operator)
// makes it a comparison inside an expression or a call's argument list:
// «If x = 1», «Debug.Assert ck.Name = "x"», «MsgBox n = 5». The names of the
// chain outside its brackets are the targets.
struct TargetChain {
  enum class State : uint8_t { Head, Name, Tail, Done };
  State state = State::Head;
  std::vector<size_t> names;

  void restart() {
    state = State::Head;
    names.clear();
  }

  // Token i at bracket depth `depth` (before the token's own bracket).
  void step(ModuleTokens& index, size_t i, int depth) {
    if (state == State::Done) return;
    const Token& token = index.lexed.tokens[i];
    if (depth != 0) {
      // Inside the chain's brackets; a closing bracket back to depth 0
      // ends a group the chain may continue after.
      if (depth == 1 && token_bracket_delta(token) < 0) state = State::Tail;
      return;
    }
    switch (state) {
      case State::Head:
        // A line number or an assigning keyword may stand first.
        if (token.kind == TokenKind::Number || token_is_keyword(token, "set") ||
            token_is_keyword(token, "let") || token_is_keyword(token, "lset") ||
            token_is_keyword(token, "rset")) {
          return;
        }
        if (token_is_symbol(token, ".") || token_is_symbol(token, "!")) {
          state = State::Name;
        } else if (token.kind == TokenKind::Identifier && !opens_other_statement(index.key(i))) {
          names.push_back(i);
          state = State::Tail;
        } else {
          state = State::Done;
        }
        return;
      case State::Name:
        if (token.kind == TokenKind::Identifier) {
          names.push_back(i);
          state = State::Tail;
        } else {
          state = State::Done;
        }
        return;
      case State::Tail:
        if (token_is_symbol(token, ".") || token_is_symbol(token, "!")) {
          state = State::Name;
        } else if (token_bracket_delta(token) > 0) {
          state = State::Tail;  // a group opens; its close continues the chain
        } else {
          if (token_is_symbol(token, "=")) {
            for (size_t name : names) index.assigned_by.set(name, i);
          }
          state = State::Done;
        }
        return;
      case State::Done:
        return;
    }
  }
};

}  // namespace

ModuleTokens index_module_tokens(LexResult lexed) {
  ModuleTokens index;
  index.lexed = std::move(lexed);
  const std::span<const Token> tokens = index.lexed.tokens;
  const size_t n = tokens.size();
  if (n >= UINT32_MAX) throw InternalError("a module's tokens exceed what their index can hold");
  index.statement_start.assign(n, 0);
  index.line_start.assign(n, 0);
  index.segment_start.assign(n, 0);
  index.assignment.assign(n, kNoPosition);
  index.key_ids.assign(n, 0);
  TextMap<size_t> key_positions;
  // Symbols and line ends, about half of all tokens, are one byte long: their
  // keys are found by that byte instead of by hashing.
  std::array<size_t, 256> one_byte_positions;
  one_byte_positions.fill(kNoPosition);
  std::string folded;

  size_t statement = 0;
  size_t line = 0;
  size_t segment = 0;
  int depth = 0;
  bool assignment_found = false;
  index.assigned_by.assign(n, kNoPosition);
  TargetChain chain;
  for (size_t i = 0; i < n; ++i) {
    const Token& token = tokens[i];
    size_t* one_byte = token.text.size() == 1
                           ? &one_byte_positions[static_cast<unsigned char>(token.text[0])]
                           : nullptr;
    if (one_byte && *one_byte != kNoPosition) {
      index.key_ids.set(i, *one_byte);
    } else {
      folded.clear();
      append_identifier_key(folded, token.text);
      auto [position, added] = key_positions.try_emplace(folded, index.keys.size());
      if (added) index.keys.push_back(folded);
      index.key_ids.set(i, position->second);
      if (one_byte) *one_byte = position->second;
    }
    index.statement_start.set(i, statement);
    index.line_start.set(i, line);
    index.segment_start.set(i, segment);
    if (is_boundary(token)) {
      statement = i + 1;
      segment = i + 1;
      if (is_newline(token)) line = i + 1;
      depth = 0;
      assignment_found = false;
      chain.restart();
      continue;
    }
    chain.step(index, i, depth);
    if (token_is_keyword(token, "then") || token_is_keyword(token, "else")) {
      segment = i + 1;
      chain.restart();
    }
    if (!assignment_found && depth == 0 && token_is_symbol(token, "=")) {
      index.assignment.set(statement, i);
      assignment_found = true;
    }
    depth += token_bracket_delta(token);
  }
  return index;
}

bool is_vba_reserved_word(std::string_view text) {
  return is_vba_reserved_key(identifier_key(text));
}

bool is_vba_reserved_key(std::string_view key) {
  static const TextSet words = {
      "as", "do", "if", "in", "is", "me", "on", "or", "to", "and", "any", "dim", "end", "eqv",
      "for", "get", "imp", "let", "lib", "mod", "new", "not", "rem", "set", "sub", "xor", "byte",
      "call", "case", "date", "each", "else", "enum", "exit", "goto", "like", "long", "loop",
      "next", "step", "stop", "then", "true", "type", "wend", "with", "alias", "byref", "byval",
      "class", "const", "erase", "event", "false", "gosub", "redim", "until", "while", "defcur",
      "defdbl", "defdec", "defint", "deflng", "defobj", "defsng", "defstr", "defvar", "double",
      "elseif", "friend", "global", "object", "option", "public", "resume", "return", "select",
      "single", "static", "string", "boolean", "decimal", "declare", "defbool", "defbyte",
      "defdate", "integer", "longptr", "nothing", "private", "ptrsafe", "variant", "currency",
      "explicit", "function", "longlong", "optional", "preserve", "property", "attribute",
      "deflnglng", "deflngptr", "implements", "paramarray", "raiseevent", "withevents",
  };
  return words.count(key) != 0;
}

bool is_intrinsic_constant_name(std::string_view text) {
  return is_intrinsic_constant_key(identifier_key(text));
}

bool is_intrinsic_constant_key(std::string_view key) {
  static const TextSet names = {
      "me", "app", "true", "null", "vbcr", "vblf", "false", "empty", "vbget", "vblet", "vbset",
      "vbtab", "vbcrlf", "nothing", "vbmethod", "vbnewline", "vbnullstring", "thisworkbook",
      "vbobjecterror",
  };
  return names.count(key) != 0;
}

std::optional<size_t> find_statement_assignment(const ModuleTokens& tokens, size_t i) {
  if (i >= tokens.size()) return std::nullopt;
  const size_t position = tokens.assignment[tokens.statement_start[i]];
  if (position == kNoPosition) return std::nullopt;
  return position;
}

bool is_assignment_target(const ModuleTokens& tokens, size_t i) {
  return i < tokens.size() && tokens.assigned_by[i] != kNoPosition;
}

std::optional<size_t> target_assignment(const ModuleTokens& tokens, size_t i) {
  if (!is_assignment_target(tokens, i)) return std::nullopt;
  return tokens.assigned_by[i];
}

bool is_call_keyword_at(const ModuleTokens& tokens, size_t i, std::string_view keyword) {
  if (i >= tokens.size()) return false;
  const Token& first = tokens.tokens()[tokens.segment_start[i]];
  return first.text.size() == keyword.size() && ascii_iequals(first.text, keyword);
}

std::optional<std::vector<std::string>> parse_call_tokens(const ModuleTokens& tokens, size_t c) {
  const std::span<const Token> list = tokens.tokens();
  const size_t n = list.size();
  const bool call = is_call_keyword_at(tokens, c, "call");
  const size_t a = c + 1;
  const bool parenthesised = a < n && token_is_symbol(list[a], "(");
  if (call && !parenthesised) return std::vector<std::string>{};
  if (!call && a >= n) return std::vector<std::string>{};

  if (parenthesised) {
    const size_t r = a + 1;
    if (r >= n) return std::nullopt;
    if (token_is_symbol(list[r], ")")) return std::vector<std::string>{};
    const std::optional<size_t> close = matching_paren(list, a);
    if (!close) return std::nullopt;
    // A statement that opens with the callee and goes on with a top-level
    // comma after the list is a call without parentheses whose first
    // argument is parenthesised: «Foo (1), 2» passes (1) and 2.
    // «Foo(1).Move a, b» calls Foo with 1 and a member of its result.
    bool unparenthesised_call = false;
    const bool member_of_result =
        *close + 1 < n &&
        (token_is_symbol(list[*close + 1], ".") || token_is_symbol(list[*close + 1], "!"));
    if (!call && !member_of_result && c < n && tokens.segment_start[c] == c) {
      int depth = 0;
      unparenthesised_call =
          find_top_level_comma(list, *close + 1, statement_end(list, *close + 1), depth).found;
    }
    if (!unparenthesised_call) return argument_list_texts(list.subspan(r, *close - r));
  }

  const size_t end = statement_end(list, a);
  if (end == a) return std::vector<std::string>{};
  return argument_list_texts(list.subspan(a, end - a));
}

std::string statement_text_from_tokens(const ModuleTokens& tokens, size_t i) {
  const std::span<const Token> list = tokens.tokens();
  if (i >= list.size()) return {};
  std::string text(list[i].text);
  if (i + 1 < list.size() && token_is_symbol(list[i + 1], "(")) {
    // The list written without blanks, to its closing parenthesis; one that
    // is never closed stops at the end of its line.
    int depth = 0;
    for (size_t j = i + 1; j < list.size() && !is_newline(list[j]) && !is_end(list[j]); ++j) {
      text += list[j].text;
      if (token_is_symbol(list[j], "(")) ++depth;
      if (token_is_symbol(list[j], ")") && --depth == 0) break;
    }
    return text;
  }
  const size_t end = statement_end(list, i + 1);
  if (end > i + 1) {
    text += ' ';
    text += tokens_to_text(list.subspan(i + 1, end - i - 1));
  }
  return text;
}

std::string access_target_text(const ModuleTokens& tokens, size_t i) {
  const std::span<const Token> list = tokens.tokens();
  if (i >= list.size()) return {};
  const size_t s = tokens.statement_start[i];
  const std::string_view first_key = tokens.key(s);
  if (first_key == "if" || first_key == "do" || first_key == "case" || first_key == "while" ||
      first_key == "elseif" || first_key == "select") {
    return statement_text_from_tokens(tokens, i);
  }
  const size_t e = statement_end(list, i + 1);
  const std::optional<size_t> q = find_statement_assignment(tokens, i);
  if (q && *q > i) {
    std::string left = tokens_to_text(list.subspan(s, *q - s));
    if (starts_with_ascii_ci(left, "set ") || starts_with_ascii_ci(left, "let ")) {
      left.erase(0, 4);
    }
    return left;
  }
  if (q && *q < i) return tokens_to_text(list.subspan(*q + 1, e - *q - 1));
  return statement_text_from_tokens(tokens, i);
}

std::vector<TokenSlice> split_top_level_commas(TokenSlice range) { return split_at(range, false); }

std::vector<TokenSlice> split_output_items(TokenSlice range) { return split_at(range, true); }

std::vector<std::string> argument_texts(std::span<const TokenSlice> ranges) {
  std::vector<std::string> texts;
  texts.reserve(ranges.size());
  for (TokenSlice range : ranges) texts.push_back(tokens_to_text(range));
  return texts;
}

CommaSearch find_top_level_comma(std::span<const Token> tokens, size_t from, size_t to,
                                 int& depth) {
  to = std::min(to, tokens.size());
  for (size_t i = from; i < to; ++i) {
    if (depth == 0 && token_is_symbol(tokens[i], ",")) return CommaSearch{true, i};
    depth += token_bracket_delta(tokens[i]);
  }
  return CommaSearch{false, to};
}

bool procedure_requires_qualification(const ProjectTables& tables,
                                      const std::optional<std::string>& project_name_key,
                                      const Procedure& procedure) {
  if (!is_public_or_global(procedure.visibility)) return false;
  const std::string key = identifier_key(procedure.name);
  return (project_name_key && key == *project_name_key) || tables.module_name_keys.count(key) != 0;
}

std::vector<ProcedureRef> procedures_named_in_module(
    std::span<const Module> modules, const ProceduresByKey& procedures,
    const ProjectTables& tables, const std::optional<std::string>& project_name_key,
    size_t module_index, std::string_view key) {
  std::vector<ProcedureRef> found;
  const std::vector<ProcedureRef>& named = index_lookup(procedures, key);
  for (const ProcedureRef& ref : named) {
    if (ref.module == module_index) found.push_back(ref);
  }
  if (found.empty()) {
    for (const ProcedureRef& ref : named) {
      const Module& module = modules[ref.module];
      const Procedure& procedure = module.procedures[ref.procedure];
      if (is_standard_module(module) && !ascii_iequals(procedure.visibility, "private") &&
          !procedure_requires_qualification(tables, project_name_key, procedure)) {
        found.push_back(ref);
      }
    }
  }

  // A property read by name is its Property Get when the name has one.
  auto kind_of = [&](const ProcedureRef& ref) -> std::string_view {
    return modules[ref.module].procedures[ref.procedure].kind;
  };
  const bool all_properties = std::all_of(found.begin(), found.end(), [&](const ProcedureRef& r) {
    return is_property_kind(kind_of(r));
  });
  const bool any_get = std::any_of(found.begin(), found.end(), [&](const ProcedureRef& r) {
    return ascii_iequals(kind_of(r), "property get");
  });
  if (all_properties && any_get) {
    std::erase_if(found,
                  [&](const ProcedureRef& r) { return !ascii_iequals(kind_of(r), "property get"); });
  }
  return found;
}

std::optional<KindText> implicit_type_candidate(const Module& module, std::string_view name) {
  if (suffix_type(name)) return std::nullopt;
  return implicit_rule_type(module, name);
}
