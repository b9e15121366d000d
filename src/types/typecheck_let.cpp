// What a value becomes when it is Let-coerced: the Nothing, Null and string
// literal cases that fail at run time, which type texts are known, object,
// numeric or Variant-like, what a With block or a Let target of a type is,
// the arrays that expressions denote, and the value a class instance yields
// through its default member.

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "container/source.h"
#include "types/typecheck.h"

namespace {

// The undecided value type, returned at the depth limit, for a class with zero or several default
// members and for Excel object types under an Excel host; is_variant_like_type counts it as
// Variant-like.
constexpr std::string_view kHostVariant = "host-dependent Variant";
// The depth from which value types through default members stay undecided.
constexpr int kValueTypeDepthLimit = 8;
// The deepest step of a default-member chain that is still followed.
constexpr int kCoercionDepthLimit = 15;

template <size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool starts_with_host_dependent(std::string_view type) {
  return type.starts_with("host-dependent");
}

// True when the text names a user-defined Type visible from module_index; Enum names such as Color
// do not count.
bool is_user_type(const ProjectIndex& project, size_t module_index, std::string_view type) {
  return resolve_user_type_module(project, module_index, type).has_value();
}

// The type of a default member in the class that declares it, for the value
// a Let-coercion reads: its As text (an Enum read as Long), its type
// character, its DefType rule, else Variant.
TypeText default_member_result_type(const ProjectIndex& project, size_t module_index,
                                    const Procedure& member) {
  if (member.return_type) {
    return normalize_enum_type(project.enums, module_index, *member.return_type);
  }
  // The type character and DefType rules come from the declaring module, which is the class module
  // at the one call below.
  if (DeclaredType typed = name_suffix_type(member.name)) return *typed;
  if (DeclaredType rule = deftype_type_for_name(project.modules[module_index].implicit_type_rules,
                                                member.name)) {
    return *rule;
  }
  return "Variant";
}

// The twin object-name tests differ only in how they read "Object".
bool names_object_type(const ProjectIndex& project, std::string_view type, bool excel_host,
                       bool object_by_normal_form) {
  // By identifier key 'Object$' reads as object, by normal form it does not; class names count in
  // both readings.
  const std::string object_text =
      object_by_normal_form ? normalize_type_name(type) : identifier_key(type);
  if (object_text == "object") return true;
  if (find_class_module(project, type)) return true;
  return excel_host && is_excel_object_type_name(type);
}

}  // namespace

// Parentheses are stripped and case is ignored, so '((Nothing))' matches while 'x.Nothing' is not
// a bare Identifier.
bool is_nothing_literal(const Expression& expression) {
  const Identifier* name = without_parentheses(expression).get_if<Identifier>();
  return name && ascii_iequals(name->name, "nothing");
}

// Gives the run-time error number that Let-assigning Null to the target raises, or nullopt when
// none is raised or it is undecided; arrays come first, so a Variant array gives 13.
std::optional<int> null_coercion_error(const ProjectIndex& project, size_t module_index,
                                       bool is_array, std::string_view type, bool excel_host) {
  if (is_array) return 13;
  if (identifier_key(type) == "variant") return std::nullopt;
  if (is_user_type(project, module_index, type)) return 13;
  // Other known types give 94, Enums and class names included; undeclared or unlisted names such
  // as Widget or Decimal stay undecided.
  if (declared_type_is_known(project, module_index, type, excel_host)) return 94;
  return std::nullopt;
}

// True only for a possibly parenthesized string literal going to a numeric or Boolean target whose
// text has no ASCII digit and no non-ASCII byte, so 'abc' raises but 'a1' is left undecided.
bool string_literal_raises_error_13(const Expression& value, std::string_view target_type) {
  static constexpr std::array<std::string_view, 9> kNumericTargets = {
      "byte", "long", "single", "double", "integer", "longptr", "longlong", "currency", "boolean"};
  const std::string target = normalize_type_name(target_type);
  if (!is_one_of(target, kNumericTargets)) return false;
  const Literal* literal = without_parentheses(value).get_if<Literal>();
  if (!literal || literal->kind != LiteralKind::String) return false;
  const std::string_view text = literal->text;
  // True and False pass in any case, but '#TRUE#' and '#FALSE#' pass only in upper case, so
  // '#true#' still raises.
  if (target == "boolean" && (ascii_iequals(text, "true") || ascii_iequals(text, "false") ||
                              text == "#TRUE#" || text == "#FALSE#")) {
    return false;
  }
  // all_of holds on an empty range, so the empty string also raises.
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (c < '0' || c > '9');
  });
}

