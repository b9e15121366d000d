// The static answers of the type-test built-ins: what literals, declarations,
// array shapes, known built-in functions and the call sites of a procedure
// settle without a value.

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "interpreter/interpreter.h"
#include "syntax/vba_date.h"

namespace {

// A call record must carry this resolution for static_is_missing to trust its argument list; any
// other value gives unknown.
constexpr std::string_view kResolvedProjectProcedure = "resolved_project_procedure";

// The scalar value types a name of such a type can never be an array or an
// object of.
constexpr std::array<std::string_view, 12> kScalarTypes = {
    "byte",   "long",    "date",    "error",   "single",   "double",
    "string", "boolean", "integer", "longptr", "longlong", "currency"};

// Compares exact strings, so callers pass a name already put through normalize_type_name.
bool is_scalar_type(std::string_view normalized) {
  return std::find(kScalarTypes.begin(), kScalarTypes.end(), normalized) != kScalarTypes.end();
}

// The arguments of a call include a named one.
bool has_named_argument(const Call& call) {
  // Named arguments defeat the positional reasoning below, so Array and date calls that have one
  // get no static answer.
  return std::any_of(call.arguments.begin(), call.arguments.end(),
                     [](const ExpressionPtr& argument) { return argument->is<NamedArgument>(); });
}

// The callee key of a call of a plain name, or empty.
std::string identifier_callee_key(const Call& call) {
  // A callee that is not a plain name gives an empty key, which matches none of the built-in keys
  // tested.
  const Identifier* callee = call.callee->get_if<Identifier>();
  return callee ? ascii_identifier_key(callee->name) : std::string();
}

// The array a name or a dot member denotes, through parentheses.
std::optional<ArrayShape> array_shape_of(const StaticScope& scope, const Expression& expression) {
  const Expression& inner = without_parentheses(expression);
  if (const Member* member = inner.get_if<Member>()) {
    // A bang member (a!b) is never taken to denote an array.
    if (member->is_bang) return std::nullopt;
    return member_array_shape(scope.type_scope(), *member->object, member->name);
  }
  if (const Identifier* identifier = inner.get_if<Identifier>()) {
    return procedure_array_shape(scope.type_scope(), identifier->name);
  }
  return std::nullopt;
}

// The declared type of a name in the scope procedure, Enum names read as
// Long; absent without a type or a scope procedure.
std::optional<TypeText> scope_name_type(const StaticScope& scope, std::string_view name) {
  // At module level there is no procedure scope to search, so names get no declared type here.
  if (!scope.procedure) return std::nullopt;
  std::optional<TypeText> type = procedure_scope_identifier_type(
      scope.project.index(), scope.module_index, *scope.procedure, name);
  if (!type) return std::nullopt;
  // Enum names become Long so the scalar checks recognise them.
  return normalize_enum_type(scope.project.index().enums, scope.module_index, *type);
}

// The VarType code of an array's elements.
std::optional<int64_t> element_var_type(const StaticScope& scope, const ArrayShape& shape) {
  // An array declared As an Enum normalizes to Long here and so gets code 3.
  const TypeText type =
      normalize_enum_type(scope.project.index().enums, scope.module_index, shape.element_type);
  const std::string normalized = normalize_type_name(type);
  // Object, Variant and class-module element types are handled first because vartype_of_type_name
  // has no code for them; a user Type element still gives nullopt.
  if (normalized == "object") return 9;
  if (normalized == "variant") return 12;
  if (find_class_module(scope.project.index(), type)) return 9;
  return vartype_of_type_name(normalized);
}

// Object (9) and any unlisted code give nullopt, so static_type_name reports no name for them.
std::optional<std::string_view> var_type_name(int64_t code) {
  switch (code) {
    case 0: return "Empty";
    case 1: return "Null";
    case 2: return "Integer";
    case 3: return "Long";
    case 4: return "Single";
    case 5: return "Double";
    case 6: return "Currency";
    case 7: return "Date";
    case 8: return "String";
    case 10: return "Error";
    case 11: return "Boolean";
    case 12: return "Variant";
    case 14: return "Decimal";
    case 17: return "Byte";
    case 20: return "LongLong";
    default: return std::nullopt;
  }
}

// The date functions whose results are Dates when their arguments have the
// types they take.
bool is_date_function_call(const StaticScope& scope, const Call& call, std::string_view name) {
  // type_of yields the normalized inferred type of argument i.
  const std::vector<ExpressionPtr>& arguments = call.arguments;
  auto type_of = [&](size_t i) { return argument_type_text(scope, *arguments[i]); };
  // Now, Date and Time are Dates only when called without arguments.
  if (name == "now" || name == "date" || name == "time") return arguments.empty();
  if (name == "cvdate") {
    return arguments.size() == 1 && is_date_string_or_numeric_type(type_of(0));
  }
  // DateAdd needs a String interval, a numeric number and a Date or String date, in that order.
  if (name == "dateadd") {
    return arguments.size() == 3 && is_string_type(type_of(0)) &&
           is_numeric_type_class(type_of(1)) && is_date_or_string_type(type_of(2));
  }
  if (name == "datevalue" || name == "timevalue") {
    return arguments.size() == 1 && is_date_or_string_type(type_of(0));
  }
  if (name == "dateserial" || name == "timeserial") {
    // Any of the three arguments whose inferred type falls outside the numeric class makes the
    // call not count.
    return arguments.size() == 3 && !has_non_numeric_argument(scope, arguments, 0, 3);
  }
  return false;
}

// Per parameter: unbound until an argument reaches it, supplied by a non-blank argument, omitted
// by a blank positional one.
enum class Binding : uint8_t { unbound, supplied, omitted };

}  // namespace

