#pragma once
// Constant folding across declarations: the values of Enum members, of the
// constants their initializers name (in the same module, by Module.Name or
// Enum.Member, or Public in another standard module), of floating and
// Currency initializers rounded into a Long, and of the constants that give
// the size of a fixed-length String.
//
// Folding never fails and never reports: a cycle, a spent budget, a limit of
// depth or text length, an ambiguous or unknown name all end in "not
// constant" (an absent answer), and the caller decides on a diagnostic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// ---------------------------------------------------------------------------
// Constant references
// ---------------------------------------------------------------------------

// A Const declaration found for a name, with the module that declares it.
struct ResolvedConstant {
  size_t module_index = 0;
  const Declaration* declaration = nullptr;
};

// The dotted text of a name: an identifier's name, or 'A.B' for a member
// access written with "." whose object has one ('A.B.C' when nested).
std::optional<std::string> constant_reference_name(const Expression& expression);

// The value of a referenced constant read as its declared type: Integer,
// Byte and Long keep a value of their range, Boolean makes -1 or 0, Variant
// and no type keep it; every other type is not constant here.
std::optional<IntegerConstant> coerce_constant_to_declared_type(const ProjectIndex& project,
                                                                size_t module_index,
                                                                const Declaration& declaration,
                                                                IntegerConstant constant);

// What one evaluation attempt of an Enum member shares with every step of it.
struct ConstantResolutionState {
  // (module, declaration start) of the constants whose initializers are
  // being evaluated on the current chain: a cycle ends there.
  std::vector<std::pair<size_t, uint64_t>> visited;
  uint64_t budget = 512;  // references left to resolve
  // Where an Enum member without a stored value was read; only a value for
  // one of these can change the answer. May be null.
  std::vector<DeclarationRef>* missing_enum_values = nullptr;
};

struct ConstantEvaluationContext {
  ConstantResolutionState& state;
  const ProjectIndex& project;
  size_t module_index = 0;  // the module whose text is evaluated
  uint64_t hops = 0;        // 2 more for each constant passed through
};

// eval_integer_constant with names resolved: Const declarations and Enum
// members by bare name, Module.Name and Enum.Member.
std::optional<IntegerConstant> eval_integer_constant_resolved(
    const Expression& expression, uint64_t depth, const ConstantEvaluationContext& context);
// The value of an identifier or member access that names a constant or an
// Enum member (its stored value); every reference spends one of the budget.
std::optional<IntegerConstant> resolve_constant_reference(const ConstantEvaluationContext& context,
                                                          const Expression& expression);
// The Const declaration a name denotes from `module_index`: the current
// module's own, else the one Public or Global constant of a standard module
// that nothing of the same name hides; 'Module.Name' in the current module
// or a standard one.
std::optional<ResolvedConstant> resolve_qualified_constant(const ProjectIndex& project,
                                                           size_t module_index,
                                                           const Expression& expression);

// ---------------------------------------------------------------------------
// Fixed-length String size constants
// ---------------------------------------------------------------------------

// The state of one fold of a size constant.
struct ConstantFoldState {
  // (module, declaration start) of the constants being evaluated.
  std::vector<std::pair<size_t, uint64_t>> folding;
  uint64_t budget = 512;  // references left to follow
};

struct FoldContext {
  ConstantFoldState& state;
  const ProjectIndex& project;
  size_t module_index = 0;                 // the module declaring the constant evaluated
  const Procedure* procedure = nullptr;    // the procedure whose body declares it
  uint64_t depth = 0;                      // references followed to get here
};

// The constant a size name ('N' or 'Module.N') denotes: a local declaration
// of the procedure decides first (a local variable hides), then the current
// module's first declaration of the name, then the one Public constant of
// another standard module.
std::optional<ResolvedConstant> resolve_size_constant(const ProjectIndex& project,
                                                      size_t module_index,
                                                      const Procedure* procedure,
                                                      std::string_view name);
// The Public or Global constants of one module with the key, in order.
std::vector<ResolvedConstant> public_constants_named(const ProjectIndex& project,
                                                     size_t module_index, std::string_view key);
