// The statement checks of the type-check phase: Set assignments need object
// targets and values, With blocks need objects or records, For loops need
// numeric counters and bounds that convert to Double, and a few built-in
// functions and array indexes need the right number of arguments.

#include <algorithm>
#include <charconv>

#include "base/identifier.h"
#include "container/source.h"
#include "syntax/lexer.h"
#include "types/typecheck.h"

namespace {

// Appends one diagnostic tagged with the module's source name, so every check below reports
// through the same path and in visiting order.
void report(std::vector<Diagnostic>& diagnostics, const Module& module, KindText code,
            Severity severity, std::string message, const SourceSpan& span) {
  diagnostics.push_back(make_diagnostic(code, severity, std::move(message), module.source_name,
                                        span));
}

// A host-dependent type is treated as acceptable by the Set, For Each and LBound/UBound checks,
// since its real type is not fixed until run time.
bool starts_with_host_dependent(std::string_view type) {
  return type.starts_with("host-dependent");
}

// A Set statement: "Set" and a white-space character after leading white
// space.
bool is_set_statement(std::string_view text) {
  // Leading white space is skipped one UTF-8 code point at a time, so non-ASCII spaces count as
  // well. Then at least four bytes must remain: "set" in any letter case plus a white-space
  // character at offset 3. For example, "  Set x = y" passes, while "Settings = 1" fails because
  // offset 3 holds 't'.
  size_t position = 0;
  while (position < text.size()) {
    size_t length = 1;
    if (!is_unicode_whitespace(decode_utf8_at(text, position, &length))) break;
    position += length;
  }
  text.remove_prefix(position);
  if (text.size() < 4 || !starts_with_ascii_ci(text, "set")) return false;
  return is_unicode_whitespace(decode_utf8_at(text, 3, nullptr));
}

// The target of a Set statement: the text before its first "=" (none when
// there is no "="), trimmed, without the word Set.
std::string_view set_target_text(std::string_view text) {
  // The caller has already confirmed the Set word, so trimming and then dropping three characters
  // removes "Set". For example, "Set obj = New C" gives "Set obj", then " obj", then "obj". Text
  // without '=' gives an empty target.
  const size_t equals = text.find('=');
  std::string_view target =
      trim_unicode_whitespace(equals == std::string_view::npos ? std::string_view()
                                                               : text.substr(0, equals));
  target.remove_prefix(std::min<size_t>(3, target.size()));
  return trim_unicode_whitespace(target);
}

void check_set_statement(const TypeScope& scope, const Statement& statement, bool excel_host,
                         std::vector<Diagnostic>& diagnostics) {
  // Only assignments that carry their raw text and both parsed sides are checked; anything else
  // passes silently.
  if (statement.kind != StatementKind::kAssignment || !statement.expression ||
      !statement.parsed_expression || !statement.parsed_target) {
    return;
  }
  const std::string_view text = *statement.expression;
  if (!is_set_statement(text)) return;
  const ProjectIndex& project = scope.project;
  const size_t m = scope.module_index;
  const Expression& target = *statement.parsed_target;
  const Expression& value = *statement.parsed_expression;
  // The three lambdas fix the project, module and host so each type test below reads as a single
  // predicate.
  const auto object_name = [&](std::string_view type) {
    return object_type_name_test(project, type, excel_host);
  };
  const auto user_type = [&](std::string_view type) {
    return resolve_user_type_module(project, m, type).has_value();
  };
  const auto known = [&](std::string_view type) {
    return declared_type_is_known(project, m, type, excel_host);
  };

  // The target, the value and their array shapes type the same nodes.
  InferenceMemo memo;
  // The memo is filled here and reused by the shape query on the next statement and by the value
  // inference later, so nodes the target shares with the value are typed once.
  const TypeText target_type = infer_expression_type(scope, target, excel_host, memo);
  // A Variant target is never flagged on type grounds, because it can hold an object.
  const bool target_variant = ascii_identifier_key(target_type) == "variant";
  // The target is refused when it denotes a declared array, or when its type is not Variant, not
  // an object name, and is either a user type or another known type. Types the project cannot
  // resolve are not reported.
  const bool target_bad = expression_array_shape(scope, target, memo).has_value() ||
                          (!target_variant && !object_name(target_type) &&
                           (user_type(target_type) || known(target_type)));
  const std::string target_text(set_target_text(text));
  if (target_bad) {
    report(diagnostics, scope.module(), "VBA2134", Severity::Error,
           "Set assignment target '" + target_text + "' has known non-object declared type " +
               target_type + "; the target must be an object, class, or Variant",
           statement.span);
    // Stopping after a target error keeps a statement to a single VBA2134 diagnostic.
    return;
  }
  const TypeText value_type = infer_expression_type(scope, value, excel_host, memo);
  // Nothing, Variant, host-dependent types and object type names are all valid values for a Set.
  const bool value_ok = is_nothing_literal(value) ||
                        ascii_identifier_key(value_type) == "variant" ||
                        starts_with_host_dependent(value_type) || object_name(value_type);
  if (value_ok) return;
  // As with the target, a value is flagged only when it is a declared array or its type is known.
  // An unresolved value type passes.
  if (expression_array_shape(scope, value, memo) || user_type(value_type) || known(value_type)) {
    report(diagnostics, scope.module(), "VBA2134", Severity::Error,
           "Set assignment value has known non-object type " + value_type +
               " for object target '" + target_text + "'",
           statement.span);
  }
}

// The array a call's callee denotes: a name or a dot member.
std::optional<ArrayShape> callee_array_shape(const TypeScope& scope, const Expression& callee) {
  // A plain name is looked up as a procedure-level array. A dot member (but not a bang member) is
  // looked up on its object. Every other callee form yields no shape.
  if (const Identifier* name = callee.get_if<Identifier>()) {
    return procedure_array_shape(scope, name->name);
  }
  if (const Member* member = callee.get_if<Member>(); member && !member->is_bang) {
    return member_array_shape(scope, *member->object, member->name);
  }
  return std::nullopt;
}

// Used with std::any_of to find named arguments, which take an argument's position away.
bool is_named(const ExpressionPtr& argument) { return argument->is<NamedArgument>(); }

// The type of an expression as the loop and call checks see it: without
// the Excel host.
TypeText plain_type(const TypeScope& scope, const Expression& expression) {
  // The loop and call checks always infer with the Excel host off, whatever host the Set and With
  // checks were given.
  return infer_expression_type(scope, expression, false);
}

// Types are compared through their trimmed identifier key, so spacing around the type text does
// not change the result.
std::string type_name_key(std::string_view type) {
  return ascii_identifier_key(trim_unicode_whitespace(type));
}

void check_for_each(const TypeScope& scope, const Statement& statement,
                    std::vector<Diagnostic>& diagnostics) {
  // The control variable is kept as text and parsed again here. Unparsable text or a missing
  // collection skips the check.
  const Boxed<std::string>& variable_text = statement.loop_parts().loop_control_variable;
  if (!variable_text || !statement.parsed_expression) return;
  const std::optional<Expression> variable = parse_expression_text(*variable_text);
  if (!variable) return;
  // Both For Each diagnostics apply only when the iterated expression is a declared array. Other
  // collections are left alone.
  const std::optional<ArrayShape> shape =
      argument_array_shape(scope, *statement.parsed_expression);
  if (!shape) return;
  const TypeText type = plain_type(scope, *variable);
  // The variable check and the element check are independent, so one loop can get both VBA2092 and
  // VBA2093.
  if (!ascii_iequals(type, "variant") && !starts_with_host_dependent(type)) {
    report(diagnostics, scope.module(), "VBA2092", Severity::Error,
           "For Each control variable '" + *variable_text +
               "' has declared type '" + type + "'; iterating a declared array requires Variant",
           statement.span);
  }
  if (resolve_user_type_module(scope.project, scope.module_index, shape->element_type)) {
    report(diagnostics, scope.module(), "VBA2093", Severity::Error,
           "For Each cannot iterate array '" + statement.expression.value_or("<expression>") +
               "' with user-defined type elements",
           statement.span);
  }
}

// Whether a For counter of this type is refused.
bool is_refused_counter_type(const TypeScope& scope, std::string_view type) {
  // Date, Boolean, Object, String, fixed-length "string *" types and array types are refused
  // directly. User types and names of class-like modules are refused after that.
  const std::string key = type_name_key(type);
  if (key == "date" || key == "boolean" || key == "object" || key == "string" ||
      key.starts_with("string *") || key.starts_with("array<")) {
    return true;
  }
  return resolve_user_type_module(scope.project, scope.module_index, type).has_value() ||
         class_like_module_key_exists(scope.project, key);
}

void check_for_counter(const TypeScope& scope, const Statement& statement,
                       const Expression& counter, std::vector<Diagnostic>& diagnostics) {
  // This dereference relies on check_for_loops having confirmed that the control variable text
  // exists.
  const std::string& counter_text = *statement.loop_parts().loop_control_variable;
  // A counter such as "a(i)" whose callee is a declared array is reported and the check returns,
  // so its element type is not reported a second time.
  if (const Call* call = without_parentheses(counter).get_if<Call>();
      call && !call->arguments.empty() && callee_array_shape(scope, *call->callee)) {
    report(diagnostics, scope.module(), "VBA2094", Severity::Error,
           "For counter '" + counter_text + "' cannot be an array element", statement.span);
    return;
  }
  const TypeText type = plain_type(scope, counter);
  if (is_refused_counter_type(scope, type)) {
    report(diagnostics, scope.module(), "VBA2094", Severity::Error,
           "For counter '" + counter_text + "' has declared type '" + type +
               "'; a For counter must be numeric or Variant",
           statement.span);
  }
}

void check_for_bounds(const TypeScope& scope, const Statement& statement,
                      std::vector<Diagnostic>& diagnostics) {
  const LoopParts& loop = statement.loop_parts();
  // The start, end and Step slots run through the same checks with their own labels. An absent
  // slot, such as a loop with no Step, is skipped.
  const struct {
    const Boxed<Expression>& slot;
    std::string_view label;
  } bounds[] = {{loop.parsed_loop_start, "start"},
                {loop.parsed_loop_end, "end"},
                {loop.parsed_loop_step, "Step"}};
  for (const auto& bound : bounds) {
    if (!bound.slot) continue;
    const Expression& value = *bound.slot;
    const std::string label(bound.label);
    // A string literal that may fail conversion gets only the warning. The continue keeps it from
    // also getting the VBA2095 error.
    if (string_literal_raises_error_13(value, "Double")) {
      report(diagnostics, scope.module(), "VBA2135", Severity::Warning,
             "For " + label + " string literal can raise runtime error 13 when converted to Double",
             value.span());
      continue;
    }
    const TypeText type = plain_type(scope, value);
    const std::string key = type_name_key(type);
    // Nothing, LongLong, array types and user types cannot be Let-coerced to Double, so each of
    // them is an error for any bound.
    if (is_nothing_literal(value) || key == "longlong" || key.starts_with("array<") ||
        resolve_user_type_module(scope.project, scope.module_index, type)) {
      report(diagnostics, scope.module(), "VBA2095", Severity::Error,
             "For " + label + " value has declared type '" + type +
                 "' that cannot be Let-coerced to Double",
             value.span());
    }
  }
}

// The built-in functions whose argument counts are checked.
struct ArgumentCountRule {
  // The lookup key, compared against the caller's identifier key of the callee name.
  std::string_view key;
  // The spelling used in the message text.
  std::string_view display;
  // The minimum and maximum are inclusive bounds on the argument count.
  size_t minimum = 1;
  size_t maximum = 1;
  std::string_view expects;  // "exactly one argument", "two or three arguments" ...
  // True selects is_declared_name to detect a user's own function of this name; false selects the
  // wider is_user_defined_name.
  bool declared_names_only = false;  // the user-name test is is_declared_name
};

const ArgumentCountRule* argument_count_rule(std::string_view key) {
  // For example, "Mid(s)" has one argument, which is below the minimum of 2, so VBA2148 reads "Mid
  // expects two or three arguments".
  static constexpr ArgumentCountRule kRules[] = {
      {"len", "Len", 1, 1, "exactly one argument", true},
      {"lenb", "LenB", 1, 1, "exactly one argument", true},
      {"cdec", "CDec", 1, 1, "exactly one argument", true},
      {"cverr", "CVErr", 1, 1, "exactly one argument", true},
      {"isnull", "IsNull", 1, 1, "exactly one argument", true},
      {"isdate", "IsDate", 1, 1, "exactly one argument", true},
      {"isempty", "IsEmpty", 1, 1, "exactly one argument", true},
      {"iserror", "IsError", 1, 1, "exactly one argument", true},
      {"isarray", "IsArray", 1, 1, "exactly one argument", true},
      {"vartype", "VarType", 1, 1, "exactly one argument", true},
      {"isobject", "IsObject", 1, 1, "exactly one argument", true},
      {"typename", "TypeName", 1, 1, "exactly one argument", true},
      {"ismissing", "IsMissing", 1, 1, "exactly one argument", true},
      {"isnumeric", "IsNumeric", 1, 1, "exactly one argument", true},
      {"trim", "Trim", 1, 1, "exactly one argument", false},
      {"ltrim", "LTrim", 1, 1, "exactly one argument", false},
      {"rtrim", "RTrim", 1, 1, "exactly one argument", false},
      {"left", "Left", 2, 2, "exactly two arguments", false},
      {"right", "Right", 2, 2, "exactly two arguments", false},
      {"mid", "Mid", 2, 3, "two or three arguments", false},
      {"instr", "InStr", 2, 4, "two to four arguments", false},
      {"instrrev", "InStrRev", 2, 4, "two to four arguments", false},
      {"replace", "Replace", 3, 6, "three to six arguments", false},
  };
  // A linear scan over the 23 rules. The pointer returned points into the static table, so it
  // stays valid.
  for (const ArgumentCountRule& rule : kRules) {
    if (rule.key == key) return &rule;
  }
  return nullptr;
}

// Holds references to the project and the diagnostics vector, so it must not outlive either. The
// scope is held by value.
struct CallChecker {
  const AnalyzedProject& project;
  const TypeScope scope;
  std::vector<Diagnostic>& diagnostics;

