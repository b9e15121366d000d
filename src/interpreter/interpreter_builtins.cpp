// The built-in functions the interpreter folds: the dispatch with each
// function's accepted argument counts and shadow check, and the type tests,
// Val and CStr, characters and repetition, Hex and Oct, the date functions,
// IIf, Choose and Switch, and the whole-number functions. The text functions
// live in interpreter_text.cpp, LBound and UBound in interpreter_bounds.cpp.
//
// A function folds only when every argument it reads has a variant it
// accepts; everything else, and every name the project itself declares, is
// Unknown. Arguments are evaluated only as far as a function needs them.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/identifier.h"
#include "interpreter/interpreter.h"
#include "interpreter/interpreter_internal.h"

using namespace interpreter_internal;
using namespace const_value;

namespace {

// VBA passes these arguments as Integer: a wider value raises an overflow.
std::optional<int64_t> small_integer_of(const MaybeConstValue& value) {
  const std::optional<int64_t> v = integer_of(value);
  if (!v || *v < kVbaIntegerMin || *v > kVbaIntegerMax) return std::nullopt;
  return v;
}

MaybeConstValue from_answer(StaticAnswer answer) {
  if (answer == StaticAnswer::unknown) return std::nullopt;
  return Boolean{answer == StaticAnswer::yes};
}

// ---------------------------------------------------------------------------
// Type tests
// ---------------------------------------------------------------------------

MaybeConstValue fold_is_null(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  if (!value) return std::nullopt;
  return Boolean{std::holds_alternative<Null>(*value)};
}

MaybeConstValue fold_is_empty(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  if (!value) return std::nullopt;
  return Boolean{std::holds_alternative<Empty>(*value)};
}

MaybeConstValue fold_is_date(const BuiltinCall& call) {
  return from_answer(static_is_date(call.scope, call.resolved(0)));
}

MaybeConstValue fold_is_object(const BuiltinCall& call) {
  return from_answer(is_object_reference(call.scope, call.resolved(0)));
}

MaybeConstValue fold_is_array(const BuiltinCall& call) {
  const Expression& argument = call.resolved(0);
  if (const Identifier* identifier = argument.get_if<Identifier>()) {
    if (is_known_array_name(identifier->name, call.context.array_bounds)) return Boolean{true};
  }
  return from_answer(static_is_array(call.scope, argument));
}

MaybeConstValue fold_is_error(const BuiltinCall& call) {
  const Expression& argument = call.resolved(0);
  if (const std::optional<int64_t> code = static_var_type(call.scope, argument)) {
    return Boolean{*code == 10};
  }
  // Only CVErr makes an Error, and its type is always known.
  if (!call.evaluate_resolved(argument)) return std::nullopt;
  return Boolean{false};
}

MaybeConstValue fold_is_numeric(const BuiltinCall& call) {
  const Expression& argument = call.resolved(0);
  if (MaybeConstValue answer = from_answer(static_is_numeric(call.scope, argument))) return answer;
  const MaybeConstValue value = call.evaluate_resolved(argument);
  if (!value) return std::nullopt;
  return std::visit(
      [](const auto& v) -> MaybeConstValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, String>) {
          if (v.value.empty()) return Boolean{false};
          // Signs, blanks, separators and exponents read by the locale are
          // not judged.
          if (std::all_of(v.value.begin(), v.value.end(),
                          [](char c) { return c >= '0' && c <= '9'; })) {
            return Boolean{true};
          }
          return std::nullopt;
        } else {
          // Empty reads as 0, as an empty cell does.
          return Boolean{std::is_same_v<T, Boolean> || std::is_same_v<T, Integer> ||
                         std::is_same_v<T, Empty>};
        }
      },
      *value);
}

// The VarType code of a value whose variant alone decides it: an Integer
// may be any of the numeric types.
std::optional<int64_t> var_type_of_value(const ConstValue& value) {
  if (std::holds_alternative<Boolean>(value)) return 11;
  if (std::holds_alternative<Date>(value)) return 7;
  if (std::holds_alternative<String>(value)) return 8;
  if (std::holds_alternative<Null>(value)) return 1;
  if (std::holds_alternative<Empty>(value)) return 0;
  return std::nullopt;
}

