#pragma once
// Control-flow graphs of procedures: a node per statement plus the structural
// nodes of branches, Select Case and loops, edges that carry the condition
// under which control takes them, resolved GoTo, GoSub and On...GoTo targets,
// and GoSub/Return unfolded over the stack of pending returns.
//
// Later passes walk nodes by id, take edges in list order and recognise nodes
// and edges by their kind and condition texts, so those texts are fixed: a
// condition that a later pass evaluates ends in "[predicate: " followed by a
// VBA expression and "]". Nothing here fails: whatever the builder cannot
// model exactly clears the graph's `complete` flag, which is never set again.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/boxed.h"
#include "base/diagnostic.h"
#include "base/kind_text.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct FlowNode {
  KindText kind;      // a node kind text (the statement's kind for plain statements)
  std::string label;  // the statement's text or a fixed caption
  uint64_t id = 0;    // always the node's position in the graph's node list
  // The statement that produced the node, the procedure's for "entry" and
  // "exit", all zero for "case" nodes.
  SourceSpan span;
};

struct FlowEdge {
  // Boxed: a graph has an edge per statement, and only branches have one.
  Boxed<std::string> condition;  // absent for plain sequencing
  uint64_t from = 0;
  uint64_t to = 0;
};

struct FlowGraph {
  std::string module;
  std::string procedure;
  std::vector<FlowNode> nodes;
  std::vector<FlowEdge> edges;  // insertion order is behaviour: paths follow it
  uint64_t entry = 0;
  uint64_t exit = 0;
  bool complete = true;  // believed exact; cleared wherever the graph approximates
};

// The fixed captions and condition texts that more than one place writes or
// that later passes look for.
inline constexpr std::string_view kReturnWithoutGoSubCondition =
    "Return without an active GoSub may raise error 3";
inline constexpr std::string_view kReturnResumesCondition = "Return resumes the most recent GoSub";

// Fills a condition or label template: "{}" takes the next argument, "{N}"
// (one digit) argument N, after which "{}" continues with argument N + 1.
// A placeholder without its argument is a broken invariant and throws.
std::string fill_flow_template(std::string_view text,
                               std::initializer_list<std::string_view> arguments);

// ---------------------------------------------------------------------------
// The builder
// ---------------------------------------------------------------------------

struct PendingGoTo {
  uint64_t from = 0;  // the "goto" node
  std::string target;
};

struct PendingGoSub {
  std::string target;
  uint64_t gosub_node = 0;
  uint64_t resume_node = 0;  // its "gosub_resume" node
};

struct PendingOnJump {
  KindText kind;         // "on_goto" or "on_gosub"
  std::string selector;  // the statement's text
  std::vector<std::string> targets;  // in written order
  uint64_t jump_node = 0;
  uint64_t continuation_node = 0;
};

// A GoSub with a target or an On...GoSub, once its targets are resolved.
struct GoSubCallSite {
  bool on_gosub = false;
  std::vector<uint64_t> destinations;  // the label nodes of its resolved targets, in order
  uint64_t call_node = 0;              // the "gosub" or "on_gosub" node
  uint64_t resume_node = 0;            // its "gosub_resume" node
};

// Which Exit statement leaves a loop: Exit For the innermost For or
// For Each, Exit Do the innermost Do; While...Wend has no Exit.
enum class LoopFamily : uint8_t { For, Do, While };

struct LoopExit {
  uint64_t node = 0;  // the loop's "loop_exit" node
  LoopFamily family = LoopFamily::For;
};

// What the walk over one procedure keeps besides the graph.
struct FlowBuilder {
  FlowGraph graph;
  std::vector<PendingGoTo> pending_gotos;
  std::vector<PendingGoSub> pending_gosubs;
  std::vector<GoSubCallSite> gosub_call_sites;
  std::vector<PendingOnJump> pending_on_jumps;
  std::vector<LoopExit> loop_exit_stack;  // innermost last
  // label_key of each label to its node; a later equal label replaces it.
  std::unordered_map<std::string, uint64_t> label_nodes;
};

// Appends a node with the next id and returns that id; equal nodes stay
// distinct.
uint64_t add_flow_node(FlowBuilder& builder, KindText kind, std::string_view label,
                       const SourceSpan& span);

