// Error paths: the places where a run-time error may leave a procedure on
// its paths, joined with every call of that procedure on every caller path
// and with the caller's response.
//
// Everything is found by index: graphs and paths by procedure key, the
// call's flow node by the caller graph's statement spans, the caller paths
// through that node by where each node stands on the procedure's paths, the
// callees by procedure key and each call's physical line tokenised once.
// Fault exits are worked out once per called procedure, each path's
// condition counts once per path, and the response once per call
// occurrence.

#include "dataflow/interprocedural_errors.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "dataflow/interprocedural_internal.h"
#include "resolve/resolve_forwarding.h"
#include "resolve/resolve_vocabulary.h"
#include "syntax/lexer.h"

// ---------------------------------------------------------------------------
// Callees
// ---------------------------------------------------------------------------

// The kept tokens of each physical line asked for, per module and line start.
struct ErrorPathCallees::Lines {
  // The module index sits above bit 40 and the line start below it, so keys stay distinct only
  // while line starts stay under 2^40.
  std::unordered_map<uint64_t, LexResult> by_start;  // module << 40 | line start
};

// Files every procedure of every module under its ASCII identifier key, in module then procedure
// order, so procedures that share a name across modules share one list.
ErrorPathCallees::ErrorPathCallees(const ProjectIndex& project)
    : project_(project), lines_(std::make_unique<Lines>()) {
  for (size_t m = 0; m < project.modules.size(); ++m) {
    const Module& module = project.modules[m];
    for (size_t p = 0; p < module.procedures.size(); ++p) {
      procedures_by_key_[ascii_identifier_key(module.procedures[p].name)].push_back(
          ProcedureRef{m, p});
    }
  }
}

// Defined here, where Lines is a complete type, as the unique_ptr member requires.
ErrorPathCallees::~ErrorPathCallees() = default;

