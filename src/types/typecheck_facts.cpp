// The type facts of Let and Set assignments: what the target and the value
// are, and whether the value converts to the target, may not, or raises a
// runtime error when the statement runs.

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "container/source.h"
#include "types/typecheck.h"

namespace {

using Status = std::optional<KindText>;

constexpr std::string_view kHostVariant = "host-dependent Variant";

// The target as the fact prints it: the text before the first "=", without
// a leading "Set " or "Let " (one space).
std::string_view target_text(std::string_view statement_text) {
  std::string_view target =
      trim_unicode_whitespace(statement_text.substr(0, statement_text.find('=')));
  if (target.size() >= 4 &&
      (starts_with_ascii_ci(target, "set ") || starts_with_ascii_ci(target, "let "))) {
    target = trim_unicode_whitespace(target.substr(4));
  }
  return target;
}

// The name a target ends in: after its last "." or "!", before its first "(".
std::string_view target_name(std::string_view target) {
  const size_t separator = target.find_last_of(".!");
  if (separator != std::string_view::npos) target.remove_prefix(separator + 1);
  return trim_unicode_whitespace(target.substr(0, target.find('(')));
}

// Whether the first word of the text, up to Unicode white space, is "Set".
bool first_word_is_set(std::string_view text) {
  text = trim_unicode_whitespace(text);
  size_t end = 0;
  while (end < text.size()) {
    size_t length = 1;
    if (is_unicode_whitespace(decode_utf8_at(text, end, &length))) break;
    end += length;
  }
  return ascii_iequals(text.substr(0, end), "set");
}

bool is_byte_type(std::string_view type) { return normalize_type_name(type) == "byte"; }
// String or a fixed-length String.
bool is_string_type(std::string_view type) {
  const std::string normal = normalize_type_name(type);
  return normal == "string" || normal.starts_with("string*");
}

// What one assignment brings to the classification.
struct Assignment {
  const TypeScope& scope;
  bool excel_host = false;
  const Expression& value;
  std::optional<TypeText> target_type;  // T
  TypeText value_type;                  // V
  TypeText inferred_value_type;         // V0
  std::optional<ArrayShape> target_shape;
  std::optional<ArrayShape> value_shape;
  bool is_set = false;
  bool object_passing_let = false;  // a Property Let that takes the object itself

  bool scalar_let() const { return !is_set && !target_shape && !value_shape; }
  bool user_type(std::string_view type) const {
    return resolve_user_type_module(scope.project, scope.module_index, type).has_value();
  }
  bool known(std::string_view type) const {
    return declared_type_is_known(scope.project, scope.module_index, type, excel_host);
  }
  bool object_name(std::string_view type) const {
    return object_type_name_test(scope.project, type, excel_host);
  }
  std::optional<std::string> key(std::string_view type) const {
    return type_key(scope.project, scope.module_index, type, excel_host);
  }

  Status null_status() const {
    const Identifier* name = without_parentheses(value).get_if<Identifier>();
    if (!name || !ascii_iequals(name->name, "null")) return std::nullopt;
    if (target_shape) {
      if (target_shape->fixed_size) return std::nullopt;
      return TypeFactStatus::kNullLet13;
    }
    if (!target_type || normalize_type_name(*target_type) == "variant") return std::nullopt;
    if (user_type(*target_type)) return TypeFactStatus::kNullLet13;
    if (known(*target_type)) return TypeFactStatus::kNullLet94;
    return std::nullopt;
  }

  Status user_type_status() const {
    const TypeText& target = *target_type;
    // The modules that define the user types.
    const std::optional<size_t> target_udt =
        resolve_user_type_module(scope.project, scope.module_index, target);
    const std::optional<size_t> value_udt =
        resolve_user_type_module(scope.project, scope.module_index, value_type);
    if (target_udt && value_udt) {
      const bool same = *target_udt == *value_udt &&
                        ascii_identifier_key(target) == ascii_identifier_key(value_type);
      return same ? TypeFactStatus::kCompatible : TypeFactStatus::kInvalidUdtLet;
    }
    if (target_udt) {
      if (is_variant_like_type(value_type)) return TypeFactStatus::kVariantOrHostDependent;
      if (known(value_type)) return TypeFactStatus::kInvalidUdtLet;
      return std::nullopt;
    }
    if (value_udt && known(target)) return TypeFactStatus::kInvalidUdtLet;
    return std::nullopt;
  }

  Status object_status() const {
    if (!object_name(*target_type) || is_variant_like_type(value_type) ||
        is_nothing_literal(value) || object_name(value_type)) {
      return std::nullopt;
    }
    if (value_shape || user_type(value_type) || known(value_type)) {
      return TypeFactStatus::kInvalidObjectLet;
    }
    return std::nullopt;
  }

