#pragma once
// The syntax records of VBA code below the module level: expression trees,
// declarations with their parameters and array bounds, and the classified
// statements of one logical line; plus the token-slice routines that the whole
// front end shares (splitting at top-level separators, rendering tokens back to
// text).
//
// Nothing here fails on malformed VBA: a token slice that is not an expression
// gives an absent expression, an unrecognised statement gets the kind
// "unknown", and block diagnostics are returned as values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/boxed.h"
#include "base/diagnostic.h"
#include "base/kind_text.h"
#include "syntax/alternatives.h"
#include "syntax/lexer.h"

using TokenSlice = std::span<const Token>;

// ---------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------

// No expression tree is deeper than this many nodes on its longest path from
// the root to a leaf. A deeper expression is absent, like any other token
// slice that does not parse, so every walk over a tree may recurse this deep
// and no further.
inline constexpr size_t kMaxExpressionDepth = 1000;

// parse_expression_text lexes at most this many tokens; a longer text is
// absent.
inline constexpr uint64_t kExpressionTextTokenBudget = 4096;

struct Expression;
// A child of an expression node: always non-null in a tree the parser built.
// A subtree may be shared: the object of a With block is one node shared by
// every member access inside the block. Trees are never changed once the
// module is parsed, so sharing is invisible to readers.
using ExpressionPtr = std::shared_ptr<Expression>;

enum class LiteralKind : uint8_t { Number = 0, String = 1, Date = 2 };

// The fixed texts of placeholders (a bracketed name standing alone is also a
// placeholder, with the text "[name]").
inline constexpr std::string_view kMissingArgumentText = "missing argument";
inline constexpr std::string_view kWithMemberText = "with-member";
inline constexpr std::string_view kHostBracketExpressionText = "host bracket expression";

struct Identifier {
  std::string name;  // as written
  SourceSpan span;
};

struct Literal {
  std::string text;  // a string's content without quotes; a date with its #s
  SourceSpan span;
  LiteralKind kind = LiteralKind::Number;
};

// - + Not New AddressOf
struct Prefix {
  std::string op;  // as written
  ExpressionPtr operand;
  SourceSpan span;
};

struct Infix {
  ExpressionPtr left;
  std::string op;  // as written
  ExpressionPtr right;
  SourceSpan span;
};

// x.name, x!name, and a leading .name / !name whose object is the
// "with-member" placeholder.
struct Member {
  ExpressionPtr object;
  std::string name;
  bool is_bang = false;
  SourceSpan span;
};

// x(...): calls and indexing alike.
struct Call {
  ExpressionPtr callee;
  std::vector<ExpressionPtr> arguments;
  SourceSpan span;
};

struct NamedArgument {
  std::string name;
  ExpressionPtr value;
  SourceSpan span;
};

// TypeOf operand Is type_name
struct TypeTest {
  ExpressionPtr operand;
  std::string type_name;  // dotted names joined with "."
  SourceSpan type_name_span;
  SourceSpan span;
};

struct Parenthesized {
  ExpressionPtr inner;
  SourceSpan span;
};

struct Placeholder {
  std::string text;
  SourceSpan span;
};

// One node of an expression tree. Children are held through ExpressionPtr;
// there are no back references. Trees are moved, never copied implicitly
// (clone_expression makes an explicit copy), and are torn down without
// recursion, so a tree of any shape is safe to destroy.
struct Expression {
  using Node = std::variant<Identifier, Literal, Prefix, Infix, Member, Call, NamedArgument,
                            TypeTest, Parenthesized, Placeholder>;
  Node node;

  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Expression> &&
                                              std::is_constructible_v<Node, T&&>>>
  Expression(T&& alternative) : node(std::forward<T>(alternative)) {}

  Expression(Expression&&) noexcept = default;
  Expression& operator=(Expression&&) noexcept = default;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;
  ~Expression();

  const SourceSpan& span() const;
  SourceSpan& span();

  template <class T>
  const T* get_if() const { return std::get_if<T>(&node); }
  template <class T>
  T* get_if() { return std::get_if<T>(&node); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(node); }
};

template <class T>
ExpressionPtr make_expression(T&& alternative) {
  return std::make_shared<Expression>(std::forward<T>(alternative));
}

// A copy that owns its own nodes, except subtrees that are already shared,
// which the copy shares too; works without recursion.
Expression clone_expression(const Expression& expression);
// Nodes on the longest path from the root to a leaf (a single node is 1);
// works without recursion.
size_t expression_depth(const Expression& expression);
// The expression inside any parentheses and named-argument wrappers, as
// often as they nest: x for (x), Name:=x and Name:=((x)).
const Expression& unwrap_argument_value(const Expression& expression);