// The value of a size constant by its declared type (Byte and Integer within
// their range, Boolean -1 or 0, Single exactly representable, Long, Variant,
// Double, String and Currency within 32 bits); absent otherwise.
std::optional<int64_t> eval_size_constant(const ProjectIndex& project, size_t module_index,
                                          const Procedure* procedure,
                                          const Declaration& declaration);
std::optional<IntegerConstant> eval_size_constant_declaration(const ProjectIndex& project,
                                                              size_t module_index,
                                                              const Procedure* procedure,
                                                              const Declaration& declaration,
                                                              uint64_t depth,
                                                              ConstantFoldState& state);
std::optional<IntegerConstant> eval_size_constant_expression(const Expression& expression,
                                                             const FoldContext& context);
std::optional<IntegerConstant> eval_constant_reference(const FoldContext& context,
                                                       const Expression& expression);

// ---------------------------------------------------------------------------
// Floating constants
// ---------------------------------------------------------------------------

// A value rounded into a Long, or the text of a value outside the Long range.
using LongOrText = std::variant<int32_t, std::string>;

// x rounded half to even when it lies in -2147483648 through 2147483647 (the
// range tested before rounding); otherwise the shortest decimal digits that
// read back as x, written without exponent ("3000000000", "2147483647.5").
LongOrText round_to_long(double x);
// Whether x lies so close to a half that the last bits of a computed binary
// fraction decide its rounding; a non-finite x counts as one. `type_key` is
// "single" for Single precision, anything else for Double.
bool is_rounding_tie(std::string_view type_key, double x);
// Whether the expression holds a binary operator or a TypeOf test anywhere.
bool contains_binary_or_type_test(const Expression& expression);

// The value of a Single, Double or Currency constant expression with the
// constants it names, computed in double precision; every binary result is
// checked against the expression's static type (Long integral and in range,
// Currency and Single rounded, Double kept, other types absent).
std::optional<double> eval_float_constant(const ProjectIndex& project, size_t module_index,
                                          const Expression& expression,
                                          ConstantResolutionState& state);

// Currency keeps four decimals: value × 10,000 rounded half to even, then
// divided back. Absent beyond 2^53 ten-thousandths and within 10^-9 of a
// half (a tie the binary value cannot settle).
std::optional<double> round_to_currency(double value);
// The value rounded to single precision; absent when that overflows.
std::optional<double> round_to_single(double value);
// A number literal with the Currency suffix "@", through parentheses and
// one-character unary "+" and "-"; "d" reads as an exponent letter.
std::optional<double> currency_literal_value(const Expression& expression);
// A decimal floating literal (with a point or an exponent, or plain digits,
// "!" rounding it to Single, "#" read as Double), through parentheses and
// one-character unary "+" and "-". The integer suffixes "%" "&" "^", "@" and
// hexadecimal or octal literals give nothing.
std::optional<double> floating_literal_value(const Expression& expression);

// ---------------------------------------------------------------------------
// Enum members
// ---------------------------------------------------------------------------

// What an Enum member's initializer evaluates to; the variants in the order
// in which they are tested.
struct ContainsProcedureCall {};  // a call, or a name of a procedure of the module
struct ContainsTypeOfTest {};
struct ReferencesModuleVariable {
  std::string name;  // as written in the initializer
};
struct LongLongValue {};  // the initializer's static type is LongLong
struct IntegralOutOfRange {
  std::string value;  // decimal digits, "-" first when negative
};
struct FloatingOutOfRange {
  std::string value;  // as round_to_long writes it
};
struct Evaluated {
  bool resolved = false;  // false: no value, and nothing to report
  int32_t value = 0;
};
using EnumValueResult =
    std::variant<ContainsProcedureCall, ContainsTypeOfTest, ReferencesModuleVariable,
                 LongLongValue, IntegralOutOfRange, FloatingOutOfRange, Evaluated>;

