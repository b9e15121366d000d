/*
 * Places data-flow and data-access facts on the execution paths of their procedure. For each fact,
 * the one smallest suitable flow-graph node that contains its span becomes its anchor. Every
 * occurrence of that anchor on the procedure's paths then becomes a record, together with how many
 * of the path's leading conditions apply at that position. Scanning nodes costs steps from a
 * single budget shared by all procedures, and records are capped. The file also holds the key
 * hashes, the edge-pair index, and the helpers for condition prefixes and feasibility that the
 * later path passes share.
 */
#include "dataflow/path_facts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "base/identifier.h"
#include "container/source.h"
#include "syntax/lexer.h"

namespace {

// Folds `value` into `seed` with a constant and with shifts of the seed, so the result depends on
// the order of the mixes as well as on the values.
size_t mix(size_t seed, size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}
size_t text_hash(std::string_view text) { return std::hash<std::string_view>()(text); }

// A candidate as the placement reads it: a data-flow candidate, or a data
// access seen with an empty transfer.
struct Fact {
  std::string_view module;
  const std::optional<std::string>* procedure;
  std::string_view transfer;
  SourceSpan span;
};

using ProcedureView = std::pair<std::string_view, std::string_view>;
struct ProcedureViewHash {
  size_t operator()(const ProcedureView& key) const {
    return mix(text_hash(key.first), text_hash(key.second));
  }
};
template <typename Value>
using ByProcedure = std::unordered_map<ProcedureView, Value, ProcedureViewHash>;

// Not the same set as the list below. "goto" and "termination" appear only here, while the test
// kinds ("decision", "case", "case_test", "with", "loop_test", "for_repeat_test",
// "select_expression") appear only below.
constexpr std::array<std::string_view, 10> kStructuralKinds = {
    "exit",        "goto",        "entry",       "label",         "branch",
    "loop_body",   "loop_exit",   "termination", "implicit_else", "no_case_match"};

// The kinds that never hold a plain data-flow fact: the structural nodes and
// the tests, whose expressions are read but never written.
constexpr std::array<std::string_view, 15> kNotValueStatementKinds = {
    "exit",      "entry",     "label",         "branch",        "decision",
    "case",      "case_test", "with",          "loop_test",     "loop_body",
    "loop_exit", "implicit_else", "no_case_match", "for_repeat_test", "select_expression"};

template <size_t N>
bool is_one_of(std::string_view kind, const std::array<std::string_view, N>& kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A loop-control write may anchor only to a loop test. Reads and data accesses may anchor to any
// statement node, tests included. Any other fact may anchor to any kind outside the list above,
// which admits "goto" and "termination" nodes.
bool node_passes_filter(std::string_view kind, const Fact& fact, bool data_access_mode) {
  if (fact.transfer == "loop_control_write_candidate") return kind == "loop_test";
  if (data_access_mode || fact.transfer == "expression_read_candidate") {
    return is_statement_node_kind(kind);
  }
  return !is_one_of(kind, kNotValueStatementKinds);
}

enum class Anchor : uint8_t { found, none, out_of_steps };

// The one smallest node of the graph that suits the fact and contains its
// span.
Anchor find_anchor(const FlowGraph& graph, const Fact& fact, bool data_access_mode,
                   StepCounter& budget, uint64_t& anchor) {
  // An empty or inverted span never anchors. Otherwise every node is scanned, each for one step,
  // so one fact costs as many steps as the graph has nodes.
  if (!(fact.span.start < fact.span.end)) return Anchor::none;
  std::optional<uint64_t> best;
  uint64_t best_length = 0;
  bool tied = false;
  for (const FlowNode& node : graph.nodes) {
    if (!budget.take()) return Anchor::out_of_steps;
    if (!node_passes_filter(node.kind, fact, data_access_mode)) continue;
    if (node.span.start > fact.span.start || fact.span.end > node.span.end) continue;
    const uint64_t length = node.span.end - node.span.start;
    // A tie between smallest nodes gives no anchor, but a later, shorter node clears the tie.
    // Lengths 10, 4, 4 give none; lengths 10, 4, 4, 2 give the node of length 2.
    if (!best || length < best_length) {
      best = node.id;
      best_length = length;
      tied = false;
    } else if (length == best_length) {
      tied = true;
    }
  }
  if (!best || tied) return Anchor::none;
  anchor = *best;
  return Anchor::found;
}

// The paths of one procedure with what their facts read, built once: where
// each node occurs (path order, then position order), and each path's
// condition prefixes, computed when a fact first lands on it.
struct ProcedurePaths {
  struct Occurrence {
    uint64_t path = 0;
    uint64_t position = 0;
  };
  // A count-then-fill layout. The occurrences of node n are `occurrences[offsets[n] ..
  // offsets[n+1])`.
  std::vector<uint64_t> offsets;  // per node id, into `occurrences`
  std::vector<Occurrence> occurrences;
  std::vector<std::optional<std::vector<std::optional<uint64_t>>>> prefixes;  // per group path

  ProcedurePaths(const FlowGraph& graph, std::span<const ExecutionPath> paths,
                 std::span<const uint64_t> group) {
    const size_t node_count = graph.nodes.size();
    // Counts are stored one slot ahead and then summed. Node 0 seen twice and node 1 once give [0,
    // 2, 1], which becomes [0, 2, 3].
    offsets.assign(node_count + 1, 0);
    for (uint64_t path : group) {
      for (uint64_t node : paths[path].nodes) {
        // Node ids that do not index the graph's nodes are left out of the table.
        if (node < node_count) ++offsets[node + 1];
      }
    }
    for (size_t i = 0; i < node_count; ++i) offsets[i + 1] += offsets[i];
    occurrences.resize(offsets[node_count]);
    std::vector<uint64_t> fill(offsets.begin(), offsets.end() - 1);
    // Filled in group order and then position order, so each node's occurrences come out by path,
    // then by position. `Occurrence::path` is an index into `group`, not a path id.
    for (size_t g = 0; g < group.size(); ++g) {
      const std::vector<uint64_t>& nodes = paths[group[g]].nodes;
      for (size_t position = 0; position < nodes.size(); ++position) {
        if (nodes[position] < node_count) {
          occurrences[fill[nodes[position]]++] = Occurrence{g, position};
        }
      }
    }
    prefixes.resize(group.size());
  }

  // Expects `node` below the graph's node count, because the offsets table is sized by that count.
  std::span<const Occurrence> of(uint64_t node) const {
    return std::span<const Occurrence>(occurrences).subspan(offsets[node],
                                                            offsets[node + 1] - offsets[node]);
  }
};

// The three inputs are matched by exact module and procedure texts. Facts without a procedure are
// never grouped and never counted as unassociated.
PathPassResult<DataFlowPath> place_facts(std::span<const Fact> facts,
                                         std::span<const FlowGraph> graphs,
                                         std::span<const ExecutionPath> paths,
                                         uint64_t max_records, uint64_t max_steps,
                                         bool data_access_mode) {
  PathPassResult<DataFlowPath> result;

  // Groups in the order of first appearance among the facts.
  std::vector<std::vector<uint64_t>> groups;
  std::vector<ProcedureView> group_keys;
  {
    ByProcedure<size_t> group_of;
    for (size_t i = 0; i < facts.size(); ++i) {
      if (!facts[i].procedure->has_value()) continue;
      const ProcedureView key{facts[i].module, **facts[i].procedure};
      const auto [it, inserted] = group_of.try_emplace(key, groups.size());
      if (inserted) {
        groups.emplace_back();
        group_keys.push_back(key);
      }
      groups[it->second].push_back(i);
    }
  }
  ByProcedure<std::vector<uint64_t>> paths_of;
  for (size_t i = 0; i < paths.size(); ++i) {
    paths_of[ProcedureView{paths[i].module, paths[i].procedure}].push_back(i);
  }
  // The graph of each name, or null when two graphs share it.
  ByProcedure<const FlowGraph*> graph_of;
  for (const FlowGraph& graph : graphs) {
    const auto [it, inserted] =
        graph_of.try_emplace(ProcedureView{graph.module, graph.procedure}, &graph);
    // A procedure with two graphs is skipped, and all its facts then count as unassociated.
    if (!inserted) it->second = nullptr;
  }

  std::vector<uint8_t> placed(facts.size(), 0);
  // One budget is shared by every group, so an early procedure with a large graph can use up the
  // steps meant for later ones.
  StepCounter budget{0, max_steps};
  for (size_t g = 0; g < groups.size() && !result.truncated; ++g) {
    const auto graph_it = graph_of.find(group_keys[g]);
    if (graph_it == graph_of.end() || graph_it->second == nullptr) continue;
    const auto paths_it = paths_of.find(group_keys[g]);
    if (paths_it == paths_of.end()) continue;
    const FlowGraph& graph = *graph_it->second;
    const std::vector<uint64_t>& group_paths = paths_it->second;
    std::optional<ProcedurePaths> index;
    std::optional<EdgePairIndex> edges;

    for (uint64_t fact_id : groups[g]) {
      const Fact& fact = facts[fact_id];
      uint64_t anchor = 0;
      const Anchor found = find_anchor(graph, fact, data_access_mode, budget, anchor);
      if (found == Anchor::out_of_steps) {
        result.truncated = true;
        break;
      }
      if (found == Anchor::none) continue;
      // The occurrence index and the edge index are built only once some fact of the group
      // anchors. A procedure whose facts never anchor costs neither.
      if (!index) {
        index.emplace(graph, paths, group_paths);
        edges.emplace(graph.edges);
      }
      for (const ProcedurePaths::Occurrence& occurrence : index->of(anchor)) {
        const ExecutionPath& path = paths[group_paths[occurrence.path]];
        auto& prefixes = index->prefixes[occurrence.path];
        // Each path's condition prefixes are computed once, on the first fact that lands on it,
        // and then reused.
        if (!prefixes) prefixes = condition_prefix_lengths(*edges, path);
        const std::optional<uint64_t> used = (*prefixes)[occurrence.position];
        // A position whose condition count is unknown gets no record.
        if (!used) continue;
        // The cap is checked before a record is added. The break stops this fact, the check below
        // stops the group, and the loop condition stops the rest.
        if (result.records.size() >= max_records) {
          result.truncated = true;
          break;
        }
        DataFlowPath& record = result.records.emplace_back();
        record.data_flow_id = fact_id;
        record.path_id = group_paths[occurrence.path];
        record.path_position = occurrence.position;
        record.flow_node_id = anchor;
        record.module = std::string(fact.module);
        record.procedure = **fact.procedure;
        record.condition_count = *used;
        record.feasibility = path.feasibility;
        record.path_complete = path.complete;
        record.span = fact.span;
        placed[fact_id] = 1;
      }
      if (result.truncated) break;
    }
  }

  // Facts left unreached after truncation count as unassociated too.
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].procedure->has_value() && placed[i] == 0) ++result.unassociated_count;
  }
  return result;
}

}  // namespace