namespace {

// An absent kind is not class-like; only these five kind texts are.
bool is_class_like_kind(const std::optional<std::string>& kind) {
  return kind && (*kind == "form" || *kind == "class" || *kind == "workbook_document" ||
                  *kind == "class_or_document" || *kind == "worksheet_document");
}

// A module with no kind counts as standard.
bool is_standard_kind(const std::optional<std::string>& kind) {
  return !kind || *kind == "standard";
}

// "Module.Procedure": both parts when there is exactly one dot.
std::optional<std::pair<std::string_view, std::string_view>> two_parts(std::string_view text) {
  // "Module1.B" gives ("Module1", "B"); "a.b.c" and "ab" give nothing; ".B" gives an empty first
  // part.
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair(text.substr(0, dot), text.substr(dot + 1));
}

bool on_character_boundary(std::string_view text, uint64_t offset) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character; an
  // offset at or past the end also counts as a boundary.
  return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

std::optional<ProcedureRef> ErrorPathCallees::find_unique_procedure(
    std::string_view procedure, std::string_view caller_module, bool cross_module) const {
  // For cross_module, a match is a procedure of a standard module other than the caller's;
  // otherwise it is one of a class-like module that is either the caller's own or declares the
  // procedure Public or Global. Module names are compared case-insensitively.
  const auto found = procedures_by_key_.find(ascii_identifier_key(procedure));
  if (found == procedures_by_key_.end()) return std::nullopt;
  std::optional<ProcedureRef> match;
  for (const ProcedureRef& ref : found->second) {
    const Module& module = project_.modules[ref.module];
    const bool same_module = ascii_iequals(module.name, caller_module);
    bool matches = false;
    if (cross_module) {
      matches = is_standard_kind(module.kind) && !same_module;
    } else {
      const std::string& visibility = module.procedures[ref.procedure].visibility;
      matches = is_class_like_kind(module.kind) &&
                (same_module || ascii_iequals(visibility, "public") ||
                 ascii_iequals(visibility, "global"));
    }
    if (!matches) continue;
    // A second match makes the name ambiguous, and nothing is returned.
    if (match) return std::nullopt;
    match = ref;
  }
  return match;
}

std::optional<size_t> ErrorPathCallees::find_call_qualifier_module(const CallResolution& call) {
  // Finds the standard module named before the dot of a qualified call such as "Helpers.Run". The
  // call's own module must be unique by key, and its span must lie inside that module's text on
  // character boundaries.
  const Positions& modules = index_lookup(project_.modules_by_key, ascii_identifier_key(call.module));
  if (modules.size() != 1) return std::nullopt;
  const size_t m = modules.front();
  const std::string_view text = project_.modules[m].preprocessed_text;
  const uint64_t start = call.span.start;
  const uint64_t end = call.span.end;
  if (end < start || end > text.size() || !on_character_boundary(text, start) ||
      !on_character_boundary(text, end)) {
    return std::nullopt;
  }
  // The start == 0 check keeps start - 1 from wrapping; line_start then falls just after the
  // preceding newline, or at 0.
  const size_t before = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
  const uint64_t line_start = before == std::string_view::npos ? 0 : before + 1;
  // Searching from the span's end finds the end of the physical line, which may lie past the call.
  const size_t after = text.find('\n', end);
  const uint64_t line_end = after == std::string_view::npos ? text.size() : after;
  const auto [slot, added] =
      lines_->by_start.try_emplace((static_cast<uint64_t>(m) << 40) | line_start);
  // Each (module, line start) is tokenised only once; later calls on the same line reuse the
  // cached tokens.
  if (added) {
    slot->second = tokenize(text.substr(line_start, line_end - line_start), 4096);
    // Newline and End tokens are removed so that t - 1 and t - 2 name the real tokens before the
    // target.
    std::erase_if(slot->second.tokens, [](const Token& token) {
      return token.kind == TokenKind::Newline || token.kind == TokenKind::End;
    });
  }
  const std::vector<Token>& tokens = slot->second.tokens;
  const std::string target_key = ascii_identifier_key(call.target);
  for (size_t t = 0; t < tokens.size(); ++t) {
    // Token starts are relative to the line, so the call's start is shifted to match them.
    if (tokens[t].start != start - line_start) continue;
    if (!ascii_identifier_key_equals(tokens[t].text, target_key)) continue;
    // The first token at the call's start decides the result: if it is not preceded by an
    // identifier and a dot, the lookup fails without searching further.
    if (t < 2 || tokens[t - 1].text != "." || tokens[t - 2].kind != TokenKind::Identifier) {
      return std::nullopt;
    }
    const Positions& named =
        index_lookup(project_.modules_by_key, ascii_identifier_key(tokens[t - 2].text));
    std::optional<size_t> qualifier;
    // Non-standard modules of that name are skipped; two standard ones make the qualifier
    // ambiguous.
    for (size_t q : named) {
      if (!is_standard_kind(project_.modules[q].kind)) continue;
      if (qualifier) return std::nullopt;
      qualifier = q;
    }
    return qualifier;
  }
  return std::nullopt;
}

std::optional<ProcedureRef> ErrorPathCallees::find_property_setter(
    std::string_view module_name, std::string_view property) const {
  // Unlike the qualifier lookup, only the first module of the key is searched, even when several
  // share the key.
  const Positions& modules = index_lookup(project_.modules_by_key, ascii_identifier_key(module_name));
  if (modules.empty()) return std::nullopt;
  const size_t m = modules.front();
  const Module& module = project_.modules[m];
  const std::string property_key = ascii_identifier_key(property);
  std::optional<ProcedureRef> match;
  for (size_t p = 0; p < module.procedures.size(); ++p) {
    const Procedure& procedure = module.procedures[p];
    if (!ascii_identifier_key_equals(procedure.name, property_key)) continue;
    const std::string kind = ascii_lowercase(procedure.kind);
    // A Property Let and a Property Set of the same name are two matches, which makes the result
    // ambiguous.
    if (kind != "property let" && kind != "property set") continue;
    if (match) return std::nullopt;
    match = ProcedureRef{m, p};
  }
  return match;
}

std::vector<ErrorPathCallee> ErrorPathCallees::resolve(const CallResolution& call) {
  std::vector<ErrorPathCallee> callees;
  // Reads "Module.Procedure" candidate texts; anything without exactly one dot names nothing.
  const auto named = [&](std::string_view candidate) -> std::optional<ProcedureRef> {
    const auto parts = two_parts(candidate);
    if (!parts) return std::nullopt;
    return find_unique_procedure_by_keys(project_, parts->first, parts->second);
  };
  const std::vector<std::string>& candidates = call.dispatch_candidates();
  // An event dispatch gives every handler its candidates name, each added once and marked as an
  // event handler; every other resolution gives at most one callee.
  if (call.resolution == CallResolutionKind::kEventDispatchCandidate) {
    for (const std::string& candidate : candidates) {
      const std::optional<ProcedureRef> handler = named(candidate);
      if (!handler) continue;
      // One module and procedure of a key each: equal keys are one handler.
      const bool taken = std::any_of(callees.begin(), callees.end(), [&](const ErrorPathCallee& c) {
        return c.procedure.module == handler->module && c.procedure.procedure == handler->procedure;
      });
      if (!taken) callees.push_back(ErrorPathCallee{*handler, true});
    }
    return callees;
  }
  // A single candidate that names one procedure wins outright; otherwise resolution falls through
  // to the call's resolution kind.
  if (candidates.size() == 1) {
    if (const std::optional<ProcedureRef> only = named(candidates.front())) {
      return {ErrorPathCallee{*only, false}};
    }
  }
  std::optional<ProcedureRef> found;
  const std::string_view resolution = call.resolution;
  if (resolution == CallResolutionKind::kResolvedSelfProcedure ||
      resolution == CallResolutionKind::kResolvedProjectProcedure) {
    found = find_unique_procedure_by_keys(project_, call.module, call.target);
  } else if (resolution == CallResolutionKind::kResolvedTypedObjectMember) {
    found = find_unique_procedure(call.target, call.module, false);
  } else if (resolution == CallResolutionKind::kResolvedCrossModuleProcedure) {
    found = find_unique_procedure(call.target, call.module, true);
  } else if (resolution == CallResolutionKind::kResolvedSelfPropertySetter) {
    found = find_property_setter(call.module, call.target);
  } else if (resolution == CallResolutionKind::kResolvedQualifiedModuleProcedure) {
    // For qualified calls the callee's module comes from the token before the dot, not from
    // call.module.
    if (const std::optional<size_t> q = find_call_qualifier_module(call)) {
      found = find_unique_procedure_by_keys(project_, project_.modules[*q].name, call.target);
    }
  } else if (resolution == CallResolutionKind::kResolvedQualifiedModulePropertySetter) {
    if (const std::optional<size_t> q = find_call_qualifier_module(call)) {
      found = find_property_setter(project_.modules[*q].name, call.target);
    }
  }
  if (found) callees.push_back(ErrorPathCallee{*found, false});
  return callees;
}

// ---------------------------------------------------------------------------
// Responses and record helpers
// ---------------------------------------------------------------------------

bool error_response_recovers(std::string_view response) {
  // Handler transfer, Resume Next after the call and unhandled propagation all move control past
  // the call; every other response does not.
  return response == CallerErrorResponse::kHandlerTransfer ||
         response == CallerErrorResponse::kResumeNextAfterCall ||
         response == CallerErrorResponse::kUnhandledPropagation;
}

std::optional<uint64_t> ErrorPath::recovery_position() const {
  if (!error_response_recovers(caller_error_response)) return std::nullopt;
  // A call at caller path position 3, for example, recovers at position 4.
  return caller_path_position + 1;
}

std::optional<uint64_t> ErrorPath::recovery_node(std::span<const ExecutionPath> paths) const {
  const std::optional<uint64_t> position = recovery_position();
  // The recovery position can fall past the path's last node, when the call ends the path; no node
  // is returned then.
  if (!position || caller_path_id >= paths.size() ||
      *position >= paths[caller_path_id].nodes.size()) {
    return std::nullopt;
  }
  return paths[caller_path_id].nodes[*position];
}

const std::string* ErrorPath::callee_exit_condition(std::span<const FlowGraph> graphs) const {
  // Set only when the exit edge's condition is not among the callee path's own conditions, so
  // callers can append it.
  if (callee_exit_edge == kNoEdge || callee_graph >= graphs.size() ||
      callee_exit_edge >= graphs[callee_graph].edges.size()) {
    return nullptr;
  }
  return graphs[callee_graph].edges[callee_exit_edge].condition.get();
}

std::string_view caller_error_response(const EdgePairIndex& edges, const ExecutionPath& path,
                                       uint64_t position) {
  constexpr size_t kMaxStates = 100'000;
  const std::vector<uint64_t>& nodes = path.nodes;
  // Replays the caller path edge by edge, consuming the path's conditions in order as conditional
  // edges are taken, and notes which edge leaves the call node. A call on the last node has no
  // leaving edge to judge.
  if (position + 1 >= nodes.size()) return CallerErrorResponse::kNotIdentified;
  // A state: the conditions used so far, and the condition of the edge
  // taken out of the call node (null: none yet, or a plain edge).
  struct State {
    uint64_t used = 0;
    const std::string* taken = nullptr;
    bool operator==(const State& other) const {
      // Taken conditions are compared by text, so two edges with the same condition text merge
      // into one state.
      return used == other.used &&
             (taken == other.taken || (taken && other.taken && *taken == *other.taken));
    }
  };
  std::vector<State> states{State{}};
  std::vector<State> next;
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    const std::span<const uint64_t> between = edges.between(nodes[i], nodes[i + 1]);
    // Consecutive path nodes with no edge between them mean the path does not fit the graph.
    if (between.empty()) return CallerErrorResponse::kNotIdentified;
    next.clear();
    for (const State& state : states) {
      for (uint64_t e : between) {
        const FlowEdge& edge = edges.edges[e];
        State made = state;
        if (edge.condition) {
          // A conditional edge is usable only if its condition is the next unconsumed condition of
          // the path.
          if (state.used >= path.conditions.size() ||
              path.conditions[state.used] != *edge.condition) {
            continue;
          }
          ++made.used;
        }
        if (i == position) made.taken = edge.condition ? &*edge.condition : nullptr;
        // States are deduplicated by a linear search, and more than kMaxStates of them gives up
        // with not identified.
        if (std::find(next.begin(), next.end(), made) == next.end()) next.push_back(made);
        if (next.size() > kMaxStates) return CallerErrorResponse::kNotIdentified;
      }
    }
    if (next.empty()) return CallerErrorResponse::kNotIdentified;
    states.swap(next);
  }
  std::optional<State> decided;
  for (const State& state : states) {
    // Only states that consumed every condition of the path can be this path; they must all agree
    // on the edge taken out of the call.
    if (state.used != path.conditions.size()) continue;
    if (decided && !(decided->taken == state.taken ||
                     (decided->taken && state.taken && *decided->taken == *state.taken))) {
      return CallerErrorResponse::kNotIdentified;
    }
    decided = state;
  }
  if (!decided) return CallerErrorResponse::kNotIdentified;
  // If the path left the call along a plain edge, no fault edge was selected.
  if (decided->taken == nullptr) return CallerErrorResponse::kEdgeNotSelected;
  const std::string_view taken = *decided->taken;
  // For example, if the path's only condition is this handler-transfer text and it labels one edge
  // out of the call, that state alone consumes every condition, and the response is handler
  // transfer.
  if (taken.starts_with("possible fault; transfer to handler")) {
    return CallerErrorResponse::kHandlerTransfer;
  }
  if (taken.starts_with("possible fault; On Error Resume Next")) {
    return CallerErrorResponse::kResumeNextAfterCall;
  }
  // An error that ends the host's call leaves this procedure as surely as
  // one that returns to a caller.
  if (taken.find(FaultEdgeText::kUnhandledLeaves) != std::string_view::npos ||
      taken.find(FaultEdgeText::kUnhandledTerminatesHost) != std::string_view::npos) {
    return CallerErrorResponse::kUnhandledPropagation;
  }
  return CallerErrorResponse::kEdgeNotSelected;
}

