// Call results, ByRef write-backs and written names.

#include "resolve/resolve_call_results.h"

#include <array>

#include "base/identifier.h"
#include "container/source.h"
#include "resolve/resolve_vocabulary.h"
#include "syntax/lexer.h"
#include "types/typecheck.h"

namespace {

// A statement text is read as far as this many tokens; an argument text as
// far as the larger budget.
constexpr uint64_t kStatementTokenBudget = 128;
// An argument is lexed under this budget in is_byref_writable_argument, while statement and
// assignment texts use the 128 above, so an operator lying past the 1,024th token of an argument
// is never seen and does not reject it.
constexpr uint64_t kArgumentTokenBudget = 1024;

// Words that open or shape a statement before its target.
constexpr std::array<std::string_view, 18> kStatementWords = {
    "in",    "to",    "do",    "for",   "let",      "set",      "each",      "next",  "step",
    "redim", "erase", "byref", "byval", "while",    "until",    "preserve",  "optional",
    "paramarray"};

// A linear scan over the lowercase list, so callers pass the identifier_key of a token (as
// first_target_identifier does) rather than its text as written.
bool is_statement_word(std::string_view key) {
  for (std::string_view word : kStatementWords) {
    if (word == key) return true;
  }
  return false;
}

// Calls `found` with the key of every name the statement itself writes
// (not its children); stops early when `found` answers true.
template <class Found>
bool own_written_keys(const Statement& statement, Found&& found) {
  // A statement without an expression reads as empty text, so first_target_identifier finds no
  // name in it and no write is reported for it.
  const std::string_view kind = statement.kind;
  const std::string_view text = statement.expression ? *statement.expression : std::string_view();
  // An absent name counts as no write; a present one is handed to `found` as its key, whose answer
  // also decides whether the caller stops.
  auto target = [&](const std::optional<std::string>& name) {
    return name && found(identifier_key(*name));
  };
  // Only the first name that is no statement word counts: «For Each x In c» skips For and Each and
  // gives x, and «For i = 1 To 3» gives i.
  if (kind == StatementKind::kFor || kind == StatementKind::kForEach ||
      kind == StatementKind::kErase || kind == StatementKind::kEraseTarget) {
    return target(first_target_identifier(text));
  }
  // ReDim reports each child declaration's name first, then the first target of its own text, so
  // «ReDim Preserve a(3)» passes over ReDim and Preserve and gives a.
  if (kind == StatementKind::kRedim) {
    for (const Statement& child : statement.children) {
      if (child.declaration && found(identifier_key(child.declaration->name))) return true;
    }
    return target(first_target_identifier(text));
  }
  if (kind == StatementKind::kAssignment) return target(assignment_target_name(text));
  return false;
}

// Whether the tree rooted at `statement` writes a name for which `found`
// answers true (the statement first, then its children in order).
template <class Found>
bool tree_writes(const Statement& statement, Found&& found) {
  // The walk stops as soon as a node answers true, so `written` keeps the value from the node that
  // stopped it; a walk that runs to its end leaves it false.
  if (own_written_keys(statement, found)) return true;
  bool written = false;
  visit_statements_preorder(statement.children, [&](const Statement& nested) {
    written = own_written_keys(nested, found);
    return written ? StatementWalk::Stop : StatementWalk::Descend;
  });
  return written;
}

// Two-character operators are not matched here; the caller checks «<>» itself, and «.» is not in
// the set, so member accesses pass.
bool is_one_char_operator(const Token& token) {
  return token.kind == TokenKind::Symbol && token.text.size() == 1 &&
         std::string_view("&*+-/<=>").find(token.text[0]) != std::string_view::npos;
}

// Whether the tokens before a statement's "=" are the target of an
// assignment: after an optional Set or Let, a name that is no keyword,
// followed only by what selects from it (members, indexes). «If x», «Do
// While x», «Debug.Print x» and «MsgBox x» compare with their "=" instead.
bool is_assignment_left_side(TokenSlice left) {
  // A leading Set or Let is passed over, so «Set obj» is judged on obj alone.
  size_t first = 0;
  if (!left.empty() && (token_is_keyword(left[0], "set") || token_is_keyword(left[0], "let"))) {
    first = 1;
  }
  // A bracketed name such as [Next] is an identifier even when its text is a reserved word, so
  // only an unbracketed reserved word such as If rejects the side.
  if (first >= left.size() || left[first].kind != TokenKind::Identifier ||
      (!left[first].bracketed && is_vba_reserved_word(left[first].text))) {
    return false;
  }
  auto operand = [](const Token& token) {
    return token.kind == TokenKind::Identifier || token.kind == TokenKind::Number ||
           token.kind == TokenKind::String || token.kind == TokenKind::Date;
  };
  // Two operands side by side at bracket depth 0 mean a call without parentheses: «MsgBox x» and
  // «Debug.Print x» (Print then x) fail, while in «x.y(2)» the 2 lies at depth 1 and the side
  // passes.
  int depth = 0;
  for (size_t i = first; i + 1 < left.size(); ++i) {
    depth += token_bracket_delta(left[i]);
    if (depth == 0 && operand(left[i]) && operand(left[i + 1])) return false;
  }
  return true;
}

}  // namespace

