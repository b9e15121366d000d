// The project-wide declaration phases before the per-module pass: the name
// conflicts of user types and Enums, and the project's procedure index.

#include <algorithm>

#include "base/identifier.h"
#include "types/analyze_declarations.h"

namespace {

// "Public" or "Global", exactly six characters with A to Z folded.
bool is_public_declaration(const Declaration& declaration) {
  return is_public_or_global(declaration.visibility);
}

// User types and Enums are counted together, so a Public UDT and a Public Enum of one key
// conflict.
bool is_type_declaration(const Declaration& declaration) {
  return declaration.kind == DeclarationKind::kUserType ||
         declaration.kind == DeclarationKind::kEnum;
}

// Every finding of this file is an Error placed at the declaration's span.
void report(std::vector<Diagnostic>& diagnostics, KindText code, std::string message,
            const Module& module, const Declaration& declaration) {
  diagnostics.push_back(
      make_diagnostic(code, Severity::Error, std::move(message), module.source_name,
                      declaration.span));
}

// How many Public or Global user types and Enums of the project bear each key.
TextMap<size_t> count_public_types(std::span<const Module> modules) {
  // Counts across all modules, the declaring one included; callers subtract the module's own share
  // by comparing with its placed items.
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

// The Public or Global declarations of one kind.
auto public_of_kind(std::string_view kind) {
  // kind is kept as a view; callers here pass DeclarationKind constants.
  return [kind](const Declaration& declaration) {
    return declaration.kind == kind && is_public_declaration(declaration);
  };
}

// A Public user type or Enum named like a module, the project or a library.
void report_name_clash(std::vector<Diagnostic>& diagnostics, KindText code,
                       std::string_view what, const ProjectLevelNames& names,
                       std::string_view key, const Module& module,
                       const Declaration& declaration) {
  if (std::optional<std::string> clash = conflicting_project_names(names, key)) {
    report(diagnostics, code,
           "Public " + std::string(what) + " '" + declaration.name +
               "' conflicts with project, library, or module name(s): " + *clash,
           module, declaration);
  }
}

// A missing key reads as zero, and unlike operator[] nothing is inserted into the const map.
size_t count_of(const TextMap<size_t>& counts, std::string_view key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

// Groups module names, the optional project name and the reference names by identifier key,
// keeping each original spelling; one key may gather several spellings, and a name listed twice is
// stored twice.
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
  // Sorted and deduplicated so a spelling listed twice, such as a module and a reference both
  // named Utils, appears once.
  std::vector<std::string_view> sorted(it->second.begin(), it->second.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return joined_with_commas(sorted);
}

// Reports user types only; Enums take part as rivals but get their own findings in
// check_enum_name_conflicts. A private UDT is compared with every other type of its module, a
// Public one with the module's Public types and with Public types of any other module.
void check_type_name_conflicts(std::span<const Module> modules, const ProjectLevelNames& names,
                               std::vector<Diagnostic>& diagnostics) {
  const TextMap<size_t> public_types = count_public_types(modules);
  for (const Module& module : modules) {
    // A private user type conflicts with any other type of its module, a
    // public one with the public types of the project; two types in two
    // alternatives of an undecided #If block never compile together.
    TextMap<PlacedItems> module_types = placed_declarations(module, is_type_declaration);
    TextMap<PlacedItems> module_public_types =
        placed_declarations(module, [](const Declaration& declaration) {
          return is_type_declaration(declaration) && is_public_declaration(declaration);
        });
    TextMap<size_t> types_before;
    TextMap<size_t> public_types_before;
    for (const Declaration& declaration : module.declarations) {
      if (!is_type_declaration(declaration)) continue;
      const std::string key = identifier_key(declaration.name);
      const bool is_public = is_public_declaration(declaration);
      // Position among the module's types of this key, Enums included, so the third type named Foo
      // gets 2 and can skip itself.
      const size_t ordinal = types_before[key]++;
      // Counted for Public types only, so it indexes module_public_types.
      const size_t public_ordinal = is_public ? public_types_before[key]++ : 0;
      // Enums still advance the counters before this skip, since module_types also holds them.
      if (declaration.kind != DeclarationKind::kUserType) continue;
      const VariantMask self = span_variants(module, declaration.span);
      const std::string conflict_message =
          "UDT '" + declaration.name +
          "' conflicts with another UDT or Enum name in its visibility scope";
      if (!is_public) {
        if (first_compatible_other(module_types[key], ordinal, self)) {
          report(diagnostics, "VBA1034", conflict_message, module, declaration);
        }
        continue;
      }
      const PlacedItems& same_module = module_public_types[key];
      // More Public types of this key in the project than in this module means another module has
      // one: two Public Foo in the project and one here gives 2 > 1, which is reported whatever
      // the #If alternatives.
      if (count_of(public_types, key) > same_module.items.size() ||
          first_compatible_other(same_module, public_ordinal, self)) {
        report(diagnostics, "VBA1034", conflict_message, module, declaration);
      }
      // Checked for every Public UDT, even one already reported as a conflict.
      report_name_clash(diagnostics, "VBA1035", "UDT", names, key, module, declaration);
    }
  }
}

// Walks modules in order, so a Public Enum is reported when a same-key Public Enum exists in an
// earlier module; the earlier one is not reported for that. Within a module, #If alternatives
// decide as in check_type_name_conflicts.
void check_enum_name_conflicts(std::span<const Module> modules, const ProjectLevelNames& names,
                               std::vector<Diagnostic>& diagnostics) {
  // Public Enums of the modules before the current one, by key.
  TextMap<size_t> earlier_public_enums;
  for (const Module& module : modules) {
    TextMap<PlacedItems> public_enums =
        placed_declarations(module, public_of_kind(DeclarationKind::kEnum));
    TextMap<PlacedItems> public_types =
        placed_declarations(module, public_of_kind(DeclarationKind::kUserType));
    // The module's Enums before the current one, and how many of them are
    // public.
    TextMap<PlacedItems> enums_before;
    TextMap<size_t> public_enums_before;
    for (size_t d = 0; d < module.declarations.size(); ++d) {
      const Declaration& declaration = module.declarations[d];
      if (declaration.kind != DeclarationKind::kEnum) continue;
      const std::string key = identifier_key(declaration.name);
      const VariantMask self = span_variants(module, declaration.span);
      const std::string enum_conflict =
          "Enum '" + declaration.name + "' conflicts with another Enum in its visibility scope";
      if (!is_public_declaration(declaration)) {
        // A Public Enum of the module conflicts wherever it stands, a
        // private one only when it comes first.
        if (first_compatible_item(public_enums[key], self) ||
            first_compatible_item(enums_before[key], self)) {
          report(diagnostics, "VBA1051", enum_conflict, module, declaration);
        }
        // Only Public UDTs of the same module are compared with a private Enum.
        if (first_compatible_item(public_types[key], self)) {
          report(diagnostics, "VBA1051",
                 "Private Enum '" + declaration.name +
                     "' conflicts with a public UDT in the same module",
                 module, declaration);
        }
      } else {
        // Number of Public Enums of this key already met in this module; it is raised only after
        // the checks, so the current Enum is not compared with itself.
        size_t& public_before = public_enums_before[key];
        if (count_of(earlier_public_enums, key) > 0 ||
            first_compatible_item(public_enums[key], self, public_before)) {
          report(diagnostics, "VBA1051", enum_conflict, module, declaration);
        }
        report_name_clash(diagnostics, "VBA1051", "Enum", names, key, module, declaration);
        ++public_before;
      }
      // Every Enum, Public or private, is added after its own checks, so only later ones see it.
      enums_before[key].add(d, self);
    }
    // Added after the whole module, so its Public Enums count only against later modules.
    for (const auto& [key, placed] : public_enums) earlier_public_enums[key] += placed.items.size();
  }
}

// Refs are stored in module then procedure order; a name used in several modules yields several
// refs under one key.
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