// ---------------------------------------------------------------------------
// Error paths
// ---------------------------------------------------------------------------

namespace {

using interprocedural::PrefixVerdicts;
using interprocedural::StepBudget;

constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;
// Sentinel for a condition count that could not be worked out; exits and caller positions with
// this count are skipped.
constexpr uint64_t kUnknownCount = UINT64_MAX;

// One place where a fault may leave the callee on one of its paths, together with the number of
// leading conditions that hold up to it.
struct CalleeFaultExit {
  uint64_t path_id = 0;
  uint64_t fault_position = 0;
  uint64_t fault_node_id = 0;
  uint64_t condition_count = 0;
  uint32_t exit_edge = ErrorPath::kNoEdge;  // appended to the conditions when set
  std::string_view relation;
  bool infeasible = false;
  bool path_complete = false;
};

ProcedureKey normalised_key(std::string_view module, std::string_view procedure) {
  return ProcedureKey{ascii_identifier_key(module), ascii_identifier_key(procedure)};
}

// A graph with any on_error or resume node is treated as handling errors: its exits are edges
// labelled unhandled-leaves. In any other graph, every faultable node is a default-policy exit.
bool has_error_statements(const FlowGraph& graph) {
  return std::any_of(graph.nodes.begin(), graph.nodes.end(), [](const FlowNode& node) {
    return node.kind == "on_error" || node.kind == "resume";
  });
}

// What the pass reads of one procedure's graph, built on first use.
struct GraphFacts {
  // The edge-pair index is built eagerly; statements, node positions and exits are filled on first
  // use.
  explicit GraphFacts(const FlowGraph& graph) : edges(graph.edges) {}

