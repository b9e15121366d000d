// Interprocedural data-flow paths: each argument occurrence on a caller path
// joined with each occurrence of a read of the bound parameter on a callee
// path. The parameters, the occurrences of each candidate and the readers of
// each parameter are indexed once; an argument then finds its parameter by
// the qualified name its target spells.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "dataflow/interprocedural.h"
#include "dataflow/interprocedural_internal.h"
#include "resolve/resolve_vocabulary.h"
#include "types/typecheck.h"

namespace {

using interprocedural::Occurrences;
using interprocedural::StepBudget;

// One parameter key of the project: the first declaration that gave it, and
// the candidates that read it.
struct ParameterEntry {
  ParameterKey key;
  ProcedureRef procedure;  // where the first parameter of the key is declared
  size_t position = 0;
  std::vector<uint64_t> readers;  // candidate positions, once per reading input
};

// The parameters of the project and where an argument's callee is found.
struct ParameterTables {
  std::vector<ParameterEntry> entries;
  std::unordered_map<ParameterKey, size_t, PairingKeyHash> by_key;
  // Keys of the parameter names, to skip most inputs without forming a key.
  TextMap<uint8_t> names;
  // "module.procedure.parameter" (normalised) -> the entry of every parameter
  // that spelled it, once per parameter.
  TextMap<std::vector<size_t>> qualified;
  // The first module of each key, and in each module the first procedure of
  // each key.
  TextMap<size_t> first_module;
  std::vector<TextMap<size_t>> first_procedure;
};

// One step per parameter; false when the budget runs out.
bool collect_parameters(std::span<const Module> modules, StepBudget& steps,
                        ParameterTables& tables) {
  tables.first_procedure.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    const std::string module_key = ascii_identifier_key(module.name);
    tables.first_module.try_emplace(module_key, m);
    for (size_t p = 0; p < module.procedures.size(); ++p) {
      const Procedure& procedure = module.procedures[p];
      const std::string procedure_key = ascii_identifier_key(procedure.name);
      tables.first_procedure[m].try_emplace(procedure_key, p);
      for (size_t position = 0; position < procedure.parameters.size(); ++position) {
        if (!steps.take()) return false;
        ParameterKey key{module_key, procedure_key,
                         ascii_identifier_key(procedure.parameters[position].name)};
        std::string qualified = ascii_identifier_key(key.module + "." + key.procedure + "." + key.name);
        const auto [it, added] = tables.by_key.try_emplace(key, tables.entries.size());
        if (added) {
          tables.names.try_emplace(key.name, 1);
          tables.entries.push_back(ParameterEntry{std::move(key), ProcedureRef{m, p}, position, {}});
        }
        tables.qualified[qualified].push_back(it->second);
      }
    }
  }
  return true;
}

// One step per input of a candidate with a procedure; false when the budget
// runs out.
bool collect_readers(std::span<const DataFlowCandidate> candidates, StepBudget& steps,
                     ParameterTables& tables) {
  for (size_t c = 0; c < candidates.size(); ++c) {
    const DataFlowCandidate& candidate = candidates[c];
    if (!candidate.procedure) continue;
    std::optional<ParameterKey> key;
    for (const std::string& input : candidate.inputs) {
      if (!steps.take()) return false;
      const std::optional<std::string> name = single_identifier_text(input);
      if (!name) continue;
      std::string name_key = ascii_identifier_key(*name);
      if (tables.names.find(name_key) == tables.names.end()) continue;
      if (!key) {
        key = ParameterKey{ascii_identifier_key(candidate.module),
                           ascii_identifier_key(*candidate.procedure), {}};
      }
      key->name = std::move(name_key);
      const auto entry = tables.by_key.find(*key);
      if (entry != tables.by_key.end()) tables.entries[entry->second].readers.push_back(c);
    }
  }
  return true;
}

// Whether one side of a join is infeasible on its own: its path is, or one
// of its conditions, judged alone, is constantly False. Judged once per
// data-flow path occurrence.
class SideVerdicts {
 public:
  SideVerdicts(std::span<const DataFlowPath> occurrences, std::span<const ExecutionPath> paths)
      : occurrences_(occurrences), paths_(paths), verdicts_(occurrences.size(), kUnjudged) {}

  bool infeasible(uint64_t position) {
    uint8_t& verdict = verdicts_[position];
    if (verdict == kUnjudged) {
      const DataFlowPath& occurrence = occurrences_[position];
      verdict = combined_condition_feasibility(
                    leading_conditions(paths_, occurrence.path_id, occurrence.condition_count), {},
                    occurrence.feasibility, PathFeasibility::kNotChecked, &conditions_) ==
                        PathFeasibility::kInfeasibleConstantCondition
                    ? 1
                    : 0;
    }
    return verdict == 1;
  }

