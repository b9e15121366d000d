// Call binding: argument texts to parameter slots, with every problem a text.

#include "resolve/resolve_binding.h"

#include <unordered_set>

#include "base/identifier.h"
#include "container/source.h"

namespace {

// has_omitted_required_parameter and check_required_arguments recognise this problem, and recover
// the parameter name from it, by matching these two pieces. The text built by omitted_problem and
// those matchers must therefore stay in step.
constexpr std::string_view kOmittedPrefix = "required positional parameter '";
constexpr std::string_view kOmittedSuffix = "' is omitted";

std::string omitted_problem(std::string_view name) {
  return std::string(kOmittedPrefix) + std::string(name) + std::string(kOmittedSuffix);
}

std::string supplied_twice_problem(std::string_view name) {
  return "parameter '" + std::string(name) + "' is supplied more than once";
}

// A value text that begins with the word and a blank ("byref ", "byval ").
bool starts_with_modifier(std::string_view value, std::string_view word_and_blank) {
  // A word counts only when a blank follows it, so a name such as "ByValue" is not taken for a
  // modifier.
  return value.size() >= word_and_blank.size() && starts_with_ascii_ci(value, word_and_blank);
}

}  // namespace

// Only one leading ByVal is dropped; a ByRef stays in the text. For example, "x := ByVal  y "
// gives "y" after the second trim.
std::string_view argument_value_text(std::string_view argument) {
  const size_t separator = argument.find(":=");
  if (separator != std::string_view::npos) argument = argument.substr(separator + 2);
  argument = trim_unicode_whitespace(argument);
  // "byval " has six characters; the size check keeps shorter texts out of the prefix compare.
  if (argument.size() >= 6 && starts_with_ascii_ci(argument, "byval ")) {
    argument = trim_unicode_whitespace(argument.substr(6));
  }
  return argument;
}

// Each text is a view into its binding's string, so the returned values must not outlive
// `bindings`.
std::vector<ArgumentValue> parse_argument_values(std::span<const BoundArgument> bindings) {
  std::vector<ArgumentValue> values;
  values.reserve(bindings.size());
  for (const BoundArgument& binding : bindings) {
    const std::string_view text = argument_value_text(binding.text);
    values.push_back(ArgumentValue{text, parse_expression_text(text)});
  }
  return values;
}

// One pass tracks whether it is inside a double-quoted literal, where a doubled quote toggles
// twice and so changes nothing, and how deep it is in parentheses. The first ':' followed by '='
// at depth zero, outside a string, is the separator. The loop stops one character short so that
// argument[i + 1] stays in range. For example, "b:=F(c:=1)" gives 1, and "Specs(UseNative:=False)"
// gives npos.
size_t named_argument_separator(std::string_view argument) {
  bool in_string = false;
  int depth = 0;
  for (size_t i = 0; i + 1 < argument.size(); ++i) {
    const char c = argument[i];
    if (c == '"') {
      in_string = !in_string;
    } else if (in_string) {
      continue;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A stray ')' cannot push the depth below zero, so a later top-level ":=" still counts.
      depth = std::max(0, depth - 1);
    } else if (depth == 0 && c == ':' && argument[i + 1] == '=') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Arguments are taken in order. A named argument goes to the first parameter whose key matches its
// name. A positional one goes to the next slot not yet taken, and past the end of the list to the
// first ParamArray. A problem never stops the pass, so one call collects every problem together
// with whatever bindings could still be made.
BindingResult bind_arguments_checked(std::span<const Parameter> parameters,
                                     std::span<const std::string> arguments, bool byval_allowed) {
  BindingResult result;
  std::optional<size_t> param_array_slot;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i].param_array) {
      param_array_slot = i;
      break;
    }
  }
  // Parameter keys are computed once, on the first named argument.
  std::vector<std::string> parameter_keys;
  // These are the slots already taken by named, positional or omitted arguments; the positional
  // cursor skips them.
  std::unordered_set<size_t> bound;
  size_t cursor = 0;
  bool named_seen = false;

  for (const std::string& argument : arguments) {
    const size_t separator = named_argument_separator(argument);
    const bool named = separator != std::string::npos;
    const std::string_view value = trim_unicode_whitespace(
        named ? std::string_view(argument).substr(separator + 2) : std::string_view(argument));
    // The modifier checks run on the value of both named and positional arguments.
    if (starts_with_modifier(value, "byref ")) {
      result.problems.emplace_back("ByRef is not valid as a call-site argument modifier");
    }
    if (!byval_allowed && starts_with_modifier(value, "byval ")) {
      result.problems.emplace_back("ByVal is valid at a call site only for external procedures");
    }

    if (named) {
      // This problem is added for each named argument, yet the argument is still bound when its
      // name matches.
      if (param_array_slot) {
        result.problems.emplace_back(
            "named arguments cannot be used when the signature has a ParamArray");
      }
      const std::string_view name =
          trim_unicode_whitespace(std::string_view(argument).substr(0, separator));
      if (parameter_keys.empty()) {
        parameter_keys.reserve(parameters.size());
        for (const Parameter& parameter : parameters) {
          parameter_keys.push_back(identifier_key(parameter.name));
        }
      }
      const std::string key = identifier_key(name);
      // found == parameters.size() means no parameter matched.
      size_t found = parameters.size();
      for (size_t i = 0; i < parameter_keys.size(); ++i) {
        if (parameter_keys[i] == key) {
          found = i;
          break;
        }
      }
      if (found == parameters.size()) {
        result.problems.push_back("unknown named argument '" + std::string(name) + "'");
      } else if (!bound.insert(found).second) {
        result.problems.push_back(supplied_twice_problem(name));
      } else if (!value.empty()) {
        // A named binding stores the trimmed value, while a positional binding keeps the whole
        // argument text unchanged.
        result.bindings.push_back(BoundArgument{found, std::string(value)});
      } else {
        // The slot is still marked taken but gets no binding, so check_required_arguments later
        // names it as unbound. With {"a:="}, it lists a and b.
        result.problems.push_back("named argument '" + std::string(name) + "' has no value");
      }
      named_seen = true;
      continue;
    }

    if (named_seen) {
      result.problems.emplace_back("positional arguments cannot follow named arguments");
    }
    while (bound.count(cursor) != 0) ++cursor;
    size_t slot = 0;
    if (cursor < parameters.size()) {
      slot = cursor++;
    } else if (param_array_slot) {
      slot = *param_array_slot;
    } else {
      result.problems.emplace_back("too many positional arguments");
      continue;
    }
    const Parameter& parameter = parameters[slot];
    if (!value.empty()) {
      const bool fresh = bound.insert(slot).second;
      // Only the ParamArray slot may take several values; any other repeat is reported by the
      // parameter's declared name.
      if (!fresh && slot != param_array_slot) {
        result.problems.push_back(supplied_twice_problem(parameter.name));
      } else {
        result.bindings.push_back(BoundArgument{slot, argument});
      }
    } else {
      // An empty positional argument is an omission: it is a problem only for a required
      // parameter. The slot is still marked taken, so the cursor moves on. With {"", "2"} on S(a,
      // b), the problem names a and "2" binds to slot 1.
      if (!parameter.optional && !parameter.param_array) {
        result.problems.push_back(omitted_problem(parameter.name));
      }
      bound.insert(slot);
    }
  }
  return result;
}

