#pragma once
// The driver's two Enum phases: the values of every Enum member of the
// project (a first pass in declaration order, then sweeps that retry the
// members still open once the members they name have values), and the
// structural checks of Enum blocks (a Global Enum in a class-like module, a
// member named like a module variable or constant, an initializer naming a
// member not yet declared).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostic.h"
#include "syntax/parser_module.h"
#include "types/constfold.h"
#include "types/typecheck.h"

// The Enums of a project as both phases read them, built once from the
// syntax records: each module's layout, and each member's forward name.
struct ProjectEnums {
  std::vector<EnumLayout> layouts;  // one per module
  // [module][enum in the layout][member]: the forward name of the member's
  // initializer; absent without one or without an initializer.
  std::vector<std::vector<std::vector<std::optional<std::string>>>> forward_names;
  size_t member_count = 0;  // the members of all Enums
  // Every "enum_member" declaration of the project, also those outside any
  // Enum's span (after an Enum without End Enum): the sweep limit counts them.
  size_t member_declarations = 0;
};
ProjectEnums collect_project_enums(const std::vector<Module>& modules,
                                   const ProjectIndex& project);

// What the sweeps did, for measurements.
struct EnumValueStats {
  size_t first_pass_evaluations = 0;
  std::vector<size_t> sweep_visits;       // one entry per sweep run
  std::vector<size_t> sweep_evaluations;  // initializers evaluated again
};

// Stores each member's value in its declaration's enum_value (present when
// resolved) and appends VBA1043, VBA1046 to VBA1049 and VBA2086. The index
// views `modules`, whose enum_value fields it reads as they are written.
void compute_enum_member_values(std::vector<Module>& modules, const ProjectIndex& project,
                                const ProjectEnums& enums, std::vector<Diagnostic>& diagnostics,
                                EnumValueStats* stats = nullptr);

// Appends VBA1050, VBA1044 and VBA1045, module by module and Enum by Enum.
void check_enum_declarations(const std::vector<Module>& modules, const ProjectIndex& project,
                             const ProjectEnums& enums, std::vector<Diagnostic>& diagnostics);
