// Return compositions: return paths joined end to end, two by two and then
// breadth first up to four. A composition names its return paths; all it
// prints besides its value and verdicts is read from them.
//
// Two chains print the same record when they differ only where nothing is
// printed (the path an intermediate function's call leaves by, when its
// conditions read the same): each printed form is made once.

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "identifier.h"
#include "interprocedural_internal.h"
#include "interprocedural_returns.h"

namespace {

using interprocedural::ProcedureLookup;
using interprocedural::StepBudget;

constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;

// The return paths by the call-result assignment they start from.
using ReturnPathsByCaller = std::unordered_map<uint64_t, std::vector<uint64_t>>;

bool infeasible(const ReturnPath& path) { return path.feasibility == kInfeasible; }

// Whether `next` may follow `last`: it starts where `last` returns, in the
// procedure `last` calls (names with A to Z folded).
bool joins(const ReturnPath& last, const ReturnPath& next,
           std::span<const DataFlowCandidate> candidates) {
  const ReturnPathNames from = return_path_names(last, candidates);
  const ReturnPathNames to = return_path_names(next, candidates);
  return ascii_iequals(from.callee_module, to.caller_module) &&
         ascii_iequals(from.callee_procedure, to.caller_procedure);
}

// The verdicts on the outer caller's conditions after the call with the
// inner value bound, once per (outer caller occurrence, inner return
// assignment).
class PostReturnVerdicts {
 public:
  PostReturnVerdicts(const EvalProject& project, std::span<const DataFlowCandidate> candidates,
                     std::span<const ExecutionPath> paths)
      : project_(project), candidates_(candidates), paths_(paths) {}

  std::string_view of(const ReturnPath& outer, const ReturnPath& inner) {
    if (!inner.resolved_return_value || outer.caller_return_data_flow_id >= candidates_.size() ||
        outer.post_return_judged_end <= outer.caller_condition_count) {
      return PathFeasibility::kNotChecked;
    }
    const Key key{outer.caller_return_data_flow_id, outer.caller_path_id,
                  outer.caller_path_position, inner.callee_return_data_flow_id};
    const auto found = verdicts_.find(key);
    if (found != verdicts_.end()) return found->second;
    if (!lookup_) lookup_.emplace(project_);
    const std::span<const std::string> conditions =
        leading_conditions(paths_, outer.caller_path_id, outer.post_return_judged_end)
            .subspan(std::min<uint64_t>(
                outer.caller_condition_count,
                leading_conditions(paths_, outer.caller_path_id, outer.post_return_judged_end)
                    .size()));
    const std::string_view verdict = interprocedural::judge_post_return(
        project_, *lookup_, candidates_[outer.caller_return_data_flow_id], conditions,
        *inner.resolved_return_value, parses_);
    verdicts_.emplace(key, verdict);
    return verdict;
  }

 private:
  struct Key {
    uint64_t caller, path, position, inner;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      size_t h = std::hash<uint64_t>{}(key.caller);
      for (uint64_t part : {key.path, key.position, key.inner}) {
        h = h * 1000003u ^ std::hash<uint64_t>{}(part);
      }
      return h;
    }
  };
  const EvalProject& project_;
  std::span<const DataFlowCandidate> candidates_;
  std::span<const ExecutionPath> paths_;
  std::optional<ProcedureLookup> lookup_;
  ConditionParses parses_;
  std::unordered_map<Key, std::string_view, KeyHash> verdicts_;
};

// The composition of a chain: value and verdicts of its innermost step,
// judged on its outer caller's path.
ReturnComposition make_composition(std::span<const uint64_t> chain,
                                   std::span<const ReturnPath> return_paths,
                                   PostReturnVerdicts& post) {
  ReturnComposition composition;
  std::copy(chain.begin(), chain.end(), composition.chain.begin());
  composition.depth = chain.size();
  const ReturnPath& outer = return_paths[chain.front()];
  const ReturnPath& inner = return_paths[chain.back()];
  const bool any_infeasible = std::any_of(chain.begin(), chain.end(), [&](uint64_t position) {
    return infeasible(return_paths[position]);
  });
  composition.feasibility = any_infeasible ? kInfeasible : PathFeasibility::kNotChecked;
  composition.resolved_return_value = inner.resolved_return_value;
  composition.post_return_feasibility =
      chain.size() > 2 && any_infeasible ? kInfeasible : post.of(outer, inner);
  return composition;
}

// Conditions lists that read the same get one id: a trie over the texts of
// the paths' conditions, each path's prefixes numbered on first use.
class ConditionPrefixes {
 public:
  explicit ConditionPrefixes(std::span<const ExecutionPath> paths) : paths_(paths) {}

