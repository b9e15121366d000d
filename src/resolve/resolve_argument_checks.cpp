// Argument type checks of bound calls.

#include "resolve/resolve_argument_checks.h"

#include <array>
#include <algorithm>
#include <stdexcept>

#include "base/identifier.h"
#include "container/source.h"
#include "syntax/lexer.h"
#include "types/constfold.h"
#include "types/declcheck.h"

namespace {

// Token budget for lexing one argument text in is_whole_array_argument; only a text that lexes to
// a single identifier counts, so a small budget is enough.
constexpr uint64_t kArgumentNameTokenBudget = 32;
// Bounds of a fixed-length string size: fixed_length_string_size gives no size outside 1 to 65526,
// so "String * 0" and "String * 70000" both stay undetermined.
constexpr uint64_t kMinFixedLength = 1;
constexpr uint64_t kMaxFixedLength = 65526;

// Type-declaration characters dropped, A to Z lower-cased.
std::string stripped_lower(std::string_view type) { return ascii_identifier_key(type); }

// The name the value text is, when it is one identifier other than Null and
// Nothing.
std::optional<std::string> argument_name(std::string_view value_text) {
  // A value text that is not one identifier gives no name, so the argument goes to value_checks as
  // an expression; Null and Nothing also give no name, which routes them to value_checks where
  // their own warnings are raised.
  std::optional<std::string> name = tokenize_significant(value_text);
  if (name && (ascii_iequals(*name, "null") || ascii_iequals(*name, "nothing"))) {
    return std::nullopt;
  }
  return name;
}

// Parentheses are stripped first, so "(Null)" and "NULL" both count as the Null literal.
bool is_null_literal(const Expression& expression) {
  const Identifier* identifier = without_parentheses(expression).get_if<Identifier>();
  return identifier != nullptr && ascii_iequals(identifier->name, "null");
}

// Every argument diagnostic is placed at the whole call's span in the caller's source, not at the
// argument's own text.
void report(const ArgumentCheckContext& context, KindText code, Severity severity,
            std::string message, std::vector<Diagnostic>& diagnostics) {
  diagnostics.push_back(make_diagnostic(code, severity, std::move(message),
                                        context.caller_source_name, context.call_span));
}

// Wraps a name in single quotes for messages: x becomes 'x'.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The shared VBA2085 message of the fixed-string, user-type and scalar mismatches in byref_checks.
void report_declared_type_mismatch(const ArgumentCheckContext& context, std::string_view name,
                                   std::string_view argument_type, const Parameter& parameter,
                                   std::string_view parameter_type,
                                   std::vector<Diagnostic>& diagnostics) {
  report(context, "VBA2085", Severity::Error,
         "ByRef argument " + quoted(name) + " has declared type " + std::string(argument_type) +
             ", but parameter " + quoted(parameter.name) + " of " + quoted(context.callee_name) +
             " requires an exact match to " + std::string(parameter_type),
         diagnostics);
}

// The argument's type where the call stands.
std::optional<TypeText> caller_name_type(const ArgumentCheckContext& context,
                                         std::string_view name) {
  // At module level there is no caller procedure, so no type is known and the checks that need one
  // do nothing.
  if (context.caller_procedure == nullptr) return std::nullopt;
  return procedure_scope_identifier_type(context.project, context.caller_module_index,
                                         *context.caller_procedure, name);
}

// The facts of one bound argument, built once per loop pass in check_argument_coercions; its
// reference members point at that loop's locals and at the parameter list, so it must not outlive
// the pass that built it.
struct ArgumentFacts {
  const Parameter& parameter;
  const TypeText& parameter_type;
  std::string_view value_text;
  const std::optional<std::string>& name;
  bool by_val_like = false;
  // The value text parsed when the caller parsed it; else value_checks
  // parses it.
  const std::optional<Expression>* parsed = nullptr;
};

// VBA2126 when the argument's type is known to be no object (the parameter
// being an object type); true when reported.
bool object_argument_check(const ArgumentCheckContext& context, const ArgumentFacts& a,
                           const TypeText& argument_type, std::vector<Diagnostic>& diagnostics) {
  // Only an argument type known to be no object is reported; an object or undecided class returns
  // false so the caller goes on. Example: a Long given to a parameter As Collection gives VBA2126.
  if (declared_type_object_class(context.project, context.caller_module_index, argument_type,
                                 context.excel_host) != TypeObjectClass::non_object) {
    return false;
  }
  check_object_parameter_argument(context, a.parameter, a.value_text, argument_type,
                                  a.parameter_type, diagnostics);
  return true;
}

// A ByRef parameter given a plain variable: the types must match exactly.
void byref_checks(const ArgumentCheckContext& context, const ArgumentFacts& a,
                  std::vector<Diagnostic>& diagnostics) {
  // The variable is resolved in the caller's procedure, so calls made at module level are skipped.
  if (context.caller_procedure == nullptr) return;
  const ProjectIndex& project = context.project;
  const std::string& name = *a.name;
  const DeclarationFacts facts = resolve_variable_declaration(
      project, context.caller_module_index, *context.caller_procedure, name);
  // Unknown names, untyped variables and constants end the ByRef checks with no report.
  if (!facts.found || !facts.type_known || facts.constant) return;
  const Parameter& parameter = a.parameter;
  const std::string prefix = "ByRef argument " + quoted(name);
  const std::string of_callee =
      "parameter " + quoted(parameter.name) + " of " + quoted(context.callee_name);

  // Array parameter: a Variant variable may hold an array, a scalar variable is an error, a
  // ParamArray is skipped, and otherwise the element type keys must be equal; an unresolved key on
  // either side reports nothing.
  if (parameter.array) {
    if (facts.variant) return;
    if (!facts.array) {
      report(context, "VBA2085", Severity::Error,
             prefix + " is scalar, but " + of_callee + " requires an array", diagnostics);
      return;
    }
    if (facts.param_array) return;
    // The element type as declared in the caller's procedure is keyed there, while the parameter
    // type is keyed in the callee's module with no procedure.
    const std::optional<TypeText> argument_type = caller_name_type(context, name);
    if (!argument_type) return;
    const std::optional<std::string> parameter_key =
        argument_type_key(project, context.callee_module_index, nullptr, a.parameter_type);
    const std::optional<std::string> argument_key = argument_type_key(
        project, context.caller_module_index, context.caller_procedure, *argument_type);
    if (parameter_key && argument_key && *parameter_key != *argument_key) {
      report(context, "VBA2085", Severity::Error,
             "ByRef array argument " + quoted(name) + " has element type " + *argument_type +
                 ", but " + of_callee + " requires an exact match to " + a.parameter_type,
             diagnostics);
    }
    return;
  }
  // Scalar parameter given an array variable: VBA2085 unless either side is Variant.
  if (facts.array) {
    // A Variant parameter holds an array as well as a scalar.
    if (facts.variant || ascii_iequals(a.parameter_type, "variant")) return;
    report(context, "VBA2085", Severity::Error,
           prefix + " is an array, but " + of_callee + " is scalar", diagnostics);
    return;
  }

  // Fixed-length strings are compared first because their match or mismatch is final; only an
  // undetermined result falls on to the user-type, scalar and object steps, in that order.
  const std::optional<TypeText> argument_type = caller_name_type(context, name);
  if (argument_type) {
    switch (compare_fixed_string_types(project, context.callee_module_index, a.parameter_type,
                                       context.caller_module_index, context.caller_procedure,
                                       *argument_type)) {
      case FixedStringComparison::mismatch:
        report_declared_type_mismatch(context, name, *argument_type, parameter, a.parameter_type,
                                      diagnostics);
        return;
      case FixedStringComparison::match:
        return;
      case FixedStringComparison::undetermined:
        break;
    }
  }
  // User-type parameter: the argument's type key must equal the parameter's; an argument of
  // unknown type or an unresolved key reports nothing.
  if (resolve_user_type_module(project, context.callee_module_index, a.parameter_type)) {
    if (!argument_type) return;
    const std::optional<std::string> parameter_key =
        argument_type_key(project, context.callee_module_index, nullptr, a.parameter_type);
    const std::optional<std::string> argument_key = argument_type_key(
        project, context.caller_module_index, context.caller_procedure, *argument_type);
    if (parameter_key && argument_key && *parameter_key != *argument_key) {
      report_declared_type_mismatch(context, name, *argument_type, parameter, a.parameter_type,
                                    diagnostics);
    }
    return;
  }
  // A non-object, non-user-type parameter is checked only when it is a scalar intrinsic type, by
  // case-insensitive text: a Long variable given to ByRef Integer gives VBA2085.
  if (!is_object_type_name(project, a.parameter_type, context.excel_host)) {
    if (is_scalar_intrinsic_type(a.parameter_type) && argument_type &&
        !ascii_iequals(*argument_type, a.parameter_type)) {
      report_declared_type_mismatch(context, name, *argument_type, parameter, a.parameter_type,
                                    diagnostics);
    }
    return;
  }
  // Object parameter: VBA2126 only when the argument's type is known to be no object.
  if (argument_type) object_argument_check(context, a, *argument_type, diagnostics);
}

// The type of an argument passed as a value, in the caller's procedure.
std::optional<TypeText> value_argument_type(const ArgumentCheckContext& context,
                                            const ArgumentFacts& a,
                                            const std::optional<Expression>& parsed) {
  // The declared type of a plain name is preferred; otherwise the type is inferred from the parsed
  // expression, and with neither it stays unknown.
  if (context.caller_procedure == nullptr) return std::nullopt;
  const TypeScope scope{context.project, context.caller_module_index, *context.caller_procedure};
  if (a.name) {
    if (std::optional<TypeText> type = name_type_in_scope(scope, *a.name)) return type;
  }
  if (!parsed) return std::nullopt;
  return infer_expression_type(scope, *parsed, context.excel_host);
}

// The element type of an array type text: "T()" as a Function declares its
// result, "Array<T>" as the type services name an array variable; absent for
// a scalar type.
std::optional<std::string_view> array_element_type(std::string_view type) {
  // "FILTER_PAIR()" gives "FILTER_PAIR"; "Array<Long>" (11 characters) gives substr(6, 4), which
  // is "Long".
  if (type.ends_with("()")) return type.substr(0, type.size() - 2);
  if (type.starts_with("Array<") && type.ends_with(">")) return type.substr(6, type.size() - 7);
  return std::nullopt;
}

// Steps of the user-type Let-coercion of `argument_type` (the argument's
// type, or its element type when an array meets an array parameter): true
// when VBA2127 was reported; the message shows `printed_type`.
bool user_type_check(const ArgumentCheckContext& context, const ArgumentFacts& a,
                     std::string_view argument_type, std::string_view printed_type,
                     std::vector<Diagnostic>& diagnostics) {
  // Each side is resolved to the module declaring its user type; when neither is a user type
  // nothing is reported.
  const ProjectIndex& project = context.project;
  const std::optional<size_t> parameter_module =
      resolve_user_type_module(project, context.callee_module_index, a.parameter_type);
  const std::optional<size_t> argument_module =
      resolve_user_type_module(project, context.caller_module_index, argument_type);
  bool incompatible = false;
  // Both user types: compatible only when they come from the same module and have the same name,
  // so two Point types in different modules are incompatible.
  if (parameter_module && argument_module) {
    incompatible = !(*parameter_module == *argument_module &&
                     stripped_lower(a.parameter_type) == stripped_lower(argument_type));
  } else if (parameter_module) {
    const TypeText normal =
        normalize_enum_type(project.enums, context.caller_module_index, argument_type);
    incompatible = stripped_lower(normal) != "variant" &&
                   declared_type_object_class(project, context.caller_module_index, normal,
                                              context.excel_host) != TypeObjectClass::undecided;
  } else if (argument_module) {
    const TypeText normal =
        normalize_enum_type(project.enums, context.callee_module_index, a.parameter_type);
    incompatible = stripped_lower(normal) == "variant" ||
                   declared_type_object_class(project, context.callee_module_index, normal,
                                              context.excel_host) != TypeObjectClass::undecided;
  }
  if (!incompatible) return false;
  report(context, "VBA2127", Severity::Error,
         "Argument " + quoted(a.value_text) + " with declared type " + std::string(printed_type) +
             " cannot be Let-coerced to parameter " + quoted(a.parameter.name) + " of " +
             quoted(context.callee_name) + " declared as " + a.parameter_type,
         diagnostics);
  return true;
}

// An argument passed as a value (ByVal, a Property value, or ByRef with an
// expression VBA passes as a temporary).
void value_checks(const ArgumentCheckContext& context, const ArgumentFacts& a,
                  std::vector<Diagnostic>& diagnostics) {
  // A whole array is not value-checked here; check_array_passed_byval reports whole arrays given
  // to ByVal parameters.
  const ProjectIndex& project = context.project;
  if (a.name && is_whole_array_argument(context.caller_module(), context.caller_procedure,
                                        *a.name)) {
    return;
  }
  // The text is parsed only when the caller gave no parse; own_parse lives to the end of the
  // function because `parsed` may refer to it.
  std::optional<Expression> own_parse;
  if (a.parsed == nullptr) own_parse = parse_expression_text(a.value_text);
  const std::optional<Expression>& parsed = a.parsed != nullptr ? *a.parsed : own_parse;
  const std::optional<TypeText> argument_type = value_argument_type(context, a, parsed);
  const Parameter& parameter = a.parameter;
  const std::string of_callee =
      "parameter " + quoted(parameter.name) + " of " + quoted(context.callee_name);
  const std::string parameter_lower = stripped_lower(a.parameter_type);
  const bool object_parameter =
      is_object_type_name(project, a.parameter_type, context.excel_host);

  // The checks run in a fixed order (Null, Nothing, String literal, array element, default member,
  // user type, object, LongLong) and each report returns, so an argument gets at most one
  // diagnostic here; a Null with no coercion error falls through.
  if (parsed && is_null_literal(*parsed)) {
    if (std::optional<int> error =
            null_coercion_error(project, context.callee_module_index, parameter.array,
                                a.parameter_type, context.excel_host)) {
      report(context, "VBA2131", Severity::Warning,
             "Passing Null to " + of_callee + " can raise runtime error " +
                 std::to_string(*error),
             diagnostics);
      return;
    }
  }
  // Nothing warns for any array parameter, and for a non-Variant, non-object parameter whose type
  // is a user type or otherwise known to the project.
  if (parsed && is_nothing_literal(*parsed)) {
    bool raises = false;
    if (parameter.array) {
      raises = true;
    } else if (parameter_lower != "variant" && !object_parameter) {
      raises = resolve_user_type_module(project, context.callee_module_index, a.parameter_type) ||
               declared_type_is_known(project, context.callee_module_index, a.parameter_type,
                                      context.excel_host);
    }
    if (raises) {
      report(context, "VBA2128", Severity::Warning,
             "Passing Nothing to " + of_callee + " can raise runtime error 91", diagnostics);
      return;
    }
  }
  // The String-literal check applies only to ByVal-like passing.
  if (a.by_val_like && parsed && string_literal_raises_error_13(*parsed, a.parameter_type)) {
    report(context, "VBA2135", Severity::Warning,
           "String argument for " + of_callee + " can raise runtime error 13 during Let-coercion",
           diagnostics);
    return;
  }
  // An array given to an array parameter is passed whole, not Let-coerced:
  // only the element types must agree (a Function's «FILTER_PAIR()» result
  // to «filters() As FILTER_PAIR»).
  const std::optional<std::string_view> element =
      argument_type ? array_element_type(*argument_type) : std::nullopt;
  // Array to array parameter: the element type is compared, but the message prints the full array
  // type.
  if (parameter.array && element) {
    user_type_check(context, a, *element, *argument_type, diagnostics);
    return;
  }
  // A class without a default member value fails only a Let into a value
  // type that the project knows; a parameter of a library type
  // («stdole.IUnknown», «Scripting.Dictionary») may well be an object.
  if (a.by_val_like && parameter_lower != "variant" && !object_parameter && argument_type &&
      declared_type_is_known(project, context.callee_module_index, a.parameter_type,
                             context.excel_host) &&
      class_default_member_coercion(project, context.callee_module_index, *argument_type,
                                    a.parameter_type,
                                    context.excel_host) == LetCoercion::incompatible) {
    report(context, "VBA2132", Severity::Error,
           "ByVal argument " + quoted(a.value_text) + " of " + quoted(context.callee_name) +
               " has no default member value that can be Let-coerced to parameter " +
               quoted(parameter.name) + " of type " + a.parameter_type,
           diagnostics);
    return;
  }
  // Every later check needs the argument's type.
  if (!argument_type) return;
  // A Nothing-typed argument skips the user-type check and goes to the object check.
  if (stripped_lower(*argument_type) != "nothing" &&
      user_type_check(context, a, *argument_type, *argument_type, diagnostics)) {
    return;
  }
  if (object_parameter && object_argument_check(context, a, *argument_type, diagnostics)) {
    return;
  }
  // LongLong, Variant and LongPtr parameters end the checks before the LongLong test.
  if (parameter_lower == "longlong" || parameter_lower == "variant" ||
      parameter_lower == "longptr") {
    return;
  }
  // Compared as exact text, so only an argument type spelled "LongLong" gives VBA2086.
  if (*argument_type == "LongLong") {
    report(context, "VBA2086", Severity::Error,
           "ByVal argument " + quoted(a.value_text) + " of " + quoted(context.callee_name) +
               " has type LongLong, which cannot be implicitly Let-coerced to parameter " +
               quoted(parameter.name) + " of type " + a.parameter_type,
           diagnostics);
  }
}

// Searches nested statement blocks depth first for a local array declaration with the given key.
bool declares_array_named(const std::vector<Statement>& statements, std::string_view key) {
  for (const Statement& statement : statements) {
    if (statement.declaration && statement.declaration->array &&
        identifier_key(statement.declaration->name) == key) {
      return true;
    }
    if (declares_array_named(statement.children, key)) return true;
  }
  return false;
}

}  // namespace