// Module-level scopes stand in empty_procedure, so lookups see no procedure locals.
TypeScope StaticScope::type_scope() const {
  return TypeScope{project.index(), module_index, procedure ? *procedure : empty_procedure()};
}

// Callers pass an identifier key and use this to withhold a built-in's answer when the project
// defines the same key.
bool StaticScope::is_user_defined(std::string_view key) const {
  return is_user_defined_name(project.analyzed, module_index,
                              procedure ? *procedure : empty_procedure(), key);
}

// No scope without a project and a module, or when the module's name does not pick out exactly one
// module in the project.
std::optional<StaticScope> static_scope_of(const EvalContext& context) {
  if (!context.project || !context.module) return std::nullopt;
  const std::optional<size_t> module_index =
      find_unique_module_index(context.project->index(), *context.module);
  if (!module_index) return std::nullopt;
  return StaticScope{*context.project, *module_index, context.procedure};
}

// Fixed-length "string*N" types map to 8 through is_string_type; Variant, Object, user Types and
// unknown names give nullopt.
std::optional<int64_t> vartype_of_type_name(std::string_view type) {
  const std::string normalized = normalize_type_name(type);
  if (normalized == "integer") return 2;
  if (normalized == "long") return 3;
  if (normalized == "single") return 4;
  if (normalized == "double") return 5;
  if (normalized == "currency") return 6;
  if (normalized == "date") return 7;
  if (is_string_type(normalized)) return 8;
  if (normalized == "error") return 10;
  if (normalized == "boolean") return 11;
  if (normalized == "decimal") return 14;
  if (normalized == "byte") return 17;
  return std::nullopt;
}