  EdgePairIndex edges;
  size_t graph = 0;
  bool handles_errors = false;
  // Set once the statement list has been built, so a graph with no statements is not scanned
  // again.
  bool statements_made = false;
  // Statement nodes by span start: (start, end, node).
  std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> statements;
  // Where each node stands on the procedure's paths, paths in list order and
  // positions ascending: offsets per node into `stands`.
  std::vector<uint64_t> node_offsets;
  // A node's stands lie from node_offsets[n] up to node_offsets[n + 1].
  std::vector<std::pair<uint64_t, uint64_t>> stands;  // (path id, position)
  bool exits_made = false;
  std::vector<CalleeFaultExit> exits;
};

// Shares one step budget and the lazily built per-graph and per-path facts across the whole pass.
class Pass {
 public:
  // facts_ and exit_edges_ are sized per graph, prefix_counts_ per path, all empty until first
  // use.
  Pass(const ProjectIndex& project, std::span<const FlowGraph> graphs,
       std::span<const ExecutionPath> paths, uint64_t max_steps)
      : project_(project), graphs_(graphs), paths_(paths), steps_{0, max_steps},
        facts_(graphs.size()), exit_edges_(graphs.size()), prefix_counts_(paths.size()),
        verdicts_(paths) {}

  StepBudget& steps() { return steps_; }

