// The graph of one procedure: the statement walk between entry and exit, the
// resolution of jump targets, and the unfolding of GoSub and Return over the
// stack of pending returns.

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "flow/flow.h"
#include "syntax/label_key.h"

namespace {

// All bits set, so no real node index equals it; site_of_node uses it for nodes that are not GoSub
// call sites.
constexpr uint64_t kNoNode = ~uint64_t{0};

// Edges are only appended, never reordered, so the order in which callers add them is the order
// later walks see. An absent condition makes the edge unconditional.
void add_edge(FlowGraph& graph, uint64_t from, uint64_t to,
              std::optional<std::string> condition = std::nullopt) {
  graph.edges.push_back(FlowEdge{std::move(condition), from, to});
}

std::optional<uint64_t> find_label(const FlowBuilder& builder, std::string_view target) {
  // The target goes through label_key, the same key the label nodes were stored under, so only the
  // key has to match, not the exact text.
  auto it = builder.label_nodes.find(label_key(target));
  if (it == builder.label_nodes.end()) return std::nullopt;
  return it->second;
}

// Resolves the recorded jumps; appends the GoTo, GoSub and On...GoTo edges in
// that order and records the GoSub call sites.
void resolve_jump_targets(FlowBuilder& builder) {
  FlowGraph& graph = builder.graph;
  for (const PendingGoTo& jump : builder.pending_gotos) {
    if (std::optional<uint64_t> label = find_label(builder, jump.target)) {
      add_edge(graph, jump.from, *label);
    } else {
      // An unresolved GoTo adds no edge at all and only marks the graph incomplete. An unresolved
      // GoSub or On...GoTo target still gets an edge to exit.
      graph.complete = false;
    }
  }
  for (const PendingGoSub& gosub : builder.pending_gosubs) {
    // The leading flag is false for a plain GoSub and true for On...GoSub sites. Destinations
    // start empty and get only resolved labels.
    GoSubCallSite site{false, {}, gosub.gosub_node, gosub.resume_node};
    if (std::optional<uint64_t> label = find_label(builder, gosub.target)) {
      add_edge(graph, gosub.gosub_node, *label,
               fill_flow_template("GoSub enters {}", {gosub.target}));
      site.destinations.push_back(*label);
    } else {
      graph.complete = false;
      // No destination is recorded for an unresolved target, so unfolding never treats this edge
      // to exit as a call and pushes no return for it.
      add_edge(graph, gosub.gosub_node, graph.exit,
               fill_flow_template("GoSub target {} is unresolved", {gosub.target}));
    }
    builder.gosub_call_sites.push_back(std::move(site));
  }
  for (const PendingOnJump& jump : builder.pending_on_jumps) {
    const bool gosub = jump.kind == StatementKind::kOnGoSub;
    GoSubCallSite site{true, {}, jump.jump_node, jump.continuation_node};
    // Targets beyond kMaxOnJumpTargets get no edge. The selector value is 1-based, so k = 0 reads
    // "Integer(sel) = 1".
    const size_t count = std::min(jump.targets.size(), kMaxOnJumpTargets);
    for (size_t k = 0; k < count; ++k) {
      const std::string& target = jump.targets[k];
      std::string selects = fill_flow_template("Integer({}) = {} selects destination {}",
                                               {jump.selector, std::to_string(k + 1), target});
      if (std::optional<uint64_t> label = find_label(builder, target)) {
        add_edge(graph, jump.jump_node, *label, std::move(selects));
        site.destinations.push_back(*label);
      } else {
        graph.complete = false;
        add_edge(graph, jump.jump_node, graph.exit,
                 fill_flow_template("{}; target unresolved", {selects}));
      }
    }
    // On...GoTo jumps build a site too, but only On...GoSub sites are kept, so only those push a
    // pending return when unfolded.
    if (gosub) builder.gosub_call_sites.push_back(std::move(site));
  }
}

// Without any GoSub, every Return that can run leaves with error 3.
void add_unmatched_return_edges(FlowGraph& graph) {
  // This is a depth-first reachability pass from entry over the edges built so far. Only Returns
  // that can run get the error edge, so a Return that cannot be reached adds nothing.
  const EdgesBySource out(graph.nodes.size(), graph.edges);
  std::vector<uint8_t> reached(graph.nodes.size(), 0);
  std::vector<uint64_t> work{graph.entry};
  reached[graph.entry] = 1;
  while (!work.empty()) {
    const uint64_t node = work.back();
    work.pop_back();
    for (uint64_t e : out.of(node)) {
      const uint64_t to = graph.edges[e].to;
      if (!reached[to]) {
        reached[to] = 1;
        work.push_back(to);
      }
    }
  }
  for (uint64_t n = 0; n < graph.nodes.size(); ++n) {
    if (reached[n] && graph.nodes[n].kind == StatementKind::kGoSubReturn) {
      // The Return's existing edges stay; this edge to exit is added beside them.
      add_edge(graph, n, graph.exit, std::string(kReturnWithoutGoSubCondition));
      graph.complete = false;
    }
  }
}

// ---------------------------------------------------------------------------
// GoSub unfolding
// ---------------------------------------------------------------------------

// One node of the unfolded graph: a node of the folded graph reached with
// one stack of pending returns.
struct GoSubContext {
  uint64_t node = 0;
  // This is an index into stacks.entries. 0 is the empty stack: entry and exit are interned with
  // it, and a Return reached with it has nothing to resume.
  uint32_t stack = 0;
  bool operator==(const GoSubContext&) const = default;
};
struct GoSubContextHash {
  size_t operator()(const GoSubContext& c) const {
    // The node is multiplied by a large odd constant before the XOR, so small node and stack ids
    // do not collide in the same low bits.
    return std::hash<uint64_t>()(c.node * 0x9E3779B97F4A7C15ull ^ c.stack);
  }
};

struct GoSubExpansion {
  const FlowGraph& old_graph;
  FlowGraph new_graph;
  GoSubExpansionBudget& budget;
  ReturnStacks stacks;
  std::unordered_map<GoSubContext, uint64_t, GoSubContextHash> context_table;
  std::deque<GoSubContext> work_queue;
  bool abandoned = false;  // the project's budget ran out

