// The static type of expressions: literals, names, operators, members of
// modules, user types and Enums, default members, calls (procedures, arrays,
// built-in functions, IIf, CallByName), and the member and module lookups
// that object expressions need.
//
// The member lookups and the inference call each other: typing 'o.m' asks
// the type of `o` for the array shape, the declared type and the module
// member of `m`, and each of those again for the object below `o`. One
// Inference keeps the answers of one top-level call per expression node, so
// a chain of members or operators is typed in time linear in its length. The
// memo dies with the call, or with the caller's InferenceMemo that several
// calls on one statement share; no address outlives the tree it points into.

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "types/typecheck.h"

namespace {

// kVariant is the answer when no rule decides. kHostVariant is returned where a member or call
// could not be resolved from the project's own modules, and callers can tell the two apart by
// their text.
constexpr std::string_view kVariant = "Variant";
constexpr std::string_view kHostVariant = "host-dependent Variant";

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// These are the kinds that hold a variable. Constants and Enum members are admitted separately by
// the callers that accept them.
bool is_value_declaration_kind(std::string_view kind) {
  return is_one_of(kind, {DeclarationKind::kGlobal, DeclarationKind::kStatic,
                          DeclarationKind::kVariable, DeclarationKind::kWithEvents});
}

// For example, array_of("Long") gives "Array<Long>".
TypeText array_of(std::string_view element) {
  return "Array<" + std::string(element) + ">";
}

bool is_named_argument(const ExpressionPtr& argument) { return argument->is<NamedArgument>(); }

// The node whose type stands for an expression: parentheses and the name of
// a named argument looked through.
const Expression& typed_node(const Expression& expression) {
  return unwrap_argument_value(expression);
}

// The operand an operator node types through a recursive inference: the left
// side of a binary operator, the operand of a unary one (not of New and
// AddressOf, which type none); null for other nodes.
const Expression* operand_below(const Expression& e) {
  // Only the left side is followed, so prime_operands walks chains that nest leftward. For
  // example, in (s & t) & u the walk goes from the top to s & t, then to s.
  if (const Infix* infix = e.get_if<Infix>()) return &typed_node(*infix->left);
  if (const Prefix* prefix = e.get_if<Prefix>()) {
    // prefix_type returns a type for New and AddressOf without inferring their operand, so such an
    // operand is never a link in an operator chain.
    if (ascii_iequals(prefix->op, "new") || ascii_iequals(prefix->op, "addressof")) return nullptr;
    return &typed_node(*prefix->operand);
  }
  return nullptr;
}

// The object whose object type a member access or a call of a dot member
// asks; null for other nodes.
const Expression* object_below(const Expression& e) {
  if (const Member* member = e.get_if<Member>()) return &without_parentheses(*member->object);
  if (const Call* call = e.get_if<Call>()) {
    const Member* dot = call->callee->get_if<Member>();
    // A call through 'x!name' has no dot member whose object is typed, so it ends the chain.
    if (dot && !dot->is_bang) return &without_parentheses(*dot->object);
  }
  return nullptr;
}

bool is_operator_node(const Expression& e) { return e.is<Infix>() || e.is<Prefix>(); }
bool is_member_or_call(const Expression& e) { return e.is<Member>() || e.is<Call>(); }

// The type of a member procedure in the module that holds it: its As text
// (an Enum read as Long in that module), else the name's implicit type.
DeclaredType procedure_result_type(const ProjectIndex& project, size_t module_index,
                                   const Procedure& procedure) {
  if (procedure.return_type) {
    return normalize_enum_type(project.enums, module_index, *procedure.return_type);
  }
  return implicit_name_type(project.modules[module_index], procedure.name);
}

// A procedure of a module is reachable from the current module unless it is
// Private elsewhere; a declaration unless it is not Public or Global
// elsewhere.
bool procedure_reachable(const TypeScope& scope, size_t module_index,
                         const Procedure& procedure) {
  // Only the visibility text "private" hides a procedure from other modules, so a procedure whose
  // visibility is empty or any other text is reachable everywhere.
  return module_index == scope.module_index || !ascii_iequals(procedure.visibility, "private");
}
bool declaration_reachable(const TypeScope& scope, size_t module_index,
                           const Declaration& declaration) {
  return module_index == scope.module_index || is_public_or_global(declaration.visibility);
}

// The built-in functions that type a call of an undeclared name.
std::optional<std::string_view> builtin_function_type(std::string_view key) {
  struct Entry {
    std::string_view key;
    std::string_view type;
  };
  // The keys are lowercase because callers pass folded keys. call_type consults this table only
  // for names the scope does not declare, so a user's own Len shadows the built-in one.
  static constexpr Entry kBuiltins[] = {
      {"len", "Long"},         {"clng", "Long"},         {"lenb", "Long"},
      {"instr", "Long"},       {"ubound", "Long"},       {"lbound", "Long"},
      {"instrrev", "Long"},    {"cint", "Integer"},      {"vartype", "Integer"},
      {"cbyte", "Byte"},       {"csng", "Single"},       {"cdbl", "Double"},
      {"ccur", "Currency"},    {"cdate", "Date"},        {"mid", "String"},
      {"cstr", "String"},      {"trim", "String"},       {"left", "String"},
      {"lcase", "String"},     {"ucase", "String"},      {"ltrim", "String"},
      {"rtrim", "String"},     {"right", "String"},      {"replace", "String"},
      {"typename", "String"},  {"cbool", "Boolean"},     {"isnull", "Boolean"},
      {"isdate", "Boolean"},   {"isempty", "Boolean"},   {"iserror", "Boolean"},
      {"isarray", "Boolean"},  {"isobject", "Boolean"},  {"ismissing", "Boolean"},
      {"isnumeric", "Boolean"}, {"iif", "Variant"},      {"cdec", "Variant"},
      {"cvar", "Variant"},     {"cverr", "Variant"},     {"msgbox", "Variant"},
      {"inputbox", "Variant"}, {"callbyname", "Variant"},
  };
  for (const Entry& entry : kBuiltins) {
    if (entry.key == key) return entry.type;
  }
  return std::nullopt;
}

// The call type of CallByName's third argument: vbMethod 1, vbGet 2, vbLet 4,
// vbSet 8, or a decimal integer literal's value.
std::optional<int64_t> callbyname_call_type(const Expression& argument) {
  if (const Identifier* name = argument.get_if<Identifier>()) {
    const std::string key = ascii_identifier_key(name->name);
    // The constants are matched by their folded name, so VBGET works too. Any other identifier
    // gives nullopt, even a constant that holds a number.
    if (key == "vbmethod") return 1;
    if (key == "vbget") return 2;
    if (key == "vblet") return 4;
    if (key == "vbset") return 8;
    return std::nullopt;
  }
  const Literal* literal = argument.get_if<Literal>();
  if (!literal || literal->kind != LiteralKind::Number) return std::nullopt;
  std::string_view text = literal->text;
  // A leading '+' is dropped because from_chars rejects it. A '-' is kept for from_chars and
  // skipped only for the digit check, so "-3" gives -3, while "1.5", "&H2" and "1e3" give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports an error for values outside int64_t, and those give nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool kind_fits_call_type(std::string_view kind, int64_t call_type) {
  switch (call_type) {
    // vbMethod accepts both Function and Sub. Every other value fits no kind, so
    // callbyname_member_procedures finds nothing for it.
    case 1: return ascii_iequals(kind, "function") || ascii_iequals(kind, "sub");
    case 2: return ascii_iequals(kind, "property get");
    case 4: return ascii_iequals(kind, "property let");
    case 8: return ascii_iequals(kind, "property set");
    default: return false;
  }
}

// One top-level inference or lookup, with its memo of typed nodes.
struct Inference {
  const TypeScope& scope;
  const ProjectIndex& project;
  InferenceMemo own;  // unused when the caller shares a memo
  // Keyed by node; [0] without and [1] with the Excel host.
  std::unordered_map<const Expression*, TypeText> (&types)[2];
  // Shared by both hosts, because object_type always infers calls with the Excel host off.
  std::unordered_map<const Expression*, std::optional<TypeText>>& object_types;