// The positions in `declarations` of the "enum_member"s of the Enum named
// `enum_name` whose span is [start, end]: type text of the Enum's key, span
// inside the Enum's, in declaration order.
std::vector<size_t> enum_members_of(const std::vector<Declaration>& declarations,
                                    std::string_view enum_name, uint64_t start, uint64_t end);

// The Enums of one module with their members, and what the forward-name test
// needs, built once per module: every member's answer is then a walk over its
// own initializer.
struct EnumLayout {
  struct Enum {
    size_t declaration = 0;       // position of the "enum" declaration
    std::vector<size_t> members;  // as enum_members_of yields them
    size_t first_member = 0;      // position of members[0] in Enum order
  };
  std::vector<Enum> enums;  // in declaration order
  // identifier_key of an Enum's name -> positions in `enums`.
  std::unordered_map<std::string, std::vector<size_t>> enums_by_key;
  // (position in `enums`, identifier_key) of every "enum_member" inside that
  // Enum's span.
  std::set<std::pair<size_t, std::string>> members_in_span;
  // Enum spans that do not overlap, and every "enum_member" inside a span a
  // member of that Enum (as the parser makes them): the members in Enum order
  // (Enums by start, members in order) then carry the forward-name test as
  // each key's last position. Otherwise the test builds each member's name
  // set as written.
  bool ordered = false;
  std::unordered_map<std::string, size_t> last_position;
};
EnumLayout build_enum_layout(const ProjectIndex& project, size_t module_index);

// The names a member's initializer must not use: its own, those of the
// members after it in its Enum, and those of the members of Enums that start
// later in the module. Either a set of keys or, for an ordered layout, the
// layout's last positions from the member's position in Enum order on.
struct ForwardEnumNames {
  const std::set<std::string>* keys = nullptr;
  const std::unordered_map<std::string, size_t>* last_position = nullptr;
  size_t from = 0;
  bool contains(const std::string& key) const;
};

// The first name of the expression that is a forward name, as written: an
// identifier, or the member of 'E.M' where E is the one Enum of that key in
// the module and M a member inside its span; the callee of a call and a
// member after "!" are not searched.
std::optional<std::string> resolve_enum_reference(const EnumLayout& layout,
                                                  const Expression& expression,
                                                  const ForwardEnumNames& names);

// The forward name that the initializer of member `position` of Enum
// `enum_index` of the layout uses, if any. The initializer is parsed as an
// expression; when it does not parse, its identifier tokens (4,096 at most)
// are searched instead.
std::optional<std::string> find_forward_enum_reference(const EnumLayout& layout,
                                                       const Module& module, size_t enum_index,
                                                       size_t position,
                                                       std::string_view initializer);
// The same for an Enum that starts at `enum_start` with the member positions
// `members`, the name set built as written.
std::optional<std::string> find_forward_enum_reference(const ProjectIndex& project,
                                                       size_t module_index, uint64_t enum_start,
                                                       const std::vector<size_t>& members,
                                                       size_t position,
                                                       std::string_view initializer);

// The value of an integer literal with signs and parentheses around it, when
// it is written in decimal digits (one trailing "!" "#" "%" "&" or "^"
// allowed), exactly.
// The first of the first three answers that the initializer's names give:
// a call or a procedure name, a TypeOf test, a variable of the module.
std::optional<EnumValueResult> enum_initializer_objection(const ProjectIndex& project,
                                                          size_t module_index,
                                                          const Expression& expression);
// What the initializer of an Enum member of module `module_index` evaluates
// to. The stored values of other members are read as they stand; one that
// is missing leaves the value open, and is added to `missing_enum_values`.
EnumValueResult evaluate_enum_member_value(
    const ProjectIndex& project, size_t module_index, std::string_view initializer,
    std::vector<DeclarationRef>* missing_enum_values = nullptr);

std::optional<__int128> exact_integer_literal(const Expression& expression);
// Decimal digits with a leading "-" when negative.
std::string int128_decimal_text(__int128 value);
// Whether "\" or Mod occurs anywhere in the expression.
bool contains_integer_division(const Expression& expression);