void check_argument_coercions(const ArgumentCheckContext& context,
                              std::span<const Parameter> parameters,
                              std::span<const BoundArgument> bound,
                              std::vector<Diagnostic>& diagnostics) {
  // With no parsed values, each argument's text is parsed in value_checks when needed.
  check_argument_coercions(context, parameters, bound, {}, diagnostics);
}

void check_argument_coercions(const ArgumentCheckContext& context,
                              std::span<const Parameter> parameters,
                              std::span<const BoundArgument> bound,
                              std::span<const ArgumentValue> values,
                              std::vector<Diagnostic>& diagnostics) {
  // Parsed values, when given, must pair one to one with the bound arguments; any other count is a
  // logic error.
  if (bound.empty()) return;
  if (!values.empty() && values.size() != bound.size()) {
    throw std::logic_error("argument values are parsed from the same bindings");
  }
  // For Property Let and Property Set the last parameter receives the assigned value and is
  // checked as if passed ByVal.
  const std::string kind = ascii_lowercase(context.callee_kind);
  const bool property_assignment = kind == "property let" || kind == "property set";
  const Module& callee_module = context.callee_module();

  for (size_t k = 0; k < bound.size(); ++k) {
    const BoundArgument& argument = bound[k];
    // Arguments bound past the parameter list, ParamArray parameters and parameters with no
    // declared type are skipped.
    if (argument.parameter_index >= parameters.size()) continue;
    const Parameter& parameter = parameters[argument.parameter_index];
    if (parameter.param_array) continue;
    const DeclaredType parameter_type = parameter_declared_type(
        context.project.enums, context.callee_module_index, callee_module, parameter);
    if (!parameter_type) continue;
    const bool property_value =
        property_assignment && argument.parameter_index + 1 == parameters.size();
    // Example: the value parameter of a Property Let written ByRef gets by_ref false and
    // by_val_like true; a parameter whose passing text is neither ByRef nor ByVal is skipped.
    const bool by_ref = ascii_iequals(parameter.passing, "byref") && !property_value;
    const bool by_val_like = ascii_iequals(parameter.passing, "byval") || property_value;
    if (!by_ref && !by_val_like) continue;
    // An array parameter is checked only when passed ByRef.
    if (parameter.array && !by_ref) continue;

    const std::string_view value_text =
        values.empty() ? argument_value_text(argument.text) : values[k].text;
    const std::optional<std::string> name = argument_name(value_text);
    const ArgumentFacts facts{parameter, *parameter_type, value_text, name, by_val_like,
                              values.empty() ? nullptr : &values[k].expression};
    // ByRef with a plain name goes to byref_checks; ByVal, property values and ByRef expressions
    // go to value_checks.
    if (by_ref && name) {
      byref_checks(context, facts, diagnostics);
    } else {
      value_checks(context, facts, diagnostics);
    }
  }
}