// The nodes from which control reaches the next statement, in the order in
// which edges into it are appended; may be empty or repeat an id.
using OpenNodes = std::vector<uint64_t>;

// Adds the statements' nodes and edges, the first statement entered from
// `open_nodes`, and returns the nodes from which control continues. Jumps
// are recorded in the builder's pending lists for build_flow_graph.
OpenNodes add_statement_flow(FlowBuilder& builder, const std::vector<Statement>& statements,
                             OpenNodes open_nodes);

// The VBA predicate of one Case clause against the selector text, and the
// clause as the test node and condition texts show it.
std::string case_test_predicate(std::string_view selector, const CaseClause& clause);
std::string case_clause_label(const CaseClause& clause);

// The While or Until test of a loop: of a "do" statement's closing Loop words,
// of a "do_pre" statement's text after Do, of a "while" statement's text;
// absent for every other loop and when no keyword leads.
struct LoopCondition {
  bool is_until = false;
  std::string condition;
};
std::optional<LoopCondition> loop_condition(const Statement& statement);

// The text after a leading `keyword` (ASCII case ignored) that white space
// follows, with the white space around the keyword removed; absent when the
// text, after its leading white space, does not start so.
std::optional<std::string_view> strip_leading_keyword(std::string_view text,
                                                      std::string_view keyword);

// The target of the first "jump_target" child with its trailing ":"
// removed; absent when there is none or it has no text.
std::optional<std::string> first_jump_target(const std::vector<Statement>& children);
// Every "jump_target" child's text, trailing ":" removed, in order.
std::vector<std::string> jump_target_texts(const std::vector<Statement>& children);

// The `n`th word (from 1) of a text split at Unicode white space; empty when
// the text has fewer words.
std::string_view nth_word(std::string_view text, size_t n);
// The text with every ":" at its end removed.
std::string_view without_trailing_colons(std::string_view text);

// ---------------------------------------------------------------------------
// Assembly
// ---------------------------------------------------------------------------

// Per procedure, the unfolded graph holds at most this many nodes (one per
// statement and stack of pending returns), no stack deeper than this many
// returns, and one On...GoTo or On...GoSub at most this many targets.
inline constexpr uint64_t kMaxGoSubContexts = 100'000;
inline constexpr size_t kMaxGoSubDepth = 64;
inline constexpr size_t kMaxOnJumpTargets = 255;

// The nodes and edges that GoSub unfolding may append over a whole project.
// A few bytes of source can ask for the per-procedure maximum, so without a
// project-wide bound a module of copies would fill gigabytes. An unfolding
// that would pass what is left is abandoned, and its procedure keeps the
// graph as built before unfolding, with `complete` cleared.
inline constexpr uint64_t kGoSubExpansionBudget = 1'000'000;
struct GoSubExpansionBudget {
  uint64_t remaining = kGoSubExpansionBudget;
};

// The graph of one procedure: entry 0 and exit 1, the statements' flow, the
// resolved jumps, and GoSub/Return unfolded so that each Return leads back
// to the statement after the GoSub that was taken. A procedure with On Error
// or Resume keeps its graph folded (the error-handling model works on it).
FlowGraph build_flow_graph(std::string_view module_name, const Procedure& procedure,
                           GoSubExpansionBudget& budget);

// Whether the graph has an On Error or Resume node: such a procedure keeps
// its graph folded and needs the error-handling model.
bool has_error_handling_nodes(const FlowGraph& graph);

// ---------------------------------------------------------------------------
// Shared walk structures
// ---------------------------------------------------------------------------

// The edges leaving each node, in the order of an edge list: the positions
// of node n's edges are positions[offsets[n]] to positions[offsets[n + 1]].
// An edge whose `from` is not below `node_count` leaves no node and is left
// out; `of` takes only nodes below `node_count`.
struct EdgesBySource {
  std::vector<uint64_t> offsets;
  std::vector<uint64_t> positions;

  EdgesBySource(size_t node_count, std::span<const FlowEdge> edges);
  std::span<const uint64_t> of(uint64_t node) const {
    return std::span<const uint64_t>(positions).subspan(offsets[node],
                                                         offsets[node + 1] - offsets[node]);
  }
};

