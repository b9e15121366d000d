// The per-module declaration pass of the analysis driver and its smaller
// steps: default members, name conflicts with module declarations, the
// global namespace, duplicate procedures and Declare statements.

#include "analyze_declarations.h"

#include <charconv>

#include "analyze.h"
#include "identifier.h"
#include "source.h"

namespace {

// Compares the whole text with ASCII case folded, so only the word Public passes; an empty
// visibility string fails.
bool is_exactly_public(std::string_view visibility) { return ascii_iequals(visibility, "public"); }

// "global", "static", "variable", "constant", "with_events", "enum_member":
// the module declarations a procedure or Declare may not share a name with.
bool is_value_declaration_kind(std::string_view kind) {
  // These comparisons are exact and case-sensitive, unlike the property test below, which folds
  // case.
  return kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
         kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
         kind == DeclarationKind::kWithEvents || kind == DeclarationKind::kEnumMember;
}

// Property Get, Let and Set: "property " and more, A to Z folded.
bool is_property_kind(std::string_view kind) { return starts_with_ascii_ci(kind, "property "); }

// Lowercases the kind and keeps the key as given, with a newline between them. For example,
// "Property Get" with key "foo" gives "property get\nfoo", so lookups by kind ignore the case of
// the kind.
std::string kind_and_key(std::string_view kind, std::string_view key) {
  std::string text = ascii_lowercase(kind);
  text += '\n';
  text += key;
  return text;
}

// Turns a map find into an optional index, so callers can compare positions of first declarations.
std::optional<size_t> lookup(const TextMap<size_t>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The object-module kinds a Declare must be Private in.
bool declare_must_be_private(const std::optional<std::string>& kind) {
  // An absent module kind gives false, so a Declare in a module of unknown kind never draws
  // VBA2058.
  return kind && (*kind == "form" || *kind == "class" || *kind == "workbook_document" ||
                  *kind == "class_or_document" || *kind == "worksheet_document");
}

// An optional sign and decimal digits only, the value within 64 bits and not 0.
bool is_nonzero_decimal_integer(std::string_view text) {
  // The first pass checks the shape, with one optional sign and at least one digit, before
  // anything is parsed. For example, "+" and "" fail here, and "1e3" fails at the 'e'.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // from_chars takes a leading '-' but no '+'.
  if (text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  // A value beyond int64, such as twenty nines, sets an error and fails. "+0" and "-0" parse to 0
  // and also fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value != 0;
}

}  // namespace

// The module name is used as given, not case-folded. For example, "Module1" gives
// "module:Module1:conditional_compile_unknown".
std::string conditional_compile_fact_key(std::string_view module_name) {
  return "module:" + std::string(module_name) + ":conditional_compile_unknown";
}

// emplace leaves an existing key untouched, so each map keeps the index of the first procedure or
// declaration with that key. Later duplicates are found by comparing against that index.
ModuleKeys collect_module_keys(const Module& module) {
  ModuleKeys keys;
  for (size_t p = 0; p < module.procedures.size(); ++p) {
    const Procedure& procedure = module.procedures[p];
    std::string key = identifier_key(procedure.name);
    // The kind key is built from key before key is moved into first_procedure on the next line;
    // swapping the two lines would read a moved-from string.
    keys.first_procedure_of_kind.emplace(kind_and_key(procedure.kind, key), p);
    keys.first_procedure.emplace(std::move(key), p);
  }
  for (size_t d = 0; d < module.declarations.size(); ++d) {
    const Declaration& declaration = module.declarations[d];
    const std::string_view kind = declaration.kind;
    if (is_value_declaration_kind(kind)) {
      // Enum and user-type names only mark presence in type_names. Other declaration kinds are not
      // indexed.
      keys.first_value_declaration.emplace(identifier_key(declaration.name), d);
    } else if (kind == DeclarationKind::kExternalDeclare) {
      keys.first_external_declare.emplace(identifier_key(declaration.name), d);
    } else if (kind == DeclarationKind::kEnum || kind == DeclarationKind::kUserType) {
      keys.type_names.emplace(identifier_key(declaration.name), true);
    }
  }
  return keys;
}

// Both lookups read the keys collected once for the module in scope; they return the earliest
// index or nothing.
std::optional<size_t> ModuleCheckScope::first_procedure(std::string_view key) const {
  return lookup(keys.first_procedure, key);
}

std::optional<size_t> ModuleCheckScope::first_procedure_of_kind(std::string_view kind,
                                                                std::string_view key) const {
  return lookup(keys.first_procedure_of_kind, kind_and_key(kind, key));
}

// Marks come from a VB_UserMemId of 0; procedures with no id or any other id are ignored. The
// early return keeps modules with no marks free of work and findings.
void check_default_members(const Module& module, std::vector<Diagnostic>& diagnostics) {
  std::vector<const Procedure*> marked;
  for (const Procedure& procedure : module.procedures) {
    if (procedure.automation_member_id && *procedure.automation_member_id == 0) {
      marked.push_back(&procedure);
    }
  }
  if (marked.empty()) return;
  auto report = [&](std::string_view code, Severity severity, std::string message,
                    const Procedure& procedure) {
    diagnostics.push_back(
        make_diagnostic(code, severity, std::move(message), module.source_name, procedure.span));
  };
  // This finding is given once, on the first marked procedure. It is an Error when the module kind
  // is known but not an object module, and a Warning when the kind is absent.
  if (!is_object_module_kind(module.kind)) {
    report("VBA2100", module.kind ? Severity::Error : Severity::Warning,
           "VB_UserMemId = 0 is a default-member marker for an object module; the containing "
           "module kind is not confirmed as an object module",
           *marked.front());
  }
  TextMap<bool> marked_names;
  for (const Procedure* procedure : marked) {
    // Each marked procedure that is not exactly Public draws its own VBA2100.
    if (!is_exactly_public(procedure->visibility)) {
      report("VBA2100", Severity::Error,
             "default member '" + procedure->name + "' must be Public", *procedure);
    }
    // Keyed by identifier, so a Property Get and Let of one name collapse to one entry.
    marked_names.emplace(identifier_key(procedure->name), true);
  }
  // The accessors of one property share its name and count once.
  if (marked_names.size() > 1) {
    // The finding sits on the second marked procedure, which may be another accessor of the first
    // name. For example, Get Foo, Let Foo and Sub Bar are reported at Let Foo.
    report("VBA2101", Severity::Error,
           "a class module exposes multiple members marked with VB_UserMemId = 0", *marked[1]);
  }
}

// Procedure-to-procedure duplicates are handled in check_duplicate_procedure; here only procedures
// and Declares are checked against value declarations, and Declares against each other.
void check_module_name_conflicts(const ModuleCheckScope& scope,
                                 std::vector<Diagnostic>& diagnostics) {
  const Module& module = scope.module;
  const ModuleKeys& keys = scope.keys;
  auto report = [&](std::string message, const SourceSpan& span) {
    diagnostics.push_back(make_diagnostic("VBA2137", Severity::Error, std::move(message),
                                          module.source_name, span));
  };
  // Property accessors are left to the accessor checks.
  for (const Procedure& procedure : module.procedures) {
    if (is_property_kind(procedure.kind)) continue;
    const std::string key = identifier_key(procedure.name);
    const std::optional<size_t> value = lookup(keys.first_value_declaration, key);
    const std::optional<size_t> declare = lookup(keys.first_external_declare, key);
    std::optional<size_t> first = value;
    // When the name matches both a value declaration and a Declare, the message names whichever
    // comes first in module.declarations. Each procedure gets at most one report.
    if (declare && (!first || *declare < *first)) first = declare;
    if (first) {
      report("procedure '" + procedure.name + "' conflicts with module declaration '" +
                 module.declarations[*first].name + "'",
             procedure.span);
    }
  }
  for (size_t d = 0; d < module.declarations.size(); ++d) {
    const Declaration& declare = module.declarations[d];
    if (declare.kind != DeclarationKind::kExternalDeclare) continue;
    const std::string key = identifier_key(declare.name);
    // One Declare can draw two findings: one for a value declaration of its name and one for being
    // a repeat.
    if (const std::optional<size_t> value = lookup(keys.first_value_declaration, key)) {
      report("external procedure '" + declare.name + "' conflicts with module declaration '" +
                 module.declarations[*value].name + "'",
             declare.span);
    }
    const std::optional<size_t> first_declare = lookup(keys.first_external_declare, key);
    // Only the second and later Declares of a key are reported; the first one has *first_declare
    // equal to d.
    if (first_declare && *first_declare < d) {
      report("external procedure '" + declare.name + "' is declared more than once",
             declare.span);
    }
  }
}

void check_global_namespace(const Module& module, std::string_view input_kind,
                            std::vector<Diagnostic>& diagnostics) {
  // Only the exact kAttributeTrue value triggers the finding. The empty SourceSpan marks a
  // module-level attribute with no statement position.
  if (module.global_namespace != kAttributeTrue) return;
  diagnostics.push_back(make_diagnostic(
      "VBA2121", input_kind == kInputKindVbaProject ? Severity::Error : Severity::Warning,
      "module '" + module.name +
          "' sets VB_GlobalNameSpace=True; this is invalid in a VBA source project, while "
          "referenced library-project namespaces are not included in this analysis",
      module.source_name, SourceSpan{}));
}

// table maps an identifier key to the procedures kept so far under that name. It must persist
// across the procedures of one module and start empty for each module. A procedure that conflicts
// is reported but not added.
void check_duplicate_procedure(const Module& module, const Procedure& procedure,
                               bool compile_unknown, ProcedureTable& table,
                               std::vector<Diagnostic>& diagnostics) {
  std::vector<ProcedureTableEntry>& entries = table[identifier_key(procedure.name)];
  const ProcedureTableEntry entry{procedure.kind, procedure.span.line};
  if (entries.empty()) {
    entries.push_back(entry);
    return;
  }
  // Only a Property Get, Let or Set beside accessors of other kinds is no
  // duplicate; the table holds at most one entry of each kind.
  const ProcedureTableEntry* conflict = &entries.front();
  // For example, Get X then Let X gives no conflict, and Let is appended. A later Sub X conflicts
  // with Get X, the first non-property match, and a second Get X conflicts with the first Get X.
  if (is_property_kind(procedure.kind)) {
    conflict = nullptr;
    for (const ProcedureTableEntry& earlier : entries) {
      if (!is_property_kind(earlier.kind) || ascii_iequals(earlier.kind, procedure.kind)) {
        conflict = &earlier;
        break;
      }
    }
    if (conflict == nullptr) {
      entries.push_back(entry);
      return;
    }
  }
  const std::string line = std::to_string(conflict->line);
  // When compile_unknown is set, the two definitions may lie in exclusive #If branches, so the
  // finding is softened to a Warning.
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

// The size check skips most names before the lowercase copy is made. Any one matching entry
// suffices. For example, Win64 = " -1 " trims to "-1" and counts as selected, while "0" and
// "False" do not.
bool is_win64_selected(const CompileConstantMap& selected_compile_constants) {
  for (const auto& [name, value] : selected_compile_constants) {
    if (name.size() != 5 || ascii_lowercase(name) != "win64") continue;
    const std::string_view text = trim_unicode_whitespace(value);
    if ((text.size() == 4 && ascii_iequals(text, "true")) || is_nonzero_decimal_integer(text)) {
      return true;
    }
  }
  return false;
}

void check_declare_statement(const Module& module, const Declaration& declaration,
                             bool win64_selected, std::vector<Diagnostic>& diagnostics) {
  // The two checks are independent, so one Declare may draw both VBA2057 and VBA2058.
  if (win64_selected && !declaration.ptr_safe) {
    diagnostics.push_back(make_diagnostic(
        "VBA2057", Severity::Error,
        "Declare '" + declaration.name + "' is missing PtrSafe for the selected Win64 target",
        module.source_name, declaration.span));
  }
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
  const Module& module = inputs.project.modules[module_index];
  // scope holds a reference to keys, so keys must outlive every check that uses scope.
  const ModuleKeys keys = collect_module_keys(module);
  const ModuleCheckScope scope{inputs.project, module_index, module, keys};
  const bool compile_unknown =
      conditional_compile_unknown(inputs.compile_unknown_flags, module_index);

  check_implements(scope, diagnostics);

  // Events and WithEvents variables; the event names serve the RaiseEvent
  // checks of the procedures.
  {
    TextMap<bool> event_names;
    check_event_declarations(module, event_names, diagnostics);
    check_module_with_events(scope, diagnostics);
  }

  check_default_members(module, diagnostics);
  check_module_name_conflicts(scope, diagnostics);
  check_global_namespace(module, inputs.input_kind, diagnostics);

  {
    // A fresh table per call limits duplicate detection to procedures of this module.
    ProcedureTable procedures;
    for (const Procedure& procedure : module.procedures) {
      check_duplicate_procedure(module, procedure, compile_unknown, procedures, diagnostics);
    }
  }

  // The Win64 test depends only on the project-wide constants, so every module gets the same
  // answer.
  const bool win64 = is_win64_selected(inputs.selected_compile_constants);
  for (const Declaration& declaration : module.declarations) {
    if (declaration.kind == DeclarationKind::kExternalDeclare) {
      check_declare_statement(module, declaration, win64, diagnostics);
    }
  }

  // insert_or_assign overwrites any earlier fact under the same module name, so the last call for
  // a name sets its value.
  project_facts.insert_or_assign(conditional_compile_fact_key(module.name),
                                 compile_unknown ? "true" : "false");
}