// Enums are first read as Long and user-defined Types are never known; Decimal and Error are not
// listed, while fixed-length strings, normalized to 'string*' plus a length, are known.
bool declared_type_is_known(const ProjectIndex& project, size_t module_index,
                            std::string_view type, bool excel_host) {
  static constexpr std::array<std::string_view, 15> kKnown = {
      "byte",   "long",    "date",    "null",    "single",  "double",   "string",  "object",
      "boolean", "integer", "longptr", "variant", "nothing", "longlong", "currency"};
  const TypeText enum_read = normalize_enum_type(project.enums, module_index, type);
  if (is_user_type(project, module_index, enum_read)) return false;
  const std::string normal = normalize_type_name(enum_read);
  if (is_one_of(normal, kKnown)) return true;
  if (normal.size() >= 7 && normal.starts_with("string*")) return true;
  if (find_class_module(project, enum_read)) return true;
  return excel_host && is_excel_object_type_name(enum_read);
}

bool is_object_type_name(const ProjectIndex& project, std::string_view type, bool excel_host) {
  return names_object_type(project, type, excel_host, false);
}

bool object_type_name_test(const ProjectIndex& project, std::string_view type, bool excel_host) {
  return names_object_type(project, type, excel_host, true);
}

// Date and Boolean count as numeric; Enum names are not read as Long here, so Color is not
// numeric.
bool is_numeric_type_name(std::string_view type) {
  static constexpr std::array<std::string_view, 10> kNumeric = {
      "byte",    "long",    "date",    "single",   "double",
      "boolean", "integer", "longptr", "longlong", "currency"};
  return is_one_of(normalize_type_name(type), kNumeric);
}

// Also matches the normal form of 'host-dependent Variant', but not 'host-dependent Object'.
bool is_variant_like_type(std::string_view type) {
  const std::string normal = normalize_type_name(type);
  return normal == "variant" || normal.starts_with("host-dependentvariant");
}

// Classes a target type as a value, an object or record, or unknown; stripping first makes
// 'Long()' read as Long and 'New Account' as Account.
WithTargetClass with_target_class(const ProjectIndex& project, size_t module_index,
                                  std::string_view type) {
  static constexpr std::array<std::string_view, 12> kValueKeys = {
      "byte",    "long",    "date",    "error",   "single",   "double",
      "boolean", "integer", "longptr", "decimal", "longlong", "currency"};
  const std::string key = ascii_identifier_key(stripped_type_name(type));
  if (key == "object" || key == "variant") return WithTargetClass::object_or_record;
  if (starts_with_host_dependent(key) || key.starts_with("array<")) {
    return WithTargetClass::unknown;
  }
  const std::string normal = normalize_type_name(key);
  if (normal == "string" || normal.starts_with("string*")) return WithTargetClass::value;
  // Decimal and Error count as values here although declared_type_is_known does not know them.
  if (is_one_of(key, kValueKeys)) return WithTargetClass::value;
  if (is_user_type(project, module_index, key)) return WithTargetClass::object_or_record;
  // Names matching no user type and no class-like module, such as 'New Collection' in a project
  // without a Collection class, stay unknown.
  if (!class_like_modules_named(project, key).empty()) return WithTargetClass::object_or_record;
  return WithTargetClass::unknown;
}

std::optional<ArrayShape> expression_array_shape(const TypeScope& scope,
                                                 const Expression& expression) {
  InferenceMemo memo;
  return expression_array_shape(scope, expression, memo);
}

// Tries in turn the expression as an array argument, a no-argument call on an array name, and an
// inferred type ending in '()'.
std::optional<ArrayShape> expression_array_shape(const TypeScope& scope,
                                                 const Expression& expression,
                                                 InferenceMemo& memo) {
  const Expression& bare = without_parentheses(expression);
  if (std::optional<ArrayShape> shape = argument_array_shape(scope, bare)) return shape;
  // 'a()' denotes the array 'a' too.
  if (const Call* call = expression.get_if<Call>(); call && call->arguments.empty()) {
    if (std::optional<ArrayShape> shape = argument_array_shape(scope, *call->callee)) return shape;
  }
  // A Function or Property Get declared 'As T()' returns a dynamic array of T.
  TypeText type = infer_expression_type(scope, expression, false, memo);
  // A declared 'Long()' loses its last two characters, giving element type 'Long' and an otherwise
  // default shape.
  if (!type.ends_with("()")) return std::nullopt;
  type.resize(type.size() - 2);
  ArrayShape shape;
  shape.element_type = std::move(type);
  return shape;
}

