#pragma once
// Execution paths of the flow graphs: the verdict on a branch condition
// text, the feasibility of a path under constant branch conditions (with the
// path's assignments, ReDims and Erases replayed up to each condition), the
// bounded depth-first enumeration of a graph's paths, the actions of a
// decision-table row, and the constant that every call site of a private
// procedure passes to a ByVal parameter.
//
// Nothing is guessed: a condition whose value cannot be decided exactly is
// unknown, and only a condition that is constantly False makes a path
// "infeasible_constant_condition". Limits stop a walk and set a flag; nothing
// here fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/kind_text.h"
#include "flow/flow.h"
#include "interpreter/constant_value.h"
#include "interpreter/interpreter.h"
#include "resolve/resolve.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

// ---------------------------------------------------------------------------
// Condition evaluation
// ---------------------------------------------------------------------------

// What a branch condition is known to be. Callers treat `unknown` exactly as
// `is_true`: only `is_false` has consequences.
enum class ConditionTruth : uint8_t { is_false = 0, is_true = 1, unknown = 2 };

// The marker before the VBA predicate of a condition text; the predicate
// runs to the text's final "]".
inline constexpr std::string_view kPredicateMarker = "[predicate:";

// The verdict on an edge's condition text in `context` (a context without a
// module judges the condition alone). The predicate is the text between the
// marker and the final "]", or the whole text when there is no marker, no
// final "]" or nothing after the marker. A text that holds the marker more
// than once is `unknown`: the flow builder writes it once, so a second one
// came from source text (a selector or a Case label) and cannot be trusted.
ConditionTruth evaluate_condition_text(std::string_view condition, const EvalContext& context);

// The parses of the predicates judged so far, by predicate text: the same
// condition is judged once per path through its edge, its parse is made once.
struct ConditionParses {
  std::unordered_map<std::string, std::optional<Expression>> by_predicate;
};
// The same verdict, parsing each predicate text once into `parses`.
ConditionTruth evaluate_condition_text(std::string_view condition, const EvalContext& context,
                                       ConditionParses& parses);

// ---------------------------------------------------------------------------
// Path feasibility
// ---------------------------------------------------------------------------

// Names bound to the constant expressions they stand for on a path
// (ascii_identifier_key -> expression). It is installed as the context's
// `parameter_constants` while a condition or an assigned value is
// evaluated. Expressions taken from statements view the procedure's syntax
// tree, which outlives every environment.
using ValueEnvironment = ParameterConstantMap;

// The statements of one procedure by their spans, built once: the first
// statement, and the first "assignment" statement, in pre-order with each
// (start, end) byte pair.
struct StatementSpanIndex {
  struct SpanHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& span) const {
      return std::hash<uint64_t>()(span.first * 0x9E3779B97F4A7C15ull ^ span.second);
    }
  };
  using SpanMap = std::unordered_map<std::pair<uint64_t, uint64_t>, const Statement*, SpanHash>;
  const Procedure* procedure = nullptr;
  SpanMap first_statement;
  SpanMap first_assignment;
};
StatementSpanIndex build_statement_span_index(const Procedure* procedure);

// The first statement of the tree, depth first in pre-order, whose span has
// these start and end bytes; the "assignment" variant accepts only
// assignments. Null when there is none.
const Statement* find_statement_by_span(const StatementSpanIndex& index, uint64_t start,
                                        uint64_t end);
const Statement* find_assignment_by_span(const StatementSpanIndex& index, uint64_t start,
                                         uint64_t end);

// What the walks over one graph read, built once per graph: the edges of
// each node in list order, and the statements of the procedure whose nodes
// are replayed (built on first use, again when another procedure is asked).
struct PathGraphIndex {
  explicit PathGraphIndex(const FlowGraph& graph);

  const FlowGraph& graph;
  EdgesBySource edges;
  // Marks of the nodes already met by one test, compared with `stamp`, so
  // a test costs the length of its path and never clears the marks.
  std::vector<uint32_t> seen;
  uint32_t stamp = 0;
  std::optional<StatementSpanIndex> statements;
  ConditionParses conditions;

  const StatementSpanIndex& statements_of(const Procedure* procedure);
  uint32_t next_stamp();
};

// The bindings callers supply for the procedure (module key, procedure key),
// compared exactly; none without bindings.
const ParameterConstantMap* find_parameter_bindings(const CallerBindings* bindings,
                                                    const std::pair<std::string, std::string>& key);

// Whether a path may be replayed: the graph is complete, every node id is a
// node of the graph and occurs once, no node is a loop, For, Do, GoSub or
// On...GoTo node, and each consecutive pair is joined by exactly one edge.
bool is_sequential_walk_path(PathGraphIndex& index, std::span<const uint64_t> path);

// The effect of one node on the environments: a condition whose test may run
// user code forgets the values; an assignment binds, replaces or removes its
// target; a ReDim sets or removes array bounds; an Erase removes them; a
// statement whose effect is not followed forgets both. `statements` indexes
// the context procedure's statements.
void apply_node_to_environment(const FlowNode& node, const EvalContext& context,
                               const StatementSpanIndex& statements, ValueEnvironment& values,
                               ArrayBoundsEnvironment& bounds);

