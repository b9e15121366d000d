// The text built-ins of the interpreter: Len and LenB, InStr and InStrRev,
// Left, Right and Mid, the Trim family and Replace. They fold only where the
// answer cannot depend on the locale or on the text's encoding: the texts
// they cut or search are ASCII (a character is one byte), searches compare
// in binary mode, and positions and lengths stay within VBA's Integer.

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include "base/identifier.h"
#include "base/utf8.h"
#include "interpreter/interpreter.h"
#include "interpreter/interpreter_internal.h"

namespace interpreter_internal {

namespace {

using const_value::Integer;
using const_value::Null;
using const_value::String;

// VBA's strings are UTF-16: a character beyond U+FFFF takes two units.
size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (size_t position = 0; position < text.size();) {
    size_t length = 0;
    units += decode_utf8_at(text, position, &length) > 0xFFFF ? 2 : 1;
    position += length;
  }
  return units;
}

// The storage size that Len reports for a variable of a VarType.
std::optional<int64_t> storage_size(int64_t var_type) {
  switch (var_type) {
    case 2: case 11: return 2;         // Integer, Boolean
    case 3: case 4: return 4;          // Long, Single
    case 5: case 6: case 7: return 8;  // Double, Currency, Date
    case 17: return 1;                 // Byte
    default: return std::nullopt;
  }
}

// The N of a normalised "string*N" type text.
std::optional<int64_t> fixed_string_length(std::string_view normalized) {
  constexpr std::string_view kPrefix = "string*";
  if (!normalized.starts_with(kPrefix) || normalized.size() == kPrefix.size()) return std::nullopt;
  int64_t length = 0;
  for (char c : normalized.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(length, int64_t{10}, &length) ||
        __builtin_add_overflow(length, int64_t{c - '0'}, &length)) {
      return std::nullopt;
    }
  }
  return length;
}

// A position or length argument: VBA takes a Long, so a wider number raises
// an overflow.
std::optional<int64_t> long_of(const MaybeConstValue& value) {
  const std::optional<int64_t> v = integer_of(value);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return v;
}

// A position (from 1) as an Integer result.
MaybeConstValue position_constant(size_t position) {
  if (position > static_cast<size_t>(kVbaIntegerMax)) return std::nullopt;
  return Integer{static_cast<int64_t>(position)};
}

// The searched and the sought text of InStr and InStrRev, both evaluated in
// that order: a Null makes the answer Null, anything but ASCII text Unknown.
// A plain kind rather than the answer itself: GCC 12 reports a false
// -Wmaybe-uninitialized for an optional constant moved into a variant (GCC
// bug 80635).
struct SearchTexts {
  enum class Kind { texts, null, unknown };
  Kind kind = Kind::unknown;
  std::string searched;
  std::string sought;
};
SearchTexts search_texts(const BuiltinCall& call, size_t searched, size_t sought) {
  const MaybeConstValue s1 = call.evaluate(searched);
  const MaybeConstValue s2 = call.evaluate(sought);
  if (holds<Null>(s1)) return {SearchTexts::Kind::null, {}, {}};
  if (!s1 || !s2) return {};
  if (holds<Null>(s2)) return {SearchTexts::Kind::null, {}, {}};
  const std::string* t1 = ascii_string(s1);
  const std::string* t2 = ascii_string(s2);
  if (!t1 || !t2) return {};
  return {SearchTexts::Kind::texts, *t1, *t2};
}

// The answer of a search whose texts were not both ASCII text.
MaybeConstValue unsearched_answer(const SearchTexts& texts) {
  if (texts.kind == SearchTexts::Kind::null) return Null{};
  return std::nullopt;
}

// Whether the search compares in binary mode: by the Compare argument when
// there is one, else by the module's Option Compare.
bool compares_binary(const BuiltinCall& call, size_t compare_position) {
  if (call.count() > compare_position) {
    return compare_argument_is_binary(call.argument(compare_position), call.depth + 2,
                                      call.context, call.guard,
                                      call.module_scope) == CompareArgument::binary;
  }
  return is_binary_compare_mode(call.context.module);
}

}  // namespace