// The statement budget bounds the lexing; the name is returned in its written case, while the
// comparison with statement words uses its key.
std::optional<std::string> first_target_identifier(std::string_view text) {
  const LexResult lexed = tokenize(text, kStatementTokenBudget);
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Identifier && !is_statement_word(identifier_key(token.text))) {
      return std::string(token.text);
    }
  }
  return std::nullopt;
}

// The split is made at the first "=" of the text; the prefix test needs the trailing space, so
// «Settings = 1» keeps Settings rather than losing three letters.
std::optional<std::string> assignment_target_name(std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view left = trim_unicode_whitespace(text.substr(0, equals));
  if (starts_with_ascii_ci(left, "set ") || starts_with_ascii_ci(left, "let ")) {
    left = trim_unicode_whitespace(left.substr(4));
  }
  return first_target_identifier(left);
}

// The key is computed once, and every written key of the tree is compared against it.
bool statement_writes_name(std::string_view name, const Statement& statement) {
  const std::string key = identifier_key(name);
  return tree_writes(statement, [&](const std::string& written) { return written == key; });
}

std::optional<std::string> find_call_result_variable(const ModuleTokens& tokens, size_t call,
                                                     size_t equals) {
  const std::span<const Token> list = tokens.tokens();
  if (call >= list.size() || equals >= call) return std::nullopt;
  // A Then or Else met at depth 0 moves the start just behind it, so in «If c Then y = F(a)» the
  // text handed on begins at y.
  size_t start = tokens.statement_start[call];
  int depth = 0;
  for (size_t i = start; i < equals; ++i) {
    const Token& token = list[i];
    if (depth == 0 && token.kind == TokenKind::Identifier &&
        (token_is_keyword(token, "then") || token_is_keyword(token, "else"))) {
      start = i + 1;
    }
    depth += token_bracket_delta(token);
  }
  if (start > equals) return std::nullopt;
  // The slice runs through the "=" token itself so that assignment_target_name finds its "=" in
  // the text; a statement start lying behind the "=" gives nothing.
  return assignment_target_name(tokens_to_text(list.subspan(start, equals - start + 1)));
}

std::optional<std::string> call_result_variable(const ModuleTokens& tokens, size_t call) {
  const std::span<const Token> list = tokens.tokens();
  if (call >= list.size()) return std::nullopt;
  // The "=" that assigns the call's value opens the call's own segment: in
  // «If x = 1 Then y = F(a)» it is y's, not the condition's.
  const size_t segment = tokens.segment_start[call];
  std::optional<size_t> equals;
  // When the call's segment is the whole statement, its assignment "=" comes from
  // find_statement_assignment; after a Then or Else the first "=" at depth 0 in the segment is
  // taken, as in «If x = 1 Then y = F(a)», where it is y's.
  if (segment == tokens.statement_start[call]) {
    equals = find_statement_assignment(tokens, call);
  } else {
    int depth = 0;
    for (size_t i = segment; i < call && !equals; ++i) {
      if (depth == 0 && token_is_symbol(list[i], "=")) equals = i;
      depth += token_bracket_delta(list[i]);
    }
  }
  // An "=" after the call, as in «F(a) = 1», leaves the call's value unreceived; for «If x = F(a)
  // Then» the left side «If x» fails, because If is reserved.
  if (!equals || *equals >= call) return std::nullopt;
  if (!is_assignment_left_side(list.subspan(segment, *equals - segment))) return std::nullopt;
  return find_call_result_variable(tokens, call, *equals);
}

bool is_byref_writable_argument(std::string_view text) {
  // For «n:=x» the two characters of the separator are skipped and x is judged.
  if (const size_t named = named_argument_separator(text); named != std::string_view::npos) {
    text = text.substr(named + 2);
  }
  text = trim_unicode_whitespace(text);
  if (text.empty() || starts_with_ascii_ci(text, "byval ")) return false;
  const LexResult lexed = tokenize(text, kArgumentTokenBudget);
  bool first = true;
  // Newline and End tokens are ignored; «arr(i)» and «obj.Field» pass, «5» fails on its first
  // token, «x + 1» on the plus, and a text of only ignored tokens fails through `first`.
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::End) continue;
    if (first && token.kind != TokenKind::Identifier) return false;
    first = false;
    if ((token.kind == TokenKind::Symbol && token.text == "<>") || is_one_char_operator(token)) {
      return false;
    }
  }
  return !first;
}

