#pragma once
// The driver's flow-graph phase: one graph per procedure, in module order and
// then procedure order, with the findings that only the graph shows; and the
// later phase that lists the On Error and Resume statements.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/diagnostic.h"
#include "flow/error_handling.h"
#include "flow/flow.h"
#include "syntax/parser_module.h"

// The procedures that the host starts itself, by module and procedure name
// with A to Z folded (other bytes compared exactly).
class HostEntryIndex {
 public:
  // Records the procedure when `trigger` is a host-entry trigger.
  void add(std::string_view module, std::string_view procedure, std::string_view trigger);
  bool contains(std::string_view module, std::string_view procedure) const;

 private:
  static std::string key(std::string_view module, std::string_view procedure);
  std::unordered_set<std::string> entries_;
};

// Builds the graph of every procedure of `modules`; a procedure with On Error
// or Resume, or one in `host_entries`, gets the edges of its error handling.
// A Resume that may run without an active error gives VBA2122, a Return that
// may run without an active GoSub VBA2123 (once per Return node), appended
// to `diagnostics` in procedure order, the error-handling walk's findings
// before those of the graph's captions. The graphs of a module whose
// conditional compilation stayed undecided (`compile_unknown_flags`, one per
// module) are never complete: the code they were built from may not be the
// code that runs. GoSub unfolding and the error-handling walks each share
// one budget over the whole project.
std::vector<FlowGraph> build_procedure_flow_graphs(const std::vector<Module>& modules,
                                                   std::span<const uint8_t> compile_unknown_flags,
                                                   const HostEntryIndex& host_entries,
                                                   std::vector<Diagnostic>& diagnostics);

// Every On Error and Resume statement of the project, in module, procedure
// and statement order; VBA2041 for each GoTo or Resume label that its
// procedure does not define, in the same order.
std::vector<ErrorHandlingStatement> classify_project_error_handling(
    const std::vector<Module>& modules, std::vector<Diagnostic>& diagnostics);