  // One more node or edge; false (and the unfolding abandoned) when the
  // project's budget has none left.
  bool spend() {
    // Once abandoned, it stays so, and every later node or edge is refused.
    if (budget.remaining == 0) abandoned = true;
    if (abandoned) return false;
    --budget.remaining;
    return true;
  }
  void edge(uint64_t from, uint64_t to, std::optional<std::string> condition) {
    if (spend()) add_edge(new_graph, from, to, std::move(condition));
  }
};

// The id of the context's node in the unfolded graph, made and queued when
// the context is first met; absent when the table is full.
std::optional<uint64_t> intern_gosub_context(GoSubExpansion& x, GoSubContext context) {
  // Nothing is pending once the procedure has left: one exit node.
  if (context.node == x.old_graph.exit) context.stack = 0;
  auto it = x.context_table.find(context);
  if (it != x.context_table.end()) return it->second;
  // A full table only drops this context and marks the graph incomplete. Unlike an empty budget,
  // it does not abandon the unfolding.
  if (x.context_table.size() >= kMaxGoSubContexts) {
    x.new_graph.complete = false;
    return std::nullopt;
  }
  // An empty budget abandons the whole unfolding, and expand_gosubs returns nothing.
  if (!x.spend()) return std::nullopt;
  const FlowNode& old = x.old_graph.nodes[context.node];
  const uint64_t id = x.new_graph.nodes.size();
  // The copy keeps the folded node's kind, label and span under a new id. A node reached with two
  // stacks yields two copies with the same span.
  x.new_graph.nodes.push_back(FlowNode{old.kind, old.label, id, old.span});
  x.context_table.emplace(context, id);
  x.work_queue.push_back(context);
  return id;
}

// The unfolded graph, breadth first from the entry; absent when the budget
// ran out on the way.
std::optional<FlowGraph> expand_gosubs(const FlowBuilder& builder, GoSubExpansionBudget& budget) {
  const FlowGraph& old_graph = builder.graph;
  const EdgesBySource out(old_graph.nodes.size(), old_graph.edges);
  std::vector<uint64_t> site_of_node(old_graph.nodes.size(), kNoNode);
  std::vector<std::vector<uint64_t>> sorted_destinations(builder.gosub_call_sites.size());
  for (size_t i = 0; i < builder.gosub_call_sites.size(); ++i) {
    const GoSubCallSite& site = builder.gosub_call_sites[i];
    site_of_node[site.call_node] = i;
    sorted_destinations[i] = site.destinations;
    // Sorted so the walk below can test edge targets with binary_search.
    std::sort(sorted_destinations[i].begin(), sorted_destinations[i].end());
  }

  GoSubExpansion x{old_graph, FlowGraph{}, budget, {}, {}, {}, false};
  x.new_graph.module = old_graph.module;
  x.new_graph.procedure = old_graph.procedure;
  x.new_graph.complete = old_graph.complete;
  x.context_table.reserve(std::min<size_t>(kMaxGoSubContexts, old_graph.nodes.size() * 2));
  // Entry and exit are interned first on an empty graph, so they take ids 0 and 1 in the unfolded
  // graph.
  const std::optional<uint64_t> entry = intern_gosub_context(x, GoSubContext{old_graph.entry, 0});
  const std::optional<uint64_t> exit = intern_gosub_context(x, GoSubContext{old_graph.exit, 0});
  if (!entry || !exit) return std::nullopt;
  x.new_graph.entry = *entry;
  x.new_graph.exit = *exit;

  while (!x.work_queue.empty() && !x.abandoned) {
    const GoSubContext context = x.work_queue.front();
    x.work_queue.pop_front();
    const uint64_t from = x.context_table.at(context);
    const uint64_t n = context.node;
    // Exit has no successors; its single copy stays terminal.
    if (n == old_graph.exit) continue;

    if (old_graph.nodes[n].kind == StatementKind::kGoSubReturn) {
      if (context.stack == 0) {
        x.new_graph.complete = false;
        x.edge(from, x.new_graph.exit, std::string(kReturnWithoutGoSubCondition));
      } else {
        // This pops the stack. For example, GoSub node 3 with resume node 4, called on stack 0,
        // pushes an entry s {resume 4, below 0}; a Return in context s continues at (4, 0).
        const ReturnStacks::Entry& top = x.stacks.entries[context.stack];
        if (std::optional<uint64_t> to =
                intern_gosub_context(x, GoSubContext{top.resume, top.below})) {
          x.edge(from, *to, std::string(kReturnResumesCondition));
        }
      }
      // A Return's folded edges are ignored here; its successor comes only from the stack.
      continue;
    }

    const std::span<const uint64_t> edges = out.of(n);
    if (edges.empty()) {
      // A dead end other than exit leaves the unfolded graph incomplete.
      x.new_graph.complete = false;
      continue;
    }
    const uint64_t site = site_of_node[n];
    for (uint64_t e : edges) {
      const FlowEdge& edge = old_graph.edges[e];
      uint32_t stack = context.stack;
      // Only an edge into one of the site's destinations is a call. The call node's other edges
      // keep the current stack.
      if (site != kNoNode && std::binary_search(sorted_destinations[site].begin(),
                                                sorted_destinations[site].end(), edge.to)) {
        // At the depth limit, the call edge is dropped. This bounds recursive GoSubs, such as a
        // subroutine calling itself.
        if (x.stacks.entries[stack].depth >= kMaxGoSubDepth) {
          x.new_graph.complete = false;
          continue;
        }
        stack = x.stacks.push(stack, builder.gosub_call_sites[site].resume_node);
      }
      if (std::optional<uint64_t> to = intern_gosub_context(x, GoSubContext{edge.to, stack})) {
        x.edge(from, *to, edge.condition ? std::optional<std::string>(*edge.condition)
                                         : std::nullopt);
      }
    }
  }
  // The caller then keeps the folded graph and marks it incomplete.
  if (x.abandoned) return std::nullopt;
  return std::move(x.new_graph);
}

}  // namespace

