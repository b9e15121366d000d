#pragma once
// VBA types as text, and the small constant machinery of the declaration
// checks: type-name normalisation, intrinsic names, type-declaration
// characters, DefType rules, the declared types of parameters, declarations
// and procedure results (Enum names read as "Long"), integer literals and
// integer constant expressions with VBA's widths, string constant folding and
// the size texts of fixed-length Strings.
//
// On top of these: the project index that every project-wide lookup reads,
// the objectness of type texts and the modules they name, the result types of
// operators and literals, the scope and member lookups of names, and the
// static type of any expression (the inference that type checks, resolution,
// call binding and the constant interpreter ask).
//
// Everything here is a pure read of the syntax records; nothing fails or
// reports. An answer that cannot be given is absent.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/kind_text.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

// A VBA type is a text: an intrinsic keyword, 'String * n', a class, form,
// document, user type or Enum name as written, or one of the inference's own
// forms. Absent means undetermined.
using TypeText = std::string;
using DeclaredType = std::optional<TypeText>;

// ---------------------------------------------------------------------------
// Integer constants
// ---------------------------------------------------------------------------

// Byte < Integer < Long.
enum class IntegerWidth : uint8_t { Byte = 0, Integer = 1, Long = 2 };

// A value that always lies in the range of its width.
struct IntegerConstant {
  int64_t value = 0;
  IntegerWidth width = IntegerWidth::Integer;
};

// A number literal as the lexer keeps it: decimal digits or &H / &O digits,
// with an optional % or & suffix. Absent for anything else (a point, an
// exponent, a sign other than one leading "+", another suffix, a value
// beyond the width).
std::optional<IntegerConstant> parse_integer_literal(std::string_view text);

// The value of an integer constant expression of type Byte, Integer or Long.
// No names are resolved: only True, False and Empty stand for values. Any
// overflow, a division by zero, or a sub-expression nested more than 127
// levels below the top makes it absent. Callers pass depth 0.
std::optional<IntegerConstant> eval_integer_constant(const Expression& expression,
                                                     uint64_t depth = 0);

// The names a resolving evaluator gives values to: called for an identifier
// other than True, False and Empty and for a member access written with ".",
// in place of the plain evaluator's "not constant".
using IntegerNameRule = std::function<std::optional<IntegerConstant>(const Expression& name)>;
// eval_integer_constant with its literal, operator, width and depth rules
// unchanged, the names valued by `names`.
std::optional<IntegerConstant> eval_integer_constant_with(const Expression& expression,
                                                          uint64_t depth,
                                                          const IntegerNameRule& names);

// The text of a string literal, or of string literals joined by "&" or "+",
// parentheses looked through; absent for anything else.
std::optional<std::string> fold_string_constant(const Expression& expression);

// ---------------------------------------------------------------------------
// Fixed-length String size texts
// ---------------------------------------------------------------------------

// Every Unicode White_Space character removed, A to Z lower-cased: the form
// in which type texts and their sizes are compared.
std::string without_whitespace_lowered(std::string_view text);
// For a 'String * size' type text: the message of a size that cannot be
// right (out of 1 through 65526, a LongLong literal, neither a literal nor a
// name); absent for a good size and for a text that is no fixed-length String.
std::optional<std::string> fixed_length_size_error(std::string_view type_text);
// The size of a 'String * NAME' type text when it is a constant name,
// lower-cased and without white space.
std::optional<std::string> fixed_length_size_constant_name(std::string_view type_text);
// The value of a size that is one integer literal token.
std::optional<int64_t> parse_size_literal(std::string_view size);
// One integer literal token with the LongLong suffix "^".
bool is_longlong_size_literal(std::string_view size);
// A plain or dotted name, type-declaration characters at its end ignored.
bool is_size_constant_name(std::string_view size);
// Decimal digits, &H hexadecimal or &O octal digits, with at most one
// trailing % & or ^.
bool is_integer_literal_text(std::string_view text);

// ---------------------------------------------------------------------------
// Type texts
// ---------------------------------------------------------------------------

// Trimmed, A to Z lower-cased, blanks and tabs inside removed:
// 'String * 10' becomes 'string*10'.
std::string normalize_type_name(std::string_view text);
// One of the fifteen intrinsic type names (trimmed, any ASCII case), or a
// fixed-length String with a good size.
bool is_intrinsic_type_name(std::string_view text);

// The type of a name's trailing type-declaration character.
DeclaredType suffix_type(std::string_view name);
inline DeclaredType name_suffix_type(std::string_view name) { return suffix_type(name); }

