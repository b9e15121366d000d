#pragma once
// Excel's Application.Run and Application.OnTime name the macro they run by
// a text. These two steps of the resolution pass, for the Excel host only,
// find such calls in a module's procedures, resolve a literal macro name to
// the Public procedures of the project's standard modules, give the call
// record the token pass made for the member (or a new one) its resolution
// and candidates, and record the literal as a name reference.
//
// Application.Run takes no named arguments (VBA2141); Application.OnTime
// needs its EarliestTime and Procedure arguments (VBA2142). Both are
// errors. Receivers are decided by is_excel_application_receiver, so Run
// and OnTime on the object of a With Application block are recognised too.

#include <optional>
#include <string>
#include <vector>

#include "resolve/macro_targets.h"
#include "resolve/resolve_default_members.h"
#include "syntax/parser.h"

// One recognised Application.Run call.
struct ApplicationRunCall {
  std::vector<std::string> argument_texts;  // every argument's source text
  // The first argument folded to a string constant (a literal, or literals
  // joined with & or +, through parentheses); absent when there is none.
  std::optional<std::string> macro_literal;
  SourceSpan macro_literal_span;  // the first argument
  SourceSpan span;                // the whole call
  SourceSpan callee_span;         // the member that names Run with its receiver
  bool has_named_arguments = false;
};

// Appends the Application.Run calls of the statements' expressions and
// targets (nested statements included; other slots are not read), in walk
// order: a call before the calls inside its callee and arguments.
void find_application_run_calls(const std::vector<Statement>& statements,
                                const ReceiverContext& context,
                                std::vector<ApplicationRunCall>& out);
// The same for one expression tree.
void detect_application_run(const Expression& expression, const ReceiverContext& context,
                            std::vector<ApplicationRunCall>& out);

// The Application.Run step for the current module of `steps`: every
// procedure in declaration order, each of its calls in walk order (a call
// found twice at the same span once). Does nothing without the Excel host.
void resolve_application_run_calls(const ModuleRecordSteps& steps);

// The Application.OnTime step for the current module of `steps`, in the same
// order. Does nothing without the Excel host.
void resolve_application_ontime_calls(const ModuleRecordSteps& steps);