MaybeConstValue fold_var_type(const BuiltinCall& call) {
  const Expression& argument = call.resolved(0);
  if (const std::optional<int64_t> code = static_var_type(call.scope, argument)) {
    return Integer{*code};
  }
  const MaybeConstValue value = call.evaluate_resolved(argument);
  if (!value) return std::nullopt;
  const std::optional<int64_t> code = var_type_of_value(*value);
  if (!code) return std::nullopt;
  return Integer{*code};
}

MaybeConstValue fold_type_name(const BuiltinCall& call) {
  const Expression& argument = call.resolved(0);
  if (std::optional<std::string> name = static_type_name(call.scope, argument)) {
    return String{std::move(*name)};
  }
  const MaybeConstValue value = call.evaluate_resolved(argument);
  if (!value) return std::nullopt;
  const std::optional<int64_t> code = var_type_of_value(*value);
  if (!code) return std::nullopt;
  switch (*code) {
    case 11: return String{"Boolean"};
    case 7: return String{"Date"};
    case 8: return String{"String"};
    case 1: return String{"Null"};
    default: return String{"Empty"};
  }
}

MaybeConstValue fold_is_missing(const BuiltinCall& call) {
  const Procedure* procedure = call.scope.procedure;
  const Identifier* identifier = call.argument(0).get_if<Identifier>();
  const Parameter* parameter =
      identifier && procedure ? find_parameter_by_key(procedure->parameters, identifier->name)
                              : nullptr;
  if (!parameter) {
    if (!call.evaluate(0)) return std::nullopt;
    return Boolean{false};
  }
  // A ParamArray is never missing: an empty one has no elements instead.
  if (parameter->param_array) return Boolean{false};
  const Module& module = call.scope.type_scope().module();
  const DeclaredType type = parameter_declared_type(call.scope.project.index().enums,
                                                    call.scope.module_index, module, *parameter);
  if (!type) return std::nullopt;
  // Only an Optional Variant without a default can be missing.
  if (!ascii_iequals(trim_unicode_space(*type), "variant") || !parameter->optional ||
      parameter->default_value) {
    return Boolean{false};
  }
  if (const MissingParameterSet* missing = call.context.missing_parameters) {
    return Boolean{missing->find(ascii_identifier_key(parameter->name)) != missing->end()};
  }
  return from_answer(static_is_missing(call.context, parameter->name));
}

// ---------------------------------------------------------------------------
// Val and CStr, characters, Hex and Oct
// ---------------------------------------------------------------------------

// CStr writes a Double with 15 significant digits: whole numbers below this
// keep their plain digits.
constexpr int64_t kPlainDoubleDigitsLimit = 1'000'000'000'000'000;

MaybeConstValue fold_cstr(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  if (!value) return std::nullopt;
  return cstr_value(*value);
}

MaybeConstValue fold_val(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  const auto* text = value ? std::get_if<String>(&*value) : nullptr;
  if (!text) return std::nullopt;
  const std::optional<int64_t> number = val_integer_prefix(text->value);
  if (!number) return std::nullopt;
  // Val returns a Double, which holds every whole number up to 2^53; beyond
  // it the nearest Double (ties to even), as every conversion of at most 16
  // digits gives it; a longer number may round otherwise.
  constexpr int64_t kExactLimit = int64_t{1} << 53;
  constexpr int64_t kSixteenDigits = 10'000'000'000'000'000;
  if (*number > kExactLimit || *number < -kExactLimit) {
    if (*number >= kSixteenDigits || *number <= -kSixteenDigits) return std::nullopt;
    return Integer{static_cast<int64_t>(static_cast<double>(*number))};
  }
  return Integer{*number};
}

// A character code the interpreter can write as one byte of text.
std::optional<char> ascii_code(const MaybeConstValue& value) {
  const std::optional<int64_t> code = integer_of(value);
  if (!code || *code < 0 || *code > 127) return std::nullopt;
  return static_cast<char>(*code);
}

MaybeConstValue fold_chr(const BuiltinCall& call) {
  const std::optional<char> code = ascii_code(call.evaluate(0));
  if (!code) return std::nullopt;
  return String{std::string(1, *code)};
}

MaybeConstValue fold_asc(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  const std::string* text = ascii_string(value);
  if (!text || text->empty()) return std::nullopt;
  return Integer{static_cast<unsigned char>(text->front())};
}

