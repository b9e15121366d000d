// Function results through call forwarding chains.

#include "resolve/resolve_forwarding.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/identifier.h"
#include "resolve/resolve_vocabulary.h"

namespace {

// Rewrites the qualified inputs of function-return records into caller-side names.
// resolve_function_return_forwarding builds an argument table keyed by call site and a return
// table keyed by (module, procedure, name) triples, then runs rounds. In each round,
// rewrite_inputs sends every input through resolve_forwarding_chain and follow_triple, which call
// each other once per chain link. A ForwardingWalk lasts for one candidate's rewrite and records
// the triples it read, so a later round redoes only candidates whose read entries or own inputs
// changed. Updates apply after the round, and the return entries of updated records are then
// rebuilt from their new inputs.
constexpr uint64_t kMaxChainDepth = 32;
// Caps the rounds; a walk cut at kMaxChainDepth leaves qualified names that a later round can take
// up, so longer chains still resolve while rounds remain.
constexpr size_t kMaxRounds = 32;
// Written after every key part, so different splits of the same characters give different strings.
constexpr char kKeySeparator = '\x1f';

// Equal for two lists exactly when name_lists_equal_ignoring_case holds.
std::string list_signature(std::span<const std::string> names) {
  // Keys are sorted, so order does not matter, and each key keeps its own separator, so duplicates
  // count: a list holding one key twice differs from a list holding it once. An empty list gives
  // an empty signature.
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(identifier_key(name));
  std::sort(keys.begin(), keys.end());
  std::string signature;
  for (const std::string& key : keys) {
    signature += key;
    signature += kKeySeparator;
  }
  return signature;
}

// One key per argument site: caller module, caller procedure (empty when absent), span start, span
// end and parameter target. Because the span identifies one call statement, an argument record and
// the function-return record made for the same statement share this key.
std::string argument_site_key(std::string_view module, std::optional<std::string_view> procedure,
                              const SourceSpan& span, std::string_view target) {
  std::string key = identifier_key(module);
  key += kKeySeparator;
  if (procedure) key += identifier_key(*procedure);
  key += kKeySeparator;
  key += std::to_string(span.start);
  key += kKeySeparator;
  key += std::to_string(span.end);
  key += kKeySeparator;
  key += identifier_key(target);
  return key;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The three name keys of "Module.Procedure.name"; absent for any other
// number of dots.
std::optional<ThreeNames> three_part_keys(std::string_view name) {
  const std::optional<std::array<std::string_view, 3>> parts = split_three_part_name(name);
  if (!parts) return std::nullopt;
  return ThreeNames{identifier_key((*parts)[0]), identifier_key((*parts)[1]),
                    identifier_key((*parts)[2])};
}

// Whether the keys name the candidate's callee.
bool names_callee(const ThreeNames& key, const DataFlowCandidate& candidate) {
  // Only module and procedure are compared; key[2], the name inside the callee, plays no part. A
  // candidate without call_callee names no callee.
  return candidate.call_callee && identifier_key(candidate.call_callee->module) == key[0] &&
         identifier_key(candidate.call_callee->procedure) == key[1];
}

bool points_into_callee(std::string_view name, const DataFlowCandidate& candidate) {
  const std::optional<ThreeNames> key = three_part_keys(name);
  return key && names_callee(*key, candidate);
}

// Appends the names whose keys are not yet seen, in order.
void append_unseen(std::span<const std::string> names, std::unordered_set<std::string>& seen,
                   InputList& out) {
  for (const std::string& name : names) {
    // `seen` spans every call for one output list, so a key met again in a later span is dropped
    // and its first spelling stays.
    if (seen.insert(identifier_key(name)).second) out.push_back(name);
  }
}

// Follows the triple `key` (not on the current chain, not yet resolved).
std::optional<InputList> follow_triple(const ThreeNames& key, std::string_view module_part,
                                       std::string_view procedure_part,
                                       const DataFlowCandidate& candidate,
                                       const ProjectIndex& project,
                                       const ArgumentInputTable& arguments,
                                       const ReturnInputTable& returns, ForwardingWalk& walk,
                                       uint64_t depth) {
  // The triple needs exactly one distinct list; no record, or two records giving a local differing
  // lists, leaves the whole name unresolved.
  const DistinctInputLists* stored = lookup_by_three_names(returns, key);
  const InputList* list = stored == nullptr ? nullptr : stored->single();
  if (list == nullptr) return std::nullopt;
  // The parts as written are looked up again to reach the callee's parameters; a missing or
  // ambiguous procedure fails the triple.
  const std::optional<ProcedureRef> found =
      find_unique_procedure_by_keys(project, module_part, procedure_part);
  if (!found) return std::nullopt;
  const Module& module = project.modules[found->module];
  const Procedure& procedure = module.procedures[found->procedure];
  InputList result;
  std::unordered_set<std::string> seen;
  // Each name of the list must resolve or be kept, and one failing parameter or foreign name fails
  // the whole triple, so no partial rewrite comes back.
  for (const std::string& name : *list) {
    // A callee parameter becomes what this candidate's call site passes for it, found through the
    // candidate's own module, procedure and span.
    if (const Parameter* parameter = find_parameter_by_key(procedure, name)) {
      const std::optional<InputList> passed = argument_inputs_for_parameter(
          candidate, module.name, procedure.name, parameter->name, arguments);
      if (!passed) return std::nullopt;
      append_unseen(*passed, seen, result);
      continue;
    }
    // A name into another procedure's body is one the round that rewrites
    // that procedure's records has not resolved yet. Taken over, it would
    // name a local of a Function the caller never calls, and no later round
    // could follow it from this call site; the triple waits instead.
    if (split_three_part_name(name) && !points_into_callee(name, candidate)) return std::nullopt;
    // Any other name goes one link further. Unqualified names, and names whose chain stops at the
    // depth limit or a cycle, come back absent and are kept as written, leaving a qualified name
    // for a later round.
    const std::optional<InputList> forwarded = resolve_forwarding_chain(
        name, candidate, project, arguments, returns, walk, depth + 1);
    if (forwarded) {
      append_unseen(*forwarded, seen, result);
    } else {
      append_unseen(std::span<const std::string>(&name, 1), seen, result);
    }
  }
  return result;
}

// The new inputs of one candidate: each input replaced by what its chain
// resolves to, keys deduplicated, the first as written kept.
// `walk` ends holding every triple whose table entry the rewrite read.
InputList rewrite_inputs(const DataFlowCandidate& candidate, const ProjectIndex& project,
                         const ArgumentInputTable& arguments, const ReturnInputTable& returns,
                         ForwardingWalk& walk) {
  InputList result;
  std::unordered_set<std::string> seen;
  // Each input starts at depth 0 but all of them share `walk`, so a triple reached from several
  // inputs is followed once and counts as read.
  for (const std::string& name : candidate.inputs) {
    const std::optional<InputList> resolved =
        resolve_forwarding_chain(name, candidate, project, arguments, returns, walk, 0);
    if (resolved) {
      append_unseen(*resolved, seen, result);
    } else {
      // Unresolved inputs stay verbatim and still take part in deduplication: with y, Module1.F.t,
      // B and t resolving to a, b the result is y, a, b.
      append_unseen(std::span<const std::string>(&name, 1), seen, result);
    }
  }
  return result;
}

bool is_function_return(const DataFlowCandidate& record) {
  return record.transfer == DataFlowTransfer::kFunctionReturnCandidate;
}

// Whether a rewrite may change the candidate's inputs: one of them names
// something in the candidate's callee.
bool has_forwarded_input(const DataFlowCandidate& candidate) {
  for (const std::string& name : candidate.inputs) {
    if (points_into_callee(name, candidate)) return true;
  }
  return false;
}

// A function-return record with what the rounds ask of it again and again.
struct ReturnRecord {
  size_t position = 0;           // in the data-flow list
  std::vector<ThreeNames> keys;  // where its inputs are filed
};

// The table entry under `key` from the records filed there, in list order.
void refill_entry(const ThreeNames& key, std::span<const size_t> filed,
                  std::span<const ReturnRecord> records,
                  std::span<const DataFlowCandidate> flows, ReturnInputTable& returns) {
  // The entry is created if absent, cleared, and rebuilt from the filed records' current inputs,
  // so lists from before a rewrite disappear.
  DistinctInputLists& entry = returns[key];
  entry = DistinctInputLists();
  for (size_t r : filed) entry.add(flows[records[r].position].inputs);
}

}  // namespace

size_t ThreeNamesHash::operator()(const ThreeNames& names) const {
  size_t hash = 0;
  for (const std::string& name : names) {
    // Multiplies before each xor, so the same three names in another order usually hash
    // differently; key equality stays byte-wise.
    hash = hash * 1000003u ^ std::hash<std::string>{}(name);
  }
  return hash;
}


bool name_lists_equal_ignoring_case(std::span<const std::string> a,
                                    std::span<const std::string> b) {
  // The size test is a quick reject; the signatures alone already count duplicates.
  return a.size() == b.size() && list_signature(a) == list_signature(b);
}

void DistinctInputLists::add(const InputList& list) {
  // Lists whose signatures match, such as the same names in another order, collapse into the first
  // one added.
  if (signatures.insert(list_signature(list)).second) lists.push_back(list);
}

const InputList* DistinctInputLists::single() const {
  // No list and several lists both give null; callers treat both as unresolvable.
  return lists.size() == 1 ? &lists.front() : nullptr;
}

ArgumentInputTable build_argument_input_table(std::span<const DataFlowCandidate> flows) {
  ArgumentInputTable table;
  for (const DataFlowCandidate& record : flows) {
    // The site key needs the caller procedure, so records outside one are skipped. Transfers are
    // matched by suffix.
    if (!record.procedure || !ends_with(record.transfer, "argument_input_candidate")) continue;
    // Several records for one parameter at one site collect as distinct lists, and more than one
    // makes that site ambiguous later.
    table.by_site[argument_site_key(record.module, *record.procedure, record.span, record.target)]
        .add(record.inputs);
  }
  return table;
}

std::vector<ThreeNames> return_input_keys(const ProjectIndex& project,
                                          const DataFlowCandidate& record) {
  std::vector<ThreeNames> keys;
  // Only function-return records inside a procedure that resolves uniquely get keys.
  if (!is_function_return(record) || !record.procedure) return keys;
  const std::optional<ProcedureRef> found =
      find_unique_procedure_by_keys(project, record.module, *record.procedure);
  if (!found) return keys;
  const Module& module = project.modules[found->module];
  const Procedure& procedure = module.procedures[found->procedure];
  const TypeScope scope{project, found->module, procedure};
  const std::string module_key = identifier_key(module.name);
  const std::string procedure_key = identifier_key(procedure.name);
  const std::string target_key = identifier_key(record.target);
  // A record assigning a declared local, such as t = G(p) inside F, is filed under (F's module, F,
  // t).
  if (find_local_variable_declaration(scope, record.target) != nullptr) {
    keys.push_back(ThreeNames{module_key, procedure_key, target_key});
  }
  // A record assigning the procedure's own result from a call, such as F = G(q) inside F, is also
  // filed under (F's module, F, G), unless a local named like the callee shadows it. A target that
  // is both a local and the procedure's name gets both keys.
  if (target_key == procedure_key && record.call_callee &&
      find_local_variable_declaration(scope, record.call_callee->procedure) == nullptr) {
    keys.push_back(
        ThreeNames{module_key, procedure_key, identifier_key(record.call_callee->procedure)});
  }
  return keys;
}

ReturnInputTable build_return_input_table(const ProjectIndex& project,
                                          std::span<const DataFlowCandidate> flows) {
  ReturnInputTable table;
  for (const DataFlowCandidate& record : flows) {
    for (const ThreeNames& key : return_input_keys(project, record)) table[key].add(record.inputs);
  }
  return table;
}

std::optional<std::array<std::string_view, 3>> split_three_part_name(std::string_view name) {
  const size_t first = name.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = name.find('.', first + 1);
  // The third find must fail, so the name has exactly two dots; parts may be empty, as in "a..b".
  if (second == std::string_view::npos || name.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::array<std::string_view, 3>{name.substr(0, first),
                                         name.substr(first + 1, second - first - 1),
                                         name.substr(second + 1)};
}

std::optional<ProcedureRef> find_unique_procedure_by_keys(const ProjectIndex& project,
                                                          std::string_view module_name,
                                                          std::string_view procedure_name) {
  const Positions& modules =
      index_lookup(project.modules_by_unicode_key, identifier_key(module_name));
  // A key shared by two modules, or by two procedures of the module, yields absent rather than a
  // guess.
  if (modules.size() != 1) return std::nullopt;
  const Positions& procedures = index_lookup(
      project.names[modules.front()].procedures_by_unicode_key, identifier_key(procedure_name));
  if (procedures.size() != 1) return std::nullopt;
  return ProcedureRef{modules.front(), procedures.front()};
}

const Parameter* find_parameter_by_key(const Procedure& procedure, std::string_view name) {
  for (const Parameter& parameter : procedure.parameters) {
    if (identifier_keys_equal(parameter.name, name)) return &parameter;
  }
  return nullptr;
}

std::optional<InputList> argument_inputs_for_parameter(const DataFlowCandidate& candidate,
                                                       std::string_view module_name,
                                                       std::string_view procedure_name,
                                                       std::string_view parameter_name,
                                                       const ArgumentInputTable& arguments) {
  // The target is rebuilt from declared names and keyed by argument_site_key just as the records'
  // targets are in build_argument_input_table.
  std::string target(module_name);
  target += '.';
  target += procedure_name;
  target += '.';
  target += parameter_name;
  const auto found = arguments.by_site.find(argument_site_key(
      candidate.module, candidate.procedure ? std::optional<std::string_view>(*candidate.procedure)
                                            : std::nullopt,
      candidate.span, target));
  if (found == arguments.by_site.end()) return std::nullopt;
  const InputList* single = found->second.single();
  // Two distinct lists at the site make the parameter ambiguous.
  if (single == nullptr) return std::nullopt;
  return *single;
}

std::optional<InputList> resolve_forwarding_chain(std::string_view name,
                                                  const DataFlowCandidate& candidate,
                                                  const ProjectIndex& project,
                                                  const ArgumentInputTable& arguments,
                                                  const ReturnInputTable& returns,
                                                  ForwardingWalk& walk, uint64_t depth) {
  const std::optional<std::array<std::string_view, 3>> parts = split_three_part_name(name);
  if (!parts) return std::nullopt;
  ThreeNames key{identifier_key((*parts)[0]), identifier_key((*parts)[1]),
                 identifier_key((*parts)[2])};
  // Names into any procedure other than the candidate's callee are left alone, which also keeps a
  // chain inside the callee's body.
  if (!names_callee(key, candidate)) return std::nullopt;
  // Returns before the key enters walk, so a cut name is neither memoised nor counted as read.
  if (depth >= kMaxChainDepth) return std::nullopt;
  // A memoised result, including an absent one, is reused whatever depth it is reached at.
  if (const std::optional<InputList>* known = lookup_by_three_names(walk.resolved, key)) {
    return *known;
  }
  // A triple already on the current chain comes back absent, so follow_triple keeps the name that
  // closes the loop.
  if (!walk.visited.insert(key).second) return std::nullopt;  // a cycle
  std::optional<InputList> result = follow_triple(key, (*parts)[0], (*parts)[1], candidate,
                                                  project, arguments, returns, walk, depth);
  // Leaves the chain before memoising, so `visited` holds only the live path while `resolved`
  // grows.
  walk.visited.erase(key);
  // Stored even when absent, because each key here marks a table entry this walk read.
  walk.resolved.emplace(std::move(key), result);
  return result;
}

size_t resolve_function_return_forwarding(const ProjectIndex& project,
                                          std::vector<DataFlowCandidate>& flows) {
  const ArgumentInputTable arguments = build_argument_input_table(flows);
  std::vector<ReturnRecord> records;
  ThreeNameMap<std::vector<size_t>> filed;  // the records under each key, in list order
  // Each function-return record gets a ReturnRecord, even without keys; `filed` holds indices into
  // `records`, not list positions.
  for (size_t i = 0; i < flows.size(); ++i) {
    if (!is_function_return(flows[i])) continue;
    records.push_back(ReturnRecord{i, return_input_keys(project, flows[i])});
    for (const ThreeNames& key : records.back().keys) filed[key].push_back(records.size() - 1);
  }
  ReturnInputTable returns;
  // Built from `filed` so that refill_entry can rebuild any single entry later from the same
  // records.
  for (const auto& [key, list] : filed) refill_entry(key, list, records, flows, returns);

  // A rewrite reads only the candidate's inputs and the table entries of
  // the triples it follows; the other tables never change. So a round
  // rewrites only the candidates whose inputs or followed entries the last
  // round changed, and gets what rewriting every candidate would give.
  ThreeNameMap<std::vector<size_t>> readers;  // the records whose rewrite read an entry
  // Round one rewrites every function-return record. Even without forwarded inputs, a rewrite can
  // drop inputs with duplicate keys.
  std::vector<size_t> pending(records.size());
  for (size_t r = 0; r < records.size(); ++r) pending[r] = r;
  std::vector<uint8_t> queued(records.size(), 0);
  auto queue = [&](std::vector<size_t>& next, size_t r) {
    // Records whose inputs no longer point into their callee cannot change again and are not
    // queued.
    if (queued[r] != 0 || !has_forwarded_input(flows[records[r].position])) return;
    queued[r] = 1;
    next.push_back(r);
  };
  size_t rounds = 0;
  while (rounds < kMaxRounds && !pending.empty()) {
    ++rounds;
    std::vector<std::pair<size_t, InputList>> updates;
    for (size_t r : pending) {
      queued[r] = 0;
      const DataFlowCandidate& candidate = flows[records[r].position];
      // A fresh walk per candidate, since followed results depend on the candidate's call site.
      ForwardingWalk walk;
      InputList inputs = rewrite_inputs(candidate, project, arguments, returns, walk);
      // The record reads every triple it reached, failed ones included, so a later change to such
      // an entry brings it back.
      for (const auto& [key, result] : walk.resolved) readers[key].push_back(r);
      if (!name_lists_equal_ignoring_case(inputs, candidate.inputs)) {
        updates.emplace_back(r, std::move(inputs));
      }
    }
    // No candidate changed, so further rounds would give the same inputs; this round still counts.
    if (updates.empty()) break;
    // Updates take effect together, after the round.
    std::vector<size_t> next;
    ThreeNameSet changed;
    for (auto& [r, inputs] : updates) {
      // Applied only after all pending records were rewritten, so every rewrite in a round saw the
      // same tables.
      flows[records[r].position].inputs = std::move(inputs);
      // Requeued because its new inputs may point at triples not followed yet.
      queue(next, r);
      changed.insert(records[r].keys.begin(), records[r].keys.end());
    }
    for (const ThreeNames& key : changed) {
      // Readers of a rebuilt entry are queued and forgotten; they register again when rewritten.
      refill_entry(key, filed[key], records, flows, returns);
      if (const std::vector<size_t>* list = lookup_by_three_names(readers, key)) {
        for (size_t r : *list) queue(next, r);
      }
      readers.erase(key);
    }
    pending = std::move(next);
  }
  // Counts the final round that found no change; zero only without function-return records.
  return rounds;
}
