#pragma once
// The module parser and the statement block parsers: one source unit becomes
// a Module with its attributes, module-level declarations and procedures,
// and every procedure body a tree of Statements (If, Select Case, For,
// For Each, Do, While and With blocks nested to any depth up to the limit).
//
// Nothing here fails on malformed VBA: every irregularity is a warning or
// error Diagnostic in the module and parsing goes on. The block parsers work
// on an explicit stack, so the depth of the input never deepens the C++ call
// stack.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "syntax/compile_variants.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// A module's Option statements. The parser sets these defaults; the analysis
// driver reads the Option lines and replaces them.
struct ModuleOptions {
  bool is_explicit = false;          // Option Explicit seen
  std::string compare_mode = "Binary";  // "Binary", "Text" or "Database"
  bool compare_explicit = false;
  bool compare_valid = true;
  uint8_t array_base = 0;
  bool array_base_explicit = false;
  bool array_base_valid = true;
  bool private_module = false;
};

// The DefType rules of a module (filled by the analysis driver).
struct ImplicitTypeRules {
  bool valid = true;
  std::optional<KindText> universal;
  std::map<std::string, KindText> by_initial;  // "A".."Z" -> type text
};

// Attribute flags: 1 true, 0 false, 2 absent or neither.
inline constexpr uint8_t kAttributeFalse = 0;
inline constexpr uint8_t kAttributeTrue = 1;
inline constexpr uint8_t kAttributeAbsent = 2;

struct Procedure {
  std::string name;  // the name token's text as written
  // "Sub", "Function" as written, or "Property " and the next word as written.
  std::string kind;
  std::optional<std::string> return_type;
  std::vector<Parameter> parameters;
  std::vector<Statement> statements;
  std::string visibility = "Public";  // the last Private / Public / Friend as written
  std::optional<int32_t> automation_member_id;  // from «Attribute X.VB_UserMemId = n»
  // The header line (widened by the End line once the body is closed), with
  // the name token's line and column.
  SourceSpan span;
  bool is_static = false;
};

struct Module {
  std::string name;         // VB_Name when it is a string, else the default name
  std::string source_name;  // the unit's name as the caller gave it
  std::optional<std::string> kind;  // set by the driver
  ModuleOptions options;
  ImplicitTypeRules implicit_type_rules;
  std::vector<std::string> implemented_interfaces;
  std::string source;             // the text given to the parser (the driver replaces it)
  std::string preprocessed_text;  // the text given to the parser
  std::vector<Procedure> procedures;
  std::vector<Declaration> declarations;
  std::map<std::string, std::string> module_compile_constants;  // set by the driver
  // Which lines may compile together when conditions stayed undecided; set
  // by the driver.
  CompileVariants compile_variants;
  std::vector<Statement> module_statements;  // always empty
  std::vector<Diagnostic> diagnostics;
  uint8_t predeclared_id = kAttributeAbsent;
  uint8_t global_namespace = kAttributeAbsent;
};

// ---------------------------------------------------------------------------
// Statement block parsing
// ---------------------------------------------------------------------------

// One logical line: a non-empty run of tokens between newline tokens. Lines
// view the module's token list; the block parser may rewrite a line that
// closes two For loops at once («Next j, i» becomes «Next i»).
using TokenLine = std::span<Token>;

// Cuts tokens at newline tokens up to the end token; empty lines are dropped.
std::vector<TokenLine> cut_logical_lines(std::span<Token> tokens);
// The lines the block parsers read: a logical line with several statements
// separated by ":" is split into one line per statement when one of them
// opens, continues or closes a block («Case 1: x = 1», «Else: y = 2»,
// «Do: n = n + 1: Loop Until n > 3», «Done: End Sub»), so that block
// structure written on one line is seen. A procedure header opens its body:
// «Sub A(): x = 1: End Sub» becomes the header «Sub A()», the statement and
// the End line. Only ":" outside brackets separates (a ":=" or a ":" inside
// a parameter list, string or date literal does not). A single-line If keeps the rest of
// its line, a leading label keeps its ":", and a leading line number before
// a block word becomes a line of its own. Other lines stay whole. Each line
// tells whether it followed a ":": a block end there with no such block open
// is a statement, not the end of the enclosing block.
struct SeparatedLines {
  std::vector<TokenLine> lines;
  std::vector<uint8_t> after_colon;  // per line: 1 for a statement that followed ":"
};
SeparatedLines separate_block_statements(const std::vector<TokenLine>& lines);

// `repeated`, one flag per line: the lines that repeat, in another
// alternative of an undecided #If chain, the block headers or block ends
// that every alternative of the chain writes alike (each alternative opens
// the same blocks, or closes the same enclosing ones). Headers are read from
// the first alternative and ends from the last, so the blocks hold the
// statements of every alternative; a chain whose alternatives differ in
// their blocks is left as it is. Inner chains are settled before the
// chains around them.
//
// `block_end`, per alternative of the index: the byte offset by which a
// block opened in it has ended, or kNoBlockEnd. When one alternative of a
// chain leaves the blocks around it as they are, the lines after the chain
// expect no block of the chain; another alternative that ends blocks it did
// not open is broken code (VBA compiles it on another platform or never):
// the blocks it leaves open end with it instead of swallowing the rest of
// the procedure, and a block end in it that closes no open block is a
// statement of that alternative.
inline constexpr uint64_t kNoBlockEnd = UINT64_MAX;
struct AlternativeLines {
  std::vector<uint8_t> repeated;
  std::vector<uint64_t> block_end;
};
AlternativeLines repeated_alternative_lines(std::span<const TokenLine> lines,
                                            const AlternativeIndex& index);