  // own is declared before types and object_types, so it is constructed first, and binding
  // references to its maps is valid.
  explicit Inference(const TypeScope& s)
      : scope(s), project(s.project), types(own.types), object_types(own.object_types) {}
  // Each call still gets its own empty own memo; only the shared memo is written.
  Inference(const TypeScope& s, InferenceMemo& memo)
      : scope(s), project(s.project), types(memo.types), object_types(memo.object_types) {}

  const ModuleNames& names_of(size_t module_index) const { return project.names[module_index]; }
  const Module& module_at(size_t module_index) const { return project.modules[module_index]; }

  // -- Modules and members ---------------------------------------------------

  std::optional<ModuleReference> module_reference(const Expression& expression) {
    if (const Identifier* name = expression.get_if<Identifier>()) {
      // The second field is true exactly when the reference names the current module.
      if (ascii_iequals(name->name, "me")) return ModuleReference{scope.module_index, true};
      const Positions& named = index_lookup(project.modules_by_key,
                                               ascii_identifier_key_view(name->name));
      // A predeclared object module wins over a standard module of the same name. Within each
      // group, the first match by position is taken.
      for (size_t m : named) {
        const Module& module = module_at(m);
        if (module.predeclared_id == kAttributeTrue && is_object_module_kind(module.kind)) {
          return ModuleReference{m, m == scope.module_index};
        }
      }
      for (size_t m : named) {
        if (is_standard_module(module_at(m))) return ModuleReference{m, m == scope.module_index};
      }
    }
    // A name that matches no module, like any other expression, is resolved through its object
    // type. The first class-like module with the stripped type name is used, with the second field
    // false even when that module is the current one.
    const std::optional<TypeText> type = object_type(expression);
    if (!type) return std::nullopt;
    const Positions& classes =
        class_like_modules_named(project, ascii_identifier_key_view(stripped_type_name(*type)));
    if (classes.empty()) return std::nullopt;
    return ModuleReference{classes.front(), false};
  }

