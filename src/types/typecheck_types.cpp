// Type texts, type-declaration characters, DefType rules and the declared
// types of parameters, declarations and procedure results.

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "container/source.h"
#include "syntax/lexer.h"
#include "types/typecheck.h"

namespace {

// The implicit type of a name no DefType rule covers, and of every ParamArray parameter.
constexpr std::string_view kVariant = "Variant";
// What a name resolved to an Enum type reads as.
constexpr std::string_view kLong = "Long";

}  // namespace

// Visibility words are compared ignoring ASCII case; anything other than Public or Global, such as
// Private or Dim, gives false.
bool is_public_or_global(std::string_view visibility) {
  return ascii_iequals(visibility, "public") || ascii_iequals(visibility, "global");
}

// Only Function and Property Get, ignoring case, have a result; Property Let, Property Set and Sub
// do not.
bool is_function_like_kind(std::string_view kind) {
  return ascii_iequals(kind, "function") || ascii_iequals(kind, "property get");
}

// Only spaces and tabs are dropped inside the text; Unicode whitespace counts only at the ends,
// and only A to Z are lowercased, so other bytes are kept as written.
std::string normalize_type_name(std::string_view text) {
  std::string out;
  std::string_view trimmed = trim_unicode_whitespace(text);
  out.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return out;
}

// A String * text counts only when fixed_length_size_error accepts it, which covers both valid
// literal sizes and constant names. Everything else must equal one of the listed names after
// trimming and lowercasing, so inner spaces ("Long Long") never match.
bool is_intrinsic_type_name(std::string_view text) {
  if (!fixed_length_size_error(text)) {
    std::string compact = without_whitespace_lowered(text);
    if (compact.size() > 6 && compact.compare(0, 7, "string*") == 0) return true;
  }
  // The fifteen intrinsic names in lowercase, compared against the trimmed, lowercased text.
  static constexpr std::array<std::string_view, 15> kNames = {
      "byte",   "long",    "date",    "error",   "single",  "double",  "string", "object",
      "variant", "boolean", "integer", "longptr", "decimal", "longlong", "currency"};
  return std::find(kNames.begin(), kNames.end(),
                   ascii_lowercase_view(trim_unicode_whitespace(text)).view()) != kNames.end();
}

// Only the last character is examined, so "total&" gives Long and an empty or untyped name gives
// none.
DeclaredType suffix_type(std::string_view name) {
  if (name.empty()) return std::nullopt;
  switch (name.back()) {
    case '!': return TypeText("Single");
    case '#': return TypeText("Double");
    case '$': return TypeText("String");
    case '%': return TypeText("Integer");
    case '&': return TypeText("Long");
    case '@': return TypeText("Currency");
    case '^': return TypeText("LongLong");
    default: return std::nullopt;
  }
}

