// The event checks of one module: its Event declarations, its WithEvents
// variables with the classes they name, and the Excel Application handlers.

#include "base/identifier.h"
#include "container/source.h"
#include "types/analyze_declarations.h"
#include "types/declcheck.h"

namespace {

// Only the word public in any ASCII case passes; Global, Friend or an empty visibility does not,
// so such events and class members are handled as not Public here.
bool is_exactly_public(std::string_view visibility) { return ascii_iequals(visibility, "public"); }

// What a finding about an object-module-only construct says of the module's
// kind, and how sure it is: without a kind the module may well be a class.
struct KindFinding {
  // Error when the module's kind is recorded and is not an object kind, Warning when no kind is
  // recorded at all.
  Severity severity;
  // Appended after "this module's kind is " in the message; it always views one of the two string
  // literals below, so it never dangles.
  std::string_view kind_text;
};
// Both callers reach this only after is_object_module_kind said no, so a recorded kind here always
// means a non-object module.
KindFinding kind_finding(const Module& module) {
  if (!module.kind) return {Severity::Warning, "unknown"};
  return {Severity::Error, "not an object module"};
}

}  // namespace

// Walks the module's declarations in order and checks each Event on its own: module kind, Public
// visibility, duplicate names within compatible #If alternatives, underscores in the name, and
// Optional or ParamArray parameters. One event can draw several findings, and nothing stops at the
// first.
void check_event_declarations(const Module& module, std::vector<Diagnostic>& diagnostics) {
  // Keyed by identifier_key, so two spellings with the same key count as one name.
  TextMap<PlacedItems> event_names;
  const bool object_module = is_object_module_kind(module.kind);
  auto report = [&](KindText code, Severity severity, std::string message,
                    const SourceSpan& span) {
    diagnostics.push_back(
        make_diagnostic(code, severity, std::move(message), module.source_name, span));
  };
  // The index d, not the name, is what PlacedItems records for each event.
  for (size_t d = 0; d < module.declarations.size(); ++d) {
    const Declaration& event = module.declarations[d];
    if (event.kind != DeclarationKind::kEvent) continue;
    const std::string quoted = "'" + event.name + "'";
    // The kind test is repeated per event, so every event of a non-object module gets its own
    // finding.
    if (!object_module) {
      const KindFinding finding = kind_finding(module);
      report("VBA2094", finding.severity,
             "event " + quoted + " requires a class or object module; this module's kind is " +
                 std::string(finding.kind_text),
             event.span);
    }
    if (!is_exactly_public(event.visibility)) {
      report("VBA2094", Severity::Error, "event " + quoted + " must have Public visibility",
             event.span);
    }
    // Events of one name in two alternatives of an undecided #If block are
    // no duplicates.
    PlacedItems& same_name = event_names[identifier_key(event.name)];
    // The lookup runs before the add, so only earlier events are compared: of two events named
    // Changed at declarations 2 and 5 in the same alternative, only the one at 5 is reported.
    if (first_compatible_item(same_name, span_variants(module, event.span))) {
      report("VBA2095", Severity::Error, "event " + quoted + " duplicates another event name",
             event.span);
    }
    // Added even when it was a duplicate, so a third copy is reported as well.
    same_name.add(d, span_variants(module, event.span));
    // Handlers elsewhere in this file are found by joining the variable name and the event name
    // with '_'.
    if (event.name.find('_') != std::string::npos) {
      report("VBA2095", Severity::Error, "event name " + quoted + " cannot contain an underscore",
             event.span);
    }
    // Each offending parameter is reported at its own span, not the event's.
    for (const Parameter& parameter : event.parameters) {
      if (parameter.optional || parameter.param_array) {
        report("VBA2095", Severity::Error,
               "event " + quoted + " cannot declare Optional or ParamArray parameter '" +
                   parameter.name + "'",
               parameter.span);
      }
    }
  }
}

// A WithEvents variable inside any procedure body is an error whatever the module's kind; the
// variables are gathered from every statement of every procedure first, then one diagnostic is
// made per variable in that order.
void check_procedure_with_events(const Module& module, std::vector<Diagnostic>& diagnostics) {
  std::vector<const Declaration*> variables;
  for (const Procedure& procedure : module.procedures) {
    for (const Statement& statement : procedure.statements) {
      collect_with_events_declarations(statement, variables);
    }
  }
  for (const Declaration* variable : variables) {
    diagnostics.push_back(make_diagnostic(
        "VBA2090", Severity::Error,
        "WithEvents variable '" + variable->name + "' must be declared at class-module scope",
        module.source_name, variable->span));
  }
}