// Order matters: keyword names and literals first, then parentheses peeled recursively, then the
// date test, array shapes, the Array, CVErr and CDec built-ins, and only last the inferred type.
std::optional<int64_t> static_var_type(const StaticScope& scope, const Expression& expression) {
  if (const Identifier* identifier = expression.get_if<Identifier>()) {
    if (ascii_iequals(identifier->name, "true") || ascii_iequals(identifier->name, "false")) {
      return 11;
    }
    if (ascii_iequals(identifier->name, "null")) return 1;
    if (ascii_iequals(identifier->name, "empty")) return 0;
  }
  if (const Literal* literal = expression.get_if<Literal>()) {
    if (literal->kind == LiteralKind::String) return 8;
    if (literal->kind == LiteralKind::Date) return 7;
  }
  if (const Parenthesized* parenthesized = expression.get_if<Parenthesized>()) {
    return static_var_type(scope, *parenthesized->inner);
  }
  if (static_is_date(scope, expression) == StaticAnswer::yes) return 7;
  if (std::optional<ArrayShape> shape = array_shape_of(scope, expression)) {
    const std::optional<int64_t> element = element_var_type(scope, *shape);
    if (!element) return std::nullopt;
    // An array's code is kVarTypeArray plus its element code, so Dim a(3) As Long gives
    // kVarTypeArray + 3; an element type without a code gives no answer at all rather than a bare
    // array code.
    return kVarTypeArray + *element;
  }
  if (const Call* call = expression.get_if<Call>()) {
    const std::string key = identifier_callee_key(*call);
    const size_t count = call->arguments.size();
    // Array(...) gives a Variant array (element code 12) unless a named argument appears or the
    // project defines its own Array.
    if (key == "array" && !has_named_argument(*call) && !scope.is_user_defined(key)) {
      return kVarTypeArray + 12;
    }
    // CVErr and CDec are fixed to Error and Decimal only with exactly one argument and when not
    // shadowed.
    if (key == "cverr" && count == 1 && !scope.is_user_defined(key)) return 10;
    if (key == "cdec" && count == 1 && !scope.is_user_defined(key)) return 14;
  }
  return vartype_of_type_name(infer_expression_type(scope.type_scope(), expression, false));
}

std::optional<std::string> static_type_name(const StaticScope& scope,
                                            const Expression& expression) {
  const std::optional<int64_t> code = static_var_type(scope, expression);
  if (!code) return std::nullopt;
  // Codes at or above kVarTypeArray are arrays whose element name gets "()", so a Long array reads
  // "Long()".
  const bool array = *code >= kVarTypeArray;
  const std::optional<std::string_view> name = var_type_name(array ? *code - kVarTypeArray : *code);
  if (!name) return std::nullopt;
  return array ? std::string(*name) + "()" : std::string(*name);
}

bool is_known_array_name(std::string_view identifier, const ArrayBoundsEnvironment* bounds) {
  // The bounds map is keyed by identifier key; a null map knows no arrays.
  return bounds && bounds->find(ascii_identifier_key(identifier)) != bounds->end();
}

StaticAnswer static_is_array(const StaticScope& scope, const Expression& expression) {
  // A known shape answers yes for names and dot members; otherwise only a declared scalar type can
  // answer no.
  if (array_shape_of(scope, expression)) return StaticAnswer::yes;
  if (const Identifier* identifier = expression.get_if<Identifier>()) {
    const std::optional<TypeText> type = scope_name_type(scope, identifier->name);
    if (!type) return StaticAnswer::unknown;
    const std::string normalized = normalize_type_name(*type);
    // A Variant, Object or user-typed name may still hold an array, so only the scalar types give
    // no.
    if (is_scalar_type(normalized)) return StaticAnswer::no;
    return StaticAnswer::unknown;
  }
  if (const Call* call = expression.get_if<Call>()) {
    const std::string key = identifier_callee_key(*call);
    // A shadowed Array call falls through to unknown.
    if (key == "array") {
      if (has_named_argument(*call)) return StaticAnswer::unknown;
      if (!scope.is_user_defined(key)) return StaticAnswer::yes;
    }
  }
  return StaticAnswer::unknown;
}

StaticAnswer is_object_reference(const StaticScope& scope, const Expression& expression) {
  const Expression& inner = without_parentheses(expression);
  // A literal is never an object reference.
  if (inner.is<Literal>()) return StaticAnswer::no;
  const Identifier* identifier = inner.get_if<Identifier>();
  if (identifier) {
    // These keywords hold non-object values; Nothing is the one keyword taken as an object
    // reference.
    for (std::string_view word : {"true", "false", "null", "empty"}) {
      if (ascii_iequals(identifier->name, word)) return StaticAnswer::no;
    }
    if (ascii_iequals(identifier->name, "nothing")) return StaticAnswer::yes;
  }
  // A name or dot member that denotes an array stays unknown rather than being judged by its type.
  if ((inner.is<Member>() && !inner.get_if<Member>()->is_bang) || identifier) {
    if (array_shape_of(scope, inner)) return StaticAnswer::unknown;
  }
  // Past this point only plain names with a declared type are judged; members, calls and other
  // forms stay unknown.
  if (!identifier) return StaticAnswer::unknown;
  const std::optional<TypeText> type = scope_name_type(scope, identifier->name);
  if (!type) return StaticAnswer::unknown;
  // The object test runs before the scalar test; a type that is neither, such as Variant, stays
  // unknown.
  if (object_type_name_test(scope.project.index(), *type, false)) return StaticAnswer::yes;
  const std::string normalized = normalize_type_name(*type);
  if (is_scalar_type(normalized)) return StaticAnswer::no;
  return StaticAnswer::unknown;
}

