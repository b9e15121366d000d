#pragma once
// The declaration checks of the analysis driver's per-module declaration
// pass: document event signatures and event handlers, RaiseEvent, property
// accessors, Set to a predeclared instance, labels and jump targets, TypeOf
// and `Is` operands, parameter lists and Optional defaults, ReDim and Erase
// targets, and declared type names with fixed-length String sizes.
//
// Every check is a pure read of the syntax records through the project index
// (a name look-up is a map look-up, never a scan of the project). A check
// never fails: it appends Diagnostics, each with the module's source name as
// its source, to the list it is given, and says nothing when it cannot
// decide.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/options.h"
#include "syntax/label_key.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// Every expression of one statement in walk order: its six slots (value,
// target, post condition, loop start, end and step; a statement has either
// the post condition or the loop slots), then the three slots of each of its
// Case clauses. Children are not visited.
template <class Visit>
void for_each_expression_slot(const Statement& statement, Visit&& visit) {
  const LoopParts& loop = statement.loop_parts();
  for (const Boxed<Expression>* slot :
       {&statement.parsed_expression, &statement.parsed_target, &loop.parsed_post_condition,
        &loop.parsed_loop_start, &loop.parsed_loop_end, &loop.parsed_loop_step}) {
    if (*slot) visit(**slot);
  }
  for (const CaseClause& clause : statement.case_clauses()) {
    for (const Boxed<Expression>* slot :
         {&clause.parsed_expression, &clause.parsed_start_value, &clause.parsed_end_value}) {
      if (*slot) visit(**slot);
    }
  }
}

// ---------------------------------------------------------------------------
// Document event signatures
// ---------------------------------------------------------------------------

// The parameter types ("Object", "Range", "Boolean") that the host passes to a
// document event procedure, in order; absent when the name is no event of the
// module's kind of document (and for a module that is no document).
using EventParameterTypes = std::optional<std::span<const std::string_view>>;

// The workbook module: kind "workbook_document" or named ThisWorkbook (by
// identifier_key). A worksheet module: not the workbook module, and kind
// "worksheet_document" or a name whose key is "sheet" and more.
bool is_workbook_document_module(const Module& module);
bool is_worksheet_document_module(const Module& module);

// The event table of the module's kind of document, by the identifier_key of
// the procedure name.
EventParameterTypes document_event_parameter_types(const Module& module,
                                                   std::string_view procedure_name);

// A Sub with exactly the expected parameters: none an array, Optional or a
// ParamArray, each with a declared type whose key (a leading "excel." removed)
// equals the expected name, A to Z case ignored.
bool matches_document_event_signature(const ProjectIndex& project, size_t module_index,
                                      const Procedure& procedure,
                                      std::span<const std::string_view> expected);

// A Sub whose parameters pair with an Event's: equal resolved types (each in
// its own module; both absent counts as equal), equal passing words, equal
// array, Optional and ParamArray flags.
bool event_handler_parameters_match(const ProjectIndex& project, size_t event_module_index,
                                    size_t handler_module_index,
                                    std::span<const Parameter> event_parameters,
                                    const Procedure& handler);

// ---------------------------------------------------------------------------
// Events, property accessors and predeclared instances
// ---------------------------------------------------------------------------

// Adds every "with_events" declaration that the statement or a statement
// nested in it carries (pre-order).
void collect_with_events_declarations(const Statement& statement,
                                      std::vector<const Declaration*>& out);

// VBA2098, VBA2096 and VBA2097 for the RaiseEvent statements of one
// procedure body of module `module_index`.
void check_raise_event_statements(const ProjectIndex& project, size_t module_index,
                                  const std::vector<Statement>& statements,
                                  std::vector<Diagnostic>& diagnostics);

// VBA2136, VBA2079, VBA2078 and VBA2077 for the Property Get, Let and Set
// procedures of module `module_index`, grouped by name key; the groups in
// the order of each group's first procedure, each group's findings together.
void check_property_accessors(const ProjectIndex& project, size_t module_index,
                              std::vector<Diagnostic>& diagnostics);

// VBA2120 for each «Set Name = ...» in the statements whose target is the
// module's own name. The driver calls it only for object modules with a
// predeclared instance.
void check_predeclared_set_targets(const Module& module, const std::vector<Statement>& statements,
                                   std::vector<Diagnostic>& diagnostics);

// A Property Get's parameters; a Property Let's or Set's parameters but the
// last (the value parameter); absent for a Let or Set without parameters and
// for every other kind.
std::optional<std::span<const Parameter>> accessor_index_parameters(const Procedure& procedure);

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------

// label_key of each label of one procedure to the span of the label that
// defined it first.
using LabelMap = std::map<std::string, SourceSpan>;

// The keys of `labels`.
LabelKeySet label_key_set(const LabelMap& labels);

