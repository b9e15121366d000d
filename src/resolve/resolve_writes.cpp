// The write and constant-initializer records of the resolution pass.

#include "resolve/resolve_writes.h"

#include "base/identifier.h"
#include "container/source.h"
#include "resolve/resolve_reads.h"
#include "resolve/resolve_tokens.h"
#include "syntax/lexer.h"

namespace {

// Assignment texts are lexed with at most this many tokens; a longer text is
// cut and read as far as it was lexed.
constexpr uint64_t kAssignmentTokenBudget = 16384;

// True only for a Symbol token of exactly one character that appears in `symbols`; a two-character
// symbol such as ":=" never matches.
bool is_one_of_symbols(const Token& token, std::string_view symbols) {
  return token.kind == TokenKind::Symbol && token.text.size() == 1 &&
         symbols.find(token.text[0]) != std::string_view::npos;
}

// The assigned text: blanks between tokens except before ! ( ) . [ and after
// ! or .; a bracketed name in brackets, a string without quotes.
std::string assignment_target_text(TokenSlice tokens) {
  std::string text;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    // A blank goes between tokens unless the next one is listed or the text so far ends in ! or .;
    // tokens a ! b . c give "a!b.c". An empty text so far gets no blank either.
    if (i > 0 && !is_one_of_symbols(token, "!().[") && !text.empty() && text.back() != '!' &&
        text.back() != '.') {
      text += ' ';
    }
    // A bracketed token is written back with its brackets around its text.
    if (token.bracketed) {
      text += '[';
      text += token.text;
      text += ']';
    } else {
      text += token.text;
    }
  }
  return std::string(trim_unicode_whitespace(text));
}

// Fills only the fields every write shares; inputs and the value expression stay empty until the
// caller sets them.
DataFlowCandidate write_record(const Module& module, const Procedure& procedure,
                               std::string target, KindText transfer,
                               const SourceSpan& span) {
  DataFlowCandidate record;
  record.module = module.name;
  record.procedure = procedure.name;
  record.target = std::move(target);
  record.transfer = transfer;
  record.span = span;
  return record;
}

void collect_assignment(const Module& module, const Procedure& procedure, const Statement& s,
                        const ProcedureScopeTable& table, std::vector<DataFlowCandidate>& out) {
  // The statement's expression text is lexed again here, so the target and the value come from the
  // same token list.
  const LexResult lexed = tokenize(*s.expression, kAssignmentTokenBudget);
  std::vector<Token> tokens;
  tokens.reserve(lexed.tokens.size());
  for (const Token& token : lexed.tokens) {
    // Newline and End tokens are dropped, so a continued line neither breaks the target nor shows
    // up in the value text.
    if (token.kind != TokenKind::Newline && token.kind != TokenKind::End) tokens.push_back(token);
  }
  const TokenSlice list(tokens);

  std::optional<size_t> equals;
  int depth = 0;
  // Only an "=" at bracket depth 0 splits target from value: in `a(i = 1) = 2` the first "=" lies
  // at depth 1, so the second is chosen. The depth is updated after the test, so the opening
  // bracket still counts at the outer depth.
  for (size_t i = 0; i < list.size() && !equals; ++i) {
    if (depth == 0 && token_is_symbol(list[i], "=")) equals = i;
    depth += token_bracket_delta(list[i]);
  }
  // There is no write without an "=", without a token before it, or without a token after it.
  if (!equals || *equals == 0 || *equals + 1 >= list.size()) return;
  const size_t e = *equals;

  const std::string first_key = identifier_key(list[0].text);
  // A leading Set or Let is dropped from the target only when it lexed as an identifier.
  const bool keyword = list[0].kind == TokenKind::Identifier &&
                       (first_key == "set" || first_key == "let");
  const size_t f = keyword ? 1 : 0;
  // `Set = x` gives f = 1 and e = 1, so there is no target to record.
  if (f >= e) return;
  std::string target = assignment_target_text(list.subspan(f, e - f));
  if (target.empty()) return;

  // Only Set marks an object assignment; Let and a bare assignment both give kAssignment.
  const bool object = keyword && first_key == "set";
  DataFlowCandidate record =
      write_record(module, procedure, std::move(target),
                   object ? DataFlowTransfer::kObjectAssignment : DataFlowTransfer::kAssignment,
                   s.span);
  // When the statement has a parsed expression, its reads are resolved through the scope table;
  // otherwise they are read from the tokens after the "=".
  record.inputs = s.parsed_expression ? collect_scoped_reads(table, *s.parsed_expression)
                                      : collect_token_reads(list, e + 1);
  record.value_expression = tokens_to_text(list.subspan(e + 1));
  push_data_flow_candidate(out, std::move(record));
}

}  // namespace