StaticAnswer static_is_date(const StaticScope& scope, const Expression& expression) {
  const Expression& inner = without_parentheses(expression);
  if (const Identifier* identifier = inner.get_if<Identifier>()) {
    const std::string lowered = ascii_lowercase(identifier->name);
    // Bare Now, Date and Time are Dates unless the project defines the name.
    if ((lowered == "now" || lowered == "date" || lowered == "time") &&
        !scope.is_user_defined(lowered)) {
      return StaticAnswer::yes;
    }
  }
  if (const Literal* literal = inner.get_if<Literal>()) {
    if (literal->kind == LiteralKind::Date) return StaticAnswer::yes;
  }
  if (normalize_type_name(infer_expression_type(scope.type_scope(), inner, false)) == "date") {
    return StaticAnswer::yes;
  }
  if (const Call* call = inner.get_if<Call>()) {
    if (const Identifier* callee = call->callee->get_if<Identifier>()) {
      const std::string name = ascii_lowercase(callee->name);
      // A named argument or a project definition of the same key keeps a call out of the
      // date-function table.
      if (!has_named_argument(*call) && !scope.is_user_defined(ascii_identifier_key(name)) &&
          is_date_function_call(scope, *call, name)) {
        return StaticAnswer::yes;
      }
    }
  }
  // Never answers no: nothing here proves an expression is not a Date.
  return StaticAnswer::unknown;
}

StaticAnswer static_is_numeric(const StaticScope& scope, const Expression& expression) {
  // A known VarType decides first: a Date literal gives 7 and so no, while a String literal gives
  // 8 and falls to unknown, as do Variant and array codes.
  if (const std::optional<int64_t> code = static_var_type(scope, expression)) {
    switch (*code) {
      // IsNumeric(Empty) is True: Empty reads as 0.
      case 0: case 2: case 3: case 4: case 5: case 6: case 11: case 14: case 17: case 20:
        return StaticAnswer::yes;
      case 1: case 7: case 10:
        return StaticAnswer::no;
      default:
        return StaticAnswer::unknown;
    }
  }
  const Expression& inner = without_parentheses(expression);
  // Reached only when no VarType was found; a number literal is numeric, and any other literal is
  // unknown.
  if (const Literal* literal = inner.get_if<Literal>()) {
    return literal->kind == LiteralKind::Number ? StaticAnswer::yes : StaticAnswer::unknown;
  }
  if (const Identifier* identifier = inner.get_if<Identifier>()) {
    // Without a procedure scope no declared type is available, so the answer stays unknown.
    if (!scope.procedure) return StaticAnswer::unknown;
    const std::optional<TypeText> type = procedure_scope_identifier_type(
        scope.project.index(), scope.module_index, *scope.procedure, identifier->name);
    if (!type) return StaticAnswer::unknown;
    const std::string normalized = normalize_type_name(*type);
    // A declared Date is not numeric; Decimal and the numeric classes, Boolean included, are.
    if (normalized == "date") return StaticAnswer::no;
    if (normalized == "decimal" || is_numeric_type_class(normalized)) return StaticAnswer::yes;
  }
  return StaticAnswer::unknown;
}