  // Long chains ('a.b.c...', 's & t & u ...') are typed from their far end
  // first, so that typing each link finds the link below it in the memo and
  // the recursion stays shallow however long the chain is. Typing a node
  // early gives the same answer as typing it when asked.
  void prime_objects(const Expression& top) {
    // The walk stops at the first node that is not a member or call, or that is already in the
    // memo. For 'a.b.c.d' the chain is [a.b.c, a.b], and a.b is typed before a.b.c.
    std::vector<const Expression*> chain;
    for (const Expression* e = object_below(top);
         e && is_member_or_call(*e) && !object_types.contains(e); e = object_below(*e)) {
      chain.push_back(e);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) object_type(**it);
  }
  void prime_operands(const Expression& top, bool excel_host) {
    // Only the memo for this host is checked, because the same node may already be typed for the
    // other host.
    const std::unordered_map<const Expression*, TypeText>& memo = types[excel_host ? 1 : 0];
    std::vector<const Expression*> chain;
    for (const Expression* e = operand_below(top);
         e && is_operator_node(*e) && !memo.contains(e); e = operand_below(*e)) {
      chain.push_back(e);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) infer(**it, excel_host);
  }

  std::optional<TypeText> object_type(const Expression& expression) {
    // Parentheses are stripped first, so (o) and o share one memo entry.
    const Expression& e = without_parentheses(expression);
    if (auto hit = object_types.find(&e); hit != object_types.end()) return hit->second;
    prime_objects(e);
    std::optional<TypeText> type;
    if (const Identifier* name = e.get_if<Identifier>()) {
      type = name_type_in_scope(scope, name->name);
    } else if (const Prefix* prefix = e.get_if<Prefix>()) {
      const Identifier* operand = prefix->operand->get_if<Identifier>();
      // 'New X' gives X. New applied to anything other than a plain name gives no object type.
      if (ascii_iequals(prefix->op, "new") && operand) type = operand->name;
    } else if (const Member* member = e.get_if<Member>()) {
      // A bang access 'x!name' gives no object type.
      if (!member->is_bang) {
        type = member_declared(*member->object, member->name);
        // Otherwise a function of the referenced module that can be called without arguments
        // supplies the type.
        if (!type) type = module_member(*member->object, member->name, true);
      }
    } else if (e.is<Call>()) {
      type = infer(e, false);
    }
    // A missing type is stored as well, so a failed lookup is not repeated within this call.
    object_types.emplace(&e, type);
    return type;
  }

  std::optional<MemberField> member_field(const Expression& object, std::string_view member) {
    const std::optional<TypeText> type = object_type(object);
    if (!type) return std::nullopt;
    // The type must name a UDT that resolves to one module: the current module's own, else exactly
    // one standard module's.
    const std::optional<size_t> m = resolve_user_type_module(project, scope.module_index, *type);
    if (!m) return std::nullopt;
    const Module& module = module_at(*m);
    const ModuleNames& names = names_of(*m);
    const Declaration* user_type = nullptr;
    // The first UserType declaration with that key is used; other kinds that share the name are
    // skipped.
    for (size_t d : index_lookup(names.declarations_by_key, ascii_identifier_key_view(*type))) {
      if (module.declarations[d].kind == DeclarationKind::kUserType) {
        user_type = &module.declarations[d];
        break;
      }
    }
    if (!user_type) return std::nullopt;
    // A UDT declared in another module is reachable only when it is Public or Global.
    if (*m != scope.module_index && !is_public_or_global(user_type->visibility)) {
      return std::nullopt;
    }
    const FoldedName type_key = ascii_identifier_key_view(user_type->name);
    const Declaration* field = nullptr;
    for (size_t d : index_lookup(names.declarations_by_key, ascii_identifier_key_view(member))) {
      const Declaration& declaration = module.declarations[d];
      // A field is matched by the Field kind together with a visibility text equal to the UDT's
      // name key, which is how fields are tied to their owning type here.
      if (declaration.kind != DeclarationKind::kField ||
          !ascii_identifier_key_equals(declaration.visibility, type_key)) {
        continue;
      }
      // Two fields of the same name in one type make the access ambiguous.
      if (field) return std::nullopt;
      field = &declaration;
    }
    if (!field) return std::nullopt;
    return MemberField{*m, field};
  }