// The parser's input: a slice of tokens (normally without newline and end
// tokens) and the index of the next token.
struct TokenCursor {
  TokenSlice tokens;
  size_t position = 0;
};

// Binding levels of the infix operators, loosest first. A caller that wants a
// whole expression starts at level 0. From the tightest: ^ (left to right),
// unary minus, * /, \, Mod, + -, &, the comparisons (= <> < > <= >= Is Like),
// Not, And, Or, Xor, Eqv, Imp.
enum OperatorLevel : unsigned {
  kLevelImp = 1,
  kLevelEqv = 2,
  kLevelXor = 3,
  kLevelOr = 4,
  kLevelAnd = 5,
  kLevelComparison = 6,
  kLevelConcatenation = 7,
  kLevelAdditive = 8,
  kLevelMod = 9,
  kLevelIntegerDivision = 10,
  kLevelMultiplicative = 11,
  kLevelUnaryMinus = 12,
  kLevelPower = 13,
};

// Parses one expression from the cursor's position, taking infix operators of
// at least `min_level`. On success the cursor stands on the first token not
// consumed (callers that need the whole slice compare it with the slice
// length). On failure, or when the tree would be deeper than
// kMaxExpressionDepth, the result is absent and the position is unspecified.
std::optional<Expression> parse_expression(TokenCursor& cursor, unsigned min_level = 0);

// Lexes `text` with a budget of kExpressionTextTokenBudget tokens and parses
// it whole. Absent when no token remains, when the budget was reached, when
// the parse fails or does not consume every token.
std::optional<Expression> parse_expression_text(std::string_view text);

// The whole slice parsed as one expression from level 0; absent for an empty
// slice or when the parse does not consume every token.
std::optional<Expression> parse_whole_expression(TokenSlice tokens);

// The pieces of `tokens` between symbol tokens `separator` that stand outside
// every bracket; never empty (an empty slice gives one empty piece). Bracket
// depth is counted over the symbol tokens ( [ and ) ], never below 0; a string
// whose text is "(" is no bracket.
std::vector<TokenSlice> split_top_level(TokenSlice tokens, std::string_view separator);

// One argument of a call: the "missing argument" placeholder for an empty
// piece, a NamedArgument for "name := value", else the piece parsed whole.
std::optional<Expression> parse_argument(TokenSlice piece);
// Absent when any piece is not an argument.
std::optional<std::vector<ExpressionPtr>> parse_argument_list(std::span<const TokenSlice> pieces);

// The tokens joined back into source text: bracketed names in brackets,
// strings quoted, one space between tokens except around . ! ( ) , : as
// written VBA has it ("x = f(a, b)", "Debug.Print", "With .Item").
std::string tokens_to_text(TokenSlice tokens);
// Every double quote doubled.
std::string escape_string_literal(std::string_view text);
// The expression's span cut out of the unit's text, trimmed of Unicode white
// space; empty when the span is not a character range of the text.
std::string expression_source_text(std::string_view source_text, const Expression& expression);

// ---------------------------------------------------------------------------
// Small token routines shared by the parsers
// ---------------------------------------------------------------------------

// A symbol token with exactly this text.
bool token_is_symbol(const Token& token, std::string_view text);
// An unbracketed identifier whose text equals `word` with A to Z folded.
bool token_is_keyword(const Token& token, std::string_view word);
// +1 for the symbols ( and [, -1 for ) and ], else 0.
int token_bracket_delta(const Token& token);
// A number token made only of the digits 0 to 9 (a line number).
bool token_is_line_number(const Token& token);
// The span of a token range: smaller start, larger end, the first token's
// line and column; all zero for an empty slice.
SourceSpan slice_span(TokenSlice tokens);

enum class JumpKeyword : uint8_t { GoTo = 0, GoSub = 1 };
struct JumpKeywordMatch {
  JumpKeyword keyword = JumpKeyword::GoTo;
  size_t length = 1;  // 1 for GoTo / GoSub, 2 for Go To / Go Sub
};
// GoTo or GoSub as one token, or Go followed by To or Sub, at `index`
// (token texts compared with A to Z folded).
std::optional<JumpKeywordMatch> jump_keyword_at(TokenSlice tokens, size_t index);

// The ")" that closes the "(" at `open`, counting symbol parentheses only
// (square brackets do not count); absent when the slice ends first.
std::optional<size_t> matching_paren(TokenSlice tokens, size_t open);