void collect_constant_initializer_reads(const std::string& module,
                                        const std::optional<std::string>& procedure,
                                        const Declaration& declaration,
                                        std::vector<DataFlowCandidate>& out) {
  // A declaration without an initializer records nothing.
  if (!declaration.initializer) return;
  // The whole initializer, End token included, goes to the token reader, and no value expression
  // is set.
  const LexResult lexed = tokenize(*declaration.initializer, kExpressionTextTokenBudget);
  DataFlowCandidate record;
  record.module = module;
  record.procedure = procedure;
  record.target = declaration.name;
  record.inputs = collect_token_reads(lexed.tokens, 0);
  record.transfer = DataFlowTransfer::kConstantInitializer;
  record.span = declaration.span;
  push_data_flow_candidate(out, std::move(record));
}

void collect_write_sites(const Module& module, const Procedure& procedure,
                         const std::vector<Statement>& statements,
                         const ProcedureScopeTable& table, std::vector<DataFlowCandidate>& out) {
  // Each statement is handled before its children, which come through the recursion at the end of
  // the loop.
  for (const Statement& s : statements) {
    const std::string_view kind = s.kind;
    if (kind == StatementKind::kFor || kind == StatementKind::kForEach) {
      // A For or For Each loop writes its control variable only when the parse found one.
      if (const Boxed<std::string>& variable = s.loop_parts().loop_control_variable) {
        push_data_flow_candidate(
            out, write_record(module, procedure, *variable,
                              DataFlowTransfer::kLoopControlWriteCandidate, s.span));
      }
    } else if (kind == StatementKind::kDeclaration) {
      for (const Statement& child : s.children) {
        // Only constant declarations give records, and these record reads; other declarations in a
        // declaration statement give none.
        if (child.declaration && child.declaration->kind == DeclarationKind::kConstant) {
          collect_constant_initializer_reads(module.name, procedure.name, *child.declaration, out);
        }
      }
    } else if (kind == StatementKind::kRedim) {
      for (const Statement& child : s.children) {
        if (!child.declaration) continue;
        // ReDim Preserve and a plain ReDim get different transfers, and each record takes its
        // child's span.
        const bool preserve = child.declaration->kind == DeclarationKind::kRedimPreserve;
        push_data_flow_candidate(
            out, write_record(module, procedure, child.declaration->name,
                              preserve ? DataFlowTransfer::kRedimPreserveArrayWriteCandidate
                                       : DataFlowTransfer::kRedimArrayWriteCandidate,
                              child.span));
      }
    } else if (kind == StatementKind::kErase) {
      for (const Statement& child : s.children) {
        if (child.kind != StatementKind::kEraseTarget) continue;
        push_data_flow_candidate(
            out, write_record(module, procedure, child.expression.value_or(std::string()),
                              DataFlowTransfer::kEraseArrayWriteCandidate, child.span));
      }
    } else if (kind == StatementKind::kAssignment && s.expression) {
      collect_assignment(module, procedure, s, table, out);
    }
    // The recursion also visits children handled above, such as ReDim and Erase children.
    collect_write_sites(module, procedure, s.children, table, out);
  }
}
