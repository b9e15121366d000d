// Parameter lists, Optional defaults and the constantness of default values.

#include <unordered_set>

#include "base/identifier.h"
#include "types/declcheck.h"

namespace {

// Checks the parameter lists of procedures, Declares and Events, and the default values of their
// Optional parameters, appending each finding to the caller's diagnostics vector.
// check_parameter_list checks names and the order of Optional and ParamArray parameters.
// check_optional_defaults rejects UDT-typed Optionals and passes each default to
// check_default_value, which calls is_constant_default first and runs the Null, string and
// coercion checks only on a constant answer. Constantness has three values: a name the project
// cannot settle is undecided, and that silences the later checks instead of raising an error.
// kMaxDefaultLevel caps how deep the walk over a default's expression may go.
constexpr unsigned kMaxDefaultLevel = 64;

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (t == text) return true;
  }
  return false;
}

bool is_value_declaration_kind(std::string_view kind) {
  return is_one_of(kind, {DeclarationKind::kGlobal, DeclarationKind::kStatic,
                          DeclarationKind::kEnumMember, DeclarationKind::kWithEvents,
                          DeclarationKind::kConstant, DeclarationKind::kVariable});
}

// Positions of module m's declarations indexed under key; every caller passes a name already run
// through identifier_key.
const Positions& declarations_with_key(const ProjectIndex& project, size_t m,
                                       std::string_view key) {
  return index_lookup(project.names[m].declarations_by_unicode_key, key);
}

const Positions& procedures_with_key(const ProjectIndex& project, size_t m, std::string_view key) {
  return index_lookup(project.names[m].procedures_by_unicode_key, key);
}

// Whether module `m` declares a Public or Global Enum whose key is `key`.
bool has_public_enum(const ProjectIndex& project, size_t m, std::string_view key) {
  const Module& module = project.modules[m];
  for (size_t d : declarations_with_key(project, m, key)) {
    const Declaration& declaration = module.declarations[d];
    if (declaration.kind == DeclarationKind::kEnum && is_public_or_global(declaration.visibility)) {
      return true;
    }
  }
  return false;
}

// Only Const declarations and Enum members count as constant; a variable, Static, Global or
// WithEvents declaration is not_constant.
Constantness constantness_of(const Declaration& declaration) {
  return declaration.kind == DeclarationKind::kConstant ||
                 declaration.kind == DeclarationKind::kEnumMember
             ? Constantness::constant
             : Constantness::not_constant;
}

