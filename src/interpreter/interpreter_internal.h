#pragma once
// Shared by the files that fold VBA's built-in functions (the dispatch with
// the value, date and choice functions, the text functions, the array
// bounds): one call being folded and the frame its arguments are evaluated
// in. Internal to the interpreter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/identifier.h"
#include "interpreter/interpreter.h"

namespace interpreter_internal {

// A call of a built-in whose preconditions hold: its name is the key, its
// argument count is one the function accepts, the context's module is found
// once in the project and the project does not shadow the name.
struct BuiltinCall {
  const Call& call;
  std::string_view key;  // ascii_identifier_key of the callee
  uint64_t depth = 0;
  const EvalContext& context;
  EvalGuard& guard;
  bool module_scope = false;
  // The module in the project and the procedure whose scope applies (none
  // while a module-level constant is folded).
  StaticScope scope;
  // The callee ends with "$" (Left$, Trim$): the result is a String, and a
  // Null text raises "Invalid use of Null" instead of giving Null.
  bool string_result = false;

  size_t count() const { return call.arguments.size(); }
  const Expression& argument(size_t i) const { return *call.arguments[i]; }
  // The argument with parameter substitutions followed.
  const Expression& resolved(size_t i) const {
    return resolve_parameter_alias(argument(i), context.parameter_constants, module_scope);
  }
  // The resolved argument evaluated two levels deeper.
  MaybeConstValue evaluate(size_t i) const { return evaluate_resolved(resolved(i)); }
  MaybeConstValue evaluate_resolved(const Expression& resolved) const {
    return evaluate_expression(resolved, depth + 2, context, guard, module_scope);
  }
  // The result for a Null text.
  MaybeConstValue null_text() const {
    if (string_result) return std::nullopt;
    return const_value::Null{};
  }
};

template <class T>
bool holds(const MaybeConstValue& value) {
  return value && std::holds_alternative<T>(*value);
}

// The String of a value when it is one made of ASCII bytes only.
inline const std::string* ascii_string(const MaybeConstValue& value) {
  const auto* s = value ? std::get_if<const_value::String>(&*value) : nullptr;
  if (!s || !is_ascii_text(s->value)) return nullptr;
  return &s->value;
}
// The text would outlive the value it lies in.
const std::string* ascii_string(MaybeConstValue&& value) = delete;

// The Integer of a value, when it is one.
inline std::optional<int64_t> integer_of(const MaybeConstValue& value) {
  const auto* i = value ? std::get_if<const_value::Integer>(&*value) : nullptr;
  if (!i) return std::nullopt;
  return i->value;
}

// The text CStr makes of a value, which is also what a String variable
// holds once the value is assigned to it; Unknown where the text follows the
// locale or the conversion raises an error.
MaybeConstValue cstr_value(const ConstValue& value);

// How the Compare argument of InStr and InStrRev makes them compare.
enum class CompareArgument : uint8_t { binary, text, undecided };
CompareArgument compare_argument_is_binary(const Expression& argument, uint64_t depth,
                                           const EvalContext& context, EvalGuard& guard,
                                           bool module_scope);

// The text functions, each by its key: Len, LenB, InStr, InStrRev, Left,
// Right, Mid, LTrim, RTrim, Trim and Replace.
MaybeConstValue fold_length(const BuiltinCall& call);
MaybeConstValue fold_instr(const BuiltinCall& call);
MaybeConstValue fold_instrrev(const BuiltinCall& call);
MaybeConstValue fold_cut(const BuiltinCall& call);
MaybeConstValue fold_trim(const BuiltinCall& call);
MaybeConstValue fold_replace(const BuiltinCall& call);

}  // namespace interpreter_internal
