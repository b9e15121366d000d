// The Implements checks of one module: whether it may implement interfaces,
// whether each interface is one class module of the project, and whether
// the module provides every Public member of it with the same signature.

#include "base/identifier.h"
#include "types/analyze_declarations.h"

namespace {

// A declared type as VBA reads it: without a type, a parameter or a
// Function's result is a Variant.
std::string_view type_or_variant(const DeclaredType& type) {
  return type ? std::string_view(*type) : std::string_view("Variant");
}

// Whether the project alone decides what a type text names: an intrinsic
// type, or a class, user type or Enum of the project.
bool is_project_decided_type(const ProjectIndex& project, size_t module_index,
                             std::string_view type) {
  return is_intrinsic_type_name(type) ||
         classify_type_objectness(project, module_index, type) != TypeObjectClass::undecided;
}

// Whether two declared types, each read in its own module, may be one type.
// Equal texts (A to Z folded) are; two types the project decides are not
// otherwise. A name of a referenced library may be written in several ways
// that all mean one type ('Range' and 'Excel.Range', a class and its default
// interface, 'Dictionary' and 'Scripting.IDictionary'), and the libraries are
// not read: such a name is taken to match.
struct TypeSide {
  size_t module_index;
  DeclaredType type;
};
bool same_type(const ProjectIndex& project, const TypeSide& a, const TypeSide& b) {
  const std::string_view left = type_or_variant(a.type);
  const std::string_view right = type_or_variant(b.type);
  if (ascii_iequals(left, right)) return true;
  return !is_project_decided_type(project, a.module_index, left) ||
         !is_project_decided_type(project, b.module_index, right);
}

bool is_exactly_public(std::string_view visibility) { return ascii_iequals(visibility, "public"); }

struct InterfaceCheck {
  const ModuleCheckScope& scope;
  size_t interface_index;  // IM
  std::string_view interface_name;  // as written on the Implements line
  std::vector<Diagnostic>& diagnostics;

  const Module& implementer() const { return scope.module; }
  const Module& interface_module() const { return scope.project.modules[interface_index]; }

  void report(KindText code, Severity severity, std::string message,
              const SourceSpan& span) const {
    diagnostics.push_back(make_diagnostic(code, severity, std::move(message),
                                          implementer().source_name, span));
  }

  std::string expected_name(std::string_view member) const {
    return std::string(interface_name) + "_" + std::string(member);
  }

  bool same_type(const DeclaredType& expected, const DeclaredType& actual) const {
    return ::same_type(scope.project, TypeSide{interface_index, expected},
                       TypeSide{scope.module_index, actual});
  }

  // The implementation of the interface procedure `member` matches it.
  bool signature_matches(const Procedure& member, const Procedure& implementation) const {
    const EnumTypeIndex& enums = scope.project.enums;
    if (!ascii_iequals(member.kind, implementation.kind)) return false;
    if (!same_type(procedure_return_type(enums, interface_index, interface_module(), member),
                   procedure_return_type(enums, scope.module_index, implementer(),
                                         implementation))) {
      return false;
    }
    if (member.parameters.size() != implementation.parameters.size()) return false;
    for (size_t i = 0; i < member.parameters.size(); ++i) {
      const Parameter& expected = member.parameters[i];
      const Parameter& actual = implementation.parameters[i];
      if (!same_type(resolved_parameter_type(enums, interface_index, interface_module(), expected),
                     resolved_parameter_type(enums, scope.module_index, implementer(), actual)) ||
          !ascii_iequals(expected.passing, actual.passing) || expected.optional != actual.optional ||
          expected.array != actual.array || expected.param_array != actual.param_array) {
        return false;
      }
    }
    return true;
  }

  void check_procedure_member(const Procedure& member) const {
    const std::string expected = expected_name(member.name);
    const std::string key = identifier_key(expected);
    // An interface property has a Get and a Let or Set of one name: each is
    // implemented by the procedure of its own kind. Another kind of that
    // name stands in only when the module has none of the member's kind.
    std::optional<size_t> found = scope.first_procedure_of_kind(member.kind, key);
    if (!found) found = scope.first_procedure(key);
    if (!found) {
      report("VBA2063", Severity::Error,
             "class '" + implementer().name + "' does not implement interface member '" +
                 expected + "'",
             SourceSpan{});
      return;
    }
    const Procedure& implementation = implementer().procedures[*found];
    if (!signature_matches(member, implementation)) {
      report("VBA2064", Severity::Error,
             "implementation '" + implementation.name +
                 "' has a signature that differs from interface member '" + expected + "'",
             implementation.span);
    }
  }