// A repetition count whose text stays within the String limit.
std::optional<size_t> repetition_count(const MaybeConstValue& value) {
  const std::optional<int64_t> count = integer_of(value);
  if (!count || *count < 0 || *count > static_cast<int64_t>(max_const_string_bytes)) {
    return std::nullopt;
  }
  return static_cast<size_t>(*count);
}

MaybeConstValue fold_space(const BuiltinCall& call) {
  const std::optional<size_t> count = repetition_count(call.evaluate(0));
  if (!count) return std::nullopt;
  return String{std::string(*count, ' ')};
}

MaybeConstValue fold_string(const BuiltinCall& call) {
  const std::optional<size_t> count = repetition_count(call.evaluate(0));
  if (!count) return std::nullopt;
  const MaybeConstValue character = call.evaluate(1);
  std::optional<char> c = ascii_code(character);
  if (const std::string* text = ascii_string(character); text && !text->empty()) {
    c = text->front();
  }
  if (!c) return std::nullopt;
  return String{std::string(*count, *c)};
}

// Hex and Oct take a Long: a wider number raises an overflow.
MaybeConstValue fold_radix(const BuiltinCall& call) {
  const std::optional<int64_t> value = integer_of(call.evaluate(0));
  if (!value || *value < 0 || *value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  const int64_t radix = call.key == "hex" ? 16 : 8;
  std::string digits;
  int64_t rest = *value;
  do {
    digits += "0123456789ABCDEF"[rest % radix];
    rest /= radix;
  } while (rest != 0);
  std::reverse(digits.begin(), digits.end());
  return String{std::move(digits)};
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

MaybeConstValue fold_cdate(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  if (!value) return std::nullopt;
  // CVDate keeps a Null; CDate(Null) raises "Invalid use of Null".
  if (std::holds_alternative<Null>(*value)) {
    if (call.key == "cvdate") return Null{};
    return std::nullopt;
  }
  // A text's date follows the locale: only day counts and Dates fold.
  const std::optional<int64_t> seconds = date_operand_seconds(*value);
  if (!seconds) return std::nullopt;
  return date_constant(*seconds);
}

// DateValue keeps the day of the parsed instant, TimeValue its time of day.
MaybeConstValue fold_date_or_time_value(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  const std::string* text = ascii_string(value);
  if (!text) return std::nullopt;
  const std::optional<double> serial = date_text_serial(*text);
  if (!serial) return std::nullopt;
  const MaybeConstValue instant = date_constant_from_serial(*serial);
  if (!instant) return std::nullopt;
  const int64_t seconds = std::get<Date>(*instant).seconds;
  const int64_t time_of_day = (seconds % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  return date_constant(call.key == "datevalue" ? seconds - time_of_day : time_of_day);
}

// The three Integer arguments of DateSerial and TimeSerial, in order.
std::optional<std::array<int64_t, 3>> three_small_integers(const BuiltinCall& call) {
  std::array<int64_t, 3> values{};
  for (size_t i = 0; i < values.size(); ++i) {
    const std::optional<int64_t> v = small_integer_of(call.evaluate(i));
    if (!v) return std::nullopt;
    values[i] = *v;
  }
  return values;
}

MaybeConstValue fold_date_serial(const BuiltinCall& call) {
  const std::optional<std::array<int64_t, 3>> v = three_small_integers(call);
  if (!v) return std::nullopt;
  const std::optional<int64_t> day = date_serial(static_cast<int32_t>((*v)[0]),
                                                 static_cast<int32_t>((*v)[1]),
                                                 static_cast<int32_t>((*v)[2]));
  if (!day) return std::nullopt;
  return date_constant(*day * kSecondsPerDay);
}

MaybeConstValue fold_time_serial(const BuiltinCall& call) {
  const std::optional<std::array<int64_t, 3>> v = three_small_integers(call);
  if (!v) return std::nullopt;
  return time_serial((*v)[0], (*v)[1], (*v)[2]);
}

// The interval text that DateAdd, DateDiff and DatePart take first.
std::optional<std::string> interval_text(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  const std::string* text = ascii_string(value);
  if (!text) return std::nullopt;
  return *text;
}

MaybeConstValue fold_date_add(const BuiltinCall& call) {
  const std::optional<std::string> interval = interval_text(call);
  if (!interval) return std::nullopt;
  const std::optional<int64_t> number = integer_of(call.evaluate(1));
  if (!number) return std::nullopt;
  const MaybeConstValue date = call.evaluate(2);
  const std::optional<int64_t> seconds = date ? date_operand_seconds(*date) : std::nullopt;
  if (!seconds) return std::nullopt;
  return date_add(*interval, *number, *seconds);
}

MaybeConstValue fold_date_diff(const BuiltinCall& call) {
  const std::optional<std::string> interval = interval_text(call);
  if (!interval) return std::nullopt;
  std::array<int64_t, 2> seconds{};
  for (size_t i = 0; i < seconds.size(); ++i) {
    const MaybeConstValue date = call.evaluate(i + 1);
    const std::optional<int64_t> s = date ? date_operand_seconds(*date) : std::nullopt;
    if (!s) return std::nullopt;
    seconds[i] = *s;
  }
  return date_difference(*interval, seconds[0], seconds[1]);
}

MaybeConstValue fold_date_part(const BuiltinCall& call) {
  const std::optional<std::string> interval = interval_text(call);
  if (!interval) return std::nullopt;
  const MaybeConstValue date = call.evaluate(1);
  const std::optional<int64_t> seconds = date ? date_operand_seconds(*date) : std::nullopt;
  if (!seconds) return std::nullopt;
  // The first day of the week changes only the week parts, which stay
  // Unknown.
  if (call.count() == 3) {
    const std::optional<int64_t> first_day = integer_of(call.evaluate(2));
    if (!first_day || *first_day < 0 || *first_day > 7) return std::nullopt;
  }
  return date_part(*interval, *seconds);
}

// ---------------------------------------------------------------------------
// IIf, Choose, Switch
// ---------------------------------------------------------------------------

// True for True and non-zero numbers, False for False, 0 and Empty; a Date,
// a text, Null or Unknown does not decide.
std::optional<bool> condition_truth(const MaybeConstValue& value) {
  if (!value) return std::nullopt;
  if (const auto* b = std::get_if<Boolean>(&*value)) return b->value;
  if (const auto* i = std::get_if<Integer>(&*value)) return i->value != 0;
  if (std::holds_alternative<Empty>(*value)) return false;
  return std::nullopt;
}

MaybeConstValue fold_iif(const BuiltinCall& call) {
  const std::optional<bool> condition = condition_truth(call.evaluate(0));
  // VBA evaluates both parts; the chosen one is the value.
  MaybeConstValue when_true = call.evaluate(1);
  MaybeConstValue when_false = call.evaluate(2);
  if (!condition) return std::nullopt;
  return *condition ? std::move(when_true) : std::move(when_false);
}

MaybeConstValue fold_choose(const BuiltinCall& call) {
  const std::optional<int64_t> index = integer_of(call.evaluate(0));
  if (!index) return std::nullopt;
  if (*index < 1 || *index > static_cast<int64_t>(call.count() - 1)) return Null{};
  return call.evaluate(static_cast<size_t>(*index));
}

MaybeConstValue fold_switch(const BuiltinCall& call) {
  if (call.count() % 2 != 0) return std::nullopt;
  std::optional<MaybeConstValue> chosen;
  for (size_t i = 0; i < call.count(); i += 2) {
    const std::optional<bool> condition = condition_truth(call.evaluate(i));
    if (!condition) return std::nullopt;
    MaybeConstValue value = call.evaluate(i + 1);
    if (*condition && !chosen) chosen = std::move(value);
  }
  if (!chosen) return Null{};
  return *chosen;
}

// ---------------------------------------------------------------------------
// Whole-number functions
// ---------------------------------------------------------------------------

// The whole root of a non-negative number whose root fits an Integer.
std::optional<int64_t> whole_square_root(int64_t v) {
  if (v < 0 || v > kVbaIntegerMax * kVbaIntegerMax) return std::nullopt;
  const auto root = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(v))));
  if (root * root != v) return std::nullopt;
  return root;
}

