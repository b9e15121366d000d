// The error-handling model of a flow graph: a breadth-first walk over pairs
// of node and run-time error state that adds the fault, Resume and Return
// edges that On Error, Resume and Return imply.

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "flow/flow.h"
#include "syntax/label_key.h"
#include "syntax/vba_date.h"

namespace {

constexpr uint64_t kNoNode = ~uint64_t{0};

// The handler that the last On Error on a route installed.
enum class ErrorHandlerKind : uint8_t { None, ResumeNext, GoToLabel, Unknown };

// The run-time error state carried to a node. The GoSub stack is an id in
// the walk's ReturnStacks and the handler's label an id in its label table,
// so a state is a few words and equal states compare equal field by field.
struct ErrorHandlerState {
  uint64_t active_fault = kNoNode;  // the node whose error is being handled
  uint32_t gosub_stack = 0;
  uint32_t handler_label = 0;  // GoToLabel only
  ErrorHandlerKind handler = ErrorHandlerKind::None;
  bool in_error_handler = false;
  bool host_invoked = false;
  bool operator==(const ErrorHandlerState&) const = default;
};

struct StatePair {
  uint64_t node = 0;
  ErrorHandlerState state;
  bool operator==(const StatePair&) const = default;
};

size_t mix(size_t seed, uint64_t value) {
  return (seed ^ std::hash<uint64_t>()(value)) * 0x9E3779B97F4A7C15ull + 0x7F4A7C15;
}

struct StatePairHash {
  size_t operator()(const StatePair& p) const {
    const ErrorHandlerState& s = p.state;
    size_t h = mix(0, p.node);
    h = mix(h, s.active_fault);
    h = mix(h, (uint64_t{s.gosub_stack} << 32) | s.handler_label);
    return mix(h, static_cast<uint64_t>(s.handler) << 2 | uint64_t{s.in_error_handler} << 1 |
                      uint64_t{s.host_invoked});
  }
};

// An edge by its ends and the id of its condition text (0: none).
struct EdgeKey {
  uint64_t from = 0;
  uint64_t to = 0;
  uint32_t condition = 0;
  bool operator==(const EdgeKey&) const = default;
};
struct EdgeKeyHash {
  size_t operator()(const EdgeKey& k) const { return mix(mix(k.condition, k.from), k.to); }
};

// The only node of some kind with a given span, by span; several nodes with
// one span give no answer.
struct SpanKey {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const SpanKey&) const = default;
};
struct SpanKeyHash {
  size_t operator()(const SpanKey& k) const {
    return mix(mix(mix(k.start, k.end), k.line), k.column);
  }
};
SpanKey span_key(const SourceSpan& span) {
  return SpanKey{span.start, span.end, span.line, span.column};
}

class UniqueNodeBySpan {
 public:
  UniqueNodeBySpan(const std::vector<FlowNode>& nodes, std::string_view kind) {
    for (const FlowNode& node : nodes) {
      if (node.kind != kind) continue;
      auto [it, inserted] = nodes_.try_emplace(span_key(node.span), node.id);
      if (!inserted) it->second = kNoNode;
    }
  }
  uint64_t find(const SourceSpan& span) const {
    auto it = nodes_.find(span_key(span));
    return it == nodes_.end() ? kNoNode : it->second;
  }

 private:
  std::unordered_map<SpanKey, uint64_t, SpanKeyHash> nodes_;
};

// A handler label of a `goto_label` state: its text as written in the
// lower-cased On Error statement, and its label node.
struct HandlerLabel {
  std::string text;
  uint64_t node = 0;
};

std::vector<uint8_t> resume_flags(const FlowGraph& graph) {
  std::vector<uint8_t> flags(graph.nodes.size(), 0);
  for (const FlowNode& node : graph.nodes) flags[node.id] = node.kind == StatementKind::kResume;
  return flags;
}

// The graph's edges with those of Resume nodes left out (`resume` false), or
// only those (`resume` true), in list order.
std::vector<FlowEdge> edges_where(const FlowGraph& graph, const std::vector<uint8_t>& is_resume,
                                  bool resume) {
  std::vector<FlowEdge> out;
  for (const FlowEdge& edge : graph.edges) {
    if ((is_resume[edge.from] != 0) == resume) out.push_back(edge);
  }
  return out;
}