  void check_data_member(const Declaration& member) const {
    if (member.kind == DeclarationKind::kWithEvents || member.array) {
      report("VBA2065", Severity::Note,
             "interface data member '" + member.name +
                 "' uses a WithEvents or array shape whose accessor contract is not validated",
             member.span);
      return;
    }
    const ProjectIndex& project = scope.project;
    const DeclaredType declared = declaration_declared_type(interface_module(), member);
    std::optional<TypeText> type;
    if (declared) {
      TypeText normalized = normalize_enum_type(project.enums, interface_index, *declared);
      if (!normalized.empty()) type = std::move(normalized);
    }
    const TypeObjectClass objectness =
        type ? classify_type_objectness(project, interface_index, *type)
             : TypeObjectClass::undecided;
    if (objectness == TypeObjectClass::undecided) {
      report("VBA2065", Severity::Note,
             "interface data member '" + member.name +
                 "' has an unresolved property type; accessor mapping is not verified",
             member.span);
      return;
    }

    const std::string expected = expected_name(member.name);
    const std::string key = identifier_key(expected);
    const std::optional<size_t> getter = scope.first_procedure_of_kind("property get", key);
    if (!getter) {
      report("VBA2063", Severity::Error,
             "class '" + implementer().name + "' does not implement interface property getter '" +
                 expected + "'",
             member.span);
      return;
    }
    const Procedure& get = implementer().procedures[*getter];
    if (!same_type(type, procedure_return_type(project.enums, scope.module_index, implementer(),
                                               get))) {
      report("VBA2064", Severity::Error,
             "property getter '" + get.name + "' returns a type that differs from interface member '" +
                 member.name + "'",
             get.span);
    }

    const std::string_view setter_kind =
        objectness == TypeObjectClass::object ? "Property Set" : "Property Let";
    const std::optional<size_t> setter = scope.first_procedure_of_kind(setter_kind, key);
    if (!setter) {
      report("VBA2063", Severity::Error,
             "class '" + implementer().name + "' does not implement interface property setter '" +
                 expected + "' as " + std::string(setter_kind),
             member.span);
      return;
    }
    const Procedure& set = implementer().procedures[*setter];
    if (set.parameters.size() != 1 ||
        !same_type(type, resolved_parameter_type(project.enums, scope.module_index,
                                                 implementer(), set.parameters.front()))) {
      report("VBA2064", Severity::Error,
             "property setter '" + set.name +
                 "' has a value parameter that differs from interface member '" + member.name +
                 "'",
             set.span);
    }
  }

  void check_members() const {
    for (const Procedure& member : interface_module().procedures) {
      if (is_exactly_public(member.visibility)) check_procedure_member(member);
    }
    for (const Declaration& member : interface_module().declarations) {
      const std::string_view kind = member.kind;
      if ((kind == DeclarationKind::kVariable || kind == DeclarationKind::kGlobal ||
           kind == DeclarationKind::kWithEvents) &&
          is_exactly_public(member.visibility)) {
        check_data_member(member);
      }
    }
  }
};

}  // namespace

void check_implements(const ModuleCheckScope& scope, std::vector<Diagnostic>& diagnostics) {
  const Module& module = scope.module;
  if (module.implemented_interfaces.empty()) return;
  if (module.kind && *module.kind == "standard") {
    diagnostics.push_back(make_diagnostic("VBA2060", Severity::Error,
                                          "Implements is valid only in an object module",
                                          module.source_name, SourceSpan{}));
    return;
  }
  TextMap<bool> seen;
  for (const std::string& interface_name : module.implemented_interfaces) {
    std::string key = identifier_key(interface_name);
    if (!seen.emplace(key, true).second) {
      diagnostics.push_back(make_diagnostic(
          "VBA2061", Severity::Error,
          "interface '" + interface_name + "' is implemented more than once",
          module.source_name, SourceSpan{}));
      continue;
    }
    auto warn = [&](std::string message) {
      diagnostics.push_back(make_diagnostic("VBA2062", Severity::Warning, std::move(message),
                                            module.source_name, SourceSpan{}));
    };
    const Positions& named = index_lookup(scope.project.modules_by_unicode_key, key);
    if (named.empty()) {
      warn("interface '" + interface_name +
           "' is not present in source modules; referenced type-library members remain "
           "unresolved");
      continue;
    }
    if (named.size() > 1) {
      warn("interface '" + interface_name + "' matches multiple modules");
      continue;
    }
    const Module& interface_module = scope.project.modules[named.front()];
    if (interface_module.kind &&
        (*interface_module.kind == "form" || *interface_module.kind == "standard")) {
      warn("module '" + interface_module.name +
           "' is not recognized as an interface class module");
      continue;
    }
    InterfaceCheck{scope, named.front(), interface_name, diagnostics}.check_members();
  }
}
