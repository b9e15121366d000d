// ByRef write-backs carried up the call chain.

#include "resolve/resolve_byref_propagation.h"

#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/identifier.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_call_results.h"
#include "resolve/resolve_vocabulary.h"

namespace {

// Follows every key part so that parts cannot run together: module "ab" with procedure "c" and
// module "a" with procedure "bc" give different keys, as long as no part contains this character.
constexpr char kKeySeparator = '\x1f';

// The separator goes after the part, so an empty part still fills its slot and the later parts
// keep their places.
void append_key_part(std::string& key, std::string_view part) {
  key += part;
  key += kKeySeparator;
}

// An absent procedure adds an empty part, so it keys the same as a procedure whose key is empty.
// The span bounds are written in decimal.
std::string call_site_key(std::string_view module, const std::optional<std::string>& procedure,
                          std::string_view target, const SourceSpan& span) {
  std::string key;
  append_key_part(key, identifier_key(module));
  append_key_part(key, procedure ? identifier_key(*procedure) : std::string());
  append_key_part(key, identifier_key(target));
  append_key_part(key, std::to_string(span.start));
  append_key_part(key, std::to_string(span.end));
  return key;
}

// Lets unique() treat an absent procedure as an empty name, which is how call_site_key keys it.
std::string_view name_or_empty(const std::optional<std::string>& name) {
  return name ? std::string_view(*name) : std::string_view();
}

// The calls of the pass by the start and end byte of their span; a call
// site is then told apart by its module, procedure and target keys among
// the few calls at those bytes.
struct CallSites {
  // Mixes the start and end hashes with the factor 31. A collision only lengthens a bucket,
  // because the map still compares the whole pair.
  struct SpanHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& span) const {
      return std::hash<uint64_t>()(span.first) * 31 + std::hash<uint64_t>()(span.second);
    }
  };
  // A view: the list given to the constructor must outlive this object, because by_span holds
  // indices into it.
  std::span<const CallResolution> calls;
  std::unordered_map<std::pair<uint64_t, uint64_t>, std::vector<size_t>, SpanHash> by_span;

  // Groups the index of each call under its exact (start, end) pair, in list order.
  explicit CallSites(std::span<const CallResolution> list) : calls(list) {
    by_span.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      by_span[{list[i].span.start, list[i].span.end}].push_back(i);
    }
  }

  // The one call of the module and procedure that names `target` at the
  // span; null when there is none or more than one.
  const CallResolution* unique(std::string_view module,
                               const std::optional<std::string>& procedure,
                               std::string_view target, const SourceSpan& span) const {
    // Only an exact span matches, so a call with the same start but a different end is not a
    // candidate.
    const auto found = by_span.find({span.start, span.end});
    if (found == by_span.end()) return nullptr;
    const CallResolution* match = nullptr;
    for (size_t i : found->second) {
      const CallResolution& call = calls[i];
      if (!identifier_keys_equal(call.module, module) ||
          !identifier_keys_equal(name_or_empty(call.procedure), name_or_empty(procedure)) ||
          !identifier_keys_equal(call.target, target)) {
        continue;
      }
      // A second match makes the site ambiguous, so nothing is returned rather than the first
      // match.
      if (match != nullptr) return nullptr;
      match = &call;
    }
    return match;
  }
};

// Two records with the same key make the same write-back.
std::string data_flow_key(const DataFlowCandidate& record) {
  // Extends the call-site key with the callee's module and procedure keys, or two empty parts when
  // there is no callee, then each input key in order; the same inputs in another order give
  // another key.
  std::string key = call_site_key(record.module, record.procedure, record.target, record.span);
  const CallCallee* callee = record.call_callee.get();
  append_key_part(key, callee ? identifier_key(callee->module) : std::string());
  append_key_part(key, callee ? identifier_key(callee->procedure) : std::string());
  for (const std::string& input : record.inputs) append_key_part(key, identifier_key(input));
  return key;
}

// Where a procedure's write records are found: its module and procedure
// names, exactly as the records carry them.
std::string procedure_site(std::string_view module, std::string_view procedure) {
  // Built from raw names, not identifier keys, so find_written_parameters finds a procedure's
  // records only when the records and the project spell the names alike.
  std::string key(module);
  key += kKeySeparator;
  key += procedure;
  return key;
}

// The transfers that the filing loop in propagate_argument_flows hands to file_pending_write_back;
// every other record is skipped there.
bool is_argument_input(std::string_view transfer) {
  return transfer == DataFlowTransfer::kProcedureArgumentInputCandidate ||
         transfer == DataFlowTransfer::kPropertySetArgumentCandidate ||
         transfer == DataFlowTransfer::kDefaultMemberArgumentInputCandidate;
}