  uint64_t id(uint64_t path_id, uint64_t count) {
    const std::span<const std::string> conditions = leading_conditions(paths_, path_id, count);
    std::vector<uint32_t>& ids = per_path_[path_id];
    if (ids.empty()) ids.push_back(0);
    while (ids.size() <= conditions.size()) {
      const std::string& text = conditions[ids.size() - 1];
      const auto [it, added] = children_.try_emplace(
          std::pair(ids.back(), std::string_view(text)), static_cast<uint32_t>(children_.size() + 1));
      ids.push_back(it->second);
    }
    return ids[conditions.size()];
  }

 private:
  struct ChildHash {
    size_t operator()(const std::pair<uint32_t, std::string_view>& key) const {
      return std::hash<std::string_view>{}(key.second) * 31u ^ key.first;
    }
  };
  std::span<const ExecutionPath> paths_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> per_path_;
  std::unordered_map<std::pair<uint32_t, std::string_view>, uint32_t, ChildHash> children_;
};

// What a chain prints beyond the chain it extends: the one it extends (by
// its place in the queue, or none for one return path), then what shows of
// the new return path. Chains extended from chains that print alike are
// never both queued, so equal keys are equal printed forms.
using PrintedKey = std::array<uint64_t, 6>;
struct PrintedKeyHash {
  size_t operator()(const PrintedKey& key) const {
    size_t h = 0;
    for (uint64_t word : key) h = h * 1000003u ^ std::hash<uint64_t>{}(word);
    return h;
  }
};

PrintedKey printed_key(uint64_t extended, const ReturnPath& step, ConditionPrefixes& prefixes) {
  return {extended,
          step.callee_return_data_flow_id,
          step.callee_path_id,
          step.callee_path_position,
          prefixes.id(step.caller_path_id, step.caller_condition_count),
          (step.caller_path_complete ? 1u : 0u) | (infeasible(step) ? 2u : 0u)};
}

bool names_return_paths(std::span<const uint64_t> chain, std::span<const ReturnPath> return_paths) {
  return !chain.empty() && std::all_of(chain.begin(), chain.end(), [&](uint64_t position) {
    return position < return_paths.size();
  });
}

ReturnPathsByCaller index_by_caller(std::span<const ReturnPath> return_paths) {
  ReturnPathsByCaller index;
  for (size_t p = 0; p < return_paths.size(); ++p) {
    index[return_paths[p].caller_return_data_flow_id].push_back(p);
  }
  return index;
}

}  // namespace

PathPassResult<ReturnComposition> compose_return_compositions(
    const EvalProject& project, std::span<const ReturnPath> return_paths,
    std::span<const DataFlowCandidate> candidates, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps) {
  PathPassResult<ReturnComposition> result;
  StepBudget steps{0, max_steps};
  if (!steps.take(return_paths.size())) {
    result.truncated = true;
    return result;
  }
  const ReturnPathsByCaller index = index_by_caller(return_paths);
  PostReturnVerdicts post(project, candidates, paths);
  // What a depth-2 record prints of its inner return path, per outer one.
  std::unordered_set<std::string> printed;
  std::string key;
  for (size_t o = 0; o < return_paths.size(); ++o) {
    const ReturnPath& outer = return_paths[o];
    const auto followers = index.find(outer.follower_caller_id);
    if (followers == index.end()) continue;
    printed.clear();
    for (uint64_t i : followers->second) {
      if (!steps.take()) {
        result.truncated = true;
        return result;
      }
      const ReturnPath& inner = return_paths[i];
      if (!joins(outer, inner, candidates)) continue;
      // A chain that comes back to the assignment it started from.
      if (outer.caller_return_data_flow_id == inner.callee_return_data_flow_id ||
          outer.caller_return_data_flow_id == inner.follower_caller_id) {
        continue;
      }
      const uint64_t chain[] = {o, i};
      ReturnComposition composition = make_composition(chain, return_paths, post);
      key.clear();
      const uint64_t words[] = {inner.callee_return_data_flow_id, inner.callee_path_id,
                                inner.callee_path_position,
                                (inner.caller_path_complete ? 1u : 0u) |
                                    (composition.feasibility == kInfeasible ? 2u : 0u)};
      key.append(reinterpret_cast<const char*>(words), sizeof(words));
      if (!printed.insert(key).second) continue;
      if (result.records.size() >= max_records) {
        result.truncated = true;
        return result;
      }
      result.records.push_back(std::move(composition));
    }
  }
  return result;
}