bool names_match(NameComparison comparison, std::string_view a, std::string_view b) {
  switch (comparison) {
    case NameComparison::exact:
      return a == b;
    case NameComparison::case_insensitive:
      return ascii_iequals(a, b);
    case NameComparison::normalised:
      return ascii_identifier_key(a) == ascii_identifier_key(b);
  }
  // Reached only for a `NameComparison` value outside the three cases.
  return false;
}

size_t PairingKeyHash::operator()(const ProcedureKey& key) const {
  return mix(text_hash(key.module), text_hash(key.procedure));
}
size_t PairingKeyHash::operator()(const ParameterKey& key) const {
  return mix(mix(text_hash(key.module), text_hash(key.procedure)), text_hash(key.name));
}
size_t PairingKeyHash::operator()(const CallSiteKey& key) const {
  size_t seed = mix(text_hash(key.module), text_hash(key.procedure));
  seed = mix(seed, key.start);
  seed = mix(seed, key.end);
  // The line is shifted into the high 32 bits and the column kept in the low bits, so both go into
  // one mixed value.
  return mix(seed, (static_cast<size_t>(key.line) << 32) | key.column);
}
size_t PairingKeyHash::operator()(const CallOccurrenceKey& key) const {
  size_t seed = mix(text_hash(key.caller_module), text_hash(key.caller_procedure));
  seed = mix(seed, text_hash(key.callee_module));
  seed = mix(seed, text_hash(key.callee_procedure));
  seed = mix(seed, key.caller_path_id);
  return mix(seed, key.caller_path_position);
}