// Records whose target a procedure writes without an assignment statement:
// what a file statement reads into it and what the calls it makes write
// back.
bool is_written_target_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kFileReadCandidate ||
         transfer == DataFlowTransfer::kByrefArgumentWrite ||
         transfer == DataFlowTransfer::kEventHandlerByrefWriteCandidate ||
         transfer == DataFlowTransfer::kDefaultMemberByrefWriteCandidate;
}

// The kind is lowercased first, so any letter case matches. These two kinds are bound by position
// in call_binding.
bool is_property_assignment(const Procedure& procedure) {
  const std::string kind = ascii_lowercase(procedure.kind);
  return kind == "property let" || kind == "property set";
}

// A resolved parameter: module indexes project.modules, procedure points into that module's
// procedures, and index is the position in procedure->parameters.
struct ParameterRef {
  size_t module = 0;
  const Procedure* procedure = nullptr;
  size_t index = 0;
};

// The position of the one parameter whose name has the key of `name`;
// absent when none or several have it.
std::optional<size_t> unique_parameter(const Procedure& procedure, std::string_view name,
                                       ParameterKeyIndex& indexes) {
  return unique_parameter_position(indexes, procedure, identifier_key(name));
}

// The one parameter that "Module.Procedure.parameter" names.
std::optional<ParameterRef> find_callee_parameter(const ProjectIndex& project,
                                                  std::string_view target,
                                                  ParameterKeyIndex& indexes) {
  // The target must split into three parts, the first two must name exactly one procedure, and the
  // third must name exactly one of its parameters; any failure gives no parameter.
  const std::optional<std::array<std::string_view, 3>> parts = split_three_part_name(target);
  if (!parts) return std::nullopt;
  const std::optional<ProcedureRef> callee =
      find_unique_procedure_by_keys(project, (*parts)[0], (*parts)[1]);
  if (!callee) return std::nullopt;
  const Procedure& procedure = project.modules[callee->module].procedures[callee->procedure];
  const std::optional<size_t> index = unique_parameter(procedure, (*parts)[2], indexes);
  if (!index) return std::nullopt;
  return ParameterRef{callee->module, &procedure, *index};
}

// Asks about the declared parameter at the index, so the ParameterRef must come from
// find_callee_parameter.
bool is_byref_in_effect(const ParameterRef& parameter) {
  return is_byref_write_back_parameter(*parameter.procedure, parameter.index,
                                       parameter.procedure->parameters[parameter.index]);
}

// The caller's own ByRef parameter that an argument text names.
std::optional<ByRefParameterKey> forwarded_parameter(const ProjectIndex& project,
                                                     const DataFlowCandidate& input,
                                                     std::string_view argument,
                                                     ParameterKeyIndex& indexes) {
  // A record outside any procedure has no caller parameter to forward to.
  if (!input.procedure) return std::nullopt;
  const std::optional<ProcedureRef> caller =
      find_unique_procedure_by_keys(project, input.module, *input.procedure);
  if (!caller) return std::nullopt;
  // Only the first target identifier of the argument text is tried; without one there is nothing
  // to forward.
  const std::optional<std::string> written = first_target_identifier(argument);
  if (!written) return std::nullopt;
  const Procedure& procedure = project.modules[caller->module].procedures[caller->procedure];
  const std::optional<size_t> found = unique_parameter(procedure, *written, indexes);
  // The caller's parameter must be unique by key and itself a ByRef write-back parameter. A ByVal
  // one stops the chain here, as the Outer(ByVal a) test case expects.
  if (!found || !is_byref_write_back_parameter(procedure, *found, procedure.parameters[*found])) {
    return std::nullopt;
  }
  // Made of identifier keys like the keys of pending and written, so mark_written on it reaches
  // the write-backs filed for this caller.
  return ByRefParameterKey{identifier_key(input.module), identifier_key(*input.procedure),
                           identifier_key(procedure.parameters[*found].name)};
}

struct Propagation {
  // Write-backs waiting until their callee parameter is known to be written, filed under its
  // module, procedure and parameter keys.
  ThreeNameMap<std::vector<PendingWriteBack>> pending;
  // Duplicate keys of filed write-backs, so one argument of one call is filed once.
  std::unordered_set<std::string> pending_seen;
  ThreeNameSet written;
  // Newly written parameters whose filed write-backs are still to be made, taken first in, first
  // out.
  std::deque<ByRefParameterKey> worklist;
  // Data-flow keys of the write-back records already in flows or made here.
  std::unordered_set<std::string> produced;
  // New records, appended to flows only after the worklist is empty.
  std::vector<DataFlowCandidate> made;

