// Integer literals, integer constant expressions, string constant folding and
// the size texts of fixed-length String types.

#include <limits>

#include "base/identifier.h"
#include "syntax/lexer.h"
#include "types/typecheck.h"

namespace {

// Deeper sub-expressions are not constant; this keeps the evaluator's
// recursion short whatever the parser accepted.
constexpr uint64_t kMaxConstantDepth = 127;

struct WidthRange {
  int64_t min;
  int64_t max;
  unsigned bits;
};

WidthRange width_range(IntegerWidth width) {
  switch (width) {
    case IntegerWidth::Byte: return {0, 255, 8};
    case IntegerWidth::Integer: return {-32768, 32767, 16};
    case IntegerWidth::Long: return {std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max(), 32};
  }
  return {0, 0, 0};
}

std::optional<IntegerConstant> in_range(int64_t value, IntegerWidth width) {
  WidthRange range = width_range(width);
  if (value < range.min || value > range.max) return std::nullopt;
  return IntegerConstant{value, width};
}

bool is_number_suffix(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&' || c == '@' || c == '^';
}

// Letters count only in lowercase, so both callers lower the text first. A digit that is not below
// the base gives -1, as '8' does in base 8.
int digit_value(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (v < 0 || static_cast<unsigned>(v) >= base) return -1;
  return v;
}

// The digits in `base`, accumulated without overflow; absent for an empty
// text, a foreign character or a value beyond 64 bits.
std::optional<uint64_t> read_unsigned(std::string_view digits, unsigned base) {
  // An empty digit run is rejected, so "&H" on its own is not a number.
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    // Multiplying first and then adding keeps each partial value checked, so a run of seventeen
    // hex digits fails instead of wrapping.
    if (__builtin_mul_overflow(value, static_cast<uint64_t>(base), &value)) return std::nullopt;
    if (__builtin_add_overflow(value, static_cast<uint64_t>(d), &value)) return std::nullopt;
  }
  return value;
}

// A value of `bits` bits read as a two's complement number.
int64_t sign_extend(uint64_t value, unsigned bits) {
  // Callers pass 16 or 32. For example, 0xFFFF with 16 bits has its top bit set, so the result is
  // 65535 - 65536 = -1.
  uint64_t mask = (uint64_t{1} << bits) - 1;
  value &= mask;
  if (value & (uint64_t{1} << (bits - 1))) {
    return static_cast<int64_t>(value) - static_cast<int64_t>(uint64_t{1} << bits);
  }
  return static_cast<int64_t>(value);
}

// Picks whichever enumerator compares greater, so results take the later width in declaration
// order.
IntegerWidth wider(IntegerWidth a, IntegerWidth b) { return a > b ? a : b; }

// Declared ahead because eval_unary and eval_binary recurse back into it.
std::optional<IntegerConstant> eval_integer(const Expression& expression, uint64_t depth,
                                            const IntegerNameRule* names);

std::optional<IntegerConstant> eval_unary(const Prefix& prefix, uint64_t depth,
                                          const IntegerNameRule* names) {
  auto operand = eval_integer(*prefix.operand, depth + 1, names);
  if (!operand) return std::nullopt;
  const int64_t v = operand->value;
  const IntegerWidth width = operand->width;
  // Not is matched case-insensitively and complements only the bits of the operand's width. For
  // example, Integer 0 gives ~0 sign-extended from 16 bits, which is -1, and Not 5 gives -6.
  if (ascii_iequals(prefix.op, "not")) {
    switch (width) {
      case IntegerWidth::Byte:
        return in_range(static_cast<int64_t>(~static_cast<uint64_t>(v) & 0xFF), width);
      case IntegerWidth::Integer:
        return in_range(sign_extend(~static_cast<uint64_t>(v), 16), width);
      case IntegerWidth::Long:
        return in_range(sign_extend(~static_cast<uint64_t>(v), 32), width);
    }
    return std::nullopt;
  }
  // Negation widens Byte to at least Integer. -(-32768) is 32768, which is outside Integer, so the
  // result is absent rather than promoted to Long.
  if (prefix.op == "-") {
    if (v == std::numeric_limits<int64_t>::min()) return std::nullopt;
    return in_range(-v, wider(width, IntegerWidth::Integer));
  }
  // Unary plus keeps both the value and the width.
  if (prefix.op == "+") return in_range(v, width);
  return std::nullopt;
}

