// Expression trees: ownership, the precedence-climbing parser and the token
// routines shared by the front end.
//
// The parser keeps its pending constructs (an operator waiting for its right
// operand, an open parenthesis, a call collecting arguments, ...) on an
// explicit stack instead of the C++ call stack, so hostile nesting costs heap,
// not stack, and is cut off at kMaxExpressionDepth.

#include <algorithm>
#include <limits>

#include "base/identifier.h"
#include "syntax/expression_walk.h"
#include "syntax/parser.h"

// ---------------------------------------------------------------------------
// Ownership
// ---------------------------------------------------------------------------

namespace {

// Calls `visit(ExpressionPtr&)` for every child slot of the node.
template <class Visit>
void for_each_child(Expression& e, Visit&& visit) {
  // Dispatches on the node's active alternative and visits child slots in source order: left
  // before right, and a call's callee before its arguments. Identifier, Literal and Placeholder
  // have no children and fall through without visiting anything.
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Prefix>) {
          visit(n.operand);
        } else if constexpr (std::is_same_v<T, Infix>) {
          visit(n.left);
          visit(n.right);
        } else if constexpr (std::is_same_v<T, Member>) {
          visit(n.object);
        } else if constexpr (std::is_same_v<T, Call>) {
          visit(n.callee);
          for (ExpressionPtr& a : n.arguments) visit(a);
        } else if constexpr (std::is_same_v<T, NamedArgument>) {
          visit(n.value);
        } else if constexpr (std::is_same_v<T, TypeTest>) {
          visit(n.operand);
        } else if constexpr (std::is_same_v<T, Parenthesized>) {
          visit(n.inner);
        }
      },
      e.node);
}

// Reuses the mutable overload through a const_cast. The wrapper hands the caller only const
// references, so no slot can be changed through this overload.
template <class Visit>
void for_each_child(const Expression& e, Visit&& visit) {
  for_each_child(const_cast<Expression&>(e),
                 [&](ExpressionPtr& child) { visit(static_cast<const ExpressionPtr&>(child)); });
}

// A node counts as having children only if at least one slot is non-null. A Call whose argument
// slots are all null is treated as a leaf.
bool has_children(const Expression& e) {
  bool any = false;
  for_each_child(e, [&](const ExpressionPtr& child) { any = any || child != nullptr; });
  return any;
}

// Moves every child of `e` onto `stack`, leaving `e` without children. A child
// that is shared elsewhere is only released: its other owners keep it whole.
void take_children(Expression& e, std::vector<ExpressionPtr>& stack) {
  for_each_child(e, [&](ExpressionPtr& child) {
    // A use_count of 1 means this slot is the only owner, so the subtree can be dismantled later.
    // A shared child is only released, so its other owners still see it intact.
    if (child && child.use_count() == 1) {
      stack.push_back(std::move(child));
    } else {
      child.reset();
    }
  });
  // Every argument slot is null by now, so clearing the vector leaves the Call with no slots at
  // all.
  if (Call* call = e.get_if<Call>()) call->arguments.clear();
}

// A copy of the node with empty child slots (argument slots kept, null).
Expression shallow_copy(const Expression& e) {
  return std::visit(
      [](const auto& n) -> Expression {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Identifier> || std::is_same_v<T, Literal> ||
                      std::is_same_v<T, Placeholder>) {
          // Leaf alternatives have no child slots, so a plain copy is already shallow.
          return T(n);
        } else if constexpr (std::is_same_v<T, Prefix>) {
          return Prefix{n.op, nullptr, n.span};
        } else if constexpr (std::is_same_v<T, Infix>) {
          return Infix{nullptr, n.op, nullptr, n.span};
        } else if constexpr (std::is_same_v<T, Member>) {
          return Member{nullptr, n.name, n.is_bang, n.span};
        } else if constexpr (std::is_same_v<T, Call>) {
          // The null argument slots keep the copy's slot count equal to the source's.
          // clone_expression relies on this to pair source children with copy slots by position.
          Call c{nullptr, {}, n.span};
          c.arguments.resize(n.arguments.size());
          return c;
        } else if constexpr (std::is_same_v<T, NamedArgument>) {
          return NamedArgument{n.name, nullptr, n.span};
        } else if constexpr (std::is_same_v<T, TypeTest>) {
          return TypeTest{nullptr, n.type_name, n.type_name_span, n.span};
        } else {
          static_assert(std::is_same_v<T, Parenthesized>);
          return Parenthesized{nullptr, n.span};
        }
      },
      e.node);
}

}  // namespace

// Destroying a long chain such as a+b+c+... through nested shared_ptr destructors would recurse
// once per level. Instead, uniquely owned descendants are moved onto a heap vector and emptied one
// at a time, so no destructor call finds a deep child. This bounds stack use whatever the depth.
Expression::~Expression() {
  // Children that are leaves are destroyed by the members' own destructors;
  // anything deeper is taken apart here, one node at a time.
  bool deep = false;
  for_each_child(*this, [&](ExpressionPtr& child) {
    deep = deep || (child && child.use_count() == 1 && has_children(*child));
  });
  // When every uniquely owned child is a leaf, the ordinary member destructors recurse only one
  // level, so the explicit stack is skipped.
  if (!deep) return;
  std::vector<ExpressionPtr> stack;
  take_children(*this, stack);
  while (!stack.empty()) {
    ExpressionPtr e = std::move(stack.back());
    stack.pop_back();
    // After its children are taken, `e` has no children left. When it goes out of scope at the end
    // of this iteration, its own destructor returns at the `deep` check. A node still shared
    // elsewhere is only released.
    if (e.use_count() == 1) take_children(*e, stack);
  }
}

