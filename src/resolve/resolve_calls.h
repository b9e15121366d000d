#pragma once
// Unqualified calls and RaiseEvent: an identifier written without a
// qualifier that the bare-name stage hands over as a call (Foo a, Call
// Foo(a), x = Foo(a), RaiseEvent Tick(5)). The call is resolved to a project
// procedure, an Event of its module, a Declare or the host; its arguments are
// bound and checked against the target (VBA2020, VBA2022 and the argument
// type checks), and one CallResolution is recorded, with the data flows that
// follow (argument inputs, function results, ByRef write-backs, event
// handler flows), the external API access, VBA2138 for a procedure that must
// be qualified and VBA2021 for a private target of another module.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/diagnostic.h"
#include "resolve/resolve.h"
#include "resolve/resolve_argument_inputs.h"
#include "resolve/resolve_call_results.h"
#include "resolve/resolve_events.h"
#include "resolve/resolve_tokens.h"
#include "resolve/resolve_typeof.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// What the calls of the whole pass share, built once.
struct CallTables {
  // Every Declare of the project by identifier_key, in project order and
  // then declaration order.
  TextMap<std::vector<DeclarationRef>> declares_by_key;
  WithEventsIndex with_events;
  WrittenByRefParameters written_parameters;
};

CallTables build_call_tables(std::span<const Module> modules);

// What one module's calls read and write.
struct CallPassContext {
  const ProjectIndex& project;
  size_t module_index = 0;
  const ModuleTokens& tokens;
  const ModuleTables& module_tables;
  const ProjectTables& tables;
  const ProceduresByKey& procedure_index;
  const std::optional<std::string>& project_name_key;
  bool excel_host = false;
  CallTables& call_tables;
  // Scope tables, callee facts and the function-result index of the pass.
  ArgumentInputTables& argument_inputs;
  ResolutionOutput& output;
  std::vector<Diagnostic>& diagnostics;

  const Module& module() const { return project.modules[module_index]; }
};

// Resolves the call whose callee is identifier token `i`, which lies in
// procedure `procedure` (position in the module) or outside every
// procedure.
void resolve_unqualified_call(const CallPassContext& context, size_t i,
                              std::optional<size_t> procedure);