// The DefType rule for a name: absent when the rules are not valid; the
// universal type when set; else the rule for its (upper-cased ASCII) initial.
DeclaredType deftype_type_for_name(const ImplicitTypeRules& rules, std::string_view name);

// A visibility text "Public" or "Global" (ASCII case ignored).
bool is_public_or_global(std::string_view visibility);
// A procedure kind "Function" or "Property Get" (ASCII case ignored).
bool is_function_like_kind(std::string_view kind);

// The hash of text maps that are looked up by std::string_view without a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Where the Enums of a project are, by ascii_identifier_key of their names:
// built once per project so that every Enum look-up is a map look-up.
struct EnumTypeIndex {
  struct Entry {
    std::vector<size_t> modules;  // every module declaring such an Enum, ascending
    // The first two distinct modules declaring it Public or Global.
    std::optional<size_t> first_public;
    std::optional<size_t> second_public;
  };
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> by_key;
};
EnumTypeIndex build_enum_type_index(std::span<const Module> modules);

// "Long" when `text` names an Enum of the current module (any visibility) or
// a Public or Global Enum of another module; else `text` unchanged.
TypeText normalize_enum_type(const EnumTypeIndex& enums, size_t module_index,
                             std::string_view text);

// The untyped name's type: its type-declaration character; else absent when
// the module's rules are not valid; else its DefType rule or "Variant".
DeclaredType implicit_name_type(const Module& module, std::string_view name);
// The type of a name without a type character: its DefType rule or "Variant"
// (the program's own texts); absent when the module's rules are not valid.
std::optional<KindText> implicit_rule_type(const Module& module, std::string_view name);
// The As text (Enum-normalised), else the name's implicit type.
DeclaredType parameter_declared_type(const EnumTypeIndex& enums, size_t module_index,
                                     const Module& module, const Parameter& parameter);
// The same with every result passed through the Enum normalisation.
DeclaredType resolved_parameter_type(const EnumTypeIndex& enums, size_t module_index,
                                     const Module& module, const Parameter& parameter);
// A field without As: absent; the As text as written; the type character;
// an untyped constant: absent; else the implicit type.
DeclaredType declaration_declared_type(const Module& module, const Declaration& declaration);
// Function and Property Get: the As text, the type character or the implicit
// type; other kinds: the As text or absent. Enum-normalised.
DeclaredType procedure_return_type(const EnumTypeIndex& enums, size_t module_index,
                                   const Module& module, const Procedure& procedure);

// The types the analysis document prints as "effective_type" and
// "effective_return_type".
DeclaredType effective_parameter_type(const EnumTypeIndex& enums, size_t module_index,
                                      const Module& module, const Parameter& parameter);
DeclaredType effective_declaration_type(const EnumTypeIndex& enums, size_t module_index,
                                        const Module& module, const Declaration& declaration);
DeclaredType effective_return_type(const EnumTypeIndex& enums, size_t module_index,
                                   const Module& module, const Procedure& procedure);

// Calls `visit` with each declaration of the tree in pre-order (a statement's
// own declaration, then its children, then the next statement) until it
// returns true. Works on an explicit stack, so a deep tree costs no C++ stack.
template <class Visit>
void visit_declarations(const std::vector<Statement>& statements, Visit visit) {
  visit_statements_preorder(statements, [&](const Statement& statement) {
    if (statement.declaration && visit(*statement.declaration)) return StatementWalk::Stop;
    return StatementWalk::Descend;
  });
}

// The keys of every name declared in a statement tree (identifier_key of each
// statement's declaration, pre-order, children before the next statement),
// added to `names`.
void collect_declared_names(const std::vector<Statement>& statements,
                            std::set<std::string>& names);

// ---------------------------------------------------------------------------
// Module kinds
// ---------------------------------------------------------------------------

// "form", "class", "workbook_document", "class_or_document",
// "document_or_class" or "worksheet_document": a module whose code runs in an
// object (a class-like module). False for any other kind and for none.
bool is_object_module_kind(const std::optional<std::string>& kind);
// A module without a kind or of kind "standard".
bool is_standard_module(const Module& module);

// ---------------------------------------------------------------------------
// The project index
// ---------------------------------------------------------------------------

// A map keyed by text that is looked up by std::string_view without a copy.
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