  // 'Enum.Member' and 'Module.Member' where the member is an Enum member.
  bool is_enum_member_access(const Expression& object, std::string_view member) {
    const Identifier* name = object.get_if<Identifier>();
    if (!name) return false;
    const FoldedName object_key = ascii_identifier_key_view(name->name);
    const FoldedName member_key = ascii_identifier_key_view(member);
    const Positions& named = index_lookup(project.modules_by_key, object_key);
    auto count_members = [&](size_t m, auto in_enum) {
      const Module& module = module_at(m);
      const ModuleNames& names = names_of(m);
      size_t count = 0;
      for (size_t d : index_lookup(names.declarations_by_key, member_key)) {
        if (module.declarations[d].kind != DeclarationKind::kEnumMember) continue;
        const size_t enclosing = names.enclosing_enum[d];
        if (enclosing != kNoEnum && in_enum(module.declarations[enclosing], enclosing)) ++count;
      }
      return count;
    };
    // When the object names exactly one module, the member must be exactly one Enum member of that
    // module, and its Enum must be reachable: declared in the current module, or Public or Global.
    if (named.size() == 1) {
      const size_t m = named.front();
      return count_members(m, [&](const Declaration& enumeration, size_t) {
               return m == scope.module_index || is_public_or_global(enumeration.visibility);
             }) == 1;
    }
    // When several modules share the name, the access is ambiguous. When none has it, the name
    // must be exactly one reachable Enum project-wide, and the member must occur exactly once
    // inside that Enum. For example, with a single Public Enum Tint, 'Tint.Red' qualifies.
    if (!named.empty()) return false;
    std::optional<DeclarationRef> found;
    for (const DeclarationRef& ref : index_lookup(project.enums_by_key, object_key)) {
      const Declaration& enumeration = module_at(ref.module).declarations[ref.declaration];
      if (ref.module != scope.module_index && !is_public_or_global(enumeration.visibility)) {
        continue;
      }
      if (found) return false;
      found = ref;
    }
    if (!found) return false;
    return count_members(found->module, [&](const Declaration&, size_t enclosing) {
             return enclosing == found->declaration;
           }) == 1;
  }

  std::optional<TypeText> member_declared(const Expression& object, std::string_view member) {
    if (is_enum_member_access(object, member)) return TypeText("Long");
    // An array field reads as Array<T>, for example Array<Single>.
    if (std::optional<MemberField> field = member_field(object, member)) {
      DeclaredType type = declaration_type_text(project, field->module_index, *field->field);
      if (type && field->field->array) return array_of(*type);
      return type;
    }
    const std::optional<ModuleReference> reference = module_reference(object);
    if (!reference) return std::nullopt;
    const size_t m = reference->module_index;
    const Module& module = module_at(m);
    const ModuleNames& names = names_of(m);
    // The first reachable variable, constant or Enum member decides, even when its type text is
    // absent; later declarations of the same name are not tried.
    for (size_t d : index_lookup(names.declarations_by_key, ascii_identifier_key_view(member))) {
      const Declaration& declaration = module.declarations[d];
      const bool enum_member = declaration.kind == DeclarationKind::kEnumMember;
      if (!is_value_declaration_kind(declaration.kind) &&
          declaration.kind != DeclarationKind::kConstant && !enum_member) {
        continue;
      }
      if (!declaration_reachable(scope, m, declaration)) continue;
      // An Enum member of another module also needs a Public parent Enum.
      if (enum_member && m != scope.module_index && !names.public_parent_enum[d]) continue;
      DeclaredType type = declaration_type_text(project, m, declaration);
      if (type && declaration.array) return array_of(*type);
      return type;
    }
    return std::nullopt;
  }

  // The type of 'object.member' called with `arguments` (none for a bare
  // member access).
  std::optional<TypeText> module_member(const Expression& object, std::string_view member,
                                        bool callable_without_arguments,
                                        std::span<const ExpressionPtr> arguments = {}) {
    const std::optional<ModuleReference> reference = module_reference(object);
    if (!reference) return std::nullopt;
    const size_t m = reference->module_index;
    const Module& module = module_at(m);
    const Procedure* found = nullptr;
    const FoldedName member_key = ascii_identifier_key_view(member);
    for (size_t p : index_lookup(names_of(m).procedures_by_key, member_key)) {
      const Procedure& procedure = module.procedures[p];
      if (!is_function_like_kind(procedure.kind) || !procedure_reachable(scope, m, procedure)) {
        continue;
      }
      // For a bare 'o.m' with no parentheses, every parameter must be Optional or ParamArray. For
      // example, 'Function F(Optional n)' qualifies, but 'Function G(n)' does not.
      if (callable_without_arguments &&
          !std::all_of(procedure.parameters.begin(), procedure.parameters.end(),
                       [](const Parameter& p) { return p.optional || p.param_array; })) {
        continue;
      }
      // Two procedures that both qualify leave the type undecided.
      if (found) return std::nullopt;
      found = &procedure;
    }
    if (!found) return std::nullopt;
    return call_result_type(m, *found, arguments);
  }

  std::optional<ArrayShape> member_shape(const Expression& object, std::string_view member) {
    if (std::optional<MemberField> field = member_field(object, member)) {
      // A UDT field that is not an array ends the lookup, and module variables are not tried.
      if (!field->field->array) return std::nullopt;
      return declaration_array_shape(project, field->module_index, *field->field);
    }
    const std::optional<ModuleReference> reference = module_reference(object);
    if (!reference) return std::nullopt;
    const size_t m = reference->module_index;
    const Module& module = module_at(m);
    const Declaration* found = nullptr;
    const FoldedName member_key = ascii_identifier_key_view(member);
    for (size_t d : index_lookup(names_of(m).declarations_by_key, member_key)) {
      const Declaration& declaration = module.declarations[d];
      if (!declaration.array || !is_value_declaration_kind(declaration.kind) ||
          !declaration_reachable(scope, m, declaration)) {
        continue;
      }
      if (found) return std::nullopt;
      found = &declaration;
    }
    if (!found) return std::nullopt;
    return declaration_array_shape(project, m, *found);
  }

