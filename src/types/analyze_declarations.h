#pragma once
// The project declaration checks of the analysis driver: the name conflicts
// of user types and Enums, the project's procedure index, and the pass that
// checks the declarations of one module after another (Implements, events and
// WithEvents variables, Excel handler signatures, default members, name
// conflicts, the global namespace, labels and duplicate procedures, Declare
// statements, and the type, parameter, ReDim and TypeOf checks of the type
// model) and records the module's compile fact.
//
// Every finding is a Diagnostic appended to the run's list; nothing here
// fails. The checks read the modules through the project index and through
// the per-module look-ups below, built once per module, so a project costs
// time linear in its declarations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/identifier.h"
#include "base/options.h"
#include "syntax/compile_variants.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// ---------------------------------------------------------------------------
// Names declared twice
// ---------------------------------------------------------------------------

// Declarations or procedures of one module that share a name, in text order,
// gathered by the compile variants that keep them (compile_variants.h), so
// that "the first earlier one that may compile together with this one" is a
// look at a few groups, however many exclusive alternatives declare the name.
struct PlacedItems {
  struct Group {
    VariantMask variants = 0;
    size_t first = 0;  // ordinals in `items`
    std::optional<size_t> second;
  };
  Positions items;  // positions in the module's list
  std::vector<Group> groups;

  // `variants`: the variants that keep the item's first line.
  void add(size_t item, VariantMask variants);
};
// An item's variants, read from the line of its span.
VariantMask span_variants(const Module& module, const SourceSpan& span);

// The module's declarations for which `keep` holds, by identifier_key of
// their names.
template <class Keep>
TextMap<PlacedItems> placed_declarations(const Module& module, Keep&& keep) {
  TextMap<PlacedItems> placed;
  for (size_t d = 0; d < module.declarations.size(); ++d) {
    const Declaration& declaration = module.declarations[d];
    if (!keep(declaration)) continue;
    placed[identifier_key(declaration.name)].add(d, span_variants(module, declaration.span));
  }
  return placed;
}

// The first of the first `count` items (all of them by default) that may
// compile together with code kept by `variants`: its position in the
// module's list, or absent.
std::optional<size_t> first_compatible_item(const PlacedItems& placed, VariantMask variants,
                                            size_t count = std::numeric_limits<size_t>::max());
// The same among every item but the one with ordinal `ordinal`.
std::optional<size_t> first_compatible_other(const PlacedItems& placed, size_t ordinal,
                                             VariantMask variants);

// The texts joined by ", ", as findings list names and types.
std::string joined_with_commas(std::span<const std::string_view> texts);

// ---------------------------------------------------------------------------
// User-type and Enum name conflicts
// ---------------------------------------------------------------------------

// The names a Public user type or Enum may not take, by identifier_key: the
// modules' names in module order, the project's name, then the referenced
// libraries' names in list order.
struct ProjectLevelNames {
  TextMap<std::vector<std::string>> by_key;
};
ProjectLevelNames collect_project_level_names(std::span<const Module> modules,
                                              const std::optional<std::string>& project_name,
                                              const std::vector<std::string>& reference_names);

// The names of `key` sorted by their bytes, exact repeats dropped, joined by
// ", "; absent when no name has the key.
std::optional<std::string> conflicting_project_names(const ProjectLevelNames& names,
                                                     std::string_view key);

// VBA1034 and VBA1035 for the user types of every module, in module and
// declaration order.
void check_type_name_conflicts(std::span<const Module> modules, const ProjectLevelNames& names,
                               std::vector<Diagnostic>& diagnostics);
// VBA1051 for the Enums of every module: a pair of Enums is reported on the
// later one only.
void check_enum_name_conflicts(std::span<const Module> modules, const ProjectLevelNames& names,
                               std::vector<Diagnostic>& diagnostics);

// ---------------------------------------------------------------------------
// The procedure index
// ---------------------------------------------------------------------------

// Every procedure of the project by identifier_key of its name, in module
// order and then procedure order; what name resolution finds procedures by.
struct ProcedureIndex {
  TextMap<std::vector<ProcedureRef>> by_key;
};
ProcedureIndex build_procedure_index(std::span<const Module> modules);

// ---------------------------------------------------------------------------
// The per-module pass
// ---------------------------------------------------------------------------

// What the pass reads besides the modules.
struct DeclarationPassInputs {
  const AnalyzedProject& project;  // the indexed modules and the project's name
  HostProfile host_profile = HostProfile::Unknown;
  const CompileConstantMap& selected_compile_constants;
  std::string_view input_kind;  // kInputKindExportedText or kInputKindVbaProject
  // One per module, in module order: some conditional-compilation condition
  // of the module stayed undecided.
  std::span<const uint8_t> compile_unknown_flags;
};