 private:
  static constexpr uint8_t kUnjudged = 2;
  std::span<const DataFlowPath> occurrences_;
  std::span<const ExecutionPath> paths_;
  std::vector<uint8_t> verdicts_;
  ConditionVerdicts conditions_;
};

// A join is made once per argument, reader, caller path and callee path:
// the first pair of occurrences on those two paths makes it. The walk goes
// caller occurrence by caller occurrence and then callee occurrence by
// callee occurrence, so that first pair is the caller's first occurrence on
// its path with the callee's first occurrence on its path; every other pair
// repeats a join already made, and so does every pair of a reader listed
// again for the same parameter (a reader is listed once per input that
// reads it).
//
// Per parameter entry and reader, the callee-side occurrences that make
// joins: positions in the reader's occurrence list (ascending) of the first
// occurrence on each path among those on the callee's own paths; none for a
// reader listed before. The callee of an entry is always the same
// procedure, so this is worked out once per entry, the first time an
// argument binds to it.
class CalleeMatches {
 public:
  explicit CalleeMatches(size_t entry_count) : matches_(entry_count) {}

  const std::vector<std::vector<uint64_t>>& of(size_t entry, const ProcedureRef& callee,
                                               std::span<const Module> modules,
                                               std::span<const DataFlowPath> data_flow_paths,
                                               const Occurrences& occurrences,
                                               std::span<const uint64_t> readers) {
    std::optional<std::vector<std::vector<uint64_t>>>& slot = matches_[entry];
    if (slot) return *slot;
    const Module& callee_module = modules[callee.module];
    const std::string& procedure_name = callee_module.procedures[callee.procedure].name;
    std::vector<std::vector<uint64_t>>& per_reader = slot.emplace(readers.size());
    std::unordered_set<uint64_t> listed_readers;
    std::unordered_set<uint64_t> paths;
    for (size_t r = 0; r < readers.size(); ++r) {
      if (!listed_readers.insert(readers[r]).second) continue;
      paths.clear();
      const std::span<const uint64_t> side = occurrences.of(readers[r]);
      for (size_t i = 0; i < side.size(); ++i) {
        const DataFlowPath& occurrence = data_flow_paths[side[i]];
        if (occurrence.module == callee_module.name && occurrence.procedure == procedure_name &&
            paths.insert(occurrence.path_id).second) {
          per_reader[r].push_back(i);
        }
      }
    }
    return *slot;
  }

 private:
  std::vector<std::optional<std::vector<std::vector<uint64_t>>>> matches_;
};

bool is_argument_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kProcedureArgumentInputCandidate ||
         transfer.starts_with("optional_");
}

}  // namespace

InterproceduralNames interprocedural_names(const InterproceduralDataFlowPath& record,
                                           std::span<const DataFlowCandidate> candidates,
                                           std::span<const Module> modules) {
  InterproceduralNames names;
  if (record.argument_data_flow_id < candidates.size()) {
    const DataFlowCandidate& argument = candidates[record.argument_data_flow_id];
    names.caller_module = argument.module;
    if (argument.procedure) names.caller_procedure = *argument.procedure;
  }
  const auto procedure_at = [&](const ProcedureRef& ref) -> const Procedure* {
    if (ref.module >= modules.size() || ref.procedure >= modules[ref.module].procedures.size()) {
      return nullptr;
    }
    return &modules[ref.module].procedures[ref.procedure];
  };
  if (const Procedure* callee = procedure_at(record.callee)) {
    names.callee_module = modules[record.callee.module].name;
    names.callee_procedure = callee->name;
  }
  const Procedure* declaring = procedure_at(record.parameter_procedure);
  if (declaring && record.parameter_position < declaring->parameters.size()) {
    names.parameter = declaring->parameters[record.parameter_position].name;
  }
  return names;
}

std::string_view interprocedural_relation(std::span<const DataFlowCandidate> candidates,
                                          uint64_t argument_data_flow_id) {
  if (argument_data_flow_id < candidates.size() &&
      candidates[argument_data_flow_id].transfer.starts_with("optional_")) {
    return "optional_default_to_parameter_use_candidate";
  }
  return "procedure_argument_to_parameter_use_candidate";
}