  void report_call(KindText code, Severity severity, std::string message,
                   const SourceSpan& span) {
    report(diagnostics, scope.module(), code, severity, std::move(message), span);
  }

  void check_argument_count(const Call& call, const Identifier& name) {
    const std::string key = ascii_identifier_key(name.name);
    const ArgumentCountRule* rule = argument_count_rule(key);
    if (!rule) return;
    // A name the program defines itself is not the built-in, so its calls are not counted against
    // the rule.
    const bool user_name = rule->declared_names_only
                               ? is_declared_name(scope, key)
                               : is_user_defined_name(project, scope.module_index,
                                                      scope.procedure, key);
    if (user_name) return;
    const size_t count = call.arguments.size();
    if (count >= rule->minimum && count <= rule->maximum) return;
    report_call("VBA2148", Severity::Error,
                std::string(rule->display) + " expects " + std::string(rule->expects), call.span);
  }

  void check_bounds_call(const Call& call, const Identifier& name) {
    const std::string key = ascii_identifier_key(name.name);
    // Only LBound and UBound are checked, and only when no declared name shadows them.
    if ((key != "lbound" && key != "ubound") || is_declared_name(scope, key)) return;
    const std::string display = key == "lbound" ? "LBound" : "UBound";
    const std::vector<ExpressionPtr>& arguments = call.arguments;
    // Any count other than one or two is an error, and nothing further is checked.
    if (arguments.size() != 1 && arguments.size() != 2) {
      report_call("VBA2088", Severity::Error,
                  display + " expects an array and an optional dimension argument", call.span);
      return;
    }
    // With a named argument anywhere, positions are unknown, so the array and dimension checks are
    // skipped.
    if (std::any_of(arguments.begin(), arguments.end(), is_named)) return;
    const Expression& array = *arguments.front();
    const std::optional<ArrayShape> shape = argument_array_shape(scope, array);
    // When no declared array is found, the call is warned about only if the inferred type clearly
    // cannot hold an array. Variant, Object, host-dependent, "Array<" types and types ending in
    // "()" are all let through.
    if (!shape) {
      const TypeText type = plain_type(scope, array);
      // A Function declared 'As T()' returns an array as well.
      if (!ascii_iequals(type, "variant") && !ascii_iequals(type, "object") &&
          !starts_with_host_dependent(type) && !type.starts_with("Array<") &&
          !type.ends_with("()")) {
        report_call("VBA2090", Severity::Warning,
                    display + " argument has statically known non-array type '" + type +
                        "'; this call would fail at run time if reached",
                    array.span());
      }
      return;
    }
    // Without a known rank, no dimension can be judged out of range.
    if (!shape->rank_known) return;
    // With one argument the dimension defaults to 1. A second argument that is not an integer
    // literal stops the check. For example, for a rank-2 array, UBound(a, 3) and UBound(a, 0) both
    // fail the range test and get VBA2089. The cast is reached only after the value is known to be
    // at least 1.
    std::optional<int64_t> dimension = 1;
    if (arguments.size() == 2) dimension = integer_literal_value(*arguments[1]);
    if (!dimension) return;
    if (*dimension >= 1 && static_cast<uint64_t>(*dimension) <= shape->rank) return;
    report_call("VBA2089", Severity::Warning,
                display + " dimension " + std::to_string(*dimension) +
                    " is outside the statically known rank " + std::to_string(shape->rank) +
                    " of '" +
                    array_expression_text(scope.module(), array).value_or("array expression") +
                    "'; this call would raise run-time error 9 if reached",
                call.span);
  }

