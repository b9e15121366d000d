#pragma once
// Conditional compilation of one source unit: the values of #Const constants
// and #If conditions, the three-valued evaluation of conditions, and the
// directive processor that blanks directive and inactive lines without moving
// any byte offset.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/diagnostic.h"
#include "base/options.h"
#include "syntax/alternatives.h"
#include "syntax/compile_variants.h"

// ---------------------------------------------------------------------------
// Values

namespace compile_const {
struct Boolean {
  bool value = false;
};
// A number without a fixed VBA type: untyped literals and results of arithmetic.
struct Number {
  double value = 0;
};
// A number whose VBA type was fixed by a type character or a conversion function.
struct TypedNumber {
  double value = 0;
};
struct String {
  std::string value;
};
struct Empty {};
struct Null {};
struct Nothing {};
// A serial day count from 1899-12-30 with the text the value prints as.
struct Date {
  std::string display_text;
  double serial = 0;
};
}  // namespace compile_const

using CompileConstValue =
    std::variant<compile_const::Boolean, compile_const::Number, compile_const::TypedNumber,
                 compile_const::String, compile_const::Empty, compile_const::Null,
                 compile_const::Nothing, compile_const::Date>;

// Unknown is an absent value.
using MaybeCompileValue = std::optional<CompileConstValue>;

// The conditional-compilation constants of one unit by key; an absent value is a
// constant whose value is unknown.
using CompileConstValueMap = std::map<std::string, MaybeCompileValue>;

// The key of a constant name: one trailing type character removed, full Unicode
// lower-casing. Absent when the text is not exactly one name.
std::optional<std::string> const_name_key(std::string_view name);
// The value of a literal value text (already trimmed); callers pass depth 0.
MaybeCompileValue parse_const_literal(std::string_view text, uint64_t depth);
// A Date read from the text between the two `#` of a date literal.
MaybeCompileValue parse_date_literal(std::string_view text);
// The known entries in key order with their display texts.
std::vector<std::pair<std::string, std::string>> render_compile_constants(
    const CompileConstValueMap& constants);
std::string compile_value_display_text(const CompileConstValue& value);

// The shortest decimal text that reads back as the same double, written
// positionally (never with an exponent): «0.5», «100000000000000000000», «-0»;
// "NaN", "inf" and "-inf" for the non-finite values.
std::string shortest_decimal_text(double value);
// Reads [sign] digits [. digits] [e|E [sign] digits] (digits on at least one
// side of the point) as the nearest double. Absent for any other text and for
// a value too large for a double; a value too small reads as zero.
std::optional<double> read_decimal_number(std::string_view text);
// Ties to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
double round_half_even(double value);

// ---------------------------------------------------------------------------
// Operators and conversions

enum class CompileOperator : uint8_t {
  Power, Multiply, Divide, IntegerDivide, Mod, Add, Subtract, Concatenate,
  Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, Is, Like,
  And, Or, Xor, Eqv, Imp,
};

// The infix operator that an operator text names, compared ASCII
// case-insensitively («<>», «\», «Mod», «LIKE»); absent for any other text.
std::optional<CompileOperator> compile_operator_from_text(std::string_view text);
// = <> < > <= >=
bool is_comparison_operator(CompileOperator op);
// Whether the comparison `op` holds for an ordering (-1, 0, 1) of its operands.
bool comparison_holds(CompileOperator op, int ordering);
// The logical operators And, Or, Xor, Eqv and Imp on two Booleans, and bit by
// bit on two integers.
bool logical_operator_holds(CompileOperator op, bool left, bool right);
int64_t bitwise_operator_result(CompileOperator op, int64_t left, int64_t right);

// Boolean -1 or 0, Number, TypedNumber, Empty 0; nothing for the rest.
std::optional<double> compile_value_to_number(const CompileConstValue& value);
// A Number, TypedNumber or Date whose number lies in the date range.
bool is_date_serial_in_range(const CompileConstValue& value);
// A Date with the text "CDate(<serial>)", or unknown outside the date range.
MaybeCompileValue make_date_value(double serial);
// The body of CDate: numbers in the date range and Dates become Dates.
MaybeCompileValue convert_to_date(const CompileConstValue& value);

MaybeCompileValue compile_negate(const CompileConstValue& operand);
MaybeCompileValue compile_not(const CompileConstValue& operand);
MaybeCompileValue apply_compile_operator(CompileOperator op, const CompileConstValue& left,
                                         const CompileConstValue& right, bool text_compare);
// `op` is one of the six comparisons; absent when the order cannot be decided.
std::optional<bool> compare_compile_strings(CompileOperator op, std::string_view left,
                                            std::string_view right, bool text_compare);