  // The type of a call of a member procedure with `arguments`. A Function or
  // Property Get without parameters takes no arguments itself: they index
  // the array it returns ('As T()' gives T), or go to the default member of
  // the class it returns ('As Items' called with (0) is 'Items.Item(0)').
  DeclaredType call_result_type(size_t module_index, const Procedure& procedure,
                                std::span<const ExpressionPtr> arguments) {
    DeclaredType type = procedure_result_type(project, module_index, procedure);
    // When the procedure declares parameters, the arguments belong to it, so the declared type is
    // returned unchanged.
    if (!type || arguments.empty() || !procedure.parameters.empty()) return type;
    if (type->ends_with("()")) {
      // For example, "Long()" indexed with (1) gives "Long".
      type->resize(type->size() - 2);
      return type;
    }
    // If the returned type names a class, the arguments go to that class's default member.
    if (const std::optional<size_t> m = find_class_module(project, *type)) {
      if (const Procedure* member = default_member_of(*m, arguments)) {
        return procedure_result_type(project, *m, *member);
      }
    }
    return type;
  }

  // The one default member of module `m` that the scope reaches and that
  // takes `arguments`; null for none or several.
  const Procedure* default_member_of(size_t m, std::span<const ExpressionPtr> arguments) {
    const Module& module = module_at(m);
    const Procedure* found = nullptr;
    // default_members lists positions of procedures. Each candidate must also accept the
    // arguments, and a second fit makes the result null.
    for (size_t p : names_of(m).default_members) {
      const Procedure& procedure = module.procedures[p];
      if (!procedure_reachable(scope, m, procedure) ||
          !bind_arguments_to_parameters(procedure.parameters, arguments)) {
        continue;
      }
      if (found) return nullptr;
      found = &procedure;
    }
    return found;
  }

  std::optional<TypeText> default_member(const Expression& object,
                                         std::span<const ExpressionPtr> arguments) {
    const std::optional<ModuleReference> reference = module_reference(object);
    if (!reference) return std::nullopt;
    const size_t m = reference->module_index;
    const Procedure* found = default_member_of(m, arguments);
    if (!found) return std::nullopt;
    return procedure_result_type(project, m, *found);
  }

  // -- Inference -------------------------------------------------------------

  TypeText infer(const Expression& expression, bool excel_host) {
    // The memo is keyed by the unwrapped node, so parentheses and named-argument wrappers share an
    // entry with their inner node.
    const Expression& e = typed_node(expression);
    std::unordered_map<const Expression*, TypeText>& memo = types[excel_host ? 1 : 0];
    if (auto hit = memo.find(&e); hit != memo.end()) return hit->second;
    // Operator chains and object chains are primed before this node, so the recursion below finds
    // its children already typed.
    prime_operands(e, excel_host);
    prime_objects(e);
    TypeText type = infer_node(e, excel_host);
    memo.emplace(&e, type);
    return type;
  }

  TypeText infer_node(const Expression& e, bool excel_host) {
    if (e.is<TypeTest>()) return "Boolean";
    if (const Literal* literal = e.get_if<Literal>()) {
      if (literal->kind == LiteralKind::String) return "String";
      if (literal->kind == LiteralKind::Date) return "Date";
      return numeric_literal_type(literal->text);
    }
    if (const Identifier* name = e.get_if<Identifier>()) return identifier_type(*name, excel_host);
    if (const Prefix* prefix = e.get_if<Prefix>()) return prefix_type(*prefix, excel_host);
    if (const Infix* infix = e.get_if<Infix>()) {
      TypeText left = infer(*infix->left, excel_host);
      TypeText right = infer(*infix->right, excel_host);
      // Both sides are typed even for operators whose result ignores one side, so the memo covers
      // every operand.
      return binary_result_type(infix->op, left, right);
    }
    if (const Member* member = e.get_if<Member>()) return member_type(*member);
    if (const Call* call = e.get_if<Call>()) return call_type(*call, excel_host);
    return TypeText(kVariant);  // placeholders
  }

  TypeText identifier_type(const Identifier& name, bool excel_host) {
    // With the Excel host, the Excel constants are checked before declarations, so even a variable
    // named xlUp reads as Long.
    if (excel_host && is_excel_constant_name(name.name)) return "Long";
    const FoldedName folded = ascii_identifier_key_view(name.name);
    const std::string_view key = folded.view();
    if (key == "me" || key == "nothing") return "Object";
    if (key == "true" || key == "false") return "Boolean";
    // The CallByName constants read as Long for either host.
    if (is_one_of(key, {"vbget", "vblet", "vbset", "vbmethod"})) return "Long";
    // A name with an array shape in the procedure's scope reads as Array<T>.
    if (std::optional<ArrayShape> shape = procedure_array_shape(scope, name.name)) {
      return array_of(shape->element_type);
    }
    return name_type_in_scope(scope, name.name).value_or(TypeText(kVariant));
  }