struct DeclarationRef {
  size_t module = 0;
  size_t declaration = 0;  // position in the module's declarations
};
struct ProcedureRef {
  size_t module = 0;
  size_t procedure = 0;  // position in the module's procedures
};

// Positions within one list, ascending.
using Positions = std::vector<size_t>;

// Where the names of one module are. "Key" is ascii_identifier_key; "name" is
// the name with A to Z lower-cased only (type-declaration characters count,
// so 's$' and 's' are different names with one key).
struct ModuleNames {
  TextMap<Positions> procedures_by_key;
  TextMap<Positions> procedures_by_name;
  TextMap<Positions> declarations_by_key;
  TextMap<Positions> declarations_by_name;
  // By identifier_key (full Unicode lower-casing), for the look-ups of
  // constants and Enum members.
  TextMap<Positions> procedures_by_unicode_key;
  TextMap<Positions> declarations_by_unicode_key;
  // Per declaration: the position of the "enum" declaration whose span holds
  // it, for an "enum_member" inside one; kNoEnum otherwise.
  std::vector<size_t> enclosing_enum;
  // The "enum" declarations by the start of their spans, and whether no two
  // of the spans overlap (so that at most one holds a member).
  Positions enums_by_start;
  bool enum_spans_disjoint = true;
  // Per declaration: an "enum_member" whose parent Enum (named by its type
  // text, matched by key) is a Public or Global "enum" of the same module.
  std::vector<bool> public_parent_enum;
  // Function and Property Get procedures with VB_UserMemId 0, in order.
  Positions default_members;
  size_t first_procedure_slot = 0;  // where its procedures' local indexes start
};
inline constexpr size_t kNoEnum = static_cast<size_t>(-1);

// The first declaration of each name in one procedure body, in pre-order.
struct LocalDeclarations {
  TextMap<const Declaration*> by_name;
  // identifier_key to the first declaration of a variable-like kind.
  TextMap<const Declaration*> variables_by_key;
  // The first parameter of each A to Z lower-cased name, of each
  // ascii_identifier_key and of each identifier_key.
  TextMap<const Parameter*> parameters_by_name;
  TextMap<const Parameter*> parameters_by_key;
  TextMap<const Parameter*> parameters_by_identifier_key;
};

// Everything the project-wide lookups need, built once per analysis after
// the front end: each lookup is then a map look-up and a walk over the few
// records that share one name, never a scan of the project. Lists keep module
// order and, within a module, declaration or procedure order, so that "the
// first" and "exactly one" answers are those of a walk over the modules.
//
// The index views `modules`, which must stay alive and unchanged while the
// index is used. It is not copied (the local indexes it fills on first use
// hold addresses into the modules).
struct ProjectIndex {
  std::span<const Module> modules;
  EnumTypeIndex enums;
  std::vector<ModuleNames> names;  // one per module
  TextMap<Positions> modules_by_key;           // ascii_identifier_key of the name
  TextMap<Positions> modules_by_unicode_key;   // identifier_key of the name
  TextMap<Positions> class_like_modules_by_key;  // ascii key; is_object_module_kind
  TextMap<std::vector<DeclarationRef>> user_types_by_key;  // ascii key, every module
  TextMap<std::vector<DeclarationRef>> enums_by_key;       // ascii key, every module
  // "enum" and "user_type" declarations by identifier_key, every module.
  TextMap<std::vector<DeclarationRef>> type_declarations_by_unicode_key;
  // Names other modules see without qualification, by ascii key: the
  // Public or Global "global", "variable", "constant", "static" and
  // "with_events" declarations of standard modules, and the "enum_member"s
  // of Public or Global Enums of any module.
  TextMap<std::vector<DeclarationRef>> project_names_by_key;
  // Public or Global "global", "static", "variable" and "with_events"
  // declarations of standard modules (constants and Enum members left out).
  TextMap<std::vector<DeclarationRef>> public_variables_by_key;
  // Standard modules with a Public or Global procedure or declaration of the
  // key (each module once).
  TextMap<Positions> public_name_modules_by_key;
  // Public Function and Property Get procedures of standard modules.
  TextMap<std::vector<ProcedureRef>> public_functions_by_key;
  // Modules with a declaration or procedure of the identifier_key (each
  // module once).
  TextMap<Positions> modules_by_declared_unicode_key;

  // One slot per procedure of the project, filled on first use.
  mutable std::vector<std::unique_ptr<LocalDeclarations>> local_declarations;