  // Graph and path indexes by normalised procedure key.
  void index() {
    for (size_t g = 0; g < graphs_.size(); ++g) {
      graphs_by_key_[normalised_key(graphs_[g].module, graphs_[g].procedure)].push_back(g);
    }
    for (size_t p = 0; p < paths_.size(); ++p) {
      paths_by_key_[normalised_key(paths_[p].module, paths_[p].procedure)].push_back(p);
    }
  }

  // The one graph of the key with its path list; absent otherwise.
  std::optional<std::pair<size_t, const std::vector<uint64_t>*>> procedure(const ProcedureKey& key) {
    // A key with two or more graphs names no procedure; a graph with no paths comes back with a
    // null path list.
    const auto graphs = graphs_by_key_.find(key);
    if (graphs == graphs_by_key_.end() || graphs->second.size() != 1) return std::nullopt;
    const auto paths = paths_by_key_.find(key);
    return std::pair(graphs->second.front(),
                     paths == paths_by_key_.end() ? nullptr : &paths->second);
  }

  // The steps the fault exits of every procedure take (each procedure's
  // exits are made when first called for); false when they do not fit.
  bool count_fault_exit_steps() {
    // Takes the exit-making work up front: every node of every path for default-policy graphs, and
    // every consecutive pair with an exit edge for graphs that handle errors. If this does not fit
    // the budget, the pass stops before making any record.
    for (size_t g = 0; g < graphs_.size(); ++g) {
      const ProcedureKey key = normalised_key(graphs_[g].module, graphs_[g].procedure);
      const auto found = procedure(key);
      // Skips graphs whose key is ambiguous or that have no paths, since no record can use their
      // exits.
      if (!found || found->first != g || found->second == nullptr) continue;
      GraphFacts& facts = graph_facts(g);
      uint64_t count = 0;
      for (uint64_t p : *found->second) {
        const std::vector<uint64_t>& nodes = paths_[p].nodes;
        if (!facts.handles_errors) {
          count += nodes.size();
          continue;
        }
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
          if (exit_edge(facts, nodes[i], nodes[i + 1])) ++count;
        }
      }
      if (!steps_.take(count)) return false;
    }
    return true;
  }

  GraphFacts& graph_facts(size_t g) {
    std::unique_ptr<GraphFacts>& slot = facts_[g];
    if (!slot) {
      slot = std::make_unique<GraphFacts>(graphs_[g]);
      slot->handles_errors = has_error_statements(graphs_[g]);
      if (slot->handles_errors) {
        // Marks each edge whose condition contains the unhandled-leaves text; these flags exist
        // only for graphs that handle errors, which is the only case where exit_edge is called.
        std::vector<uint8_t>& flags = exit_edges_[g];
        flags.resize(graphs_[g].edges.size());
        for (size_t e = 0; e < flags.size(); ++e) {
          const Boxed<std::string>& condition = graphs_[g].edges[e].condition;
          flags[e] = condition && condition->find(FaultEdgeText::kUnhandledLeaves) !=
                                      std::string::npos;
        }
      }
      // The graph index lets exit_edge, call_node and stands find the graph from its facts.
      slot->graph = g;
    }
    return *slot;
  }