  Status array_status() const {
    if (target_shape && target_shape->fixed_size) {
      if (is_nothing_literal(value) || object_name(value_type)) return std::nullopt;
      if (value_shape || is_variant_like_type(value_type) || user_type(value_type) ||
          known(value_type)) {
        return TypeFactStatus::kInvalidArrayLet;
      }
      return std::nullopt;
    }
    if (target_shape && !value_shape) {
      if (is_nothing_literal(value)) return std::nullopt;
      if (is_variant_like_type(value_type)) return TypeFactStatus::kVariantOrHostDependent;
      if (object_name(value_type)) return std::nullopt;
      if (is_byte_type(target_shape->element_type)) {
        // A String converts to a Byte array (its bytes); numbers do not.
        if (is_numeric_type_name(value_type)) return TypeFactStatus::kInvalidArrayLet;
        if (is_string_type(value_type)) return TypeFactStatus::kImplicitOrHostConversion;
        return std::nullopt;
      }
      if (user_type(value_type) || known(value_type)) return TypeFactStatus::kInvalidArrayLet;
      return std::nullopt;
    }
    if (target_shape) {
      const bool target_bytes = is_byte_type(target_shape->element_type);
      const bool value_bytes = is_byte_type(value_shape->element_type);
      if (target_bytes) {
        return value_bytes ? Status(TypeFactStatus::kCompatible) : std::nullopt;
      }
      if (value_bytes) return std::nullopt;
      const std::optional<std::string> target_key = key(target_shape->element_type);
      const std::optional<std::string> value_key = key(value_shape->element_type);
      if (!target_key || !value_key) return std::nullopt;
      return *target_key == *value_key ? TypeFactStatus::kCompatible
                                       : TypeFactStatus::kInvalidArrayLet;
    }
    if (value_shape && target_type) {
      const std::string_view element = value_shape->element_type;
      if (normalize_type_name(*target_type) == "variant") {
        if (user_type(element) || normalize_type_name(element).starts_with("string*")) {
          return TypeFactStatus::kInvalidUdtLet;
        }
        return TypeFactStatus::kVariantOrHostDependent;
      }
      if (is_byte_type(element) || object_name(*target_type)) return std::nullopt;
      if (user_type(*target_type) || known(*target_type)) return TypeFactStatus::kInvalidArrayLet;
    }
    return std::nullopt;
  }

  // The first special status that applies; none for a Set assignment.
  Status special_status() const {
    if (is_set) return std::nullopt;
    if (is_nothing_literal(value) && !object_passing_let) return TypeFactStatus::kNothingLet;
    if (Status status = null_status()) return status;
    if (!target_type) return array_status();
    // A literal given to an array is the array rules' to judge.
    if (!target_shape && string_literal_raises_error_13(value, *target_type)) {
      return TypeFactStatus::kStringLiteralNumeric;
    }
    if (scalar_let() && !object_passing_let &&
        class_default_member_coercion(scope.project, scope.module_index, inferred_value_type,
                                      *target_type, excel_host) == LetCoercion::incompatible) {
      return TypeFactStatus::kInvalidClassDefaultLet;
    }
    if (scalar_let()) {
      if (Status status = user_type_status()) return status;
    }
    if (!target_shape) {
      if (Status status = object_status()) return status;
    }
    return array_status();
  }