  TypeText prefix_type(const Prefix& prefix, bool excel_host) {
    const std::string_view op = prefix.op;
    if (op == "+") return unary_plus_result_type(infer(*prefix.operand, excel_host));
    if (op == "-") return negate_result_type(infer(*prefix.operand, excel_host));
    if (ascii_iequals(op, "not")) return not_result_type(infer(*prefix.operand, excel_host));
    if (ascii_iequals(op, "new")) {
      // The text keeps its New prefix, for example "New Class1". The objectness classifiers strip
      // this prefix, as the tests show.
      if (const Identifier* name = prefix.operand->get_if<Identifier>()) return "New " + name->name;
      return "host-dependent Object";
    }
    if (ascii_iequals(op, "addressof")) return "LongPtr";
    // Any other prefix operator takes its operand's type.
    return infer(*prefix.operand, excel_host);
  }

  TypeText member_type(const Member& member) {
    if (member.is_bang) {
      // 'x!name' calls the default member with the name as a string.
      const std::vector<ExpressionPtr> arguments = {
          make_expression(Literal{member.name, member.span, LiteralKind::String})};
      // With no default member that takes one string argument, the result depends on the host.
      return default_member(*member.object, arguments).value_or(TypeText(kHostVariant));
    }
    // The lookup order is an array shape first, then a declared member, then a function callable
    // without arguments.
    if (std::optional<ArrayShape> shape = member_shape(*member.object, member.name)) {
      return array_of(shape->element_type);
    }
    if (std::optional<TypeText> type = member_declared(*member.object, member.name)) return *type;
    if (std::optional<TypeText> type = module_member(*member.object, member.name, true)) {
      return *type;
    }
    return TypeText(kHostVariant);
  }

  // The CallByName rule. Absent when the rule does not apply, or when the one
  // procedure or variable it finds has no type (the later rules then decide).
  std::optional<TypeText> callbyname_type(const Call& call) {
    const std::vector<ExpressionPtr>& arguments = call.arguments;
    // The object, the member name and the call type must each be passed by position.
    if (arguments.size() < 3 ||
        std::any_of(arguments.begin(), arguments.begin() + 3, is_named_argument)) {
      return std::nullopt;
    }
    const Literal* member = arguments[1]->get_if<Literal>();
    if (!member || member->kind != LiteralKind::String) return std::nullopt;
    const std::optional<int64_t> call_type = callbyname_call_type(*arguments[2]);
    if (!call_type) return std::nullopt;
    const std::optional<ModuleReference> reference = module_reference(*arguments[0]);
    if (!reference) return std::nullopt;
    const size_t m = reference->module_index;
    // This check runs after the module lookup, so an unresolved object still gives nullopt, while
    // an unexpected call type on a known module gives Variant.
    if (*call_type != 1 && *call_type != 2 && *call_type != 4 && *call_type != 8) {
      return TypeText(kVariant);
    }
    const std::vector<const Procedure*> procedures = callbyname_member_procedures(
        project, m, member->text, *call_type,
        std::span<const ExpressionPtr>(arguments).subspan(3));
    if (procedures.size() == 1) {
      // Property Let and Set calls, and Subs, return nothing typed, so they read as Variant.
      if (*call_type == 4 || *call_type == 8 || ascii_iequals(procedures.front()->kind, "sub")) {
        return TypeText(kVariant);
      }
      return procedure_result_type(project, m, *procedures.front());
    }
    // With no single procedure, a vbGet call that has exactly three arguments may instead read a
    // single Public, non-array variable of that name.
    if (arguments.size() == 3 && *call_type == 2) {
      const std::vector<const Declaration*> variables =
          callbyname_member_variables(project, m, member->text);
      if (variables.size() == 1) return declaration_type_text(project, m, *variables.front());
    }
    return TypeText(kVariant);
  }