  // A key is queued only on its first insertion, so each parameter is processed once and recursion
  // ends: marking R.a again while R.a is being processed adds nothing.
  void mark_written(const ByRefParameterKey& key) {
    if (written.insert(key).second) worklist.push_back(key);
  }
};

// The binding of one call to its callee, made once: every argument the call
// passes asks for it, and a call may pass thousands.
struct CallBinding {
  BindingResult binding;
  // Per parameter index, the position of its first bound argument in
  // binding.bindings, npos when none is bound to it.
  std::vector<size_t> first_by_parameter;
};
using CallBindings = std::map<std::pair<const CallResolution*, const Procedure*>, CallBinding>;

// What the filing of the write-backs looks up, each made once.
struct FilingLookups {
  // Keyed by the addresses of the call and the callee, which stay valid while calls and project
  // live.
  CallBindings bindings;
  ParameterKeyIndex parameters{&identifier_key, {}};
};

// Binds on the first request and caches the result under (call, callee). Property Let and Property
// Set callees are bound by position, all others through bind_arguments_checked. first_by_parameter
// keeps the earliest binding per parameter: bindings for parameters 1, 0, 1 give [1, 0], and the
// third binding is ignored.
const CallBinding& call_binding(const CallResolution& call, const Procedure& callee,
                                CallBindings& bindings) {
  auto [entry, made] = bindings.try_emplace({&call, &callee});
  CallBinding& bound = entry->second;
  if (!made) return bound;
  bound.binding = is_property_assignment(callee)
                      ? bind_positional_arguments(callee.parameters, call.arguments)
                      : bind_arguments_checked(callee.parameters, call.arguments, false);
  for (size_t i = 0; i < bound.binding.bindings.size(); ++i) {
    const size_t parameter = bound.binding.bindings[i].parameter_index;
    if (parameter >= bound.first_by_parameter.size()) {
      // Grows only up to the highest bound parameter, filling new slots with npos; any parameter
      // past the end counts as unbound.
      bound.first_by_parameter.resize(parameter + 1, std::string::npos);
    }
    if (bound.first_by_parameter[parameter] == std::string::npos) {
      bound.first_by_parameter[parameter] = i;
    }
  }
  return bound;
}

// The write-back an argument input stands for, filed under its callee's
// parameter; nothing when a condition fails.
void file_pending_write_back(const ProjectIndex& project, const CallSites& sites,
                             const DataFlowCandidate& input, FilingLookups& lookups,
                             Propagation& state) {
  // Each step must find exactly one thing: the callee parameter that the target names, with ByRef
  // in effect, one call at the input's span, an argument bound to that parameter, and an argument
  // that can be written.
  const std::optional<ParameterRef> parameter =
      find_callee_parameter(project, input.target, lookups.parameters);
  if (!parameter || !is_byref_in_effect(*parameter)) return;
  const Module& callee_module = project.modules[parameter->module];
  const Procedure& callee = *parameter->procedure;
  // The call is matched by the callee's declared name together with the input's module, procedure
  // and span.
  const CallResolution* site = sites.unique(input.module, input.procedure, callee.name, input.span);
  if (site == nullptr) return;
  const CallBinding& binding = call_binding(*site, callee, lookups.bindings);
  // A parameter with no argument bound to it has nothing to write back.
  if (parameter->index >= binding.first_by_parameter.size() ||
      binding.first_by_parameter[parameter->index] == std::string::npos) {
    return;
  }
  const BoundArgument* bound =
      &binding.binding.bindings[binding.first_by_parameter[parameter->index]];
  if (!is_byref_writable_argument(bound->text)) return;
  const Parameter& declared = callee.parameters[parameter->index];

  // The duplicate key holds the caller module and procedure, the callee module, procedure and
  // parameter, the bound argument text and the span; a second input equal in all of these files
  // nothing.
  std::string duplicate;
  append_key_part(duplicate, identifier_key(input.module));
  append_key_part(duplicate, input.procedure ? identifier_key(*input.procedure) : std::string());
  append_key_part(duplicate, identifier_key(callee_module.name));
  append_key_part(duplicate, identifier_key(callee.name));
  append_key_part(duplicate, identifier_key(declared.name));
  append_key_part(duplicate, identifier_key(bound->text));
  append_key_part(duplicate, std::to_string(input.span.start));
  append_key_part(duplicate, std::to_string(input.span.end));
  if (!state.pending_seen.insert(std::move(duplicate)).second) return;

  // The forward parameter is resolved now, so the worklist loop only reads what is filed here.
  state.pending[ByRefParameterKey{identifier_key(callee_module.name), identifier_key(callee.name),
                                  identifier_key(declared.name)}]
      .push_back(PendingWriteBack{
          input.module, callee_module.name, callee.name, declared.name, bound->text,
          input.procedure, forwarded_parameter(project, input, bound->text, lookups.parameters),
          input.span});
}

