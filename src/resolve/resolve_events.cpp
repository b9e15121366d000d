// RaiseEvent dispatch to WithEvents handlers and the handlers' data flows.

#include "resolve/resolve_events.h"

#include <algorithm>

#include "base/identifier.h"
#include "container/source.h"
#include "resolve/resolve_reads.h"
#include "resolve/resolve_tokens.h"
#include "resolve/resolve_vocabulary.h"
#include "types/declcheck.h"

namespace {

// The class a WithEvents variable's type text names: «New Clock», «Clock()»
// and «Clock» all name Clock; «new Clock» does not.
std::string with_events_class_key(std::string_view type) {
  type = trim_unicode_whitespace(type);
  while (type.starts_with("New ")) type.remove_prefix(4);
  while (type.ends_with("()")) type.remove_suffix(2);
  return identifier_key(type);
}

}  // namespace

// Only object modules are scanned, and each kept variable is filed under its class key as a
// DeclarationRef of module and declaration index.
WithEventsIndex build_with_events_index(std::span<const Module> modules) {
  WithEventsIndex index;
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    if (!is_object_module_kind(module.kind)) continue;
    for (size_t d = 0; d < module.declarations.size(); ++d) {
      const Declaration& declaration = module.declarations[d];
      if (declaration.kind != DeclarationKind::kWithEvents || declaration.array ||
          !declaration.type) {
        continue;
      }
      index[with_events_class_key(*declaration.type)].push_back(DeclarationRef{m, d});
    }
  }
  return index;
}

std::vector<EventHandler> find_event_handlers(const ProjectIndex& project,
                                              const WithEventsIndex& with_events,
                                              size_t module_index, const Declaration& event) {
  const Module& module = project.modules[module_index];
  if (!is_object_module_kind(module.kind) || !ascii_iequals(event.visibility, "public") ||
      event.name.find('_') != std::string::npos) {
    return {};
  }
  for (const Parameter& parameter : event.parameters) {
    if (parameter.optional || parameter.param_array) return {};
  }
  std::vector<std::pair<std::string, EventHandler>> found;  // by key
  // The candidates are the WithEvents variables whose class key equals the key of the raising
  // module's name.
  for (const DeclarationRef& ref : index_lookup(with_events, identifier_key(module.name))) {
    // A variable declared in the raising module itself is skipped.
    if (ref.module == module_index) continue;
    const Module& holder = project.modules[ref.module];
    // Handler names join variable and event: a variable mClock with an event Tick looks for
    // mClock_Tick, matched by key and taking the first procedure of that key.
    const std::string handler_name = holder.declarations[ref.declaration].name + "_" + event.name;
    const Positions& named =
        index_lookup(project.names[ref.module].procedures_by_unicode_key,
                     identifier_key(handler_name));
    if (named.empty()) continue;
    const Procedure& handler = holder.procedures[named.front()];
    // A handler whose parameters do not fit the event's parameters is not dispatched to.
    if (!event_handler_parameters_match(project, module_index, ref.module, event.parameters,
                                        handler)) {
      continue;
    }
    std::string text = holder.name + "." + handler.name;
    std::string key = identifier_key(text);
    found.emplace_back(std::move(key),
                       EventHandler{std::move(text), ProcedureRef{ref.module, named.front()}});
  }
  // The stable sort puts equal keys next to each other in their found order, so the loop below
  // keeps the first reference that reached a handler and drops the rest.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<EventHandler> handlers;
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i].first == found[i - 1].first) continue;
    handlers.push_back(std::move(found[i].second));
  }
  return handlers;
}

void append_event_handler_flows(const RaiseEventSite& site,
                                std::span<const EventHandler> handlers,
                                std::span<const std::string> arguments,
                                WrittenByRefParameters& written,
                                std::vector<DataFlowCandidate>& out) {
  // Each flow is placed at the RaiseEvent site, so every record carries the raising module,
  // procedure and span, whatever handler it concerns.
  auto record = [&](std::string target, std::vector<std::string> inputs,
                    KindText transfer) {
    DataFlowCandidate r;
    r.module = std::string(site.module_name);
    r.procedure = site.procedure_name;
    r.target = std::move(target);
    r.inputs = std::move(inputs);
    r.transfer = transfer;
    r.span = site.span;
    push_data_flow_candidate(out, std::move(r));
  };
  for (const EventHandler& handler : handlers) {
    const Module& module = site.project.modules[handler.procedure.module];
    const Procedure& procedure = module.procedures[handler.procedure.procedure];
    // Per-parameter flags of the handler, nonzero where its body writes that ByRef parameter.
    const std::vector<uint8_t>& byref_written = written_byref_parameters(written, procedure);
    // Positions past the end of either list are ignored: three arguments to a handler with two
    // parameters give flows for two.
    const size_t count = std::min(procedure.parameters.size(), arguments.size());
    for (size_t i = 0; i < count; ++i) {
      const Parameter& parameter = procedure.parameters[i];
      std::vector<std::string> inputs = collect_expression_reads(arguments[i], site.scope);
      // An argument that reads no names yields no argument flow.
      if (!inputs.empty()) {
        record(module.name + "." + procedure.name + "." + parameter.name, std::move(inputs),
               DataFlowTransfer::kEventHandlerArgumentCandidate);
      }
      // A write-back needs both the handler writing that ByRef parameter and an argument that can
      // receive it; its inputs name the handler procedure and parameter, and its target is the
      // argument text.
      if (byref_written[i] != 0 && is_byref_writable_argument(arguments[i])) {
        record(arguments[i], {procedure.name, parameter.name},
               DataFlowTransfer::kEventHandlerByrefWriteCandidate);
      }
    }
  }
}
