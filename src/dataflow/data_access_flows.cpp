#include "dataflow/data_access_flows.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/identifier.h"
#include "resolve/resolve_vocabulary.h"

namespace {

size_t combine(size_t seed, size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// Where a placed fact stands: two facts with equal keys are at the same node
// of the same path.
struct Occurrence {
  uint64_t path = 0;
  uint64_t position = 0;
  uint64_t node = 0;
  bool operator==(const Occurrence&) const = default;
};
struct OccurrenceHash {
  size_t operator()(const Occurrence& key) const {
    return combine(combine(key.path, key.position), key.node);
  }
};

// A variable already related to an access on a path through one fact; the
// name is folded, so spellings that differ in case count once.
struct MadeFlow {
  uint64_t path = 0;
  uint64_t access = 0;
  uint64_t flow = 0;
  AccessValueRole role = AccessValueRole::excel_read_to_variable;
  std::string folded;
  bool operator==(const MadeFlow&) const = default;
};
struct MadeFlowHash {
  size_t operator()(const MadeFlow& key) const {
    size_t seed = combine(combine(key.path, key.access), key.flow);
    seed = combine(seed, static_cast<size_t>(key.role));
    return combine(seed, std::hash<std::string>()(key.folded));
  }
};

bool relates_to_access(std::string_view transfer) {
  return transfer == DataFlowTransfer::kAssignment ||
         transfer == DataFlowTransfer::kObjectAssignment ||
         transfer == DataFlowTransfer::kFunctionReturnCandidate;
}

// The variables of one fact, worked out when the fact first meets an access
// of that kind: a fact stands on many paths, and recognising a name lexes it.
class FactVariables {
 public:
  explicit FactVariables(std::span<const DataFlowCandidate> flows)
      : flows_(flows), inputs_(flows.size()), target_(flows.size()) {}

  // The inputs that are one identifier each, in order.
  const std::vector<std::string>& inputs(uint64_t flow) {
    std::optional<std::vector<std::string>>& names = inputs_[flow];
    if (!names) {
      names.emplace();
      for (const std::string& input : flows_[flow].inputs) {
        if (std::optional<std::string> name = single_identifier_text(input)) {
          names->push_back(std::move(*name));
        }
      }
    }
    return *names;
  }

  // The target when it is one identifier; empty otherwise.
  std::span<const std::string> target(uint64_t flow) {
    std::optional<std::optional<std::string>>& name = target_[flow];
    if (!name) name = single_identifier_text(flows_[flow].target);
    if (!*name) return {};
    return std::span<const std::string>(&**name, 1);
  }

 private:
  std::span<const DataFlowCandidate> flows_;
  std::vector<std::optional<std::vector<std::string>>> inputs_;
  std::vector<std::optional<std::optional<std::string>>> target_;
};

using ProcedureView = std::pair<std::string_view, std::string_view>;
struct ProcedureViewHash {
  size_t operator()(const ProcedureView& key) const {
    return combine(std::hash<std::string_view>()(key.first),
                   std::hash<std::string_view>()(key.second));
  }
};

bool is_decision_kind(std::string_view kind) {
  return kind == "decision" || kind == "case_test" || kind == "loop_test";
}

}  // namespace

std::string_view access_value_role_text(AccessValueRole role) {
  switch (role) {
    case AccessValueRole::variable_to_excel_write:
      return "variable_to_excel_write_candidate";
    case AccessValueRole::excel_read_to_variable:
      return "excel_read_to_variable_candidate";
  }
  return "";
}

std::optional<std::string_view> predicate_outcome_condition(std::span<const ExecutionPath> paths,
                                                            const DataAccessPredicate& record) {
  if (record.path_id >= paths.size()) return std::nullopt;
  const std::vector<std::string>& conditions = paths[record.path_id].conditions;
  if (record.condition_count >= conditions.size()) return std::nullopt;
  return conditions[record.condition_count];
}

PathPassResult<DataAccessValueFlow> compute_data_access_value_flows(
    std::span<const DataAccessCandidate> accesses, std::span<const DataFlowCandidate> flows,
    std::span<const DataAccessPath> access_paths, std::span<const DataFlowPath> flow_paths,
    uint64_t max_records, uint64_t max_steps) {
  PathPassResult<DataAccessValueFlow> result;

  // The access occurrences by key, keys in order of first appearance; then
  // the facts at those keys (a fact where no access stands meets none).
  std::unordered_map<Occurrence, size_t, OccurrenceHash> group_of;
  std::vector<std::vector<size_t>> access_groups;
  for (size_t i = 0; i < access_paths.size(); ++i) {
    const DataAccessPath& record = access_paths[i];
    const auto [it, inserted] = group_of.try_emplace(
        Occurrence{record.path_id, record.path_position, record.flow_node_id},
        access_groups.size());
    if (inserted) access_groups.emplace_back();
    access_groups[it->second].push_back(i);
  }
  std::vector<std::vector<size_t>> flow_groups(access_groups.size());
  for (size_t i = 0; i < flow_paths.size(); ++i) {
    const DataFlowPath& record = flow_paths[i];
    const auto it =
        group_of.find(Occurrence{record.path_id, record.path_position, record.flow_node_id});
    if (it != group_of.end()) flow_groups[it->second].push_back(i);
  }

  StepCounter steps{0, max_steps};
  FactVariables variables(flows);
  std::unordered_set<MadeFlow, MadeFlowHash> made;
  for (size_t g = 0; g < access_groups.size(); ++g) {
    if (flow_groups[g].empty()) continue;
    for (size_t a : access_groups[g]) {
      const DataAccessPath& access = access_paths[a];
      if (access.data_access_id >= accesses.size()) continue;
      const std::string_view operation = accesses[access.data_access_id].operation;
      for (size_t f : flow_groups[g]) {
        if (!steps.take()) {
          result.truncated = true;
          return result;
        }
        const DataFlowPath& fact = flow_paths[f];
        if (fact.data_flow_id >= flows.size() ||
            !relates_to_access(flows[fact.data_flow_id].transfer)) {
          continue;
        }
        AccessValueRole role;
        std::span<const std::string> names;
        if (operation == DataAccessOperation::kWriteCandidate) {
          role = AccessValueRole::variable_to_excel_write;
          names = variables.inputs(fact.data_flow_id);
        } else if (operation == DataAccessOperation::kReadCandidate) {
          role = AccessValueRole::excel_read_to_variable;
          names = variables.target(fact.data_flow_id);
        } else {
          continue;
        }
        for (const std::string& name : names) {
          if (!made.insert(MadeFlow{access.path_id, access.data_access_id, fact.data_flow_id,
                                    role, ascii_lowercase(name)})
                   .second) {
            continue;
          }
          if (result.records.size() >= max_records) {
            result.truncated = true;
            return result;
          }
          DataAccessValueFlow& record = result.records.emplace_back();
          record.path_id = access.path_id;
          record.data_access_id = access.data_access_id;
          record.data_flow_id = fact.data_flow_id;
          record.role = role;
          record.variable = name;
          record.condition_count = access.condition_count;
          record.feasibility = access.feasibility;
          record.path_complete = access.path_complete && fact.path_complete;
        }
      }
    }
  }
  return result;
}

PathPassResult<DataAccessPredicate> compute_data_access_predicates(
    std::span<const DataAccessCandidate> accesses, std::span<const FlowGraph> graphs,
    std::span<const ExecutionPath> paths, std::span<const DataAccessPath> access_paths) {
  PathPassResult<DataAccessPredicate> result;

  // The access occurrences by procedure, in order of first appearance.
  std::unordered_map<ProcedureView, size_t, ProcedureViewHash> group_of;
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < access_paths.size(); ++i) {
    const auto [it, inserted] = group_of.try_emplace(
        ProcedureView{access_paths[i].module, access_paths[i].procedure}, groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  // Each procedure's graph, or null when two graphs share its name.
  std::unordered_map<ProcedureView, const FlowGraph*, ProcedureViewHash> graph_of;
  for (const FlowGraph& graph : graphs) {
    const auto [it, inserted] =
        graph_of.try_emplace(ProcedureView{graph.module, graph.procedure}, &graph);
    if (!inserted) it->second = nullptr;
  }

  for (const std::vector<size_t>& group : groups) {
    const DataAccessPath& first = access_paths[group.front()];
    const auto graph_it = graph_of.find(ProcedureView{first.module, first.procedure});
    if (graph_it == graph_of.end() || graph_it->second == nullptr) continue;
    const FlowGraph& graph = *graph_it->second;
    std::optional<EdgePairIndex> edges;

    for (size_t a : group) {
      const DataAccessPath& access = access_paths[a];
      if (access.data_access_id >= accesses.size() ||
          accesses[access.data_access_id].operation != DataAccessOperation::kReadCandidate ||
          access.flow_node_id >= graph.nodes.size()) {
        continue;
      }
      if (access.path_id >= paths.size() ||
          access.path_position >= paths[access.path_id].nodes.size() ||
          paths[access.path_id].nodes[access.path_position] != access.flow_node_id) {
        ++result.unassociated_count;
        continue;
      }
      if (!is_decision_kind(graph.nodes[access.flow_node_id].kind)) continue;
      const ExecutionPath& path = paths[access.path_id];
      if (access.path_position + 1 >= path.nodes.size()) {
        ++result.unassociated_count;
        continue;
      }
      // The outcome is the condition the path itself recorded next, when the
      // edge it took out of the decision carries it: beside a plain branch
      // edge, On Error Resume Next adds a fault edge with a text of its own
      // to the same branch, and the path says which of the two it took. The
      // placement counted the conditions used up before the decision
      // (count_conditions_before_position), so the next one is at that count.
      const uint64_t taken = access.condition_count;
      bool decided = false;
      if (taken < path.conditions.size()) {
        if (!edges) edges.emplace(graph.edges);
        for (uint64_t position :
             edges->between(access.flow_node_id, path.nodes[access.path_position + 1])) {
          const Boxed<std::string>& condition = graph.edges[position].condition;
          if (condition && *condition == path.conditions[taken]) {
            decided = true;
            break;
          }
        }
      }
      if (!decided) {
        ++result.unassociated_count;
        continue;
      }
      DataAccessPredicate& record = result.records.emplace_back();
      record.path_id = access.path_id;
      record.data_access_id = access.data_access_id;
      record.flow_node_id = access.flow_node_id;
      record.module = access.module;
      record.procedure = access.procedure;
      record.condition_count = taken;
      record.feasibility = path.feasibility;
      record.path_complete = path.complete;
      record.span = access.span;
    }
  }
  return result;
}
