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
#include <span>
#include <string>
#include <vector>

#include "resolve/resolve_argument_inputs.h"
#include "resolve/resolve_bare_names.h"
#include "resolve/resolve_call_results.h"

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

// ---------------------------------------------------------------------------
// Facts shared by the member steps
// ---------------------------------------------------------------------------

// Whether the token after a member lets the rest of the statement be its
// arguments («Module1.Log "x"»), not an operator, a separator or a keyword
// of the statement around it.
bool argument_may_follow(const Token& next);
// Whether every parameter is Optional or a ParamArray (none at all too).
bool has_only_optional_parameters(const Procedure& procedure);
// Whether a Property Let or Set takes index arguments before its value.
bool takes_index_arguments(const Procedure& setter);
// Whether member `i` (written «qualifier.member», the qualifier possibly
// the end of a chain «a.b.qualifier») opens its statement: the chain's
// first name is the first token of the statement segment (after a newline,
// ":", Then or Else), or follows a Call that is. A keyword (With, Call, And
// ...) is never that first name: «With .Child» writes a leading dot.
bool member_opens_statement(const ModuleTokens& tokens, size_t i);
// The arguments of an assignment to member `i`, an assignment target: its
// parenthesised list when "(" follows it, then the assigned value (the text
// after the assignment's "=" up to the end of the statement, or to the Else
// of a single-line If).
std::vector<std::string> member_assignment_arguments(const ModuleTokens& tokens, size_t i);

// The steps of a member call bound to exactly one procedure: the required
// arguments and VBA2022, the whole-array and coercion checks, the argument
// inputs, the function result and the ByRef write-backs. A property
// assignment binds the value to the last parameter. `procedure` holds the
// call (position in the current module); the callee text of the inputs is
// «callee module.callee».
void bind_member_call(const MemberAccessContext& context, size_t i,
                      std::optional<size_t> procedure, const ProcedureRef& callee,
                      std::span<const std::string> arguments, bool property_assignment);