void report(std::vector<Diagnostic>& diagnostics, KindText code, Severity severity,
            std::string message, std::string_view source, const SourceSpan& span) {
  diagnostics.push_back(make_diagnostic(code, severity, std::move(message), source, span));
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The type of a Declare's or Event's default value, read from the
// expression alone.
std::optional<TypeText> literal_default_type(const Expression& expression) {
  const Expression& e = without_parentheses(expression);
  if (const auto* name = e.get_if<Identifier>()) {
    // Only the names True, False and Empty get a type here; any other name yields none, so
    // check_default_value stops before its type checks.
    const std::string key = identifier_key(name->name);
    if (key == "true" || key == "false") return TypeText("Boolean");
    if (key == "empty") return TypeText("Variant");
    return std::nullopt;
  }
  if (const auto* literal = e.get_if<Literal>()) {
    switch (literal->kind) {
      // The number's own text decides its type; the tests show a default of 5^ read as LongLong.
      case LiteralKind::Number: return numeric_literal_type(literal->text);
      case LiteralKind::String: return TypeText("String");
      case LiteralKind::Date: return TypeText("Date");
    }
  }
  return std::nullopt;
}

bool is_null_identifier(const Expression& expression) {
  // Parentheses are stripped and case is ignored, so (Null) and NULL both match.
  const auto* name = without_parentheses(expression).get_if<Identifier>();
  return name != nullptr && ascii_iequals(name->name, "null");
}

// One Optional parameter's default value, by the steps after its UDT check.
void check_default_value(const ParameterCheckContext& context, std::string_view owner_name,
                         const Parameter& parameter, std::vector<Diagnostic>& diagnostics) {
  const ProjectIndex& project = context.project;
  const size_t m = context.module_index;
  const Module& module = context.module();
  const std::string_view source = module.source_name;
  // A default whose text does not parse produces no diagnostic at all.
  std::optional<Expression> value = parse_expression_text(*parameter.default_value);
  if (!value) return;

  const Constantness constantness = is_constant_default(context, *value, 0);
  if (constantness == Constantness::not_constant) {
    report(diagnostics, "VBA2133", Severity::Error,
           "default value for Optional parameter " + quoted(parameter.name) + " in " +
               quoted(owner_name) + " is not a constant expression",
           source, parameter.span);
    return;
  }
  // An undecided default, such as a name only a referenced library could supply, ends the checks
  // without a finding, because its type cannot be known.
  if (constantness == Constantness::undecided) return;

  // target is empty when the parameter's type cannot be determined; the Null check and everything
  // after the Nothing test need it.
  const DeclaredType target = parameter_declared_type(project.enums, m, module, parameter);
  // Null is checked only for array targets or non-UDT targets. null_coercion_error returns the
  // runtime error the coercion would raise, for example 94 for a Date parameter. It returns
  // nothing when the target takes Null, as Variant does in the tests.
  if (is_null_identifier(*value) && target &&
      (parameter.array || !resolve_user_type_module(project, m, *target))) {
    if (std::optional<int> error =
            null_coercion_error(project, m, parameter.array, *target, context.excel_host)) {
      report(diagnostics, "VBA2131", Severity::Warning,
             "Default Null for Optional parameter " + quoted(parameter.name) + " in " +
                 quoted(owner_name) + " can raise runtime error " + std::to_string(*error) +
                 " when the argument is omitted",
             source, parameter.span);
      return;
    }
  }
  // A Nothing default, or a target of unknown type, ends the checks here, before any type is
  // inferred.
  if (is_nothing_literal(*value) || !target) return;
  // This also runs for array targets: a Byte() default of "abc" is reported here, while "12" goes
  // on to the array check and passes.
  if (string_literal_raises_error_13(*value, *target)) {
    report(diagnostics, "VBA2135", Severity::Warning,
           "Optional default string for " + quoted(parameter.name) + " in " + quoted(owner_name) +
               " can raise runtime error 13 during Let-coercion when omitted",
           source, parameter.span);
    return;
  }
  const std::string target_key = identifier_key(*target);
  // An As Any target accepts every default.
  if (target_key == "any") return;

  // The default value's own type: inferred in the owning procedure, or
  // read from the literal for a Declare or an Event.
  std::optional<TypeText> value_type;
  // Inside a procedure the value is typed by full inference. A Declare or Event has no procedure,
  // so only a literal or True/False/Empty gets a type, and anything else ends the check on the
  // next line.
  if (context.procedure != nullptr) {
    value_type = infer_expression_type(TypeScope{project, m, *context.procedure}, *value,
                                       context.excel_host);
  } else {
    value_type = literal_default_type(*value);
  }
  if (!value_type) return;
  const std::string value_key = identifier_key(*value_type);

  // A Byte array rejects only the numeric, Date and Boolean types listed, so a String default may
  // fill it. Any other array rejects every known or user type except Variant, host-dependent and
  // array<…> types. For example, Optional a() As Long = 5 infers Integer, a known type, and gets
  // VBA2130.
  if (parameter.array) {
    bool mismatch = false;
    if (target_key == "byte") {
      mismatch = is_one_of(value_key, {"byte", "long", "date", "single", "double", "integer",
                                       "boolean", "longlong", "currency"});
    } else if (value_key != "variant" && !value_key.starts_with("host-dependent") &&
               !value_key.starts_with("array<")) {
      mismatch = declared_type_is_known(project, m, *value_type, context.excel_host) ||
                 resolve_user_type_module(project, m, *value_type).has_value();
    }
    if (mismatch) {
      report(diagnostics, "VBA2130", Severity::Error,
             "Optional default value of type " + *value_type +
                 " cannot be Let-coerced to array parameter " + quoted(parameter.name),
             source, parameter.span);
    }
    return;
  }
  // A UDT target has already received VBA2059 from check_optional_defaults, so no coercion check
  // is added.
  if (resolve_user_type_module(project, m, *target)) return;
  // For a non-object target only a LongLong value is reported, and only when the target is not
  // LongPtr, Variant or LongLong. For example, a Const BIG As LongLong default for an As Integer
  // parameter gives VBA2086.
  if (!is_object_type_name(project, *target, context.excel_host)) {
    if (value_key == "longlong" && !is_one_of(target_key, {"longptr", "variant", "longlong"})) {
      report(diagnostics, "VBA2086", Severity::Error,
             "Optional default value for " + quoted(parameter.name) +
                 " has type LongLong, which cannot be implicitly Let-coerced to " + *target,
             source, parameter.span);
    }
    return;
  }
  // An object target rejects a value whose type is known to be non-object, such as 5 (Integer) or
  // True (Boolean); values of any other class pass.
  if (declared_type_object_class(project, m, *value_type, context.excel_host) ==
      TypeObjectClass::non_object) {
    report(diagnostics, "VBA2129", Severity::Error,
           "Optional default value of type " + *value_type +
               " cannot be Let-coerced to object parameter " + quoted(parameter.name) +
               " of type " + *target,
           source, parameter.span);
  }
}

// The answer for exactly one declaration found, undecided for two or more.
template <class Refs>
std::optional<Constantness> single_answer(const ProjectIndex& project, const Refs& refs) {
  // No declaration: nullopt tells the caller to go on to its next rule instead of deciding.
  if (refs.empty()) return std::nullopt;
  if (refs.size() > 1) return Constantness::undecided;
  const DeclarationRef ref = refs.front();
  return constantness_of(project.modules[ref.module].declarations[ref.declaration]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Name look-ups
// ---------------------------------------------------------------------------

std::vector<DeclarationRef> public_value_declarations_named(const ProjectIndex& project,
                                                            size_t module_index,
                                                            std::string_view name) {
  // Collects the declarations of module_index that another module can see by bare name. Variables,
  // Statics, Globals and Consts count only when they are Public or Global in a standard module.
  // Enum members count whenever their Enum is a Public Enum of the same module, even in a class.
  std::vector<DeclarationRef> found;
  const Module& module = project.modules[module_index];
  const bool standard = is_standard_module(module);
  for (size_t d : declarations_with_key(project, module_index, identifier_key(name))) {
    const Declaration& declaration = module.declarations[d];
    const std::string_view kind = declaration.kind;
    bool visible = false;
    if (is_one_of(kind, {DeclarationKind::kGlobal, DeclarationKind::kStatic,
                         DeclarationKind::kConstant, DeclarationKind::kVariable})) {
      visible = standard && is_public_or_global(declaration.visibility);
    } else if (kind == DeclarationKind::kEnumMember && declaration.type) {
      visible = has_public_enum(project, module_index, identifier_key(*declaration.type));
    }
    if (visible) found.push_back(DeclarationRef{module_index, d});
  }
  return found;
}

std::vector<DeclarationRef> visible_enum_members_named(const ParameterCheckContext& context,
                                                       std::string_view enum_name,
                                                       std::string_view member_name) {
  const ProjectIndex& project = context.project;
  const std::string enum_key = identifier_key(enum_name);
  const std::string member_key = identifier_key(member_name);
  std::vector<DeclarationRef> found;
  // Only modules that declare the member's key are searched. A module other than the current one
  // counts only if it has a Public Enum named enum_name, so a Private Enum is visible to its own
  // module (Own.Mine) but not to others (Hidden.Secret).
  for (size_t m : index_lookup(project.modules_by_declared_unicode_key, member_key)) {
    if (m != context.module_index && !has_public_enum(project, m, enum_key)) continue;
    const Module& module = project.modules[m];
    for (size_t d : declarations_with_key(project, m, member_key)) {
      const Declaration& declaration = module.declarations[d];
      if (declaration.kind == DeclarationKind::kEnumMember && declaration.type &&
          identifier_key(*declaration.type) == enum_key) {
        found.push_back(DeclarationRef{m, d});
      }
    }
  }
  return found;
}

bool has_procedure_named(const ProjectIndex& project, size_t module_index, std::string_view name) {
  return !procedures_with_key(project, module_index, identifier_key(name)).empty();
}

bool has_variable_declaration_named(const ProjectIndex& project, size_t module_index,
                                    std::string_view name) {
  const Module& module = project.modules[module_index];
  for (size_t d : declarations_with_key(project, module_index, identifier_key(name))) {
    // A Declare counts here along with variables, so a Declare's name used as a default is
    // not_constant; Consts and Enum members are left out.
    if (is_one_of(module.declarations[d].kind,
                  {DeclarationKind::kGlobal, DeclarationKind::kStatic, DeclarationKind::kVariable,
                   DeclarationKind::kWithEvents, DeclarationKind::kExternalDeclare})) {
      return true;
    }
  }
  return false;
}

Constantness module_declaration_constantness(const ProjectIndex& project, size_t module_index,
                                             std::string_view name, bool public_only) {
  // Considers only value declarations, and only Public or Global ones when public_only is set. Two
  // or more matches (such as a name declared twice) and no match both give undecided, which leaves
  // the caller to try its next rule.
  const Module& module = project.modules[module_index];
  const Declaration* found = nullptr;
  for (size_t d : declarations_with_key(project, module_index, identifier_key(name))) {
    const Declaration& declaration = module.declarations[d];
    if (!is_value_declaration_kind(declaration.kind)) continue;
    if (public_only && !is_public_or_global(declaration.visibility)) continue;
    if (found != nullptr) return Constantness::undecided;
    found = &declaration;
  }
  return found != nullptr ? constantness_of(*found) : Constantness::undecided;
}

Constantness identifier_constantness(const ParameterCheckContext& context, std::string_view name) {
  // Tries rules in order and returns at the first decisive one: the keywords Nothing, False,
  // Empty, True and Null; the checked owner's parameters; the current module's value declarations;
  // its procedures; the visible values of other modules; their Public procedures; Excel constants
  // on an Excel host; the current module's variables and Declares. Otherwise the answer is
  // undecided.
  const ProjectIndex& project = context.project;
  const size_t current = context.module_index;
  const std::string key = identifier_key(name);
  if (is_one_of(key, {"nothing", "false", "empty", "true", "null"})) return Constantness::constant;
  // A parameter named in another parameter's default (n = m) is never constant, even when m comes
  // later in the list.
  for (const Parameter& parameter : context.parameters) {
    if (identifier_key(parameter.name) == key) return Constantness::not_constant;
  }
  if (Constantness own = module_declaration_constantness(project, current, name, false);
      own != Constantness::undecided) {
    return own;
  }
  if (has_procedure_named(project, current, name)) return Constantness::not_constant;

  // The modules that declare the key, in module order, stand for a walk
  // over every other module.
  const Positions& declaring = index_lookup(project.modules_by_declared_unicode_key, key);
  std::vector<DeclarationRef> visible;
  for (size_t m : declaring) {
    if (m == current) continue;
    std::vector<DeclarationRef> named = public_value_declarations_named(project, m, name);
    visible.insert(visible.end(), named.begin(), named.end());
    // Two visible declarations already make the answer undecided, so the walk stops early.
    if (visible.size() > 1) break;
  }
  // Exactly one visible declaration decides. SHARED, a Public Const in two modules, is undecided.
  if (std::optional<Constantness> answer = single_answer(project, visible)) return *answer;
  for (size_t m : declaring) {
    if (m == current) continue;
    for (size_t p : procedures_with_key(project, m, key)) {
      if (is_public_or_global(project.modules[m].procedures[p].visibility)) {
        return Constantness::not_constant;
      }
    }
  }
  // Excel's constants rank below every project declaration, so a project name of the same spelling
  // takes precedence over them.
  if (context.excel_host && is_excel_constant_name(name)) return Constantness::constant;
  // Reached when the own-module look-up was undecided, as for a variable declared twice or for a
  // Declare; such a name is not_constant.
  if (has_variable_declaration_named(project, current, name)) return Constantness::not_constant;
  return Constantness::undecided;
}

Constantness member_access_constantness(const ParameterCheckContext& context,
                                        std::string_view qualifier, std::string_view member) {
  const ProjectIndex& project = context.project;
  const size_t current = context.module_index;
  // The qualifier is read first as a module name and then as an Enum name.
  const Positions& named = modules_named(project, qualifier);
  // Only a uniquely named standard module is taken as a module qualifier; a class name such as
  // Widget goes to the Enum branch.
  if (named.size() == 1 && is_standard_module(project.modules[named.front()])) {
    const size_t m = named.front();
    const bool here = m == current;
    // From another module only Public or Global declarations count, so Module1.SECRET, a Private
    // Const, falls through to the loops below.
    if (Constantness answer = module_declaration_constantness(project, m, member, !here);
        answer != Constantness::undecided) {
      return answer;
    }
    const Module& module = project.modules[m];
    const std::string key = identifier_key(member);
    for (size_t p : procedures_with_key(project, m, key)) {
      if (here || is_public_or_global(module.procedures[p].visibility)) {
        return Constantness::not_constant;
      }
    }
    // Any remaining declaration of the key visible from here makes the member not_constant. A
    // Private member of another module matches none of these loops and stays undecided.
    for (size_t d : declarations_with_key(project, m, key)) {
      if (here || is_public_or_global(module.declarations[d].visibility)) {
        return Constantness::not_constant;
      }
    }
    return Constantness::undecided;
  }
  // Not a module qualifier: exactly one visible member of an Enum of that name is constant
  // (Size.Small), and several make the answer undecided.
  const std::vector<DeclarationRef> members =
      visible_enum_members_named(context, qualifier, member);
  if (members.size() == 1) return Constantness::constant;
  if (members.size() > 1) return Constantness::undecided;
  // An Enum of that name without such a member.
  for (const DeclarationRef& ref :
       index_lookup(project.type_declarations_by_unicode_key, identifier_key(qualifier))) {
    const Declaration& declaration = project.modules[ref.module].declarations[ref.declaration];
    if (declaration.kind != DeclarationKind::kEnum) continue;
    // The Enum must be visible from here, as Size is for Size.Large; otherwise the search goes on.
    if (ref.module == current || is_public_or_global(declaration.visibility)) {
      return Constantness::not_constant;
    }
  }
  // Last, a qualifier the project resolves as a name (p.Member) makes the access not_constant,
  // while an unknown qualifier (Unknown.Member) stays undecided.
  return identifier_constantness(context, qualifier) == Constantness::undecided
             ? Constantness::undecided
             : Constantness::not_constant;
}

namespace {

// The first name of a chain of names joined by "."; null for anything else.
const Identifier* dotted_name_head(const Expression& expression) {
  const Expression* e = &expression;
  while (const auto* member = e->get_if<Member>()) {
    // A ! access anywhere in the chain means there is no dotted name.
    if (member->is_bang) return nullptr;
    e = member->object.get();
  }
  return e->get_if<Identifier>();
}

// No module, Enum, user type or value of the project has the name.
bool names_nothing_of_the_project(const ParameterCheckContext& context, std::string_view name) {
  const ProjectIndex& project = context.project;
  return modules_named(project, name).empty() &&
         index_lookup(project.type_declarations_by_unicode_key, identifier_key(name)).empty() &&
         identifier_constantness(context, name) == Constantness::undecided;
}

}  // namespace

Constantness is_constant_default(const ParameterCheckContext& context,
                                 const Expression& expression, unsigned depth) {
  // Each nesting level adds 1 to depth, and at kMaxDefaultLevel (64) the answer is undecided. With
  // 63 parentheses around a name, the name is read at depth 63 and still decided; one more pair
  // makes it undecided.
  if (depth >= kMaxDefaultLevel) return Constantness::undecided;
  if (const auto* n = expression.get_if<Identifier>()) {
    return identifier_constantness(context, n->name);
  }
  if (expression.is<Literal>()) return Constantness::constant;
  if (const auto* n = expression.get_if<Parenthesized>()) {
    return is_constant_default(context, *n->inner, depth + 1);
  }
  if (const auto* n = expression.get_if<Prefix>()) {
    // Unary minus, plus and Not keep their operand's constantness; any other prefix operator is
    // not_constant.
    const std::string key = identifier_key(n->op);
    if (key == "-" || key == "+" || key == "not") {
      return is_constant_default(context, *n->operand, depth + 1);
    }
    return Constantness::not_constant;
  }
  if (const auto* n = expression.get_if<Infix>()) {
    // Is compares object references, so it is never constant.
    if (identifier_key(n->op) == "is") return Constantness::not_constant;
    // Both sides are always evaluated. not_constant outranks undecided, which outranks constant: 1
    // + vbCrLf is undecided, and vbCrLf & p is not_constant.
    const Constantness left = is_constant_default(context, *n->left, depth + 1);
    const Constantness right = is_constant_default(context, *n->right, depth + 1);
    if (left == Constantness::not_constant || right == Constantness::not_constant) {
      return Constantness::not_constant;
    }
    if (left == Constantness::undecided || right == Constantness::undecided) {
      return Constantness::undecided;
    }
    return Constantness::constant;
  }
  if (const auto* n = expression.get_if<Member>()) {
    if (n->is_bang) return Constantness::not_constant;
    // A single qualifier, as in Color.Red, goes to member_access_constantness.
    if (const auto* object = n->object->get_if<Identifier>()) {
      return member_access_constantness(context, object->name, n->name);
    }
    // A longer dotted name ('VBA.VbMsgBoxStyle.vbOKOnly') whose first part the
    // project does not declare names something of a referenced library.
    const Identifier* first = dotted_name_head(*n->object);
    if (first && names_nothing_of_the_project(context, first->name)) {
      return Constantness::undecided;
    }
    // A chain whose first part the project does name, such as p.Member.Deeper or Other.Size.Small,
    // is not_constant.
    return Constantness::not_constant;
  }
  // A placeholder is undecided, so it raises no error.
  if (expression.is<Placeholder>()) return Constantness::undecided;
  return Constantness::not_constant;  // a call, a named argument, a type test
}

// ---------------------------------------------------------------------------
// The checks
// ---------------------------------------------------------------------------

void check_parameter_list(std::string_view owner_name, std::span<const Parameter> parameters,
                          std::string_view source_name, bool setter, bool result_variable,
                          std::vector<Diagnostic>& diagnostics) {
  const size_t n = parameters.size();
  // The index a ParamArray must have: the last one for most lists, or the one before last for a
  // setter, whose last parameter is the value. A setter with 3 parameters expects it at 1; an
  // empty list, or a setter with one parameter, uses 0.
  const size_t param_array_position = setter ? (n < 2 ? 0 : n - 2) : (n == 0 ? 0 : n - 1);
  const std::string owner_key = identifier_key(owner_name);
  std::unordered_set<std::string> keys;
  bool after_optional = false;
  for (size_t i = 0; i < n; ++i) {
    const Parameter& p = parameters[i];
    const std::string key = identifier_key(p.name);
    // Keys come from identifier_key, so a and A clash, and the tests show that a% and a& clash
    // too.
    if (!keys.insert(key).second) {
      report(diagnostics, "VBA2050", Severity::Error,
             "signature " + quoted(owner_name) + " declares parameter " + quoted(p.name) +
                 " more than once",
             source_name, p.span);
    }
    // When result_variable is true the owner's name is also a local, so a parameter with the same
    // key clashes with it.
    if (result_variable && key == owner_key) {
      report(diagnostics, "VBA2140", Severity::Error,
             "parameter " + quoted(p.name) + " conflicts with the result variable of function " +
                 quoted(owner_name),
             source_name, p.span);
    }
    // The setter's value parameter still gets the duplicate and result checks above but is exempt
    // from the order and ParamArray rules, so Property Let Value(Optional i, v) is accepted.
    if (setter && i + 1 == n) continue;  // the value parameter
    // A ParamArray may follow Optionals; a required parameter after one is reported and skips the
    // remaining checks.
    if (after_optional && !p.optional && !p.param_array) {
      report(diagnostics, "VBA2051", Severity::Error,
             "required parameter " + quoted(p.name) + " follows an Optional parameter in " +
                 quoted(owner_name),
             source_name, p.span);
      continue;
    }
    // Once set, the flag stays set for the rest of the list.
    after_optional = after_optional || p.optional;
    if (!p.param_array) continue;
    if (!p.array) {
      report(diagnostics, "VBA2055", Severity::Error,
             "ParamArray " + quoted(p.name) + " must be declared as an array", source_name,
             p.span);
    }
    if (i != param_array_position) {
      report(diagnostics, "VBA2052", Severity::Error,
             "ParamArray " + quoted(p.name) + " must be the final parameter of " +
                 quoted(owner_name),
             source_name, p.span);
    }
    if (p.optional || p.passing_explicit) {
      report(diagnostics, "VBA2053", Severity::Error,
             "ParamArray " + quoted(p.name) + " cannot be combined with Optional, ByVal, or ByRef",
             source_name, p.span);
    }
    if (p.type && !ascii_iequals(*p.type, "variant")) {
      report(diagnostics, "VBA2054", Severity::Error,
             "ParamArray " + quoted(p.name) + " must have Variant element type", source_name,
             p.span);
    }
  }
}

void check_optional_defaults(const ParameterCheckContext& context, std::string_view owner_name,
                             std::vector<Diagnostic>& diagnostics) {
  const ProjectIndex& project = context.project;
  const Module& module = context.module();
  for (const Parameter& parameter : context.parameters) {
    if (!parameter.optional) continue;
    // Optional arrays are exempt from the UDT rule. A UDT-typed parameter is reported, and its
    // default is still checked below.
    if (!parameter.array) {
      const DeclaredType type =
          parameter_declared_type(project.enums, context.module_index, module, parameter);
      if (type && resolve_user_type_module(project, context.module_index, *type)) {
        report(diagnostics, "VBA2059", Severity::Error,
               "Optional parameter " + quoted(parameter.name) + " in " + quoted(owner_name) +
                   " cannot have a UDT declared type",
               module.source_name, parameter.span);
      }
    }
    if (parameter.default_value) check_default_value(context, owner_name, parameter, diagnostics);
  }
}

void check_deftype_optional_parameters(const Module& module, std::string_view owner_name,
                                       std::span<const Parameter> parameters,
                                       std::string_view source_name,
                                       std::vector<Diagnostic>& diagnostics) {
  for (const Parameter& p : parameters) {
    // Only an Optional parameter with no default, no ParamArray and no As clause is checked; a
    // type suffix such as n% also gives it a type.
    if (!p.optional || p.default_value || p.param_array || p.type) continue;
    if (suffix_type(p.name)) continue;
    const DeclaredType rule = deftype_type_for_name(module.implicit_type_rules, p.name);
    // No DefType rule, or a DefVar rule, leaves the parameter Variant, which needs no default.
    if (!rule || ascii_iequals(*rule, "variant")) continue;
    report(diagnostics, "VBA2083", Severity::Error,
           "Optional parameter " + quoted(p.name) + " in " + quoted(owner_name) +
               " has implicit type " + *rule + "; this DefType parameter requires a default value",
           source_name, p.span);
  }
}