// Computes the power by repeated multiplication with an overflow check on each step. Any base
// other than 0, 1 and -1 overflows within 64 steps, so even an exponent near 2^32 ends quickly.
std::optional<int64_t> integer_power(int64_t base, int64_t exponent) {
  int64_t result = 1;
  for (int64_t i = 0; i < exponent; ++i) {
    if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
    // 0, 1 and -1 never overflow: their powers repeat from here on.
    if (result == 0) return 0;
    if (base == 1) return 1;
    // The parity of the remaining multiplications decides the sign. For -1 ^ 3, i is 0, result is
    // -1 and two steps remain, which is even, so -1 is returned.
    if (base == -1) return (exponent - i - 1) % 2 == 0 ? result : -result;
  }
  return result;
}

// The left operand is evaluated before the right, and both must be constant. The result keeps the
// wider width without promotion, so 30000 + 30000 as two Integers gives 60000, which fails the
// final range check.
std::optional<IntegerConstant> eval_binary(const Infix& infix, uint64_t depth,
                                           const IntegerNameRule* names) {
  auto left = eval_integer(*infix.left, depth + 1, names);
  if (!left) return std::nullopt;
  auto right = eval_integer(*infix.right, depth + 1, names);
  if (!right) return std::nullopt;
  const int64_t a = left->value;
  const int64_t b = right->value;
  const IntegerWidth width = wider(left->width, right->width);
  const std::string_view op = infix.op;
  int64_t r = 0;
  if (op == "+") {
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "-") {
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "*") {
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "\\") {
    if (b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1)) return std::nullopt;
    r = a / b;
  } else if (ascii_iequals(op, "mod")) {
    // VBA's Mod keeps the sign of the dividend, as C++'s % does.
    if (b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1)) return std::nullopt;
    // For example, -7 Mod 2 gives -1.
    r = a % b;
  } else if (ascii_iequals(op, "and") || ascii_iequals(op, "or") || ascii_iequals(op, "xor") ||
             ascii_iequals(op, "eqv") || ascii_iequals(op, "imp")) {
    // The logical operators work on the bits of the wider width. Eqv is the complement of Xor, and
    // Imp is ~x | y. For Integer -1 Xor 0 the mask is 0xFFFF, the bits are 0xFFFF and sign
    // extension gives -1.
    const unsigned bits = width_range(width).bits;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    const uint64_t x = static_cast<uint64_t>(a);
    const uint64_t y = static_cast<uint64_t>(b);
    uint64_t bitsv = 0;
    if (ascii_iequals(op, "and")) bitsv = x & y & mask;
    else if (ascii_iequals(op, "or")) bitsv = (x | y) & mask;
    else if (ascii_iequals(op, "xor")) bitsv = (x ^ y) & mask;
    else if (ascii_iequals(op, "eqv")) bitsv = mask ^ ((x ^ y) & mask);
    else bitsv = (~x | y) & mask;
    // Byte results stay unsigned; the other widths are read back as two's complement.
    r = width == IntegerWidth::Byte ? static_cast<int64_t>(bitsv) : sign_extend(bitsv, bits);
  } else if (op == "^") {
    // The result is always a Long, whatever the operand widths. 2 ^ 30 fits, but 2 ^ 31 =
    // 2147483648 exceeds Long and is absent.
    if (b < 0 || b > 4'294'967'295LL) return std::nullopt;
    auto power = integer_power(a, b);
    if (!power) return std::nullopt;
    return in_range(*power, IntegerWidth::Long);
  } else {
    // Any other operator, including comparisons, yields no integer constant.
    return std::nullopt;
  }
  return in_range(r, width);
}

