#pragma once
// Macro names given as text: Excel's Application.OnTime runs a procedure
// later and Application.Run runs one now, both naming it by a string. Here
// are the test that an expression is Excel's Application object, the
// recognition of OnTime calls with their arguments bound by name or
// position, and the resolution of a literal macro name to the Public
// procedures of the project's standard modules.
//
// Nothing here fails or reports: a doubt gives a negative answer, an absent
// value or an empty list. Macro targets are "Module.Procedure" texts, both
// names as declared.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolve/resolve.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// The procedure under examination. The receiver test reads the names the
// procedure declares (its parameters, the module's declarations and its
// body's declarations), gathered once on first use.
struct ReceiverContext {
  const ProjectIndex& project;  // the modules, in project order
  size_t module_index = 0;
  const Procedure& procedure;
  std::string_view text;  // the module's preprocessed text, which spans index
  bool excel_host = false;
  // identifier_keys of the declared names; filled on first use.
  mutable std::optional<TextSet> declared_names;

  const Module& module() const { return project.modules[module_index]; }
};

ReceiverContext make_receiver_context(const ProjectIndex& project, size_t module_index,
                                      const Procedure& procedure, bool excel_host);

// One recognised Application.OnTime call.
struct OnTimeCall {
  std::vector<std::string> argument_texts;    // every argument's source text
  std::optional<std::string> procedure_literal;  // the Procedure argument folded to a string
  SourceSpan procedure_literal_span;          // that argument's span
  SourceSpan span;                            // the whole call
  SourceSpan callee_span;                     // the member that names OnTime
  bool has_required_arguments = false;        // EarliestTime and Procedure were found
  bool cancels_schedule = false;              // Schedule was found and is False
};

// Whether the expression stands for Excel's Application object: the name
// Application or ThisWorkbook.Application / ActiveWorkbook.Application
// unless the procedure declares that name, else an expression typed
// Application or Excel.Application. Always false without the Excel host,
// and when the project has its own class or the module its own user type
// named Application.
bool is_excel_application_receiver(const ReceiverContext& context, const Expression& expression);

// Whether the name's key is that of a parameter of the procedure, of any
// declaration of its module, or of a name declared in its body.
bool is_declared_variable_name(const ReceiverContext& context, std::string_view name);

// Appends every OnTime call of the statements' expressions and targets
// (children included; other slots are not read), in walk order.
void find_ontime_calls(const std::vector<Statement>& statements, const ReceiverContext& context,
                       std::vector<OnTimeCall>& out);
// The same for one expression tree, depth first.
void detect_application_ontime(const Expression& expression, const ReceiverContext& context,
                               std::vector<OnTimeCall>& out);

// The argument bound to a parameter: named by `name_key` (identifier_key),
// or at the positional `position` (from 0). Absent when none is, when both
// are, or when a positional argument follows a named one.
const Expression* find_call_argument(std::span<const ExpressionPtr> arguments,
                                     std::string_view name_key, size_t position);

// The folded string constant of the expression, with its span.
std::optional<std::pair<std::string, SourceSpan>> constant_string_argument(
    const Expression& expression);

// expression_source_text of each argument.
std::vector<std::string> argument_source_texts(std::span<const ExpressionPtr> arguments,
                                               std::string_view text);

// False, or an integer literal of value 0, parentheses looked through
// ("False" as a string and -0 are not).
bool is_false_constant(const Expression& expression);

// The Public Subs and Functions of standard modules that a literal macro
// name ("Proc" or "Module.Proc") names, sorted by key, repeats dropped.
// Empty for a name with "!", a quote, an apostrophe or white space.
std::vector<std::string> resolve_literal_macro_target(const ProjectIndex& project,
                                                      const ProceduresByKey& procedures,
                                                      std::string_view literal);
// Those of them that take no parameters at all.
std::vector<std::string> filter_qualified_macro_targets(const ProjectIndex& project,
                                                        const ProceduresByKey& procedures,
                                                        std::string_view literal);

// Whether a call record whose target has this ascii_identifier_key may start
// a procedure named by a text: Run and OnTime as the token pass records
// them, and the Application.Run and Application.OnTime records of the Excel
// host. Such a call reaches procedures no call site names.
bool is_macro_by_name_target_key(std::string_view key);

// The key of a sorts before the key of b (bytes; a proper prefix first).
bool identifier_key_less(std::string_view a, std::string_view b);
bool names_equal_ignoring_suffix_and_case(std::string_view a, std::string_view b);