bool is_project_visible_declaration(std::span<const Declaration> declarations,
                                    const Declaration& declaration) {
  if (!is_public_or_global(declaration.visibility)) return false;
  const std::string_view kind = declaration.kind;
  if (kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
      kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
      kind == DeclarationKind::kWithEvents) {
    return true;
  }
  // An enum member's type text names its Enum, which must be declared Public or Global in the same
  // list for the member to count.
  if (kind != DeclarationKind::kEnumMember || !declaration.type) return false;
  const std::string enum_key = identifier_key(*declaration.type);
  for (const Declaration& other : declarations) {
    if (other.kind == DeclarationKind::kEnum && is_public_or_global(other.visibility) &&
        identifier_key(other.name) == enum_key) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// ByRef write-backs
// ---------------------------------------------------------------------------

const std::vector<uint8_t>& written_byref_parameters(WrittenByRefParameters& cache,
                                                     const Procedure& procedure) {
  // A procedure is keyed by its address; a second call returns the cached flags unread, and the
  // returned reference stays valid as the map grows, since unordered_map does not move its
  // elements.
  auto [entry, made] = cache.by_procedure.try_emplace(&procedure);
  std::vector<uint8_t>& flags = entry->second;
  if (!made) return flags;
  // The entry is filled before any early return, so a procedure without write-back parameters is
  // also cached, with all flags zero.
  flags.assign(procedure.parameters.size(), 0);
  // The keys of the write-back parameters still unwritten; the body is read
  // once, and its reading stops when every one of them is found written.
  TextMap<std::vector<size_t>> open;
  // Parameters that share a key are grouped, so a single write flags all of them at once.
  for (size_t i = 0; i < procedure.parameters.size(); ++i) {
    const Parameter& parameter = procedure.parameters[i];
    if (is_byref_write_back_parameter(procedure, i, parameter)) {
      open[identifier_key(parameter.name)].push_back(i);
    }
  }
  if (open.empty()) return flags;
  visit_statements_preorder(procedure.statements, [&](const Statement& statement) {
    // Each write found flags the group and removes it; answering true once nothing is open stops
    // both this statement's scan and the walk.
    own_written_keys(statement, [&](const std::string& key) {
      auto written = open.find(key);
      if (written == open.end()) return false;
      for (size_t index : written->second) flags[index] = 1;
      open.erase(written);
      return open.empty();
    });
    return open.empty() ? StatementWalk::Stop : StatementWalk::Descend;
  });
  return flags;
}

void append_byref_write_backs(WrittenByRefParameters& cache, const BoundCall& call,
                              std::vector<DataFlowCandidate>& out, KindText transfer) {
  const std::vector<uint8_t>& written = written_byref_parameters(cache, call.callee);
  for (const BoundArgument& binding : call.bindings) {
    // A binding whose index has no flag, or whose parameter the body never writes, gives no
    // record; since the flags are sized to the parameters, the lookup below stays in range.
    if (binding.parameter_index >= written.size() || written[binding.parameter_index] == 0) {
      continue;
    }
    if (!is_byref_writable_argument(binding.text)) continue;
    DataFlowCandidate record;
    record.module = std::string(call.caller_module);
    record.procedure = call.caller_procedure;
    // The argument text as written is the target, and its inputs are the callee and the parameter
    // name inside it.
    record.target = binding.text;
    record.inputs = {call.callee.name, call.callee.parameters[binding.parameter_index].name};
    record.transfer = transfer;
    record.call_callee = CallCallee{std::string(call.callee_module), call.callee.name};
    record.span = call.span;
    push_data_flow_candidate(out, std::move(record));
  }
}

// ---------------------------------------------------------------------------
// Function results
// ---------------------------------------------------------------------------

std::optional<FunctionResultCall> function_result_call(const ModuleTokens& tokens, size_t call,
                                                       std::string_view callee_module,
                                                       const Procedure& callee,
                                                       FunctionResultIndex& index,
                                                       std::span<const DataFlowCandidate> list) {
  // Kinds are compared ignoring letter case; Sub, Property Let and the others return no value to
  // receive.
  if (!ascii_iequals(callee.kind, "function") && !ascii_iequals(callee.kind, "property get")) {
    return std::nullopt;
  }
  std::optional<std::string> receiving = call_result_variable(tokens, call);
  if (!receiving) return std::nullopt;
  return FunctionResultCall{std::move(*receiving),
                            collect_matching_data_flows(index, list, callee_module, callee.name)};
}

void append_function_results(ArgumentInputTables& tables, const ModuleTokens& tokens, size_t call,
                             size_t caller_module_index, const Procedure* caller_procedure,
                             size_t callee_module_index, const Procedure& callee,
                             std::span<const BoundArgument> bindings,
                             std::span<const ArgumentValue> values, const SourceSpan& span,
                             std::vector<DataFlowCandidate>& out) {
  // `out` is also the list searched for the callee's result assignments, so only records already
  // appended to it before this call can be found.
  std::optional<FunctionResultCall> result =
      function_result_call(tokens, call, tables.project.modules[callee_module_index].name, callee,
                           tables.function_results, out);
  if (!result) return;
  build_callee_context(tables,
                       ReturnContext{tables.project, caller_module_index, caller_procedure,
                                     std::move(result->receiving_target)},
                       callee_module_index, callee, bindings, values, result->result_assignments,
                       span, out);
}
