// Path feasibility: each branch condition of a path judged alone, or, on a
// simple path through a complete graph, at its own edge after the path's
// assignments, ReDims and Erases up to that edge have been replayed into a
// value environment and an array-bounds environment. Whatever the replay
// cannot follow is forgotten, so an unknown never makes a path infeasible.

#include <algorithm>

#include "base/identifier.h"
#include "base/utf8.h"
#include "flow/paths.h"
#include "syntax/vba_date.h"
#include "types/typecheck.h"

namespace {

using namespace const_value;

using SpanKey = std::pair<uint64_t, uint64_t>;

// A view of an expression of the syntax tree, which outlives every
// environment: binding it costs no copy of the tree.
ExpressionPtr view_of(const Expression& expression) {
  // Aliasing an empty owner gives a pointer that owns and counts nothing, so no copy of an
  // environment ever copies or frees the tree.
  return ExpressionPtr(ExpressionPtr(), const_cast<Expression*>(&expression));
}

// The kinds whose nodes change nothing the replay follows.
bool is_inert_kind(std::string_view kind) {
  for (std::string_view inert : {"entry", "exit", "label", "branch", "case", "goto",
                                 "declaration", "implicit_else", "no_case_match"}) {
    if (kind == inert) return true;
  }
  return false;
}

// Loop, For, Do, GoSub and computed-jump nodes: a path through one cannot be
// replayed statement by statement.
bool is_repeating_kind(std::string_view kind) {
  // Kinds are matched by substring and prefix, so any kind containing "loop", such as "loop_test",
  // counts.
  return kind.find("loop") != std::string_view::npos || kind.starts_with("for_") ||
         kind.starts_with("do_") || kind.starts_with("gosub") || kind == "on_gosub" ||
         kind == "on_goto";
}

// A context that sees the environments in place of its own bindings.
EvalContext with_environment(const EvalContext& context, const ValueEnvironment& values,
                             const ArrayBoundsEnvironment* bounds) {
  // The copy points at values and bounds instead of copying them, so it must not be used after
  // either is gone; bounds may be null.
  EvalContext copy = context;
  copy.parameter_constants = &values;
  copy.array_bounds = bounds;
  return copy;
}

// The identifier a trimmed text parses to, when it is one with a name.
std::optional<std::string> identifier_key_of_text(std::string_view text) {
  const std::optional<Expression> parsed = parse_expression_text(trim_unicode_space(text));
  if (!parsed) return std::nullopt;
  const Identifier* identifier = parsed->get_if<Identifier>();
  // Text that parses to anything but an identifier, or to a blank name, gives no key.
  if (!identifier || trim_unicode_space(identifier->name).empty()) return std::nullopt;
  return ascii_identifier_key(identifier->name);
}

// Values survive a condition unless its text may have side effects, and then all of them are
// forgotten. Text that fails to parse changes nothing, and array bounds are never touched here.
void apply_condition_check(const FlowNode& node, const EvalContext& context,
                           ValueEnvironment& values) {
  constexpr std::string_view kCaseTest = "Case test: ";
  std::string_view label = node.label;
  if (label.starts_with(kCaseTest)) label.remove_prefix(kCaseTest.size());
  const std::optional<Expression> parsed = parse_expression_text(label);
  if (parsed && expression_may_have_side_effects(*parsed, context)) values.clear();
}

void apply_assignment(const FlowNode& node, const EvalContext& context,
                      const StatementSpanIndex& statements, ValueEnvironment& values,
                      ArrayBoundsEnvironment& bounds) {
  const Statement* statement = find_assignment_by_span(statements, node.span.start, node.span.end);
  // With no assignment at this node's span, nothing is known of what was written, so every value
  // goes while array bounds stay.
  if (!statement) {
    values.clear();
    return;
  }
  const Identifier* target =
      statement->parsed_target ? statement->parsed_target->get_if<Identifier>() : nullptr;
  // A target that is not a plain identifier cannot be tied to one key, so both environments are
  // dropped.
  if (!target) {
    values.clear();
    bounds.clear();
    return;
  }
  const std::string key = ascii_identifier_key(target->name);
  if (!statement->parsed_expression) {
    values.erase(key);
    return;
  }
  const Expression& value = *statement->parsed_expression;
  const bool set_assignment = statement->expression && is_set_assignment_text(*statement->expression);
  const Identifier* value_name = value.get_if<Identifier>();
  const bool value_is_nothing = value_name && ascii_iequals(value_name->name, "nothing");
  // Only Set x = Nothing and plain assignments of anything but Nothing go on; "r = Nothing" and
  // "Set r = o" both unbind r.
  if ((value_name && set_assignment != value_is_nothing) || (!value_name && set_assignment)) {
    values.erase(key);
    return;
  }
  if (expression_may_have_side_effects(value, context)) {
    values.clear();
    bounds.clear();
    return;
  }
  const std::optional<StaticScope> scope =
      context.project && context.module ? static_scope_of(context) : std::nullopt;
  if (!scope) {
    values.erase(key);
    return;
  }
  const Procedure& procedure = context.procedure ? *context.procedure : empty_procedure();
  const std::optional<TypeText> declared_type = procedure_scope_identifier_type(
      scope->project.index(), scope->module_index, procedure, target->name);
  // An undeclared target, e.g. "x = 1" with no Dim, drops every value, not just its own key.
  if (!declared_type) {
    values.clear();
    return;
  }
  const std::string declared = normalize_type_name(*declared_type);

  if (set_assignment) {
    // Set x = Nothing: only an object (or Variant) target can hold it.
    const Expression target_name = Identifier{target->name, SourceSpan{}};
    const bool object_target =
        declared == "variant" || is_object_reference(*scope, target_name) == StaticAnswer::yes;
    // Nothing is kept as a bound expression. A target that is neither an object nor a Variant, or
    // a value not known to be an object reference, unbinds the key.
    if (object_target && is_object_reference(*scope, value) == StaticAnswer::yes) {
      values[key] = view_of(value);
    } else {
      values.erase(key);
    }
    return;
  }

  const EvalContext seen = with_environment(context, values, context.array_bounds);
  // A Variant takes any value; another type from the list qualifies when the inferred value type
  // has the same name.
  bool qualifies = declared == "variant";
  if (!qualifies) {
    const std::string value_type = normalize_type_name(infer_expression_type(
        TypeScope{scope->project.index(), scope->module_index, procedure}, value, false));
    for (std::string_view type : {"boolean", "integer", "currency", "single", "double", "string",
                                  "byte", "long", "date"}) {
      if (declared == type && value_type == type) qualifies = true;
    }
  }
  // Failing that, an integer that folds to a constant qualifies when it fits the declared type: b
  // = 5 fits a Byte, while b = 300 does not and unbinds b.
  if (!qualifies) {
    EvalGuard guard;
    const MaybeConstValue folded = evaluate_expression(value, 0, seen, guard, false);
    const Integer* integer = folded ? std::get_if<Integer>(&*folded) : nullptr;
    qualifies = integer && integer_fits_declared_type(integer->value, declared);
  }
  if (!qualifies) {
    values.erase(key);
    return;
  }
  ExpressionPtr candidate;
  // A bare name takes over what that name is bound to, so after x = 3, y = x, x = 4, y still
  // stands for 3.
  if (value_name) {
    auto bound = values.find(ascii_identifier_key(value_name->name));
    if (bound != values.end()) candidate = bound->second;
  }
  if (!candidate) candidate = view_of(value);
  EvalGuard guard;
  // The expression is bound, not its folded value, and only when it evaluates to a constant under
  // the values bound so far; s = "a" & "b" later evaluates as "ab".
  if (is_constant_evaluable(*candidate, seen, guard)) {
    values[key] = std::move(candidate);
  } else {
    values.erase(key);
  }
}

// The lower bound a dimension has when none is written: the module's Option
// Base when it is valid, else absent.
std::optional<std::string> lower_bound_text(const ArrayDimension& dimension,
                                            const Module* module) {
  std::optional<std::string> lower = normalize_bound_text(dimension.lower);
  // An explicit lower bound is returned as its normalized text. Under a valid Option Base 1, ReDim
  // a(3) reads as having lower bound "1".
  if (lower || !module || !module->options.array_base_valid) return lower;
  return module->options.array_base != 0 ? "1" : "0";
}

// Whether ReDim Preserve keeps what the environment knows of the array: the
// same rank and lower bounds, and the same upper bounds but the last.
bool preserve_keeps_shape(const std::vector<ArrayDimension>& before,
                          const std::vector<ArrayDimension>& after, const Module* module) {
  if (before.size() != after.size()) return false;
  for (size_t d = 0; d < after.size(); ++d) {
    if (lower_bound_text(before[d], module) != lower_bound_text(after[d], module)) return false;
    // Only the last upper bound may change: (1 To 5, 3) to (1 To 5, 4) passes, while (1 To 5, 3)
    // to (1 To 6, 3) fails on the first dimension.
    if (d + 1 < after.size() &&
        normalize_bound_text(before[d].upper) != normalize_bound_text(after[d].upper)) {
      return false;
    }
  }
  return true;
}

void apply_redim(const FlowNode& node, const EvalContext& context,
                 const StatementSpanIndex& statements, ValueEnvironment& values,
                 ArrayBoundsEnvironment& bounds) {
  const Statement* statement = find_statement_by_span(statements, node.span.start, node.span.end);
  if (!statement) {
    values.clear();
    bounds.clear();
    return;
  }
  for (const Statement& child : statement->children) {
    // A part that is no declaration, or whose name is no plain identifier, cannot be tied to one
    // array, so every bound goes.
    if (!child.declaration) {
      bounds.clear();
      continue;
    }
    const Declaration& declaration = *child.declaration;
    const std::optional<std::string> key = identifier_key_of_text(declaration.name);
    if (!key) {
      bounds.clear();
      continue;
    }
    const std::vector<ArrayDimension>& dimensions = declaration.array_dimensions;
    const bool every_upper = std::all_of(dimensions.begin(), dimensions.end(),
                                         [](const ArrayDimension& dimension) {
                                           return normalize_bound_text(dimension.upper).has_value();
                                         });
    auto known = bounds.find(*key);
    // Bounds are recorded only when every dimension has an upper bound; otherwise just this
    // array's entry is dropped.
    if (dimensions.empty() || !every_upper) {
      if (known != bounds.end()) bounds.erase(known);
      continue;
    }
    // Plain ReDim replaces what was known. ReDim Preserve keeps bounds only for an array already
    // known with a compatible shape, so ReDim Preserve a(1 To 9) on its own records nothing.
    if (declaration.kind != DeclarationKind::kRedimPreserve) {
      bounds[*key] = dimensions;
    } else if (known != bounds.end() &&
               preserve_keeps_shape(known->second, dimensions, context.module)) {
      known->second = dimensions;
    } else if (known != bounds.end()) {
      bounds.erase(known);
    }
  }
  values.clear();
}

// Erase drops the bounds of each plain-named array it lists and forgets every value. With no
// matching statement, or no parts, both environments go.
void apply_erase(const FlowNode& node, const StatementSpanIndex& statements,
                 ValueEnvironment& values, ArrayBoundsEnvironment& bounds) {
  const Statement* statement = find_statement_by_span(statements, node.span.start, node.span.end);
  if (!statement || statement->children.empty()) {
    values.clear();
    bounds.clear();
    return;
  }
  for (const Statement& child : statement->children) {
    const std::optional<std::string> key =
        child.expression ? identifier_key_of_text(*child.expression) : std::nullopt;
    if (key) {
      bounds.erase(*key);
    } else {
      bounds.clear();
    }
  }
  values.clear();
}

// The first edge, in list order, from `from` to `to` whose condition is
// exactly `condition`.
bool has_edge_with_condition(const PathGraphIndex& index, uint64_t from, uint64_t to,
                             std::string_view condition) {
  // An out-of-range node matches nothing. An edge without a condition never matches, while one
  // whose condition is the empty string matches an empty text.
  if (from >= index.graph.nodes.size()) return false;
  for (uint64_t e : index.edges.of(from)) {
    const FlowEdge& edge = index.graph.edges[e];
    if (edge.to == to && edge.condition && *edge.condition == condition) return true;
  }
  return false;
}

bool any_condition_false(std::span<const std::string> conditions, const EvalContext& context,
                         ConditionParses& parses) {
  for (const std::string& condition : conditions) {
    if (evaluate_condition_text(condition, context, parses) == ConditionTruth::is_false) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Preorder with try_emplace keeps the first statement, and the first assignment, at each span, so
// an outer statement wins over a nested one with the same span. A null procedure gives an empty
// index.
StatementSpanIndex build_statement_span_index(const Procedure* procedure) {
  StatementSpanIndex index;
  index.procedure = procedure;
  if (!procedure) return index;
  visit_statements_preorder(procedure->statements, [&](const Statement& statement) {
    const SpanKey key{statement.span.start, statement.span.end};
    index.first_statement.try_emplace(key, &statement);
    if (statement.kind == StatementKind::kAssignment) {
      index.first_assignment.try_emplace(key, &statement);
    }
    return StatementWalk::Descend;
  });
  return index;
}

const Statement* find_statement_by_span(const StatementSpanIndex& index, uint64_t start,
                                        uint64_t end) {
  auto found = index.first_statement.find(SpanKey{start, end});
  return found == index.first_statement.end() ? nullptr : found->second;
}

const Statement* find_assignment_by_span(const StatementSpanIndex& index, uint64_t start,
                                         uint64_t end) {
  auto found = index.first_assignment.find(SpanKey{start, end});
  return found == index.first_assignment.end() ? nullptr : found->second;
}

// Edge lists per node are built from the graph as it is now, so changed edges need a new index.
// seen starts at zero, which no stamp ever equals.
PathGraphIndex::PathGraphIndex(const FlowGraph& graph)
    : graph(graph),
      edges(graph.nodes.size(), graph.edges),
      seen(graph.nodes.size(), 0) {}

// One index is cached and rebuilt only when another procedure is asked for, so the reference
// returned lasts until such a rebuild.
const StatementSpanIndex& PathGraphIndex::statements_of(const Procedure* procedure) {
  if (!statements || statements->procedure != procedure) {
    statements = build_statement_span_index(procedure);
  }
  return *statements;
}

uint32_t PathGraphIndex::next_stamp() {
  // On wrap to zero, every mark is cleared and counting restarts at 1, so no old mark can equal
  // the new stamp; apart from that, seen never needs clearing between paths.
  if (++stamp == 0) {
    std::fill(seen.begin(), seen.end(), 0);
    stamp = 1;
  }
  return stamp;
}

const ParameterConstantMap* find_parameter_bindings(
    const CallerBindings* bindings, const std::pair<std::string, std::string>& key) {
  if (!bindings) return nullptr;
  auto found = bindings->find(key);
  return found == bindings->end() ? nullptr : &found->second;
}

// An empty path passes. A node that is out of range, repeated or of a repeating kind fails, as
// does a step joined by no edge or by several.
bool is_sequential_walk_path(PathGraphIndex& index, std::span<const uint64_t> path) {
  const FlowGraph& graph = index.graph;
  if (!graph.complete) return false;
  const uint32_t stamp = index.next_stamp();
  for (uint64_t node : path) {
    if (node >= graph.nodes.size() || index.seen[node] == stamp) return false;
    index.seen[node] = stamp;
    if (is_repeating_kind(graph.nodes[node].kind)) return false;
  }
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    size_t joining = 0;
    for (uint64_t e : index.edges.of(path[i])) {
      if (graph.edges[e].to == path[i + 1]) ++joining;
    }
    if (joining != 1) return false;
  }
  return true;
}

void apply_node_to_environment(const FlowNode& node, const EvalContext& context,
                               const StatementSpanIndex& statements, ValueEnvironment& values,
                               ArrayBoundsEnvironment& bounds) {
  const std::string_view kind = node.kind;
  if (is_inert_kind(kind)) return;
  if (kind == "decision" || kind == "case_test" || kind == "select_expression") {
    apply_condition_check(node, context, values);
  } else if (kind == "assignment") {
    apply_assignment(node, context, statements, values, bounds);
  } else if (kind == "redim") {
    apply_redim(node, context, statements, values, bounds);
  } else if (kind == "erase") {
    apply_erase(node, statements, values, bounds);
  } else {
    values.clear();
    bounds.clear();
  }
}

// Judges the conditions in their given order, each at the first later step whose edge carries
// exactly its text. Conditions never reached that way are judged alone at the end.
bool is_path_infeasible(PathGraphIndex& index, std::span<const uint64_t> path,
                        std::span<const std::string> conditions, const EvalContext& context) {
  if (!context.module) return any_condition_false(conditions, context, index.conditions);
  if (conditions.empty()) return false;
  if (!is_sequential_walk_path(index, path)) {
    return any_condition_false(conditions, context, index.conditions);
  }

  // Caller bindings for this module and procedure seed the values, with an empty procedure key
  // when there is no procedure; n bound to 3 makes "(n = 3) = False" infeasible.
  const std::pair<std::string, std::string> key{
      ascii_identifier_key(context.module->name),
      context.procedure ? ascii_identifier_key(context.procedure->name) : std::string()};
  ValueEnvironment values;
  if (const ParameterConstantMap* bound = find_parameter_bindings(context.caller_bindings, key)) {
    values = *bound;
  }
  ArrayBoundsEnvironment bounds;
  const StatementSpanIndex& statements = index.statements_of(context.procedure);
  size_t pending = 0;
  // Once every condition has been judged, the rest of the path decides nothing.
  for (size_t i = 0; i < path.size() && pending < conditions.size(); ++i) {
    // The node is applied before its outgoing edge is judged, so a decision with side effects
    // forgets values before its own condition is read.
    apply_node_to_environment(index.graph.nodes[path[i]], context, statements, values, bounds);
    if (i + 1 == path.size() ||
        !has_edge_with_condition(index, path[i], path[i + 1], conditions[pending])) {
      continue;
    }
    const EvalContext seen = with_environment(context, values, &bounds);
    if (evaluate_condition_text(conditions[pending], seen, index.conditions) ==
        ConditionTruth::is_false) {
      return true;
    }
    ++pending;
  }
  // These leftover conditions are judged without the replayed environments, so values bound along
  // the path never decide them.
  return any_condition_false(conditions.subspan(pending), context, index.conditions);
}

bool is_set_assignment_text(std::string_view text) {
  // Case is ignored and the space after set is required: "  SET r" counts, while "Settings" and a
  // bare "set" do not.
  return starts_with_ascii_ci(trim_start_unicode_space(text), "set ");
}

bool integer_fits_declared_type(int64_t value, std::string_view type) {
  if (type == "byte") return value >= 0 && value <= 255;
  if (type == "integer") return value >= kVbaIntegerMin && value <= kVbaIntegerMax;
  if (type == "long") return value >= -2'147'483'648LL && value <= 2'147'483'647LL;
  // Single, Double and Currency take any 64-bit integer; every other type, Date and String
  // included, fails.
  return type == "single" || type == "double" || type == "currency";
}

// Whitespace is removed everywhere, not just at the ends, and ASCII is lowercased, so " N + 1 "
// becomes "n+1"; absent or blank text gives nothing.
std::optional<std::string> normalize_bound_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  std::string normalized;
  size_t position = 0;
  while (position < trimmed.size()) {
    size_t length = 1;
    const uint32_t code_point = decode_utf8_at(trimmed, position, &length);
    if (!is_unicode_whitespace(code_point)) normalized.append(trimmed.substr(position, length));
    position += length;
  }
  return ascii_lowercase(normalized);
}
