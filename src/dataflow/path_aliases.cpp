// Path aliases and the member calls dispatched through them. The dispatch
// pass indexes once what it looks up per call: the aliases by (module,
// procedure, target), a call's own facts by its call site and the placed
// facts by (fact, path), so a call costs the aliases of its receiver and the
// occurrences of its own facts on their paths, never a walk of the lists.

#include "dataflow/path_aliases.h"

#include <limits>
#include <unordered_set>

#include "base/identifier.h"
#include "interpreter/interpreter.h"
#include "resolve/resolve_forwarding.h"
#include "resolve/resolve_vocabulary.h"

namespace {

std::string_view feasibility_constant(std::string_view feasibility) {
  return feasibility == PathFeasibility::kInfeasibleConstantCondition
             ? PathFeasibility::kInfeasibleConstantCondition
             : PathFeasibility::kNotChecked;
}

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_call_fact_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kFunctionReturnCandidate ||
         transfer == DataFlowTransfer::kPropertySetArgumentCandidate ||
         transfer == DataFlowTransfer::kProcedureArgumentInputCandidate;
}

CallSiteKey call_site_key(std::string_view module, std::string_view procedure,
                          const SourceSpan& span) {
  return CallSiteKey{ascii_lowercase(module), ascii_lowercase(procedure), span.start, span.end,
                     span.line, span.column};
}

// The name written before the "." that ends the text before `start`; absent
// when that text does not end in "." right after a name (a With block's
// leading dot, "x .", a call that is no member call).
std::optional<std::string> receiver_before(std::string_view text, uint64_t start) {
  if (start > text.size()) return std::nullopt;
  if (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    return std::nullopt;  // inside a character
  }
  const std::string_view before = text.substr(0, start);
  if (before.empty() || before.back() != '.') return std::nullopt;
  return single_identifier_text(rsplit_identifier_boundary(before.substr(0, before.size() - 1)));
}

// The first module whose name is the text (A to Z folded), and its first
// procedure of that name; absent when either is missing.
std::optional<ProcedureRef> call_procedure(const ProjectIndex& project, std::string_view module,
                                           std::string_view procedure) {
  for (size_t m : index_lookup(project.modules_by_key, ascii_identifier_key(module))) {
    if (!ascii_iequals(project.modules[m].name, module)) continue;
    const Positions& procedures =
        index_lookup(project.names[m].procedures_by_name, ascii_lowercase(procedure));
    if (procedures.empty()) return std::nullopt;
    return ProcedureRef{m, procedures.front()};
  }
  return std::nullopt;
}

// A dispatch already made, or refused as a duplicate, for the current call:
// (alias fact, path).
struct SeenDispatch {
  uint64_t alias = 0;
  uint64_t path = 0;
  bool operator==(const SeenDispatch&) const = default;
};
struct SeenDispatchHash {
  size_t operator()(const SeenDispatch& seen) const {
    return std::hash<uint64_t>{}(seen.alias * 0x9E3779B97F4A7C15ull ^ seen.path);
  }
};

struct AliasOccurrence {
  uint64_t fact = 0;
  uint64_t path = 0;
  uint64_t position = 0;
  bool operator==(const AliasOccurrence&) const = default;
};
struct AliasOccurrenceHash {
  size_t operator()(const AliasOccurrence& occurrence) const {
    return std::hash<uint64_t>{}((occurrence.fact * 0x9E3779B97F4A7C15ull ^ occurrence.path) *
                                     0x9E3779B97F4A7C15ull ^
                                 occurrence.position);
  }
};

// The name a Set assignment sets its target to. The value as written
// decides: `Set x = y.Item` or `Set x = f(a)` read y and a without making x
// an alias of them, and `Set x = Me` reads no name at all. Nothing is no
// object to follow. A fact without its value falls back on its first input
// that is a plain name.
std::optional<std::string> alias_source(const DataFlowCandidate& candidate) {
  if (candidate.value_expression) {
    std::optional<std::string> source = single_identifier_text(*candidate.value_expression);
    if (source && ascii_iequals(*source, "nothing")) return std::nullopt;
    return source;
  }
  for (const std::string& input : candidate.inputs) {
    if (std::optional<std::string> source = single_identifier_text(input)) return source;
  }
  return std::nullopt;
}

// Placed facts by (fact, path): their positions in the data-flow path list,
// in list order.
struct FactPathHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
    return std::hash<uint64_t>{}(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
  }
};
using FactOccurrences =
    std::unordered_map<std::pair<uint64_t, uint64_t>, std::vector<size_t>, FactPathHash>;