void check_array_passed_byval(const ArgumentCheckContext& context,
                              std::span<const Parameter> parameters,
                              std::span<const BoundArgument> bound,
                              std::vector<Diagnostic>& diagnostics) {
  // Only ByVal parameters that are not ParamArray are checked.
  for (const BoundArgument& argument : bound) {
    if (argument.parameter_index >= parameters.size()) continue;
    const Parameter& parameter = parameters[argument.parameter_index];
    if (parameter.param_array || !ascii_iequals(parameter.passing, "byval")) continue;
    // A Variant parameter receives a copy of the array, which VBA allows
    // («ConvertToJson(ByVal JsonValue As Variant)» given an array).
    const DeclaredType parameter_type = parameter_declared_type(
        context.project.enums, context.callee_module_index, context.callee_module(), parameter);
    // A scalar Variant ByVal parameter takes a copy of the array and is skipped; an array
    // parameter is never skipped here.
    if (!parameter.array && parameter_type && ascii_iequals(*parameter_type, "variant")) continue;
    // Only an argument text that names a known array of the caller gives VBA2056.
    if (!is_whole_array_argument(context.caller_module(), context.caller_procedure,
                                 argument.text)) {
      continue;
    }
    report(context, "VBA2056", Severity::Error,
           "whole array argument " + quoted(argument.text) + " is passed to ByVal parameter " +
               quoted(parameter.name) +
               "; VBA arrays must be passed ByRef unless explicitly copied",
           diagnostics);
  }
}