// The index of the first symbol "=" outside every bracket, if any.
std::optional<size_t> find_assignment_equals(TokenSlice tokens);

// ---------------------------------------------------------------------------
// Declarations
// ---------------------------------------------------------------------------

// The DeclarationKind texts.
struct DeclarationKind {
  static constexpr std::string_view kVariable = "variable";
  static constexpr std::string_view kConstant = "constant";
  static constexpr std::string_view kStatic = "static";
  static constexpr std::string_view kGlobal = "global";
  static constexpr std::string_view kWithEvents = "with_events";
  static constexpr std::string_view kUserType = "user_type";
  static constexpr std::string_view kField = "field";
  static constexpr std::string_view kEnum = "enum";
  static constexpr std::string_view kEnumMember = "enum_member";
  static constexpr std::string_view kEvent = "event";
  static constexpr std::string_view kExternalDeclare = "external_declare";
  static constexpr std::string_view kRedim = "redim";
  static constexpr std::string_view kRedimPreserve = "redim_preserve";
};

// One dimension of a declaration or ReDim: «1 To n» or «5».
struct ArrayDimension {
  std::optional<std::string> lower;
  std::optional<std::string> upper;
};

struct Parameter {
  std::string name;                  // as written; empty when only modifiers were written
  std::optional<std::string> type;   // after As, up to the first "="
  std::string passing = "ByRef";     // "ByRef" unless ByVal / ByRef is written (as written)
  std::optional<std::string> default_value;  // after the first "="
  SourceSpan span;
  bool passing_explicit = false;
  bool array = false;
  bool optional = false;
  bool param_array = false;
};

struct Declaration {
  std::string name;
  std::optional<std::string> type;  // tokens_to_text after As; an enum member's enum name
  KindText kind;                    // a DeclarationKind text
  std::string visibility;
  // The text after "=" of a constant, variable or enum member; the whole
  // source text of an Event or Declare line.
  std::optional<std::string> initializer;
  std::vector<ArrayDimension> array_dimensions;
  std::optional<std::string> external_library;  // Declare: the string after Lib
  std::optional<std::string> external_alias;    // Declare: the string after Alias
  std::vector<Parameter> parameters;            // Event and Declare
  std::optional<int32_t> enum_value;            // set later for enum members
  SourceSpan span;
  bool array = false;     // the name is directly followed by "("
  bool ptr_safe = false;  // Declare: PtrSafe written
};

enum class DeclarationScope : uint8_t { Module = 0, Procedure = 1 };

// A Dim / Private / Public / Friend / Global / Static / Const / WithEvents
// line: one declaration per comma item. Absent when the line is not such a
// line (no leading keyword, nothing after the keywords, a Declare line, or no
// item with a name).
std::optional<std::vector<Declaration>> parse_declaration_line(TokenSlice tokens,
                                                               DeclarationScope scope);

// One parameter item (not empty).
Parameter parse_parameter(TokenSlice tokens);
// The parameters of the first parenthesised list after `start_index` (from
// the first token when absent); empty pieces are skipped.
std::vector<Parameter> parse_parameter_list(TokenSlice tokens,
                                            std::optional<size_t> start_index = std::nullopt);
// The dimensions in the first parenthesis of `tokens`.
std::vector<ArrayDimension> parse_array_bounds(TokenSlice tokens);
// The next dimension from the comma items of a bound list, starting at
// `next_item` and skipping empty items; advances `next_item` past the item
// used. Absent when the items run out.
std::optional<ArrayDimension> parse_array_dimension(std::span<const TokenSlice> items,
                                                    size_t& next_item);

// What a Type or Enum block yields: the head declaration, then its member
// declarations in order, and the block's diagnostics in the order they arose.
struct TypeOrEnumBlock {
  std::vector<Declaration> declarations;
  std::vector<Diagnostic> diagnostics;
};
// Reads the block whose head line is lines[position] (logical lines, each
// non-empty) and moves `position` past its End Type / End Enum line, or to
// the end of the lines when there is none. `source_name` goes into the
// diagnostics (VBA1030 to VBA1033, VBA1041, VBA1042). With `alternatives`,
// a member whose name an earlier member has only in an alternative that
// excludes it (undecided conditional compilation) is no duplicate.
TypeOrEnumBlock parse_type_or_enum_block(std::span<const std::vector<Token>> lines,
                                         size_t& position, std::string_view source_name,
                                         const AlternativeIndex* alternatives = nullptr);

