#pragma once
// The constant interpreter: the value of a parsed VBA expression when the
// source alone decides it (keywords, the predefined vb constants, Consts and
// Enum members in scope, names that callers bind to expressions, literals and
// operators), Unknown otherwise. Beside it, the static answers behind the
// type-test built-ins (VarType, TypeName, IsArray, IsObject, IsDate,
// IsNumeric, IsMissing) and the tests that tell whether an expression may
// run user code and whether its value or type can be judged at all.
//
// Nothing is executed and nothing guessed: whatever cannot be decided exactly
// is Unknown (or the StaticAnswer unknown), Unknown spreads to everything
// built on it, and no function here fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "interpreter/constant_value.h"
#include "resolve/resolve.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// ---------------------------------------------------------------------------
// The evaluation frame
// ---------------------------------------------------------------------------

// Every evaluation stops at this depth; parentheses, operands, substitutions
// and named constants each cost depth.
inline constexpr uint64_t max_eval_depth = 64;
// resolve_parameter_alias follows at most this many substitutions.
inline constexpr uint64_t max_alias_steps = 64;

// ascii_identifier_key of a name -> the expression that stands for it.
using ParameterConstantMap = std::map<std::string, ExpressionPtr, std::less<>>;
// (key of a module name, key of a procedure name) -> the bindings callers
// supply for that procedure's parameters.
using CallerBindings = std::map<std::pair<std::string, std::string>, ParameterConstantMap>;
// (module key, procedure key, parameter key) -> the number of arguments a
// ParamArray parameter receives at the call being composed.
using ParamArrayCountMap = std::map<std::tuple<std::string, std::string, std::string>, uint64_t>;
// Key of an array name -> the dimensions the last ReDim on a path gave it.
using ArrayBoundsEnvironment = std::map<std::string, std::vector<ArrayDimension>, std::less<>>;
// Keys of Optional parameters known to be omitted.
using MissingParameterSet = std::set<std::string, std::less<>>;

// The analysed project as the interpreter reads it, with the indexes its
// lookups need, built once per analysis. It views the project index (and so
// the modules) and the facts map, which must outlive it.
struct EvalProject {
  AnalyzedProject analyzed;  // the modules through their index, and the project name
  const std::map<std::string, std::string>* facts = nullptr;  // project_facts
  // Key of a constant name -> how many standard modules declare a Public or
  // Global Const of that name.
  TextMap<size_t> public_constant_counts;
  // Per procedure of the project (at its ModuleNames slot): every
  // declaration of its body by key, depth first in statement order.
  std::vector<TextMap<std::vector<const Declaration*>>> local_declarations;

  const ProjectIndex& index() const { return analyzed.index; }
  std::span<const Module> modules() const { return analyzed.index.modules; }
};
EvalProject build_eval_project(const ProjectIndex& index, std::optional<std::string> name,
                               const std::map<std::string, std::string>& facts);

// The run's call records with the indexes IsMissing reads, built once per
// analysis. It views `calls`, which must outlive it.
struct CallRecords {
  std::span<const CallResolution> calls;
  // Some call targets Run or OnTime: any procedure may be started by name.
  bool has_run_or_ontime_target = false;
  // The argument texts, ASCII lower-cased, that hold "addressof".
  std::vector<std::string> address_of_arguments;
  // ASCII lower-cased module text, a NUL, key of the target -> the calls
  // made inside a procedure, in list order.
  TextMap<Positions> calls_by_module_and_target;
};
CallRecords build_call_records(std::span<const CallResolution> calls);

// What one evaluation reads; handed down unchanged. Every member may be
// absent. A context without `module` judges a condition alone: only
// literals, operators and True, False, Null and Empty fold.
struct EvalContext {
  const Module* module = nullptr;
  // Present with `module` unless the evaluation is at module level.
  const Procedure* procedure = nullptr;
  const EvalProject* project = nullptr;
  const CallRecords* resolution_records = nullptr;
  const ParameterConstantMap* parameter_constants = nullptr;
  const CallerBindings* caller_bindings = nullptr;
  const ParamArrayCountMap* param_array_counts = nullptr;
  const ArrayBoundsEnvironment* array_bounds = nullptr;
  const MissingParameterSet* missing_parameters = nullptr;
};

// The mutable state of one top-level evaluation: the cycle guard and the
// values of the constants already folded. Make a fresh one for each
// top-level evaluation (the remembered values hold for one context only).
struct EvalGuard {
  // "module:{key}" and "local:{procedure key}:{key}" while that constant is
  // being evaluated; the evaluability tests add plain name keys.
  std::set<std::string, std::less<>> keys;
  // (guard key, depth) -> the known value of that constant. A known value
  // never met a cycle or the depth limit, so no other state of the guard can
  // change it, and a chain of constants that each name the previous one many
  // times costs each constant once per depth instead of once per path.
  std::map<std::pair<std::string, uint64_t>, ConstValue> known_constants;
  bool remember_constants = true;  // off only to compare answers in tests
};