std::optional<TypeText> expression_value_type(const TypeScope& scope, const Expression& expression,
                                              bool excel_host, int depth) {
  InferenceMemo memo;
  return expression_value_type(scope, expression, excel_host, memo, depth);
}

// Adds one to depth at each step and from depth 8 answers 'host-dependent Variant'; operators
// combine their operands' value types, and other expressions have their inferred type followed
// through default members.
std::optional<TypeText> expression_value_type(const TypeScope& scope, const Expression& expression,
                                              bool excel_host, InferenceMemo& memo, int depth) {
  if (depth >= kValueTypeDepthLimit) return TypeText(kHostVariant);
  if (const Parenthesized* inner = expression.get_if<Parenthesized>()) {
    return expression_value_type(scope, *inner->inner, excel_host, memo, depth + 1);
  }
  if (const NamedArgument* named = expression.get_if<NamedArgument>()) {
    return expression_value_type(scope, *named->value, excel_host, memo, depth + 1);
  }
  if (const Prefix* prefix = expression.get_if<Prefix>()) {
    std::optional<TypeText> operand =
        expression_value_type(scope, *prefix->operand, excel_host, memo, depth + 1);
    // An undecided operand leaves the result undecided; an unlisted prefix operator keeps the
    // operand's type.
    if (!operand) return std::nullopt;
    if (prefix->op == "+") return unary_plus_result_type(*operand);
    if (prefix->op == "-") return negate_result_type(*operand);
    if (ascii_iequals(prefix->op, "not")) return not_result_type(*operand);
    return operand;
  }
  if (const Infix* infix = expression.get_if<Infix>()) {
    std::optional<TypeText> left =
        expression_value_type(scope, *infix->left, excel_host, memo, depth + 1);
    if (!left) return std::nullopt;
    std::optional<TypeText> right =
        expression_value_type(scope, *infix->right, excel_host, memo, depth + 1);
    if (!right) return std::nullopt;
    return binary_result_type(infix->op, *left, *right);
  }
  // For 'one', inference gives OneMember, whose default member Value As Long yields Long.
  return default_member_value_type(scope.project, scope.module_index,
                                   infer_expression_type(scope, expression, excel_host, memo),
                                   excel_host, depth + 1);
}

// Host-dependent types pass through unchanged, Variant and Object give 'Variant', value types come
// back as values, and user types return themselves.
std::optional<TypeText> default_member_value_type(const ProjectIndex& project, size_t module_index,
                                                  std::string_view type, bool excel_host,
                                                  int depth) {
  if (depth >= kValueTypeDepthLimit) return TypeText(kHostVariant);
  const std::string_view core = stripped_type_name(type);
  if (starts_with_host_dependent(type)) return TypeText(type);
  if (ascii_iequals(core, "variant") || ascii_iequals(core, "object")) return TypeText("Variant");
  if (with_target_class(project, module_index, core) == WithTargetClass::value) {
    return normalize_enum_type(project.enums, module_index, core);
  }
  const Positions& classes = class_like_modules_named(project, ascii_identifier_key(core));
  // Only a name matching exactly one class-like module is followed; several matches fall through
  // to the user type and Excel tests below.
  if (classes.size() == 1) {
    const size_t class_module = classes.front();
    const Positions members = default_members_of(project, class_module);
    if (members.size() != 1) return TypeText(kHostVariant);
    const TypeText result = default_member_result_type(
        project, class_module, project.modules[class_module].procedures[members.front()]);
    // The member's type is resolved again from the caller's module: Chain's Item As OneMember
    // leads to Value As Long, while a class returning itself recurs until the depth limit.
    return default_member_value_type(project, module_index, result, excel_host, depth + 1);
  }
  if (is_user_type(project, module_index, core)) return TypeText(core);
  if (excel_host && is_excel_object_type_name(core)) return TypeText(kHostVariant);
  return std::nullopt;
}

// Keeps indexed default members whose visibility is 'public' in any case and that bind with no
// arguments, dropping Private members and ones needing an argument.
Positions default_members_of(const ProjectIndex& project, size_t module_index) {
  Positions members;
  const Module& module = project.modules[module_index];
  // The index lists the Function and Property Get procedures of member id 0.
  for (size_t p : project.names[module_index].default_members) {
    const Procedure& procedure = module.procedures[p];
    if (ascii_iequals(procedure.visibility, "public") &&
        bind_arguments_to_parameters(procedure.parameters, {})) {
      members.push_back(p);
    }
  }
  return members;
}