MaybeConstValue fold_whole_number(const BuiltinCall& call) {
  const std::string_view key = call.key;
  const bool conversion = key == "cint" || key == "clng" || key == "cbyte";
  const MaybeConstValue value = call.evaluate(0);
  std::optional<int64_t> v = integer_of(value);
  if (const auto* text = value ? std::get_if<String>(&*value) : nullptr; text && conversion) {
    v = parse_integer_text(text->value);
  }
  if (!v) return std::nullopt;
  if (call.count() == 2) {
    // Round to a number of decimal places: only 0 leaves a whole number.
    const std::optional<int64_t> places = integer_of(call.evaluate(1));
    if (places != 0) return std::nullopt;
  }
  std::optional<int64_t> result = *v;
  if (key == "abs") {
    if (*v == std::numeric_limits<int64_t>::min()) return std::nullopt;
    result = *v < 0 ? -*v : *v;
  } else if (key == "sgn") {
    result = (*v > 0) - (*v < 0);
  } else if (key == "sqr") {
    result = whole_square_root(*v);
  } else if (key == "clng") {
    if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
  } else if (key == "cbyte") {
    if (*v < 0 || *v > 255) return std::nullopt;
  }
  if (!result) return std::nullopt;
  // CInt's range is the Integer range every result here is held to.
  return small_integer_constant(*result);
}