void check_object_parameter_argument(const ArgumentCheckContext& context,
                                     const Parameter& parameter, std::string_view value_text,
                                     std::string_view argument_type,
                                     std::string_view parameter_type,
                                     std::vector<Diagnostic>& diagnostics) {
  report(context, "VBA2126", Severity::Error,
         "Argument " + quoted(value_text) + " has known type " + std::string(argument_type) +
             ", which is incompatible with object parameter " + quoted(parameter.name) + " of " +
             quoted(context.callee_name) + " declared as " + std::string(parameter_type),
         diagnostics);
}

// Checks the caller module's declarations, then the procedure's parameters, then its nested local
// declarations; at module level only the module's declarations count.
bool is_whole_array_argument(const Module& module, const Procedure* procedure,
                             std::string_view text) {
  text = trim_unicode_whitespace(text);
  // A trailing "()" is dropped, so "arr ()" and "arr" both name the array arr.
  if (text.ends_with("()")) text = trim_unicode_whitespace(text.substr(0, text.size() - 2));
  const LexResult lexed = tokenize(text, kArgumentNameTokenBudget);
  const Token* only = nullptr;
  size_t significant = 0;
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::End) continue;
    ++significant;
    only = &token;
  }
  // Newline and end tokens are not counted; the count is tested first, so `only` is never read as
  // null.
  if (significant != 1 || only->kind != TokenKind::Identifier) return false;
  const std::string key = identifier_key(only->text);
  for (const Declaration& declaration : module.declarations) {
    if (declaration.array && identifier_key(declaration.name) == key) return true;
  }
  if (procedure == nullptr) return false;
  for (const Parameter& parameter : procedure->parameters) {
    if (parameter.array && identifier_key(parameter.name) == key) return true;
  }
  return declares_array_named(procedure->statements, key);
}

