#pragma once
// Default-member calls: a name that holds an object of a project class,
// indexed or called as if it were a procedure (c(1), c(1) = v, Set c("k") =
// o, c!Key), calls the class's default member, the Public procedure whose
// VB_UserMemId is 0. This step of the resolution pass runs after the token
// pass of a module: it binds each such use to the accessor that serves it
// (Property Get or Function for a read, Property Let or Set for an
// assignment, Function or Sub for a call statement), reports VBA2110 to
// VBA2113, records the argument inputs, function result and ByRef
// write-backs of a bound call, and rewrites the call record and the
// receiver's name reference that earlier steps made at the same place.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "resolve/resolve.h"
#include "resolve/resolve_argument_inputs.h"
#include "resolve/resolve_call_facts.h"
#include "resolve/resolve_call_results.h"
#include "resolve/resolve_record_locator.h"
#include "types/typecheck.h"

// What the steps after a module's token pass share, for one module.
struct ModuleRecordSteps {
  const ProjectIndex& project;  // the modules in project order
  size_t module_index = 0;
  bool excel_host = false;
  const ProceduresByKey& procedures;  // every procedure of the project by key
  ArgumentInputTables& argument_inputs;
  WrittenByRefParameters& written_parameters;
  ResolutionOutput& output;
  std::vector<Diagnostic>& diagnostics;
  RecordLocator& locator;  // the module's calls and references so far

  const Module& module() const { return project.modules[module_index]; }
};

// What the default-member step reads of the whole project, built once.
struct DefaultMemberTables {
  // identifier_key of a name to the standard modules (project order, each
  // once) that declare an array of that name other modules see.
  TextMap<Positions> public_arrays_by_key;
  // Per module: its default members, the Public procedures whose
  // VB_UserMemId is 0, in declaration order (empty for a module that is not
  // class-like).
  std::vector<std::vector<const Procedure*>> default_members;
};

// A dispatch candidate: "Module.Procedure", both names as declared.
std::string dispatch_candidate_text(const Module& module, const Procedure& procedure);

DefaultMemberTables build_default_member_tables(std::span<const Module> modules);

// The step for the current module of `steps`: every procedure in
// declaration order, each of its call facts in order.
void resolve_default_member_calls(const ModuleRecordSteps& steps,
                                  const DefaultMemberTables& tables);

// Records the outcome of one fact: the call record at the fact's span (the
// same module and procedure) gets the resolution, the target (the member
// name of the first candidate, else the fact's name), the arguments and the
// candidates, or a new record is appended; the receiver's name reference at
// that span becomes "default_member_receiver_reference".
void build_default_member_call(CallFact fact, std::string_view module_name,
                               std::string_view procedure_name, KindText resolution,
                               std::vector<std::string> dispatch_candidates,
                               RecordLocator& locator, ResolutionOutput& output);