std::optional<IntegerConstant> eval_integer(const Expression& expression, uint64_t depth,
                                            const IntegerNameRule* names) {
  // Children get depth + 1 from eval_unary, eval_binary and the parenthesis case, so the limit
  // counts nesting from the caller's starting depth.
  if (depth > kMaxConstantDepth) return std::nullopt;
  if (const auto* id = expression.get_if<Identifier>()) {
    // The key is compared with lowercase spellings. True is -1 and False and Empty are 0, all as
    // Integer. Any other name is constant only through the caller's rule.
    std::string key = identifier_key(id->name);
    if (key == "true") return IntegerConstant{-1, IntegerWidth::Integer};
    if (key == "false" || key == "empty") return IntegerConstant{0, IntegerWidth::Integer};
    if (names != nullptr) return (*names)(expression);
    return std::nullopt;
  }
  if (const auto* literal = expression.get_if<Literal>()) {
    // Only number literals count; string and other literals are not integer constants.
    if (literal->kind != LiteralKind::Number) return std::nullopt;
    return parse_integer_literal(literal->text);
  }
  if (const auto* paren = expression.get_if<Parenthesized>()) {
    return eval_integer(*paren->inner, depth + 1, names);
  }
  if (const auto* prefix = expression.get_if<Prefix>()) return eval_unary(*prefix, depth, names);
  if (const auto* infix = expression.get_if<Infix>()) return eval_binary(*infix, depth, names);
  if (const auto* member = expression.get_if<Member>()) {
    // A bang member is never passed to the rule.
    if (names != nullptr && !member->is_bang) return (*names)(expression);
  }
  return std::nullopt;
}

}  // namespace

// A '%' suffix forces Integer and a '&' suffix forces Long. With no suffix the literal takes the
// smaller width that fits.
std::optional<IntegerConstant> parse_integer_literal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char suffix = 0;
  if (is_number_suffix(text.back())) {
    suffix = text.back();
    text.remove_suffix(1);
    // A suffix with nothing before it, such as "%", is absent.
    if (text.empty()) return std::nullopt;
  }
  if (suffix != 0 && suffix != '%' && suffix != '&') {
    // Single, Double, Currency and LongLong literals are no integer constants
    // of the widths handled here.
    return std::nullopt;
  }
  std::string lowered = ascii_lowercase(text);
  std::string_view body = lowered;
  if (body.size() >= 2 && body[0] == '&' && (body[1] == 'h' || body[1] == 'o')) {
    const unsigned base = body[1] == 'h' ? 16 : 8;
    std::string_view digits = body.substr(2);
    // A lone sign is rejected, and a leading '+' is dropped. A '-' stays in the digits and makes
    // read_unsigned fail.
    if (digits == "+" || digits == "-") return std::nullopt;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto value = read_unsigned(digits, base);
    if (!value) return std::nullopt;
    // Hex and octal values up to 0xFFFF read as 16-bit two's complement: &HFFFF is -1 and &H8000
    // is -32768. With '&', &HFFFF& becomes the Long 65535.
    if (suffix != '&' && *value <= 0xFFFF) {
      return IntegerConstant{sign_extend(*value, 16), IntegerWidth::Integer};
    }
    // A '%' literal whose value exceeds 0xFFFF is absent.
    if (suffix != '%' && *value <= 0xFFFFFFFFULL) {
      return IntegerConstant{sign_extend(*value, 32), IntegerWidth::Long};
    }
    return std::nullopt;
  }
  // Decimal literals carry no minus sign here; a negative number reaches the evaluator as a unary
  // minus on a literal.
  if (body == "+" || body == "-") return std::nullopt;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  auto value = read_unsigned(body, 10);
  if (!value) return std::nullopt;
  // 32767 is an Integer and 32768 is a Long, while 32768% is absent.
  if (suffix != '&' && *value <= 32767) {
    return IntegerConstant{static_cast<int64_t>(*value), IntegerWidth::Integer};
  }
  if (suffix != '%' && *value <= 2'147'483'647ULL) {
    return IntegerConstant{static_cast<int64_t>(*value), IntegerWidth::Long};
  }
  return std::nullopt;
}

