#pragma once
// Members that no module of the project explains: the host's objects
// («ws.Range(r).Value»), library objects, objects whose type the analysis
// cannot establish, and names after the bang operator («rs!Name»). Each
// gets its name reference; a call on a receiver of undecided type gets an
// "unresolved_member_call_candidate"; under the Excel host the members of
// Excel's object model get their call candidates and the range and list
// properties their read or write candidates. Nothing here is a finding.

#include <cstddef>
#include <optional>

#include "resolve/resolve_members.h"
#include "resolve/resolve_typed_members.h"

// Records member token `i` (after "." or "!"), held by procedure
// `procedure` (position in the current module) or at module level, in this
// order: the call on an undecided receiver, the name reference, the Excel
// object-model call, the Excel range access.
void record_unresolved_member(const MemberAccessContext& context, size_t i,
                              std::optional<size_t> procedure, UnresolvedArrival arrival);
