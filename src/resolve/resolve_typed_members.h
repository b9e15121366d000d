#pragma once
// Members of objects whose class the project declares: «c.Run k» with
// «Dim c As Class1», «UserForm1.Caption», «Me.Helper» of a procedure the
// module-qualified step left alone. The receiver is the module the
// qualifier stands for (Me, a predeclared object module by name, or the
// class of a variable, parameter or member chain); the member is then a
// property assignment through the receiver's one Property Let or Set, a read
// or write of one of its variables, or a call of its procedures. When other
// modules implement the receiver as an interface, the record lists the
// procedures of the implementers that the call can reach.
//
// Reports VBA2021 (a Private member reached through an object) and VBA2022
// (invalid arguments). A member whose receiver is not decided, or that
// none of these forms explains, is handed back for the unresolved-member
// step.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_members.h"

// How a member the typed step does not explain goes on.
enum class UnresolvedArrival : uint8_t {
  Plain,              // a member after "!", outside a procedure, or unexplained
  UndecidedReceiver,  // a member after "." whose receiver is no project module
};

// Handles member token `i` (written after "."), held by procedure
// `procedure` (position in the current module, from the token pass's
// cursor) or at module level. Absent when the member was recorded here;
// otherwise how the unresolved-member step takes it.
std::optional<UnresolvedArrival> resolve_typed_object_member(const MemberAccessContext& context,
                                                             size_t i,
                                                             std::optional<size_t> procedure);

// The procedures of the modules implementing `interface_name` that a call
// of its member `member_key` (identifier_key) reaches: per implementing
// module in project order, its procedures named «interface_member» in
// procedure order, of kind `kind` (ASCII case ignored) when one is given.
// Each is the text «module.procedure», both as declared.
std::vector<std::string> member_dispatch_candidates(const ProjectIndex& project,
                                                    const ProjectTables& tables,
                                                    std::string_view interface_name,
                                                    std::string_view member_key,
                                                    std::optional<std::string_view> kind);

// A walk over the Property Let and Property Set procedures of one module
// whose name has the member's key, in procedure order; Private ones only
// when `allow_private` is set.
struct PropertySetterWalk {
  std::span<const Procedure> procedures;  // of the receiver module
  const Positions& named;  // the positions of its procedures with the member's key
  bool allow_private = false;
  size_t position = 0;  // the next entry of `named` looked at
};
// The position of the next setter, moving the walk behind it; absent when
// none is left.
std::optional<size_t> next_property_setter(PropertySetterWalk& walk);