  // The first exit edge from `from` to `to` in edge-list order.
  std::optional<uint64_t> exit_edge(const GraphFacts& facts, uint64_t from, uint64_t to) const {
    const std::vector<uint8_t>& flags = exit_edges_[facts.graph];
    for (uint64_t e : facts.edges.between(from, to)) {
      if (flags[e]) return e;
    }
    return std::nullopt;
  }

  // How many of the path's conditions are used before `position`;
  // kUnknownCount where that cannot be told.
  uint64_t conditions_before(const GraphFacts& facts, uint64_t path_id, uint64_t position) {
    // The cache is filled once per path from condition_prefix_lengths; the facts passed in must be
    // for that path's own graph. A position with no known prefix, or past the list, gives
    // kUnknownCount.
    std::vector<uint64_t>& counts = prefix_counts_[path_id];
    if (counts.empty()) {
      const std::vector<std::optional<uint64_t>> lengths =
          condition_prefix_lengths(facts.edges, paths_[path_id]);
      counts.resize(lengths.size());
      for (size_t i = 0; i < lengths.size(); ++i) counts[i] = lengths[i].value_or(kUnknownCount);
    }
    return position < counts.size() ? counts[position] : kUnknownCount;
  }

  bool side_infeasible(uint64_t path_id, uint64_t count) {
    // Infeasible if the whole path was already judged infeasible, or if its first `count`
    // conditions are judged infeasible.
    return paths_[path_id].feasibility == kInfeasible || verdicts_.infeasible(path_id, count);
  }

  // The fault exits of the procedure of graph `g`, made on first use.
  const std::vector<CalleeFaultExit>& fault_exits(size_t g, const std::vector<uint64_t>& paths) {
    GraphFacts& facts = graph_facts(g);
    // Made once per graph, so the path list given on later calls is ignored.
    if (facts.exits_made) return facts.exits;
    facts.exits_made = true;
    const FlowGraph& graph = graphs_[g];
    for (uint64_t p : paths) {
      const ExecutionPath& path = paths_[p];
      const std::vector<uint64_t>& nodes = path.nodes;
      for (size_t i = 0; i < nodes.size(); ++i) {
        CalleeFaultExit exit;
        if (facts.handles_errors) {
          // The last node has no outgoing edge, so it cannot be an exit.
          if (i + 1 >= nodes.size()) break;
          const std::optional<uint64_t> edge = exit_edge(facts, nodes[i], nodes[i + 1]);
          if (!edge) continue;
          const uint64_t used = conditions_before(facts, p, i);
          if (used == kUnknownCount) continue;
          const std::string& condition = *graph.edges[*edge].condition;
          // The exit edge's condition follows those used before it: as the
          // path's next one where the path recorded it, else on its own.
          if (used < path.conditions.size() && path.conditions[used] == condition) {
            // For example, with 2 conditions used and the path's third being this edge's
            // condition, the count becomes 3 and no edge is kept; otherwise the count stays 2 and
            // the edge is kept so its condition can be shown.
            exit.condition_count = used + 1;
          } else {
            exit.condition_count = used;
            exit.exit_edge = static_cast<uint32_t>(*edge);
          }
          exit.relation = ErrorPathRelation::kCalleeUnhandled;
          // A kept edge's condition is not in the path's verdict prefix, so it is checked on its
          // own for being false.
          exit.infeasible = side_infeasible(p, exit.condition_count) ||
                            (exit.exit_edge != ErrorPath::kNoEdge && verdicts_.is_false(condition));
        } else {
          // Without error statements, each faultable node is an exit at its own position, with no
          // edge.
          if (nodes[i] >= graph.nodes.size() || !is_faultable_node_kind(graph.nodes[nodes[i]].kind)) {
            continue;
          }
          const uint64_t used = conditions_before(facts, p, i);
          if (used == kUnknownCount) continue;
          exit.condition_count = used;
          exit.relation = ErrorPathRelation::kDefaultPolicy;
          exit.infeasible = side_infeasible(p, used);
        }
        exit.path_id = p;
        exit.fault_position = i;
        exit.fault_node_id = nodes[i];
        exit.path_complete = path.complete;
        facts.exits.push_back(exit);
      }
    }
    return facts.exits;
  }

