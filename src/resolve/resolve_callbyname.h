#pragma once
// CallByName calls: CallByName(object, "Member", VbGet, args...) invokes a
// member of an object by a name known only at run time. This step of the
// resolution pass, after the default members of a module, marks every such
// call as a dynamic invocation and records a literal member name as a name
// reference; when the object's class is a project module, the member name
// is a literal and the call type is known, it looks the member up among the
// class's Public procedures of the fitting kind, binds the remaining
// arguments, reports VBA2124 or VBA2125 and records the argument inputs and
// the function result of the bound call. No argument-count, coercion or
// ByRef check is made: the call is late-bound.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "resolve/resolve.h"
#include "resolve/resolve_default_members.h"
#include "resolve/resolve_record_locator.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

// The call type, taken from the third argument.
enum class LateBoundCallType : uint8_t {
  method = 0,        // VbMethod, or a number folding to 1
  get = 1,           // VbGet, or 2
  let = 2,           // VbLet, or 4
  set = 3,           // VbSet, or 8
  unrecognized = 4,  // anything else, and whenever a first argument is named
};

struct CallByNameCall {
  std::vector<std::string> argument_texts;         // every argument's source text
  std::vector<std::string> member_argument_texts;  // those after the third
  // The second argument's text when it is a string literal (without its
  // quotes) and none of the first three arguments is named.
  std::optional<std::string> member_name;
  // The assignment target's text when the call is an assignment's whole value.
  std::optional<std::string> assigned_target;
  // The first argument; absent when one of the first three is named. Trees
  // never change once parsed, so the node is shared rather than copied.
  ExpressionPtr object_expression;
  SourceSpan member_name_span;  // the second argument
  SourceSpan span;              // the callee CallByName alone
  LateBoundCallType call_type = LateBoundCallType::unrecognized;
};

// Every CallByName call with at least three arguments in the statements and
// the statements nested in them, in walk order. `text` is the module's
// preprocessed text.
void find_callbyname_calls(const std::vector<Statement>& statements, std::string_view text,
                           std::vector<CallByNameCall>& out);

// The calls in one expression tree; only a call at its top carries
// `assigned_target`.
void detect_callbyname_call(const Expression& expression, std::string_view text,
                            const std::optional<std::string>& assigned_target,
                            std::vector<CallByNameCall>& out);

// The call type a third argument names: VbMethod, VbGet, VbLet, VbSet, or a
// number literal (at most 256 bytes) folding to 1, 2, 4 or 8.
LateBoundCallType classify_call_type(const Expression& argument);

// A cursor over a module's Public procedures of one name, in declaration
// order.
struct MemberByKeyCursor {
  const Module& module;
  const Positions& positions;  // the module's procedures of the name's key
  size_t position = 0;
};
MemberByKeyCursor member_by_key_cursor(const ProjectIndex& project, size_t module_index,
                                       std::string_view member_name);
// The next Public procedure of the name; nullptr when exhausted.
const Procedure* next_member_by_key(MemberByKeyCursor& cursor);

// Records the call's resolution and candidates on the CallByName call record
// the module already holds at the call's start (appending one when there is
// none), and the member name's reference unless one is already there.
void record_callbyname_call(RecordLocator& locator, ResolutionOutput& output,
                            std::string_view module_name, std::string_view procedure_name,
                            const CallByNameCall& call, KindText resolution,
                            std::vector<std::string> dispatch_candidates);

// The step for the current module of `steps`: every procedure in
// declaration order, each of its calls in order.
void resolve_callbyname_calls(const ModuleRecordSteps& steps);
