#pragma once
// Call binding: the argument texts of one call bound to the parameter slots
// of its callee. Arguments are source texts as the caller's splitter gives
// them: positional, empty (omitted), named ("name := value"), or prefixed
// with ByVal or ByRef. Every problem is a text; the callers turn a result
// with problems into one VBA2022 diagnostic ("call to '{}' has invalid
// arguments: {}", the problems joined by "; "), an error when
// has_omitted_required_parameter holds and a warning otherwise, after
// check_required_arguments has reported the parameters left unbound.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/diagnostic.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

struct BoundArgument {
  size_t parameter_index = 0;
  // A positional argument's text unchanged; a named argument's value after
  // ":=", trimmed.
  std::string text;
};

// What a bound argument passes: its value text (after its ":=", trimmed, a
// leading ByVal and its blank dropped) and that text parsed as one
// expression, absent when it is none. The readers of a call's arguments
// share one parse per argument.
struct ArgumentValue {
  std::string_view text;  // a view of the binding's text
  std::optional<Expression> expression;
};

struct BindingResult {
  std::vector<BoundArgument> bindings;  // in the order they were made
  std::vector<std::string> problems;    // in the order they were found
};

// Where the ":=" of a named argument stands in an argument text; npos for a
// positional argument (a ":=" inside a string literal or inside the
// parentheses of a nested call names nothing).
size_t named_argument_separator(std::string_view argument);

// The value text of an argument text: after its ":=", trimmed, a leading
// ByVal and its blank dropped.
std::string_view argument_value_text(std::string_view argument);

// One ArgumentValue per binding, in the order of `bindings`; each views the
// text of its binding.
std::vector<ArgumentValue> parse_argument_values(std::span<const BoundArgument> bindings);

// Binds the argument texts of a call to the parameters. `byval_allowed` is
// set only for a Declare, where a call-site ByVal is legal. Parameters no
// argument reaches are not problems here.
BindingResult bind_arguments_checked(std::span<const Parameter> parameters,
                                     std::span<const std::string> arguments, bool byval_allowed);

// A property assignment: the last argument is the assigned value and belongs
// to the last parameter, even after a ParamArray.
BindingResult bind_positional_arguments(std::span<const Parameter> parameters,
                                        std::span<const std::string> arguments);

// The bindings when the call fits the signature cleanly: no problem and
// every parameter that is neither Optional nor ParamArray bound.
std::optional<std::vector<BoundArgument>> bind_call_arguments(
    std::span<const Parameter> parameters, std::span<const std::string> arguments,
    bool property_assignment);

// Whether a required positional argument was left empty (VBA2022 is then an
// error rather than a warning).
bool has_omitted_required_parameter(std::span<const std::string> problems);

// VBA2020 for the required parameters (neither Optional nor ParamArray) that
// no argument binds, leaving out those an omitted-argument problem already
// names. `argument_count` counts omitted arguments too.
void check_required_arguments(std::string_view callee_name, std::span<const Parameter> parameters,
                              size_t argument_count, std::span<const BoundArgument> bindings,
                              std::span<const std::string> problems, std::string_view source_name,
                              const SourceSpan& span, std::vector<Diagnostic>& diagnostics);

// Whether an argument bound to parameter `index` of the procedure can
// receive a ByRef write-back: a ByRef parameter (written so or without a
// passing word), not a ParamArray and not the value of a Property Let or Set.
bool is_byref_write_back_parameter(const Procedure& procedure, size_t index,
                                   const Parameter& parameter);

// The VBA2022 diagnostic of a binding's problems: "call to '{}' has invalid
// arguments: {}" (or `message_prefix` in place of "call to"), an error when a
// required argument was omitted.
Diagnostic binding_problems_diagnostic(std::string_view callee_name,
                                       std::span<const std::string> problems,
                                       std::string_view source_name, const SourceSpan& span,
                                       std::string_view message_prefix = "call to");

// The parameters of procedures by key, each procedure's made on its first
// ask: a procedure may declare thousands of parameters, and the passes look
// one up per argument or per write-back. `key_of` is the key the parameters'
// names go through (identifier_key or ascii_identifier_key); a key that two
// parameters share maps to npos.
struct ParameterKeyIndex {
  std::string (*key_of)(std::string_view name);
  std::unordered_map<const Procedure*, std::unordered_map<std::string, size_t>> by_procedure;
};

// The position of the one parameter of `procedure` whose name has `key`
// (already made by the index's key function); absent when none or several.
std::optional<size_t> unique_parameter_position(ParameterKeyIndex& index,
                                                const Procedure& procedure,
                                                const std::string& key);
