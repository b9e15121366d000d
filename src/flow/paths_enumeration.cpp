// Path enumeration: depth-first walks of a flow graph from its entry, in the
// order of the edge list, that end at the exit, at a node without
// successors, at a node already on the path or at the length limit; and the
// action labels of a path for its decision-table row.
//
// The walk keeps its own stack, so a long path costs no C++ stack, and every
// node visit costs its out-degree: the edges of each node and the marks of
// the nodes on the current path are built once per graph.

#include <algorithm>

#include "flow/paths.h"

namespace {

struct Walk {
  const FlowGraph& graph;
  PathGraphIndex index;
  uint64_t max_paths;
  uint64_t max_path_nodes;
  const EvalContext& context;
  PathEnumerationResult result;
  std::vector<uint64_t> path;
  std::vector<const std::string*> conditions;
  std::vector<uint32_t> on_path;  // how often each node is on the current path

  Walk(const FlowGraph& graph, uint64_t max_paths, uint64_t max_path_nodes,
       const EvalContext& context)
      : graph(graph),
        index(graph),
        max_paths(max_paths),
        max_path_nodes(max_path_nodes),
        context(context),
        on_path(graph.nodes.size(), 0) {}

  bool budget_spent() const { return result.paths.size() >= max_paths; }

  bool is_on_path(uint64_t node) const {
    if (node < on_path.size()) return on_path[node] != 0;
    return std::find(path.begin(), path.end(), node) != path.end();
  }
  void push_node(uint64_t node) {
    path.push_back(node);
    if (node < on_path.size()) ++on_path[node];
  }
  void pop_node() {
    if (path.back() < on_path.size()) --on_path[path.back()];
    path.pop_back();
  }
  std::span<const uint64_t> out_edges(uint64_t node) const {
    if (node >= graph.nodes.size()) return {};
    return index.edges.of(node);
  }

  void record_path(KindText stop_reason) {
    ExecutionPath recorded;
    recorded.module = graph.module;
    recorded.procedure = graph.procedure;
    recorded.nodes = path;
    recorded.conditions.reserve(conditions.size());
    for (const std::string* condition : conditions) recorded.conditions.push_back(*condition);
    recorded.stop_reason = stop_reason;
    recorded.feasibility = is_path_infeasible(index, recorded.nodes, recorded.conditions, context)
                               ? PathFeasibility::kInfeasibleConstantCondition
                               : PathFeasibility::kNotChecked;
    recorded.complete = stop_reason == PathStopReason::kExit && graph.complete;
    result.paths.push_back(std::move(recorded));
  }

  // The tests made on arriving at the path's last node; true when the walk
  // goes on along its edges.
  bool arrive() {
    const uint64_t node = path.back();
    if (budget_spent()) {
      result.truncated = true;
      return false;
    }
    if (node == graph.exit) {
      record_path(PathStopReason::kExit);
      return false;
    }
    if (path.size() >= max_path_nodes) {
      result.truncated = true;
      record_path(PathStopReason::kDepthLimit);
      return false;
    }
    if (out_edges(node).empty()) {
      record_path(PathStopReason::kDeadEnd);
      return false;
    }
    return true;
  }

  // The depth-first walk from the entry: at each node the arrival tests,
  // then its edges in list order, each one recorded as a cycle when its
  // target is on the path already, else walked from its target.
  void enumerate_paths_from() {
    struct Frame {
      uint64_t node = 0;
      size_t next_edge = 0;
      bool descended = false;         // a child frame was pushed for the last edge
      bool condition_pushed = false;  // ... and that edge pushed its condition
    };
    std::vector<Frame> frames;
    push_node(graph.entry);
    if (arrive()) frames.push_back(Frame{graph.entry});
    while (!frames.empty()) {
      Frame& frame = frames.back();
      if (frame.descended) {
        pop_node();
        if (frame.condition_pushed) conditions.pop_back();
        frame.descended = false;
      }
      const std::span<const uint64_t> edges = out_edges(frame.node);
      if (frame.next_edge == edges.size()) {
        frames.pop_back();
        continue;
      }
      if (budget_spent()) {
        result.truncated = true;
        frames.pop_back();
        continue;
      }
      const FlowEdge& edge = graph.edges[edges[frame.next_edge++]];
      const bool pushed = edge.condition.has_value();
      if (pushed) conditions.push_back(&*edge.condition);
      const bool cycle = is_on_path(edge.to);
      push_node(edge.to);
      if (cycle) {
        result.truncated = true;
        record_path(PathStopReason::kCyclePruned);
      } else if (arrive()) {
        frame.descended = true;
        frame.condition_pushed = pushed;
        frames.push_back(Frame{edge.to});
        continue;
      }
      pop_node();
      if (pushed) conditions.pop_back();
    }
  }
};

bool is_structural_kind(std::string_view kind) {
  for (std::string_view structural :
       {"entry", "exit", "label", "case", "branch", "decision", "loop_test", "loop_body",
        "loop_exit", "implicit_else", "no_case_match", "for_repeat_test"}) {
    if (kind == structural) return true;
  }
  return false;
}

}  // namespace

PathEnumerationResult enumerate_procedure_paths(const FlowGraph& graph, uint64_t max_paths,
                                                uint64_t max_path_nodes,
                                                const EvalContext& context) {
  if (graph.nodes.empty()) return {};
  Walk walk(graph, max_paths, max_path_nodes, context);
  walk.enumerate_paths_from();
  return std::move(walk.result);
}

std::optional<std::string_view> next_path_action_label(PathActionCursor& cursor) {
  while (cursor.position < cursor.path.size()) {
    const uint64_t id = cursor.path[cursor.position++];
    if (id >= cursor.graph.nodes.size()) continue;
    const FlowNode& node = cursor.graph.nodes[id];
    if (!is_structural_kind(node.kind)) return node.label;
  }
  return std::nullopt;
}