// Marks written every ByRef parameter that its procedure's body writes, in
// module, procedure and parameter order.
void find_written_parameters(const ProjectIndex& project,
                             std::span<const DataFlowCandidate> flows,
                             WrittenByRefParameters& bodies, Propagation& state) {
  // The keys of the names each procedure's file reads and write-backs
  // write, grouped once.
  std::unordered_map<std::string, std::unordered_set<std::string>> written_names;
  // Only records inside a procedure whose transfer writes its target count; the first target
  // identifier of each is grouped under the procedure's raw-name site.
  for (const DataFlowCandidate& record : flows) {
    if (!record.procedure || !is_written_target_transfer(record.transfer)) continue;
    if (const std::optional<std::string> name = first_target_identifier(record.target)) {
      written_names[procedure_site(record.module, *record.procedure)].insert(identifier_key(*name));
    }
  }
  for (const Module& module : project.modules) {
    const std::string module_key = identifier_key(module.name);
    for (const Procedure& procedure : module.procedures) {
      const auto names = written_names.find(procedure_site(module.name, procedure.name));
      const std::vector<uint8_t>* body = nullptr;
      for (size_t i = 0; i < procedure.parameters.size(); ++i) {
        const Parameter& parameter = procedure.parameters[i];
        if (!is_byref_write_back_parameter(procedure, i, parameter)) continue;
        // Fetched lazily, only for a procedure that has a ByRef write-back parameter.
        if (body == nullptr) body = &written_byref_parameters(bodies, procedure);
        const std::string key = identifier_key(parameter.name);
        // A parameter is written when the body's flag at its position is set, or when the
        // procedure's file reads or write-backs name the parameter's key.
        if ((*body)[i] != 0 || (names != written_names.end() && names->second.count(key) != 0)) {
          state.mark_written(ByRefParameterKey{module_key, identifier_key(procedure.name), key});
        }
      }
    }
  }
}

}  // namespace

// Files each argument input under its callee parameter, seeds the worklist with the parameters
// that bodies write, then drains it: each written parameter turns its filed write-backs into
// records and marks the caller parameters those records forward to.
void propagate_argument_flows(const ProjectIndex& project, std::span<const CallResolution> calls,
                              WrittenByRefParameters& bodies,
                              std::vector<DataFlowCandidate>& flows) {
  const CallSites sites(calls);
  Propagation state;
  {
    FilingLookups lookups;
    for (const DataFlowCandidate& record : flows) {
      if (is_argument_input(record.transfer)) {
        file_pending_write_back(project, sites, record, lookups, state);
      }
    }
  }
  find_written_parameters(project, flows, bodies, state);
  // Existing write-back records seed produced, so a call site the pass already recorded is not
  // added twice.
  for (const DataFlowCandidate& record : flows) {
    if (record.transfer == DataFlowTransfer::kByrefArgumentWrite) {
      state.produced.insert(data_flow_key(record));
    }
  }
  // Example: R(ByRef a) calls Inc a and R a, and Main calls R y. Inc.n makes "R a <- Inc n" and
  // marks R.a; R.a then makes "R a <- R a" (nothing is queued, since R.a is already written) and
  // "Main y <- R a".
  while (!state.worklist.empty()) {
    const ByRefParameterKey key = std::move(state.worklist.front());
    state.worklist.pop_front();
    // A written parameter that no filed call passes an argument to ends this branch of the chain.
    const std::vector<PendingWriteBack>* filed = lookup_by_three_names(state.pending, key);
    if (filed == nullptr) continue;
    for (const PendingWriteBack& write_back : *filed) {
      DataFlowCandidate record;
      record.module = write_back.caller_module;
      record.procedure = write_back.caller_procedure;
      record.target = write_back.argument_text;
      record.inputs = {write_back.callee_procedure, write_back.callee_parameter};
      record.transfer = DataFlowTransfer::kByrefArgumentWrite;
      record.call_callee = CallCallee{write_back.callee_module, write_back.callee_procedure};
      record.span = write_back.span;
      // A duplicate record is dropped, but its forward below still runs, so the chain goes on past
      // a write-back that flows already had.
      if (state.produced.insert(data_flow_key(record)).second) {
        state.made.push_back(std::move(record));
      }
      if (write_back.forward) state.mark_written(*write_back.forward);
    }
  }
  // New records are added after everything else, in the order the worklist made them.
  for (DataFlowCandidate& record : state.made) flows.push_back(std::move(record));
}