std::optional<IntegerConstant> eval_integer_constant(const Expression& expression,
                                                     uint64_t depth) {
  // Without a name rule, the only constant identifiers are True, False and Empty.
  return eval_integer(expression, depth, nullptr);
}

std::optional<IntegerConstant> eval_integer_constant_with(const Expression& expression,
                                                          uint64_t depth,
                                                          const IntegerNameRule& names) {
  return eval_integer(expression, depth, &names);
}

std::optional<std::string> fold_string_constant(const Expression& expression) {
  // Concatenation is associative, so the folded text is the string literals
  // at the leaves read from left to right. Walked with an explicit stack: a
  // long "a" & "b" & ... chain is as deep as it is long.
  std::string out;
  std::vector<const Expression*> pending{&expression};
  while (!pending.empty()) {
    const Expression* e = pending.back();
    pending.pop_back();
    if (const auto* paren = e->get_if<Parenthesized>()) {
      pending.push_back(paren->inner.get());
    } else if (const auto* infix = e->get_if<Infix>()) {
      // '+' is folded as concatenation too. Any other operator, or a non-string leaf such as a
      // number, makes the whole fold absent.
      if (infix->op != "&" && infix->op != "+") return std::nullopt;
      // The right side is pushed before the left so the left pops first. ("a" & "b") + "c" folds
      // to "abc".
      pending.push_back(infix->right.get());
      pending.push_back(infix->left.get());
    } else if (const auto* literal = e->get_if<Literal>()) {
      if (literal->kind != LiteralKind::String) return std::nullopt;
      out += literal->text;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Fixed-length String size texts
// ---------------------------------------------------------------------------

std::string without_whitespace_lowered(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    uint32_t cp = decode_utf8_at(text, i, &length);
    // A byte that is not valid UTF-8 decodes as U+FFFD with length 1; such bytes are kept rather
    // than judged as white space.
    bool invalid_byte = cp == 0xFFFD && length == 1 &&
                        static_cast<unsigned char>(text[i]) >= 0x80;
    if (invalid_byte || !is_unicode_whitespace(cp)) {
      // Each byte of a kept sequence is lowered one at a time.
      for (size_t k = 0; k < length; ++k) out += ascii_lower(text[i + k]);
    }
    i += length;
  }
  return out;
}

namespace {

constexpr int64_t kMinFixedLength = 1;
// These bounds match the range named in the error text of fixed_length_size_error.
constexpr int64_t kMaxFixedLength = 65526;

// The size proper of a fixed-length String type text, if it is one.
std::optional<std::string> size_proper(std::string_view type_text) {
  // White space is removed before the prefix test, so "String * 10" and "string*10" both yield
  // "10".
  std::string text = without_whitespace_lowered(type_text);
  constexpr std::string_view kPrefix = "string*";
  if (text.size() < kPrefix.size() || text.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  return text.substr(kPrefix.size());
}

// The one significant token of `text` lexed with `limit` tokens, when it is
// a number token and the lexer had nothing to say.
std::optional<std::string> single_number_token(std::string_view text, uint64_t limit) {
  LexResult lexed = tokenize(text, limit);
  // Any lexer diagnostic rejects the text.
  if (!lexed.diagnostics.empty()) return std::nullopt;
  std::optional<std::string> found;
  size_t significant = 0;
  for (const Token& token : lexed.tokens) {
    // Newline and End tokens are skipped. Exactly one other token must remain, and it must be a
    // number.
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::End) continue;
    ++significant;
    if (token.kind == TokenKind::Number) found = std::string(token.text);
  }
  if (significant != 1 || !found) return std::nullopt;
  return found;
}

bool is_name_start(unsigned char c) {
  // Bytes at or above 0x80 count as name characters, so non-ASCII names pass.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool is_name_part(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

// Accepts decimal, &H and &O digits with an optional '%', '&' or '^' suffix. Signs and other
// suffixes are rejected.
bool is_integer_literal_text(std::string_view text) {
  if (text.empty()) return false;
  char last = text.back();
  if (last == '%' || last == '&' || last == '^') {
    text.remove_suffix(1);
    if (text.empty()) return false;
  }
  std::string lowered = ascii_lowercase(text);
  std::string_view t = lowered;
  auto all_digits = [](std::string_view digits, unsigned base) {
    if (digits.empty()) return false;
    for (char c : digits) {
      if (digit_value(c, base) < 0) return false;
    }
    return true;
  };
  if (t.size() >= 2 && t[0] == '&' && t[1] == 'h') return all_digits(t.substr(2), 16);
  if (t.size() >= 2 && t[0] == '&' && t[1] == 'o') return all_digits(t.substr(2), 8);
  return all_digits(t, 10);
}

std::optional<int64_t> parse_size_literal(std::string_view size) {
  // The size is lexed once with a limit of 8 tokens, and the token found is lexed again on its own
  // with a limit of 4. Both passes must yield one integer literal. A '^' literal such as "10^"
  // passes these checks but fails parse_integer_literal, and is_longlong_size_literal catches it
  // instead.
  auto first = single_number_token(size, 8);
  if (!first || !is_integer_literal_text(*first)) return std::nullopt;
  auto second = single_number_token(*first, 4);
  if (!second || !is_integer_literal_text(*second)) return std::nullopt;
  auto value = parse_integer_literal(*second);
  if (!value) return std::nullopt;
  return value->value;
}

bool is_longlong_size_literal(std::string_view size) {
  auto token = single_number_token(size, 8);
  return token && !token->empty() && token->back() == '^' && is_integer_literal_text(*token);
}

bool is_size_constant_name(std::string_view size) {
  while (!size.empty() && is_type_declaration_character(size.back())) size.remove_suffix(1);
  if (size.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = size.find('.', start);
    std::string_view piece =
        size.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Each dot-separated piece must be non-empty and start with a name character, so ".a" and
    // "a..b" fail.
    if (piece.empty() || !is_name_start(static_cast<unsigned char>(piece.front()))) return false;
    for (char c : piece) {
      if (!is_name_part(static_cast<unsigned char>(c))) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Checks run in order: a literal in range, then a LongLong literal, then a constant name.
// "String*0" reports size 0, "String*N" passes, "String*1.5" needs an integer size, and a
// non-String type gives no error.
std::optional<std::string> fixed_length_size_error(std::string_view type_text) {
  auto size = size_proper(type_text);
  if (!size) return std::nullopt;
  if (auto value = parse_size_literal(*size)) {
    if (*value >= kMinFixedLength && *value <= kMaxFixedLength) return std::nullopt;
    return "fixed-length String size " + std::to_string(*value) +
           " is outside the permitted range 1 through 65526";
  }
  if (is_longlong_size_literal(*size)) {
    return std::string(
        "fixed-length String size LongLong literal cannot be implicitly Let-coerced to Long");
  }
  if (is_size_constant_name(*size)) return std::nullopt;
  return std::string("fixed-length String requires an integer size or constant name");
}

std::optional<std::string> fixed_length_size_constant_name(std::string_view type_text) {
  auto size = size_proper(type_text);
  if (!size) return std::nullopt;
  if (parse_size_literal(*size) || is_longlong_size_literal(*size)) return std::nullopt;
  // The name is returned lowered and without white space, so "String * MaxLen" gives "maxlen".
  if (is_size_constant_name(*size)) return *size;
  return std::nullopt;
}
