#pragma once
// The driver's path phases: the call-graph stage, which finds the parameters
// of private procedures that receive one constant at every call, and the
// enumeration of every flow graph's paths under one project-wide budget with
// the decision table that summarises them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/kind_text.h"
#include "flow/flow.h"
#include "flow/paths.h"
#include "interpreter/interpreter.h"
#include "resolve/resolve.h"

// The constant every call site passes to a ByVal parameter of a Private Sub
// or Function of a standard module, as an expression, under (module key,
// procedure key) and the parameter's key. Empty when the stage runs out of
// its `max_steps` or when the project can start a procedure in a way its
// call records do not show (a Run or OnTime call, an AddressOf argument).
CallerBindings compute_parameter_constants(const EvalProject& project,
                                           std::span<const CallResolution> calls,
                                           uint64_t max_steps);

// One row per path: what its branches tested, what it did and how it ended.
// Row k prints path k's own module, procedure, conditions, stop reason and
// feasibility, and the labels of its action nodes read from its graph, so
// the row holds nothing but that graph: a path through millions of
// statements is not copied a second time.
struct DecisionTableRow {
  uint64_t graph = 0;  // the position of the path's graph in the graph list
};

struct ProjectPaths {
  std::vector<ExecutionPath> paths;  // a path's position is its id
  std::vector<DecisionTableRow> decision_table;  // row k describes path k
  bool truncated = false;
};

// The paths of the graphs in their order while `max_paths` lasts, none
// longer than `max_path_nodes`. A graph whose module and procedure are each
// the only one of their name is judged with their context, the call records
// and `caller_bindings`; any other graph's conditions are judged alone.
ProjectPaths enumerate_project_paths(std::span<const FlowGraph> graphs, const EvalProject& project,
                                     const CallRecords& records,
                                     const CallerBindings& caller_bindings, uint64_t max_paths,
                                     uint64_t max_path_nodes);