CompareArgument compare_argument_is_binary(const Expression& argument, uint64_t depth,
                                           const EvalContext& context, EvalGuard& guard,
                                           bool module_scope) {
  const Expression& resolved =
      resolve_parameter_alias(argument, context.parameter_constants, module_scope);
  const MaybeConstValue value = evaluate_expression(resolved, depth + 1, context, guard,
                                                    module_scope);
  std::optional<int64_t> mode = integer_of(value);
  if (value && !mode) return CompareArgument::undecided;
  if (!value) {
    // A compare constant the evaluation could not see, when the project
    // does not declare the name itself.
    const Identifier* identifier = resolved.get_if<Identifier>();
    std::optional<StaticScope> scope = static_scope_of(context);
    if (!identifier || !scope) return CompareArgument::undecided;
    if (module_scope) scope->procedure = nullptr;
    const std::string key = ascii_identifier_key(identifier->name);
    if (scope->is_user_defined(key)) return CompareArgument::undecided;
    if (key == "vbtextcompare") return CompareArgument::text;
    if (key == "vbbinarycompare") return CompareArgument::binary;
    if (key != "vbusecompareoption") return CompareArgument::undecided;
    mode = -1;
  }
  if (*mode == 0) return CompareArgument::binary;
  if (*mode == -1) {
    return is_binary_compare_mode(context.module) ? CompareArgument::binary
                                                  : CompareArgument::text;
  }
  return CompareArgument::text;
}

MaybeConstValue fold_length(const BuiltinCall& call) {
  const bool bytes = call.key == "lenb";
  // A variable's length is its storage size: a fixed-length String's
  // characters (whatever was assigned to it, it holds that many), a number's
  // bytes.
  const Identifier* identifier = call.argument(0).get_if<Identifier>();
  std::optional<TypeText> type;
  if (identifier) type = name_type_in_scope(call.scope.type_scope(), identifier->name);
  if (type) {
    if (const std::optional<int64_t> length = fixed_string_length(normalize_type_name(*type))) {
      if (*length > kVbaIntegerMax) return std::nullopt;
      return small_integer_constant(bytes ? 2 * *length : *length);
    }
  }
  const MaybeConstValue value = call.evaluate(0);
  if (const auto* text = value ? std::get_if<String>(&*value) : nullptr) {
    const size_t units = utf16_length(text->value);
    return position_constant(bytes ? 2 * units : units);
  }
  if (holds<Null>(value)) return Null{};
  if (!type) return std::nullopt;
  const std::optional<int64_t> var_type = static_var_type(call.scope, call.argument(0));
  if (!var_type) return std::nullopt;
  const std::optional<int64_t> size = storage_size(*var_type);
  if (!size) return std::nullopt;
  return Integer{*size};
}

MaybeConstValue fold_instr(const BuiltinCall& call) {
  int64_t start = 1;
  size_t first_text = 0;
  if (call.count() >= 3) {
    const std::optional<int64_t> given = long_of(call.evaluate(0));
    if (!given || *given < 1) return std::nullopt;
    start = *given;
    first_text = 1;
  }
  if (!compares_binary(call, 3)) return std::nullopt;
  const SearchTexts texts = search_texts(call, first_text, first_text + 1);
  if (texts.kind != SearchTexts::Kind::texts) return unsearched_answer(texts);
  const std::string& searched = texts.searched;
  const std::string& sought = texts.sought;
  const auto begin = static_cast<size_t>(start - 1);
  if (searched.empty()) return Integer{0};
  if (sought.empty()) {
    if (begin >= searched.size()) return std::nullopt;
    return position_constant(begin + 1);
  }
  if (begin >= searched.size()) return Integer{0};
  const size_t found = searched.find(sought, begin);
  if (found == std::string::npos) return Integer{0};
  return position_constant(found + 1);
}