// Everything one walk reads and writes besides the graph.
struct ErrorWalk {
  explicit ErrorWalk(FlowGraph& g)
      : graph(g),
        is_resume(resume_flags(g)),
        kept_edges(edges_where(g, is_resume, false)),
        resume_edges(edges_where(g, is_resume, true)),
        kept_index(g.nodes.size(), kept_edges),
        resume_index(g.nodes.size(), resume_edges),
        gosub_resume_nodes(g.nodes, "gosub_resume"),
        return_next_nodes(g.nodes, "gosub_return_next") {
    for (const FlowNode& node : g.nodes) {
      if (node.kind == StatementKind::kLabel) {
        label_nodes.insert_or_assign(label_key(node.label), node.id);
      }
    }
  }

  FlowGraph& graph;
  std::vector<uint8_t> is_resume;
  // The edges as the walk began, Resume nodes' edges apart, each indexed by
  // source; the edges the walk appends to the graph are not in them.
  std::vector<FlowEdge> kept_edges;
  std::vector<FlowEdge> resume_edges;
  EdgesBySource kept_index;
  EdgesBySource resume_index;
  std::unordered_map<std::string, uint64_t> label_nodes;  // label_key to node; the last wins
  UniqueNodeBySpan gosub_resume_nodes;
  UniqueNodeBySpan return_next_nodes;
  ReturnStacks stacks;
  std::vector<HandlerLabel> handler_labels;
  std::unordered_map<std::string, uint32_t> handler_label_ids;
  // Pairs already queued or visited: a pair queued again would be dropped as
  // visited when taken, so it is never queued twice.
  std::unordered_set<StatePair, StatePairHash> seen;
  std::deque<StatePair> worklist;
  std::unordered_map<std::string, uint32_t> condition_ids;
  std::unordered_set<EdgeKey, EdgeKeyHash> edges_present;
  std::vector<ResumeReturnFinding> findings;
  std::unordered_set<uint64_t> reported_resumes;
  std::unordered_set<uint64_t> reported_returns;
};

uint32_t condition_id(ErrorWalk& walk, const std::string* condition) {
  if (!condition) return 0;
  const auto next_id = static_cast<uint32_t>(walk.condition_ids.size() + 1);
  return walk.condition_ids.try_emplace(*condition, next_id).first->second;
}

void enqueue(ErrorWalk& walk, uint64_t node, const ErrorHandlerState& state) {
  StatePair pair{node, state};
  if (walk.seen.insert(pair).second) walk.worklist.push_back(pair);
}

// Appends the edge unless the same (from, to, condition) is already in the
// graph, and queues its target with `state` either way.
void push_error_edge(ErrorWalk& walk, uint64_t from, uint64_t to, std::string condition,
                     const ErrorHandlerState& state) {
  if (walk.edges_present.insert(EdgeKey{from, to, condition_id(walk, &condition)}).second) {
    walk.graph.edges.push_back(FlowEdge{std::move(condition), from, to});
  }
  enqueue(walk, to, state);
}

// The edges along which control continues after node `n` when it is resumed
// past: a Resume node's own edges as they were, else its current successors.
std::span<const uint64_t> continuation_positions(const ErrorWalk& walk, uint64_t n,
                                                 const std::vector<FlowEdge>** edges) {
  if (walk.is_resume[n]) {
    *edges = &walk.resume_edges;
    return walk.resume_index.of(n);
  }
  *edges = &walk.kept_edges;
  return walk.kept_index.of(n);
}

void add_fault_edges(ErrorWalk& walk, uint64_t n, const ErrorHandlerState& state) {
  const FlowGraph& graph = walk.graph;
  if (state.in_error_handler || state.handler == ErrorHandlerKind::None ||
      state.handler == ErrorHandlerKind::Unknown) {
    push_error_edge(walk, n, graph.exit,
                    std::string(state.host_invoked ? FaultEdgeText::kUnhandledTerminatesHost
                                                   : FaultEdgeText::kUnhandledLeaves),
                    state);
    return;
  }
  if (state.handler == ErrorHandlerKind::GoToLabel) {
    ErrorHandlerState handled = state;
    handled.active_fault = n;
    handled.in_error_handler = true;
    const HandlerLabel& label = walk.handler_labels[state.handler_label];
    push_error_edge(walk, n, label.node,
                    fill_flow_template(FaultEdgeText::kTransferToHandler, {label.text}), handled);
    return;
  }
  // On Error Resume Next: on with whatever follows the failed statement.
  auto resume_next = [&](uint64_t to, const std::string* condition) {
    const std::string then =
        condition ? fill_flow_template(FaultEdgeText::kResumeNextThen, {*condition}) : "";
    push_error_edge(walk, n, to, fill_flow_template(FaultEdgeText::kResumeNextFault, {then}),
                    state);
  };
  const FlowNode& node = graph.nodes[n];
  if (node.kind == StatementKind::kGoSub || node.kind == StatementKind::kOnGoSub) {
    const uint64_t to = walk.gosub_resume_nodes.find(node.span);
    const std::string after_gosub(FaultEdgeText::kAfterFailedGoSub);
    if (to != kNoNode) resume_next(to, &after_gosub);
    return;
  }
  if (node.kind == StatementKind::kGoSubReturn) {
    const uint64_t to = walk.return_next_nodes.find(node.span);
    const std::string after_return(FaultEdgeText::kAfterFailedReturn);
    if (to != kNoNode) resume_next(to, &after_return);
    return;
  }
  const std::vector<FlowEdge>* edges = nullptr;
  for (uint64_t e : continuation_positions(walk, n, &edges)) {
    const FlowEdge& edge = (*edges)[e];
    resume_next(edge.to, edge.condition.get());
  }
}