// Every alternative carries a `span` member, so the visitor returns a reference into whichever
// alternative is active.
const SourceSpan& Expression::span() const {
  return std::visit([](const auto& n) -> const SourceSpan& { return n.span; }, node);
}
SourceSpan& Expression::span() {
  return std::visit([](auto& n) -> SourceSpan& { return n.span; }, node);
}

// Copies the tree with an explicit stack of (source node, copy node) pairs instead of recursion.
// Each copy starts as a shallow_copy with null slots, which are then filled from the source's
// children.
Expression clone_expression(const Expression& expression) {
  Expression root = shallow_copy(expression);
  std::vector<std::pair<const Expression*, Expression*>> stack;
  stack.emplace_back(&expression, &root);
  std::vector<const ExpressionPtr*> sources;
  while (!stack.empty()) {
    auto [from, to] = stack.back();
    stack.pop_back();
    sources.clear();
    // The source's child slots are collected first because the second walk runs over the copy.
    // Both walks visit slots in the same order and the same number of times, since shallow_copy
    // keeps argument counts.
    for_each_child(*from, [&](const ExpressionPtr& child) { sources.push_back(&child); });
    size_t i = 0;
    for_each_child(*to, [&](ExpressionPtr& slot) {
      const ExpressionPtr& source = *sources[i++];
      // A null source slot leaves the copy's slot null as well.
      if (!source) return;
      // A shared subtree is never changed, so the copy may share it as well.
      if (source.use_count() > 1) {
        slot = source;
        return;
      }
      // The child is copied shallowly now, and its own children are filled in when this pair comes
      // off the stack.
      slot = std::make_shared<Expression>(shallow_copy(*source));
      stack.emplace_back(source.get(), slot.get());
    });
  }
  return root;
}

// Strips any number of Parenthesized and NamedArgument layers. For example, the argument `x :=
// ((1))` yields the Literal 1.
const Expression& unwrap_argument_value(const Expression& expression) {
  const Expression* e = &expression;
  for (;;) {
    if (const Parenthesized* p = e->get_if<Parenthesized>()) {
      e = p->inner.get();
    } else if (const NamedArgument* n = e->get_if<NamedArgument>()) {
      e = n->value.get();
    } else {
      return *e;
    }
  }
}

// Counts nodes on the longest root-to-leaf path, using an explicit stack. A single leaf has depth
// 1, and `a + b` has depth 2.
size_t expression_depth(const Expression& expression) {
  size_t deepest = 0;
  ExpressionWalkStack<std::pair<const Expression*, size_t>> stack;
  stack.push({&expression, 1});
  while (!stack.empty()) {
    auto [e, depth] = stack.pop();
    deepest = std::max(deepest, depth);
    // `depth` is copied into the lambda because structured bindings cannot be captured by
    // reference in every standard mode. Children are pushed one level deeper.
    for_each_child(*e, [&, depth = depth](const ExpressionPtr& child) {
      if (child) stack.push({child.get(), depth + 1});
    });
  }
  return deepest;
}

// ---------------------------------------------------------------------------
// Token routines
// ---------------------------------------------------------------------------

bool token_is_symbol(const Token& token, std::string_view text) {
  // The match is exact and case-sensitive, and only Symbol tokens can match. An identifier or
  // string that spells the same text does not.
  if (token.kind != TokenKind::Symbol || token.text.size() != text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (token.text[i] != text[i]) return false;
  }
  return true;
}

// Keywords match case-insensitively, and only unbracketed identifiers qualify. A bracketed
// `[goto]` is a name, not a keyword.
bool token_is_keyword(const Token& token, std::string_view word) {
  return token.kind == TokenKind::Identifier && !token.bracketed &&
         ascii_iequals(token.text, word);
}

// Only parentheses and square brackets change nesting. Every other token, including
// multi-character symbols, contributes 0.
int token_bracket_delta(const Token& token) {
  if (token.kind != TokenKind::Symbol || token.text.size() != 1) return 0;
  char c = token.text[0];
  if (c == '(' || c == '[') return 1;
  if (c == ')' || c == ']') return -1;
  return 0;
}