struct StatementParserState {
  std::vector<TokenLine> lines;
  std::string source_name;  // copied into every diagnostic
  std::vector<Diagnostic> diagnostics;
  size_t position = 0;  // the next line to read
  uint64_t max_block_depth = 512;
  // The alternatives of undecided conditional compilation, or nullptr.
  const AlternativeIndex* alternatives = nullptr;
  // Per alternative of `alternatives`: where a block opened in it ends
  // (AlternativeLines::block_end).
  std::vector<uint64_t> alternative_block_end;
  // The end of the lines the current block may read: lines.size(), or the
  // first line after the alternative that bounds the block.
  size_t line_end = 0;
  // Per line, 1 for a statement that followed ":" on its logical line; may
  // be empty (no line followed one).
  std::vector<uint8_t> after_colon;
};

struct BlockResult {
  std::vector<Statement> statements;
  bool terminated = false;  // the procedure's End line was found and consumed
  SourceSpan end_span;      // the End line's last token, when terminated
};

// Parses statements from state.position until a line that ends the block.
// `end_kind` is the procedure kind as written in the header («Sub»,
// «Property Get») for a procedure body and absent for a nested body. A line
// that ends the block stays for the caller, except the procedure's own End
// line. Every block, the procedure body included, ends before the header of
// another procedure, and every nested block before an End Sub, End Function
// or End Property line, so an unclosed block never swallows a later
// procedure. A body entered deeper than state.max_block_depth opens no
// blocks (VBA1010): its lines are read flat up to the line that ends it.
BlockResult parse_statement_block(StatementParserState& state, uint64_t depth,
                                  std::optional<std::string_view> end_kind);

// The Select Case block whose header is the current line; `depth` is the
// depth of its Case bodies.
Statement parse_select_case(StatementParserState& state, uint64_t depth);
// The For, For Each, Do, While or With block whose header is the current
// line; `depth` is the depth of its body.
Statement parse_loop_block(StatementParserState& state, uint64_t depth);

// Indices of the keyword `word` (2 to 4 letters) outside brackets and not
// directly after "." or "!"; index 0 is listed whenever the first token
// matches.
std::vector<size_t> find_keyword_positions(TokenSlice tokens, std::string_view word);
// The first "," outside brackets.
std::optional<size_t> find_top_level_comma(TokenSlice tokens);

// Whether the "with-member" placeholder occurs anywhere in the expression.
bool contains_with_member(const Expression& expression);
// Replaces, in the parsed expression and target of each statement (children
// included), the with-member placeholder at the root of every member chain by
// the With object. A nested With whose object holds a placeholder has its
// object rewritten and its body resolved against it; a nested With resolved
// at its own end is already complete and is not visited again.
void resolve_with_members(std::vector<Statement>& statements, const Expression& object);

// ---------------------------------------------------------------------------
// Shared by the block parsers (parser_block.cpp and parser_loop.cpp)
// ---------------------------------------------------------------------------

// Whether the line starts with these keywords (unbracketed identifiers, A to
// Z folded) and more tokens follow them. The keywords are recognised from the
// tokens, not from the line's rendered text, so an expression that starts
// with "(", "." or "!" may follow directly: «If (a) Then», «Do Until .EOF»
// and «If .Visible Then» open their blocks just as «If a Then» does.
bool line_starts_with_keywords(TokenSlice line, std::initializer_list<std::string_view> words);
// Whether the line consists of exactly these keywords.
bool line_is_keywords(TokenSlice line, std::initializer_list<std::string_view> words);
// «End If», or «EndIf» as exported text can hold it.
bool line_is_end_if(TokenSlice line);

// What a line does to the block structure as the block parsers read it: the
// block it opens, or the blocks it closes. Else, ElseIf and Case lines go on
// with a block and do neither; a single-line If does nothing.
enum class BlockKind : uint8_t { None, If, SelectCase, For, Do, While, With, Procedure };
struct BlockLineEffect {
  BlockKind opens = BlockKind::None;
  BlockKind closes = BlockKind::None;
  uint32_t closed = 0;  // blocks of that kind closed: «Next j, i» closes two
};
BlockLineEffect block_line_effect(TokenSlice line);

// The span of a line widened by another span (smaller start, larger end;
// line and column stay).
void widen_span(SourceSpan& span, const SourceSpan& other);
// Appends a warning to the state's diagnostics.
void report_warning(StatementParserState& state, KindText code, std::string message,
                    const SourceSpan& span);

