// Application.OnTime recognition and the resolution of literal macro names.

#include "resolve/macro_targets.h"

#include <algorithm>

#include "base/identifier.h"
#include "base/utf8.h"

namespace {

// Zero-based places of EarliestTime, Procedure and Schedule among the positional arguments of
// OnTime; the argument at place 2 is not read here.
constexpr size_t kEarliestTimePosition = 0;
constexpr size_t kProcedurePosition = 1;
constexpr size_t kSchedulePosition = 3;
// A number literal longer than this is never read as the constant 0.
constexpr size_t kMaxFalseLiteralBytes = 256;

// True only for a bare identifier whose key equals `key`; a member access or a literal gives
// false.
bool identifier_has_key(const Expression& expression, std::string_view key) {
  const Identifier* identifier = expression.get_if<Identifier>();
  return identifier != nullptr && identifier_key(identifier->name) == key;
}

// The project's own class, form or document module named Application, or a
// user type of that name in the module, hides Excel's object.
bool application_name_is_taken(const ReceiverContext& context) {
  // Only an object module counts; a standard module named Application leaves the name to Excel.
  for (size_t m : index_lookup(context.project.modules_by_unicode_key, "application")) {
    if (is_object_module_kind(context.project.modules[m].kind)) return true;
  }
  // A user type counts only when it is declared in the current module.
  for (const DeclarationRef& ref :
       index_lookup(context.project.type_declarations_by_unicode_key, "application")) {
    if (ref.module == context.module_index &&
        context.module().declarations[ref.declaration].kind == DeclarationKind::kUserType) {
      return true;
    }
  }
  return false;
}

bool is_macro_procedure_kind(std::string_view kind) {
  return ascii_iequals(kind, "sub") || ascii_iequals(kind, "function");
}

// A literal that can never name a macro: empty, or holding "!", a quote, an
// apostrophe or white space.
bool is_unusable_macro_literal(std::string_view literal) {
  if (literal.empty() || literal.find_first_of("!\"'") != std::string_view::npos) return true;
  // Code points are decoded one at a time, so multibyte Unicode white space is caught as well as
  // ASCII; each step advances by the length the decoder reports.
  for (size_t i = 0; i < literal.size();) {
    size_t length = 1;
    if (is_unicode_whitespace(decode_utf8_at(literal, i, &length))) return true;
    i += length;
  }
  return false;
}

}  // namespace

// `declared_names` starts empty; the first call to is_declared_variable_name fills it.
ReceiverContext make_receiver_context(const ProjectIndex& project, size_t module_index,
                                      const Procedure& procedure, bool excel_host) {
  return ReceiverContext{project, module_index, procedure,
                         project.modules[module_index].preprocessed_text, excel_host,
                         std::nullopt};
}