// A fixed-length string gives "fixed-string:N" (String * 10 gives "fixed-string:10"); an invalid
// or unresolved size gives none; other types are keyed by type_key after normalizing enums and
// dropping trailing type characters.
std::optional<std::string> argument_type_key(const ProjectIndex& project, size_t module_index,
                                             const Procedure* procedure,
                                             std::string_view type_text) {
  const TypeText normal = normalize_enum_type(project.enums, module_index, type_text);
  if (is_fixed_length_string_type(normal)) {
    if (fixed_length_size_error(normal)) return std::nullopt;
    const std::optional<uint64_t> size =
        fixed_length_string_size(project, module_index, procedure, normal);
    if (!size) return std::nullopt;
    return "fixed-string:" + std::to_string(*size);
  }
  // Without the Excel host no "host:" key is made; type characters do not
  // tell types apart ("String$" is "String").
  std::string_view name = normal;
  while (!name.empty() && is_type_declaration_character(name.back())) name.remove_suffix(1);
  return type_key(project, module_index, name, false);
}

FixedStringComparison compare_fixed_string_types(const ProjectIndex& project,
                                                 size_t parameter_module_index,
                                                 std::string_view parameter_type,
                                                 size_t argument_module_index,
                                                 const Procedure* argument_procedure,
                                                 std::string_view argument_type) {
  // Neither fixed is undetermined and only one fixed is a mismatch; otherwise sizes decide, e.g.
  // String * 8 against String * 10 is a mismatch, while a size error or an unresolved size is
  // undetermined.
  const bool parameter_fixed = is_fixed_length_string_type(parameter_type);
  const bool argument_fixed = is_fixed_length_string_type(argument_type);
  if (!parameter_fixed && !argument_fixed) return FixedStringComparison::undetermined;
  if (parameter_fixed != argument_fixed) return FixedStringComparison::mismatch;
  if (fixed_length_size_error(parameter_type) || fixed_length_size_error(argument_type)) {
    return FixedStringComparison::undetermined;
  }
  const std::optional<uint64_t> parameter_size =
      fixed_length_string_size(project, parameter_module_index, nullptr, parameter_type);
  const std::optional<uint64_t> argument_size = fixed_length_string_size(
      project, argument_module_index, argument_procedure, argument_type);
  if (!parameter_size || !argument_size) return FixedStringComparison::undetermined;
  return *parameter_size == *argument_size ? FixedStringComparison::match
                                           : FixedStringComparison::mismatch;
}