// Stacks of pending GoSub returns, shared: each stack is its top return and
// the stack below it, so pushing, popping and comparing whole stacks cost one
// step each and equal stacks have equal ids. Stack 0 is the empty stack.
struct ReturnStacks {
  struct Entry {
    uint32_t below = 0;
    uint32_t depth = 0;
    uint64_t resume = 0;  // the "gosub_resume" node this return leads to
  };
  struct PushKey {
    uint32_t below;
    uint64_t resume;
    bool operator==(const PushKey&) const = default;
  };
  struct PushHash {
    size_t operator()(const PushKey& k) const {
      return std::hash<uint64_t>()(k.resume * 0x9E3779B97F4A7C15ull ^ k.below);
    }
  };
  std::vector<Entry> entries{Entry{}};
  std::unordered_map<PushKey, uint32_t, PushHash> pushed;

  uint32_t push(uint32_t stack, uint64_t resume) {
    auto [it, inserted] = pushed.try_emplace(PushKey{stack, resume},
                                             static_cast<uint32_t>(entries.size()));
    if (inserted) entries.push_back(Entry{stack, entries[stack].depth + 1, resume});
    return it->second;
  }
};

// ---------------------------------------------------------------------------
// Error handling
// ---------------------------------------------------------------------------

// The condition texts of the fault, Resume and Return edges that error
// handling adds. Later passes match them as prefixes or contained texts.
struct FaultEdgeText {
  // The handler's label, as written in the lower-cased On Error text.
  static constexpr std::string_view kTransferToHandler = "possible fault; transfer to handler {}";
  // Empty, or kResumeNextThen holding the continuation edge's condition.
  static constexpr std::string_view kResumeNextFault = "possible fault; On Error Resume Next{}";
  static constexpr std::string_view kResumeNextThen = "; then {}";
  static constexpr std::string_view kAfterFailedGoSub = "Resume Next continues after failed GoSub";
  static constexpr std::string_view kAfterFailedReturn =
      "Resume Next continues after failed Return";
  static constexpr std::string_view kUnhandledLeaves =
      "possible unhandled error leaves this procedure";
  static constexpr std::string_view kUnhandledTerminatesHost =
      "possible unhandled error terminates host entry";
  static constexpr std::string_view kResumeTransfers = "Resume transfers to {}";
  static constexpr std::string_view kResumeRetries = "Resume retries the faulting statement";
  // The fault node's id, then empty or kResumeNextWhen holding the
  // continuation edge's condition.
  static constexpr std::string_view kResumeNextContinues =
      "Resume Next continues after fault node {}{}";
  static constexpr std::string_view kResumeNextWhen = " when {}";
  static constexpr std::string_view kReturnResumes = kReturnResumesCondition;
};

// A Resume that may run without an active error (`is_return` false), or a
// Return that may run with no GoSub pending (`is_return` true).
struct ResumeReturnFinding {
  uint64_t node = 0;
  bool is_return = false;
};

// One walk visits at most this many (node, error state) pairs, and all walks
// of a project together at most kErrorStateBudget: a project of many small
// procedures with On Error, or one that asks each walk for its maximum,
// costs no more than a few walks at their limit. A walk that reaches its
// limit stops, keeps what it added and clears `complete`.
inline constexpr uint64_t kMaxErrorStates = 100'000;
inline constexpr uint64_t kErrorStateBudget = 1'000'000;
struct ErrorStateBudget {
  uint64_t remaining = kErrorStateBudget;
};

// Explores every reachable pair of node and run-time error state (handler
// installed, error being handled, GoSub returns pending, entered by the host
// or not) and writes what it finds into the graph: the ordinary edges of
// Resume nodes go, and every fault, Resume and Return transfer becomes an
// edge with a FaultEdgeText condition, each (from, to, condition) once in
// the order first found. Returns the Resume and Return nodes that may run
// without an active error or GoSub, each once per kind, in the order found.
// `host_entry` adds the walk of a run started by the host and clears
// `complete`.
std::vector<ResumeReturnFinding> model_error_handling(FlowGraph& graph, bool host_entry,
                                                      ErrorStateBudget& budget);

// The entry-point triggers under which the host itself starts a procedure,
// so that an unhandled error ends the host's call (exact texts).
bool is_host_entry_kind(std::string_view trigger);
// The node kinds whose statement may raise a run-time error (exact texts).
bool is_faultable_node_kind(std::string_view kind);
