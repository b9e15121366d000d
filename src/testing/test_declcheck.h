#pragma once
// Test helper for the declaration checks: findings rendered one per line,
// and the procedures of a small analysed project found by name. Included
// only by tests.

#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/identifier.h"
#include "testing/test_project.h"
#include "types/declcheck.h"

namespace test_declcheck {

// "CODE severity: message" per diagnostic, in order.
inline std::vector<std::string> describe(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) {
    out.push_back(d.code + " " + std::string(severity_text(d.severity)) + ": " + d.message);
  }
  return out;
}

// The names joined by ", ".
inline std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}

// The first procedure of module `m` with this name as written; the empty
// procedure when there is none.
inline const Procedure& procedure_named(const test_project::Project& project, size_t m,
                                        std::string_view name) {
  for (const Procedure& procedure : project.modules.at(m).procedures) {
    if (procedure.name == name) return procedure;
  }
  return empty_procedure();
}

// The parameter checks of one list, as the driver runs them for a
// procedure (owner given) or for a Declare or Event (owner null).
inline void run_parameter_checks(const ProjectIndex& project, size_t m, HostProfile host,
                                 std::string_view owner_name, std::span<const Parameter> parameters,
                                 const Procedure* owner, std::vector<Diagnostic>& diagnostics) {
  const Module& module = project.modules[m];
  const bool setter = owner != nullptr && (ascii_iequals(owner->kind, "property let") ||
                                           ascii_iequals(owner->kind, "property set"));
  const bool result = owner != nullptr && (ascii_iequals(owner->kind, "function") ||
                                           ascii_iequals(owner->kind, "property get"));
  check_parameter_list(owner_name, parameters, module.source_name, setter, result, diagnostics);
  const ParameterCheckContext context{project, m, owner, parameters, host == HostProfile::Excel};
  check_optional_defaults(context, owner_name, diagnostics);
  check_deftype_optional_parameters(module, owner_name, parameters, module.source_name,
                                    diagnostics);
}

// Every check of this concern over every module, in the order of the
// driver's per-module declaration pass (its own checks between them left
// out, except the Excel document event signatures, VBA2143).
// `compile_unknown` holds a flag per module whose conditional compilation
// stayed undecided (none when empty).
inline std::vector<Diagnostic> run_declaration_checks(
    const ProjectIndex& project, HostProfile host, const std::vector<bool>& compile_unknown = {}) {
  std::vector<Diagnostic> diagnostics;
  for (size_t m = 0; m < project.modules.size(); ++m) {
    const Module& module = project.modules[m];
    const bool undecided = m < compile_unknown.size() && compile_unknown[m];
    for (const Procedure& procedure : module.procedures) {
      check_raise_event_statements(project, m, procedure.statements, diagnostics);
    }
    if (host == HostProfile::Excel) {
      for (const Procedure& procedure : module.procedures) {
        EventParameterTypes expected = document_event_parameter_types(module, procedure.name);
        if (!expected || matches_document_event_signature(project, m, procedure, *expected)) {
          continue;
        }
        diagnostics.push_back(make_diagnostic(
            "VBA2143", Severity::Error,
            "Excel document event '" + procedure.name +
                "' does not match the supported Sub parameter signature (" + joined(*expected) +
                ")",
            module.source_name, procedure.span));
      }
    }
    check_property_accessors(project, m, diagnostics);
    if (module.predeclared_id == kAttributeTrue && is_object_module_kind(module.kind)) {
      for (const Procedure& procedure : module.procedures) {
        check_predeclared_set_targets(module, procedure.statements, diagnostics);
      }
    }
    for (const Procedure& procedure : module.procedures) {
      LabelMap labels;
      check_label_declarations(procedure.statements, labels, diagnostics, module.source_name,
                               undecided);
      check_label_references(procedure.statements, label_key_set(labels), diagnostics,
                             module.source_name);
    }
    const DeclaredTypeCheckContext module_level{project, m, nullptr, host};
    for (const Declaration& declaration : module.declarations) {
      if (declaration.type) {
        check_declared_type(module_level, *declaration.type, declaration.span, diagnostics);
      }
    }
    for (const Procedure& procedure : module.procedures) {
      run_parameter_checks(project, m, host, procedure.name, procedure.parameters, &procedure,
                           diagnostics);
      check_redim_targets(project, m, procedure, procedure.statements, diagnostics);
      check_type_tests(AnalyzedProject{project, std::nullopt}, m, procedure, host,
                       procedure.statements, diagnostics);
      ReDimMemory memory;
      check_redim_preserve(project, m, procedure, procedure.statements, memory, diagnostics);
      check_local_declared_types(DeclaredTypeCheckContext{project, m, &procedure, host},
                                 procedure.statements, diagnostics);
      for (const Parameter& parameter : procedure.parameters) {
        if (parameter.type) {
          check_declared_type(module_level, *parameter.type, parameter.span, diagnostics);
        }
      }
      if (procedure.return_type) {
        check_declared_type(module_level, *procedure.return_type, procedure.span, diagnostics);
      }
    }
    for (const Declaration& declaration : module.declarations) {
      if (declaration.kind != DeclarationKind::kExternalDeclare &&
          declaration.kind != DeclarationKind::kEvent) {
        continue;
      }
      run_parameter_checks(project, m, host, declaration.name, declaration.parameters, nullptr,
                           diagnostics);
      DeclaredTypeCheckContext parameter_level = module_level;
      parameter_level.declare_parameter = declaration.kind == DeclarationKind::kExternalDeclare;
      for (const Parameter& parameter : declaration.parameters) {
        if (parameter.type) {
          check_declared_type(parameter_level, *parameter.type, parameter.span, diagnostics);
        }
      }
    }
  }
  return diagnostics;
}

}  // namespace test_declcheck