// A path id out of range gives no conditions, and `count` is clamped to the list. A count of 5 on
// a path with 2 conditions gives both.
std::span<const std::string> leading_conditions(std::span<const ExecutionPath> paths,
                                                uint64_t path_id, uint64_t count) {
  if (path_id >= paths.size()) return {};
  const std::vector<std::string>& conditions = paths[path_id].conditions;
  return std::span<const std::string>(conditions).first(
      static_cast<size_t>(std::min<uint64_t>(count, conditions.size())));
}

bool is_statement_node_kind(std::string_view kind) { return !is_one_of(kind, kStructuralKinds); }

// Surrounding Unicode whitespace is trimmed first, and newline and end tokens are ignored. A
// second token, or any token that is not an identifier, gives nullopt, and so does text with no
// tokens.
std::optional<std::string> single_identifier_text(std::string_view text) {
  const LexResult lexed = tokenize(trim_unicode_whitespace(text), 16);
  const Token* identifier = nullptr;
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::End) continue;
    if (identifier != nullptr || token.kind != TokenKind::Identifier) return std::nullopt;
    identifier = &token;
  }
  if (identifier == nullptr) return std::nullopt;
  return std::string(identifier->text);
}

// Gives infeasible when either input already is, or when any condition on either side evaluates to
// false on its own with an empty context. Otherwise it gives not-checked; it never reports a path
// as feasible. When a verdicts map is passed, each condition text is evaluated once and its
// verdict reused.
std::string_view combined_condition_feasibility(std::span<const std::string> first,
                                                std::span<const std::string> second,
                                                std::string_view first_feasibility,
                                                std::string_view second_feasibility,
                                                ConditionVerdicts* verdicts) {
  constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;
  if (first_feasibility == kInfeasible || second_feasibility == kInfeasible) return kInfeasible;
  const EvalContext alone{};
  const auto is_false = [&](const std::string& condition) {
    if (verdicts == nullptr) {
      return evaluate_condition_text(condition, alone) == ConditionTruth::is_false;
    }
    const auto found = verdicts->find(condition);
    if (found != verdicts->end()) return found->second;
    const bool verdict = evaluate_condition_text(condition, alone) == ConditionTruth::is_false;
    verdicts->emplace(condition, verdict);
    return verdict;
  };
  for (std::span<const std::string> side : {first, second}) {
    for (const std::string& condition : side) {
      if (is_false(condition)) return kInfeasible;
    }
  }
  return PathFeasibility::kNotChecked;
}

