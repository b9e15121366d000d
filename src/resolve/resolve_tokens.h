#pragma once
// The token kit of name resolution: the pass reads statements from a
// module's token list instead of parsing them again. Here are the word lists
// (reserved words, intrinsic constants), the positional questions about the
// statement around a token (where it starts, where its top-level "=" is,
// which keyword opens it), the texts rebuilt from tokens, the splitting of
// argument lists, the candidate procedures of an unqualified name and two
// small declaration questions.
//
// The positional questions are answered from an index that one walk over a
// module's tokens builds, so each costs O(1) per token. Punctuation is always
// a symbol token: a string literal whose content is "(" or ":" is no bracket
// and ends no statement.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/resolve.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "types/typecheck.h"

inline constexpr size_t kNoPosition = static_cast<size_t>(-1);

// Token positions, one per token of a module, held in 32 bits each: the index
// holds several per token, as many as the tokens themselves would take in
// full width. A module's tokens are counted against the token budget long
// before 2^32; index_module_tokens refuses more as a broken invariant.
class TokenPositions {
 public:
  void assign(size_t n, size_t position) { positions_.assign(n, narrow(position)); }
  void set(size_t i, size_t position) { positions_[i] = narrow(position); }
  size_t size() const { return positions_.size(); }
  // kNoPosition where none was set.
  size_t operator[](size_t i) const {
    return positions_[i] == kNone ? kNoPosition : positions_[i];
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static uint32_t narrow(size_t position) {
    return position == kNoPosition ? kNone : static_cast<uint32_t>(position);
  }
  std::vector<uint32_t> positions_;
};

// A module's tokens (lexed from its preprocessed text, which must outlive
// them) and, per token, where its statement, its line and its statement
// segment begin, and the top-level "=" of its statement.
//
// - statement start: the token after the nearest newline or ":" before it;
// - line start: the token after the nearest newline before it;
// - segment start: the token after the nearest newline, ":", Then or Else
//   before it (where a Call or RaiseEvent keyword would stand);
// - assignment: the first "=" of the statement outside every bracket
//   ("(" "[" open, ")" "]" close), before the next newline or ":";
// - assigned by: for a name that the assignment of its statement segment
//   writes to, that assignment's "=". The segment must open with a chain of
//   names and brackets («x», «Set c», «.Cells(1, 1).Value», «rs!Name») that
//   its first top-level "=" follows; every name of the chain outside its
//   brackets is a target. An "=" after anything else compares: «If x = 1»,
//   «Debug.Assert c.Name = "x"», «MsgBox n = 5».
// A token with nothing before it counts from position 0.
//
// Each token's identifier_key is folded once here. The module's distinct
// keys are listed once and every token holds the position of its key among
// them, so that a step compares names by `key(i)` instead of folding the
// same text per use, and can answer a question about a name once per key
// (a table indexed by `key_id(i)`) instead of once per occurrence.
struct ModuleTokens {
  LexResult lexed;
  TokenPositions statement_start;
  TokenPositions line_start;
  TokenPositions segment_start;
  TokenPositions assignment;   // kNoPosition when the statement has none
  TokenPositions assigned_by;  // kNoPosition for a token no assignment writes
  std::vector<std::string> keys;  // distinct, in order of first occurrence
  TokenPositions key_ids;         // per token, a position in `keys`
  // Per name token, the first name of the dotted chain of names that ends at
  // it, filled as the member passes ask (empty until the first ask): a chain
  // of a million members is walked once, not once per member.
  mutable TokenPositions chain_first;

