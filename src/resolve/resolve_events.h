#pragma once
// RaiseEvent dispatch: the procedures of other object modules that handle an
// Event of a class through a WithEvents variable of that class, and the
// data flows from the raised arguments into the handlers' parameters and
// back from the handlers' writes to ByRef parameters.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_call_results.h"
#include "resolve/resolve_scope.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// The WithEvents variables of the object modules, by the identifier_key of
// their class (the type written after As, a leading "New " and trailing
// "()" dropped); project order, then declaration order. Arrays and
// variables without a type are left out.
using WithEventsIndex = TextMap<std::vector<DeclarationRef>>;
WithEventsIndex build_with_events_index(std::span<const Module> modules);

// The handlers an Event of module `module_index` is dispatched to: each a
// "Module.Procedure" text with the procedure it names, sorted by
// identifier_key, each once. Empty unless the module is an object module
// and the Event is Public, has no "_" in its name and no Optional or
// ParamArray parameter.
struct EventHandler {
  std::string text;
  ProcedureRef procedure;
};
std::vector<EventHandler> find_event_handlers(const ProjectIndex& project,
                                              const WithEventsIndex& with_events,
                                              size_t module_index, const Declaration& event);

// Where the RaiseEvent statement stands.
struct RaiseEventSite {
  const ProjectIndex& project;
  std::string_view module_name;
  const std::optional<std::string>& procedure_name;
  // The scope of the raising procedure; null at module level.
  const ProcedureScopeTable* scope = nullptr;
  SourceSpan span;  // the event name token
};

// Per handler and per argument position the handler has: an
// "event_handler_argument_candidate" with the names the argument reads
// (when it reads any), and an "event_handler_byref_write_candidate" when
// the handler writes that ByRef parameter and the argument can receive it.
void append_event_handler_flows(const RaiseEventSite& site,
                                std::span<const EventHandler> handlers,
                                std::span<const std::string> arguments,
                                WrittenByRefParameters& written,
                                std::vector<DataFlowCandidate>& out);
