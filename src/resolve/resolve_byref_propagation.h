#pragma once
// ByRef write-backs carried up the call chain. When a procedure may write
// one of its ByRef parameters, every call that passes a plain variable to
// that parameter writes the variable in the caller; when the caller passes
// one of its own ByRef parameters, that parameter counts as written too, and
// its callers get write-backs in turn. The step runs once, after every
// module has been read, over the pass's complete lists: it finds the calls
// among the recorded argument inputs and appends one "byref_argument_write"
// record per call site and argument that the records made so far lack.
//
// All name keys are identifier_key values. Nothing is reported: an argument
// input whose callee, parameter or call is missing or ambiguous, or whose
// argument cannot receive a write, gives no write-back.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_call_results.h"
#include "resolve/resolve_forwarding.h"
#include "types/typecheck.h"

// Module, procedure and parameter name keys.
using ByRefParameterKey = ThreeNames;

// One argument that may be written back, filed under its callee's
// parameter.
struct PendingWriteBack {
  std::string caller_module;  // the argument input's module
  std::string callee_module;  // names as declared
  std::string callee_procedure;
  std::string callee_parameter;
  std::string argument_text;  // the bound argument at the call site
  std::optional<std::string> caller_procedure;
  // The caller's own ByRef parameter that the argument names, if any.
  std::optional<ByRefParameterKey> forward;
  SourceSpan span;  // of the argument input (the call)
};

// Appends the write-backs of ByRef parameters that a body writes (directly,
// by Input # or Line Input #, or through a write-back of its own) to the
// end of `flows`, after every record already there. A record whose
// data-flow key (module, procedure, target, callee, span, input keys) one of
// `flows` already has is not added again. The new records follow the order
// in which the written parameters are found: module, procedure and
// parameter order first, then each caller parameter as a write reaches it.
// `bodies` holds the written flags of the bodies the pass has read already.
void propagate_argument_flows(const ProjectIndex& project, std::span<const CallResolution> calls,
                              WrittenByRefParameters& bodies,
                              std::vector<DataFlowCandidate>& flows);