  void check_index_rank(const Call& call) {
    // Only calls with arguments whose callee denotes a declared array are treated as index
    // expressions.
    if (call.arguments.empty()) return;
    const std::optional<ArrayShape> shape = callee_array_shape(scope, *call.callee);
    if (!shape) return;
    if (std::any_of(call.arguments.begin(), call.arguments.end(), is_named)) {
      report_call("VBA2087", Severity::Error, "array indices cannot use named arguments",
                  call.span);
      return;
    }
    // For example, indexing a rank-2 array as a(1) reports "has rank 2 but this index expression
    // supplies 1 arguments".
    if (!shape->rank_known || shape->rank == call.arguments.size()) return;
    // A shape exists only for an Identifier or a non-bang Member callee, so when the callee is not
    // a name the Member lookup here finds one.
    const Identifier* name = call.callee->get_if<Identifier>();
    const std::string callee =
        name ? name->name : call.callee->get_if<Member>()->name;
    report_call("VBA2087", Severity::Error,
                "array '" + callee + "' has rank " + std::to_string(shape->rank) +
                    " but this index expression supplies " +
                    std::to_string(call.arguments.size()) + " arguments",
                call.span);
  }

  // Pre-order over the tree: a call's own checks before those of its callee
  // and arguments. Trees are at most kMaxExpressionDepth deep.
  void walk(const Expression& expression) {
    // Name-based checks need an Identifier callee, while the index-rank check applies to any call.
    // Literals, plain identifiers and other leaf kinds end the recursion.
    if (const Call* call = expression.get_if<Call>()) {
      if (const Identifier* name = call->callee->get_if<Identifier>()) {
        check_argument_count(*call, *name);
        check_bounds_call(*call, *name);
      }
      check_index_rank(*call);
      walk(*call->callee);
      for (const ExpressionPtr& argument : call->arguments) walk(*argument);
    } else if (const Infix* infix = expression.get_if<Infix>()) {
      walk(*infix->left);
      walk(*infix->right);
    } else if (const Prefix* prefix = expression.get_if<Prefix>()) {
      walk(*prefix->operand);
    } else if (const Member* member = expression.get_if<Member>()) {
      walk(*member->object);
    } else if (const NamedArgument* named = expression.get_if<NamedArgument>()) {
      walk(*named->value);
    } else if (const TypeTest* test = expression.get_if<TypeTest>()) {
      walk(*test->operand);
    } else if (const Parenthesized* inner = expression.get_if<Parenthesized>()) {
      walk(*inner->inner);
    }
  }
};

// The digits of an integer literal in `base`, when they fit 64 bits.
std::optional<int64_t> parse_digits(std::string_view digits, int base) {
  // Empty digits and any text that std::from_chars does not consume entirely give no value. A
  // number too large for int64_t also fails, through result_out_of_range.
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                            base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// Builds one scope for the procedure and runs the Set check on each statement that
// for_each_statement visits.
void check_set_assignments(const AnalyzedProject& project, size_t module_index,
                           const Procedure& procedure, const std::vector<Statement>& statements,
                           bool excel_host, std::vector<Diagnostic>& diagnostics) {
  const TypeScope scope{project.index, module_index, procedure};
  for_each_statement(statements, [&](const Statement& statement) {
    check_set_statement(scope, statement, excel_host, diagnostics);
  });
}

// Reports only when with_target_class classes the inferred type as a plain value. Every other
// class passes.
void check_with_expressions(const AnalyzedProject& project, size_t module_index,
                            const Procedure& procedure, const std::vector<Statement>& statements,
                            bool excel_host, std::vector<Diagnostic>& diagnostics) {
  const TypeScope scope{project.index, module_index, procedure};
  for_each_statement(statements, [&](const Statement& statement) {
    if (statement.kind != StatementKind::kWith || !statement.parsed_expression) return;
    const TypeText type = infer_expression_type(scope, *statement.parsed_expression, excel_host);
    if (with_target_class(project.index, module_index, type) != WithTargetClass::value) return;
    report(diagnostics, scope.module(), "VBA1039", Severity::Error,
           "With expression has declared type '" + type +
               "'; it must be a UDT, class, Object, or Variant",
           statement.span);
  });
}

// One CallChecker serves every statement. For and For Each statements also get the loop checks,
// and each statement's target and expression are walked for call checks.
void check_loops_and_builtin_calls(const AnalyzedProject& project, size_t module_index,
                                   const Procedure& procedure,
                                   const std::vector<Statement>& statements,
                                   std::vector<Diagnostic>& diagnostics) {
  CallChecker calls{project, TypeScope{project.index, module_index, procedure}, diagnostics};
  for_each_statement(statements, [&](const Statement& statement) {
    if (statement.kind == StatementKind::kFor || statement.kind == StatementKind::kForEach) {
      check_for_loops(project, module_index, procedure, statement, diagnostics);
    }
    if (statement.parsed_target) calls.walk(*statement.parsed_target);
    if (statement.parsed_expression) calls.walk(*statement.parsed_expression);
  });
}

// The For and Next names are compared by their normalized keys. If either key cannot be formed, no
// mismatch is reported.
void check_for_loops(const AnalyzedProject& project, size_t module_index,
                     const Procedure& procedure, const Statement& statement,
                     std::vector<Diagnostic>& diagnostics) {
  const TypeScope scope{project.index, module_index, procedure};
  const LoopParts& loop = statement.loop_parts();
  if (loop.loop_control_variable && loop.next_control_variable) {
    const std::optional<std::string> loop_key = loop_variable_key(*loop.loop_control_variable);
    const std::optional<std::string> next_key = loop_variable_key(*loop.next_control_variable);
    if (loop_key && next_key && *loop_key != *next_key) {
      report(diagnostics, scope.module(), "VBA2091", Severity::Error,
             "loop control variable '" + *loop.loop_control_variable +
                 "' does not match Next variable '" + *loop.next_control_variable + "'",
             statement.span);
    }
  }
  // A For Each has no counter type or bounds to check, so it returns after its own checks.
  if (statement.kind == StatementKind::kForEach) {
    check_for_each(scope, statement, diagnostics);
    return;
  }
  // The counter text is parsed into an expression, and both the counter check and the bounds check
  // depend on that parse succeeding.
  if (statement.kind != StatementKind::kFor || !loop.loop_control_variable) return;
  const std::optional<Expression> counter = parse_expression_text(*loop.loop_control_variable);
  if (!counter) return;
  check_for_counter(scope, statement, *counter, diagnostics);
  check_for_bounds(scope, statement, diagnostics);
}

void check_builtin_calls(const AnalyzedProject& project, size_t module_index,
                         const Procedure& procedure, const Expression& expression,
                         std::vector<Diagnostic>& diagnostics) {
  CallChecker{project, TypeScope{project.index, module_index, procedure}, diagnostics}.walk(
      expression);
}

std::optional<std::string> loop_variable_key(std::string_view text) {
  // Lexing is capped at 32 tokens, and a capped or otherwise failing lex yields no key.
  constexpr uint64_t kTokenBudget = 32;
  const LexResult lexed = tokenize(text, kTokenBudget);
  // A text cut at the budget is not one name.
  if (!lexed.diagnostics.empty()) return std::nullopt;
  std::string key;
  bool expect_name = true;
  // Newline and End tokens are ignored. The others must alternate between an identifier and "."
  // starting with a name, so "a.b" gives the key of a, then ".", then the key of b. Input such as
  // ".a" or "a b" is refused.
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::End) continue;
    if (expect_name) {
      if (token.kind != TokenKind::Identifier) return std::nullopt;
      key += ascii_identifier_key(token.text);
    } else {
      if (!token_is_symbol(token, ".")) return std::nullopt;
      key += '.';
    }
    expect_name = !expect_name;
  }
  // An empty text or one ending in a dot, such as "a.", has no key.
  if (key.empty() || expect_name) return std::nullopt;
  return key;
}

