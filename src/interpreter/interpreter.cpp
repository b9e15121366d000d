/*
 * Folds parsed VBA expressions to constant values. evaluate_expression peels parentheses, counting
 * each as a level of depth, and dispatches by node kind. Identifiers resolve in turn through the
 * keywords True, False, Null and Empty, then parameter constants, predefined vb constants,
 * procedure locals and module declarations. A declared Const goes through
 * evaluate_declared_constant, which parses its initializer, refuses a name met again inside its
 * own chain, memoises by key and depth and coerces to the declared type. One EvalGuard carries
 * those keys and the memo through a top-level evaluation, and build_eval_project and
 * build_call_records precompute lookup tables.
 */
#include "interpreter/interpreter.h"

#include <algorithm>
#include <limits>

#include "base/identifier.h"
#include "interpreter/interpreter_internal.h"
#include "resolve/macro_targets.h"
#include "syntax/vba_date.h"

namespace {

using const_value::Boolean;
using const_value::Date;
using const_value::Empty;
using const_value::Integer;
using const_value::Null;
using const_value::String;

// A guard key with this prefix marks a module-level Const. evaluate_declared_constant then
// evaluates its initializer in module scope, where parameter constants and procedure locals are
// not consulted.
constexpr std::string_view kModuleGuardPrefix = "module:";

// The position of a module record inside the project's list, when it is one.
std::optional<size_t> module_position(const EvalProject* project, const Module* module) {
  if (!project || !module) return std::nullopt;
  const std::span<const Module> modules = project->modules();
  // Only a pointer into the project's own module array has a position. A Module stored elsewhere
  // gives none, and callers fall back to scanning its declarations.
  if (modules.empty() || module < modules.data() || module >= modules.data() + modules.size()) {
    return std::nullopt;
  }
  return static_cast<size_t>(module - modules.data());
}

// The slot of a procedure record of a project module in the per-procedure
// lists of the project's indexes.
std::optional<size_t> procedure_slot(const EvalProject* project, const Module* module,
                                     const Procedure* procedure) {
  const std::optional<size_t> m = module_position(project, module);
  if (!m || !procedure) return std::nullopt;
  const std::vector<Procedure>& procedures = module->procedures;
  if (procedures.empty() || procedure < procedures.data() ||
      procedure >= procedures.data() + procedures.size()) {
    return std::nullopt;
  }
  // The slot is the module's first slot plus the procedure's offset within the module; for
  // example, first slot 10 and the third procedure give slot 12.
  return project->index().names[*m].first_procedure_slot +
         static_cast<size_t>(procedure - procedures.data());
}

// The predefined vb constant a name stands for, when nothing of the
// project's own hides it.
MaybeConstValue vb_constant(const EvalContext& context, std::string_view name,
                            std::string_view key) {
  if (!context.project) return std::nullopt;
  const std::optional<int16_t> value = vb_constant_value(name);
  if (!value) return std::nullopt;
  // context.module is dereferenced here; evaluate_identifier, the caller, returns before this
  // point when there is no module. A module name shared by several modules gives no unique index
  // and so no vb constant.
  const std::optional<size_t> module_index =
      find_unique_module_index(context.project->index(), *context.module);
  if (!module_index) return std::nullopt;
  const Procedure& procedure = context.procedure ? *context.procedure : empty_procedure();
  if (is_user_defined_name(context.project->analyzed, *module_index, procedure, key)) {
    return std::nullopt;
  }
  return Integer{*value};
}

MaybeConstValue evaluate_identifier(const Identifier& identifier, uint64_t depth,
                                    const EvalContext& context, EvalGuard& guard,
                                    bool module_scope) {
  const std::string_view name = identifier.name;
  // The four keywords match in any letter case and fold even without a module, before any user
  // name is considered.
  if (ascii_iequals(name, "true")) return Boolean{true};
  if (ascii_iequals(name, "false")) return Boolean{false};
  if (ascii_iequals(name, "null")) return Null{};
  if (ascii_iequals(name, "empty")) return Empty{};
  if (!context.module) return std::nullopt;

  const std::string key = ascii_identifier_key(name);
  if (!module_scope) {
    if (const Expression* bound = lookup_parameter_constant(context.parameter_constants, key)) {
      // The bound expression is evaluated at the next depth with module_scope false, in the same
      // context and with the same guard.
      return evaluate_expression(*bound, depth + 1, context, guard, false);
    }
  }
  if (MaybeConstValue value = vb_constant(context, name, key)) return value;
  // An empty key, or a depth of max_eval_depth - 1 or more, stops the search here before any
  // declaration lookup.
  if (key.empty() || depth >= max_eval_depth - 1) return std::nullopt;

  if (!module_scope && context.procedure) {
    const Procedure& procedure = *context.procedure;
    // Locals are looked up before the parameter check, but they are used only when no parameter or
    // procedure name matches.
    const std::vector<const Declaration*> locals = context_local_declarations(context, key);
    // A parameter, or the procedure's own name, hides any module constant with the same key, so
    // the name is Unknown rather than read from the module.
    if (find_parameter_by_key(procedure.parameters, key) ||
        ascii_identifier_key_equals(procedure.name, key)) {
      return std::nullopt;
    }
    // Two or more local declarations of the key cannot be told apart, so the result is Unknown.
    if (locals.size() > 1) return std::nullopt;
    if (locals.size() == 1) {
      // A local variable also hides the module's constant; only a local Const is folded.
      if (locals.front()->kind != DeclarationKind::kConstant) return std::nullopt;
      // The key includes the procedure's name key, so the same Const name in two procedures gets
      // separate guard and memo entries. Because it lacks the module prefix, the Const is
      // evaluated in procedure scope.
      const std::string guard_key =
          "local:" + ascii_identifier_key(procedure.name) + ":" + key;
      return evaluate_declared_constant(*locals.front(), guard_key, context, depth + 2, guard);
    }
  }

  const std::vector<const Declaration*> declarations = context_module_declarations(context, key);
  // No declaration, or more than one, with this key gives Unknown.
  if (declarations.size() != 1) return std::nullopt;
  const Declaration& declaration = *declarations.front();
  if (declaration.kind == DeclarationKind::kConstant) {
    return evaluate_declared_constant(declaration, std::string(kModuleGuardPrefix) + key, context,
                                      depth + 2, guard);
  }
  // An enum member folds only when its value is known and lies within -32,768..32,767.
  if (declaration.kind == DeclarationKind::kEnumMember && declaration.enum_value) {
    return small_integer_constant(*declaration.enum_value);
  }
  return std::nullopt;
}

// A number literal folds only as plain decimal digits (type characters
// other than "$" stripped) within VBA's Integer range.
MaybeConstValue number_literal_value(std::string_view text) {
  text = trim_unicode_space(text);
  // Trailing type declaration characters other than '$' are stripped one by one. A trailing '$'
  // stays and then makes parse_integer_text fail.
  while (!text.empty() && text.back() != '$' && is_type_declaration_character(text.back())) {
    text.remove_suffix(1);
  }
  // The leading-digit check refuses forms such as "&H10"; a negative number arrives as a Prefix
  // node, not a literal. For example, "40000" parses but exceeds 32,767, so it is Unknown.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const std::optional<int64_t> value = parse_integer_text(text);
  if (!value) return std::nullopt;
  return small_integer_constant(*value);
}

MaybeConstValue evaluate_literal(const Literal& literal) {
  switch (literal.kind) {
    case LiteralKind::Number:
      return number_literal_value(literal.text);
    case LiteralKind::String:
      return string_constant(literal.text);
    case LiteralKind::Date: {
      const std::optional<double> serial = date_text_serial(literal.text);
      if (!serial) return std::nullopt;
      // The serial becomes a Date with its seconds rounded half away from zero, or Unknown outside
      // the calendar.
      return date_constant_from_serial(*serial);
    }
  }
  // Reached only for a literal kind that the switch does not list.
  return std::nullopt;
}

MaybeConstValue evaluate_unary(const Prefix& prefix, uint64_t depth, const EvalContext& context,
                               EvalGuard& guard, bool module_scope) {
  // The operand is evaluated at the next depth in the same scope; an Unknown operand makes the
  // whole prefix Unknown.
  MaybeConstValue operand = evaluate_expression(*prefix.operand, depth + 1, context, guard,
                                                module_scope);
  if (!operand) return std::nullopt;
  const std::string op = ascii_lowercase(prefix.op);
  if (op == "-") {
    int64_t negated = 0;
    if (const auto* i = std::get_if<Integer>(&*operand)) {
      // 0 - INT64_MIN overflows and gives Unknown. Otherwise the result must fit 16 bits, so
      // -(-32,768), which is 32,768, is Unknown.
      if (__builtin_sub_overflow(int64_t{0}, i->value, &negated)) return std::nullopt;
      return small_integer_constant(negated);
    }
    // The stored number is negated, and must still be a date VBA can hold.
    if (const auto* d = std::get_if<Date>(&*operand)) {
      const std::optional<int64_t> stored = stored_date_seconds(d->seconds);
      if (!stored || __builtin_sub_overflow(int64_t{0}, *stored, &negated)) return std::nullopt;
      // For example, 1899-12-31 12:00 is stored as 1.5 days; negated it is -1.5, which is
      // 1899-12-29 12:00. 1899-12-30 12:00 is stored as 0.5, and -0.5 is a number no instant
      // stores, so its negation is Unknown.
      return date_of_stored_seconds(negated);
    }
    return std::nullopt;
  }
  if (op == "+") {
    // Unary plus returns Integers and Dates unchanged; any other operand is Unknown.
    if (std::holds_alternative<Integer>(*operand) || std::holds_alternative<Date>(*operand)) {
      return operand;
    }
    return std::nullopt;
  }
  if (op == "not") {
    if (const auto* b = std::get_if<Boolean>(&*operand)) return Boolean{!b->value};
    // Not on an Integer is the bitwise complement: Not 0 is -1 and Not 5 is -6. Not 100000 is
    // -100001, which is outside the range, so it is Unknown.
    if (const auto* i = std::get_if<Integer>(&*operand)) return small_integer_constant(~i->value);
    if (std::holds_alternative<Null>(*operand)) return Null{};
    // Empty counts as 0, so Not Empty is -1. A String or Date operand falls through to Unknown.
    if (std::holds_alternative<Empty>(*operand)) return Integer{-1};
  }
  return std::nullopt;
}

MaybeConstValue evaluate_binary(const Infix& infix, uint64_t depth, const EvalContext& context,
                                EvalGuard& guard, bool module_scope) {
  // The left side is evaluated first; an Unknown left side means the right side is never
  // evaluated.
  MaybeConstValue left = evaluate_expression(*infix.left, depth + 1, context, guard, module_scope);
  if (!left) return std::nullopt;
  MaybeConstValue right =
      evaluate_expression(*infix.right, depth + 1, context, guard, module_scope);
  if (!right) return std::nullopt;
  // The context's module, which may be null, supplies the Option Compare mode for text
  // comparisons.
  return evaluate_binary_operator(infix.op, std::move(*left), std::move(*right), context.module);
}

bool is_numeric_declared_type(std::string_view type) {
  static constexpr std::array<std::string_view, 9> kNumeric = {
      "byte", "integer", "long", "longlong", "longptr", "single", "double", "currency", "decimal"};
  // The comparison is exact, so the type text must already be lower case, as constant_type_text
  // produces it.
  return std::find(kNumeric.begin(), kNumeric.end(), type) != kNumeric.end();
}

// The value a Const holds once VBA has converted it to its declared type.
MaybeConstValue coerce_to_declared_type(std::string_view type, ConstValue value) {
  // An untyped or Variant Const keeps whatever value was folded.
  if (type.empty() || type == "variant") return value;
  if (type == "string") {
    // Only a String stays a String; no number or Date is converted to text here.
    if (std::holds_alternative<String>(value)) return value;
    return std::nullopt;
  }
  if (type == "boolean") {
    if (std::holds_alternative<Boolean>(value)) return value;
    // Any nonzero Integer is True. A text reads as a Boolean only when it is "true" or "false" in
    // any ASCII case. Empty is False, and Null or a Date gives Unknown.
    if (const auto* i = std::get_if<Integer>(&value)) return Boolean{i->value != 0};
    if (const auto* s = std::get_if<String>(&value)) {
      if (ascii_iequals(s->value, "true")) return Boolean{true};
      if (ascii_iequals(s->value, "false")) return Boolean{false};
      return std::nullopt;
    }
    if (std::holds_alternative<Empty>(value)) return Boolean{false};
    return std::nullopt;
  }
  if (is_numeric_declared_type(type)) {
    // An Integer is kept as folded; Empty becomes 0, and Booleans become -1 or 0.
    if (std::holds_alternative<Integer>(value)) return value;
    if (std::holds_alternative<Empty>(value)) return Integer{0};
    if (const auto* b = std::get_if<Boolean>(&value)) {
      // True is -1, which a Byte cannot hold.
      if (type == "byte") return std::nullopt;
      return Integer{b->value ? -1 : 0};
    }
    return std::nullopt;
  }
  if (type == "date") {
    if (std::holds_alternative<Date>(value)) return value;
    // An Integer is a day count from 1899-12-30, so 2 becomes 1900-01-01; a count outside the
    // calendar is Unknown.
    if (std::holds_alternative<Integer>(value)) {
      const std::optional<int64_t> seconds = date_operand_seconds(value);
      if (!seconds) return std::nullopt;
      return date_constant(*seconds);
    }
    return std::nullopt;
  }
  // Any other declared type text gives Unknown.
  return std::nullopt;
}

// Whether a variable of the numeric `type` holds `value` exactly: the
// integer types within their range, the floating and Currency types as far
// as their precision keeps every whole number. LongPtr is held to the range
// a 32-bit host gives it, where every host agrees; Decimal cannot be declared.
bool whole_number_fits(std::string_view type, int64_t value) {
  // Both bounds are inclusive.
  const auto within = [value](int64_t low, int64_t high) { return value >= low && value <= high; };
  if (type == "byte") return within(0, 255);
  if (type == "integer") return within(kVbaIntegerMin, kVbaIntegerMax);
  if (type == "long" || type == "longptr") {
    return within(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  }
  if (type == "longlong") return true;
  // 2^24, which is 16,777,216, and 2^53 bound the whole numbers that Single and Double keep
  // exactly.
  if (type == "single") return within(-(int64_t{1} << 24), int64_t{1} << 24);
  if (type == "double") return within(-(int64_t{1} << 53), int64_t{1} << 53);
  // The bound is the whole-number part of Currency's range; its four decimal places use the rest
  // of its 64 bits.
  if (type == "currency") return within(-922'337'203'685'477, 922'337'203'685'477);
  // A type not listed here, Decimal included, fits no value.
  return false;
}

// The declared type of a Const, trimmed and ASCII lower-cased: its As text,
// else the type its name's type character gives; empty when untyped.
std::string constant_type_text(const Declaration& declaration) {
  if (declaration.type) {
    // An As text that trims to nothing falls back to the name's type character.
    std::string type = ascii_lowercase(trim_unicode_space(*declaration.type));
    if (!type.empty()) return type;
  }
  // suffix_type reads the name's type character. A name without one gives an empty type, and the
  // Const then keeps its value unconverted.
  if (DeclaredType typed = suffix_type(declaration.name)) return ascii_lowercase(*typed);
  return {};
}

}  // namespace

// The project stores &facts, so the facts map must outlive the project. Public or Global Consts of
// standard modules are counted by key, so a key declared twice counts 2. Each procedure's
// declarations, found by visit_declarations through its statements, are grouped by key into slot
// first_procedure_slot + p, the same slot procedure_slot computes. The stored pointers point into
// the modules of `index`.
EvalProject build_eval_project(const ProjectIndex& index, std::optional<std::string> name,
                               const std::map<std::string, std::string>& facts) {
  EvalProject project{AnalyzedProject{index, std::move(name)}, &facts, {}, {}};
  // There is one slot per procedure, sized before filling so that each slot is written in place.
  project.local_declarations.resize(index.local_declarations.size());
  for (size_t m = 0; m < index.modules.size(); ++m) {
    const Module& module = index.modules[m];
    if (is_standard_module(module)) {
      for (const Declaration& declaration : module.declarations) {
        if (declaration.kind == DeclarationKind::kConstant &&
            is_public_or_global(declaration.visibility)) {
          ++project.public_constant_counts[ascii_identifier_key(declaration.name)];
        }
      }
    }
    const size_t first_slot = index.names[m].first_procedure_slot;
    for (size_t p = 0; p < module.procedures.size(); ++p) {
      auto& by_key = project.local_declarations[first_slot + p];
      visit_declarations(module.procedures[p].statements, [&](const Declaration& declaration) {
        by_key[ascii_identifier_key(declaration.name)].push_back(&declaration);
        return false;
      });
    }
  }
  return project;
}

// The span is kept, not copied, so the call resolutions must outlive the records.
// calls_by_module_and_target holds positions into that span.
CallRecords build_call_records(std::span<const CallResolution> calls) {
  CallRecords records;
  records.calls = calls;
  for (size_t c = 0; c < calls.size(); ++c) {
    const CallResolution& call = calls[c];
    const std::string target_key = ascii_identifier_key(call.target);
    // Any call whose target key is_macro_by_name_target_key accepts sets the flag for the whole
    // set.
    if (is_macro_by_name_target_key(target_key)) records.has_run_or_ontime_target = true;
    for (const std::string& argument : call.arguments) {
      std::string lowered = ascii_lowercase(argument);
      // The test is a substring search on the lowered text, so AddressOf in any letter case
      // anywhere in an argument keeps the whole lowered argument.
      if (lowered.find("addressof") != std::string::npos) {
        records.address_of_arguments.push_back(std::move(lowered));
      }
    }
    // Only calls resolved to a procedure are grouped. The key joins the lowered module name and
    // the target key with a NUL byte, so module "ab" with target "c" differs from module "a" with
    // target "bc".
    if (call.procedure) {
      std::string key = ascii_lowercase(call.module);
      key += '\0';
      key += target_key;
      records.calls_by_module_and_target[std::move(key)].push_back(c);
    }
  }
  return records;
}

MaybeConstValue evaluate_expression(const Expression& expression, uint64_t depth,
                                    const EvalContext& context, EvalGuard& guard,
                                    bool module_scope) {
  // Depth counts every nested node and every pair of parentheses, so an expression wrapped in
  // max_eval_depth parentheses is Unknown without being examined.
  if (depth >= max_eval_depth) return std::nullopt;
  const Expression* node = &expression;
  while (const Parenthesized* parenthesized = node->get_if<Parenthesized>()) {
    node = parenthesized->inner.get();
    if (++depth >= max_eval_depth) return std::nullopt;
  }
  if (const auto* identifier = node->get_if<Identifier>()) {
    return evaluate_identifier(*identifier, depth, context, guard, module_scope);
  }
  if (const auto* literal = node->get_if<Literal>()) return evaluate_literal(*literal);
  if (const auto* prefix = node->get_if<Prefix>()) {
    return evaluate_unary(*prefix, depth, context, guard, module_scope);
  }
  if (const auto* infix = node->get_if<Infix>()) {
    return evaluate_binary(*infix, depth, context, guard, module_scope);
  }
  if (node->is<Call>()) {
    // Built-in calls need a module, as identifiers do beyond the four keywords.
    if (!context.module) return std::nullopt;
    return evaluate_builtin_call(*node, depth, context, guard, module_scope);
  }
  // Members and method calls are never folded.
  return std::nullopt;
}

// The value a Let of `value` into a variable of `type` would give: Strings go through cstr_value,
// numeric types through a whole number that must fit the type, and other types through the Const
// coercion rules. For example, 300 into a Byte or "40000" into an Integer is Unknown, while True
// into an Integer is -1.
MaybeConstValue let_coerced_value(std::string_view type, const ConstValue& value) {
  if (type == "string") return interpreter_internal::cstr_value(value);
  if (is_numeric_declared_type(type)) {
    std::optional<int64_t> number;
    if (const auto* i = std::get_if<Integer>(&value)) number = i->value;
    if (const auto* b = std::get_if<Boolean>(&value)) number = b->value ? -1 : 0;
    // A Date or Null leaves number empty, so the result is Unknown.
    if (std::holds_alternative<Empty>(value)) number = 0;
    // A text converts as CInt reads it; a fraction or an exponent is not
    // decided here.
    if (const auto* text = std::get_if<String>(&value)) number = parse_integer_text(text->value);
    if (!number || !whole_number_fits(type, *number)) return std::nullopt;
    return Integer{*number};
  }
  return coerce_to_declared_type(type, value);
}

MaybeConstValue evaluate_top_level(const Expression& expression, const EvalContext& context) {
  EvalGuard guard;
  // Each top-level call gets a fresh guard, so no cycle key or memo entry is shared between
  // separate evaluations; evaluation starts at depth 0 in procedure scope.
  return evaluate_expression(expression, 0, context, guard, false);
}

MaybeConstValue evaluate_declared_constant(const Declaration& declaration, std::string_view key,
                                           const EvalContext& context, uint64_t depth,
                                           EvalGuard& guard) {
  // A key already held: the constant names itself through the chain being
  // evaluated, and the evaluation that inserted it removes it.
  if (guard.keys.find(key) != guard.keys.end()) return std::nullopt;
  // The memo is keyed by depth as well as name, because the same constant reached deeper has fewer
  // levels left and may fold differently.
  std::pair<std::string, uint64_t> memo_key(key, depth);
  if (guard.remember_constants) {
    auto known = guard.known_constants.find(memo_key);
    if (known != guard.known_constants.end()) return known->second;
  }
  // A Const with no initializer text is Unknown.
  if (!declaration.initializer) return std::nullopt;
  const std::optional<Expression> initializer = parse_expression_text(*declaration.initializer);
  // Any call in the initializer, whether built-in or not, leaves the Const Unknown.
  if (!initializer || expression_contains_call(*initializer)) return std::nullopt;

  // The key is held while the initializer runs. For Const A = B and Const B = A, evaluating A
  // holds "module:a"; B's initializer then reaches A again, finds the key held and gives Unknown.
  const auto held = guard.keys.emplace(key).first;
  MaybeConstValue value = evaluate_expression(*initializer, depth + 1, context, guard,
                                              key.starts_with(kModuleGuardPrefix));
  // The key is released whatever the result, so a later, unrelated reference can evaluate the
  // constant again.
  guard.keys.erase(held);
  if (!value) return std::nullopt;
  // Coercion uses the declared type, and only a known coerced value is memoised; Unknown results
  // are computed afresh each time.
  value = coerce_to_declared_type(constant_type_text(declaration), std::move(*value));
  if (value && guard.remember_constants) {
    guard.known_constants.emplace(std::move(memo_key), *value);
  }
  return value;
}

// Follows an expression through parentheses and parameter-constant bindings to the node it finally
// stands for, taking at most max_alias_steps steps. In module scope the expression is returned as
// it is. With no bindings, only parentheses are peeled.
const Expression& resolve_parameter_alias(const Expression& expression,
                                          const ParameterConstantMap* map, bool module_scope) {
  if (module_scope) return expression;
  const Expression* node = &expression;
  if (!map || map->empty()) {
    for (uint64_t step = 0; step < max_alias_steps; ++step) {
      const Parenthesized* parenthesized = node->get_if<Parenthesized>();
      if (!parenthesized) break;
      node = parenthesized->inner.get();
    }
    return *node;
  }
  std::vector<std::string> met;
  for (uint64_t step = 0; step < max_alias_steps; ++step) {
    if (const Parenthesized* parenthesized = node->get_if<Parenthesized>()) {
      node = parenthesized->inner.get();
      continue;
    }
    const Identifier* identifier = node->get_if<Identifier>();
    if (!identifier) break;
    std::string key = ascii_identifier_key(identifier->name);
    // Keys already followed are recorded, so if a is bound to b and b to a, the walk stops when a
    // comes round again and returns that node.
    if (std::find(met.begin(), met.end(), key) != met.end()) break;
    const Expression* bound = lookup_parameter_constant(map, key);
    // A name with no binding ends the chain at that identifier.
    if (!bound) break;
    met.push_back(std::move(key));
    node = bound;
  }
  return *node;
}

// Pushes a node's direct child expressions and reports whether the node was one of the listed
// kinds. The right operand is pushed before the left, so a stack pops the left first. Identifiers,
// literals, calls, members and other kinds push nothing and return false.
bool push_operands(const Expression& expression, std::vector<const Expression*>& stack) {
  if (const auto* prefix = expression.get_if<Prefix>()) {
    stack.push_back(prefix->operand.get());
  } else if (const auto* infix = expression.get_if<Infix>()) {
    stack.push_back(infix->right.get());
    stack.push_back(infix->left.get());
  } else if (const auto* named = expression.get_if<NamedArgument>()) {
    stack.push_back(named->value.get());
  } else if (const auto* test = expression.get_if<TypeTest>()) {
    stack.push_back(test->operand.get());
  } else if (const auto* parenthesized = expression.get_if<Parenthesized>()) {
    stack.push_back(parenthesized->inner.get());
  } else {
    return false;
  }
  return true;
}

// A depth-first walk with an explicit stack, so deep trees cause no recursion. For a Member only
// its object is searched; push_operands covers the other node kinds.
bool expression_contains_call(const Expression& expression) {
  std::vector<const Expression*> stack{&expression};
  while (!stack.empty()) {
    const Expression* node = stack.back();
    stack.pop_back();
    if (node->is<Call>()) return true;
    if (const auto* member = node->get_if<Member>()) {
      stack.push_back(member->object.get());
    } else {
      push_operands(*node, stack);
    }
  }
  return false;
}

const Expression* lookup_parameter_constant(const ParameterConstantMap* map,
                                            std::string_view name) {
  if (!map) return nullptr;
  auto it = map->find(ascii_identifier_key(name));
  // A key present with a null expression counts as no binding.
  if (it == map->end() || !it->second) return nullptr;
  return it->second.get();
}

void collect_local_declarations(const std::vector<Statement>& statements, std::string_view key,
                                std::vector<const Declaration*>& out) {
  visit_declarations(statements, [&](const Declaration& declaration) {
    // Every declaration whose name key matches is collected, in visit order.
    if (ascii_identifier_key_equals(declaration.name, key)) out.push_back(&declaration);
    return false;
  });
}

std::vector<const Declaration*> context_local_declarations(const EvalContext& context,
                                                          std::string_view key) {
  if (!context.procedure) return {};
  // The prebuilt per-procedure index is used only when the procedure lies in a project module's
  // own array; otherwise the procedure's statements are scanned.
  if (std::optional<size_t> slot =
          procedure_slot(context.project, context.module, context.procedure)) {
    return index_lookup(context.project->local_declarations[*slot], key);
  }
  std::vector<const Declaration*> found;
  collect_local_declarations(context.procedure->statements, key, found);
  return found;
}

std::vector<const Declaration*> context_module_declarations(const EvalContext& context,
                                                           std::string_view key) {
  std::vector<const Declaration*> found;
  if (!context.module) return found;
  const std::vector<Declaration>& declarations = context.module->declarations;
  if (std::optional<size_t> m = module_position(context.project, context.module)) {
    // declarations_by_key gives positions into the module's declarations vector, which are turned
    // into pointers here.
    for (size_t d : index_lookup(context.project->index().names[*m].declarations_by_key, key)) {
      found.push_back(&declarations[d]);
    }
    return found;
  }
  collect_module_declarations_named(declarations, key, found);
  return found;
}

void collect_module_declarations_named(std::span<const Declaration> declarations,
                                       std::string_view name,
                                       std::vector<const Declaration*>& out) {
  // The name is normalised once and compared, as a key, with each declaration's name.
  const std::string key = ascii_identifier_key(name);
  for (const Declaration& declaration : declarations) {
    if (ascii_identifier_key_equals(declaration.name, key)) out.push_back(&declaration);
  }
}

const Parameter* find_parameter_by_key(std::span<const Parameter> parameters,
                                       std::string_view name) {
  const std::string key = ascii_identifier_key(name);
  for (const Parameter& parameter : parameters) {
    // The first parameter whose key matches is returned; if none matches, the result is nullptr.
    if (ascii_identifier_key_equals(parameter.name, key)) return &parameter;
  }
  return nullptr;
}

std::optional<size_t> find_unique_module_index(const ProjectIndex& project, const Module& module) {
  const Positions& found = index_lookup(project.modules_by_key, ascii_identifier_key(module.name));
  // A module name shared by two or more modules, or by none, has no unique index.
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

std::optional<size_t> position_by_normalized_name(const ProjectIndex& project,
                                                  ModuleCursor& cursor, const Module& probe) {
  // The positions of all modules whose name key matches the probe's are handed, with the cursor,
  // to next_module_position, which chooses among them.
  return next_module_position(
      project, cursor, index_lookup(project.modules_by_key, ascii_identifier_key(probe.name)));
}
