// The per-module declaration pass of the analysis driver and its smaller
// steps: default members, name conflicts with module declarations, the
// global namespace, duplicate procedures and Declare statements.

#include "types/analyze_declarations.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/identifier.h"
#include "container/source.h"
#include "syntax/compile_variants.h"
#include "types/declcheck.h"

namespace {

// Only "public" in any ASCII case counts; "Global" or an empty visibility does not.
bool is_exactly_public(std::string_view visibility) { return ascii_iequals(visibility, "public"); }

// "global", "static", "variable", "constant", "with_events", "enum_member":
// the module declarations a procedure or Declare may not share a name with.
bool is_value_declaration_kind(std::string_view kind) {
  return kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
         kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
         kind == DeclarationKind::kWithEvents || kind == DeclarationKind::kEnumMember;
}

// Property Get, Let and Set: "property " and more, A to Z folded.
bool is_property_kind(std::string_view kind) { return starts_with_ascii_ci(kind, "property "); }

// The kind is lower-cased, then a newline, then the key as given. For example, ("Property Get",
// "x") gives "property get", a newline and "x"; the newline keeps the kind and the key apart.
std::string kind_and_key(std::string_view kind, std::string_view key) {
  std::string text = ascii_lowercase(kind);
  text += '\n';
  text += key;
  return text;
}

std::optional<size_t> lookup(const TextMap<size_t>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The object-module kinds a Declare must be Private in.
bool declare_must_be_private(const std::optional<std::string>& kind) {
  // An absent kind never requires Private, so modules of unknown kind pass.
  return kind && (*kind == "form" || *kind == "class" || *kind == "workbook_document" ||
                  *kind == "class_or_document" || *kind == "worksheet_document");
}

// An optional sign and decimal digits only, the value within 64 bits and not 0.
bool is_nonzero_decimal_integer(std::string_view text) {
  // Accepts "+12" and "-7". Rejects "+", "0", "-0", "12a" and values beyond int64, because
  // from_chars then reports an error or yields 0.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // from_chars takes a leading '-' but no '+'.
  if (text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value != 0;
}

}  // namespace

namespace {

// A list of one name holds at most this many groups; items of further
// variant sets join a group that compiles with everything, so an adversarial
// unit costs findings, not time.
constexpr size_t kMaxVariantGroups = 64;

}  // namespace

// Appends the item and files its ordinal under the group with exactly the same mask. The first
// item of a mask becomes that group's first and the second becomes its second; later ones are kept
// only in items. Once 64 groups exist, new items are filed under kEveryVariant. That can create at
// most one further group.
void PlacedItems::add(size_t item, VariantMask variants) {
  const size_t ordinal = items.size();
  items.push_back(item);
  if (groups.size() >= kMaxVariantGroups) variants = kEveryVariant;
  for (Group& group : groups) {
    if (group.variants != variants) continue;
    if (!group.second) group.second = ordinal;
    return;
  }
  groups.push_back(Group{variants, ordinal, std::nullopt});
}

VariantMask span_variants(const Module& module, const SourceSpan& span) {
  return line_variants(module.compile_variants, span.line);
}

// Looks only at groups whose mask overlaps `variants` and whose first ordinal is below `count`.
// Returns the item at the smallest such first ordinal. Only each group's first is compared, so
// count 2 looks at items from the first two add calls and count 0 finds nothing.
std::optional<size_t> first_compatible_item(const PlacedItems& placed, VariantMask variants,
                                            size_t count) {
  std::optional<size_t> first;
  for (const PlacedItems::Group& group : placed.groups) {
    if ((group.variants & variants) == 0 || group.first >= count) continue;
    if (!first || group.first < *first) first = group.first;
  }
  if (!first) return std::nullopt;
  return placed.items[*first];
}

// Works like first_compatible_item but passes over `ordinal`: a group whose first is that ordinal
// offers its second instead, and may offer nothing.
std::optional<size_t> first_compatible_other(const PlacedItems& placed, size_t ordinal,
                                             VariantMask variants) {
  std::optional<size_t> first;
  for (const PlacedItems::Group& group : placed.groups) {
    if ((group.variants & variants) == 0) continue;
    const std::optional<size_t> candidate = group.first != ordinal ? group.first : group.second;
    if (candidate && (!first || *candidate < *first)) first = candidate;
  }
  if (!first) return std::nullopt;
  return placed.items[*first];
}

std::string joined_with_commas(std::span<const std::string_view> texts) {
  std::string joined;
  for (std::string_view text : texts) {
    if (!joined.empty()) joined += ", ";
    joined += text;
  }
  return joined;
}

// Module "Sheet1" gives "module:Sheet1:conditional_compile_unknown".
std::string conditional_compile_fact_key(std::string_view module_name) {
  return "module:" + std::string(module_name) + ":conditional_compile_unknown";
}

ModuleKeys collect_module_keys(const Module& module) {
  ModuleKeys keys;
  for (size_t p = 0; p < module.procedures.size(); ++p) {
    const Procedure& procedure = module.procedures[p];
    // emplace keeps the first procedure for each kind and name, so later procedures of the same
    // kind and name leave the entry unchanged.
    keys.first_procedure_of_kind.emplace(
        kind_and_key(procedure.kind, identifier_key(procedure.name)), p);
  }
  keys.value_declarations = placed_declarations(module, [](const Declaration& declaration) {
    return is_value_declaration_kind(declaration.kind);
  });
  keys.external_declares = placed_declarations(module, [](const Declaration& declaration) {
    return declaration.kind == DeclarationKind::kExternalDeclare;
  });
  for (const Declaration& declaration : module.declarations) {
    if (declaration.kind == DeclarationKind::kEnum ||
        declaration.kind == DeclarationKind::kUserType) {
      // Enum and user-type names are collected by key; their value is always true.
      keys.type_names.emplace(identifier_key(declaration.name), true);
    }
  }
  return keys;
}

// Reads the project-wide index for this module, not this module's keys, and returns the first
// position stored for the key.
std::optional<size_t> ModuleCheckScope::first_procedure(std::string_view key) const {
  const Positions& named = index_lookup(project.names[module_index].procedures_by_unicode_key, key);
  if (named.empty()) return std::nullopt;
  return named.front();
}

std::optional<size_t> ModuleCheckScope::first_procedure_of_kind(std::string_view kind,
                                                                std::string_view key) const {
  return lookup(keys.first_procedure_of_kind, kind_and_key(kind, key));
}

// Collects the procedures whose automation member id is 0 and reports the marker in a module that
// is not an object module. It then reports a marked procedure that is not Public, and more than
// one marked name.
void check_default_members(const Module& module, std::vector<Diagnostic>& diagnostics) {
  std::vector<const Procedure*> marked;
  for (const Procedure& procedure : module.procedures) {
    if (procedure.automation_member_id && *procedure.automation_member_id == 0) {
      marked.push_back(&procedure);
    }
  }
  if (marked.empty()) return;
  auto report = [&](KindText code, Severity severity, std::string message,
                    const Procedure& procedure) {
    diagnostics.push_back(
        make_diagnostic(code, severity, std::move(message), module.source_name, procedure.span));
  };
  // An absent module kind gives a warning and a known non-object kind gives an error; either is
  // reported once, at the first marked procedure.
  if (!is_object_module_kind(module.kind)) {
    report("VBA2100", module.kind ? Severity::Error : Severity::Warning,
           "VB_UserMemId = 0 is a default-member marker for an object module; the containing "
           "module kind is not confirmed as an object module",
           *marked.front());
  }
  // The member id is the Property Get's (or the Function's) when the name
  // has one; a Let or Set beside it may have any visibility.
  TextMap<bool> marked_getters;
  for (const Procedure* procedure : marked) {
    if (is_function_like_kind(procedure->kind)) {
      marked_getters.emplace(identifier_key(procedure->name), true);
    }
  }
  TextMap<bool> marked_names;
  // A Let or Set is exempt from the Public rule only when a marked function-like procedure has the
  // same name.
  for (const Procedure* procedure : marked) {
    const bool beside_getter = !is_function_like_kind(procedure->kind) &&
                               marked_getters.contains(identifier_key(procedure->name));
    if (!beside_getter && !is_exactly_public(procedure->visibility)) {
      report("VBA2100", Severity::Error,
             "default member '" + procedure->name + "' must be Public", *procedure);
    }
    // Keys are collected after the visibility check, so a Get and a Let of one property add a
    // single name.
    marked_names.emplace(identifier_key(procedure->name), true);
  }
  // The accessors of one property share its name and count once.
  if (marked_names.size() > 1) {
    // marked[1] is the second marked procedure in module order, which may share its name with the
    // first.
    report("VBA2101", Severity::Error,
           "a class module exposes multiple members marked with VB_UserMemId = 0", *marked[1]);
  }
}

void check_module_name_conflicts(const ModuleCheckScope& scope,
                                 std::vector<Diagnostic>& diagnostics) {
  const Module& module = scope.module;
  const ModuleKeys& keys = scope.keys;
  auto report = [&](std::string message, const SourceSpan& span) {
    diagnostics.push_back(make_diagnostic("VBA2137", Severity::Error, std::move(message),
                                          module.source_name, span));
  };
  // The first declaration of the key among `placed` that may compile
  // together with the code at `self`.
  auto first_of = [&](const TextMap<PlacedItems>& placed, std::string_view key, VariantMask self,
                      size_t count = std::numeric_limits<size_t>::max()) -> std::optional<size_t> {
    auto it = placed.find(key);
    if (it == placed.end()) return std::nullopt;
    return first_compatible_item(it->second, self, count);
  };
  // Property accessors are left to the accessor checks.
  for (const Procedure& procedure : module.procedures) {
    if (is_property_kind(procedure.kind)) continue;
    const std::string key = identifier_key(procedure.name);
    const VariantMask self = span_variants(module, procedure.span);
    std::optional<size_t> first = first_of(keys.value_declarations, key, self);
    const std::optional<size_t> declare = first_of(keys.external_declares, key, self);
    // Both maps hold indices into module.declarations, so the smaller index is the one earlier in
    // the module.
    if (declare && (!first || *declare < *first)) first = declare;
    if (first) {
      report("procedure '" + procedure.name + "' conflicts with module declaration '" +
                 module.declarations[*first].name + "'",
             procedure.span);
    }
  }
  // The Declares of each key met so far.
  TextMap<size_t> earlier_declares;
  for (const Declaration& declare : module.declarations) {
    if (declare.kind != DeclarationKind::kExternalDeclare) continue;
    const std::string key = identifier_key(declare.name);
    const VariantMask self = span_variants(module, declare.span);
    if (const std::optional<size_t> value = first_of(keys.value_declarations, key, self)) {
      report("external procedure '" + declare.name + "' conflicts with module declaration '" +
                 module.declarations[*value].name + "'",
             declare.span);
    }
    // `earlier` counts the Declares of this key walked so far. Used as count, it limits the search
    // to ordinals below it, so a key's first Declare (count 0) never reports a duplicate.
    size_t& earlier = earlier_declares[key];
    if (first_of(keys.external_declares, key, self, earlier)) {
      report("external procedure '" + declare.name + "' is declared more than once",
             declare.span);
    }
    ++earlier;
  }
}

void check_global_namespace(const Module& module, std::string_view input_kind,
                            std::vector<Diagnostic>& diagnostics) {
  // Only the exact value kAttributeTrue triggers the check, and the finding has an empty span.
  if (module.global_namespace != kAttributeTrue) return;
  diagnostics.push_back(make_diagnostic(
      "VBA2121", input_kind == kInputKindVbaProject ? Severity::Error : Severity::Warning,
      "module '" + module.name +
          "' sets VB_GlobalNameSpace=True; this is invalid in a VBA source project, while "
          "referenced library-project namespaces are not included in this analysis",
      module.source_name, SourceSpan{}));
}

void check_duplicate_procedure(const Module& module, size_t procedure_index,
                               bool compile_unknown, ProcedureTable& table,
                               std::vector<Diagnostic>& diagnostics) {
  const Procedure& procedure = module.procedures[procedure_index];
  // The table is keyed by procedure name key, then by lower-cased kind.
  std::map<std::string, PlacedItems>& by_kind = table[identifier_key(procedure.name)];
  std::string kind = ascii_lowercase(procedure.kind);
  // A Property Get, Let or Set conflicts with an earlier procedure of its
  // own kind or with one that is no property accessor; any other procedure
  // with every earlier one. Of the earlier procedures that may compile
  // together with this one, the first in the module is named.
  const bool accessor = is_property_kind(kind);
  std::optional<size_t> conflict;
  for (const auto& [earlier_kind, earlier] : by_kind) {
    // A Get after a Let of the same name passes. A Get after a Get, a Sub after a Get, or any pair
    // of non-accessors conflicts when their variant masks overlap.
    if (accessor && is_property_kind(earlier_kind) && earlier_kind != kind) continue;
    const std::optional<size_t> found =
        first_compatible_item(earlier, span_variants(module, procedure.span));
    if (found && (!conflict || *found < *conflict)) conflict = found;
  }
  // Only a procedure without a conflict is added, so a third copy is again compared with the
  // first, not with the second.
  if (!conflict) {
    by_kind[std::move(kind)].add(procedure_index, span_variants(module, procedure.span));
    return;
  }
  // The message names the line of the earliest compatible earlier procedure.
  const std::string line = std::to_string(module.procedures[*conflict].span.line);
  diagnostics.push_back(make_diagnostic(
      "VBA2002", compile_unknown ? Severity::Warning : Severity::Error,
      compile_unknown ? "procedure '" + procedure.name +
                            "' may be duplicated across unresolved conditional-compilation "
                            "branches (first declaration at line " +
                            line + ")"
                      : "duplicate procedure '" + procedure.name +
                            "' (first declaration at line " + line + ")",
      module.source_name, procedure.span));
}

bool is_win64_selected(const CompileConstantMap& selected_compile_constants) {
  for (const auto& [name, value] : selected_compile_constants) {
    // The length test skips names that cannot be "win64" before lower-casing them.
    if (name.size() != 5 || ascii_lowercase(name) != "win64") continue;
    const std::string_view text = trim_unicode_whitespace(value);
    // After trimming, "True" in any case or a nonzero decimal such as "-1" selects Win64; "0",
    // "False" and an empty value do not.
    if ((text.size() == 4 && ascii_iequals(text, "true")) || is_nonzero_decimal_integer(text)) {
      return true;
    }
  }
  return false;
}

void check_declare_statement(const Module& module, const Declaration& declaration,
                             bool win64_selected, std::vector<Diagnostic>& diagnostics) {
  // Without Win64 selected, a Declare lacking PtrSafe is not reported.
  if (win64_selected && !declaration.ptr_safe) {
    diagnostics.push_back(make_diagnostic(
        "VBA2057", Severity::Error,
        "Declare '" + declaration.name + "' is missing PtrSafe for the selected Win64 target",
        module.source_name, declaration.span));
  }
  // The visibility must be exactly "private" in any ASCII case; an empty visibility is reported
  // too.
  if (declare_must_be_private(module.kind) && !ascii_iequals(declaration.visibility, "private")) {
    diagnostics.push_back(make_diagnostic(
        "VBA2058", Severity::Error,
        "external Declare '" + declaration.name + "' in an object module must be Private",
        module.source_name, declaration.span));
  }
}

void check_module_declarations(const DeclarationPassInputs& inputs, size_t module_index,
                               std::map<std::string, std::string>& project_facts,
                               std::vector<Diagnostic>& diagnostics) {
  const ProjectIndex& project = inputs.project.index;
  const Module& module = project.modules[module_index];
  // The keys are built once here and shared through scope by the name-conflict and other scope
  // checks.
  const ModuleKeys keys = collect_module_keys(module);
  const ModuleCheckScope scope{project, module_index, module, keys};
  const bool compile_unknown =
      conditional_compile_unknown(inputs.compile_unknown_flags, module_index);
  const HostProfile host = inputs.host_profile;
  const std::string_view source = module.source_name;
  // Types of module declarations, parameters and results are checked
  // without a procedure, even where one is at hand.
  const DeclaredTypeCheckContext module_types{project, module_index, nullptr, host};
  auto check_parameter_types = [&](std::span<const Parameter> parameters,
                                   const DeclaredTypeCheckContext& context) {
    for (const Parameter& parameter : parameters) {
      if (parameter.type) {
        check_declared_type(context, *parameter.type, parameter.span, diagnostics);
      }
    }
  };

  // Implements lines, events and WithEvents variables, RaiseEvent.
  check_implements(scope, diagnostics);
  check_event_declarations(module, diagnostics);
  check_procedure_with_events(module, diagnostics);
  check_module_with_events(scope, diagnostics);
  for (const Procedure& procedure : module.procedures) {
    check_raise_event_statements(project, module_index, procedure.statements, diagnostics);
  }

  // Handler signatures the Excel host calls, default members, property
  // accessors, names shared with module declarations, the global namespace.
  if (host == HostProfile::Excel) check_excel_event_handlers(scope, diagnostics);
  check_default_members(module, diagnostics);
  check_property_accessors(project, module_index, diagnostics);
  check_module_name_conflicts(scope, diagnostics);
  check_global_namespace(module, inputs.input_kind, diagnostics);

  // Set to the module's own predeclared instance.
  if (module.predeclared_id == kAttributeTrue && is_object_module_kind(module.kind)) {
    for (const Procedure& procedure : module.procedures) {
      check_predeclared_set_targets(module, procedure.statements, diagnostics);
    }
  }

  // Labels and duplicate procedures, procedure by procedure.
  {
    // A single table serves the whole module, so each procedure is compared only with earlier
    // procedures of this module.
    ProcedureTable procedures;
    for (size_t p = 0; p < module.procedures.size(); ++p) {
      const std::vector<Statement>& statements = module.procedures[p].statements;
      // Labels are collected fresh for each procedure, so the same label in two procedures does
      // not clash.
      LabelMap labels;
      check_label_declarations(statements, labels, diagnostics, source, compile_unknown);
      // References are checked against the labels gathered on the line above, so declarations must
      // be collected first.
      check_label_references(statements, label_key_set(labels), diagnostics, source);
      check_duplicate_procedure(module, p, compile_unknown, procedures, diagnostics);
    }
  }

  // Declared types of the module's declarations.
  for (const Declaration& declaration : module.declarations) {
    if (declaration.type) {
      check_declared_type(module_types, *declaration.type, declaration.span, diagnostics);
    }
  }

  // Each procedure's parameters, Optional defaults, ReDim and Erase targets,
  // TypeOf and Is operands, local and parameter types and result type.
  const bool excel_host = host == HostProfile::Excel;
  for (const Procedure& procedure : module.procedures) {
    const std::string kind = ascii_lowercase(procedure.kind);
    const std::vector<Statement>& statements = procedure.statements;
    check_parameter_list(procedure.name, procedure.parameters, source,
                         kind == "property let" || kind == "property set",
                         kind == "function" || kind == "property get", diagnostics);
    check_optional_defaults(ParameterCheckContext{project, module_index, &procedure,
                                                  procedure.parameters, excel_host},
                            procedure.name, diagnostics);
    check_deftype_optional_parameters(module, procedure.name, procedure.parameters, source,
                                      diagnostics);
    check_redim_targets(project, module_index, procedure, statements, diagnostics);
    check_type_tests(inputs.project, module_index, procedure, host, statements, diagnostics);
    {
      // ReDim memory lives for one procedure, so Preserve checks do not carry over between
      // procedures.
      ReDimMemory memory;
      check_redim_preserve(project, module_index, procedure, statements, memory, diagnostics);
    }
    check_local_declared_types(DeclaredTypeCheckContext{project, module_index, &procedure, host},
                               statements, diagnostics);
    check_parameter_types(procedure.parameters, module_types);
    if (procedure.return_type) {
      check_declared_type(module_types, *procedure.return_type, procedure.span, diagnostics);
    }
  }

  // Events and Declares: their parameters, then the Declare checks.
  const bool win64 = is_win64_selected(inputs.selected_compile_constants);
  for (const Declaration& declaration : module.declarations) {
    const bool declare = declaration.kind == DeclarationKind::kExternalDeclare;
    if (!declare && declaration.kind != DeclarationKind::kEvent) continue;
    check_parameter_list(declaration.name, declaration.parameters, source, false, false,
                         diagnostics);
    check_optional_defaults(ParameterCheckContext{project, module_index, nullptr,
                                                  declaration.parameters, excel_host},
                            declaration.name, diagnostics);
    check_deftype_optional_parameters(module, declaration.name, declaration.parameters, source,
                                      diagnostics);
    // A Declare's parameters may be As Any.
    DeclaredTypeCheckContext parameter_types = module_types;
    // Only Declares allow As Any parameters; Events keep the module context with this flag false.
    parameter_types.declare_parameter = declare;
    check_parameter_types(declaration.parameters, parameter_types);
    if (declare) check_declare_statement(module, declaration, win64, diagnostics);
  }

  // insert_or_assign replaces any value stored earlier for a module of the same name.
  project_facts.insert_or_assign(conditional_compile_fact_key(module.name),
                                 compile_unknown ? "true" : "false");
}