  TypeText call_type(const Call& call, bool excel_host) {
    const Expression& callee = *call.callee;
    const std::vector<ExpressionPtr>& arguments = call.arguments;
    const Identifier* name = callee.get_if<Identifier>();
    const Member* dot = callee.get_if<Member>();
    // A bang callee is neither a name nor a dot member, so its key stays empty.
    if (dot && dot->is_bang) dot = nullptr;
    const FoldedName folded = ascii_identifier_key_view(name  ? std::string_view(name->name)
                                                        : dot ? std::string_view(dot->name)
                                                              : std::string_view());
    const std::string_view key = folded.view();

    // Array indexing.
    std::optional<ArrayShape> shape;
    if (name) shape = procedure_array_shape(scope, name->name);
    if (dot) shape = member_shape(*dot->object, dot->name);
    if (shape) {
      // Indexing that is checked against the shape: with a rank-2 array of Long, a(0, 1) gives
      // Long, a(0) gives Variant, and a() gives Array<Long>.
      if (arguments.empty()) return array_of(shape->element_type);
      if (std::any_of(arguments.begin(), arguments.end(), is_named_argument)) {
        return TypeText(kVariant);
      }
      if (shape->rank_known && shape->rank != arguments.size()) return TypeText(kVariant);
      return shape->element_type;
    }

    // This rule runs before the built-in table, which would otherwise answer Variant for
    // CallByName.
    if (key == "callbyname") {
      if (std::optional<TypeText> type = callbyname_type(call)) return *type;
    }

    bool builtin_missed = false;
    // Built-in functions apply only to names that the scope does not declare.
    if (name && !is_declared_name(scope, key)) {
      if (std::optional<std::string_view> type = builtin_function_type(key)) {
        return TypeText(*type);
      }
      builtin_missed = true;
    }
    if (!builtin_missed && key == "iif" && arguments.size() > 2) {
      TypeText when_true = infer(*arguments[1], excel_host);
      TypeText when_false = infer(*arguments[2], excel_host);
      // The two branch types must match, ignoring case; otherwise the result is Variant.
      return ascii_iequals(when_true, when_false) ? when_true : TypeText(kVariant);
    }

    // Only a bare name calls a procedure of its own module or a public one
    // elsewhere; 'object.Name(...)' names a member of the object, whatever
    // procedures of that name the project holds.
    if (name) {
      // The first procedure of that name in the current module wins, before any procedure of
      // another module.
      const Positions& own = index_lookup(names_of(scope.module_index).procedures_by_key, key);
      if (!own.empty()) {
        return call_result_type(scope.module_index, scope.module().procedures[own.front()],
                                arguments)
            .value_or(TypeText(kHostVariant));
      }
    }
    if (dot) {
      if (std::optional<TypeText> type =
              module_member(*dot->object, dot->name, false, arguments)) {
        return *type;
      }
    }
    if (name) {
      // Otherwise there must be exactly one Public function of that name outside the current
      // module.
      if (const std::optional<ProcedureRef> found = single_outside_module(
              index_lookup(project.public_functions_by_key, key), scope.module_index)) {
        return call_result_type(found->module,
                                module_at(found->module).procedures[found->procedure], arguments)
            .value_or(TypeText(kHostVariant));
      }
    }
    if (name) {
      // Last, a name called with arguments may be an object whose default member takes them.
      if (std::optional<TypeText> type = default_member(callee, arguments)) return *type;
    }
    return TypeText(kHostVariant);
  }
};

}  // namespace

const Expression& without_parentheses(const Expression& expression) {
  const Expression* e = &expression;
  while (const Parenthesized* p = e->get_if<Parenthesized>()) e = p->inner.get();
  return *e;
}

std::optional<ModuleReference> expression_module_reference(const TypeScope& scope,
                                                           const Expression& expression) {
  // Each public entry below builds a fresh Inference, so its memo lives for that one call only.
  return Inference(scope).module_reference(expression);
}

std::optional<TypeText> object_expression_type(const TypeScope& scope,
                                               const Expression& expression) {
  return Inference(scope).object_type(expression);
}

std::optional<MemberField> resolve_member_declaration(const TypeScope& scope,
                                                      const Expression& object,
                                                      std::string_view member) {
  return Inference(scope).member_field(object, member);
}

std::optional<TypeText> member_declared_type(const TypeScope& scope, const Expression& object,
                                             std::string_view member) {
  return Inference(scope).member_declared(object, member);
}

std::optional<TypeText> module_member_type(const TypeScope& scope, const Expression& object,
                                           std::string_view member,
                                           bool callable_without_arguments) {
  return Inference(scope).module_member(object, member, callable_without_arguments);
}

std::optional<ArrayShape> member_array_shape(const TypeScope& scope, const Expression& object,
                                             std::string_view member) {
  return Inference(scope).member_shape(object, member);
}

std::optional<TypeText> default_member_call_type(const TypeScope& scope, const Expression& object,
                                                 std::span<const ExpressionPtr> arguments) {
  return Inference(scope).default_member(object, arguments);
}

bool bind_arguments_to_parameters(std::span<const Parameter> parameters,
                                  std::span<const ExpressionPtr> arguments) {
  // A procedure without parameters fits only an empty argument list.
  if (parameters.empty()) return arguments.empty();
  std::vector<bool> bound(parameters.size(), false);
  const bool param_array = std::any_of(parameters.begin(), parameters.end(),
                                       [](const Parameter& p) { return p.param_array; });
  size_t cursor = 0;
  for (const ExpressionPtr& argument : arguments) {
    if (const NamedArgument* named = argument->get_if<NamedArgument>()) {
      // Named arguments cannot be combined with a ParamArray.
      if (param_array) return false;
      const std::string key = ascii_identifier_key(named->name);
      auto target = std::find_if(parameters.begin(), parameters.end(), [&](const Parameter& p) {
        return ascii_identifier_key_equals(p.name, key);
      });
      if (target == parameters.end()) return false;
      const size_t position = static_cast<size_t>(target - parameters.begin());
      // Naming the same parameter twice fails to bind.
      if (bound[position]) return false;
      bound[position] = true;
      continue;
    }
    while (cursor < parameters.size() && bound[cursor]) ++cursor;
    if (cursor == parameters.size()) {
      // Once every parameter is bound, further positional arguments are accepted only if a
      // ParamArray exists.
      if (param_array) continue;  // absorbed by the ParamArray
      return false;
    }
    bound[cursor++] = true;
  }
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (!bound[i] && !parameters[i].optional && !parameters[i].param_array) return false;
  }
  return true;
}