// Edge indices are sorted by (from, to) and then by index, so parallel edges lie next to each
// other in their original order. The index keeps the edge span, which must outlive it.
EdgePairIndex::EdgePairIndex(std::span<const FlowEdge> graph_edges) : edges(graph_edges) {
  sorted.resize(edges.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](uint64_t a, uint64_t b) {
    const FlowEdge& x = edges[a];
    const FlowEdge& y = edges[b];
    if (x.from != y.from) return x.from < y.from;
    if (x.to != y.to) return x.to < y.to;
    return a < b;
  });
}

// Binary search finds the first edge of the pair, then a forward scan takes the rest. A pair with
// no edge gives an empty span.
std::span<const uint64_t> EdgePairIndex::between(uint64_t from, uint64_t to) const {
  const auto key_less = [&](uint64_t position, std::pair<uint64_t, uint64_t> key) {
    const FlowEdge& edge = edges[position];
    return std::pair(edge.from, edge.to) < key;
  };
  const auto first =
      std::lower_bound(sorted.begin(), sorted.end(), std::pair(from, to), key_less);
  auto last = first;
  while (last != sorted.end() && edges[*last].from == from && edges[*last].to == to) ++last;
  return std::span<const uint64_t>(sorted).subspan(static_cast<size_t>(first - sorted.begin()),
                                                   static_cast<size_t>(last - first));
}