PathPassResult<InterproceduralDataFlowPath> compose_interprocedural_data_flow_paths(
    std::span<const Module> modules, std::span<const DataFlowCandidate> candidates,
    std::span<const DataFlowPath> data_flow_paths, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps) {
  PathPassResult<InterproceduralDataFlowPath> result;
  StepBudget steps{0, max_steps};
  ParameterTables tables;
  if (!collect_parameters(modules, steps, tables)) {
    result.truncated = true;
    return result;
  }
  std::optional<Occurrences> occurrences =
      interprocedural::index_occurrences(data_flow_paths, candidates.size(), steps);
  if (!occurrences || !collect_readers(candidates, steps, tables)) {
    result.truncated = true;
    return result;
  }

  // Joining two sides is infeasible exactly when one side is on its own.
  SideVerdicts sides(data_flow_paths, paths);
  CalleeMatches matches(tables.entries.size());
  // The caller's occurrences on its own procedure's paths, and whether each
  // is the first on its path.
  std::vector<uint64_t> caller_positions;
  std::vector<uint8_t> caller_first;
  std::unordered_set<uint64_t> caller_paths;
  for (size_t a = 0; a < candidates.size(); ++a) {
    const DataFlowCandidate& argument = candidates[a];
    if (!is_argument_transfer(argument.transfer)) continue;
    if (!steps.take()) {
      result.truncated = true;
      return result;
    }
    const auto qualified = tables.qualified.find(ascii_identifier_key(argument.target));
    if (qualified == tables.qualified.end() || qualified->second.size() != 1) continue;
    const ParameterEntry& parameter = tables.entries[qualified->second.front()];
    const std::span<const uint64_t> caller_side = occurrences->of(a);
    if (parameter.readers.empty() || caller_side.empty()) continue;
    const auto module_it = tables.first_module.find(parameter.key.module);
    if (module_it == tables.first_module.end()) continue;
    const auto procedure_it = tables.first_procedure[module_it->second].find(parameter.key.procedure);
    if (procedure_it == tables.first_procedure[module_it->second].end()) continue;
    const ProcedureRef callee{module_it->second, procedure_it->second};
    const std::vector<std::vector<uint64_t>>& callee_matches =
        matches.of(qualified->second.front(), callee, modules, data_flow_paths, *occurrences,
                   parameter.readers);

    caller_positions.clear();
    caller_first.clear();
    caller_paths.clear();
    if (argument.procedure) {
      for (uint64_t caller_position : caller_side) {
        const DataFlowPath& caller = data_flow_paths[caller_position];
        if (caller.module == argument.module && caller.procedure == *argument.procedure) {
          caller_positions.push_back(caller_position);
          caller_first.push_back(caller_paths.insert(caller.path_id).second ? 1 : 0);
        }
      }
    }

    for (size_t r = 0; r < parameter.readers.size(); ++r) {
      const uint64_t reader = parameter.readers[r];
      const std::span<const uint64_t> callee_side = occurrences->of(reader);
      if (callee_side.empty()) continue;
      const std::vector<uint64_t>& matching = callee_matches[r];
      for (size_t c = 0; c < caller_positions.size(); ++c) {
        const uint64_t caller_position = caller_positions[c];
        const DataFlowPath& caller = data_flow_paths[caller_position];
        // One step per callee occurrence, joining or not; the budget may end
        // the walk part way through them.
        const uint64_t room = steps.used < steps.limit ? steps.limit - steps.used : 0;
        const uint64_t allowed = std::min<uint64_t>(callee_side.size(), room);
        steps.used += allowed;
        for (uint64_t index : matching) {
          if (caller_first[c] == 0 || index >= allowed) break;
          const uint64_t callee_position = callee_side[index];
          const DataFlowPath& callee_occurrence = data_flow_paths[callee_position];
          if (result.records.size() >= max_records) {
            result.truncated = true;
            return result;
          }
          InterproceduralDataFlowPath& record = result.records.emplace_back();
          record.argument_data_flow_id = a;
          record.callee_use_data_flow_id = reader;
          record.caller_path_id = caller.path_id;
          record.caller_path_position = caller.path_position;
          record.callee_path_id = callee_occurrence.path_id;
          record.callee_path_position = callee_occurrence.path_position;
          record.callee = callee;
          record.parameter_procedure = parameter.procedure;
          record.parameter_position = parameter.position;
          record.caller_condition_count = caller.condition_count;
          record.callee_condition_count = callee_occurrence.condition_count;
          record.feasibility = sides.infeasible(caller_position) || sides.infeasible(callee_position)
                                   ? PathFeasibility::kInfeasibleConstantCondition
                                   : PathFeasibility::kNotChecked;
          record.caller_path_complete = caller.path_complete;
          record.callee_path_complete = callee_occurrence.path_complete;
        }
        if (allowed < callee_side.size()) {
          result.truncated = true;
          return result;
        }
      }
    }
  }
  return result;
}