// A Number token counts as a line number only when every character is an ASCII digit. `100`
// qualifies, while `1.5` and an empty text do not.
bool token_is_line_number(const Token& token) {
  if (token.kind != TokenKind::Number || token.text.empty()) return false;
  return std::all_of(token.text.begin(), token.text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

SourceSpan slice_span(TokenSlice tokens) { return token_range_span(tokens); }

// Recognises the one-word forms GoTo and GoSub, and the two-word forms Go To and Go Sub. The
// second field is how many tokens the keyword spans, so a caller can skip 1 or 2 tokens.
std::optional<JumpKeywordMatch> jump_keyword_at(TokenSlice tokens, size_t index) {
  if (index >= tokens.size()) return std::nullopt;
  const Token& t = tokens[index];
  if (token_is_keyword(t, "goto")) return JumpKeywordMatch{JumpKeyword::GoTo, 1};
  if (token_is_keyword(t, "gosub")) return JumpKeywordMatch{JumpKeyword::GoSub, 1};
  if (token_is_keyword(t, "go") && index + 1 < tokens.size()) {
    if (token_is_keyword(tokens[index + 1], "to")) return JumpKeywordMatch{JumpKeyword::GoTo, 2};
    if (token_is_keyword(tokens[index + 1], "sub")) return JumpKeywordMatch{JumpKeyword::GoSub, 2};
  }
  return std::nullopt;
}

// Counts parentheses starting at `open`; the "(" there raises the depth to 1. The result is the
// index where the depth falls back to zero, or nullopt if the slice ends first.
std::optional<size_t> matching_paren(TokenSlice tokens, size_t open) {
  size_t depth = 0;
  for (size_t i = open; i < tokens.size(); ++i) {
    if (token_is_symbol(tokens[i], "(")) {
      ++depth;
    } else if (token_is_symbol(tokens[i], ")")) {
      if (--depth == 0) return i;
    }
  }
  return std::nullopt;
}

// Returns the first "=" outside brackets. In `a(i = 1) = 2` this is the second "=". Clamping the
// depth at 0 keeps a stray ")" from hiding later top-level "=" signs.
std::optional<size_t> find_assignment_equals(TokenSlice tokens) {
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (depth == 0 && token_is_symbol(t, "=")) return i;
    depth = std::max(0, depth + token_bracket_delta(t));
  }
  return std::nullopt;
}

// The result always has at least one piece. An empty slice gives one empty piece, and a trailing
// separator gives an empty last piece. Splitting `a, f(b, c)` on "," gives `a` and `f(b, c)`.
std::vector<TokenSlice> split_top_level(TokenSlice tokens, std::string_view separator) {
  std::vector<TokenSlice> pieces;
  int depth = 0;
  size_t piece_start = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (depth == 0 && token_is_symbol(t, separator)) {
      // The separator itself is excluded from both neighbouring pieces.
      pieces.push_back(tokens.subspan(piece_start, i - piece_start));
      piece_start = i + 1;
      continue;
    }
    depth = std::max(0, depth + token_bracket_delta(t));
  }
  pieces.push_back(tokens.subspan(piece_start));
  return pieces;
}

// Doubles every double quote but adds no surrounding quotes. `say "hi"` becomes `say ""hi""`.
std::string escape_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

namespace {

// The spacing role of a token in rendered text: the one-character tokens
// written as themselves that attract or repel spaces.
enum class Spacing : uint8_t { Plain, Bang, Open, Close, Comma, Colon, Dot, With };

Spacing spacing_of(const Token& t) {
  // String and bracketed tokens are always Plain, so a string "(" or a bracketed [with] never
  // affects spacing.
  if (t.kind == TokenKind::String || t.bracketed) return Spacing::Plain;
  if (t.text.size() == 1) {
    switch (t.text[0]) {
      case '!': return Spacing::Bang;
      case '(': return Spacing::Open;
      case ')': return Spacing::Close;
      case ',': return Spacing::Comma;
      case ':': return Spacing::Colon;
      case '.': return Spacing::Dot;
      default: return Spacing::Plain;
    }
  }
  // A token whose whole text is "with" in any case is marked, so that a following "." keeps its
  // space.
  return ascii_iequals(t.text, "with") ? Spacing::With : Spacing::Plain;
}

// Writes a token back in source form: bracketed names inside [ ], and strings re-quoted with their
// inner quotes doubled.
void render_token(const Token& t, std::string& out) {
  if (t.bracketed) {
    out.push_back('[');
    out.append(t.text);
    out.push_back(']');
  } else if (t.kind == TokenKind::String) {
    out.push_back('"');
    for (char c : t.text) {
      out.push_back(c);
      if (c == '"') out.push_back('"');
    }
    out.push_back('"');
  } else {
    out.append(t.text);
  }
}

// Decides whether a space goes before `current`. No space comes before ! ( ) , or :, and none
// after !, ( or a dot. For `f ( a , b )` this gives `f(a, b)`.
bool space_between(Spacing previous, Spacing current) {
  switch (current) {
    case Spacing::Bang:
    case Spacing::Open:
    case Spacing::Close:
    case Spacing::Comma:
    case Spacing::Colon:
      return false;
    case Spacing::Dot:
      // «With .Item» keeps its space, «a.b» has none.
      return previous == Spacing::With;
    default:
      return previous != Spacing::Bang && previous != Spacing::Open && previous != Spacing::Dot;
  }
}

}  // namespace