  ProjectIndex() = default;
  ProjectIndex(ProjectIndex&&) = default;
  ProjectIndex& operator=(ProjectIndex&&) = default;
  ProjectIndex(const ProjectIndex&) = delete;
  ProjectIndex& operator=(const ProjectIndex&) = delete;
};

ProjectIndex build_project_index(std::span<const Module> modules);

// The entries of an index map for a key; empty when there are none.
template <class Value>
const Value& index_lookup(const TextMap<Value>& map, std::string_view key) {
  static const Value kNone{};
  auto it = map.find(key);
  return it == map.end() ? kNone : it->second;
}

// The one entry of an index list (DeclarationRef or ProcedureRef) that lies
// outside the module `module_index`: absent when there is none or several.
// Stops at the second such entry.
template <class Ref>
std::optional<Ref> single_outside_module(const std::vector<Ref>& refs, size_t module_index) {
  std::optional<Ref> found;
  for (const Ref& ref : refs) {
    if (ref.module == module_index) continue;
    if (found) return std::nullopt;
    found = ref;
  }
  return found;
}

// The procedure that code outside any procedure is looked up in: no name,
// kind, visibility, parameters or statements. Scope lookups then see only the
// module's and the project's names.
const Procedure& empty_procedure();

// Where an inference or a lookup stands: one module of an indexed project and
// one procedure of that module (or empty_procedure()).
struct TypeScope {
  const ProjectIndex& project;
  size_t module_index = 0;
  const Procedure& procedure;
  const Module& module() const { return project.modules[module_index]; }
};

// ---------------------------------------------------------------------------
// Objectness and the modules a type names
// ---------------------------------------------------------------------------

enum class TypeObjectClass : uint8_t { non_object = 0, object = 1, undecided = 2 };

// By the name key of the text without leading "New " and trailing "()": an
// intrinsic name; else the Enums and user types (the current module's, other
// modules' Public or Global ones) and class-like modules of that key, exactly
// one of them deciding. `undecided` for Variant, for nothing found, for
// several, and for a module_index outside the project.
TypeObjectClass classify_type_objectness(const ProjectIndex& project, size_t module_index,
                                         std::string_view text);
// The objectness of a declared type (Enum names read as Long): Variant,
// Nothing and Object, a project class, an Excel object type with the Excel
// host are objects; intrinsic scalar names, 'String * n' written with a blank
// before the star, and user types are not.
TypeObjectClass declared_type_object_class(const ProjectIndex& project, size_t module_index,
                                           std::string_view text, bool excel_host);
// The one class-like module the text names (leading "New " and trailing "()"
// ignored); absent for none or several.
std::optional<size_t> find_class_module(const ProjectIndex& project, std::string_view text);
// The class-like modules whose ascii key is `key`, in module order.
const Positions& class_like_modules_named(const ProjectIndex& project, std::string_view key);
// The modules of any kind whose identifier_key equals that of `name`.
const Positions& modules_named(const ProjectIndex& project, std::string_view name);
// The module that defines the user type a type text names: the current
// module when it declares it; else the one standard module that declares it
// Public or Global. Absent for none or several.
std::optional<size_t> resolve_user_type_module(const ProjectIndex& project, size_t module_index,
                                               std::string_view type_text);
// The class or type a type text names: trimmed (Unicode white space), then
// every leading "New " and trailing "()" removed.
std::string_view stripped_type_name(std::string_view text);
// One of Excel's 23 object type names (A to Z case ignored, nothing trimmed,
// no "Excel." prefix).
bool is_excel_object_type_name(std::string_view text);

// A resumable walk over the modules by identifier_key: each call returns the
// position of the next module whose name has `key` and moves the cursor
// behind it; absent when none is left.
struct ModuleCursor {
  size_t position = 0;  // the next module position looked at
};
std::optional<size_t> find_declaration_by_key(const ProjectIndex& project, ModuleCursor& cursor,
                                              std::string_view key);
// The first of the ascending module positions at or after the cursor; the
// cursor moves behind it (to the end of the project when none is left).
std::optional<size_t> next_module_position(const ProjectIndex& project, ModuleCursor& cursor,
                                           const Positions& positions);

// ---------------------------------------------------------------------------
// Operator and literal result types
// ---------------------------------------------------------------------------

