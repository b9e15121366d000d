#pragma once
// Reaching definitions along execution paths. For every name that a placed
// data-flow fact reads at some position of a path, the facts that wrote the
// name most recently before that position on the same path; where the path
// holds no such write, the one constant declaration that defines the name;
// else nothing. Each pairing is one PathValueFlow.
//
// The pass reads only the placed facts and the candidates (and the
// declarations of the modules); it evaluates nothing. One step is one input
// of a reading fact; at its step budget or record cap it stops, keeps what
// it made and sets `truncated`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataflow/path_facts.h"
#include "resolve/resolve.h"
#include "resolve/resolve_forwarding.h"
#include "syntax/parser.h"

struct PathValueFlowResolution {
  static constexpr std::string_view kReachingDefinitionCandidate =
      "reaching_definition_candidate";
  static constexpr std::string_view kConstantInitializerCandidate =
      "constant_initializer_candidate";
  static constexpr std::string_view kNoPriorLocalDefinitionOnPath =
      "no_prior_local_definition_on_path";
};

// One read of a name on one path paired with what defines it there.
struct PathValueFlow {
  uint64_t path_id = 0;
  // The defining fact: a write earlier on the path or a constant's
  // initializer; absent when nothing was found.
  std::optional<uint64_t> source_data_flow_id;
  uint64_t target_data_flow_id = 0;  // the reading fact
  // The name as the reading fact wrote it; a qualified constant
  // ("Module1.C") as the input text stands.
  std::string variable;
  std::string_view resolution;  // a PathValueFlowResolution text
  // The reading fact's conditions: the leading conditions of its path.
  uint64_t condition_count = 0;
  std::string_view feasibility;  // a PathFeasibility text
  bool path_complete = false;
};

// How often a name is declared in one scope, and how many of those
// declarations are constants. A name is a constant of the scope when both
// are 1.
struct PathDeclarationCounts {
  uint64_t declarations = 0;
  uint64_t constants = 0;
};

// Counts the declarations of a procedure body under (module key, procedure
// key, name key), all ascii_identifier_keys: every statement's own
// declaration of kind "global", "static", "variable", "constant",
// "with_events" or "redim" (a ReDim that is not Preserve), at any depth, in
// statement order.
void collect_path_declaration_keys(ThreeNameMap<PathDeclarationCounts>& procedure_declaration_counts,
                                   std::string_view module_key, std::string_view procedure_key,
                                   const std::vector<Statement>& statements);

// The reaching definitions of every read on every path that has placed
// facts, paths in the order they first appear in `data_flow_paths`.
PathPassResult<PathValueFlow> compute_path_value_flows(
    std::span<const Module> modules, std::span<const DataFlowCandidate> candidates,
    std::span<const DataFlowPath> data_flow_paths, uint64_t max_records, uint64_t max_steps);