  // The smallest statement node whose span holds [start, end); absent for
  // none or a tie.
  std::optional<uint64_t> call_node(GraphFacts& facts, uint64_t start, uint64_t end) {
    // Statements are sorted by (start, end, node). upper_bound on (start, max, max) stops just
    // past every statement that starts at or before the call, and the walk goes back from there.
    if (facts.statements.empty() && !facts.statements_made) {
      facts.statements_made = true;
      const FlowGraph& graph = graphs_[facts.graph];
      for (const FlowNode& node : graph.nodes) {
        if (is_statement_node_kind(node.kind)) {
          facts.statements.emplace_back(node.span.start, node.span.end, node.id);
        }
      }
      std::sort(facts.statements.begin(), facts.statements.end());
    }
    auto it = std::upper_bound(facts.statements.begin(), facts.statements.end(),
                               std::tuple(start, UINT64_MAX, UINT64_MAX));
    std::optional<uint64_t> best;
    uint64_t best_length = UINT64_MAX;
    bool tie = false;
    while (it != facts.statements.begin()) {
      --it;
      const auto [node_start, node_end, node] = *it;
      // Every node further back is at least this long if it holds the call.
      if (end > node_start && end - node_start > best_length) break;
      if (node_end < end) continue;
      const uint64_t length = node_end - node_start;
      // For example, with statements (10, 30) and (12, 20) and a call over [14, 18), (12, 20) wins
      // with length 8. Two holders of equal best length make the result absent.
      if (length < best_length) {
        best = node;
        best_length = length;
        tie = false;
      } else if (length == best_length) {
        tie = true;
      }
    }
    if (!best || tie) return std::nullopt;
    return best;
  }

  // Where the node stands on the procedure's paths.
  std::span<const std::pair<uint64_t, uint64_t>> stands(GraphFacts& facts,
                                                         const std::vector<uint64_t>& paths,
                                                         uint64_t node) {
    // A counting sort: count each node's occurrences over all paths, take prefix sums into
    // offsets, then fill each (path, position) pair into place. This keeps paths in list order and
    // positions ascending.
    if (facts.node_offsets.empty()) {
      const size_t node_count = graphs_[facts.graph].nodes.size();
      facts.node_offsets.assign(node_count + 1, 0);
      for (uint64_t p : paths) {
        for (uint64_t n : paths_[p].nodes) {
          if (n < node_count) ++facts.node_offsets[n + 1];
        }
      }
      for (size_t n = 0; n < node_count; ++n) facts.node_offsets[n + 1] += facts.node_offsets[n];
      facts.stands.resize(facts.node_offsets[node_count]);
      // The running fill positions start as each node's offset.
      std::vector<uint64_t> fill(facts.node_offsets.begin(), facts.node_offsets.end() - 1);
      for (uint64_t p : paths) {
        const std::vector<uint64_t>& nodes = paths_[p].nodes;
        for (size_t i = 0; i < nodes.size(); ++i) {
          if (nodes[i] < node_count) facts.stands[fill[nodes[i]]++] = {p, i};
        }
      }
    }
    // A node outside the graph has no stands.
    if (node + 1 >= facts.node_offsets.size()) return {};
    return std::span<const std::pair<uint64_t, uint64_t>>(facts.stands)
        .subspan(facts.node_offsets[node], facts.node_offsets[node + 1] - facts.node_offsets[node]);
  }

 private:
  const ProjectIndex& project_;
  std::span<const FlowGraph> graphs_;
  std::span<const ExecutionPath> paths_;
  StepBudget steps_;
  // Keys with several graphs are kept too, so that procedure() can refuse them.
  std::unordered_map<ProcedureKey, std::vector<uint64_t>, PairingKeyHash> graphs_by_key_;
  std::unordered_map<ProcedureKey, std::vector<uint64_t>, PairingKeyHash> paths_by_key_;
  std::vector<std::unique_ptr<GraphFacts>> facts_;
  std::vector<std::vector<uint8_t>> exit_edges_;  // per graph with error statements
  std::vector<std::vector<uint64_t>> prefix_counts_;  // per path, on first use
  PrefixVerdicts verdicts_;
};

}  // namespace

