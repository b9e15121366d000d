#pragma once
// VBA types as text, and the small constant machinery of the declaration
// checks: type-name normalisation, intrinsic names, type-declaration
// characters, DefType rules, the declared types of parameters, declarations
// and procedure results (Enum names read as "Long"), integer literals and
// integer constant expressions with VBA's widths, string constant folding and
// the size texts of fixed-length Strings.
//
// Everything here is a pure read of the syntax records; nothing fails or
// reports. An answer that cannot be given is absent.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser.h"
#include "parser_module.h"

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

// Where the Enums of a project are, by ascii_identifier_key of their names:
// built once per project so that every Enum look-up is a map look-up.
struct EnumTypeIndex {
  struct Entry {
    std::vector<size_t> modules;  // every module declaring such an Enum, ascending
    // The first two distinct modules declaring it Public or Global.
    std::optional<size_t> first_public;
    std::optional<size_t> second_public;
  };
  std::unordered_map<std::string, Entry> by_key;
};
EnumTypeIndex build_enum_type_index(std::span<const Module> modules);

// "Long" when `text` names an Enum of the current module (any visibility) or
// a Public or Global Enum of another module; else `text` unchanged.
TypeText normalize_enum_type(const EnumTypeIndex& enums, size_t module_index,
                             std::string_view text);

// The untyped name's type: its type-declaration character; else absent when
// the module's rules are not valid; else its DefType rule or "Variant".
DeclaredType implicit_name_type(const Module& module, std::string_view name);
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