// The type of a number literal as the lexer keeps it: its type character;
// else "Double" with a point or exponent; else "Integer" within -32768 to
// 32767; else "Long" (every &H and &O literal without a type character).
TypeText numeric_literal_type(std::string_view text);
TypeText not_result_type(std::string_view operand);
TypeText negate_result_type(std::string_view operand);
TypeText unary_plus_result_type(std::string_view operand);
// Absent unless both operands are integral (Byte, Boolean, Integer, Long,
// LongLong); then the wider of them, two Booleans giving Integer.
std::optional<TypeText> integral_result_type(std::string_view left, std::string_view right);
// The result of a binary operator (the text as written, any case, blanks
// around it ignored) on two operand types; "Variant" for an unknown operator
// and for operands no rule decides.
TypeText binary_result_type(std::string_view op, std::string_view left, std::string_view right);

// ---------------------------------------------------------------------------
// Name scope lookups
// ---------------------------------------------------------------------------

// What is known of a name that denotes an array.
struct ArrayShape {
  bool rank_known = false;
  uint64_t rank = 0;  // 1 for an array parameter; else the declared dimensions
  TypeText element_type;
  bool fixed_size = false;  // declared with dimensions, not by ReDim
};

// The type of a declaration in the module that holds it: its As text (an
// Enum read as Long), its type character, none for an untyped constant or a
// user-type field without As, else its DefType rule or "Variant" (none when
// the module's rules are not valid).
DeclaredType declaration_type_text(const ProjectIndex& project, size_t module_index,
                                   const Declaration& declaration);
// The shape of an array declaration in the module that holds it: its
// dimensions and its declaration_type_text; absent when that type is.
std::optional<ArrayShape> declaration_array_shape(const ProjectIndex& project, size_t module_index,
                                                  const Declaration& declaration);
// The first declaration, depth first in statement order, of the same name
// (ASCII case ignored, type characters count). A walk; lookups through a
// TypeScope use the procedure's index instead.
const Declaration* find_local_declaration_node(const std::vector<Statement>& statements,
                                               std::string_view name);
// The same through the index (built on the procedure's first lookup) when the
// scope's procedure belongs to its module; a walk otherwise.
const Declaration* find_local_declaration(const TypeScope& scope, std::string_view name);
// The declared type of a bare name in scope: a parameter, a local (these
// hide the rest), a procedure of the module, a module declaration (all by
// the same name), then by
// key the one Public name of the project, then the one predeclared class-like
// module of that name. Absent when nothing decides.
std::optional<TypeText> name_type_in_scope(const TypeScope& scope, std::string_view name);
// The declared type of an identifier as code inside `procedure` (a procedure
// of module `module_index`) sees it. Callers hand over the procedure itself,
// not its name: a Property Let and its Property Get share a name but not
// their parameters and locals.
inline std::optional<TypeText> procedure_scope_identifier_type(const ProjectIndex& project,
                                                               size_t module_index,
                                                               const Procedure& procedure,
                                                               std::string_view identifier) {
  return name_type_in_scope(TypeScope{project, module_index, procedure}, identifier);
}
// The shape of a name that denotes an array: a parameter, a local, a module
// declaration, or the one Public array of a standard module.
std::optional<ArrayShape> procedure_array_shape(const TypeScope& scope, std::string_view name);
// Whether the key (already an ascii key) is declared anywhere the procedure
// sees: used to tell the project's own `Left` from VBA's.
bool is_declared_name(const TypeScope& scope, std::string_view key);

// ---------------------------------------------------------------------------
// Member and module resolution
// ---------------------------------------------------------------------------

// The module an expression stands for.
struct ModuleReference {
  size_t module_index = 0;
  // `Me`, or the current module's own name; false when found through the
  // expression's type.
  bool is_current_module = false;
};

std::optional<ModuleReference> expression_module_reference(const TypeScope& scope,
                                                           const Expression& expression);
// The static type of an expression used as an object: a name's type in
// scope, the class of 'New C', a member's declared or property type, a
// call's inferred type (without the Excel host); absent otherwise.
std::optional<TypeText> object_expression_type(const TypeScope& scope,
                                               const Expression& expression);
// The user-type field that 'object.member' reaches: its module and the field.
struct MemberField {
  size_t module_index = 0;
  const Declaration* field = nullptr;
};
std::optional<MemberField> resolve_member_declaration(const TypeScope& scope,
                                                      const Expression& object,
                                                      std::string_view member);
// The declared type of 'object.member': an Enum member ("Long"), a user-type
// field, a variable or constant of the object's module ("Array<T>" for
// arrays).
std::optional<TypeText> member_declared_type(const TypeScope& scope, const Expression& object,
                                             std::string_view member);