  KindText general_status() const {
    static constexpr std::array<std::string_view, 8> kNumeric = {
        "byte", "integer", "long", "longlong", "single", "double", "currency", "decimal"};
    if (!target_type) return TypeFactStatus::kTargetTypeUnresolved;
    const TypeText& target = *target_type;
    const std::string target_key = ascii_identifier_key(target);
    if (ascii_iequals(value_type, "longlong") && target_key != "longlong" &&
        target_key != "longptr" && target_key != "variant") {
      return TypeFactStatus::kInvalidLongLong;
    }
    // Case-sensitive on purpose: only the inference's own spellings.
    if (value_type == "Variant" || value_type == kHostVariant) {
      return TypeFactStatus::kVariantOrHostDependent;
    }
    if (ascii_iequals(target, value_type)) return TypeFactStatus::kCompatible;
    const auto numeric = [](std::string_view type) {
      return std::any_of(kNumeric.begin(), kNumeric.end(),
                         [&](std::string_view name) { return ascii_iequals(type, name); });
    };
    if (numeric(target) && numeric(value_type)) return TypeFactStatus::kNumericConversion;
    if (ascii_iequals(target, "variant") || ascii_iequals(target, "object") ||
        ascii_iequals(target, "string")) {
      return TypeFactStatus::kImplicitOrHostConversion;
    }
    if (value_type == "Object") return TypeFactStatus::kHostConversionUnresolved;
    return TypeFactStatus::kPossibleMismatch;
  }
};

// Whether a call target takes the value through the default member of what
// its callee returns: a call with arguments of something that is no array.
bool is_default_member_call(const TypeScope& scope, const Expression& target) {
  const Call* call = without_parentheses(target).get_if<Call>();
  return call && !call->arguments.empty() && !argument_array_shape(scope, *call->callee);
}

// An object, a class, or a type the project does not know: not a value, a
// Variant or a user type.
bool is_object_like_type(const TypeScope& scope, std::string_view type) {
  return !is_variant_like_type(type) &&
         with_target_class(scope.project, scope.module_index, type) != WithTargetClass::value &&
         !resolve_user_type_module(scope.project, scope.module_index, type);
}

// The target's type: an inferred member, call or parenthesised target,
// unless that is host-dependent; else the declared type of its name.
//
// A call target is typed by what is called. When that is an object (a
// Function or Property returning one, called with arguments), the value goes
// to the object's default member, whose type is not known here. When the
// call is host-dependent, its name's own type says nothing of the member
// that takes the value, unless the name is a Variant holding an array.
std::optional<TypeText> assignment_target_type(const TypeScope& scope, const Statement& statement,
                                               std::string_view name, bool excel_host,
                                               InferenceMemo& memo) {
  const Expression* target = statement.parsed_target ? &*statement.parsed_target : nullptr;
  if (target && (target->is<Member>() || target->is<Call>() || target->is<Parenthesized>())) {
    TypeText type = infer_expression_type(scope, *target, excel_host, memo);
    if (!ascii_iequals(type, kHostVariant)) {
      if (is_default_member_call(scope, *target) && is_object_like_type(scope, type)) {
        return std::nullopt;
      }
      return type;
    }
    // A member of anything but the module itself ('obj.Name' of an Object)
    // is the host's: a variable that shares the member's name says nothing
    // of it.
    if (const Member* member = without_parentheses(*target).get_if<Member>()) {
      const std::optional<ModuleReference> receiver =
          member->is_bang ? std::nullopt : expression_module_reference(scope, *member->object);
      if (!receiver || !receiver->is_current_module) return std::nullopt;
    }
  }
  std::optional<TypeText> type = name_type_in_scope(scope, name);
  if (const Call* call = target ? without_parentheses(*target).get_if<Call>() : nullptr) {
    if (!call->callee->is<Identifier>() || !type || !is_variant_like_type(*type)) {
      return std::nullopt;
    }
  }
  return type;
}

// The first Property Let named `name` of a module that code in the scope's
// module can call.
const Procedure* find_property_let(const TypeScope& scope, size_t module_index,
                                   std::string_view name) {
  const Module& module = scope.project.modules[module_index];
  for (size_t p : index_lookup(scope.project.names[module_index].procedures_by_key,
                               ascii_identifier_key(name))) {
    const Procedure& procedure = module.procedures[p];
    if (!ascii_iequals(procedure.kind, "property let")) continue;
    if (module_index != scope.module_index && ascii_iequals(procedure.visibility, "private")) {
      continue;
    }
    return &procedure;
  }
  return nullptr;
}

// The Property Let procedure an assignment target calls: a name of the
// module, or a member of the module or class the object stands for,
// possibly with arguments. Null for any other target.
const Procedure* property_let_target(const TypeScope& scope, const Expression& target,
                                     size_t& module_index) {
  const Expression* e = &without_parentheses(target);
  if (const Call* call = e->get_if<Call>()) e = call->callee.get();
  if (const Identifier* identifier = e->get_if<Identifier>()) {
    module_index = scope.module_index;
    return find_property_let(scope, module_index, identifier->name);
  }
  const Member* member = e->get_if<Member>();
  if (!member || member->is_bang) return nullptr;
  if (const std::optional<ModuleReference> reference =
          expression_module_reference(scope, *member->object)) {
    module_index = reference->module_index;
    if (const Procedure* let = find_property_let(scope, module_index, member->name)) return let;
  }
  // A variable that shares its name with a module is still the variable.
  if (const std::optional<TypeText> type = object_expression_type(scope, *member->object)) {
    if (const std::optional<size_t> class_module = find_class_module(scope.project, *type)) {
      module_index = *class_module;
      return find_property_let(scope, module_index, member->name);
    }
  }
  return nullptr;
}

// Whether the target is a Property Let whose value parameter takes an object
// as it is (Variant, Object, a class, any type that is no plain value): the
// object is then passed, not Let-coerced through its default member.
bool passes_objects_to_property_let(const TypeScope& scope, const Statement& statement) {
  if (!statement.parsed_target) return false;
  size_t module_index = 0;
  const Procedure* let = property_let_target(scope, *statement.parsed_target, module_index);
  if (!let || let->parameters.empty()) return false;
  const DeclaredType type =
      parameter_declared_type(scope.project.enums, module_index,
                              scope.project.modules[module_index], let->parameters.back());
  return !type ||
         with_target_class(scope.project, module_index, *type) != WithTargetClass::value;
}

TypeFact classify_assignment(const TypeScope& scope, const Statement& statement,
                             bool excel_host) {
  const std::string_view text = *statement.expression;
  const Expression& value = *statement.parsed_expression;
  const std::string_view target = target_text(text);
  // The target, the value and their array shapes type the same nodes.
  InferenceMemo memo;
  const std::optional<TypeText> target_type =
      assignment_target_type(scope, statement, target_name(target), excel_host, memo);
  const bool is_set = first_word_is_set(text);

  TypeText inferred = infer_expression_type(scope, value, excel_host, memo);
  TypeText value_type = inferred;
  if (!is_set && target_type &&
      (is_variant_like_type(*target_type) ||
       with_target_class(scope.project, scope.module_index, *target_type) ==
           WithTargetClass::value)) {
    if (std::optional<TypeText> coerced = expression_value_type(scope, value, excel_host, memo)) {
      value_type = std::move(*coerced);
    }
  }

  // Only Nothing and class instances take another path through a Property Let.
  const bool object_passing_let =
      !is_set && (is_nothing_literal(value) || find_class_module(scope.project, inferred)) &&
      passes_objects_to_property_let(scope, statement);
  Assignment assignment{scope,
                        excel_host,
                        value,
                        target_type,
                        std::move(value_type),
                        std::move(inferred),
                        statement.parsed_target
                            ? expression_array_shape(scope, *statement.parsed_target, memo)
                            : std::nullopt,
                        expression_array_shape(scope, value, memo),
                        is_set,
                        object_passing_let};
  const Status special = assignment.special_status();
  const KindText status = special ? *special : assignment.general_status();

  TypeFact fact;
  fact.module = scope.module().name;
  fact.procedure = scope.procedure.name;
  fact.target = std::string(target);
  fact.target_type = target_type;
  fact.value_type = std::move(assignment.value_type);
  fact.status = status;
  fact.span = statement.span;
  return fact;
}

}  // namespace