// The value of `expression` at `depth`, Unknown when it is not decided.
// `module_scope` is set while a module-level Const is evaluated: it hides the
// procedure and `parameter_constants`.
MaybeConstValue evaluate_expression(const Expression& expression, uint64_t depth,
                                    const EvalContext& context, EvalGuard& guard,
                                    bool module_scope);
// What a variable of the declared `type` (normalised: lower case, no
// blanks) holds once `value` is assigned to it, converted as VBA's Let
// converts it; Unknown where the conversion raises an error, loses
// precision, follows the locale or is not decided here.
MaybeConstValue let_coerced_value(std::string_view type, const ConstValue& value);
// A top-level evaluation: depth 0, a fresh guard, procedure scope.
MaybeConstValue evaluate_top_level(const Expression& expression, const EvalContext& context);
// Folds a Const declaration under `key` (see EvalGuard) and coerces the
// value to its declared type.
MaybeConstValue evaluate_declared_constant(const Declaration& declaration, std::string_view key,
                                           const EvalContext& context, uint64_t depth,
                                           EvalGuard& guard);
// A call of one of VBA's built-in functions that the source alone decides
// (type tests, conversions, characters, dates, IIf, Choose and Switch, whole
// numbers, text, array bounds); every call ends here. Unknown for any other
// callee, a qualified one, and a name the project itself declares.
MaybeConstValue evaluate_builtin_call(const Expression& call, uint64_t depth,
                                      const EvalContext& context, EvalGuard& guard,
                                      bool module_scope);
// LBound or UBound of an Array(...) literal, a ParamArray parameter whose
// argument count the context knows, the shape a ReDim gave the name on the
// path, or the one array declaration of the name; Unknown otherwise.
MaybeConstValue evaluate_array_bound(const Expression& call, uint64_t depth,
                                     const EvalContext& context, EvalGuard& guard,
                                     bool module_scope);
// Whether a ParamArray parameter has the key of `name`.
bool is_param_array_parameter(std::span<const Parameter> parameters, std::string_view name);
// Appends every declaration of the list whose name has the key of `name`.
void collect_module_declarations_named(std::span<const Declaration> declarations,
                                       std::string_view name,
                                       std::vector<const Declaration*>& out);

// The expression a name stands for once substitutions are followed: in
// module scope the expression itself; without a map, inside at most 64
// parentheses; with one, at most 64 steps into parentheses and through
// bound names, stopping at a name met before.
const Expression& resolve_parameter_alias(const Expression& expression,
                                          const ParameterConstantMap* map, bool module_scope);
// For a unary, binary, named-argument, TypeOf or parenthesised node: pushes
// its operands onto a walk's stack (the left one on top) and answers true.
// Other nodes push nothing and answer false.
bool push_operands(const Expression& expression, std::vector<const Expression*>& stack);
// Whether a call node occurs anywhere in the tree.
bool expression_contains_call(const Expression& expression);
// The expression a map holds for a name's key, or null.
const Expression* lookup_parameter_constant(const ParameterConstantMap* map,
                                            std::string_view name);
// Appends every declaration hung on a statement of the tree whose name has
// `key`, depth first in statement order (a Dim or Const line hangs one
// "declared_name" child per name).
void collect_local_declarations(const std::vector<Statement>& statements, std::string_view key,
                                std::vector<const Declaration*>& out);
// The declarations of the context procedure's body (none without one) and of
// the context module (its own list only) whose names have the key, in order;
// through the project's indexes when the records are the project's own.
std::vector<const Declaration*> context_local_declarations(const EvalContext& context,
                                                          std::string_view key);
std::vector<const Declaration*> context_module_declarations(const EvalContext& context,
                                                           std::string_view key);
// The first parameter whose name has the key of `name`, or null.
const Parameter* find_parameter_by_key(std::span<const Parameter> parameters,
                                       std::string_view name);
// The position of the one module whose name has the key of `module`'s name;
// absent for none or several.
std::optional<size_t> find_unique_module_index(const ProjectIndex& project, const Module& module);
// The next module from `cursor` whose name has the key of `probe`'s name;
// the cursor moves behind it. The module is unique when a second call finds
// nothing.
std::optional<size_t> position_by_normalized_name(const ProjectIndex& project,
                                                  ModuleCursor& cursor, const Module& probe);

// ---------------------------------------------------------------------------
// Static types and supplied arguments
// ---------------------------------------------------------------------------

enum class StaticAnswer : uint8_t { no, yes, unknown };