// The type of the one Function or Property Get 'member' of the object's
// module; `callable_without_arguments` keeps only those whose parameters
// are all Optional or ParamArray.
std::optional<TypeText> module_member_type(const TypeScope& scope, const Expression& object,
                                           std::string_view member,
                                           bool callable_without_arguments);
std::optional<ArrayShape> member_array_shape(const TypeScope& scope, const Expression& object,
                                             std::string_view member);
// The type of the object's one default member (VB_UserMemId 0) that the
// arguments bind to.
std::optional<TypeText> default_member_call_type(const TypeScope& scope, const Expression& object,
                                                 std::span<const ExpressionPtr> arguments);
// Whether the arguments (positional, omitted, named) bind to the parameters.
bool bind_arguments_to_parameters(std::span<const Parameter> parameters,
                                  std::span<const ExpressionPtr> arguments);
// The Public procedures 'member' of a module that CallByName with a call type
// (1 method, 2 Get, 4 Let, 8 Set) and these arguments reaches.
std::vector<const Procedure*> callbyname_member_procedures(const ProjectIndex& project,
                                                           size_t module_index,
                                                           std::string_view member,
                                                           int64_t call_type,
                                                           std::span<const ExpressionPtr> arguments);
// The Public non-array variables 'member' of a module.
std::vector<const Declaration*> callbyname_member_variables(const ProjectIndex& project,
                                                            size_t module_index,
                                                            std::string_view member);

// ---------------------------------------------------------------------------
// Expression type inference
// ---------------------------------------------------------------------------

// The static type of an expression in a scope. Never absent: "Variant" when
// nothing better is known, "host-dependent Variant" when the type depends on
// something outside the project. `excel_host` types Excel's constants
// (xlUp ...) as Long. Each call keeps its own memo of the nodes it typed, so
// a chain of members or operators costs time linear in its length.
TypeText infer_expression_type(const TypeScope& scope, const Expression& expression,
                               bool excel_host);
// The nodes typed so far in one scope, with and without the Excel host. A
// node's type does not depend on where its typing began, so the several
// inferences of one statement (its target, its value, their array shapes)
// may share a memo and type each node once. A memo lives no longer than the
// trees it points into and serves one scope only.
struct InferenceMemo {
  std::unordered_map<const Expression*, TypeText> types[2];
  std::unordered_map<const Expression*, std::optional<TypeText>> object_types;
};
// infer_expression_type with a memo shared by the caller's other inferences.
TypeText infer_expression_type(const TypeScope& scope, const Expression& expression,
                               bool excel_host, InferenceMemo& memo);
// The type of an expression text in the first procedure of the module whose
// name is `procedure_name` (ASCII case ignored); absent for no such procedure
// or a text that is not one whole expression.
std::optional<TypeText> infer_text_type_in_procedure(const ProjectIndex& project,
                                                     size_t module_index,
                                                     std::string_view procedure_name,
                                                     std::string_view text, bool excel_host);
// One of the Excel constants typed Long with the Excel host (A to Z case
// ignored; a type character makes it no constant).
bool is_excel_constant_name(std::string_view name);

// ---------------------------------------------------------------------------
// Variable-like declarations
// ---------------------------------------------------------------------------

// "variable", "constant", "static", "global" and "with_events": the kinds of
// declarations that hold a value.
bool is_variable_declaration_kind(std::string_view kind);
// The first declaration of a variable-like kind whose name has the key of
// `name`, walking the statements in order, each before its children.
const Declaration* find_local_declaration(const std::vector<Statement>& statements,
                                          std::string_view name);
// The same for the scope's procedure, through its index when the procedure
// belongs to its module; a walk otherwise.
const Declaration* find_local_variable_declaration(const TypeScope& scope, std::string_view name);
// The first parameter of the scope's procedure whose name has the
// identifier_key `key`; null when none has it.
const Parameter* find_parameter_by_identifier_key(const TypeScope& scope, std::string_view key);

// The expression inside any number of parentheses.
const Expression& without_parentheses(const Expression& expression);

// ---------------------------------------------------------------------------
// Let-coercion predicates and class default members
// ---------------------------------------------------------------------------

// What a With block (or a Let target) of a type is: an intrinsic value or a
// String; Object, Variant, a user type or a class-like module; undecided.
enum class WithTargetClass : uint8_t { value, object_or_record, unknown };
// Whether a value type Let-coerces to a target type.
enum class LetCoercion : uint8_t { compatible, incompatible, unknown };