StaticAnswer static_is_missing(const EvalContext& context, std::string_view name) {
  // Decides whether a parameter of the context procedure is Missing by examining every recorded
  // call to it; without a project, call records, module and procedure it gives unknown.
  if (!context.project || !context.resolution_records || !context.module ||
      !context.procedure) {
    return StaticAnswer::unknown;
  }
  const Module& module = *context.module;
  const Procedure& procedure = *context.procedure;
  const std::string kind = ascii_lowercase(procedure.kind);
  // Only a private Sub or Function in a standard module is judged, so the recorded call sites are
  // the ones considered.
  if (!ascii_iequals(procedure.visibility, "private") || !is_standard_module(module) ||
      (kind != "sub" && kind != "function")) {
    return StaticAnswer::unknown;
  }
  if (const std::map<std::string, std::string>* facts = context.project->facts) {
    // When the module's conditional compilation is marked unknown, the recorded calls may not be
    // complete.
    auto fact = facts->find("module:" + module.name + ":conditional_compile_unknown");
    if (fact != facts->end() && fact->second == "true") return StaticAnswer::unknown;
  }
  const CallRecords& records = *context.resolution_records;
  // Run or OnTime targets may reach the procedure by name; for AddressOf the match is a substring
  // test, so a procedure named "foo" is also blocked by "foobar".
  if (records.has_run_or_ontime_target) return StaticAnswer::unknown;
  const std::string lowered_name = ascii_lowercase(procedure.name);
  for (const std::string& argument : records.address_of_arguments) {
    if (argument.find(lowered_name) != std::string::npos) return StaticAnswer::unknown;
  }

  const std::string key = ascii_identifier_key(name);
  const auto parameter =
      std::find_if(procedure.parameters.begin(), procedure.parameters.end(),
                   [&](const Parameter& p) { return ascii_identifier_key_equals(p.name, key); });
  // The name must be one of the procedure's parameters; position is its zero-based index.
  if (parameter == procedure.parameters.end()) return StaticAnswer::unknown;
  const size_t position = static_cast<size_t>(parameter - procedure.parameters.begin());

  // The call index is looked up by the lowercase module name and the procedure key joined by a NUL
  // byte.
  std::string calls_key = ascii_lowercase(module.name);
  calls_key += '\0';
  calls_key += ascii_identifier_key(procedure.name);
  const Positions& calls = index_lookup(records.calls_by_module_and_target, calls_key);
  // With no recorded calls nothing can be proven.
  if (calls.empty()) return StaticAnswer::unknown;
  std::optional<StaticAnswer> agreed;
  for (size_t c : calls) {
    const CallResolution& call = records.calls[c];
    // Every call must resolve to a project procedure and have an argument count that matches its
    // recorded argument texts.
    if (call.resolution != kResolvedProjectProcedure || !call.argument_count ||
        *call.argument_count != call.arguments.size()) {
      return StaticAnswer::unknown;
    }
    const StaticAnswer supplied = is_parameter_supplied(procedure.parameters, call.arguments,
                                                        position);
    // All calls must agree; one call supplying the parameter and another omitting it gives
    // unknown.
    if (supplied == StaticAnswer::unknown || (agreed && *agreed != supplied)) {
      return StaticAnswer::unknown;
    }
    agreed = supplied;
  }
  // agreed is always set here because calls is non-empty and each iteration either returns or sets
  // it; every call supplying the parameter means it is never Missing (no), every call omitting it
  // means it always is (yes).
  return *agreed == StaticAnswer::yes ? StaticAnswer::no : StaticAnswer::yes;
}

// Recognises "name := value" text: splits at the first '=', needs a ':' just before it once
// trimmed, and then a non-empty name. For example, "Count := 3" gives "Count" and " 3", while "x =
// 1" has no colon and gives nullopt.
std::optional<NamedArgumentText> named_argument_text(std::string_view argument) {
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view before = trim_unicode_space(argument.substr(0, equals));
  if (!before.ends_with(':')) return std::nullopt;
  before.remove_suffix(1);
  const std::string_view name = trim_unicode_space(before);
  // A name that starts a string or date literal is rejected, so "\"a:=b\"" is not a named
  // argument.
  if (name.empty() || name.front() == '"' || name.front() == '#') return std::nullopt;
  // The value keeps its leading space; callers trim it.
  return NamedArgumentText{name, argument.substr(equals + 1)};
}