// An If, Select Case, loop or With block under construction on the block
// parsers' explicit stack.
enum class ConstructKind : uint8_t { If, SelectCase, Loop };
struct ConstructFrame {
  ConstructKind kind = ConstructKind::Loop;
  uint64_t depth = 0;     // the depth at which its bodies are parsed
  bool started = false;   // the header line has been read
  bool flag = false;      // If: the Else part was taken; Select Case: a Case Else was seen
  Statement statement;    // the block statement being built
  Statement pending;      // the branch or Case waiting for its body
  SourceSpan header_span; // the header line
  size_t line_end = 0;    // the end of the lines its header and bodies may read
};
// What a construct needs next: a body parsed at frame.depth (whose result is
// handed to the next step), or nothing more (frame.statement is complete).
enum class ConstructStep : uint8_t { NeedBody, Done };
ConstructStep step_select_case(StatementParserState& state, ConstructFrame& frame,
                               BlockResult* body);
ConstructStep step_loop_block(StatementParserState& state, ConstructFrame& frame,
                              BlockResult* body);

// ---------------------------------------------------------------------------
// Module parsing
// ---------------------------------------------------------------------------

// Parses one preprocessed source unit. `default_name` is the module name
// when the unit has no string VB_Name attribute (the driver passes the file
// stem); `source_name` goes into every diagnostic. `alternatives` are the
// preprocessor's kept alternatives of undecided #If chains: a block header
// or block end that each alternative repeats is read once, and a Type or
// Enum member written once per alternative is no duplicate.
Module parse_module(std::string_view default_name, std::string_view source_name,
                    std::string_view text, uint64_t max_tokens, uint64_t max_block_depth,
                    std::vector<UndecidedAlternative> alternatives = {});
// The same for a text already lexed with the same token limit: `lexed` is
// tokenize(text, max_tokens), whose findings the module reports; its
// tokens are read, never changed. The module's source and preprocessed
// texts are left empty for the caller, which holds the text they view.
Module parse_lexed_module(std::string_view default_name, std::string_view source_name,
                          LexResult& lexed, uint64_t max_block_depth,
                          std::vector<UndecidedAlternative> alternatives = {});

// The value token of «Attribute <name> = value» among the leading Attribute
// lines of the unit; a later line replaces an earlier one.
std::optional<Token> find_module_attribute(std::span<const Token> tokens,
                                           std::string_view attribute_name);
// kAttributeTrue / kAttributeFalse for a value True / False (any case), else
// kAttributeAbsent.
uint8_t module_attribute_flag(std::span<const Token> tokens, std::string_view attribute_name);
// The member ids of «Attribute X.VB_UserMemId = n» lines anywhere in the
// unit, keyed by identifier_key of X; a later line replaces an earlier one.
std::map<std::string, int32_t> collect_member_ids(std::span<const Token> tokens);

// tokens_to_text with A to Z lower-cased.
std::string normalized_token_text(TokenSlice tokens);

// Whether a module-level line is read as a procedure header: after any
// Private, Public, Friend and Static words comes Sub, Function or Property
// («Dim prp As Property» declares a variable). The module parser reports a
// header that does not go on as starts_procedure requires as invalid.
bool is_module_procedure_header(TokenSlice line);
// Whether a line inside a body opens a new procedure: optional Private,
// Public, Friend and Static words, then Sub or Function and a name, or
// Property Get / Let / Set and a name. Every block ends before such a line.
bool starts_procedure(TokenSlice line);
// The kind and name of a line for which starts_procedure holds, as one
// comparison key («sub run», «property get item»; A to Z folded, the name's
// type character dropped); empty for any other line.
std::string procedure_header_key(TokenSlice line);
// Whether a line is an «End Sub», «End Function» or «End Property» line.
bool is_procedure_end_line(TokenSlice line);

// Visits the statements of a tree in pre-order (a statement before its
// children, children in order) without recursion.
template <class Visit>
void for_each_statement(const std::vector<Statement>& statements, Visit&& visit) {
  std::vector<const Statement*> stack;
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Statement* statement = stack.back();
    stack.pop_back();
    visit(*statement);
    for (auto it = statement->children.rbegin(); it != statement->children.rend(); ++it) {
      stack.push_back(&*it);
    }
  }
}

// VBA1040 for every «Call name args» statement whose callee is not followed
// by "(" (pre-order over the tree).
void check_call_keyword_arguments(const std::vector<Statement>& statements,
                                  std::string_view source_name,
                                  std::vector<Diagnostic>& diagnostics);
// VBA1014 for every On ... GoTo / GoSub statement whose selector did not parse.
void check_computed_jump_selectors(const std::vector<Statement>& statements,
                                   std::string_view source_name,
                                   std::vector<Diagnostic>& diagnostics);

// Name lookups by ascii_identifier_key. Each searches from the front of
// `walk` and leaves `walk` just behind the match, so a second call with the
// same walk finds the next module or procedure of that name; nothing when
// the walk runs out (it is then empty).
const Module* find_module_by_name(std::span<const Module>& walk, std::string_view name);
const Procedure* find_procedure_by_name(std::span<const Procedure>& walk, std::string_view name);
