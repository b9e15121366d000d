// The project-wide declaration phases before the per-module pass: the name
// conflicts of user types and Enums, and the project's procedure index.

#include <algorithm>

#include "analyze_declarations.h"
#include "identifier.h"

namespace {

// "Public" or "Global", exactly six characters with A to Z folded.
bool is_public_declaration(const Declaration& declaration) {
  return is_public_or_global(declaration.visibility);
}

bool is_type_declaration(const Declaration& declaration) {
  return declaration.kind == DeclarationKind::kUserType ||
         declaration.kind == DeclarationKind::kEnum;
}

void report(std::vector<Diagnostic>& diagnostics, std::string_view code, std::string message,
            const Module& module, const Declaration& declaration) {
  diagnostics.push_back(
      make_diagnostic(code, Severity::Error, std::move(message), module.source_name,
                      declaration.span));
}

// How many Public or Global user types and Enums of the project bear each key.
TextMap<size_t> count_public_types(std::span<const Module> modules) {
  TextMap<size_t> counts;
  for (const Module& module : modules) {
    for (const Declaration& declaration : module.declarations) {
      if (is_type_declaration(declaration) && is_public_declaration(declaration)) {
        ++counts[identifier_key(declaration.name)];
      }
    }
  }
  return counts;
}

size_t count_of(const TextMap<size_t>& counts, std::string_view key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

ProjectLevelNames collect_project_level_names(std::span<const Module> modules,
                                              const std::optional<std::string>& project_name,
                                              const std::vector<std::string>& reference_names) {
  ProjectLevelNames names;
  for (const Module& module : modules) names.by_key[identifier_key(module.name)].push_back(module.name);
  if (project_name) names.by_key[identifier_key(*project_name)].push_back(*project_name);
  for (const std::string& reference : reference_names) {
    names.by_key[identifier_key(reference)].push_back(reference);
  }
  return names;
}

std::optional<std::string> conflicting_project_names(const ProjectLevelNames& names,
                                                     std::string_view key) {
  auto it = names.by_key.find(key);
  if (it == names.by_key.end() || it->second.empty()) return std::nullopt;
  std::vector<std::string_view> sorted(it->second.begin(), it->second.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string joined;
  for (std::string_view name : sorted) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

void check_type_name_conflicts(std::span<const Module> modules, const ProjectLevelNames& names,
                               std::vector<Diagnostic>& diagnostics) {
  const TextMap<size_t> public_types = count_public_types(modules);
  for (const Module& module : modules) {
    // A private user type conflicts with any other type of its module.
    TextMap<size_t> module_types;
    for (const Declaration& declaration : module.declarations) {
      if (is_type_declaration(declaration)) ++module_types[identifier_key(declaration.name)];
    }
    for (const Declaration& declaration : module.declarations) {
      if (declaration.kind != DeclarationKind::kUserType) continue;
      const std::string key = identifier_key(declaration.name);
      const std::string conflict_message =
          "UDT '" + declaration.name +
          "' conflicts with another UDT or Enum name in its visibility scope";
      if (!is_public_declaration(declaration)) {
        if (count_of(module_types, key) > 1) {
          report(diagnostics, "VBA1034", conflict_message, module, declaration);
        }
        continue;
      }
      // The count holds this type itself.
      if (count_of(public_types, key) > 1) {
        report(diagnostics, "VBA1034", conflict_message, module, declaration);
      }
      if (std::optional<std::string> clash = conflicting_project_names(names, key)) {
        report(diagnostics, "VBA1035",
               "Public UDT '" + declaration.name +
                   "' conflicts with project, library, or module name(s): " + *clash,
               module, declaration);
      }
    }
  }
}

void check_enum_name_conflicts(std::span<const Module> modules, const ProjectLevelNames& names,
                               std::vector<Diagnostic>& diagnostics) {
  // Public Enums met so far in project order.
  TextMap<bool> earlier_public_enums;
  for (const Module& module : modules) {
    TextMap<bool> module_public_enums;
    TextMap<bool> module_public_types;
    for (const Declaration& declaration : module.declarations) {
      if (!is_public_declaration(declaration)) continue;
      if (declaration.kind == DeclarationKind::kEnum) {
        module_public_enums.emplace(identifier_key(declaration.name), true);
      } else if (declaration.kind == DeclarationKind::kUserType) {
        module_public_types.emplace(identifier_key(declaration.name), true);
      }
    }
    TextMap<bool> earlier_module_enums;
    for (const Declaration& declaration : module.declarations) {
      if (declaration.kind != DeclarationKind::kEnum) continue;
      std::string key = identifier_key(declaration.name);
      const std::string enum_conflict =
          "Enum '" + declaration.name + "' conflicts with another Enum in its visibility scope";
      if (!is_public_declaration(declaration)) {
        // A Public Enum of the module conflicts wherever it stands, a
        // private one only when it comes first.
        if (module_public_enums.count(key) != 0 || earlier_module_enums.count(key) != 0) {
          report(diagnostics, "VBA1051", enum_conflict, module, declaration);
        }
        if (module_public_types.count(key) != 0) {
          report(diagnostics, "VBA1051",
                 "Private Enum '" + declaration.name +
                     "' conflicts with a public UDT in the same module",
                 module, declaration);
        }
      } else {
        if (earlier_public_enums.count(key) != 0) {
          report(diagnostics, "VBA1051", enum_conflict, module, declaration);
        }
        if (std::optional<std::string> clash = conflicting_project_names(names, key)) {
          report(diagnostics, "VBA1051",
                 "Public Enum '" + declaration.name +
                     "' conflicts with project, library, or module name(s): " + *clash,
                 module, declaration);
        }
        earlier_public_enums.emplace(key, true);
      }
      earlier_module_enums.emplace(std::move(key), true);
    }
  }
}

ProcedureIndex build_procedure_index(std::span<const Module> modules) {
  ProcedureIndex index;
  for (size_t m = 0; m < modules.size(); ++m) {
    const std::vector<Procedure>& procedures = modules[m].procedures;
    for (size_t p = 0; p < procedures.size(); ++p) {
      index.by_key[identifier_key(procedures[p].name)].push_back(ProcedureRef{m, p});
    }
  }
  return index;
}