bool pattern_has_wildcards(std::string_view pattern);

// `name` is the lower-cased function name (abs, fix, int, len, lenb, sgn, cbool,
// cbyte, ccur, cdate, cdbl, cint, clng, clnglng, clngptr, csng, cstr, cvar).
MaybeCompileValue eval_conversion_function(std::string_view name, const CompileConstValue& argument,
                                           const CompileConstValueMap& constants);

// ---------------------------------------------------------------------------
// Conditions

// Conditions nested deeper than this (parentheses, unary operators, operands)
// are unknown rather than evaluated.
inline constexpr uint32_t kMaxConditionDepth = 256;

// The entry named exactly "win64", or nullptr.
const MaybeCompileValue* lookup_win64_constant(const CompileConstValueMap& constants);
// win64 is known and True, or a number other than 0.
bool is_win64_truthy(const CompileConstValueMap& constants);

// The work the conditions of one unit may spend; when either part is spent,
// conditions are unknown. `remaining` pays for what conditions build and
// read: a string byte that a condition makes (joined by & or +, converted,
// or copied out of a constant into a #Const) costs as much as a byte of
// text grants, which keeps the strings held within about the size of the
// text, so a chain of #Const lines that each double a string ends early;
// a byte that an operator compares or a literal spells costs one. Reading
// a constant copies nothing and costs one, however long its value.
// `like_cells` pays for Like match tables: each Like is bounded by the
// matcher's own 250,000 cells, and the unit as a whole by about a thousand
// such tables, so no number of Like conditions takes more than a moment.
struct ConditionBudget {
  uint64_t remaining = 0;
  uint64_t like_cells = 0;
};
ConditionBudget make_condition_budget(uint64_t text_bytes);

// The value of a condition, or unknown. Without a budget the condition gets one
// of its own, made from its length.
MaybeCompileValue evaluate_condition(std::string_view text, const CompileConstValueMap& constants,
                                     bool text_compare, ConditionBudget* budget = nullptr);
// The constant names of a condition that have no known value, in order, each
// as often as it is written (keys: lower-cased, type character removed);
// conversion function names are left out. Reading stops at text the
// condition's tokens cannot hold.
std::vector<std::string> condition_unknown_names(std::string_view text,
                                                 const CompileConstValueMap& constants);

// ---------------------------------------------------------------------------
// Logical lines

struct LogicalLineEnd {
  size_t next_start = 0;
  uint32_t next_line = 0;
};
struct LineContinuation {
  bool continues = false;
  size_t kept_length = 0;
};

// The offset of the first carriage return or line feed at or after `from`,
// or npos. (std::string_view::find_first_of tests each byte against the set
// with a call of its own, which dominates passes over long texts.)
size_t find_line_break(std::string_view text, size_t from);
LogicalLineEnd next_logical_line_end(std::string_view text, size_t start, uint32_t line);
std::string_view physical_line_slice(std::string_view text, size_t start, size_t end);
std::string join_logical_line(std::string_view text, size_t start, size_t end);
LineContinuation line_continues(std::string_view line);
std::string_view cut_line_comment(std::string_view text);
// Every byte except carriage return and line feed becomes a space.
std::string blank_inactive_line(std::string_view text);

// ---------------------------------------------------------------------------
// Directives

struct ConditionalFrame {
  bool parent_active = false;
  bool taken = false;
  bool active = false;
  bool retain_all = false;
  bool else_seen = false;
};

struct PreprocessResult {
  std::string text;  // same byte length as the input
  std::vector<Diagnostic> diagnostics;
  std::map<std::string, std::string> compile_constants;  // key to display text
  // With undecided conditions: the lines each variant of the names they
  // leave unknown keeps (the first kMaxVariedCompileNames names met).
  CompileVariants variants;
  bool compile_unknown = false;
  // The kept alternatives of every chain whose conditions were not all
  // decided (only chains with an undecided condition in an active region),
  // in the order they end.
  std::vector<UndecidedAlternative> alternatives;
};

// The rest after `keyword` (ASCII case-insensitive) when it is followed by the
// end of the text or VBA white space, leading white space skipped.
std::optional<std::string_view> match_directive_keyword(std::string_view text,
                                                        std::string_view keyword);
std::string_view strip_then_suffix(std::string_view condition);
Diagnostic make_preprocessor_diagnostic(std::string_view source_name, const SourceSpan& span,
                                        KindText code, std::string_view message);

PreprocessResult preprocess_conditional_compilation(std::string_view source_name,
                                                    std::string_view text,
                                                    const CompileConstantMap& selected_constants);