// Through any parentheses, the identifier Nothing (A to Z case ignored).
bool is_nothing_literal(const Expression& expression);
// The runtime error that Null Let-coerced to a declared item raises: 13 for an
// array or a user type, none for Variant, 94 for another known type, else none.
std::optional<int> null_coercion_error(const ProjectIndex& project, size_t module_index,
                                       bool is_array, std::string_view type, bool excel_host);
// A string literal without digits (ASCII only; the empty string too) assigned
// to a numeric or Boolean type; for Boolean "True", "False" (any case),
// "#TRUE#" and "#FALSE#" convert.
bool string_literal_raises_error_13(const Expression& value, std::string_view target_type);
// An intrinsic type other than Decimal and Error, Null, Nothing, a fixed-length
// String, an Enum, a class-like module of the project, an Excel object type
// with the Excel host. False for user types.
bool declared_type_is_known(const ProjectIndex& project, size_t module_index,
                            std::string_view type, bool excel_host);
// "Object" (by identifier_key), a class-like module, an Excel object type with
// the Excel host.
bool is_object_type_name(const ProjectIndex& project, std::string_view type, bool excel_host);
// The same with the normal form deciding "object".
bool object_type_name_test(const ProjectIndex& project, std::string_view type, bool excel_host);
// Byte, Long, Date, Single, Double, Boolean, Integer, LongPtr, LongLong,
// Currency (not Decimal).
bool is_numeric_type_name(std::string_view type);
// Variant or host-dependent Variant.
bool is_variant_like_type(std::string_view type);
WithTargetClass with_target_class(const ProjectIndex& project, size_t module_index,
                                  std::string_view type);
// The array a name, a dot member, or either called with no arguments denotes.
std::optional<ArrayShape> expression_array_shape(const TypeScope& scope,
                                                 const Expression& expression);
std::optional<ArrayShape> expression_array_shape(const TypeScope& scope,
                                                 const Expression& expression,
                                                 InferenceMemo& memo);
// The type a value has once Let-coerced, class default members looked
// through; operators combine the value types of their operands. Absent when
// undecided. Callers pass depth 0; from depth 8 the answer is
// "host-dependent Variant".
std::optional<TypeText> expression_value_type(const TypeScope& scope, const Expression& expression,
                                              bool excel_host, int depth = 0);
std::optional<TypeText> expression_value_type(const TypeScope& scope, const Expression& expression,
                                              bool excel_host, InferenceMemo& memo,
                                              int depth = 0);
std::optional<TypeText> default_member_value_type(const ProjectIndex& project, size_t module_index,
                                                  std::string_view type, bool excel_host,
                                                  int depth);
// The default members of a class-like module: Public Functions and Property
// Gets with VB_UserMemId 0 that can be called without arguments, in order.
Positions default_members_of(const ProjectIndex& project, size_t module_index);
// `incompatible` when the value type is a class-like module whose default
// member chain cannot reach a value of the target type; `unknown` when the
// value type is no class.
LetCoercion class_default_member_coercion(const ProjectIndex& project, size_t module_index,
                                          std::string_view value_type,
                                          std::string_view target_type, bool excel_host);
// The same from one step of the chain: `visited` holds the classes already
// followed (a cycle answers `unknown`); past depth 15 the answer is `unknown`.
LetCoercion let_coercion_class(const ProjectIndex& project, size_t module_index,
                               std::string_view value_type, std::string_view target_type,
                               bool excel_host, std::set<size_t>& visited, int depth);

// ---------------------------------------------------------------------------
// Type checks of statements
// ---------------------------------------------------------------------------

// The project as the type checks see it: its modules through their index
// (a module's position is its index) and the project name (absent for
// source text).
struct AnalyzedProject {
  const ProjectIndex& index;
  std::optional<std::string> name;
  std::span<const Module> modules() const { return index.modules; }
};

