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
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostic.h"
#include "parser.h"
#include "parser_module.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct FlowNode {
  std::string kind;   // a node kind text (the statement's kind for plain statements)
  std::string label;  // the statement's text or a fixed caption
  uint64_t id = 0;    // always the node's position in the graph's node list
  // The statement that produced the node, the procedure's for "entry" and
  // "exit", all zero for "case" nodes.
  SourceSpan span;
};

struct FlowEdge {
  std::optional<std::string> condition;  // absent for plain sequencing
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
  std::string kind;      // "on_goto" or "on_gosub"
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
uint64_t add_flow_node(FlowBuilder& builder, std::string_view kind, std::string_view label,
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