// ---------------------------------------------------------------------------
// The dispatch
// ---------------------------------------------------------------------------

// Which arguments may not be named: a named argument there stops the fold.
enum class NamedCheck : uint8_t { all, first, none };
// The declared-name check, or that and the project's module names and
// project name as well.
enum class ShadowCheck : uint8_t { declared, full };

using Fold = MaybeConstValue (*)(const BuiltinCall&);

struct Builtin {
  std::string_view key;
  size_t min_arguments;
  size_t max_arguments;
  NamedCheck named;
  ShadowCheck shadow;
  Fold fold;
};

constexpr size_t kAnyCount = std::numeric_limits<size_t>::max();
constexpr NamedCheck kAll = NamedCheck::all;
constexpr ShadowCheck kDeclared = ShadowCheck::declared;
constexpr ShadowCheck kFull = ShadowCheck::full;

constexpr auto kBuiltins = [] {
  std::array<Builtin, 52> table = {{
      // Type tests.
      {"isnull", 1, 1, kAll, kFull, fold_is_null},
      {"isempty", 1, 1, kAll, kFull, fold_is_empty},
      {"isdate", 1, 1, kAll, kFull, fold_is_date},
      {"isobject", 1, 1, kAll, kFull, fold_is_object},
      {"isarray", 1, 1, kAll, kFull, fold_is_array},
      {"iserror", 1, 1, kAll, kFull, fold_is_error},
      {"isnumeric", 1, 1, kAll, kFull, fold_is_numeric},
      {"vartype", 1, 1, kAll, kFull, fold_var_type},
      {"typename", 1, 1, kAll, kFull, fold_type_name},
      {"ismissing", 1, 1, kAll, kFull, fold_is_missing},
      // Val and CStr.
      {"val", 1, 1, kAll, kDeclared, fold_val},
      {"cstr", 1, 1, kAll, kDeclared, fold_cstr},
      // Characters and repetition.
      {"chr", 1, 1, kAll, kDeclared, fold_chr},
      {"chrw", 1, 1, kAll, kDeclared, fold_chr},
      {"asc", 1, 1, kAll, kDeclared, fold_asc},
      {"ascw", 1, 1, kAll, kDeclared, fold_asc},
      {"space", 1, 1, kAll, kDeclared, fold_space},
      {"string", 2, 2, kAll, kDeclared, fold_string},
      {"hex", 1, 1, kAll, kDeclared, fold_radix},
      {"oct", 1, 1, kAll, kDeclared, fold_radix},
      // Dates.
      {"cdate", 1, 1, kAll, kDeclared, fold_cdate},
      {"cvdate", 1, 1, kAll, kDeclared, fold_cdate},
      {"datevalue", 1, 1, kAll, kDeclared, fold_date_or_time_value},
      {"timevalue", 1, 1, kAll, kDeclared, fold_date_or_time_value},
      {"dateserial", 3, 3, kAll, kDeclared, fold_date_serial},
      {"timeserial", 3, 3, kAll, kDeclared, fold_time_serial},
      {"dateadd", 3, 3, kAll, kDeclared, fold_date_add},
      {"datediff", 3, 3, kAll, kDeclared, fold_date_diff},
      {"datepart", 2, 3, kAll, kDeclared, fold_date_part},
      // Choices: a named argument evaluates to Unknown like any other.
      {"iif", 3, 3, NamedCheck::none, kDeclared, fold_iif},
      {"choose", 2, kAnyCount, NamedCheck::none, kDeclared, fold_choose},
      {"switch", 2, kAnyCount, NamedCheck::none, kDeclared, fold_switch},
      // Whole numbers.
      {"abs", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      {"fix", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      {"int", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      {"round", 1, 2, NamedCheck::first, kDeclared, fold_whole_number},
      {"sgn", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      {"sqr", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      {"cint", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      {"clng", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      {"cbyte", 1, 1, NamedCheck::first, kDeclared, fold_whole_number},
      // Text.
      {"len", 1, 1, kAll, kFull, fold_length},
      {"lenb", 1, 1, kAll, kFull, fold_length},
      {"instr", 2, 4, kAll, kFull, fold_instr},
      {"instrrev", 2, 4, kAll, kFull, fold_instrrev},
      {"left", 2, 2, kAll, kFull, fold_cut},
      {"right", 2, 2, kAll, kFull, fold_cut},
      {"mid", 2, 3, kAll, kFull, fold_cut},
      {"ltrim", 1, 1, kAll, kFull, fold_trim},
      {"rtrim", 1, 1, kAll, kFull, fold_trim},
      {"trim", 1, 1, kAll, kFull, fold_trim},
      {"replace", 3, 3, kAll, kFull, fold_replace},
  }};
  std::sort(table.begin(), table.end(),
            [](const Builtin& a, const Builtin& b) { return a.key < b.key; });
  return table;
}();

const Builtin* find_builtin(std::string_view key) {
  const auto it = std::lower_bound(kBuiltins.begin(), kBuiltins.end(), key,
                                   [](const Builtin& b, std::string_view k) { return b.key < k; });
  if (it == kBuiltins.end() || it->key != key) return nullptr;
  return &*it;
}

bool has_named_argument_where(const Call& call, NamedCheck check) {
  switch (check) {
    case NamedCheck::none: return false;
    case NamedCheck::first: return call.arguments.front()->is<NamedArgument>();
    case NamedCheck::all:
      return std::any_of(call.arguments.begin(), call.arguments.end(),
                         [](const ExpressionPtr& a) { return a->is<NamedArgument>(); });
  }
  return true;
}

}  // namespace

MaybeConstValue evaluate_builtin_call(const Expression& expression, uint64_t depth,
                                      const EvalContext& context, EvalGuard& guard,
                                      bool module_scope) {
  const Call* call = expression.get_if<Call>();
  if (!call) return std::nullopt;
  // A qualified call (VBA.Left, a library's function) is never folded.
  const Identifier* callee = call->callee->get_if<Identifier>();
  if (!callee) return std::nullopt;
  const std::string key = ascii_identifier_key(callee->name);
  // LBound and UBound check their own preconditions.
  if (key == "lbound" || key == "ubound") {
    return evaluate_array_bound(expression, depth, context, guard, module_scope);
  }
  const Builtin* builtin = find_builtin(key);
  if (!builtin) return std::nullopt;
  const size_t count = call->arguments.size();
  if (count < builtin->min_arguments || count > builtin->max_arguments) return std::nullopt;
  if (has_named_argument_where(*call, builtin->named)) return std::nullopt;
  std::optional<StaticScope> scope = static_scope_of(context);
  if (!scope) return std::nullopt;
  // A module-level constant sees no procedure.
  if (module_scope) scope->procedure = nullptr;
  const bool shadowed = builtin->shadow == ShadowCheck::full
                            ? scope->is_user_defined(key)
                            : is_declared_name(scope->type_scope(), key);
  if (shadowed) return std::nullopt;
  return builtin->fold(BuiltinCall{*call, builtin->key, depth, context, guard, module_scope,
                                   *scope, callee->name.ends_with('$')});
}

MaybeConstValue interpreter_internal::cstr_value(const ConstValue& value) {
  if (const auto* b = std::get_if<Boolean>(&value)) return String{b->value ? "True" : "False"};
  if (const auto* i = std::get_if<Integer>(&value)) {
    // A number this wide is a Double (Val, a date difference), which CStr
    // writes with an exponent.
    if (i->value <= -kPlainDoubleDigitsLimit || i->value >= kPlainDoubleDigitsLimit) {
      return std::nullopt;
    }
    return String{std::to_string(i->value)};
  }
  if (std::holds_alternative<String>(value)) return value;
  if (std::holds_alternative<Empty>(value)) return String{};
  // A Date's text follows the locale; CStr(Null) raises an error.
  return std::nullopt;
}