bool is_fixed_length_string_type(std::string_view type_text) {
  // Whitespace is removed and the text lower-cased, so "String * 10" becomes "string*10"; at least
  // one character must follow "string*".
  const std::string normal = without_whitespace_lowered(type_text);
  return normal.size() >= 7 && normal.starts_with("string*");
}

std::optional<uint64_t> fixed_length_string_size(const ProjectIndex& project, size_t module_index,
                                                 const Procedure* procedure,
                                                 std::string_view type_text) {
  // Both a literal size and a constant's value must lie in 1 to 65526.
  auto in_range = [](int64_t n) -> std::optional<uint64_t> {
    if (n < static_cast<int64_t>(kMinFixedLength) || n > static_cast<int64_t>(kMaxFixedLength)) {
      return std::nullopt;
    }
    return static_cast<uint64_t>(n);
  };
  const std::string normal = without_whitespace_lowered(type_text);
  // A literal size is tried first; otherwise the size names a constant, which is resolved and
  // folded.
  if (normal.starts_with("string*")) {
    if (std::optional<int64_t> n = parse_size_literal(std::string_view(normal).substr(7))) {
      return in_range(*n);
    }
  }
  const std::optional<std::string> name = fixed_length_size_constant_name(type_text);
  if (!name) return std::nullopt;
  const std::optional<ResolvedConstant> found =
      resolve_size_constant(project, module_index, procedure, *name);
  if (!found) return std::nullopt;
  // A local Const folds with the other locals of its procedure in sight.
  const Procedure* fold_procedure = nullptr;
  // The constant is folded with the procedure in sight only when it is that procedure's own local
  // Const, matched by declaration identity; otherwise it folds at module level in its own module.
  if (procedure != nullptr && found->module_index == module_index &&
      find_local_declaration(TypeScope{project, module_index, *procedure},
                             found->declaration->name) == found->declaration) {
    fold_procedure = procedure;
  }
  const std::optional<int64_t> value =
      eval_size_constant(project, found->module_index, fold_procedure, *found->declaration);
  if (!value) return std::nullopt;
  return in_range(*value);
}

bool is_scalar_intrinsic_type(std::string_view type_text) {
  // The ten scalar intrinsic types; keys are compared after stripping, so "LONG" and "Long&" match
  // "long".
  static constexpr std::array<std::string_view, 10> kScalars = {
      "byte", "long", "date", "single", "double", "string", "boolean", "integer", "longlong",
      "currency"};
  const std::string key = stripped_lower(type_text);
  return std::find(kScalars.begin(), kScalars.end(), key) != kScalars.end();
}
