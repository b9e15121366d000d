// Entry-point detection in four passes over the modules: the name rules of
// each procedure, the OnTime targets, the handlers of WithEvents variables
// of project classes, and the handlers of Excel Application events.

#include "resolve/entry_points.h"

#include <set>
#include <utility>

#include "base/identifier.h"
#include "container/source.h"
#include "resolve/macro_targets.h"
#include "types/analyze_declarations.h"
#include "types/declcheck.h"

namespace {

constexpr std::string_view kClassLifecycleReason = "class lifecycle procedure name pattern";
constexpr std::string_view kLegacyAutoMacroReason =
    "Excel legacy automatic macro naming convention";
constexpr std::string_view kWorkbookEventReason =
    "ThisWorkbook procedure name matches an Excel workbook event pattern";
constexpr std::string_view kWorksheetEventReason =
    "worksheet module procedure name matches an Excel worksheet event pattern";
constexpr std::string_view kManualMacroReason = "public no-required-argument Main procedure";

// The list under construction, with the places already listed per trigger
// (module and procedure names with A to Z folded).
struct EntryPointList {
  std::vector<EntryPointCandidate> candidates;
  std::set<std::tuple<std::string_view, std::string, std::string>> listed;

  // Appends the candidate unless one with the same trigger already names
  // the same procedure.
  void add(const Module& module, const Procedure& procedure, std::string_view trigger,
           std::string reason) {
    if (!listed.emplace(trigger, ascii_lowercase(module.name), ascii_lowercase(procedure.name))
             .second) {
      return;
    }
    append(module, procedure, trigger, std::move(reason));
  }
  void append(const Module& module, const Procedure& procedure, std::string_view trigger,
              std::string reason) {
    candidates.push_back(EntryPointCandidate{module.name, procedure.name, std::string(trigger),
                                             std::move(reason), procedure.span});
  }
};

// The first procedure of the module whose name has the key.
const Procedure* first_procedure_with_key(const ProjectIndex& project,
                                          const ProceduresByKey& procedures, size_t module_index,
                                          std::string_view key) {
  for (const ProcedureRef& ref : index_lookup(procedures, key)) {
    if (ref.module == module_index) return &project.modules[module_index].procedures[ref.procedure];
  }
  return nullptr;
}

// The event rule of a document module: a procedure named like an event
// that the table does not know is taken by its name alone; a known one only
// with the event's signature. Absent when the table knows the event and the
// signature differs.
std::optional<bool> document_event_rule(const ProjectIndex& project, size_t module_index,
                                        const Procedure& procedure) {
  const EventParameterTypes expected =
      document_event_parameter_types(project.modules[module_index], procedure.name);
  if (!expected) return true;
  if (matches_document_event_signature(project, module_index, procedure, *expected)) return true;
  return std::nullopt;
}

bool takes_no_required_argument(const Procedure& procedure) {
  for (const Parameter& parameter : procedure.parameters) {
    if (!parameter.optional && !parameter.param_array) return false;
  }
  return true;
}

// The rules of one procedure, in order; the first that decides gives its
// trigger (or none).
std::optional<std::pair<std::string_view, std::string_view>> procedure_trigger(
    const ProjectIndex& project, size_t module_index, const Procedure& procedure,
    bool excel_host) {
  const Module& module = project.modules[module_index];
  const std::string p = identifier_key(procedure.name);
  const std::string m = identifier_key(module.name);
  const std::string_view kind = module.kind ? std::string_view(*module.kind) : std::string_view();

  if ((kind == "class" || kind == "class_or_document") &&
      (p == "class_initialize" || p == "class_terminate")) {
    return std::pair(EntryPointTrigger::kClassLifecycle, kClassLifecycleReason);
  }
  if (excel_host) {
    if (p == "auto_open" || p == "auto_close" || p == "auto_add" || p == "auto_remove") {
      return std::pair(EntryPointTrigger::kLegacyExcelAutoMacro, kLegacyAutoMacroReason);
    }
    if ((kind == "workbook_document" || m == "thisworkbook") && p.starts_with("workbook_") &&
        document_event_rule(project, module_index, procedure)) {
      return std::pair(EntryPointTrigger::kWorkbookEvent, kWorkbookEventReason);
    }
    if ((kind == "worksheet_document" || m.starts_with("sheet")) && p.starts_with("worksheet_")) {
      if (!document_event_rule(project, module_index, procedure)) return std::nullopt;
      return std::pair(EntryPointTrigger::kWorksheetEvent, kWorksheetEventReason);
    }
  }
  if (p == "main" && ascii_iequals(procedure.visibility, "public") &&
      takes_no_required_argument(procedure)) {
    return std::pair(EntryPointTrigger::kManualMacro, kManualMacroReason);
  }
  return std::nullopt;
}

void add_procedure_rules(const ProjectIndex& project, bool excel_host, EntryPointList& list) {
  for (size_t m = 0; m < project.modules.size(); ++m) {
    const Module& module = project.modules[m];
    for (const Procedure& procedure : module.procedures) {
      if (auto trigger = procedure_trigger(project, m, procedure, excel_host)) {
        list.append(module, procedure, trigger->first, std::string(trigger->second));
      }
    }
  }
}

// The procedures that the OnTime calls of the project schedule by a literal
// name; each target once, with the first procedure that schedules it.
void add_ontime_targets(const ProjectIndex& project, const ProceduresByKey& procedures,
                        EntryPointList& list) {
  std::vector<OnTimeCall> calls;
  std::set<std::pair<uint64_t, uint64_t>> seen_spans;
  for (size_t m = 0; m < project.modules.size(); ++m) {
    const Module& module = project.modules[m];
    for (const Procedure& procedure : module.procedures) {
      calls.clear();
      seen_spans.clear();
      const ReceiverContext context = make_receiver_context(project, m, procedure, true);
      find_ontime_calls(procedure.statements, context, calls);
      for (const OnTimeCall& call : calls) {
        // One call met twice through a shared expression counts once.
        if (!seen_spans.emplace(call.span.start, call.span.end).second) continue;
        if (!call.has_required_arguments || call.cancels_schedule || !call.procedure_literal) {
          continue;
        }
        for (const std::string& target :
             filter_qualified_macro_targets(project, procedures, *call.procedure_literal)) {
          const size_t dot = target.find('.');
          const std::string_view text = target;
          const Positions& named = modules_named(project, text.substr(0, dot));
          if (named.empty()) continue;
          const Procedure* scheduled = first_procedure_with_key(
              project, procedures, named.front(), identifier_key(text.substr(dot + 1)));
          if (scheduled == nullptr) continue;
          list.add(project.modules[named.front()], *scheduled,
                   EntryPointTrigger::kExcelOnTimeScheduledMacro,
                   "Excel Application.OnTime in " + module.name + "." + procedure.name +
                       " names a public zero-argument procedure; schedule execution and "
                       "cancellation state are not established");
        }
      }
    }
  }
}

// The class a WithEvents type text names, by key: white space trimmed,
// every leading "New " and trailing "()" removed.
std::string with_events_class_key(std::string_view type) {
  type = trim_unicode_whitespace(type);
  while (type.starts_with("New ")) type.remove_prefix(4);
  while (type.ends_with("()")) type.remove_suffix(2);
  return identifier_key(type);
}

bool is_handled_event(const Declaration& event) {
  if (event.kind != DeclarationKind::kEvent || !ascii_iequals(event.visibility, "public") ||
      event.name.find('_') != std::string::npos) {
    return false;
  }
  for (const Parameter& parameter : event.parameters) {
    if (parameter.optional || parameter.param_array) return false;
  }
  return true;
}

// The one object module other than `module_index` that the key names.
std::optional<size_t> event_source_class(const ProjectIndex& project, size_t module_index,
                                         std::string_view class_key) {
  std::optional<size_t> found;
  for (size_t c : index_lookup(project.modules_by_unicode_key, class_key)) {
    if (c == module_index || !is_object_module_kind(project.modules[c].kind)) continue;
    if (found) return std::nullopt;
    found = c;
  }
  return found;
}

void add_with_events_handlers(const ProjectIndex& project, const ProceduresByKey& procedures,
                              EntryPointList& list) {
  for (size_t m = 0; m < project.modules.size(); ++m) {
    const Module& module = project.modules[m];
    if (!is_object_module_kind(module.kind)) continue;
    const std::string module_key = identifier_key(module.name);
    for (const Declaration& variable : module.declarations) {
      if (variable.kind != DeclarationKind::kWithEvents || variable.array || !variable.type) {
        continue;
      }
      const std::string class_key = with_events_class_key(*variable.type);
      if (class_key == module_key) continue;
      const std::optional<size_t> source = event_source_class(project, m, class_key);
      if (!source) continue;
      const Module& source_module = project.modules[*source];
      for (const Declaration& event : source_module.declarations) {
        if (!is_handled_event(event)) continue;
        const Procedure* handler = first_procedure_with_key(
            project, procedures, m, identifier_key(variable.name + "_" + event.name));
        if (handler == nullptr ||
            !event_handler_parameters_match(project, *source, m, event.parameters, *handler)) {
          continue;
        }
        list.add(module, *handler, EntryPointTrigger::kWithEventsEventHandler,
                 "WithEvents variable '" + variable.name + "' can receive event '" + event.name +
                     "' from class '" + source_module.name +
                     "'; runtime assignment is not established");
      }
    }
  }
}

// The handlers of the Excel Application events a WithEvents variable of an
// object module can receive: the first procedure of the module named for the
// variable and event, with the event's parameters.
void add_excel_application_handlers(const ProjectIndex& project,
                                    const ProceduresByKey& procedures, EntryPointList& list) {
  for (size_t m = 0; m < project.modules.size(); ++m) {
    const Module& module = project.modules[m];
    if (!is_object_module_kind(module.kind)) continue;
    for (const Declaration& variable : module.declarations) {
      if (variable.kind != DeclarationKind::kWithEvents || variable.array ||
          !is_excel_application_type(project, variable)) {
        continue;
      }
      for (const ExcelApplicationEvent& event : excel_application_events()) {
        const Procedure* handler = first_procedure_with_key(
            project, procedures, m, identifier_key(variable.name + "_" + std::string(event.name)));
        if (handler == nullptr ||
            !matches_document_event_signature(project, m, *handler, event.parameter_types)) {
          continue;
        }
        list.add(module, *handler, EntryPointTrigger::kExcelApplicationEventHandler,
                 "WithEvents variable '" + variable.name +
                     "' can receive Excel Application event '" + std::string(event.name) +
                     "'; runtime assignment and event delivery are not established");
      }
    }
  }
}

}  // namespace

std::vector<EntryPointCandidate> find_entry_point_candidates(const ProjectIndex& project,
                                                             const ProceduresByKey& procedures,
                                                             bool excel_host) {
  EntryPointList list;
  add_procedure_rules(project, excel_host, list);
  if (excel_host) add_ontime_targets(project, procedures, list);
  add_with_events_handlers(project, procedures, list);
  if (excel_host) add_excel_application_handlers(project, procedures, list);
  return std::move(list.candidates);
}