// For each module-level WithEvents variable, runs a chain of checks in which a failing check ends
// that variable's checking: module kind, declared type, array shape, resolving the type to exactly
// one object module other than this one, then the Public events of that class and any handler of
// each. Only a module with no recorded kind lets the chain go on past a kind finding.
void check_module_with_events(const ModuleCheckScope& scope,
                              std::vector<Diagnostic>& diagnostics) {
  const Module& module = scope.module;
  const bool object_module = is_object_module_kind(module.kind);
  for (const Declaration& variable : module.declarations) {
    if (variable.kind != DeclarationKind::kWithEvents) continue;
    const std::string quoted = "'" + variable.name + "'";
    // Made per variable so every finding of this variable points at its span.
    auto report = [&](KindText code, Severity severity, std::string message) {
      diagnostics.push_back(make_diagnostic(code, severity, std::move(message),
                                            module.source_name, variable.span));
    };
    if (!object_module) {
      const KindFinding finding = kind_finding(module);
      report("VBA2090", finding.severity,
             "WithEvents variable " + quoted +
                 " requires a class-level object module; this module's kind is " +
                 std::string(finding.kind_text));
      // A module without a kind may be a class: its variable is checked on.
      if (module.kind) continue;
    }
    if (!variable.type) {
      report("VBA2091", Severity::Error,
             "WithEvents variable " + quoted + " must declare a specific class type");
      continue;
    }
    if (variable.array) {
      report("VBA2091", Severity::Error, "WithEvents variable " + quoted + " cannot be an array");
      continue;
    }
    // The written type is reduced by stripped_type_name before it is looked up as a module name.
    const std::string class_name(stripped_type_name(*variable.type));
    const Positions& matches = modules_named(scope.project, class_name);
    if (matches.empty()) {
      // No module bears the name: an intrinsic type or a project type name is known not to be a
      // class here, so that is an error; any other name is taken as an external library class and
      // only warned about.
      if (is_intrinsic_type_name(class_name) ||
          scope.keys.type_names.count(identifier_key(class_name)) != 0) {
        report("VBA2091", Severity::Error,
               "WithEvents variable " + quoted +
                   " must use a specific class type that exposes events; '" + class_name +
                   "' is not an in-project class type");
      } else {
        report("VBA2092", Severity::Warning,
               "WithEvents type '" + class_name +
                   "' is not present in source modules; external event signatures remain "
                   "unresolved");
      }
      continue;
    }
    // Several modules share the name, so the class cannot be chosen and its events are not
    // checked.
    if (matches.size() > 1) {
      report("VBA2092", Severity::Warning,
             "WithEvents type '" + class_name +
                 "' matches multiple source modules; event members remain unresolved");
      continue;
    }
    const size_t class_index = matches.front();
    const Module& class_module = scope.project.modules[class_index];
    if (!class_module.kind) {
      report("VBA2092", Severity::Warning,
             "WithEvents type '" + class_name +
                 "' is present in source but its module kind is unknown");
      continue;
    }
    if (!is_object_module_kind(class_module.kind)) {
      report("VBA2091", Severity::Error,
             "WithEvents variable " + quoted + " has type '" + class_name +
                 "', which is not a class or object module");
      continue;
    }
    // The variable's type resolved to its own module.
    if (class_index == scope.module_index) {
      report("VBA2091", Severity::Error,
             "WithEvents variable " + quoted + " cannot have the containing class type '" +
                 class_name + "'");
      continue;
    }
    // Each Public event of the class, and the handler named after the
    // variable and the event when the module has one.
    bool has_events = false;
    // has_events is set only by Public events, so a class whose events are all non-Public draws
    // the "no declared event members" error.
    for (const Declaration& event : class_module.declarations) {
      if (event.kind != DeclarationKind::kEvent || !is_exactly_public(event.visibility)) continue;
      has_events = true;
      // For variable app and event Changed the key is that of "app_Changed"; only the first
      // procedure with that key is checked.
      const std::optional<size_t> handler =
          scope.first_procedure(identifier_key(variable.name + "_" + event.name));
      if (!handler) continue;
      const Procedure& procedure = module.procedures[*handler];
      // Both module indices are passed so each side's parameter types are read in their own
      // module.
      if (!event_handler_parameters_match(scope.project, class_index, scope.module_index,
                                          event.parameters, procedure)) {
        diagnostics.push_back(make_diagnostic(
            "VBA2093", Severity::Error,
            "event handler '" + procedure.name + "' must be a Sub whose parameters match '" +
                class_module.name + "." + event.name + "'",
            module.source_name, procedure.span));
      }
    }
    if (!has_events) {
      report("VBA2091", Severity::Error,
             "WithEvents type '" + class_module.name + "' has no declared event members");
    }
  }
}