// Binds argument texts to parameters, positional ones first and named ones after, and gives yes if
// the parameter at position is supplied, no if it is omitted or an unbound optional, and unknown
// whenever the binding is not certain.
StaticAnswer is_parameter_supplied(std::span<const Parameter> parameters,
                                   std::span<const std::string> arguments, size_t position) {
  std::vector<Binding> bindings(parameters.size(), Binding::unbound);
  const bool has_param_array = std::any_of(parameters.begin(), parameters.end(),
                                           [](const Parameter& p) { return p.param_array; });
  bool named_seen = false;
  size_t next = 0;
  for (const std::string& argument : arguments) {
    if (std::optional<NamedArgumentText> named = named_argument_text(argument)) {
      named_seen = true;
      // Named arguments are not matched at all when the procedure has a ParamArray or no
      // parameters.
      if (parameters.empty() || has_param_array) return StaticAnswer::unknown;
      const std::string key = ascii_identifier_key(named->name);
      const auto parameter =
          std::find_if(parameters.begin(), parameters.end(),
                       [&](const Parameter& p) {
                         return ascii_identifier_key_equals(p.name, key);
                       });
      if (parameter == parameters.end()) return StaticAnswer::unknown;
      Binding& binding = bindings[static_cast<size_t>(parameter - parameters.begin())];
      // Binding the same parameter twice, or a named argument with a blank value, gives unknown.
      if (binding != Binding::unbound || trim_unicode_space(named->value).empty()) {
        return StaticAnswer::unknown;
      }
      binding = Binding::supplied;
      continue;
    }
    // A positional argument after a named one gives unknown.
    if (named_seen) return StaticAnswer::unknown;
    // Surplus positional arguments are taken by a ParamArray; without one the call has too many
    // arguments.
    if (next == parameters.size()) {
      if (has_param_array) continue;
      return StaticAnswer::unknown;
    }
    const Parameter& parameter = parameters[next];
    // A blank positional argument, as in f(1, , 3), omits an Optional or ParamArray parameter but
    // gives unknown for a required one.
    if (!trim_unicode_space(argument).empty()) {
      bindings[next] = Binding::supplied;
    } else if (parameter.optional || parameter.param_array) {
      bindings[next] = Binding::omitted;
    } else {
      return StaticAnswer::unknown;
    }
    ++next;
  }
  // Only a call with no arguments reaches this point with no parameters, since any argument there
  // already gave unknown.
  if (parameters.empty()) return StaticAnswer::no;
  for (size_t p = 0; p < parameters.size(); ++p) {
    const bool required = !parameters[p].optional && !parameters[p].param_array;
    // A required parameter left unbound means the call does not match, so nothing is claimed.
    if (required && bindings[p] == Binding::unbound) return StaticAnswer::unknown;
  }
  // For Sub S(a, Optional b), the call S 1 leaves b unbound and gives no at position 1, while S 1,
  // 2 gives yes.
  if (position < parameters.size() && bindings[position] == Binding::supplied) {
    return StaticAnswer::yes;
  }
  return StaticAnswer::no;
}

std::string argument_type_text(const StaticScope& scope, const Expression& argument) {
  // This is the normalized form that every type-class test below compares against.
  return normalize_type_name(infer_expression_type(scope.type_scope(), argument, false));
}

bool is_string_type(std::string_view normalized) {
  return normalized == "string" || (normalized.size() >= 7 && normalized.starts_with("string*"));
}

bool is_date_or_string_type(std::string_view normalized) {
  return normalized == "date" || is_string_type(normalized);
}

bool is_numeric_type_class(std::string_view normalized) {
  // Boolean counts as numeric here, while Decimal, Date and Variant do not.
  static constexpr std::array<std::string_view, 9> kNumeric = {
      "byte", "long", "single", "double", "boolean", "integer", "longptr", "longlong", "currency"};
  return std::find(kNumeric.begin(), kNumeric.end(), normalized) != kNumeric.end();
}

bool is_date_string_or_numeric_type(std::string_view normalized) {
  return is_date_or_string_type(normalized) || is_numeric_type_class(normalized);
}

bool has_non_numeric_argument(const StaticScope& scope, std::span<const ExpressionPtr> arguments,
                              size_t first, size_t last) {
  // Covers the half-open range [first, last), clipped to the argument count, so absent arguments
  // are not counted as non-numeric.
  for (size_t i = first; i < last && i < arguments.size(); ++i) {
    if (!is_numeric_type_class(argument_type_text(scope, *arguments[i]))) return true;
  }
  return false;
}