class DispatchPass {
 public:
  DispatchPass(const ProjectIndex& project, std::span<const CallResolution> calls,
               std::span<const DataFlowCandidate> candidates,
               std::span<const DataFlowPath> data_flow_paths, std::span<const ExecutionPath> paths,
               std::span<const PathAlias> aliases, uint64_t max_records, uint64_t max_steps,
               PathPassResult<PathAliasDispatch>& result)
      : project_(project),
        calls_(calls),
        candidates_(candidates),
        occurrences_(data_flow_paths),
        paths_(paths),
        aliases_(aliases),
        max_records_(max_records),
        steps_{0, max_steps},
        result_(result) {
    for (size_t a = 0; a < aliases.size(); ++a) {
      const PathAlias& alias = aliases[a];
      ThreeNames key{ascii_lowercase(alias.module), ascii_lowercase(alias.procedure), {}};
      procedures_with_aliases_.insert(key);
      key[2] = ascii_lowercase(alias.target);
      aliases_by_receiver_[std::move(key)].push_back(a);
    }
  }

  // False once a limit stopped the pass.
  bool dispatch(uint64_t call_id) {
    if (!steps_.take()) return stop();
    const CallResolution& call = calls_[call_id];
    if (!call.procedure) return true;
    // Most calls stand in procedures without aliases.
    if (!procedures_with_aliases_.contains(
            ThreeNames{ascii_lowercase(call.module), ascii_lowercase(*call.procedure), {}})) {
      return true;
    }
    const std::optional<ProcedureRef> caller =
        call_procedure(project_, call.module, *call.procedure);
    if (!caller) return true;
    const Module& module = project_.modules[caller->module];
    const std::optional<std::string> receiver =
        receiver_before(module.preprocessed_text, call.span.start);
    if (!receiver) return true;
    const std::vector<size_t>* aliases = lookup_by_three_names(
        aliases_by_receiver_, ThreeNames{ascii_lowercase(call.module),
                                         ascii_lowercase(*call.procedure),
                                         ascii_lowercase(*receiver)});
    if (aliases == nullptr) return true;

    if (!call_facts_) call_facts_.emplace(candidates_);
    MatchingCallCandidates own{call_facts_->of(call, *call.procedure)};
    own_facts_.clear();
    while (const std::optional<uint64_t> fact = next_matching_call_candidate(own)) {
      own_facts_.push_back(*fact);
    }
    // The module must be the only one of its key for its names to mean one
    // thing; otherwise no alias dispatches.
    const std::optional<size_t> position = find_unique_module_index(project_, module);
    if (!position) return true;
    seen_.clear();
    const Procedure& procedure = module.procedures[caller->procedure];
    // The aliases of one Set fact follow one another and share their
    // source: its candidates are looked up once for the run of them.
    const std::string* looked_up = nullptr;
    std::vector<std::string> candidates;
    for (size_t a : *aliases) {
      const PathAlias& alias = aliases_[a];
      if (looked_up == nullptr || *looked_up != alias.source) {
        looked_up = &alias.source;
        candidates = dispatch_candidates(*position, procedure, call, alias.source);
      }
      if (candidates.empty()) continue;
      const bool made = own_facts_.empty()
                            ? dispatch_without_facts(call_id, *receiver, alias, candidates)
                            : dispatch_at_facts(call_id, *receiver, alias, candidates);
      if (!made) return false;
    }
    return true;
  }

 private:
  // The procedures of the module the source stands for named like the
  // member; none when the source names no module.
  std::vector<std::string> dispatch_candidates(size_t module_index, const Procedure& procedure,
                                               const CallResolution& call,
                                               const std::string& source_name) const {
    std::vector<std::string> candidates;
    const Expression source = Identifier{source_name, call.span};
    const std::optional<ModuleReference> reference =
        expression_module_reference(TypeScope{project_, module_index, procedure}, source);
    if (!reference) return candidates;
    QualifiedProcedureNames names(project_, reference->module_index, call.target,
                                  reference->is_current_module);
    while (std::optional<std::string> name = next_public_procedure_qualified_name(names)) {
      candidates.push_back(std::move(*name));
    }
    return candidates;
  }