// The status texts of assignment facts.
struct TypeFactStatus {
  static constexpr std::string_view kCompatible = "compatible";
  static constexpr std::string_view kNumericConversion = "numeric_conversion_possible";
  static constexpr std::string_view kImplicitOrHostConversion =
      "implicit_or_host_conversion_possible";
  static constexpr std::string_view kPossibleMismatch = "possible_type_mismatch";
  static constexpr std::string_view kVariantOrHostDependent = "variant_or_host_dependent";
  static constexpr std::string_view kHostConversionUnresolved = "host_conversion_unresolved";
  static constexpr std::string_view kTargetTypeUnresolved = "target_type_unresolved";
  static constexpr std::string_view kNothingLet = "nothing_let_coercion_runtime_error";
  static constexpr std::string_view kStringLiteralNumeric =
      "string_literal_numeric_coercion_runtime_error_13";
  static constexpr std::string_view kInvalidObjectLet = "invalid_object_let_coercion";
  static constexpr std::string_view kInvalidLongLong = "invalid_longlong_implicit_coercion";
  static constexpr std::string_view kNullLet13 = "null_let_coercion_runtime_error_13";
  static constexpr std::string_view kNullLet94 = "null_let_coercion_runtime_error_94";
  static constexpr std::string_view kInvalidArrayLet = "invalid_array_let_coercion";
  static constexpr std::string_view kInvalidClassDefaultLet = "invalid_class_default_let_coercion";
  static constexpr std::string_view kInvalidUdtLet = "invalid_udt_let_coercion";
};

// One classified assignment (or, from name resolution, one TypeOf test).
struct TypeFact {
  std::string module;
  std::optional<std::string> procedure;
  std::string target;  // as written, a leading "Set " or "Let " removed
  std::optional<TypeText> target_type;
  TypeText value_type;
  KindText status;     // a TypeFactStatus text for assignments
  SourceSpan span;     // the statement
};

// One fact per assignment of the statements (pre-order) of a procedure of
// module `module_index`, appended to `facts`.
void collect_type_facts(const AnalyzedProject& project, size_t module_index,
                        const Procedure& procedure, const std::vector<Statement>& statements,
                        bool excel_host, std::vector<TypeFact>& facts);
// How many facts collect_type_facts appends for the statements, counted
// without making them, so that a list of millions is allocated once.
size_t count_type_facts(const std::vector<Statement>& statements);
// The identity of a declared type across modules: "builtin:long",
// "udt:{module}:{type}", "class:{module}:{type}", "host:{type}"; absent for
// LongPtr, fixed-length Strings and names of nothing known.
std::optional<std::string> type_key(const ProjectIndex& project, size_t module_index,
                                    std::string_view type, bool excel_host);

// VBA2134: Set assignments whose target or value cannot hold an object.
void check_set_assignments(const AnalyzedProject& project, size_t module_index,
                           const Procedure& procedure, const std::vector<Statement>& statements,
                           bool excel_host, std::vector<Diagnostic>& diagnostics);
// VBA1039: With blocks over a value type.
void check_with_expressions(const AnalyzedProject& project, size_t module_index,
                            const Procedure& procedure, const std::vector<Statement>& statements,
                            bool excel_host, std::vector<Diagnostic>& diagnostics);
// For and For Each loops (VBA2091 to VBA2095, VBA2135) and the calls in each
// statement's value and target: built-in argument counts (VBA2148), LBound
// and UBound (VBA2088 to VBA2090), array index ranks (VBA2087). Types are
// those without the Excel host.
void check_loops_and_builtin_calls(const AnalyzedProject& project, size_t module_index,
                                   const Procedure& procedure,
                                   const std::vector<Statement>& statements,
                                   std::vector<Diagnostic>& diagnostics);
void check_for_loops(const AnalyzedProject& project, size_t module_index,
                     const Procedure& procedure, const Statement& statement,
                     std::vector<Diagnostic>& diagnostics);
void check_builtin_calls(const AnalyzedProject& project, size_t module_index,
                         const Procedure& procedure, const Expression& expression,
                         std::vector<Diagnostic>& diagnostics);

// The key of a loop variable text: the ascii keys of a dotted name joined by
// "."; absent for anything else.
std::optional<std::string> loop_variable_key(std::string_view text);
// The array a name or a dot member denotes, through parentheses.
std::optional<ArrayShape> argument_array_shape(const TypeScope& scope, const Expression& argument);
// A whole-number literal (decimal, &H or &O; type characters other than "$"
// ignored) through parentheses and unary signs, when it fits 64 bits.
std::optional<int64_t> integer_literal_value(const Expression& expression);
// The name, or 'object.member', of an array argument; absent otherwise.
std::optional<std::string> array_expression_text(const Module& module,
                                                 const Expression& expression);
bool class_like_module_key_exists(const ProjectIndex& project, std::string_view key);
// Whether the key names something of the project's own: a name the
// procedure sees (is_declared_name), a module, or the project.
bool is_user_defined_name(const AnalyzedProject& project, size_t module_index,
                          const Procedure& procedure, std::string_view key);