// Whether some condition of the path is constantly False: judged alone, or,
// on a sequential path in a complete graph with a context module, at its own
// edge after the path's statements up to that edge have been replayed.
bool is_path_infeasible(PathGraphIndex& index, std::span<const uint64_t> path,
                        std::span<const std::string> conditions, const EvalContext& context);

// The auxiliary rules of the replay.
// "set " after leading white space, A to Z folded, with more after it.
bool is_set_assignment_text(std::string_view text);
// Whether an Integer value fits a normalised declared type: "byte",
// "integer" and "long" by range; "single", "double" and "currency" always;
// any other type never.
bool integer_fits_declared_type(int64_t value, std::string_view type);
// A bound text trimmed, white space removed and A to Z lower-cased; absent
// for an absent or blank text.
std::optional<std::string> normalize_bound_text(const std::optional<std::string>& text);

// ---------------------------------------------------------------------------
// Path enumeration
// ---------------------------------------------------------------------------

struct PathStopReason {
  static constexpr std::string_view kExit = "exit";
  static constexpr std::string_view kDeadEnd = "dead_end";
  static constexpr std::string_view kCyclePruned = "cycle_pruned";
  static constexpr std::string_view kDepthLimit = "depth_limit";
};

struct PathFeasibility {
  static constexpr std::string_view kInfeasibleConstantCondition =
      "infeasible_constant_condition";
  static constexpr std::string_view kNotChecked = "not_checked";
};

// One enumerated path. Its position in the project's list is its path id.
struct ExecutionPath {
  std::string module;
  std::string procedure;
  // Entry first; a node occurs once, except the repeated last node of a
  // "cycle_pruned" path.
  std::vector<uint64_t> nodes;
  // The conditions of the edges taken that carry one, in order.
  std::vector<std::string> conditions;
  KindText stop_reason;     // a PathStopReason text
  KindText feasibility;     // a PathFeasibility text
  bool complete = false;    // "exit" in a complete graph
};

struct PathEnumerationResult {
  std::vector<ExecutionPath> paths;
  // The path budget ran out, or a path stopped at the length limit or at a
  // cycle.
  bool truncated = false;
};

// The paths of one graph, depth first from the entry in edge-list order, at
// most `max_paths` of them and none longer than `max_path_nodes` nodes, each
// judged by is_path_infeasible in `context`. Every node visit costs its
// out-degree.
PathEnumerationResult enumerate_procedure_paths(const FlowGraph& graph, uint64_t max_paths,
                                                uint64_t max_path_nodes,
                                                const EvalContext& context);

// The labels of a path's action nodes, one per call: every node but the
// structural ones (entry, exit, label, case, branch, decision, the loop
// nodes, implicit_else, no_case_match) and ids that are no node.
struct PathActionCursor {
  const FlowGraph& graph;
  std::span<const uint64_t> path;
  size_t position = 0;
};
std::optional<std::string_view> next_path_action_label(PathActionCursor& cursor);

// ---------------------------------------------------------------------------
// Uniform parameter constants
// ---------------------------------------------------------------------------

// The argument text a call passes for the parameter at `position`: none when
// the arguments do not bind (too many, a missing required one, an unknown or
// repeated name, a positional one after a named one), when a parameter is a
// ParamArray, or when the parameter is an omitted Optional one.
std::optional<std::string> bind_argument_to_parameter(std::span<const Parameter> parameters,
                                                      std::span<const std::string> arguments,
                                                      size_t position);

// The value a parameter holds when a call passes `value` to it. ByVal, the
// value is Let-converted to the parameter's declared type (normalised
// `declared_type`); ByRef, only a value that needs no conversion is passed,
// since a variable of another type cannot be. Unknown where the conversion
// is not decided: a value bound to a parameter always goes through here.
MaybeConstValue bound_parameter_value(const Parameter& parameter, std::string_view declared_type,
                                      const ConstValue& value);
// The same for a parameter of a procedure of `module`, one of the project's
// modules, whose declared type is read from its As clause or the module's
// rules; Unknown when the type is not known.
MaybeConstValue bound_parameter_value(const EvalProject& project, const Module& module,
                                      const Parameter& parameter, const ConstValue& value);

// Whether the project facts say that the module's conditional compilation
// stayed undecided: its calls may not be the calls that run.
bool is_compile_unknown_module(const EvalProject& project, const Module& module);

// A step budget: of the call-graph stage, shared by everything it does, and
// of each path pass. Every unit of work first takes its steps; once the
// budget is spent, the work stops.
struct StepCounter {
  uint64_t used = 0;
  uint64_t limit = 0;

  // One step; false once the budget is spent.
  bool take() {
    if (used >= limit) return false;
    ++used;
    return true;
  }
  // `count` steps at once; when they do not all fit, the budget is left
  // spent and the answer is false.
  bool take(uint64_t count) {
    if (used > limit || limit - used < count) {
      used = used > limit ? used : limit;
      return false;
    }
    used += count;
    return true;
  }
};

// The value every call of `procedure` passes to its ByVal parameter at
// `position`, evaluated in each caller; Unknown unless every call passes a
// side-effect-free, evaluable argument of the parameter's type (normalised
// `parameter_type`, Variant accepting any) and all values agree. `calls`
// are the procedure's call records; `project` gives the module index.
MaybeConstValue uniform_parameter_constant(std::span<const CallResolution* const> calls,
                                           StepCounter& steps, const EvalProject& project,
                                           const Procedure& procedure, size_t position,
                                           std::string_view parameter_type);
