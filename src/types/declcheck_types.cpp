// Declared type names and the sizes of fixed-length Strings.

#include <algorithm>

#include "base/identifier.h"
#include "types/constfold.h"
#include "types/declcheck.h"

namespace {

constexpr int64_t kMaxFixedStringLength = 65526;

void report(std::vector<Diagnostic>& diagnostics, KindText code, Severity severity,
            std::string message, const Module& module, const SourceSpan& span) {
  diagnostics.push_back(
      make_diagnostic(code, severity, std::move(message), module.source_name, span));
}

// The checks of a 'String * NAME' size constant; false when a finding ends
// the check of the type text.
bool check_size_constant(const DeclaredTypeCheckContext& context, std::string_view size_name,
                         const SourceSpan& span, std::vector<Diagnostic>& diagnostics) {
  const ProjectIndex& project = context.project;
  const Module& module = context.module();
  const std::optional<ResolvedConstant> found =
      resolve_size_constant(project, context.module_index, context.procedure, size_name);
  if (!found) {
    report(diagnostics, "VBA1037", Severity::Warning,
           "fixed-length String size '" + std::string(size_name) +
               "' was not resolved to an explicit constant",
           module, span);
    return false;
  }
  const Declaration& constant = *found->declaration;
  const DeclaredType type =
      constant.type ? DeclaredType(*constant.type) : suffix_type(constant.name);
  if (type && ascii_iequals(normalize_enum_type(project.enums, found->module_index, *type),
                            "LongLong")) {
    report(diagnostics, "VBA1038", Severity::Error,
           "fixed-length String size constant '" + constant.name +
               "' has type LongLong, which cannot be implicitly Let-coerced to Long",
           module, span);
    return false;
  }
  // A local Const folds with its procedure's other locals in sight.
  const Procedure* procedure = nullptr;
  if (context.procedure != nullptr && found->module_index == context.module_index &&
      find_local_variable_declaration(TypeScope{project, context.module_index, *context.procedure},
                                      constant.name) == &constant) {
    procedure = context.procedure;
  }
  const std::optional<int64_t> value =
      eval_size_constant(project, found->module_index, procedure, constant);
  if (!value) {
    report(diagnostics, "VBA1039", Severity::Warning,
           "fixed-length String size constant '" + constant.name +
               "' could not be folded to a known integer; its resulting type remains unresolved",
           module, span);
    return true;
  }
  if (*value >= 1 && *value <= kMaxFixedStringLength) return true;
  report(diagnostics, "VBA1036", Severity::Error,
         "fixed-length String size constant '" + constant.name + "' evaluates to " +
             std::to_string(*value) + ", outside the permitted range 1 through 65526",
         module, span);
  return false;
}

// An Enum or user type of the key that module `module_index` sees: its own
// of any visibility, another module's Public or Global one. With
// `declaring_modules`, only those declared in one of these modules count.
bool declares_type_named(const ProjectIndex& project, size_t module_index, std::string_view key,
                         const Positions* declaring_modules = nullptr) {
  for (const DeclarationRef& ref : index_lookup(project.type_declarations_by_unicode_key, key)) {
    if (declaring_modules != nullptr &&
        std::find(declaring_modules->begin(), declaring_modules->end(), ref.module) ==
            declaring_modules->end()) {
      continue;
    }
    if (ref.module == module_index) return true;
    const Declaration& declaration = project.modules[ref.module].declarations[ref.declaration];
    if (is_public_or_global(declaration.visibility)) return true;
  }
  return false;
}

}  // namespace

bool is_known_type_name(const ProjectIndex& project, size_t module_index, std::string_view text,
                        HostProfile host_profile) {
  if (is_intrinsic_type_name(text)) return true;
  if (host_profile == HostProfile::Excel && is_excel_object_type_name(text)) return true;
  const std::string key = identifier_key(text);
  // Enums and user types: the current module's any visibility, Public or
  // Global ones of other modules.
  if (declares_type_named(project, module_index, key)) return true;
  // Object modules by name, the current one included.
  for (size_t m : index_lookup(project.modules_by_unicode_key, key)) {
    if (is_object_module_kind(project.modules[m].kind)) return true;
  }
  // «Module.Type»: an Enum or user type qualified by the name of the
  // project module that declares it, which VBA compiles like the bare name.
  const size_t dot = text.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < text.size()) {
    const Positions& qualifiers = modules_named(project, text.substr(0, dot));
    if (!qualifiers.empty() &&
        declares_type_named(project, module_index, identifier_key(text.substr(dot + 1)),
                            &qualifiers)) {
      return true;
    }
  }
  return false;
}

void check_declared_type(const DeclaredTypeCheckContext& context, std::string_view type_text,
                         const SourceSpan& span, std::vector<Diagnostic>& diagnostics) {
  const Module& module = context.module();
  if (std::optional<std::string> error = fixed_length_size_error(type_text)) {
    report(diagnostics, "VBA1036", Severity::Error, std::move(*error), module, span);
    return;
  }
  if (std::optional<std::string> size_name = fixed_length_size_constant_name(type_text)) {
    if (!check_size_constant(context, *size_name, span, diagnostics)) return;
  }
  const std::string_view name = stripped_type_name(type_text);
  if (is_known_type_name(context.project, context.module_index, name, context.host_profile)) {
    return;
  }
  if (context.declare_parameter && identifier_key(name) == "any") return;
  report(diagnostics, "VBA2003", Severity::Warning,
         "type '" + std::string(name) + "' needs a project declaration or referenced type library",
         module, span);
}

void check_local_declared_types(const DeclaredTypeCheckContext& context,
                                const std::vector<Statement>& statements,
                                std::vector<Diagnostic>& diagnostics) {
  for (const Statement& statement : statements) {
    if (statement.declaration && is_variable_declaration_kind(statement.declaration->kind) &&
        statement.declaration->type) {
      check_declared_type(context, *statement.declaration->type, statement.declaration->span,
                          diagnostics);
    }
    check_local_declared_types(context, statement.children, diagnostics);
  }
}