// The name set is built on the first call and cached in `declared_names`, assigned through the
// const context. It holds the names declared in the procedure body, its parameters and every
// declaration of the module, and lookups use the identifier key.
bool is_declared_variable_name(const ReceiverContext& context, std::string_view name) {
  if (!context.declared_names) {
    std::set<std::string> body;
    collect_declared_names(context.procedure.statements, body);
    TextSet names(std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    for (const Parameter& parameter : context.procedure.parameters) {
      names.insert(identifier_key(parameter.name));
    }
    for (const Declaration& declaration : context.module().declarations) {
      names.insert(identifier_key(declaration.name));
    }
    context.declared_names = std::move(names);
  }
  return context.declared_names->count(identifier_key(name)) != 0;
}

// Returns true only for the Excel host, by three routes. The first is a bare Application that no
// local, parameter or module name declares. The second is ThisWorkbook.Application or
// ActiveWorkbook.Application written with a dot, with an undeclared workbook name. Failing both,
// the third is an inferred type of Excel.Application or Application.
bool is_excel_application_receiver(const ReceiverContext& context, const Expression& expression) {
  if (!context.excel_host) return false;
  const Expression& e = without_parentheses(expression);
  if (const Identifier* identifier = e.get_if<Identifier>()) {
    if (identifier_key(identifier->name) == "application" &&
        !is_declared_variable_name(context, identifier->name)) {
      return true;
    }
  } else if (const Member* member = e.get_if<Member>()) {
    if (!member->is_bang && identifier_key(member->name) == "application") {
      const Identifier* workbook = member->object->get_if<Identifier>();
      if (workbook != nullptr &&
          (identifier_has_key(*member->object, "thisworkbook") ||
           identifier_has_key(*member->object, "activeworkbook")) &&
          !is_declared_variable_name(context, workbook->name)) {
        return true;
      }
    }
  }
  // A declared name, or any other expression, is Excel's Application when
  // its type says so.
  if (application_name_is_taken(context)) return false;
  // The check for a project Application above applies only to this type route; the two name routes
  // return true before it.
  const std::string text = expression_source_text(context.text, e);
  const std::optional<TypeText> type = infer_text_type_in_procedure(
      context.project, context.module_index, context.procedure.name, text, true);
  if (!type) return false;
  const std::string key = identifier_key(*type);
  return key == "excel.application" || key == "application";
}

// Walks the statements depth-first in source order: each statement's expression, then its
// assignment target, then its children. Results are appended to `out`, which is never cleared
// here.
void find_ontime_calls(const std::vector<Statement>& statements, const ReceiverContext& context,
                       std::vector<OnTimeCall>& out) {
  for (const Statement& statement : statements) {
    if (statement.parsed_expression) {
      detect_application_ontime(*statement.parsed_expression, context, out);
    }
    if (statement.parsed_target) detect_application_ontime(*statement.parsed_target, context, out);
    find_ontime_calls(statement.children, context, out);
  }
}

// Each OnTime call is pushed before the walk goes on into its callee and arguments, so an OnTime
// nested in another call's arguments is reported too, outer before inner. Node kinds not handled
// here, such as identifiers and literals, end the walk.
void detect_application_ontime(const Expression& expression, const ReceiverContext& context,
                               std::vector<OnTimeCall>& out) {
  std::visit(
      [&](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, Prefix>) {
          detect_application_ontime(*node.operand, context, out);
        } else if constexpr (std::is_same_v<Node, Infix>) {
          detect_application_ontime(*node.left, context, out);
          detect_application_ontime(*node.right, context, out);
        } else if constexpr (std::is_same_v<Node, Member>) {
          detect_application_ontime(*node.object, context, out);
        } else if constexpr (std::is_same_v<Node, NamedArgument>) {
          detect_application_ontime(*node.value, context, out);
        } else if constexpr (std::is_same_v<Node, TypeTest>) {
          detect_application_ontime(*node.operand, context, out);
        } else if constexpr (std::is_same_v<Node, Parenthesized>) {
          detect_application_ontime(*node.inner, context, out);
        } else if constexpr (std::is_same_v<Node, Call>) {
          const Member* callee = node.callee->template get_if<Member>();
          if (callee != nullptr && !callee->is_bang && identifier_key(callee->name) == "ontime" &&
              is_excel_application_receiver(context, *callee->object)) {
            const Expression* earliest =
                find_call_argument(node.arguments, "earliesttime", kEarliestTimePosition);
            const Expression* procedure =
                find_call_argument(node.arguments, "procedure", kProcedurePosition);
            const Expression* schedule =
                find_call_argument(node.arguments, "schedule", kSchedulePosition);
            OnTimeCall call;
            call.argument_texts = argument_source_texts(node.arguments, context.text);
            if (procedure != nullptr) {
              if (auto literal = constant_string_argument(*procedure)) {
                call.procedure_literal = std::move(literal->first);
                call.procedure_literal_span = literal->second;
              }
            }
            call.span = node.span;
            call.callee_span = callee->span;
            // Both must be found without ambiguity; a call that passes only Procedure:= is
            // recorded with this false.
            call.has_required_arguments = earliest != nullptr && procedure != nullptr;
            // A Schedule argument that folds to False or 0 marks a cancelling call; a missing or
            // non-constant Schedule leaves it false.
            call.cancels_schedule = schedule != nullptr && is_false_constant(*schedule);
            out.push_back(std::move(call));
          }
          detect_application_ontime(*node.callee, context, out);
          for (const ExpressionPtr& argument : node.arguments) {
            detect_application_ontime(*argument, context, out);
          }
        }
      },
      expression.node);
}

// Returns the argument given by name key or at the zero-based position. It returns null when
// neither is present, when both a positional and a named argument supply it, or when a positional
// argument follows any named one, whichever argument is sought. For (Now, "Tick") at position 1 it
// returns "Tick"; for (Now, "A", Procedure:="B") it returns null. `name_key` must already be a
// key.
const Expression* find_call_argument(std::span<const ExpressionPtr> arguments,
                                     std::string_view name_key, size_t position) {
  const Expression* chosen = nullptr;
  size_t positional = 0;
  bool previous_named = false;
  for (const ExpressionPtr& argument : arguments) {
    if (const NamedArgument* named = argument->get_if<NamedArgument>()) {
      if (identifier_key(named->name) == name_key) {
        if (chosen != nullptr) return nullptr;
        chosen = named->value.get();
      }
      previous_named = true;
      continue;
    }
    if (previous_named) return nullptr;
    if (positional == position) {
      if (chosen != nullptr) return nullptr;
      chosen = argument.get();
    }
    ++positional;
  }
  return chosen;
}

// The folded text is paired with the span of the whole argument expression, not of one literal
// inside it.
std::optional<std::pair<std::string, SourceSpan>> constant_string_argument(
    const Expression& expression) {
  std::optional<std::string> text = fold_string_constant(expression);
  if (!text) return std::nullopt;
  return std::make_pair(std::move(*text), expression.span());
}

std::vector<std::string> argument_source_texts(std::span<const ExpressionPtr> arguments,
                                               std::string_view text) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const ExpressionPtr& argument : arguments) {
    texts.push_back(expression_source_text(text, *argument));
  }
  return texts;
}