// Tracks every count of path conditions that some choice among parallel edges could have used so
// far. An unconditioned edge keeps the count. A conditioned edge advances it only when it equals
// the path's next condition, and any other edge drops that choice. A position gets a length only
// when a single count remains, and lengths[0] is 0. For example, take edges A→B unconditioned plus
// A→B on conditions[0]; this gives {0, 1}, so B is unknown. A single B→C edge on conditions[1]
// then keeps only the choice that used 1, giving {2}, so C gets 2.
std::vector<std::optional<uint64_t>> condition_prefix_lengths(const EdgePairIndex& index,
                                                              const ExecutionPath& path) {
  std::vector<std::optional<uint64_t>> lengths(path.nodes.size());
  if (path.nodes.empty()) return lengths;
  lengths[0] = 0;
  // The counts of the path's conditions that some choice among parallel
  // edges leaves used, sorted and distinct.
  std::vector<uint64_t> counts{0};
  std::vector<uint64_t> next;
  for (size_t i = 0; i + 1 < path.nodes.size(); ++i) {
    next.clear();
    for (uint64_t count : counts) {
      for (uint64_t position : index.between(path.nodes[i], path.nodes[i + 1])) {
        const FlowEdge& edge = index.edges[position];
        if (!edge.condition) {
          next.push_back(count);
        } else if (count < path.conditions.size() && path.conditions[count] == *edge.condition) {
          next.push_back(count + 1);
        }
      }
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next.empty()) break;  // every later position stays unknown
    counts.swap(next);
    if (counts.size() == 1) lengths[i + 1] = counts.front();
  }
  return lengths;
}

// Builds a fresh edge index on every call. The path is cut to the nodes up to `position`
// inclusive. A position out of range gives nullopt, position 0 gives an empty list, and so does
// any position whose count is unknown.
std::optional<std::vector<std::string>> count_conditions_before_position(
    std::span<const FlowEdge> edges, const ExecutionPath& path, uint64_t position) {
  if (position >= path.nodes.size()) return std::nullopt;
  if (position == 0) return std::vector<std::string>{};
  const EdgePairIndex index(edges);
  ExecutionPath prefix;
  prefix.nodes.assign(path.nodes.begin(),
                      path.nodes.begin() + static_cast<ptrdiff_t>(position) + 1);
  prefix.conditions = path.conditions;
  const std::optional<uint64_t> used = condition_prefix_lengths(index, prefix)[position];
  if (!used) return std::nullopt;
  return std::vector<std::string>(path.conditions.begin(),
                                  path.conditions.begin() + static_cast<ptrdiff_t>(*used));
}

PathPassResult<DataFlowPath> compute_data_flow_paths(std::span<const DataFlowCandidate> candidates,
                                                     std::span<const FlowGraph> graphs,
                                                     std::span<const ExecutionPath> paths,
                                                     uint64_t max_records, uint64_t max_steps,
                                                     bool data_access_mode) {
  std::vector<Fact> facts;
  facts.reserve(candidates.size());
  // The facts point into `candidates`, which stays alive for the whole call to `place_facts`.
  for (const DataFlowCandidate& candidate : candidates) {
    facts.push_back(Fact{candidate.module, &candidate.procedure, candidate.transfer,
                         candidate.span});
  }
  return place_facts(facts, graphs, paths, max_records, max_steps, data_access_mode);
}

PathPassResult<DataFlowPath> build_data_access_paths(
    std::span<const DataAccessCandidate> accesses, std::span<const FlowGraph> graphs,
    std::span<const ExecutionPath> paths, uint64_t max_records, uint64_t max_steps) {
  std::vector<Fact> facts;
  facts.reserve(accesses.size());
  for (const DataAccessCandidate& access : accesses) {
    // A data access has an empty transfer and is placed with `data_access_mode` set, so it may
    // anchor to any statement node.
    facts.push_back(Fact{access.module, &access.procedure, {}, access.span});
  }
  return place_facts(facts, graphs, paths, max_records, max_steps, true);
}

std::vector<DataAccessPath> to_data_access_paths(std::vector<DataFlowPath> records) {
  std::vector<DataAccessPath> converted;
  converted.reserve(records.size());
  for (DataFlowPath& record : records) {
    // Strings are moved out of the records that were passed in by value, and the second field is
    // left empty.
    converted.push_back(DataAccessPath{record.data_flow_id, std::nullopt, record.path_id,
                                       record.path_position, record.flow_node_id,
                                       std::move(record.module), std::move(record.procedure),
                                       record.condition_count,
                                       std::move(record.feasibility), record.path_complete,
                                       record.span});
  }
  return converted;
}