std::optional<ArrayShape> argument_array_shape(const TypeScope& scope,
                                               const Expression& argument) {
  // Parentheses are removed first, so "(arr)" is treated the same as "arr".
  return callee_array_shape(scope, without_parentheses(argument));
}

std::optional<int64_t> integer_literal_value(const Expression& expression) {
  const Expression& e = without_parentheses(expression);
  // A unary plus or minus is applied to the literal inside it. Negating INT64_MIN would overflow,
  // so that case yields no value.
  if (const Prefix* prefix = e.get_if<Prefix>()) {
    if (prefix->op != "+" && prefix->op != "-") return std::nullopt;
    std::optional<int64_t> operand = integer_literal_value(*prefix->operand);
    if (!operand || prefix->op == "+") return operand;
    if (*operand == INT64_MIN) return std::nullopt;
    return -*operand;
  }
  const Literal* literal = e.get_if<Literal>();
  if (!literal || literal->kind != LiteralKind::Number) return std::nullopt;
  std::string_view text = literal->text;
  // Trailing type-declaration characters other than '$' are removed before the digits are read.
  while (!text.empty() && text.back() != '$' && is_type_declaration_character(text.back())) {
    text.remove_suffix(1);
  }
  // For example, "&H1F" is read in base 16 as 31, and "&O17" in base 8 as 15.
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
    return parse_digits(text.substr(2), 16);
  }
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'O' || text[1] == 'o')) {
    return parse_digits(text.substr(2), 8);
  }
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // Decimal text must be all digits after an optional sign, so "1.5" and "1E3" give no value. The
  // sign is passed on to from_chars along with the digits.
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return parse_digits(text, 10);
}

std::optional<std::string> array_expression_text(const Module& module,
                                                 const Expression& expression) {
  // A name is returned as it is written. A dot member is its object's source text, a ".", and its
  // name. Anything else gives no text, and the caller then uses a generic label.
  const Expression& e = without_parentheses(expression);
  if (const Identifier* name = e.get_if<Identifier>()) return name->name;
  if (const Member* member = e.get_if<Member>(); member && !member->is_bang) {
    return expression_source_text(module.preprocessed_text, *member->object) + "." + member->name;
  }
  return std::nullopt;
}

bool class_like_module_key_exists(const ProjectIndex& project, std::string_view key) {
  // True when at least one class-like module has this key.
  return !class_like_modules_named(project, key).empty();
}

bool is_user_defined_name(const AnalyzedProject& project, size_t module_index,
                          const Procedure& procedure, std::string_view key) {
  // A name counts as user-defined when it is declared in scope, names a module, or equals the
  // project's own name.
  if (is_declared_name(TypeScope{project.index, module_index, procedure}, key)) return true;
  if (!index_lookup(project.index.modules_by_key, key).empty()) return true;
  return project.name && ascii_identifier_key_equals(*project.name, key);
}