// Where a static question is asked: a module of the project and the
// procedure whose scope applies (null when there is none).
struct StaticScope {
  const EvalProject& project;
  size_t module_index = 0;
  const Procedure* procedure = nullptr;

  TypeScope type_scope() const;
  bool is_user_defined(std::string_view key) const;
};
// The scope of a context whose project holds its module exactly once.
std::optional<StaticScope> static_scope_of(const EvalContext& context);

// VarType codes as VBA numbers them; an array adds 8,192 to its element's.
inline constexpr int64_t kVarTypeArray = 8'192;

// The VarType code of a type text: the intrinsic value types; none for
// Variant, Object, classes, user types, Enums and LongLong.
std::optional<int64_t> vartype_of_type_name(std::string_view type);
std::optional<int64_t> static_var_type(const StaticScope& scope, const Expression& expression);
// "Long", "String()", ...; none for objects and codes without a name.
std::optional<std::string> static_type_name(const StaticScope& scope,
                                            const Expression& expression);
// Whether a ReDim earlier on the path gave the name a shape.
bool is_known_array_name(std::string_view identifier, const ArrayBoundsEnvironment* bounds);
StaticAnswer static_is_array(const StaticScope& scope, const Expression& expression);
StaticAnswer is_object_reference(const StaticScope& scope, const Expression& expression);
// yes or unknown, never no.
StaticAnswer static_is_date(const StaticScope& scope, const Expression& expression);
StaticAnswer static_is_numeric(const StaticScope& scope, const Expression& expression);
// yes = the Optional parameter `name` of the context's procedure is omitted
// by every call of it; decided only for a Private Sub or Function of a
// standard module that nothing can start by name.
StaticAnswer static_is_missing(const EvalContext& context, std::string_view name);
// An argument text of a call record read as a named argument: the text
// before the first "=" ends with ":" and what precedes that ":" is a name
// (not empty, starting with neither a double quote nor "#"). The name is
// trimmed; the value is everything after the "=".
struct NamedArgumentText {
  std::string_view name;
  std::string_view value;
};
std::optional<NamedArgumentText> named_argument_text(std::string_view argument);
// yes = the call whose argument texts these are supplies the parameter at
// `position`.
StaticAnswer is_parameter_supplied(std::span<const Parameter> parameters,
                                   std::span<const std::string> arguments, size_t position);

// The normalised inferred type of an argument, and the classes of such
// texts: "string" and "string*n"; those and "date"; the numeric names
// (Byte, Long, Single, Double, Boolean, Integer, LongPtr, LongLong,
// Currency).
std::string argument_type_text(const StaticScope& scope, const Expression& argument);
bool is_string_type(std::string_view normalized);
bool is_date_or_string_type(std::string_view normalized);
bool is_numeric_type_class(std::string_view normalized);
bool is_date_string_or_numeric_type(std::string_view normalized);
// Whether an argument among [first, last) has a type outside the numeric
// class.
bool has_non_numeric_argument(const StaticScope& scope, std::span<const ExpressionPtr> arguments,
                              size_t first, size_t last);

// ---------------------------------------------------------------------------
// Constant-evaluability tests
// ---------------------------------------------------------------------------

// The built-ins that run no user code and touch no object, by callee key. A
// gap such as Abs only makes the tests more careful.
inline constexpr std::array<std::string_view, 59> pure_builtin_names = {
    "val",      "chr",       "asc",       "hex",       "oct",        "iif",      "now",
    "len",      "mid",       "ccur",      "cdec",      "cdbl",       "cint",     "clng",
    "csng",     "cstr",      "cvar",      "chrw",      "ascw",       "date",     "time",
    "lenb",     "left",      "trim",      "array",     "cbool",      "cbyte",    "cdate",
    "cverr",    "space",     "instr",     "right",     "ltrim",      "rtrim",    "cvdate",
    "string",   "choose",    "switch",    "isdate",    "isnull",     "clnglng",  "clngptr",
    "dateadd",  "isarray",   "isempty",   "iserror",   "vartype",    "replace",  "datediff",
    "datepart", "isobject",  "typename",  "instrrev",  "datevalue",  "timevalue", "ismissing",
    "isnumeric", "dateserial", "timeserial"};
bool is_pure_builtin_name(std::string_view key);
// Whether evaluating the expression could run user code or touch an object.
bool expression_may_have_side_effects(const Expression& expression, const EvalContext& context);
// Whether the expression is built only from parts with a constant meaning.
bool is_evaluable_expression(const Expression& expression, const EvalContext& context,
                             EvalGuard& guard, uint64_t depth);
// The number of standard modules with a Public or Global Const of the key.
size_t count_public_constants(const EvalProject& project, std::string_view key);
// Whether the expression's value, or at least its static type, can be
// judged without running anything.
bool is_constant_evaluable(const Expression& expression, const EvalContext& context,
                           EvalGuard& guard);