// Fills `labels` from the label statements (depth first) and reports
// VBA2042 (a key defined again) and VBA2043 (a line number above
// 2147483647). In a module whose conditional compilation stayed undecided
// (`compile_unknown`) both branches of an #If are kept, and a label defined
// once in each is no duplicate that VBA would see: VBA2042 is left out there.
void check_label_declarations(const std::vector<Statement>& statements, LabelMap& labels,
                              std::vector<Diagnostic>& diagnostics, std::string_view source_name,
                              bool compile_unknown = false);
// VBA2041 for every GoTo, GoSub, On...GoTo and On...GoSub target whose key
// is not in `labels`.
void check_label_references(const std::vector<Statement>& statements, const LabelKeySet& labels,
                            std::vector<Diagnostic>& diagnostics, std::string_view source_name);

// ---------------------------------------------------------------------------
// TypeOf...Is and Is operands
// ---------------------------------------------------------------------------

// VBA2146 (TypeOf on Nothing), VBA2145 (a TypeOf operand of a known
// non-object type) and VBA2147 (`Is` operands of known non-object types) for
// every expression of the statements of `procedure` of module
// `module_index`, in walk order. Operands are typed from their source text
// in that procedure.
void check_type_tests(const AnalyzedProject& project, size_t module_index,
                      const Procedure& procedure, HostProfile host_profile,
                      const std::vector<Statement>& statements,
                      std::vector<Diagnostic>& diagnostics);
void check_type_test_expression(const AnalyzedProject& project, size_t module_index,
                                const Procedure& procedure, HostProfile host_profile,
                                const Expression& expression,
                                std::vector<Diagnostic>& diagnostics);

// ---------------------------------------------------------------------------
// Parameter lists and Optional defaults
// ---------------------------------------------------------------------------

// What a default value's names are looked up in: the project, the current
// module, the owning procedure (null for a Declare or an Event) and the
// owner's parameters.
struct ParameterCheckContext {
  const ProjectIndex& project;
  size_t module_index = 0;
  const Procedure* procedure = nullptr;
  std::span<const Parameter> parameters;
  bool excel_host = false;

  const Module& module() const { return project.modules[module_index]; }
};

// Whether a default value is a constant expression. Only `not_constant` is
// reported; `undecided` (a name the project does not declare, an ambiguous
// one, a nesting too deep) stays silent.
enum class Constantness : uint8_t { constant, not_constant, undecided };

// VBA2050, VBA2140, VBA2051 and VBA2052 to VBA2055 for one parameter list.
// `setter`: the list ends with the value parameter of a Property Let or Set;
// `result_variable`: the owner's name is also a Function's or Property Get's
// result.
void check_parameter_list(std::string_view owner_name, std::span<const Parameter> parameters,
                          std::string_view source_name, bool setter, bool result_variable,
                          std::vector<Diagnostic>& diagnostics);
// VBA2059, VBA2133, VBA2131, VBA2135, VBA2130, VBA2086 and VBA2129 for the
// Optional parameters of the context's list.
void check_optional_defaults(const ParameterCheckContext& context, std::string_view owner_name,
                             std::vector<Diagnostic>& diagnostics);
// VBA2083 for an Optional parameter without default, type character or As
// clause whose DefType rule gives it a type other than Variant.
void check_deftype_optional_parameters(const Module& module, std::string_view owner_name,
                                       std::span<const Parameter> parameters,
                                       std::string_view source_name,
                                       std::vector<Diagnostic>& diagnostics);

// Callers pass depth 0; a sub-expression 64 levels down is undecided.
Constantness is_constant_default(const ParameterCheckContext& context,
                                 const Expression& expression, unsigned depth = 0);
Constantness identifier_constantness(const ParameterCheckContext& context, std::string_view name);
Constantness member_access_constantness(const ParameterCheckContext& context,
                                        std::string_view qualifier, std::string_view member);
// The one value declaration of the name in module `module_index` (Public or
// Global ones only when `public_only`): constant for a Const or an Enum
// member; undecided for none or several.
Constantness module_declaration_constantness(const ProjectIndex& project, size_t module_index,
                                             std::string_view name, bool public_only);
// The declarations of module `module_index` that other modules see under
// the name: Public or Global variables and constants of a standard module,
// and the members of the module's Public or Global Enums.
std::vector<DeclarationRef> public_value_declarations_named(const ProjectIndex& project,
                                                            size_t module_index,
                                                            std::string_view name);
// The members `member_name` of Enums named `enum_name` that the current
// module sees: its own, and those of other modules' Public or Global Enums.
std::vector<DeclarationRef> visible_enum_members_named(const ParameterCheckContext& context,
                                                       std::string_view enum_name,
                                                       std::string_view member_name);