  // The first occurrence, in list order, of one of the call's facts after
  // the alias on its path makes the record; every other occurrence costs
  // its step only.
  bool dispatch_at_facts(uint64_t call_id, const std::string& receiver, const PathAlias& alias,
                         const std::vector<std::string>& candidates) {
    size_t first = std::numeric_limits<size_t>::max();
    uint64_t matches = 0;
    const FactOccurrences& occurrences = fact_occurrences();
    for (uint64_t fact : own_facts_) {
      const auto found = occurrences.find({fact, alias.path_id});
      if (found == occurrences.end()) continue;
      for (size_t i : found->second) {
        if (occurrences_[i].path_position <= alias.path_position) continue;
        ++matches;
        first = std::min(first, i);
      }
    }
    if (matches == 0) return true;
    if (steps_.used >= steps_.limit) return stop();
    if (seen_.insert(SeenDispatch{alias.data_flow_id, alias.path_id}).second) {
      if (result_.records.size() >= max_records_) return stop();
      const DataFlowPath& at = occurrences_[first];
      PathAliasDispatch& record = append(call_id, receiver, alias, candidates);
      record.path_position = at.path_position;
      record.call_condition_count = at.condition_count;
      record.feasibility = combined_condition_feasibility(
          leading_conditions(paths_, alias.path_id, alias.condition_count),
          leading_conditions(paths_, at.path_id, at.condition_count), alias.feasibility,
          at.feasibility, &verdicts_);
      record.path_complete = alias.path_complete && at.path_complete;
    }
    return steps_.take(matches) || stop();
  }

  // A call without facts of its own is placed nowhere: its line must come
  // after the alias's, and the record stands right after the alias.
  bool dispatch_without_facts(uint64_t call_id, const std::string& receiver,
                              const PathAlias& alias,
                              const std::vector<std::string>& candidates) {
    const uint32_t alias_line = alias.data_flow_id < candidates_.size()
                                    ? candidates_[alias.data_flow_id].span.line
                                    : 0;
    if (calls_[call_id].span.line <= alias_line) return true;
    if (!steps_.take()) return stop();
    if (!seen_.insert(SeenDispatch{alias.data_flow_id, alias.path_id}).second) return true;
    if (result_.records.size() >= max_records_) return stop();
    PathAliasDispatch& record = append(call_id, receiver, alias, candidates);
    record.path_position = alias.path_position == std::numeric_limits<uint64_t>::max()
                               ? alias.path_position
                               : alias.path_position + 1;
    record.feasibility = alias.feasibility;
    record.path_complete = alias.path_complete;
    return true;
  }

  PathAliasDispatch& append(uint64_t call_id, const std::string& receiver, const PathAlias& alias,
                            const std::vector<std::string>& candidates) {
    const CallResolution& call = calls_[call_id];
    PathAliasDispatch& record = result_.records.emplace_back();
    record.call_id = call_id;
    record.alias_data_flow_id = alias.data_flow_id;
    record.path_id = alias.path_id;
    record.module = call.module;
    record.procedure = call.procedure.value_or(std::string());
    record.receiver = receiver;
    record.alias_source = alias.source;
    record.member = call.target;
    record.resolution = candidates.size() == 1 ? PathAliasDispatchResolution::kSingle
                                               : PathAliasDispatchResolution::kAmbiguous;
    record.dispatch_candidates = candidates;
    record.alias_condition_count = alias.condition_count;
    return record;
  }

  bool stop() {
    result_.truncated = true;
    return false;
  }

  const FactOccurrences& fact_occurrences() {
    if (!fact_occurrences_) {
      fact_occurrences_.emplace();
      for (size_t i = 0; i < occurrences_.size(); ++i) {
        (*fact_occurrences_)[{occurrences_[i].data_flow_id, occurrences_[i].path_id}].push_back(i);
      }
    }
    return *fact_occurrences_;
  }

  const ProjectIndex& project_;
  std::span<const CallResolution> calls_;
  std::span<const DataFlowCandidate> candidates_;
  std::span<const DataFlowPath> occurrences_;
  std::span<const ExecutionPath> paths_;
  std::span<const PathAlias> aliases_;
  uint64_t max_records_;
  StepCounter steps_;
  PathPassResult<PathAliasDispatch>& result_;
  // All A to Z folded: (module, procedure, "") of every alias, and the
  // aliases by (module, procedure, target).
  ThreeNameSet procedures_with_aliases_;
  ThreeNameMap<std::vector<size_t>> aliases_by_receiver_;
  // Built when a call first needs them.
  std::optional<CallSiteFacts> call_facts_;
  std::optional<FactOccurrences> fact_occurrences_;
  std::vector<uint64_t> own_facts_;  // of the current call
  std::unordered_set<SeenDispatch, SeenDispatchHash> seen_;  // of the current call
  ConditionVerdicts verdicts_;
};

}  // namespace

