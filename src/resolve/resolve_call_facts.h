#pragma once
// Call facts: the places in a procedure body where a plain name is used like
// a procedure or an indexed object. Name(args) and Name!Member may reach an
// object's default member, so the default-member step of the resolution pass
// needs each such use with its argument texts, the variable that receives
// its value and whether it is read, assigned with Let, assigned with Set or
// called as a statement. The facts are a working list of that step and are
// never stored in the analysis result.
//
// A call of a plain name is a fact only at the top of a statement's
// expression or as an argument (at any depth) of another call: one met as an
// operand, inside parentheses or as a member's object is left alone, since
// there it is evaluated for a value the step cannot attribute. A bang access
// on a plain name is a fact wherever it stands.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

enum class CallFactKind : uint8_t {
  value_read = 0,      // evaluated for its value
  let_target = 1,      // the target of a Let assignment: x(i) = v, x!k = v
  set_target = 2,      // the same with Set
  call_statement = 3,  // the whole expression of a call statement
};

struct CallFact {
  std::string name;  // the identifier as written (type character and case kept)
  // The source text of each argument. A bang access has one: the member name
  // as a string literal. For an assignment target the assigned value's text
  // comes last.
  std::vector<std::string> arguments;
  // The assignment target's text when the fact is an assignment's value.
  std::optional<std::string> assigned_target;
  // A call: the callee identifier alone, so it coincides with the bare-name
  // reference of the name. A bang access: the whole member access.
  SourceSpan span;
  CallFactKind kind = CallFactKind::value_read;
};

// Appends the facts of the statements and of every statement nested in them,
// a statement's own facts before those of its children. `text` is the
// module's preprocessed text, which the statements' spans index.
void collect_call_facts(const std::vector<Statement>& statements, std::string_view text,
                        std::vector<CallFact>& out);
// The facts of the statement itself, without those of its children: a walk
// that calls it in pre-order gets collect_call_facts's order, a statement at a
// time.
void collect_own_call_facts(const Statement& statement, std::string_view text,
                            std::vector<CallFact>& out);

// Appends the facts of one expression tree whose top carries `kind` and
// `assigned_target` (dropped when the top is not itself a fact).
void collect_expression_call_facts(const Expression& expression, CallFactKind kind,
                                   const std::optional<std::string>& assigned_target,
                                   std::string_view text, std::vector<CallFact>& out);

// The fact of one bang access whose object is a plain name (x!Key); absent
// for anything else.
std::optional<CallFact> bang_access_fact(const Expression& expression, CallFactKind kind,
                                         const std::optional<std::string>& assigned_target);

// Appends the facts found below an expression whose top is not itself a fact.
void walk_expression_call_facts(const Expression& expression, std::string_view text,
                                std::vector<CallFact>& out);

// A cursor over procedures (in list order) picking those whose kind can serve
// a fact of `kind`: Property Get or Function a read, Property Let a Let
// target, Property Set a Set target, Function or Sub a call statement (kind
// texts compared with A to Z folded).
struct ProcedureAccessorCursor {
  std::span<const Procedure* const> procedures;
  CallFactKind kind = CallFactKind::value_read;
  size_t position = 0;  // the next procedure looked at
};
// The next procedure that serves the kind, moving the cursor behind it;
// nullptr when the list is exhausted.
const Procedure* next_procedure_accessor(ProcedureAccessorCursor& cursor);