FlowGraph build_flow_graph(std::string_view module_name, const Procedure& procedure,
                           GoSubExpansionBudget& budget) {
  FlowBuilder builder;
  FlowGraph& graph = builder.graph;
  graph.module = std::string(module_name);
  graph.procedure = procedure.name;
  graph.entry = add_flow_node(builder, "entry", "entry", procedure.span);
  graph.exit = add_flow_node(builder, "exit", "exit", procedure.span);

  // Each statement end left open by the walk gets an unconditional edge to exit.
  for (uint64_t end : add_statement_flow(builder, procedure.statements, {graph.entry})) {
    add_edge(graph, end, graph.exit);
  }
  // Jumps are resolved only after all statements are walked, because a label may follow the jump
  // that names it.
  resolve_jump_targets(builder);

  // GoSub and Return under error handling are the error-handling model's to
  // join, on the folded graph.
  if (has_error_handling_nodes(graph)) {
    // Incomplete here; the error-handling model later adds the fault, Resume and Return edges.
    graph.complete = false;
    return std::move(graph);
  }
  // Without call sites, there is nothing to unfold; only reachable Returns get their error edges.
  if (builder.gosub_call_sites.empty()) {
    add_unmatched_return_edges(graph);
    return std::move(graph);
  }
  if (std::optional<FlowGraph> expanded = expand_gosubs(builder, budget)) {
    return std::move(*expanded);
  }
  // The budget ran out, so the folded graph is returned with its GoSub and Return edges left
  // unjoined.
  graph.complete = false;
  return std::move(graph);
}

bool has_error_handling_nodes(const FlowGraph& graph) {
  return std::any_of(graph.nodes.begin(), graph.nodes.end(), [](const FlowNode& n) {
    return n.kind == StatementKind::kResume || n.kind == StatementKind::kOnError;
  });
}

// Builds a compressed index of edges per source node by counting, prefix summing, then filling,
// and keeps edge order within each source. Edges from 0, 2 and 0 over 3 nodes give offsets
// [0,2,2,3] and positions [0,2,1]. Edges whose source is out of range are skipped.
EdgesBySource::EdgesBySource(size_t node_count, std::span<const FlowEdge> edges)
    : offsets(node_count + 1, 0) {
  for (const FlowEdge& edge : edges) {
    if (edge.from < node_count) ++offsets[edge.from + 1];
  }
  for (size_t n = 0; n < node_count; ++n) offsets[n + 1] += offsets[n];
  positions.resize(offsets[node_count]);
  std::vector<uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (uint64_t e = 0; e < edges.size(); ++e) {
    if (edges[e].from < node_count) positions[fill[edges[e].from]++] = e;
  }
}
