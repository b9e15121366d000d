#pragma once
// Members named through a module: Module1.Proc, Module1.Prop = v and
// Module1.Counter for a standard module, and Me.Member inside an object
// module. The step decides whether the member is a call or a property
// assignment, resolves it against the procedures of that one module (never
// another), binds and checks its arguments, and records the call, the
// member's name reference and the data flows of the bound call; a member
// that is no call names a module-level declaration.
//
// Members of anything else (a typed object variable, an expression, a name
// after "!") are handed back to the caller for the member steps that follow.

#include <cstddef>
#include <optional>
#include <string>

#include "resolve_argument_inputs.h"
#include "resolve_bare_names.h"
#include "resolve_call_results.h"

// What the member step reads besides the token pass's context.
struct MemberAccessContext {
  const BareNameContext& pass;
  const std::optional<std::string>& project_name_key;
  // The pass's caches for the data flows of bound calls.
  ArgumentInputTables& argument_inputs;
  WrittenByRefParameters& written_parameters;
};

// Where a member token goes.
enum class MemberOutcome : uint8_t {
  Resolved,           // a module-qualified or Me member, handled here
  TypedObjectMember,  // a member of something that is not a module
  UnresolvedMember,   // a member after "!" (or with nothing before its ".")
};

// Handles identifier token `i`, written after "." or "!", inside procedure
// `procedure` (position in the module) or at module level.
MemberOutcome member_access_resolution(const MemberAccessContext& context, size_t i,
                                       std::optional<size_t> procedure);