std::string lowercase_trimmed(std::string_view text) {
  return ascii_lowercase(trim_unicode_space(text));
}

// On Error: installs its handler, and ends any error being handled.
ErrorHandlerState on_error_state(ErrorWalk& walk, const FlowNode& node, ErrorHandlerState state) {
  const std::string text = lowercase_trimmed(node.label);
  state.active_fault = kNoNode;
  state.in_error_handler = false;
  if (text == "on error resume next") {
    state.handler = ErrorHandlerKind::ResumeNext;
    return state;
  }
  if (text == "on error goto 0") {
    state.handler = ErrorHandlerKind::None;
    return state;
  }
  // Statement texts are written from tokens, so -1 arrives as "- 1".
  if (text == "on error goto -1" || text == "on error goto - 1") return state;
  const std::string_view label = nth_word(text, 4);
  if (text.starts_with("on error goto ") && !label.empty()) {
    auto found = walk.label_nodes.find(label_key(label));
    if (found != walk.label_nodes.end()) {
      auto [it, inserted] = walk.handler_label_ids.try_emplace(
          std::string(label), static_cast<uint32_t>(walk.handler_labels.size()));
      if (inserted) walk.handler_labels.push_back(HandlerLabel{std::string(label), found->second});
      state.handler = ErrorHandlerKind::GoToLabel;
      state.handler_label = it->second;
      return state;
    }
  }
  walk.graph.complete = false;
  state.handler = ErrorHandlerKind::Unknown;
  return state;
}

void follow_edges(ErrorWalk& walk, uint64_t n, const ErrorHandlerState& state) {
  for (uint64_t e : walk.kept_index.of(n)) enqueue(walk, walk.kept_edges[e].to, state);
}

void gosub_step(ErrorWalk& walk, uint64_t n, const ErrorHandlerState& state) {
  FlowGraph& graph = walk.graph;
  const FlowNode& node = graph.nodes[n];
  const uint64_t resume = walk.gosub_resume_nodes.find(node.span);
  if (resume == kNoNode) graph.complete = false;
  const bool on_gosub = node.kind == StatementKind::kOnGoSub;
  for (uint64_t e : walk.kept_index.of(n)) {
    const uint64_t to = walk.kept_edges[e].to;
    if (resume != kNoNode && to == resume && on_gosub) {
      enqueue(walk, to, state);
    } else if (graph.nodes[to].kind == StatementKind::kLabel) {
      // Entering the subroutine pushes the return; without a known
      // continuation node there is nowhere to return to.
      if (resume == kNoNode) continue;
      if (walk.stacks.entries[state.gosub_stack].depth >= kMaxGoSubDepth) {
        graph.complete = false;
        continue;
      }
      ErrorHandlerState entered = state;
      entered.gosub_stack = walk.stacks.push(state.gosub_stack, resume);
      enqueue(walk, to, entered);
    } else {
      enqueue(walk, to, state);
    }
  }
  add_fault_edges(walk, n, state);
}