// The project fact that holds whether a module's conditional compilation
// stayed undecided ("true" or "false"); of two modules of one name the later
// one's value stays.
std::string conditional_compile_fact_key(std::string_view module_name);

// Runs every declaration check of the module at `module_index`, appending the
// findings in the order of its steps, and writes its compile fact.
void check_module_declarations(const DeclarationPassInputs& inputs, size_t module_index,
                               std::map<std::string, std::string>& project_facts,
                               std::vector<Diagnostic>& diagnostics);

// The names of one module by identifier_key, beside those of the project
// index: every "first procedure or declaration of the module whose name has
// the key ..." of the steps below is a look-up.
struct ModuleKeys {
  // The kind (A to Z folded), a newline, then the key.
  TextMap<size_t> first_procedure_of_kind;
  // "global", "static", "variable", "constant", "with_events" and
  // "enum_member" declarations.
  TextMap<PlacedItems> value_declarations;
  TextMap<PlacedItems> external_declares;
  // Keys of the module's "enum" and "user_type" declarations.
  TextMap<bool> type_names;
};
ModuleKeys collect_module_keys(const Module& module);

// The module under examination.
struct ModuleCheckScope {
  const ProjectIndex& project;
  size_t module_index = 0;
  const Module& module;
  const ModuleKeys& keys;

  std::optional<size_t> first_procedure(std::string_view key) const;
  // The first procedure of the key whose kind is `kind` (A to Z folded).
  std::optional<size_t> first_procedure_of_kind(std::string_view kind, std::string_view key) const;
};

// The steps of the pass, in its order.

// Implements lines: the module may implement, names an interface once, the
// interface is one class of the project and every Public member is there
// with its signature (VBA2060 to VBA2065).
void check_implements(const ModuleCheckScope& scope, std::vector<Diagnostic>& diagnostics);

// Event declarations (VBA2094, VBA2095).
void check_event_declarations(const Module& module, std::vector<Diagnostic>& diagnostics);
// WithEvents variables declared inside procedures (VBA2090), in procedure
// and statement order.
void check_procedure_with_events(const Module& module, std::vector<Diagnostic>& diagnostics);
// Module-level WithEvents variables: the module, the class named, and the
// handlers of its events (VBA2090 to VBA2093).
void check_module_with_events(const ModuleCheckScope& scope, std::vector<Diagnostic>& diagnostics);

// The twelve events of Excel's Application object that a handler answers,
// with the parameter types the handler declares.
struct ExcelApplicationEvent {
  std::string_view name;
  std::vector<std::string_view> parameter_types;
};
const std::array<ExcelApplicationEvent, 12>& excel_application_events();
// A WithEvents declaration whose As type is Excel's Application object, unless
// the project declares something of that name itself.
bool is_excel_application_type(const ProjectIndex& project, const Declaration& declaration);
// With the Excel host: document event procedures (VBA2143) and handlers of
// WithEvents variables of Excel's Application (VBA2144) whose parameters are
// not those the host passes.
void check_excel_event_handlers(const ModuleCheckScope& scope,
                                std::vector<Diagnostic>& diagnostics);

// Default-member markers (VBA2100, VBA2101).
void check_default_members(const Module& module, std::vector<Diagnostic>& diagnostics);
// Procedures and Declares named like the module's variables, constants, Enum
// members or other Declares (VBA2137).
void check_module_name_conflicts(const ModuleCheckScope& scope,
                                 std::vector<Diagnostic>& diagnostics);
// VB_GlobalNameSpace = True (VBA2121).
void check_global_namespace(const Module& module, std::string_view input_kind,
                            std::vector<Diagnostic>& diagnostics);

// The procedures of one module entered so far, by identifier_key of their
// names and then by kind (A to Z folded).
using ProcedureTable = TextMap<std::map<std::string, PlacedItems>>;
// Enters the procedure into the table, or reports it as a duplicate
// (VBA2002; the warning form when the module's compilation stayed
// undecided). Property Get, Let and Set of one name are no duplicates, nor
// are procedures in two alternatives of one undecided #If block.
void check_duplicate_procedure(const Module& module, size_t procedure_index,
                               bool compile_unknown, ProcedureTable& table,
                               std::vector<Diagnostic>& diagnostics);

// Whether the selected constants choose the Win64 target: a constant named
// Win64 (A to Z case ignored) whose value, trimmed, is True or a decimal
// integer other than 0 within 64 bits.
bool is_win64_selected(const CompileConstantMap& selected_compile_constants);
// A Declare without PtrSafe for Win64 (VBA2057) and a Declare of an object
// module that is not Private (VBA2058).
void check_declare_statement(const Module& module, const Declaration& declaration,
                             bool win64_selected, std::vector<Diagnostic>& diagnostics);