// Parentheses are stripped first, so (False) counts. A number literal counts only when its text
// parses and evaluates to the integer 0, as "0" does; an expression such as 1 - 1 is not a Literal
// and gives false.
bool is_false_constant(const Expression& expression) {
  const Expression& e = without_parentheses(expression);
  if (identifier_has_key(e, "false")) return true;
  const Literal* literal = e.get_if<Literal>();
  if (literal == nullptr || literal->kind != LiteralKind::Number ||
      literal->text.size() > kMaxFalseLiteralBytes) {
    return false;
  }
  const std::optional<Expression> parsed = parse_expression_text(literal->text);
  if (!parsed) return false;
  const std::optional<IntegerConstant> value = eval_integer_constant(*parsed);
  return value && value->value == 0;
}

// Splits at the first dot: "Timer.Tick" restricts matches to module Timer, while "A.B.C", ".Tick"
// and "Tick." give nothing. Matches are public Sub or Function procedures of standard modules.
// With two or more matches, the stable sort by key and the adjacent check keep one target per key,
// the earliest in module order. For example, unqualified "Tick" in Timer and Other gives
// Other.Tick, then Timer.Tick. A single match is returned unsorted.
std::vector<std::string> resolve_literal_macro_target(const ProjectIndex& project,
                                                      const ProceduresByKey& procedures,
                                                      std::string_view literal) {
  if (is_unusable_macro_literal(literal)) return {};
  std::optional<std::string> module_key;
  std::string_view procedure_name = literal;
  if (const size_t dot = literal.find('.'); dot != std::string_view::npos) {
    const std::string_view module_name = literal.substr(0, dot);
    procedure_name = literal.substr(dot + 1);
    if (module_name.empty() || procedure_name.empty() ||
        procedure_name.find('.') != std::string_view::npos) {
      return {};
    }
    module_key = identifier_key(module_name);
  }

  // The procedure index lists every procedure of the name in module order
  // and then procedure order, as a walk over the modules would meet them.
  std::vector<std::string> targets;
  for (const ProcedureRef& ref : index_lookup(procedures, identifier_key(procedure_name))) {
    const Module& module = project.modules[ref.module];
    if (!is_standard_module(module)) continue;
    if (module_key && identifier_key(module.name) != *module_key) continue;
    const Procedure& procedure = module.procedures[ref.procedure];
    if (!ascii_iequals(procedure.visibility, "public") || !is_macro_procedure_kind(procedure.kind)) {
      continue;
    }
    targets.push_back(module.name + "." + procedure.name);
  }
  if (targets.size() > 1) {
    std::stable_sort(targets.begin(), targets.end(), [](const std::string& a, const std::string& b) {
      return identifier_key_less(a, b);
    });
    std::vector<std::string> kept;
    for (std::string& target : targets) {
      if (!kept.empty() && names_equal_ignoring_suffix_and_case(kept.back(), target)) continue;
      kept.push_back(std::move(target));
    }
    targets = std::move(kept);
  }
  return targets;
}

// Keeps a target when the first module of its name holds a procedure with the same key that is
// public, is a Sub or Function and declares no parameters at all, so Tock(Optional x) is dropped.
// Any procedure with that key in the module qualifies, not only the one resolved.
std::vector<std::string> filter_qualified_macro_targets(const ProjectIndex& project,
                                                        const ProceduresByKey& procedures,
                                                        std::string_view literal) {
  std::vector<std::string> kept;
  for (std::string& target : resolve_literal_macro_target(project, procedures, literal)) {
    const size_t dot = target.find('.');
    if (dot == std::string::npos) continue;
    const std::string_view text = target;
    const Positions& named = modules_named(project, text.substr(0, dot));
    if (named.empty()) continue;
    const size_t module_index = named.front();
    const std::vector<ProcedureRef>& candidates =
        index_lookup(procedures, identifier_key(text.substr(dot + 1)));
    const bool callable = std::any_of(candidates.begin(), candidates.end(), [&](const ProcedureRef& ref) {
      if (ref.module != module_index) return false;
      const Procedure& p = project.modules[ref.module].procedures[ref.procedure];
      return ascii_iequals(p.visibility, "public") && p.parameters.empty() &&
             is_macro_procedure_kind(p.kind);
    });
    if (callable) kept.push_back(std::move(target));
  }
  return kept;
}

// Orders by the identifier key of the whole text, dot included.
bool identifier_key_less(std::string_view a, std::string_view b) {
  return identifier_key(a) < identifier_key(b);
}

// Equal when the keys of the whole texts are equal, so "Timer.Tick" and "TIMER.TICK" count as one
// target.
bool names_equal_ignoring_suffix_and_case(std::string_view a, std::string_view b) {
  return identifier_key(a) == identifier_key(b);
}

// Expects a key that is already folded; matches Run and OnTime with or without the Application
// prefix, and no other receiver.
bool is_macro_by_name_target_key(std::string_view key) {
  return key == "run" || key == "ontime" || key == "application.run" ||
         key == "application.ontime";
}