void resume_step(ErrorWalk& walk, uint64_t n, const ErrorHandlerState& state) {
  FlowGraph& graph = walk.graph;
  if (state.active_fault == kNoNode) {
    if (walk.reported_resumes.insert(n).second) walk.findings.push_back({n, false});
    graph.complete = false;
    // Resume without an error raises one itself.
    add_fault_edges(walk, n, state);
    return;
  }
  const uint64_t fault = state.active_fault;
  ErrorHandlerState resumed = state;
  resumed.active_fault = kNoNode;
  resumed.in_error_handler = false;
  const std::string text = lowercase_trimmed(graph.nodes[n].label);
  if (text == "resume" || text == "resume 0") {
    push_error_edge(walk, n, fault, std::string(FaultEdgeText::kResumeRetries), resumed);
    return;
  }
  if (text == "resume next") {
    const std::vector<FlowEdge>* edges = nullptr;
    const std::span<const uint64_t> positions = continuation_positions(walk, fault, &edges);
    if (positions.empty()) graph.complete = false;
    const std::string fault_id = std::to_string(fault);
    for (uint64_t e : positions) {
      const uint64_t to = (*edges)[e].to;
      const Boxed<std::string>& condition = (*edges)[e].condition;
      const std::string when =
          condition ? fill_flow_template(FaultEdgeText::kResumeNextWhen, {*condition}) : "";
      push_error_edge(walk, n, to,
                      fill_flow_template(FaultEdgeText::kResumeNextContinues, {fault_id, when}),
                      resumed);
    }
    return;
  }
  const std::string_view label = nth_word(text, 2);
  auto found = walk.label_nodes.find(label_key(label));
  if (found == walk.label_nodes.end()) {
    graph.complete = false;
    return;
  }
  push_error_edge(walk, n, found->second,
                  fill_flow_template(FaultEdgeText::kResumeTransfers, {label}), resumed);
}

void return_step(ErrorWalk& walk, uint64_t n, const ErrorHandlerState& state) {
  if (state.gosub_stack != 0) {
    const ReturnStacks::Entry& top = walk.stacks.entries[state.gosub_stack];
    ErrorHandlerState popped = state;
    popped.gosub_stack = top.below;
    push_error_edge(walk, n, top.resume, std::string(FaultEdgeText::kReturnResumes), popped);
    return;
  }
  if (walk.reported_returns.insert(n).second) walk.findings.push_back({n, true});
  walk.graph.complete = false;
  add_fault_edges(walk, n, state);
}

}  // namespace

std::vector<ResumeReturnFinding> model_error_handling(FlowGraph& graph, bool host_entry,
                                                      ErrorStateBudget& budget) {
  ErrorWalk walk(graph);
  graph.edges = walk.kept_edges;
  walk.edges_present.reserve(graph.edges.size() * 2);
  for (const FlowEdge& edge : graph.edges) {
    walk.edges_present.insert(EdgeKey{edge.from, edge.to, condition_id(walk, edge.condition.get())});
  }

  ErrorHandlerState initial;
  enqueue(walk, graph.entry, initial);
  if (host_entry) {
    initial.host_invoked = true;
    enqueue(walk, graph.entry, initial);
    graph.complete = false;
  }

  const uint64_t limit = std::min(kMaxErrorStates, budget.remaining);
  uint64_t visited = 0;
  while (!walk.worklist.empty()) {
    const StatePair pair = walk.worklist.front();
    walk.worklist.pop_front();
    if (++visited > limit) {
      graph.complete = false;
      break;
    }
    const uint64_t n = pair.node;
    if (n >= graph.nodes.size()) {
      graph.complete = false;
      continue;
    }
    const KindText kind = graph.nodes[n].kind;
    if (kind == StatementKind::kGoSub || kind == StatementKind::kOnGoSub) {
      gosub_step(walk, n, pair.state);
    } else if (kind == StatementKind::kResume) {
      resume_step(walk, n, pair.state);
    } else if (kind == StatementKind::kGoSubReturn) {
      return_step(walk, n, pair.state);
    } else {
      const ErrorHandlerState state = kind == StatementKind::kOnError
                                          ? on_error_state(walk, graph.nodes[n], pair.state)
                                          : pair.state;
      follow_edges(walk, n, state);
      if (is_faultable_node_kind(kind)) add_fault_edges(walk, n, state);
    }
  }
  budget.remaining -= std::min(visited, limit);
  return std::move(walk.findings);
}

bool is_host_entry_kind(std::string_view trigger) {
  static constexpr std::array<std::string_view, 6> kKinds = {
      "manual_macro_candidate",
      "workbook_event_candidate",
      "worksheet_event_candidate",
      "legacy_excel_auto_macro_candidate",
      "excel_ontime_scheduled_macro_candidate",
      "excel_application_event_handler_candidate",
  };
  return std::find(kKinds.begin(), kKinds.end(), trigger) != kKinds.end();
}

bool is_faultable_node_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 17> kKinds = {
      "call",         "with",        "redim",        "erase",
      "gosub",        "unknown",     "on_goto",      "decision",
      "on_gosub",     "case_test",   "loop_test",    "assignment",
      "raise_event",  "declaration", "gosub_return", "select_expression",
      "call_or_expression",
  };
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}