// A fixed table of 12 Application events with their parameter type names, built once on first
// call. Both 12s must equal the number of entries: an extra entry fails to compile, a missing one
// leaves an entry with an empty name.
const std::array<ExcelApplicationEvent, 12>& excel_application_events() {
  static const std::array<ExcelApplicationEvent, 12> kEvents = {{
      {"WorkbookOpen", {"Workbook"}},
      {"WorkbookBeforeClose", {"Workbook", "Boolean"}},
      {"WorkbookBeforeSave", {"Workbook", "Boolean", "Boolean"}},
      {"WorkbookActivate", {"Workbook"}},
      {"WorkbookDeactivate", {"Workbook"}},
      {"SheetChange", {"Object", "Range"}},
      {"SheetSelectionChange", {"Object", "Range"}},
      {"SheetBeforeDoubleClick", {"Object", "Range", "Boolean"}},
      {"SheetBeforeRightClick", {"Object", "Range", "Boolean"}},
      {"SheetActivate", {"Object"}},
      {"SheetDeactivate", {"Object"}},
      {"SheetCalculate", {"Object"}},
  }};
  return kEvents;
}

// Recognises a declared type naming Excel's Application: the text is trimmed, a leading "New "
// dropped and every trailing "()" removed before keying, so "New Application()" becomes
// "Application". The key must then be application or excel.application, and project names can
// still hide either.
bool is_excel_application_type(const ProjectIndex& project, const Declaration& declaration) {
  if (!declaration.type) return false;
  std::string_view type = trim_unicode_whitespace(*declaration.type);
  // The prefix includes the space, so a single word beginning with New is left as it is.
  if (starts_with_ascii_ci(type, "new ")) type.remove_prefix(4);
  while (type.ends_with("()")) type.remove_suffix(2);
  const std::string key = identifier_key(type);
  if (key != "application" && key != "excel.application") return false;
  // The project's own Application class or user type hides Excel's, and a
  // module named Excel hides the library's qualifier.
  for (size_t m : index_lookup(project.modules_by_unicode_key, "application")) {
    if (is_object_module_kind(project.modules[m].kind)) return false;
  }
  // Only a user type hides it here; an Enum named Application does not.
  for (const DeclarationRef& ref :
       index_lookup(project.type_declarations_by_unicode_key, "application")) {
    if (project.modules[ref.module].declarations[ref.declaration].kind ==
        DeclarationKind::kUserType) {
      return false;
    }
  }
  // The unqualified name passes at this point; the qualified one only when no module is named
  // Excel.
  return key == "application" || index_lookup(project.modules_by_unicode_key, "excel").empty();
}

// Two passes: every procedure whose name is a document event of this module is matched against
// that event's parameter types, then, in object modules only, handlers of WithEvents variables
// typed as Excel's Application are matched against the table. Both report at the procedure's span
// with the expected types listed.
void check_excel_event_handlers(const ModuleCheckScope& scope,
                                std::vector<Diagnostic>& diagnostics) {
  const Module& module = scope.module;
  auto report = [&](KindText code, std::string_view what, const Procedure& procedure,
                    std::span<const std::string_view> expected) {
    diagnostics.push_back(make_diagnostic(
        code, Severity::Error,
        std::string(what) + " '" + procedure.name +
            "' does not match the supported Sub parameter signature (" +
            joined_with_commas(expected) + ")",
        module.source_name, procedure.span));
  };
  for (const Procedure& procedure : module.procedures) {
    // Empty when the procedure's name is no document event of this module, and then nothing is
    // checked.
    const EventParameterTypes expected = document_event_parameter_types(module, procedure.name);
    if (expected && !matches_document_event_signature(scope.project, scope.module_index,
                                                      procedure, *expected)) {
      report("VBA2143", "Excel document event", procedure, *expected);
    }
  }
  // Document events are checked in every module; Application handlers only in object modules.
  if (!is_object_module_kind(module.kind)) return;
  for (const Declaration& variable : module.declarations) {
    // An array WithEvents is skipped here; check_module_with_events already reports it.
    if (variable.kind != DeclarationKind::kWithEvents || variable.array ||
        !is_excel_application_type(scope.project, variable)) {
      continue;
    }
    // For each of the 12 events, only the first procedure with the joined key is checked.
    for (const ExcelApplicationEvent& event : excel_application_events()) {
      const std::optional<size_t> handler =
          scope.first_procedure(identifier_key(variable.name + "_" + std::string(event.name)));
      if (!handler) continue;
      const Procedure& procedure = module.procedures[*handler];
      if (!matches_document_event_signature(scope.project, scope.module_index, procedure,
                                            event.parameter_types)) {
        report("VBA2144", "Excel Application event handler", procedure, event.parameter_types);
      }
    }
  }
}