namespace {

bool makes_type_fact(const Statement& statement) {
  return statement.kind == StatementKind::kAssignment && statement.expression &&
         statement.parsed_expression;
}

}  // namespace

void collect_type_facts(const AnalyzedProject& project, size_t module_index,
                        const Procedure& procedure, const std::vector<Statement>& statements,
                        bool excel_host, std::vector<TypeFact>& facts) {
  const TypeScope scope{project.index, module_index, procedure};
  for_each_statement(statements, [&](const Statement& statement) {
    if (makes_type_fact(statement)) facts.push_back(classify_assignment(scope, statement, excel_host));
  });
}

size_t count_type_facts(const std::vector<Statement>& statements) {
  size_t count = 0;
  for_each_statement(statements, [&](const Statement& statement) {
    if (makes_type_fact(statement)) ++count;
  });
  return count;
}

std::optional<std::string> type_key(const ProjectIndex& project, size_t module_index,
                                    std::string_view type, bool excel_host) {
  static constexpr std::array<std::string_view, 12> kBuiltin = {
      "byte",   "long",    "date",    "single",  "double",   "string",
      "object", "boolean", "integer", "variant", "longlong", "currency"};
  const TypeText enum_read = normalize_enum_type(project.enums, module_index, type);
  const std::string normal = normalize_type_name(enum_read);
  if (normal == "longptr" || normal.starts_with("string*")) return std::nullopt;
  if (std::find(kBuiltin.begin(), kBuiltin.end(), normal) != kBuiltin.end()) {
    return "builtin:" + normal;
  }
  if (std::optional<size_t> m = resolve_user_type_module(project, module_index, enum_read)) {
    return "udt:" + std::to_string(*m) + ":" + normal;
  }
  if (std::optional<size_t> m = find_class_module(project, enum_read)) {
    return "class:" + std::to_string(*m) + ":" + normal;
  }
  if (excel_host && is_excel_object_type_name(enum_read)) return "host:" + normal;
  return std::nullopt;
}