// Applies only when the value type names a class and answers unknown otherwise; the walk starts
// with an empty visited set at depth 0.
LetCoercion class_default_member_coercion(const ProjectIndex& project, size_t module_index,
                                          std::string_view value_type,
                                          std::string_view target_type, bool excel_host) {
  if (!find_class_module(project, value_type)) return LetCoercion::unknown;
  std::set<size_t> visited;
  return let_coercion_class(project, module_index, value_type, target_type, excel_host, visited,
                            0);
}

// Steps through each class's single default member, then compares the plain types; a class already
// in visited yields unknown, so a new query needs an empty set.
LetCoercion let_coercion_class(const ProjectIndex& project, size_t module_index,
                               std::string_view value_type, std::string_view target_type,
                               bool excel_host, std::set<size_t>& visited, int depth) {
  if (depth > kCoercionDepthLimit) return LetCoercion::unknown;
  if (is_variant_like_type(value_type) || starts_with_host_dependent(value_type)) {
    return LetCoercion::unknown;
  }
  const std::string value_normal = normalize_type_name(value_type);
  if (value_normal == "null" || value_normal == "nothing") return LetCoercion::unknown;

  if (const std::optional<size_t> class_module = find_class_module(project, value_type)) {
    // A second visit to the same class means a cycle, such as SelfMember returning itself.
    if (!visited.insert(*class_module).second) return LetCoercion::unknown;
    const Positions members = default_members_of(project, *class_module);
    if (members.empty()) return LetCoercion::incompatible;
    if (members.size() > 1) return LetCoercion::unknown;
    const Procedure& member = project.modules[*class_module].procedures[members.front()];
    DeclaredType member_type =
        member.return_type
            ? DeclaredType(normalize_enum_type(project.enums, *class_module, *member.return_type))
            : implicit_name_type(project.modules[*class_module], member.name);
    // When neither the As text nor implicit_name_type gives a type, the result is unknown; no
    // Variant fallback applies here.
    if (!member_type) return LetCoercion::unknown;
    return let_coercion_class(project, module_index, *member_type, target_type, excel_host,
                              visited, depth + 1);
  }

  const auto known = [&](std::string_view type) {
    return declared_type_is_known(project, module_index, type, excel_host);
  };
  const std::optional<size_t> value_udt = resolve_user_type_module(project, module_index,
                                                                   value_type);
  const std::optional<size_t> target_udt = resolve_user_type_module(project, module_index,
                                                                    target_type);
  if (value_udt && target_udt) {
    // Same module and same key are both required, so same-named Types in different modules are
    // incompatible.
    const bool same = *value_udt == *target_udt &&
                      ascii_identifier_key(value_type) == ascii_identifier_key(target_type);
    return same ? LetCoercion::compatible : LetCoercion::incompatible;
  }
  // A user type value cannot go into a Variant or a known type; unresolved targets stay unknown.
  if (value_udt) {
    return is_variant_like_type(target_type) || known(target_type) ? LetCoercion::incompatible
                                                                   : LetCoercion::unknown;
  }
  if (target_udt) {
    if (is_variant_like_type(value_type)) return LetCoercion::unknown;
    return known(value_type) ? LetCoercion::incompatible : LetCoercion::unknown;
  }
  if (is_variant_like_type(target_type)) {
    return known(value_type) ? LetCoercion::compatible : LetCoercion::unknown;
  }
  // A known non-Object value going into an object target is incompatible, as Long into Object is;
  // an Object value stays unknown.
  if (object_type_name_test(project, target_type, excel_host)) {
    if (value_normal == "object") return LetCoercion::unknown;
    return known(value_type) ? LetCoercion::incompatible : LetCoercion::unknown;
  }
  // A LongLong fits only a Variant or LongLong target; LongPtr stays unknown and every other
  // target, known or not, is incompatible.
  if (value_normal == "longlong") {
    const std::string target_normal = normalize_type_name(target_type);
    if (target_normal == "variant" || target_normal == "longlong") {
      return known(value_type) && known(target_type) ? LetCoercion::compatible
                                                     : LetCoercion::unknown;
    }
    if (target_normal == "longptr") return LetCoercion::unknown;
    return LetCoercion::incompatible;
  }
  // Otherwise two known types are compatible: OneMember to Double ends here as Long to Double.
  return known(value_type) && known(target_type) ? LetCoercion::compatible
                                                 : LetCoercion::unknown;
}
