#pragma once
// The driver's flow-graph phase: one graph per procedure, in module order and
// then procedure order, with the findings that only the graph shows.

#include <cstdint>
#include <span>
#include <vector>

#include "diagnostic.h"
#include "flow.h"
#include "parser_module.h"

// Builds the graph of every procedure of `modules`. A Return that may run
// without an active GoSub gives one VBA2123 per Return node, appended to
// `diagnostics` in procedure order. The graphs of a module whose conditional
// compilation stayed undecided (`compile_unknown_flags`, one per module) are
// never complete: the code they were built from may not be the code that
// runs. GoSub unfolding shares one budget over the whole project.
std::vector<FlowGraph> build_procedure_flow_graphs(const std::vector<Module>& modules,
                                                   std::span<const uint8_t> compile_unknown_flags,
                                                   std::vector<Diagnostic>& diagnostics);