// An Event line; `event_index` is the position of the Event token.
// Absent when no name follows Event.
std::optional<Declaration> parse_event_line(TokenSlice tokens, std::string_view visibility,
                                            size_t event_index);
// A Declare line; `declare_index` is the position of the Declare token.
// Absent when the line has no name.
std::optional<Declaration> parse_declare_line(TokenSlice tokens, std::string_view visibility,
                                              size_t declare_index);

// ---------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------

// The closed vocabulary of statement kinds. Every later phase dispatches on
// these exact texts; no other kind text is ever produced.
struct StatementKind {
  static constexpr std::string_view kIf = "if";
  static constexpr std::string_view kThenBranch = "then_branch";
  static constexpr std::string_view kElseIfBranch = "elseif_branch";
  static constexpr std::string_view kElseBranch = "else_branch";
  static constexpr std::string_view kSelectCase = "select_case";
  static constexpr std::string_view kCase = "case";
  static constexpr std::string_view kFor = "for";
  static constexpr std::string_view kForEach = "for_each";
  static constexpr std::string_view kDo = "do";
  static constexpr std::string_view kDoPre = "do_pre";
  static constexpr std::string_view kWhile = "while";
  static constexpr std::string_view kWith = "with";
  static constexpr std::string_view kLabel = "label";
  static constexpr std::string_view kOnGoTo = "on_goto";
  static constexpr std::string_view kOnGoSub = "on_gosub";
  static constexpr std::string_view kDefTypeDirective = "def_type_directive";
  static constexpr std::string_view kOnError = "on_error";
  static constexpr std::string_view kConditionalCompilation = "conditional_compilation";
  static constexpr std::string_view kExit = "exit";
  static constexpr std::string_view kGoTo = "goto";
  static constexpr std::string_view kGoSub = "gosub";
  static constexpr std::string_view kGoSubReturn = "gosub_return";
  static constexpr std::string_view kResume = "resume";
  static constexpr std::string_view kRaiseEvent = "raise_event";
  static constexpr std::string_view kRedim = "redim";
  static constexpr std::string_view kErase = "erase";
  static constexpr std::string_view kStop = "stop";
  static constexpr std::string_view kEndStatement = "end_statement";
  static constexpr std::string_view kCall = "call";
  static constexpr std::string_view kAssignment = "assignment";
  static constexpr std::string_view kCallOrExpression = "call_or_expression";
  static constexpr std::string_view kUnknown = "unknown";
  static constexpr std::string_view kJumpTarget = "jump_target";
  static constexpr std::string_view kEraseTarget = "erase_target";
  static constexpr std::string_view kRedimArray = "redim_array";
  static constexpr std::string_view kDeclaration = "declaration";
  static constexpr std::string_view kDeclaredName = "declared_name";
};

inline constexpr std::array<std::string_view, 37> kStatementKinds = {
    StatementKind::kIf,          StatementKind::kThenBranch,
    StatementKind::kElseIfBranch, StatementKind::kElseBranch,
    StatementKind::kSelectCase,  StatementKind::kCase,
    StatementKind::kFor,         StatementKind::kForEach,
    StatementKind::kDo,          StatementKind::kDoPre,
    StatementKind::kWhile,       StatementKind::kWith,
    StatementKind::kLabel,       StatementKind::kOnGoTo,
    StatementKind::kOnGoSub,     StatementKind::kDefTypeDirective,
    StatementKind::kOnError,     StatementKind::kConditionalCompilation,
    StatementKind::kExit,        StatementKind::kGoTo,
    StatementKind::kGoSub,       StatementKind::kGoSubReturn,
    StatementKind::kResume,      StatementKind::kRaiseEvent,
    StatementKind::kRedim,       StatementKind::kErase,
    StatementKind::kStop,        StatementKind::kEndStatement,
    StatementKind::kCall,        StatementKind::kAssignment,
    StatementKind::kCallOrExpression, StatementKind::kUnknown,
    StatementKind::kJumpTarget,  StatementKind::kEraseTarget,
    StatementKind::kRedimArray,  StatementKind::kDeclaration,
    StatementKind::kDeclaredName,
};
bool is_statement_kind(std::string_view text);

// The CaseClause kind texts.
struct CaseClauseKind {
  static constexpr std::string_view kValue = "value";
  static constexpr std::string_view kRange = "range";
  static constexpr std::string_view kComparison = "comparison";
  static constexpr std::string_view kUnresolved = "unresolved";
};