  std::span<const Token> tokens() const { return lexed.tokens; }
  size_t size() const { return lexed.tokens.size(); }
  // identifier_key of token i's text (whatever its kind).
  std::string_view key(size_t i) const { return keys[key_ids[i]]; }
  size_t key_id(size_t i) const { return key_ids[i]; }
};

// Takes over the lexer's result and indexes it in one walk.
ModuleTokens index_module_tokens(LexResult lexed);

// ---------------------------------------------------------------------------
// Word lists (by identifier_key)
// ---------------------------------------------------------------------------

// The 106 reserved words of VBA (AddressOf, Open, Close, Print, Put, Input
// and Line are not among them).
bool is_vba_reserved_word(std::string_view text);
// The same for a text that is already an identifier_key.
bool is_vba_reserved_key(std::string_view key);
// The 19 names of intrinsic constants and objects: Me, True, vbCrLf,
// Nothing, ThisWorkbook and the others.
bool is_intrinsic_constant_name(std::string_view text);
bool is_intrinsic_constant_key(std::string_view key);

// ---------------------------------------------------------------------------
// Positional questions
// ---------------------------------------------------------------------------

// The top-level "=" of the statement of token i; absent when there is none
// (":=", "<=", ">=" and "<>" never count).
std::optional<size_t> find_statement_assignment(const ModuleTokens& tokens, size_t i);

// Whether token i is a target of the assignment of its statement segment
// (see `assigned_by`): «If c Then x = 1 Else y = 2» assigns x and y, «If x
// = 1 Then», «Loop Until x = 1» and «Foo x = 1» compare.
bool is_assignment_target(const ModuleTokens& tokens, size_t i);

// The "=" of the assignment whose target token i is; absent when it is none.
std::optional<size_t> target_assignment(const ModuleTokens& tokens, size_t i);

// Whether the first token of the statement segment of token i (after the
// nearest newline, ":", Then or Else before it) is `keyword`, compared with
// A to Z folded and of the same length.
bool is_call_keyword_at(const ModuleTokens& tokens, size_t i, std::string_view keyword);

// The argument texts of the call whose callee is token c: the parenthesised
// list after it, or with no "(" the rest of the statement. After Call only
// a parenthesised list counts (none is the empty list). Absent when a "("
// is the last token or is never closed. «Foo (1), 2» at the start of a
// statement is the two-argument call «(1)», «2», as VBA reads it; «x =
// Foo(1) + 2» and «Bar Foo(1), 2» keep the parenthesised form.
std::optional<std::vector<std::string>> parse_call_tokens(const ModuleTokens& tokens, size_t c);

// The text of token i as stored (no brackets, no quotes), followed by its
// parenthesised list written without blanks (Foo(a,b)), or else by a blank
// and the rest of its statement (Kill path). A list that is never closed
// ends at its line. Empty when i is past the end.
std::string statement_text_from_tokens(const ModuleTokens& tokens, size_t i);

// What a host access at token i touches: for a token in an If, Do, Case,
// While, ElseIf or Select statement its statement_text_from_tokens; else
// the left side of the statement's "=" (a leading Set or Let dropped) when
// the token stands before it, the right side when after it; else the
// token's statement_text_from_tokens.
std::string access_target_text(const ModuleTokens& tokens, size_t i);

// ---------------------------------------------------------------------------
// Token ranges
// ---------------------------------------------------------------------------

// The pieces of a range between top-level "," (brackets of both kinds
// count; a closing bracket that takes the depth below 0 stops the cutting
// until the depth is back at 0). Never empty: an empty range is one empty
// piece.
std::vector<TokenSlice> split_top_level_commas(TokenSlice range);
// The same, also cutting at top-level ";" (the items of Print and Write).
std::vector<TokenSlice> split_output_items(TokenSlice range);
// tokens_to_text of each range.
std::vector<std::string> argument_texts(std::span<const TokenSlice> ranges);

// The first "," at depth 0 in tokens [from, to), the depth carried in and
// out by the caller (starting at 0); `to` when there is none.
struct CommaSearch {
  bool found = false;
  size_t position = 0;
};
CommaSearch find_top_level_comma(std::span<const Token> tokens, size_t from, size_t to,
                                 int& depth);

// ---------------------------------------------------------------------------
// Records and declarations
// ---------------------------------------------------------------------------

// The span of a token, as records carry it.
inline SourceSpan token_span(const Token& token) {
  return SourceSpan{token.start, token.end, token.line, token.column};
}

inline void push_data_flow_candidate(std::vector<DataFlowCandidate>& list,
                                     DataFlowCandidate candidate) {
  list.push_back(std::move(candidate));
}

// Whether a Public procedure can only be called qualified: its name is the
// project's name or the name of a module of the project (its own included).
// `project_name_key` is the identifier_key of the project's name, absent
// when it has none.
bool procedure_requires_qualification(const ProjectTables& tables,
                                      const std::optional<std::string>& project_name_key,
                                      const Procedure& procedure);

// The procedures an unqualified name `key` (identifier_key) may call from
// module `module_index`: those of the module itself; else those of standard
// modules that are not Private and need no qualifier. Of property
// procedures only, the Property Gets when there are any.
std::vector<ProcedureRef> procedures_named_in_module(
    std::span<const Module> modules, const ProceduresByKey& procedures,
    const ProjectTables& tables, const std::optional<std::string>& project_name_key,
    size_t module_index, std::string_view key);

// The type a DefType rule gives an undeclared name ("Variant" when no rule
// covers it); absent when the name has a type character or the module's
// DefType rules are not valid.
std::optional<KindText> implicit_type_candidate(const Module& module, std::string_view name);