std::string tokens_to_text(TokenSlice tokens) {
  std::string out;
  size_t size = 0;
  // Each token is estimated at its text plus one space. The extra 8 bytes leave some room for
  // brackets and quotes without reallocating.
  for (const Token& t : tokens) size += t.text.size() + 1;
  out.reserve(size + 8);
  Spacing previous = Spacing::Plain;
  for (const Token& t : tokens) {
    Spacing current = spacing_of(t);
    // No space is written before the first token, whatever its role.
    if (!out.empty() && space_between(previous, current)) out.push_back(' ');
    render_token(t, out);
    previous = current;
  }
  return out;
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Returns the expression's span text from `source_text` with Unicode whitespace trimmed at both
// ends. It returns empty when the span is reversed, runs past the text, or starts or ends inside a
// multi-byte character.
std::string expression_source_text(std::string_view source_text, const Expression& expression) {
  const SourceSpan& span = expression.span();
  if (span.end < span.start || span.end > source_text.size()) return {};
  size_t start = static_cast<size_t>(span.start);
  size_t end = static_cast<size_t>(span.end);
  // An offset at or past the end of the text counts as a boundary, so a span ending exactly at the
  // text's end is accepted.
  auto on_boundary = [&](size_t at) {
    return at >= source_text.size() || !is_continuation_byte(static_cast<unsigned char>(source_text[at]));
  };
  if (!on_boundary(start) || !on_boundary(end)) return {};
  while (start < end) {
    size_t length = 1;
    // Decoding is limited to the span's end, so a code point that crosses `end` cannot be read
    // beyond it.
    uint32_t cp = decode_utf8_at(source_text.substr(0, end), start, &length);
    if (!is_unicode_whitespace(cp)) break;
    start += length;
  }
  while (end > start) {
    size_t back = end - 1;
    while (back > start && is_continuation_byte(static_cast<unsigned char>(source_text[back]))) --back;
    size_t length = 1;
    uint32_t cp = decode_utf8_at(source_text.substr(0, end), back, &length);
    // If the decoded sequence does not end exactly at `end`, the bytes do not form one code point,
    // and trimming stops.
    if (back + length != end || !is_unicode_whitespace(cp)) break;
    end = back;
  }
  return std::string(source_text.substr(start, end - start));
}

// ---------------------------------------------------------------------------
// The parser
// ---------------------------------------------------------------------------

namespace {

// Sentinel for no matching parenthesis and for no := in an argument.
constexpr size_t kNone = std::numeric_limits<size_t>::max();

SourceSpan token_span(const Token& t) { return SourceSpan{t.start, t.end, t.line, t.column}; }

// From the start of `first` to the end of `last`: smaller start, larger end,
// the first's line and column.
SourceSpan join_spans(const SourceSpan& first, const SourceSpan& last) {
  // Using min and max makes the range correct even if `last` begins before `first`. Only the line
  // and column come from `first`.
  return SourceSpan{std::min(first.start, last.start), std::max(first.end, last.end), first.line,
                    first.column};
}

// The level of an infix operator token, or 0. Operators are symbols or
// unbracketed words; a string or bracketed name that happens to spell one is
// an operand.
unsigned infix_level(const Token& t) {
  // Only symbols and unbracketed identifiers can be operators. Anything else, including a string
  // that spells one, returns 0 and ends the current operand.
  if (t.kind == TokenKind::Symbol) {
    std::string_view s = t.text;
    if (s == "^") return kLevelPower;
    if (s == "*" || s == "/") return kLevelMultiplicative;
    if (s == "\\") return kLevelIntegerDivision;
    if (s == "+" || s == "-") return kLevelAdditive;
    if (s == "&") return kLevelConcatenation;
    if (s == "=" || s == "<>" || s == "<" || s == ">" || s == "<=" || s == ">=") {
      return kLevelComparison;
    }
    return 0;
  }
  // No word operator is shorter than 2 or longer than 4 characters, so other identifiers are
  // rejected before any comparison.
  if (t.kind != TokenKind::Identifier || t.bracketed || t.text.size() < 2 || t.text.size() > 4) {
    return 0;
  }
  std::string_view s = t.text;
  if (ascii_iequals(s, "mod")) return kLevelMod;
  if (ascii_iequals(s, "is") || ascii_iequals(s, "like")) return kLevelComparison;
  if (ascii_iequals(s, "and")) return kLevelAnd;
  if (ascii_iequals(s, "or")) return kLevelOr;
  if (ascii_iequals(s, "xor")) return kLevelXor;
  if (ascii_iequals(s, "eqv")) return kLevelEqv;
  if (ascii_iequals(s, "imp")) return kLevelImp;
  return 0;
}

// Matching parentheses of a token slice, found on demand in one left-to-right
// pass: asking for the partner of a "(" scans only as far as that partner (or
// to the end once), so nested calls cost linear time in total.
class ParenMatcher {
 public:
  // Scanning begins at `base`, the parser's start position. partners_ holds one entry per scanned
  // token, indexed from `base`.
  ParenMatcher(TokenSlice tokens, size_t base) : tokens_(tokens), base_(base), scanned_(base) {}

  // The index of the ")" that closes the "(" at `open`, or kNone.
  size_t partner(size_t open) {
    while (scanned_ <= open && scanned_ < tokens_.size()) step();
    while (partner_of(open) == kNone && scanned_ < tokens_.size()) step();
    // Scanning runs to at least `open` itself, then on until that "(" has a partner or the tokens
    // run out. An unmatched "(" therefore costs one scan to the end, and later calls reuse the
    // recorded partners.
    return partner_of(open);
  }

 private:
  size_t partner_of(size_t open) const {
    size_t slot = open - base_;
    return slot < partners_.size() ? partners_[slot] : kNone;
  }
  // Records each "(" on open_. A ")" pairs with the innermost open "(". A ")" with nothing open is
  // skipped and pairs with nothing.
  void step() {
    size_t i = scanned_++;
    partners_.push_back(kNone);
    const Token& t = tokens_[i];
    if (token_is_symbol(t, "(")) {
      open_.push_back(i);
    } else if (token_is_symbol(t, ")") && !open_.empty()) {
      partners_[open_.back() - base_] = i;
      open_.pop_back();
    }
  }

  TokenSlice tokens_;
  size_t base_;
  size_t scanned_;
  std::vector<size_t> partners_;  // by index - base_
  std::vector<size_t> open_;
};

enum class FrameKind : uint8_t { Prefix, Infix, Parenthesized, TypeTest, Arguments };

// A construct waiting for a sub-expression. `min_level` is the level of the
// parse that the finished construct continues in.
struct Frame {
  // The construct kinds match the explicit stack the parser keeps instead of recursion. Each kind
  // is resumed by finish when its sub-expression is complete.
  FrameKind kind = FrameKind::Prefix;
  // Restored into min_level_ when the frame is popped, so parsing continues at the level in force
  // before this construct began.
  unsigned min_level = 0;
  size_t token = 0;  // operator, "(" or TypeOf; for Arguments the call's ")"
  std::optional<Expression> left;  // Infix: left operand; Arguments: callee
  // Depth of `left`, kept so the finished node's depth can be computed without walking the tree.
  size_t left_depth = 0;
  // Arguments only.
  std::vector<ExpressionPtr> arguments;
  // The deepest argument so far; the call's depth is one more than this or left_depth.
  size_t arguments_depth = 0;
  size_t piece_start = 0;
  size_t piece_end = 0;  // the "," or ")" after the current argument
  // Set when the current argument has `name :=` in front, so finish wraps the value in a
  // NamedArgument.
  bool named = false;
  std::string name;
};

Frame make_frame(FrameKind kind, unsigned min_level, size_t token) {
  Frame frame;
  frame.kind = kind;
  frame.min_level = min_level;
  frame.token = token;
  return frame;
}

class Parser {
 public:
  // The ParenMatcher shares the parser's slice and start position, so its partner indices are
  // absolute token indices.
  Parser(TokenSlice tokens, size_t position) : tokens_(tokens), pos_(position), parens_(tokens, position) {}

  std::optional<Expression> run(unsigned min_level, size_t* end_position);

 private:
  // States of the loop in run: Start parses a prefix or operand, Loop extends it to the right,
  // Return hands it to the waiting frame, and Arguments begins the next call argument.
  enum class Next { Start, Loop, Return, Arguments, Fail, Done };

  bool push(Frame frame) {
    // Open frames count toward the limit. A chain of `(((` or `- - -` fails here before it can
    // grow the stack without bound.
    if (frames_.size() + 1 >= kMaxExpressionDepth) return false;
    frames_.push_back(std::move(frame));
    return true;
  }
  // Sets the current expression; false when it is too deep.
  bool set_current(Expression e, size_t depth) {
    // The depth travels with the expression and grows by one per wrapping node. An over-deep tree
    // is refused as it is being built.
    if (depth > kMaxExpressionDepth) return false;
    current_.emplace(std::move(e));
    depth_ = depth;
    return true;
  }
  // Moves the current value into a new shared node. current_ stays engaged but holds a moved-from
  // value, so each caller replaces it via set_current or resets it right after.
  ExpressionPtr take_current() { return std::make_shared<Expression>(std::move(*current_)); }

  Next start();
  Next loop();
  Next finish();
  Next next_argument();

  TokenSlice tokens_;
  size_t pos_;
  ParenMatcher parens_;
  std::vector<Frame> frames_;
  unsigned min_level_ = 0;
  std::optional<Expression> current_;
  size_t depth_ = 0;
};

// Runs the state machine until Fail or Done. In both cases the token position reached is reported
// through `end_position`, and on success the finished root is returned.
std::optional<Expression> Parser::run(unsigned min_level, size_t* end_position) {
  min_level_ = min_level;
  Next next = Next::Start;
  for (;;) {
    switch (next) {
      case Next::Start: next = start(); break;
      case Next::Loop: next = loop(); break;
      case Next::Return: next = finish(); break;
      case Next::Arguments: next = next_argument(); break;
      case Next::Fail:
        *end_position = pos_;
        return std::nullopt;
      case Next::Done:
        *end_position = pos_;
        return std::move(current_);
    }
  }
}

// The prefix part: the first token decides.
Parser::Next Parser::start() {
  if (pos_ >= tokens_.size()) return Next::Fail;
  const Token& t = tokens_[pos_];
  switch (t.kind) {
    case TokenKind::Identifier: {
      if (!t.bracketed) {
        unsigned operand_level = 0;
        FrameKind kind = FrameKind::Prefix;
        // TypeOf and the operator words open a frame and parse their operand at a raised level.
        // Other unbracketed identifiers, keywords included, become plain Identifier operands.
        if (ascii_iequals(t.text, "typeof")) {
          kind = FrameKind::TypeTest;
          operand_level = kLevelConcatenation;  // a comparison (Is) ends the operand
        } else if (ascii_iequals(t.text, "addressof") || ascii_iequals(t.text, "new")) {
          operand_level = kLevelPower;
        } else if (ascii_iequals(t.text, "not")) {
          // The operand of Not continues through operators whose level is at least
          // kLevelComparison. A lower-level operator ends the operand and applies to the whole Not
          // expression.
          operand_level = kLevelComparison;
        }
        if (operand_level != 0) {
          if (!push(make_frame(kind, min_level_, pos_))) return Next::Fail;
          ++pos_;
          min_level_ = operand_level;
          return Next::Start;
        }
        ++pos_;
        // A leaf starts at depth 1.
        return set_current(Identifier{std::string(t.text), token_span(t)}, 1) ? Next::Loop
                                                                               : Next::Fail;
      }
      // A bracketed name standing alone is the host's evaluation shorthand.
      std::string text;
      // The brackets are kept in the placeholder's text, so `[a b]` stays distinguishable from an
      // identifier.
      text.reserve(t.text.size() + 2);
      text.push_back('[');
      text.append(t.text);
      text.push_back(']');
      ++pos_;
      return set_current(Placeholder{std::move(text), token_span(t)}, 1) ? Next::Loop : Next::Fail;
    }
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Date: {
      LiteralKind kind = t.kind == TokenKind::Number   ? LiteralKind::Number
                         : t.kind == TokenKind::String ? LiteralKind::String
                                                       : LiteralKind::Date;
      ++pos_;
      return set_current(Literal{std::string(t.text), token_span(t), kind}, 1) ? Next::Loop
                                                                               : Next::Fail;
    }
    // Newline and End tokens become placeholders carrying their own text. parse_expression_text
    // removes them beforehand so this path is not taken there.
    case TokenKind::Newline:
    case TokenKind::End:
      ++pos_;
      return set_current(Placeholder{std::string(t.text), token_span(t)}, 1) ? Next::Loop
                                                                             : Next::Fail;
    case TokenKind::Symbol:
      break;
  }
  if (t.text == "-" || t.text == "+") {
    // Unary minus binds looser than ^ only: -2^2 is -(2^2), -a * b is (-a) * b.
    if (!push(make_frame(FrameKind::Prefix, min_level_, pos_))) return Next::Fail;
    ++pos_;
    min_level_ = kLevelPower;
    return Next::Start;
  }
  if (t.text == "." || t.text == "!") {
    // A leading "." or "!" must be followed by a non-empty identifier, as in `.Item` or `!Field`.
    // Otherwise the parse fails.
    if (pos_ + 1 >= tokens_.size()) return Next::Fail;
    const Token& name = tokens_[pos_ + 1];
    if (name.kind != TokenKind::Identifier || name.text.empty()) return Next::Fail;
    SourceSpan span = join_spans(token_span(t), token_span(name));
    pos_ += 2;
    // `.[name]` becomes a single placeholder and drops the name.
    if (t.text == "." && name.bracketed) {
      return set_current(Placeholder{std::string(kHostBracketExpressionText), span}, 1)
                 ? Next::Loop
                 : Next::Fail;
    }
    // The object is a With-member placeholder, so the Member node and its child give a depth of 2.
    // `is_bang` records whether "!" was used.
    Member member{make_expression(Placeholder{std::string(kWithMemberText), token_span(t)}),
                  std::string(name.text), t.text == "!", span};
    return set_current(std::move(member), 2) ? Next::Loop : Next::Fail;
  }
  if (t.text == "(") {
    if (!push(make_frame(FrameKind::Parenthesized, min_level_, pos_))) return Next::Fail;
    ++pos_;
    // Inside parentheses every operator is allowed again, whatever level the enclosing parse had
    // reached.
    min_level_ = 0;
    return Next::Start;
  }
  return Next::Fail;
}

// Member access, calls and infix operators after the current expression.
Parser::Next Parser::loop() {
  while (pos_ < tokens_.size()) {
    const Token& t = tokens_[pos_];
    // Member access can follow any current expression and chains freely. `a.b!c` builds
    // Member(Member(a, b), c), each one level deeper.
    if (token_is_symbol(t, ".") || token_is_symbol(t, "!")) {
      if (pos_ + 1 >= tokens_.size()) return Next::Fail;
      const Token& name = tokens_[pos_ + 1];
      if (name.kind != TokenKind::Identifier || name.text.empty()) return Next::Fail;
      SourceSpan span = join_spans(current_->span(), token_span(name));
      pos_ += 2;
      if (t.text == "." && name.bracketed) {
        if (!set_current(Placeholder{std::string(kHostBracketExpressionText), span}, 1)) {
          return Next::Fail;
        }
      } else {
        Member member{take_current(), std::string(name.text), t.text == "!", span};
        if (!set_current(std::move(member), depth_ + 1)) return Next::Fail;
      }
      continue;
    }
    if (token_is_symbol(t, "(")) {
      // Any "(" after an expression opens a call. Its ")" must exist, or the whole parse fails.
      size_t close = parens_.partner(pos_);
      if (close == kNone) return Next::Fail;
      // `f()` is built at once with no argument slots, so no Arguments frame is needed.
      if (close == pos_ + 1) {
        SourceSpan span = join_spans(current_->span(), token_span(tokens_[close]));
        Call call{take_current(), {}, span};
        pos_ = close + 1;
        if (!set_current(std::move(call), depth_ + 1)) return Next::Fail;
        continue;
      }
      // The frame's token is the call's ")". Argument pieces are bounded by it, and finish knows
      // the call is complete when the position reaches it.
      Frame frame = make_frame(FrameKind::Arguments, min_level_, close);
      frame.left = std::move(current_);
      frame.left_depth = depth_;
      current_.reset();
      if (!push(std::move(frame))) return Next::Fail;
      ++pos_;
      return Next::Arguments;
    }
    unsigned level = infix_level(t);
    // A token that is not an operator, or one weaker than the current minimum, ends this operand.
    // Control then returns to the waiting frame.
    if (level == 0 || level < min_level_) break;
    Frame frame = make_frame(FrameKind::Infix, min_level_, pos_);
    frame.left = std::move(current_);
    frame.left_depth = depth_;
    current_.reset();
    if (!push(std::move(frame))) return Next::Fail;
    ++pos_;
    // Every binary operator groups to the left, ^ included: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2.
    min_level_ = level + 1;
    return Next::Start;
  }
  return Next::Return;
}

// Hands the current expression to the construct waiting for it.
Parser::Next Parser::finish() {
  // With no frame waiting, current_ is the finished expression.
  if (frames_.empty()) return Next::Done;
  Frame& f = frames_.back();
  switch (f.kind) {
    case FrameKind::Prefix: {
      const Token& op = tokens_[f.token];
      SourceSpan span = join_spans(token_span(op), current_->span());
      Prefix prefix{std::string(op.text), take_current(), span};
      if (!set_current(std::move(prefix), depth_ + 1)) return Next::Fail;
      break;
    }
    case FrameKind::Infix: {
      SourceSpan span = join_spans(f.left->span(), current_->span());
      Infix infix{std::make_shared<Expression>(std::move(*f.left)), std::string(tokens_[f.token].text),
                  take_current(), span};
      // An infix node is one deeper than the deeper of its two operands.
      if (!set_current(std::move(infix), std::max(f.left_depth, depth_) + 1)) return Next::Fail;
      break;
    }
    case FrameKind::Parenthesized: {
      // The inner parse stops at the first token it cannot use. That token must be ")", or `(a b`
      // and `(a` fail.
      if (pos_ >= tokens_.size() || !token_is_symbol(tokens_[pos_], ")")) return Next::Fail;
      SourceSpan span = join_spans(token_span(tokens_[f.token]), token_span(tokens_[pos_]));
      ++pos_;
      Parenthesized paren{take_current(), span};
      if (!set_current(std::move(paren), depth_ + 1)) return Next::Fail;
      break;
    }
    case FrameKind::TypeTest: {
      // TypeOf x must be followed by Is and an unbracketed type name. Dotted parts such as `Is
      // A.B.C` are appended while "." and an unbracketed identifier alternate.
      if (pos_ + 1 >= tokens_.size() || !token_is_keyword(tokens_[pos_], "is")) return Next::Fail;
      const Token& first = tokens_[pos_ + 1];
      if (first.kind != TokenKind::Identifier || first.bracketed) return Next::Fail;
      std::string type_name(first.text);
      size_t last = pos_ + 1;
      while (last + 2 < tokens_.size() && token_is_symbol(tokens_[last + 1], ".") &&
             tokens_[last + 2].kind == TokenKind::Identifier && !tokens_[last + 2].bracketed) {
        type_name.push_back('.');
        type_name.append(tokens_[last + 2].text);
        last += 2;
      }
      SourceSpan type_span = join_spans(token_span(first), token_span(tokens_[last]));
      SourceSpan span = join_spans(token_span(tokens_[f.token]), token_span(tokens_[last]));
      pos_ = last + 1;
      TypeTest test{take_current(), std::move(type_name), type_span, span};
      if (!set_current(std::move(test), depth_ + 1)) return Next::Fail;
      break;
    }
    case FrameKind::Arguments: {
      // The argument must have used its whole piece. In `f(a b)` the parse of `a` stops at `b`,
      // which is not the piece's ")", so the call fails.
      if (pos_ != f.piece_end) return Next::Fail;
      if (f.named) {
        // The span runs from the name's first token to the value's last token. It excludes the ","
        // or ")" at piece_end.
        SourceSpan span = token_range_span(tokens_[f.piece_start], tokens_[f.piece_end - 1]);
        NamedArgument named{std::move(f.name), take_current(), span};
        if (!set_current(std::move(named), depth_ + 1)) return Next::Fail;
      }
      f.arguments.push_back(take_current());
      f.arguments_depth = std::max(f.arguments_depth, depth_);
      current_.reset();
      // Reaching the call's own ")" means this was the last argument. Otherwise pos_ is at a ",".
      if (pos_ == f.token) {
        break;  // the call is complete: built below
      }
      ++pos_;  // the ","
      return Next::Arguments;
    }
  }
  if (f.kind == FrameKind::Arguments) {
    // The Call node is one deeper than the deeper of its callee and its deepest argument. The
    // parse resumes after the ")".
    SourceSpan span = join_spans(f.left->span(), token_span(tokens_[f.token]));
    Call call{std::make_shared<Expression>(std::move(*f.left)), std::move(f.arguments), span};
    size_t depth = std::max(f.left_depth, f.arguments_depth) + 1;
    pos_ = f.token + 1;
    if (!set_current(std::move(call), depth)) return Next::Fail;
  }
  // Popping the frame and restoring its level lets the loop go on with operators after the
  // finished construct.
  min_level_ = f.min_level;
  frames_.pop_back();
  return Next::Loop;
}

// Starts the next argument of the call on top of the stack, at pos_.
Parser::Next Parser::next_argument() {
  for (;;) {
    Frame& f = frames_.back();
    const size_t close = f.token;
    // The piece runs to the next "," outside nested parentheses, or to the
    // call's ")". Everything between the call's parentheses is balanced, so
    // nested groups are skipped whole.
    size_t end = pos_;
    size_t assign = kNone;
    while (end < close) {
      const Token& t = tokens_[end];
      if (token_is_symbol(t, ",")) break;
      // Only the first := counts. A := inside a nested group is skipped along with that group.
      if (assign == kNone && token_is_symbol(t, ":=")) assign = end;
      if (token_is_symbol(t, "(")) {
        size_t partner = parens_.partner(end);
        if (partner != kNone && partner < close) {
          end = partner + 1;
          continue;
        }
      }
      ++end;
    }
    // An empty piece becomes a missing-argument placeholder. For `f(, b)` the first argument is
    // missing, and for `f(a, )` the last one is.
    if (end == pos_) {
      f.arguments.push_back(make_expression(Placeholder{std::string(kMissingArgumentText), {}}));
      f.arguments_depth = std::max<size_t>(f.arguments_depth, 1);
      // An empty piece ending at the call's ")" is the last argument, so the call is finished here
      // rather than through finish.
      if (end == close) {
        current_.reset();
        SourceSpan span = join_spans(f.left->span(), token_span(tokens_[close]));
        Call call{std::make_shared<Expression>(std::move(*f.left)), std::move(f.arguments), span};
        size_t depth = std::max(f.left_depth, f.arguments_depth) + 1;
        pos_ = close + 1;
        min_level_ = f.min_level;
        frames_.pop_back();
        if (!set_current(std::move(call), depth)) return Next::Fail;
        return Next::Loop;
      }
      pos_ = end + 1;
      // Consecutive empty pieces, as in `f(,,b)`, are consumed in this loop without parsing
      // anything.
      continue;
    }
    f.piece_start = pos_;
    f.piece_end = end;
    f.named = assign != kNone;
    if (f.named) {
      if (assign + 1 == end) return Next::Fail;  // nothing after :=
      // The name is the rendered text of the tokens before :=, so `f(x := 1)` gives the name "x".
      f.name = tokens_to_text(tokens_.subspan(pos_, assign - pos_));
      pos_ = assign + 1;
    }
    // Each argument is parsed from the lowest level, so any operator may appear in it.
    min_level_ = 0;
    return Next::Start;
  }
}

}  // namespace

// The cursor moves to where parsing stopped, on failure as well as on success.
std::optional<Expression> parse_expression(TokenCursor& cursor, unsigned min_level) {
  Parser parser(cursor.tokens, cursor.position);
  size_t end = cursor.position;
  std::optional<Expression> result = parser.run(min_level, &end);
  cursor.position = end;
  return result;
}

std::optional<Expression> parse_whole_expression(TokenSlice tokens) {
  if (tokens.empty()) return std::nullopt;
  TokenCursor cursor{tokens, 0};
  std::optional<Expression> result = parse_expression(cursor, 0);
  // A parse that leaves tokens unused counts as a failure, so `a b` is rejected.
  if (!result || cursor.position != tokens.size()) return std::nullopt;
  return result;
}

std::optional<Expression> parse_expression_text(std::string_view text) {
  LexResult lexed = tokenize(text, kExpressionTextTokenBudget);
  for (const LexDiagnostic& d : lexed.diagnostics) {
    // Input whose token count went over the budget is rejected as a whole rather than parsed from
    // a truncated token list.
    if (d.message == "token limit exceeded") return std::nullopt;
  }
  std::vector<Token> tokens;
  tokens.reserve(lexed.tokens.size());
  for (const Token& t : lexed.tokens) {
    // Line breaks and the end marker are dropped. Otherwise start would turn them into
    // placeholders, and the parse would not consume the whole slice.
    if (t.kind != TokenKind::Newline && t.kind != TokenKind::End) tokens.push_back(t);
  }
  return parse_whole_expression(tokens);
}

std::optional<Expression> parse_argument(TokenSlice piece) {
  // An empty piece gives a missing-argument placeholder, matching the parser's treatment of `f(,
  // b)`.
  if (piece.empty()) return Expression(Placeholder{std::string(kMissingArgumentText), {}});
  int depth = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    const Token& t = piece[i];
    if (depth == 0 && token_is_symbol(t, ":=")) {
      std::optional<Expression> value = parse_whole_expression(piece.subspan(i + 1));
      // The NamedArgument wrapper adds one level, so the value must stay one below
      // kMaxExpressionDepth, the same limit the parser applies.
      if (!value || expression_depth(*value) + 1 > kMaxExpressionDepth) return std::nullopt;
      return Expression(NamedArgument{tokens_to_text(piece.first(i)),
                                      std::make_shared<Expression>(std::move(*value)),
                                      token_range_span(piece)});
    }
    // Nesting counts both parentheses and square brackets, so a := inside either is not taken as
    // the argument's name separator.
    depth = std::max(0, depth + token_bracket_delta(t));
  }
  return parse_whole_expression(piece);
}

std::optional<std::vector<ExpressionPtr>> parse_argument_list(std::span<const TokenSlice> pieces) {
  std::vector<ExpressionPtr> arguments;
  arguments.reserve(pieces.size());
  for (TokenSlice piece : pieces) {
    std::optional<Expression> argument = parse_argument(piece);
    // One argument that fails to parse fails the whole list.
    if (!argument) return std::nullopt;
    arguments.push_back(std::make_shared<Expression>(std::move(*argument)));
  }
  return arguments;
}