// One comma item of a Case line.
struct CaseClause {
  KindText kind;                           // a CaseClauseKind text
  std::optional<std::string> expression;   // value text / text after the operator / whole item
  Boxed<Expression> parsed_expression;
  std::optional<std::string> start_value;  // range: before To
  Boxed<Expression> parsed_start_value;
  std::optional<std::string> end_value;    // range: after To
  Boxed<Expression> parsed_end_value;
  std::optional<std::string> comparison_operator;  // = < > <> <= >=
  SourceSpan span;                         // all zero for an empty item
  bool valid = false;                      // value, range and comparison
};

// The parts only a loop statement has: the header of a For or For Each line,
// the variable named after its Next, and the condition after a Do's Loop.
struct LoopParts {
  Boxed<std::string> post_condition;
  Boxed<std::string> loop_control_variable;
  Boxed<std::string> next_control_variable;
  Boxed<std::string> loop_start;
  Boxed<std::string> loop_end;
  Boxed<std::string> loop_step;
  Boxed<Expression> parsed_loop_start;
  Boxed<Expression> parsed_loop_end;
  Boxed<Expression> parsed_loop_step;
  Boxed<Expression> parsed_post_condition;
};

// One parsed statement or block. A plain owned tree (children by value); the
// parsed parts are boxed so that a statement without them stays small: a
// module may hold millions of statements, and only few of them are loops,
// Case arms or declarations.
struct Statement {
  KindText kind;  // a StatementKind text
  std::optional<std::string> expression;
  Boxed<Expression> parsed_expression;
  Boxed<Expression> parsed_target;  // assignment: the target (Let / Set dropped)
  Boxed<Declaration> declaration;   // declared_name and redim_array children
  Boxed<LoopParts> loop;            // absent where no loop part was written
  Boxed<std::vector<CaseClause>> case_ranges;  // a Case arm with clauses
  std::vector<Statement> children;
  SourceSpan span;

  // The loop parts, all absent for a statement without them.
  const LoopParts& loop_parts() const {
    static const LoopParts kNone;
    return loop ? *loop : kNone;
  }
  // The loop parts to fill in, created on first use.
  LoopParts& loop_parts_to_fill() { return loop ? *loop : loop.emplace(); }
  // The Case arm's clauses; none for any other statement.
  const std::vector<CaseClause>& case_clauses() const {
    static const std::vector<CaseClause> kNone;
    return case_ranges ? *case_ranges : kNone;
  }
};

// What a walk over a statement tree does after visiting a statement.
enum class StatementWalk : uint8_t { Descend, SkipChildren, Stop };

// Visits a statement tree depth first in pre-order (a statement, then its
// children, then the next statement) as long as `visit` does not answer
// Stop. Works on an explicit stack, so a tree nested to the parser's limit
// costs no C++ stack.
template <class Visit>
void visit_statements_preorder(const std::vector<Statement>& statements, Visit&& visit) {
  std::vector<std::pair<const std::vector<Statement>*, size_t>> stack;
  stack.emplace_back(&statements, 0);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    const Statement& statement = (*list)[next++];
    const StatementWalk step = visit(statement);
    if (step == StatementWalk::Stop) return;
    if (step == StatementWalk::Descend && !statement.children.empty()) {
      stack.emplace_back(&statement.children, 0);
    }
  }
}

// The label that starts a line.
struct LineLabel {
  std::string text;  // the token's text (a bracketed label without brackets)
  SourceSpan span;   // the label token
  bool bracketed = false;
  bool line_number = false;  // a number made only of digits
};
struct LabelledLine {
  std::optional<LineLabel> label;
  std::vector<TokenSlice> groups;  // the statements' token slices, in order (may be empty)
};

// Splits a line into its optional leading label and its statement groups at
// top-level ":". «10 x = 1: y = 2» gives the label 10 and the groups
// «x = 1» and «y = 2»; «Start: x = 1» the label Start and «x = 1».
LabelledLine detect_line_label(TokenSlice tokens);

// The label statement, then one statement per non-empty group, each
// classified and built; local Dim / Static / Const / ... lines become
// "declaration" statements with one "declared_name" child per name.
std::vector<Statement> parse_simple_line(TokenSlice tokens);
// The same without recognising declarations (the parts of a single-line If).
std::vector<Statement> parse_line_statements(TokenSlice tokens);

// Classifies the (non-empty) tokens of one statement.
Statement classify_statement(TokenSlice tokens);
// Adds the Erase and ReDim children; other kinds come back unchanged.
Statement build_statement(Statement statement, TokenSlice tokens);
// The declaration of one ReDim clause (`preserve` selects "redim_preserve").
std::optional<Declaration> redim_declaration(TokenSlice item, bool preserve);