std::vector<const Procedure*> callbyname_member_procedures(const ProjectIndex& project,
                                                           size_t module_index,
                                                           std::string_view member,
                                                           int64_t call_type,
                                                           std::span<const ExpressionPtr> arguments) {
  std::vector<const Procedure*> found;
  const Module& module = project.modules[module_index];
  for (size_t p : index_lookup(project.names[module_index].procedures_by_key,
                                  ascii_identifier_key_view(member))) {
    const Procedure& procedure = module.procedures[p];
    // Only a visibility of "public" (ignoring case) qualifies here, which is stricter than
    // procedure_reachable.
    if (ascii_iequals(procedure.visibility, "public") &&
        kind_fits_call_type(procedure.kind, call_type) &&
        bind_arguments_to_parameters(procedure.parameters, arguments)) {
      found.push_back(&procedure);
    }
  }
  return found;
}

std::vector<const Declaration*> callbyname_member_variables(const ProjectIndex& project,
                                                            size_t module_index,
                                                            std::string_view member) {
  std::vector<const Declaration*> found;
  const Module& module = project.modules[module_index];
  for (size_t d : index_lookup(project.names[module_index].declarations_by_key,
                                  ascii_identifier_key_view(member))) {
    const Declaration& declaration = module.declarations[d];
    if (is_value_declaration_kind(declaration.kind) &&
        ascii_iequals(declaration.visibility, "public") && !declaration.array) {
      found.push_back(&declaration);
    }
  }
  return found;
}

TypeText infer_expression_type(const TypeScope& scope, const Expression& expression,
                               bool excel_host) {
  return Inference(scope).infer(expression, excel_host);
}

// Calls on one statement that share a memo type each common subexpression once.
TypeText infer_expression_type(const TypeScope& scope, const Expression& expression,
                               bool excel_host, InferenceMemo& memo) {
  return Inference(scope, memo).infer(expression, excel_host);
}

std::optional<TypeText> infer_text_type_in_procedure(const ProjectIndex& project,
                                                     size_t module_index,
                                                     std::string_view procedure_name,
                                                     std::string_view text, bool excel_host) {
  // Procedures are found by their ASCII-lowercased name, and the first match supplies the scope.
  const Positions& named = index_lookup(project.names[module_index].procedures_by_name,
                                           ascii_lowercase(procedure_name));
  if (named.empty()) return std::nullopt;
  // Text that does not parse gives nullopt. The parsed tree is local, so the memo built over it
  // ends with this call.
  std::optional<Expression> expression = parse_expression_text(text);
  if (!expression) return std::nullopt;
  const TypeScope scope{project, module_index,
                        project.modules[module_index].procedures[named.front()]};
  return infer_expression_type(scope, *expression, excel_host);
}

bool is_excel_constant_name(std::string_view name) {
  // Every name is «xl» and at most 29 more letters: most names are turned
  // away by their first two letters, and the rest folded in place.
  static constexpr size_t kLongest = 29;
  if (name.size() < 4 || name.size() > kLongest || ascii_lower(name[0]) != 'x' ||
      ascii_lower(name[1]) != 'l') {
    return false;
  }
  static const std::unordered_set<std::string, TextHash, std::equal_to<>> kNames = {
      "xlup",          "xldown",          "xlpart",          "xlnext",
      "xlnone",        "xlleft",          "xlwhole",         "xlsolid",
      "xlright",       "xltoleft",        "xlvalues",        "xlbyrows",
      "xlcenter",      "xltoright",       "xledgetop",       "xlformulas",
      "xlprevious",    "xledgeleft",      "xlbycolumns",     "xledgeright",
      "xlcontinuous",  "xledgebottom",    "xlopenxmlworkbook", "xlcelltypevisible",
      "xlcelltypeformulas", "xlcalculationmanual", "xlcelltypeconstants",
      "xlcalculationautomatic", "xlopenxmlworkbookmacroenabled"};
  // The length check above keeps every index within this fixed buffer, so folding needs no
  // allocation.
  std::array<char, kLongest> folded;
  for (size_t i = 0; i < name.size(); ++i) folded[i] = ascii_lower(name[i]);
  // The set's TextHash and std::equal_to<> allow a lookup by string_view, without building a
  // std::string.
  return kNames.find(std::string_view(folded.data(), name.size())) != kNames.end();
}