namespace {

// The type a valid DefType rule gives the name; absent without one.
std::optional<KindText> deftype_rule_type(const ImplicitTypeRules& rules, std::string_view name) {
  // A universal rule covers every name before any initial is looked up.
  if (rules.universal) return rules.universal;
  if (name.empty()) return std::nullopt;
  char initial = name.front();
  // Lowercase initials are raised to match the uppercase keys, while other characters such as '_'
  // are looked up unchanged and so find no letter rule.
  if (initial >= 'a' && initial <= 'z') initial = static_cast<char>(initial - 32);
  auto it = rules.by_initial.find(std::string(1, initial));
  if (it == rules.by_initial.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Rules marked invalid give no type at all, even for a name a rule would cover.
DeclaredType deftype_type_for_name(const ImplicitTypeRules& rules, std::string_view name) {
  if (!rules.valid) return std::nullopt;
  if (std::optional<KindText> type = deftype_rule_type(rules, name)) return TypeText(*type);
  return std::nullopt;
}

// Keys by the ASCII identifier key of the Enum name. Because modules are visited in ascending
// order and a repeat in the same module is skipped, each entry's module list stays sorted and free
// of duplicates, which binary_search in normalize_enum_type needs. Private Enums still join the
// module list; only Public or Global ones fill the first two distinct public module slots.
EnumTypeIndex build_enum_type_index(std::span<const Module> modules) {
  EnumTypeIndex index;
  for (size_t m = 0; m < modules.size(); ++m) {
    for (const Declaration& declaration : modules[m].declarations) {
      if (declaration.kind != DeclarationKind::kEnum) continue;
      EnumTypeIndex::Entry& entry = index.by_key[ascii_identifier_key(declaration.name)];
      if (entry.modules.empty() || entry.modules.back() != m) entry.modules.push_back(m);
      if (!is_public_or_global(declaration.visibility)) continue;
      if (!entry.first_public) {
        entry.first_public = m;
      } else if (*entry.first_public != m && !entry.second_public) {
        entry.second_public = m;
      }
    }
  }
  return index;
}

TypeText normalize_enum_type(const EnumTypeIndex& enums, size_t module_index,
                             std::string_view text) {
  auto it = enums.by_key.find(ascii_identifier_key_view(text).view());
  // An Enum named LongPtr or LongLong stands in for the type where VBA lacks
  // it; where VBA has the type, such an Enum cannot be declared. With both
  // sides of an undecided #If kept, the type is what the code means.
  if (it != enums.by_key.end() && !is_intrinsic_type_name(text)) {
    const EnumTypeIndex::Entry& entry = it->second;
    // An Enum of any visibility declared in the current module makes the name Long.
    if (std::binary_search(entry.modules.begin(), entry.modules.end(), module_index)) {
      return TypeText(kLong);
    }
    // A Public Enum of another module: one of the first two distinct public
    // modules is not the current one whenever such a module exists.
    if ((entry.first_public && *entry.first_public != module_index) ||
        (entry.second_public && *entry.second_public != module_index)) {
      return TypeText(kLong);
    }
  }
  // Unmatched names, intrinsic names and names covered only by another module's Private Enum come
  // back as written, case included.
  return TypeText(text);
}

// With valid rules an uncovered name is Variant; with invalid rules there is no implicit type.
std::optional<KindText> implicit_rule_type(const Module& module, std::string_view name) {
  if (!module.implicit_type_rules.valid) return std::nullopt;
  return deftype_rule_type(module.implicit_type_rules, name).value_or(KindText(kVariant));
}

// A type character beats any DefType rule.
DeclaredType implicit_name_type(const Module& module, std::string_view name) {
  if (auto typed = suffix_type(name)) return typed;
  if (std::optional<KindText> type = implicit_rule_type(module, name)) return TypeText(*type);
  return std::nullopt;
}

// A written type passes through the Enum index; an implicit type from a type character or DefType
// rule is returned as it is.
DeclaredType parameter_declared_type(const EnumTypeIndex& enums, size_t module_index,
                                     const Module& module, const Parameter& parameter) {
  if (parameter.type) return normalize_enum_type(enums, module_index, *parameter.type);
  return implicit_name_type(module, parameter.name);
}

// Unlike parameter_declared_type, an implicit type also passes through the Enum index.
DeclaredType resolved_parameter_type(const EnumTypeIndex& enums, size_t module_index,
                                     const Module& module, const Parameter& parameter) {
  DeclaredType type = parameter_declared_type(enums, module_index, module, parameter);
  if (type) return normalize_enum_type(enums, module_index, *type);
  return type;
}

// A field without a written type has no type, even with a type character. A written type is
// returned as written, with no Enum reading, and a constant gets only a type-character type, never
// a DefType one.
DeclaredType declaration_declared_type(const Module& module, const Declaration& declaration) {
  if (declaration.kind == DeclarationKind::kField && !declaration.type) return std::nullopt;
  if (declaration.type) return *declaration.type;
  if (auto typed = suffix_type(declaration.name)) return typed;
  if (declaration.kind == DeclarationKind::kConstant) return std::nullopt;
  return implicit_name_type(module, declaration.name);
}

// A written return type is used for any kind. Without one, only function-like kinds take the
// implicit type of the procedure's name, and whichever type results is then read through the Enum
// index.
DeclaredType procedure_return_type(const EnumTypeIndex& enums, size_t module_index,
                                   const Module& module, const Procedure& procedure) {
  DeclaredType type;
  if (procedure.return_type) {
    type = *procedure.return_type;
  } else if (is_function_like_kind(procedure.kind)) {
    type = implicit_name_type(module, procedure.name);
  }
  if (type) return normalize_enum_type(enums, module_index, *type);
  return type;
}

DeclaredType effective_parameter_type(const EnumTypeIndex& enums, size_t module_index,
                                      const Module& module, const Parameter& parameter) {
  // A ParamArray is always Variant, so its written array type is ignored.
  if (parameter.param_array) return TypeText(kVariant);
  return parameter_declared_type(enums, module_index, module, parameter);
}

DeclaredType effective_declaration_type(const EnumTypeIndex& enums, size_t module_index,
                                        const Module& module, const Declaration& declaration) {
  // Only a written type is read through the Enum index; every other case is the declared type.
  if (declaration.type) return normalize_enum_type(enums, module_index, *declaration.type);
  return declaration_declared_type(module, declaration);
}

// Same choice as procedure_return_type, except that an implicit type is not passed through the
// Enum index.
DeclaredType effective_return_type(const EnumTypeIndex& enums, size_t module_index,
                                   const Module& module, const Procedure& procedure) {
  if (procedure.return_type) {
    return normalize_enum_type(enums, module_index, *procedure.return_type);
  }
  if (!is_function_like_kind(procedure.kind)) return std::nullopt;
  return implicit_name_type(module, procedure.name);
}