// The first loop looks for a ParamArray among all parameters but the last; any ":=" (found by
// plain search) sends the call to the ordinary binder. Otherwise the lists are split: all but the
// last argument bind to all but the last parameter, and the last argument binds alone to the last
// parameter, with its index moved back up by parameters.size() - 1. For example, {"1", "2", "9"}
// gives 0=1 | 0=2 | 1=9.
BindingResult bind_positional_arguments(std::span<const Parameter> parameters,
                                        std::span<const std::string> arguments) {
  bool param_array_before_last = false;
  for (size_t i = 0; i + 1 < parameters.size(); ++i) {
    if (parameters[i].param_array) param_array_before_last = true;
  }
  bool any_named = false;
  for (const std::string& argument : arguments) {
    if (argument.find(":=") != std::string::npos) any_named = true;
  }
  if (!param_array_before_last || any_named) {
    return bind_arguments_checked(parameters, arguments, false);
  }
  // A ParamArray before the value parameter would swallow the value: the
  // value binds to the last parameter alone.
  const Parameter& last = parameters.back();
  // A missing or blank value argument yields a result with only this problem and no bindings.
  if (arguments.empty() || trim_unicode_whitespace(arguments.back()).empty()) {
    BindingResult result;
    result.problems.push_back(omitted_problem(last.name));
    return result;
  }
  BindingResult result = bind_arguments_checked(parameters.first(parameters.size() - 1),
                                                arguments.first(arguments.size() - 1), false);
  BindingResult value = bind_arguments_checked(parameters.last(1), arguments.last(1), false);
  for (BoundArgument& binding : value.bindings) {
    binding.parameter_index += parameters.size() - 1;
    result.bindings.push_back(std::move(binding));
  }
  for (std::string& problem : value.problems) result.problems.push_back(std::move(problem));
  return result;
}

// The binder's result is kept only when it has no problem. Then every parameter that is neither
// Optional nor ParamArray must be bound. For S(a, Optional b, ParamArray c()) with no arguments,
// there is no problem, but a is unbound, so the result is absent.
std::optional<std::vector<BoundArgument>> bind_call_arguments(
    std::span<const Parameter> parameters, std::span<const std::string> arguments,
    bool property_assignment) {
  BindingResult result = property_assignment
                             ? bind_positional_arguments(parameters, arguments)
                             : bind_arguments_checked(parameters, arguments, false);
  if (!result.problems.empty()) return std::nullopt;
  std::vector<bool> bound(parameters.size(), false);
  for (const BoundArgument& binding : result.bindings) bound[binding.parameter_index] = true;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (!parameters[i].optional && !parameters[i].param_array && !bound[i]) return std::nullopt;
  }
  return std::move(result.bindings);
}