std::string_view rsplit_identifier_boundary(std::string_view text) {
  size_t start = text.size();
  while (start > 0 && is_identifier_byte(text[start - 1])) --start;
  return text.substr(start);
}

CallSiteFacts::CallSiteFacts(std::span<const DataFlowCandidate> candidates) {
  for (size_t id = 0; id < candidates.size(); ++id) {
    const DataFlowCandidate& candidate = candidates[id];
    if (!candidate.procedure || !is_call_fact_transfer(candidate.transfer)) continue;
    facts_[call_site_key(candidate.module, *candidate.procedure, candidate.span)].push_back(id);
  }
}

std::span<const uint64_t> CallSiteFacts::of(const CallResolution& call,
                                            std::string_view procedure) const {
  const auto found = facts_.find(call_site_key(call.module, procedure, call.span));
  if (found == facts_.end()) return {};
  return found->second;
}

std::optional<uint64_t> next_matching_call_candidate(MatchingCallCandidates& cursor) {
  if (cursor.next >= cursor.facts.size()) return std::nullopt;
  return cursor.facts[cursor.next++];
}

QualifiedProcedureNames::QualifiedProcedureNames(const ProjectIndex& project, size_t module_index,
                                                 std::string_view member, bool allow_private)
    : module(project.modules[module_index]),
      procedures(index_lookup(project.names[module_index].procedures_by_name,
                              ascii_lowercase(member))),
      allow_private(allow_private) {}

std::optional<std::string> next_public_procedure_qualified_name(QualifiedProcedureNames& cursor) {
  while (cursor.next < cursor.procedures.size()) {
    const Procedure& procedure = cursor.module.procedures[cursor.procedures[cursor.next++]];
    if (!cursor.allow_private && ascii_iequals(procedure.visibility, "private")) continue;
    return cursor.module.name + "." + procedure.name;
  }
  return std::nullopt;
}

PathPassResult<PathAlias> compute_path_aliases(std::span<const DataFlowCandidate> candidates,
                                               std::span<const DataFlowPath> data_flow_paths,
                                               uint64_t max_records, uint64_t max_steps) {
  PathPassResult<PathAlias> result;
  StepCounter steps{0, max_steps};
  // (fact, path, position) of the aliases made: a list that names one
  // occurrence twice makes one alias.
  std::unordered_set<AliasOccurrence, AliasOccurrenceHash> seen;
  for (const DataFlowPath& occurrence : data_flow_paths) {
    if (!steps.take()) {
      result.truncated = true;
      return result;
    }
    if (occurrence.data_flow_id >= candidates.size()) continue;
    const DataFlowCandidate& candidate = candidates[occurrence.data_flow_id];
    if (candidate.transfer != DataFlowTransfer::kObjectAssignment) continue;
    std::optional<std::string> source = alias_source(candidate);
    if (!source) continue;
    std::optional<std::string> target = single_identifier_text(candidate.target);
    if (!target) continue;
    if (!seen.insert(AliasOccurrence{occurrence.data_flow_id, occurrence.path_id,
                                     occurrence.path_position})
             .second) {
      continue;
    }
    if (result.records.size() >= max_records) {
      result.truncated = true;
      return result;
    }
    PathAlias& alias = result.records.emplace_back();
    alias.data_flow_id = occurrence.data_flow_id;
    alias.path_id = occurrence.path_id;
    alias.path_position = occurrence.path_position;
    alias.module = candidate.module;
    alias.procedure = candidate.procedure.value_or(std::string());
    alias.target = std::move(*target);
    alias.source = std::move(*source);
    alias.condition_count = occurrence.condition_count;
    alias.feasibility = feasibility_constant(occurrence.feasibility);
    alias.path_complete = occurrence.path_complete;
  }
  return result;
}

PathPassResult<PathAliasDispatch> compute_path_alias_dispatches(
    const ProjectIndex& project, std::span<const CallResolution> calls,
    std::span<const DataFlowCandidate> candidates, std::span<const DataFlowPath> data_flow_paths,
    std::span<const ExecutionPath> paths, std::span<const PathAlias> aliases,
    uint64_t max_records, uint64_t max_steps) {
  PathPassResult<PathAliasDispatch> result;
  // Without aliases a call only costs its step.
  if (aliases.empty()) {
    result.truncated = calls.size() > max_steps;
    return result;
  }
  DispatchPass pass(project, calls, candidates, data_flow_paths, paths, aliases, max_records,
                    max_steps, result);
  for (uint64_t call_id = 0; call_id < calls.size(); ++call_id) {
    if (!pass.dispatch(call_id)) break;
  }
  return result;
}