bool extend_return_composition_chains(const EvalProject& project,
                                      std::span<const ReturnPath> return_paths,
                                      std::vector<ReturnComposition>& compositions,
                                      std::span<const DataFlowCandidate> candidates,
                                      std::span<const ExecutionPath> paths, uint64_t max_records,
                                      uint64_t max_steps) {
  if (return_paths.empty()) return false;
  const ReturnPathsByCaller index = index_by_caller(return_paths);
  StepBudget steps{0, max_steps};
  PostReturnVerdicts post(project, candidates, paths);
  ConditionPrefixes prefixes(paths);

  struct Chain {
    std::array<uint32_t, ReturnComposition::kMaxDepth> positions{};
    uint32_t length = 0;
  };
  std::vector<Chain> queue;
  size_t head = 0;
  // The printed forms made for the chains of one length and first return
  // path; new chains come in that order, so the set is cleared when either
  // changes.
  std::unordered_set<PrintedKey, PrintedKeyHash> printed;
  std::pair<uint32_t, uint32_t> printed_for{0, 0};

  // The chains of one return path are taken first, in list order, then the
  // queued ones: the queue is worked breadth first.
  for (size_t taken = 0;; ++taken) {
    Chain current;
    uint64_t extended_id = 0;
    if (taken < return_paths.size()) {
      current.positions[0] = static_cast<uint32_t>(taken);
      current.length = 1;
    } else if (head < queue.size()) {
      extended_id = head;
      current = queue[head++];
    } else {
      return false;
    }
    if (!steps.take()) return true;
    const ReturnPath& last = return_paths[current.positions[current.length - 1]];
    const auto followers = index.find(last.follower_caller_id);
    if (followers == index.end()) continue;
    for (uint64_t c : followers->second) {
      if (!steps.take()) return true;
      const ReturnPath& next = return_paths[c];
      if (!joins(last, next, candidates)) continue;
      const auto in_chain = current.positions.begin() + current.length;
      if (std::find(current.positions.begin(), in_chain, c) != in_chain) continue;
      Chain extended = current;
      extended.positions[extended.length++] = static_cast<uint32_t>(c);
      const std::pair<uint32_t, uint32_t> group{extended.length, extended.positions[0]};
      if (group != printed_for) {
        printed.clear();
        printed_for = group;
      }
      const PrintedKey key = printed_key(extended_id, next, prefixes);
      if (extended.length == 2) {
        if (printed.insert(key).second) queue.push_back(extended);
        continue;
      }
      if (printed.count(key) != 0) continue;
      if (compositions.size() >= max_records) return true;
      printed.insert(key);
      std::array<uint64_t, ReturnComposition::kMaxDepth> positions{};
      std::copy_n(extended.positions.begin(), extended.length, positions.begin());
      compositions.push_back(make_composition(
          std::span<const uint64_t>(positions).first(extended.length), return_paths, post));
      if (extended.length == 3) queue.push_back(extended);
    }
  }
}

ChainConditionLists chain_condition_lists(const ReturnComposition& composition,
                                          std::span<const ReturnPath> return_paths) {
  ChainConditionLists lists;
  const std::span<const uint64_t> chain = composition.return_paths();
  if (!names_return_paths(chain, return_paths)) return lists;
  const ReturnPath& first = return_paths[chain.front()];
  lists.push_back({first.caller_path_id, first.caller_condition_count});
  if (chain.size() == 2) {
    const ReturnPath& second = return_paths[chain[1]];
    lists.push_back({first.callee_path_id, first.callee_condition_count});
    lists.push_back({second.callee_path_id, second.callee_condition_count});
    return lists;
  }
  for (uint64_t position : chain) {
    const ReturnPath& step = return_paths[position];
    lists.push_back({step.caller_path_id, step.caller_condition_count});
    lists.push_back({step.callee_path_id, step.callee_condition_count});
  }
  return lists;
}

ChainConditionLists intermediate_condition_lists(const ReturnComposition& composition,
                                                 std::span<const ReturnPath> return_paths) {
  ChainConditionLists lists;
  const std::span<const uint64_t> chain = composition.return_paths();
  if (!names_return_paths(chain, return_paths)) return lists;
  const ReturnPath& first = return_paths[chain.front()];
  if (chain.size() == 2) {
    lists.push_back({first.callee_path_id, first.callee_condition_count});
    return lists;
  }
  for (uint64_t position : chain.first(chain.size() - 1)) {
    const ReturnPath& step = return_paths[position];
    lists.push_back({step.caller_path_id, step.caller_condition_count});
    lists.push_back({step.callee_path_id, step.callee_condition_count});
  }
  return lists;
}