MaybeConstValue fold_instrrev(const BuiltinCall& call) {
  int64_t start = -1;
  if (call.count() >= 3) {
    const std::optional<int64_t> given = long_of(call.evaluate(2));
    if (!given || (*given != -1 && *given < 1)) return std::nullopt;
    start = *given;
  }
  if (!compares_binary(call, 3)) return std::nullopt;
  const SearchTexts texts = search_texts(call, 0, 1);
  if (texts.kind != SearchTexts::Kind::texts) return unsearched_answer(texts);
  const std::string& searched = texts.searched;
  const std::string& sought = texts.sought;
  if (searched.empty()) return Integer{0};
  const size_t end = start == -1 ? searched.size() : static_cast<size_t>(start);
  if (end > searched.size()) return Integer{0};
  if (sought.empty()) {
    if (start == -1) return std::nullopt;
    return position_constant(end);
  }
  if (sought.size() > end) return Integer{0};
  const size_t found = searched.rfind(sought, end - sought.size());
  if (found == std::string::npos) return Integer{0};
  return position_constant(found + 1);
}

MaybeConstValue fold_cut(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  // A Null text is Null whatever the counts are.
  if (holds<Null>(value)) return call.null_text();
  const std::string* text = ascii_string(value);
  if (!text) return std::nullopt;
  const std::optional<int64_t> n = long_of(call.evaluate(1));
  if (!n) return std::nullopt;
  const size_t length = text->size();
  if (call.key == "mid") {
    if (*n < 1) return std::nullopt;
    size_t count = std::string::npos;
    if (call.count() == 3) {
      const std::optional<int64_t> given = long_of(call.evaluate(2));
      if (!given || *given < 0) return std::nullopt;
      count = static_cast<size_t>(*given);
    }
    const auto begin = static_cast<size_t>(*n - 1);
    if (begin >= length) return String{};
    return String{text->substr(begin, count)};
  }
  if (*n < 0) return std::nullopt;
  const size_t count = std::min(static_cast<size_t>(*n), length);
  if (call.key == "left") return String{text->substr(0, count)};
  return String{text->substr(length - count)};
}

MaybeConstValue fold_trim(const BuiltinCall& call) {
  const MaybeConstValue value = call.evaluate(0);
  if (holds<Null>(value)) return call.null_text();
  const std::string* text = ascii_string(value);
  if (!text) return std::nullopt;
  // Only the space character: tabs and line breaks stay.
  std::string_view trimmed = *text;
  if (call.key != "rtrim") {
    const size_t first = trimmed.find_first_not_of(' ');
    trimmed.remove_prefix(first == std::string_view::npos ? trimmed.size() : first);
  }
  if (call.key != "ltrim") {
    const size_t last = trimmed.find_last_not_of(' ');
    trimmed = trimmed.substr(0, last == std::string_view::npos ? 0 : last + 1);
  }
  return String{std::string(trimmed)};
}

MaybeConstValue fold_replace(const BuiltinCall& call) {
  if (!is_binary_compare_mode(call.context.module)) return std::nullopt;
  std::array<std::string, 3> texts;  // the expression, the find text, the replacement
  for (size_t i = 0; i < texts.size(); ++i) {
    const MaybeConstValue value = call.evaluate(i);
    const std::string* text = ascii_string(value);
    if (!text) return std::nullopt;
    texts[i] = *text;
  }
  const auto& [expression, find, replacement] = texts;
  if (find.empty()) return String{expression};
  size_t occurrences = 0;
  for (size_t at = expression.find(find); at != std::string::npos;
       at = expression.find(find, at + find.size())) {
    ++occurrences;
  }
  // The result's length is known before any text is built.
  size_t length = expression.size() - occurrences * find.size();
  size_t added = 0;
  if (__builtin_mul_overflow(occurrences, replacement.size(), &added) ||
      __builtin_add_overflow(length, added, &length) || length > max_const_string_bytes) {
    return std::nullopt;
  }
  std::string result;
  result.reserve(length);
  size_t from = 0;
  for (size_t at = expression.find(find); at != std::string::npos;
       at = expression.find(find, at + find.size())) {
    result.append(expression, from, at - from);
    result += replacement;
    from = at + find.size();
  }
  result.append(expression, from);
  return String{std::move(result)};
}

}  // namespace interpreter_internal