// By identifier_key, in module `module_index`: a procedure; a "global",
// "static", "variable", "with_events" or "external_declare" declaration.
bool has_procedure_named(const ProjectIndex& project, size_t module_index, std::string_view name);
bool has_variable_declaration_named(const ProjectIndex& project, size_t module_index,
                                    std::string_view name);

// ---------------------------------------------------------------------------
// ReDim and Erase
// ---------------------------------------------------------------------------

// What a name in a procedure resolves to. The other flags mean something
// only when `found`.
struct DeclarationFacts {
  bool found = false;        // a parameter, a local or a module variable-like declaration
  bool array = false;        // declared with parentheses
  bool fixed_size = false;   // an array declaration with dimensions (never a parameter)
  bool variant = false;      // the declared type is Variant
  bool type_known = false;   // a declared type was determined
  bool param_array = false;  // a ParamArray parameter
  bool constant = false;     // a Const
};

// The key (identifier_key) of an array name to the dimensions of the ReDim
// that last sized it in the statement list being walked.
using ReDimMemory = std::map<std::string, std::vector<ArrayDimension>>;

enum class BoundComparison : uint8_t { same, different_constant, differs_textually, undetermined };

// The text of the one identifier token the text lexes to (a bracketed name
// without brackets); absent for anything else.
std::optional<std::string> tokenize_significant(std::string_view text);
// The facts of a declaration of `module`.
DeclarationFacts declaration_facts(const Module& module, const Declaration& declaration);
// By identifier_key: a parameter of the procedure, else its first local
// variable-like declaration, else the module's first variable-like
// declaration; other modules are not consulted.
DeclarationFacts resolve_variable_declaration(const ProjectIndex& project, size_t module_index,
                                              const Procedure& procedure, std::string_view name);

// VBA2075 (ReDim ... As New) and the target-kind findings VBA2072 to VBA2074
// for the ReDim and Erase targets of the statements (depth first).
void check_redim_targets(const ProjectIndex& project, size_t module_index,
                         const Procedure& procedure, const std::vector<Statement>& statements,
                         std::vector<Diagnostic>& diagnostics);
// At most one of VBA2074, VBA2073, VBA2072 for a target whose name resolved;
// `kind_word` is "ReDim" or "Erase".
void check_redim_target_kind(std::string_view kind_word, std::string_view name,
                             const DeclarationFacts& facts, const SourceSpan& span,
                             std::string_view source_name, std::vector<Diagnostic>& diagnostics);
// VBA2076 for a ReDim Preserve that changes the dimension count, a lower
// bound or a non-final upper bound of the ReDim before it in the same
// statement list (only ReDim and Erase statements between them). Each
// nested block is checked with a fresh memory; `memory` is the caller's
// for this list.
void check_redim_preserve(const ProjectIndex& project, size_t module_index,
                          const Procedure& procedure, const std::vector<Statement>& statements,
                          ReDimMemory& memory, std::vector<Diagnostic>& diagnostics);
// Two bound texts: equal once normalised, equal or different integer
// constants, textually different, or undetermined (a text missing).
BoundComparison compare_bound_expressions(const std::optional<std::string>& a,
                                          const std::optional<std::string>& b);
// The first 128 tokens of the text, A to Z lower-cased, joined by single
// blanks; absent when there is none.
std::optional<std::string> normalized_expression_text(std::string_view text);

// ---------------------------------------------------------------------------
// Declared type names and fixed-length Strings
// ---------------------------------------------------------------------------

// Where a declared type is checked: the module, and the procedure whose
// body declares it (null for module-level declarations, parameters and
// results).
struct DeclaredTypeCheckContext {
  const ProjectIndex& project;
  size_t module_index = 0;
  const Procedure* procedure = nullptr;
  HostProfile host_profile = HostProfile::Unknown;
  // The type of a Declare statement's parameter, where «As Any» is allowed.
  bool declare_parameter = false;

  const Module& module() const { return project.modules[module_index]; }
};

// At most one of VBA1036, VBA1037, VBA1038, VBA1039 (then possibly nothing
// more) and VBA2003 for one As text, at `span`.
void check_declared_type(const DeclaredTypeCheckContext& context, std::string_view type_text,
                         const SourceSpan& span, std::vector<Diagnostic>& diagnostics);
// check_declared_type for every variable-like local declaration with an As
// text in the statements, nested blocks included.
void check_local_declared_types(const DeclaredTypeCheckContext& context,
                                const std::vector<Statement>& statements,
                                std::vector<Diagnostic>& diagnostics);
// An intrinsic type, an Excel object type with the Excel host, the current
// object module's own name, an Enum or user type of the current module or a
// Public one of another (also qualified by its module's name), another
// object module's name. Type libraries are not read, so library types such
// as Collection are unknown.
bool is_known_type_name(const ProjectIndex& project, size_t module_index, std::string_view text,
                        HostProfile host_profile);
