// The verdict on a branch condition text: the predicate after its marker,
// read first as a truthiness test of a parenthesised value against True or
// False, then as a whole Boolean expression.

#include "base/identifier.h"
#include "flow/paths.h"
#include "syntax/vba_date.h"

namespace {

using namespace const_value;

// The predicate a condition text carries, or absent when it holds the marker
// more than once.
std::optional<std::string_view> predicate_of(std::string_view condition) {
  const size_t marker = condition.find(kPredicateMarker);
  if (marker == std::string_view::npos) return condition;
  const size_t after = marker + kPredicateMarker.size();
  if (condition.find(kPredicateMarker, after) != std::string_view::npos) return std::nullopt;
  if (after >= condition.size() || condition.back() != ']') return condition;
  return trim_unicode_space(condition.substr(after, condition.size() - 1 - after));
}

// The identifier True or False (A to Z case ignored) as its value.
std::optional<bool> boolean_name(const Expression& expression) {
  const Identifier* identifier = expression.get_if<Identifier>();
  if (!identifier) return std::nullopt;
  if (ascii_iequals(identifier->name, "true")) return true;
  if (ascii_iequals(identifier->name, "false")) return false;
  return std::nullopt;
}

// Whether a value counts as True where VBA tests it: numbers and Dates when
// not zero, the texts "true" and "false", Null and Empty never. Booleans and
// other texts are left to the general evaluation.
std::optional<bool> truthiness(const ConstValue& value) {
  if (const Integer* integer = std::get_if<Integer>(&value)) return integer->value != 0;
  if (const Date* date = std::get_if<Date>(&value)) return date->seconds != 0;
  if (const String* text = std::get_if<String>(&value)) {
    if (ascii_iequals(text->value, "true")) return true;
    if (ascii_iequals(text->value, "false")) return false;
    return std::nullopt;
  }
  if (std::holds_alternative<Null>(value) || std::holds_alternative<Empty>(value)) return false;
  return std::nullopt;
}

// The truthiness form "(value) = True", "False <> (value)" and the like.
std::optional<ConditionTruth> truthiness_form(const Expression& expression,
                                              const EvalContext& context) {
  const Infix* infix = expression.get_if<Infix>();
  if (!infix || (infix->op != "=" && infix->op != "<>")) return std::nullopt;
  const Expression* parenthesized = nullptr;
  const Expression* other = nullptr;
  if (infix->left->is<Parenthesized>()) {
    parenthesized = infix->left.get();
    other = infix->right.get();
  } else if (infix->right->is<Parenthesized>()) {
    parenthesized = infix->right.get();
    other = infix->left.get();
  } else {
    return std::nullopt;
  }
  const std::optional<bool> compared = boolean_name(*other);
  if (!compared) return std::nullopt;
  EvalGuard guard;
  const MaybeConstValue value = evaluate_expression(*parenthesized, 1, context, guard, false);
  if (!value) return std::nullopt;
  const std::optional<bool> truth = truthiness(*value);
  if (!truth) return std::nullopt;
  const bool equal = *truth == *compared;
  return (infix->op == "=") == equal ? ConditionTruth::is_true : ConditionTruth::is_false;
}

// The verdict on a parsed predicate: the truthiness form first, then the
// whole expression as a Boolean.
ConditionTruth evaluate_predicate(const Expression& expression, const EvalContext& context) {
  if (std::optional<ConditionTruth> truth = truthiness_form(expression, context)) return *truth;
  EvalGuard guard;
  const MaybeConstValue value = evaluate_expression(expression, 0, context, guard, false);
  if (value) {
    if (const Boolean* boolean = std::get_if<Boolean>(&*value)) {
      return boolean->value ? ConditionTruth::is_true : ConditionTruth::is_false;
    }
  }
  return ConditionTruth::unknown;
}

}  // namespace

ConditionTruth evaluate_condition_text(std::string_view condition, const EvalContext& context) {
  const std::optional<std::string_view> predicate = predicate_of(condition);
  if (!predicate) return ConditionTruth::unknown;
  const std::optional<Expression> expression = parse_expression_text(*predicate);
  return expression ? evaluate_predicate(*expression, context) : ConditionTruth::unknown;
}

ConditionTruth evaluate_condition_text(std::string_view condition, const EvalContext& context,
                                       ConditionParses& parses) {
  const std::optional<std::string_view> predicate = predicate_of(condition);
  if (!predicate) return ConditionTruth::unknown;
  auto found = parses.by_predicate.find(std::string(*predicate));
  if (found == parses.by_predicate.end()) {
    found = parses.by_predicate.emplace(std::string(*predicate), parse_expression_text(*predicate))
                .first;
  }
  return found->second ? evaluate_predicate(*found->second, context) : ConditionTruth::unknown;
}
