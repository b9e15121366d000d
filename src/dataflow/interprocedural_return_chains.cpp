// Return compositions: return paths joined end to end, two by two and then
// breadth first up to four. A composition names its return paths; all it
// prints besides its value and verdicts is read from them.
//
// Two chains print the same record when they differ only where nothing is
// printed (the path an intermediate function's call leaves by, when its
// conditions read the same): each printed form is made once.

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "dataflow/interprocedural_internal.h"
#include "dataflow/interprocedural_returns.h"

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
    const std::string_view verdict = interprocedural::judge_post_return(
        project_, *lookup_, candidates_[outer.caller_return_data_flow_id],
        post_return_judged_conditions(outer, paths_),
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

namespace {

// The followers of one call-result assignment (the return paths starting
// from it), grouped by what a composition prints of them: each group is
// listed once, at its first member, with its first few members (a chain
// may already hold some of them).
struct FollowerGroup {
  uint64_t first = 0;                 // position in the follower list
  uint32_t printed = 0;               // the group's printed form
  bool infeasible = false;
  std::array<uint32_t, ReturnComposition::kMaxDepth> members{};  // positions in the list
  uint32_t member_count = 0;
};

struct Words4 {
  std::array<uint64_t, 4> words;
  bool operator==(const Words4&) const = default;
};
struct Words4Hash {
  size_t operator()(const Words4& key) const {
    size_t h = 0;
    for (uint64_t word : key.words) h = h * 1000003u ^ std::hash<uint64_t>{}(word);
    return h;
  }
};
using Interned = std::unordered_map<Words4, uint32_t, Words4Hash>;

uint32_t intern(Interned& table, const Words4& key) {
  return table.try_emplace(key, static_cast<uint32_t>(table.size())).first->second;
}

// The groups of a follower list, by a printed form per return path (and,
// when `split_infeasible`, its feasibility), in the order of first members.
std::vector<FollowerGroup> group_followers(std::span<const uint64_t> followers,
                                           std::span<const ReturnPath> return_paths,
                                           bool split_infeasible,
                                           const std::function<uint32_t(uint64_t)>& printed_of) {
  std::vector<FollowerGroup> groups;
  std::unordered_map<uint64_t, size_t> by_form;
  for (size_t i = 0; i < followers.size(); ++i) {
    const ReturnPath& follower = return_paths[followers[i]];
    const bool follower_infeasible = split_infeasible && infeasible(follower);
    const uint64_t form = (uint64_t{printed_of(followers[i])} << 1) | (follower_infeasible ? 1 : 0);
    const auto [it, added] = by_form.try_emplace(form, groups.size());
    if (added) {
      FollowerGroup& group = groups.emplace_back();
      group.first = i;
      group.printed = printed_of(followers[i]);
      group.infeasible = infeasible(follower);
    }
    FollowerGroup& group = groups[it->second];
    if (group.member_count < group.members.size()) {
      group.members[group.member_count++] = static_cast<uint32_t>(i);
    }
  }
  return groups;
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
  // What a depth-2 record prints of its inner return path: its return
  // assignment, path and position; its caller path's completeness only when
  // the outer callee path is complete (the intermediate path is complete
  // when both are), and whether it is infeasible only when the outer one is
  // not.
  Interned printed_forms;
  const auto printed_with_completeness = [&](uint64_t position) {
    const ReturnPath& inner = return_paths[position];
    return intern(printed_forms, Words4{{inner.callee_return_data_flow_id, inner.callee_path_id,
                                         inner.callee_path_position,
                                         inner.caller_path_complete ? 1u : 0u}});
  };
  const auto printed_without = [&](uint64_t position) {
    const ReturnPath& inner = return_paths[position];
    return intern(printed_forms, Words4{{inner.callee_return_data_flow_id, inner.callee_path_id,
                                         inner.callee_path_position, 2}});
  };
  // Per follower list: its groups by the outer return path's feasibility
  // (bit 0: infeasible) and its callee path's completeness (bit 1:
  // incomplete), made on first use.
  std::unordered_map<uint64_t, std::array<std::optional<std::vector<FollowerGroup>>, 4>> grouped;
  for (size_t o = 0; o < return_paths.size(); ++o) {
    const ReturnPath& outer = return_paths[o];
    const auto followers = index.find(outer.follower_caller_id);
    if (followers == index.end()) continue;
    const std::vector<uint64_t>& list = followers->second;
    // Every follower starts from the same candidate: one name test for all.
    const uint64_t room = steps.used < steps.limit ? steps.limit - steps.used : 0;
    const uint64_t allowed = std::min<uint64_t>(list.size(), room);
    steps.used += allowed;
    if (joins(outer, return_paths[list.front()], candidates)) {
      const size_t variant = (infeasible(outer) ? 1 : 0) | (outer.callee_path_complete ? 0 : 2);
      std::optional<std::vector<FollowerGroup>>& groups =
          grouped[outer.follower_caller_id][variant];
      if (!groups) {
        groups = outer.callee_path_complete
                     ? group_followers(list, return_paths, !infeasible(outer),
                                       printed_with_completeness)
                     : group_followers(list, return_paths, !infeasible(outer), printed_without);
      }
      for (const FollowerGroup& group : *groups) {
        if (group.first >= allowed) break;
        const ReturnPath& inner = return_paths[list[group.first]];
        // A chain that comes back to the assignment it started from.
        if (outer.caller_return_data_flow_id == inner.callee_return_data_flow_id ||
            outer.caller_return_data_flow_id == inner.follower_caller_id) {
          continue;
        }
        if (result.records.size() >= max_records) {
          result.truncated = true;
          return result;
        }
        const uint64_t chain[] = {o, list[group.first]};
        result.records.push_back(make_composition(chain, return_paths, post));
      }
    }
    if (allowed < list.size()) {
      result.truncated = true;
      return result;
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

  // What a chain prints of a return path after its first: its return
  // assignment, path and position, and the conditions its caller path took
  // (by their texts).
  Interned step_forms;
  std::vector<uint32_t> step_form(return_paths.size(), std::numeric_limits<uint32_t>::max());
  const auto printed_of = [&](uint64_t position) {
    uint32_t& form = step_form[position];
    if (form == std::numeric_limits<uint32_t>::max()) {
      const ReturnPath& step = return_paths[position];
      form = intern(step_forms,
                    Words4{{step.callee_return_data_flow_id, step.callee_path_id,
                            step.callee_path_position,
                            prefixes.id(step.caller_path_id, step.caller_condition_count)}});
    }
    return form;
  };
  std::unordered_map<uint64_t, std::vector<FollowerGroup>> grouped;
  // The groups of the followers of a return path when they follow it; none
  // when they do not.
  const auto groups_after = [&](const ReturnPath& last) -> const std::vector<FollowerGroup>* {
    const auto followers = index.find(last.follower_caller_id);
    // Every follower starts from the same candidate: one name test for all.
    if (followers == index.end() || !joins(last, return_paths[followers->second.front()], candidates)) {
      return nullptr;
    }
    auto [slot, added] = grouped.try_emplace(last.follower_caller_id);
    if (added) slot->second = group_followers(followers->second, return_paths, true, printed_of);
    return &slot->second;
  };
  const auto followers_of = [&](const ReturnPath& last) -> std::span<const uint64_t> {
    const auto followers = index.find(last.follower_caller_id);
    if (followers == index.end()) return {};
    return followers->second;
  };

  // A chain taken from the queue, and its printed form but for its
  // feasibility (chains that print alike but for it share the form).
  struct Chain {
    std::array<uint32_t, ReturnComposition::kMaxDepth> positions{};
    uint32_t length = 0;
    uint64_t form = 0;
    bool infeasible = false;
  };
  Interned chain_forms;
  std::vector<Chain> queue;
  // The printed forms made, (form extended, step, feasibility), for the
  // chains of one length and first return path: new chains come in that
  // order, so the set is cleared when either changes.
  std::unordered_set<Words4, Words4Hash> printed;
  std::pair<uint32_t, uint32_t> printed_for{0, 0};

  // Takes a chain of two or three and appends its extensions; a value when
  // the pass ends there.
  const auto extend = [&](const Chain& current) -> std::optional<bool> {
    if (!steps.take()) return true;
    const ReturnPath& last = return_paths[current.positions[current.length - 1]];
    const std::span<const uint64_t> list = followers_of(last);
    const uint64_t room = steps.used < steps.limit ? steps.limit - steps.used : 0;
    const uint64_t allowed = std::min<uint64_t>(list.size(), room);
    steps.used += allowed;
    const std::vector<FollowerGroup>* groups = list.empty() ? nullptr : groups_after(last);
    const auto in_chain = [&](uint64_t position) {
      const auto end = current.positions.begin() + current.length;
      return std::find(current.positions.begin(), end, position) != end;
    };
    for (const FollowerGroup& group : groups ? *groups : std::vector<FollowerGroup>{}) {
      if (group.first >= allowed) break;
      // The first member the chain does not hold yet.
      std::optional<uint64_t> next;
      for (uint32_t m = 0; m < group.member_count && !next; ++m) {
        if (group.members[m] < allowed && !in_chain(list[group.members[m]])) {
          next = list[group.members[m]];
        }
      }
      if (!next) continue;
      Chain extended = current;
      extended.positions[extended.length++] = static_cast<uint32_t>(*next);
      extended.infeasible = current.infeasible || group.infeasible;
      const std::pair<uint32_t, uint32_t> group_key{extended.length, extended.positions[0]};
      if (group_key != printed_for) {
        printed.clear();
        printed_for = group_key;
      }
      if (!printed.insert(Words4{{current.form, group.printed, extended.infeasible ? 1u : 0u, 0}})
               .second) {
        continue;
      }
      if (compositions.size() >= max_records) return true;
      std::array<uint64_t, ReturnComposition::kMaxDepth> positions{};
      std::copy_n(extended.positions.begin(), extended.length, positions.begin());
      compositions.push_back(make_composition(
          std::span<const uint64_t>(positions).first(extended.length), return_paths, post));
      if (extended.length < ReturnComposition::kMaxDepth) {
        extended.form = intern(chain_forms, Words4{{current.form, group.printed, 0, 0}});
        queue.push_back(extended);
      }
    }
    if (allowed < list.size()) return true;
    return std::nullopt;
  };

  // Breadth first: every chain of one return path is taken first and only
  // queues its extensions, so its steps are counted before any chain of two
  // is taken, and the chains of two are then made in the order they would
  // have been queued.
  uint64_t single_steps = 0;
  for (const ReturnPath& path : return_paths) single_steps += 1 + followers_of(path).size();
  if (!steps.take(single_steps)) return true;
  std::unordered_set<uint32_t> pair_forms;
  for (size_t first = 0; first < return_paths.size(); ++first) {
    const ReturnPath& outer = return_paths[first];
    const std::vector<FollowerGroup>* groups = groups_after(outer);
    if (!groups) continue;
    const std::span<const uint64_t> list = followers_of(outer);
    // Groups that differ only in feasibility print alike after an
    // infeasible first return path.
    pair_forms.clear();
    for (const FollowerGroup& group : *groups) {
      std::optional<uint64_t> next;
      for (uint32_t m = 0; m < group.member_count && !next; ++m) {
        if (list[group.members[m]] != first) next = list[group.members[m]];
      }
      if (!next) continue;
      if (infeasible(outer) && !pair_forms.insert(group.printed).second) continue;
      Chain pair;
      pair.positions[0] = static_cast<uint32_t>(first);
      pair.positions[1] = static_cast<uint32_t>(*next);
      pair.length = 2;
      pair.form = (uint64_t{pair.positions[0]} << 32) | group.printed;
      pair.infeasible = infeasible(outer) || group.infeasible;
      if (const std::optional<bool> end = extend(pair)) return *end;
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const Chain chain = queue[head];
    if (const std::optional<bool> end = extend(chain)) return *end;
  }
  return false;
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