PathPassResult<ErrorPath> compose_error_paths(const ProjectIndex& project,
                                              std::span<const CallResolution> calls,
                                              std::span<const EntryPointCandidate> entry_points,
                                              std::span<const FlowGraph> graphs,
                                              std::span<const ExecutionPath> paths,
                                              uint64_t max_records, uint64_t max_steps) {
  PathPassResult<ErrorPath> result;
  // The steps are: index graphs and paths; take the fault-exit steps; resolve each call; find the
  // call's statement node and its positions on the caller's paths; then make one record per
  // (callee, caller position, fault exit).
  Pass pass(project, graphs, paths, max_steps);
  pass.index();
  // Truncated with no records when the fault exits alone would exceed the budget.
  if (!pass.count_fault_exit_steps()) {
    result.truncated = true;
    return result;
  }
  StepBudget& steps = pass.steps();
  ErrorPathCallees callees_of(project);
  // Host entries by (module, procedure) with A to Z folded.
  std::unordered_set<std::string> host_entries;
  for (const EntryPointCandidate& entry : entry_points) {
    if (is_host_entry_kind(entry.trigger)) {
      // The '\0' separator keeps ("ab", "c") and ("a", "bc") from forming the same key.
      host_entries.insert(ascii_lowercase(entry.module) + '\0' + ascii_lowercase(entry.procedure));
    }
  }
  // Reset for each call and shared by all its callees, so each caller occurrence's response is
  // worked out at most once.
  std::vector<std::string_view> responses;  // per caller occurrence of one call
  for (size_t c = 0; c < calls.size(); ++c) {
    const CallResolution& call = calls[c];
    // Each call costs a step, even one that resolves to nothing.
    if (!steps.take()) {
      result.truncated = true;
      return result;
    }
    const std::vector<ErrorPathCallee> callees = callees_of.resolve(call);
    // A call with no enclosing procedure has no caller graph to place it in.
    if (callees.empty() || !call.procedure) continue;
    const auto caller = pass.procedure(normalised_key(call.module, *call.procedure));
    if (!caller) continue;
    GraphFacts& caller_facts = pass.graph_facts(caller->first);
    const std::optional<uint64_t> node = pass.call_node(caller_facts, call.span.start, call.span.end);
    if (!node || caller->second == nullptr) continue;
    const std::span<const std::pair<uint64_t, uint64_t>> stands =
        pass.stands(caller_facts, *caller->second, *node);
    const bool host_entry = host_entries.count(ascii_lowercase(call.module) + '\0' +
                                               ascii_lowercase(*call.procedure)) != 0;
    responses.assign(stands.size(), {});

    for (const ErrorPathCallee& callee : callees) {
      const Module& callee_module = project.modules[callee.procedure.module];
      const Procedure& callee_procedure = callee_module.procedures[callee.procedure.procedure];
      const auto found = pass.procedure(normalised_key(callee_module.name, callee_procedure.name));
      if (!found || found->second == nullptr) continue;
      const std::vector<CalleeFaultExit>& exits = pass.fault_exits(found->first, *found->second);
      if (exits.empty()) continue;
      for (size_t s = 0; s < stands.size(); ++s) {
        const auto [caller_path, position] = stands[s];
        const uint64_t used = pass.conditions_before(caller_facts, caller_path, position);
        if (used == kUnknownCount) continue;
        std::string_view response;
        // An event handler's fault is not caught by the caller. A caller without error statements
        // follows the default policy; only a caller that handles errors needs its path replayed.
        if (callee.event_handler) {
          response = CallerErrorResponse::kEventHandlerNotCaught;
        } else if (!caller_facts.handles_errors) {
          response = CallerErrorResponse::kDefaultPolicy;
        } else {
          if (responses[s].empty()) {
            responses[s] = caller_error_response(caller_facts.edges, paths[caller_path], position);
          }
          response = responses[s];
        }
        const bool caller_infeasible = pass.side_infeasible(caller_path, used);
        for (const CalleeFaultExit& exit : exits) {
          // The step budget and the record cap are both checked before each record, and hitting
          // either returns the records made so far.
          if (!steps.take() || result.records.size() >= max_records) {
            result.truncated = true;
            return result;
          }
          ErrorPath& record = result.records.emplace_back();
          record.caller_call_id = c;
          record.caller_path_id = caller_path;
          record.caller_path_position = position;
          record.callee_path_id = exit.path_id;
          record.callee_fault_path_position = exit.fault_position;
          record.callee_fault_node_id = exit.fault_node_id;
          record.callee = callee.procedure;
          record.caller_error_response = response;
          record.relation =
              callee.event_handler ? ErrorPathRelation::kEventHandlerStopsDispatch : exit.relation;
          record.caller_condition_count = used;
          record.callee_condition_count = exit.condition_count;
          record.callee_graph = static_cast<uint32_t>(found->first);
          record.callee_exit_edge = exit.exit_edge;
          // A record is infeasible if either side's conditions are; otherwise its feasibility is
          // left unchecked.
          record.feasibility =
              caller_infeasible || exit.infeasible ? kInfeasible : PathFeasibility::kNotChecked;
          record.caller_host_entry_candidate = host_entry;
          record.caller_path_complete = paths[caller_path].complete;
          record.callee_path_complete = exit.path_complete;
        }
      }
    }
  }
  return result;
}