// A problem is recognised by its prefix and suffix text alone.
bool has_omitted_required_parameter(std::span<const std::string> problems) {
  for (const std::string& problem : problems) {
    if (problem.size() > 30 && problem.starts_with(kOmittedPrefix) &&
        problem.ends_with(kOmittedSuffix)) {
      return true;
    }
  }
  return false;
}

void check_required_arguments(std::string_view callee_name, std::span<const Parameter> parameters,
                              size_t argument_count, std::span<const BoundArgument> bindings,
                              std::span<const std::string> problems, std::string_view source_name,
                              const SourceSpan& span, std::vector<Diagnostic>& diagnostics) {
  // Binding indices past the parameter list are ignored.
  std::vector<bool> bound(parameters.size(), false);
  for (const BoundArgument& binding : bindings) {
    if (binding.parameter_index < bound.size()) bound[binding.parameter_index] = true;
  }
  std::unordered_set<std::string> reported;
  // Each name an omitted problem quoted is cut out between the prefix and the suffix and turned
  // into a key with identifier_key, so it matches the parameter names without regard to case. The
  // length test keeps the cut within the text.
  for (const std::string& problem : problems) {
    if (problem.size() > kOmittedPrefix.size() + kOmittedSuffix.size() - 1 &&
        problem.starts_with(kOmittedPrefix) && problem.ends_with(kOmittedSuffix)) {
      reported.insert(identifier_key(std::string_view(problem).substr(
          kOmittedPrefix.size(), problem.size() - kOmittedPrefix.size() - kOmittedSuffix.size())));
    }
  }
  std::string missing;
  // The remaining required unbound parameters are listed in declaration order, joined by ", ". For
  // S(a, b, Optional c), {"1"} gives "b" and {} gives "a, b".
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& parameter = parameters[i];
    if (parameter.optional || parameter.param_array || bound[i]) continue;
    if (reported.count(identifier_key(parameter.name)) != 0) continue;
    if (!missing.empty()) missing += ", ";
    missing += parameter.name;
  }
  if (missing.empty()) return;
  // The argument count is reported as the caller gave it, omitted arguments included.
  diagnostics.push_back(make_diagnostic(
      "VBA2020", Severity::Error,
      "call to '" + std::string(callee_name) + "' supplies " + std::to_string(argument_count) +
          " arguments but omits required parameter(s): " + missing,
      source_name, span));
}

// The kind is lowercased before the Property Let and Set test; for those, the last parameter is
// the assigned value. Any other parameter that is not a ParamArray qualifies when its passing word
// equals "byref", ignoring case.
bool is_byref_write_back_parameter(const Procedure& procedure, size_t index,
                                   const Parameter& parameter) {
  const std::string kind = ascii_lowercase(procedure.kind);
  if ((kind == "property let" || kind == "property set") &&
      index + 1 == procedure.parameters.size()) {
    return false;
  }
  if (parameter.param_array) return false;
  return ascii_iequals(parameter.passing, "byref");
}

// Problems are joined by "; " in the order found. The diagnostic is an error only when an omitted
// required parameter is among them.
Diagnostic binding_problems_diagnostic(std::string_view callee_name,
                                       std::span<const std::string> problems,
                                       std::string_view source_name, const SourceSpan& span,
                                       std::string_view message_prefix) {
  std::string joined;
  for (const std::string& problem : problems) {
    if (!joined.empty()) joined += "; ";
    joined += problem;
  }
  return make_diagnostic("VBA2022",
                         has_omitted_required_parameter(problems) ? Severity::Error
                                                                  : Severity::Warning,
                         std::string(message_prefix) + " '" + std::string(callee_name) +
                             "' has invalid arguments: " + joined,
                         source_name, span);
}

// On the first ask for a procedure, this builds its map from each parameter's key to its position.
// A key that shows up twice is set to npos, so it is never returned. Later asks only look the key
// up. Entries are keyed by the procedure's address, so the procedure must not move while the index
// is in use.
std::optional<size_t> unique_parameter_position(ParameterKeyIndex& index,
                                                const Procedure& procedure,
                                                const std::string& key) {
  auto [entry, made] = index.by_procedure.try_emplace(&procedure);
  std::unordered_map<std::string, size_t>& by_key = entry->second;
  if (made) {
    for (size_t p = 0; p < procedure.parameters.size(); ++p) {
      auto [slot, fresh] = by_key.try_emplace(index.key_of(procedure.parameters[p].name), p);
      if (!fresh) slot->second = std::string::npos;
    }
  }
  const auto found = by_key.find(key);
  if (found == by_key.end() || found->second == std::string::npos) return std::nullopt;
  return found->second;
}
