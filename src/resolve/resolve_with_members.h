#pragma once
// Member calls written with a leading dot, as in a With block's body
// («.Refresh x», «y = .Total(2)»). The token pass resolves a member through
// the token before its "."; these calls have none. After the token pass of
// a module this step walks its procedures once more, takes every call whose
// member access begins with the "." (the parser gives such an access a copy
// of the With object as its object), finds the project module that object
// stands for, and resolves the member among that module's procedures (or,
// when other modules implement it as an interface, the implementers'
// procedures). A call bound to one procedure gets the argument checks and
// data flows of every other bound call. An object that stands for no
// project module leaves the call without any record.
//
// Reports VBA2021 (a Private member reached through an object), VBA2022
// (invalid arguments) and the findings of the argument checks. Runs for
// every host.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_default_members.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"

// One call whose member access begins with its ".".
struct MemberCallSite {
  std::string name;                       // the member name as written
  std::vector<std::string> arguments;     // each argument's source text
  std::optional<std::string> assigned_target;  // the assignment's target text, when the
                                               // call is the assignment's whole value
  ExpressionPtr receiver;  // the member access's object (trees are shared, never changed)
  SourceSpan span;         // the member-name token
};

// What the step reads for one module besides the shared record steps.
struct WithMemberPassContext {
  const ModuleRecordSteps& steps;       // project, module, outputs and the record locator
  std::span<const Token> module_tokens;  // the module's tokens, in text order
  const ProjectTables& tables;           // for the implementers of an interface
  const std::optional<std::string>& project_name_key;
};

// The step for the module of `context`: every procedure in declaration
// order, each of its sites in walk order.
void resolve_with_member_calls(const WithMemberPassContext& context);

// Appends the sites of the statements' expressions and targets (nested
// statements included; other slots are not read), in walk order; a site
// that is an assignment's whole value carries the target text.
void collect_member_call_sites(const std::vector<Statement>& statements,
                               std::span<const Token> tokens, std::string_view text,
                               std::vector<MemberCallSite>& out);
// The sites of one expression tree, none carrying a target.
void collect_expression_member_calls(const Expression& expression, std::span<const Token> tokens,
                                     std::string_view text, std::vector<MemberCallSite>& out);

// The token that holds the name of member access `member` written with
// ".", when the access begins with a "." or "!" token: the identifier token
// that ends where the access ends and has the member name's key. Absent
// otherwise. Binary searches over the tokens' start and end bytes (tokens
// are in text order and do not overlap).
const Token* find_member_name_token(std::span<const Token> tokens, const Member& member);
