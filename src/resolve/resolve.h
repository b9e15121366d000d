#pragma once
// Name resolution: the project-wide pass that classifies every name, call
// and member reference of a VBA project and records what the code may do.
//
// The pass reads the modules of one analysed project and returns its records
// in six lists; its findings go to the run's diagnostics list. It never
// fails: text it does not understand gives "unresolved" or "candidate"
// records. Records refer to modules and procedures by name text, never by
// position, and every list keeps the order in which its records were made:
// modules in project order, within a module procedures, declarations and
// tokens in text order.
//
// Names are compared by identifier_key throughout (type-declaration
// characters dropped, full Unicode lower-casing).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/boxed.h"
#include "base/diagnostic.h"
#include "base/kind_text.h"
#include "base/options.h"
#include "resolve/resolve_vocabulary.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// ---------------------------------------------------------------------------
// The records of the pass
// ---------------------------------------------------------------------------

// One per procedure of the project; kept by the driver, never printed.
struct ProcedureSummary {
  std::string module;
  std::string name;        // as written
  std::string kind;        // as the parser recorded it
  std::string visibility;  // as the parser recorded it ("Public" when none is written)
  SourceSpan span;
};

// One classified occurrence of a name.
struct NameReference {
  std::string module;
  std::optional<std::string> procedure;  // absent at module level
  std::string name;                      // as written, type character kept
  KindText resolution;                   // a NameReferenceKind text
  std::optional<KindText> implicit_type;  // the DefType type of an unresolved name
  SourceSpan span;
};

// One call site.
struct CallResolution {
  std::string module;
  std::optional<std::string> procedure;  // absent at module level
  std::string target;                    // as written at the call site
  KindText resolution;                   // a CallResolutionKind text
  std::optional<uint64_t> argument_count;
  std::vector<std::string> arguments;    // the source text of each argument
  // Boxed: only calls of a Declare have them, and a module may make
  // millions of calls.
  Boxed<std::string> external_library;  // of the Declare called
  Boxed<std::string> external_alias;
  // "Module.Procedure" texts; boxed as well, since few calls dispatch. Read
  // through dispatch_candidates(); fill with boxed_candidates().
  Boxed<std::vector<std::string>> dispatch;
  SourceSpan span;

  // The dispatch candidates; none for a call that does not dispatch.
  const std::vector<std::string>& dispatch_candidates() const {
    static const std::vector<std::string> kNone;
    return dispatch ? *dispatch : kNone;
  }
};

// The box of a call's dispatch candidates: empty when there are none, so
// that most calls hold a null pointer.
inline Boxed<std::vector<std::string>> boxed_candidates(std::vector<std::string> candidates) {
  if (candidates.empty()) return std::nullopt;
  return Boxed<std::vector<std::string>>(std::move(candidates));
}

// One host operation or host-dependent data access.
struct DataAccessCandidate {
  std::string module;
  std::optional<std::string> procedure;
  KindText operation;     // a DataAccessOperation text
  std::string target;     // what is touched or invoked, as written
  bool host_dependent = true;
  SourceSpan span;
};

// The procedure a call names, as declared. Both names or none: a transfer
// through a call knows its callee whole.
struct CallCallee {
  std::string module;
  std::string procedure;
};

// One value transfer. Its position in the final list is its data-flow id.
// The callee is boxed: only transfers through a call have one, and a module
// may make millions of other transfers.
struct DataFlowCandidate {
  std::string module;
  std::optional<std::string> procedure;
  std::string target;               // the name written, or the parameter fed
  std::vector<std::string> inputs;  // the names read, as written
  std::optional<uint64_t> argument_slot_index;
  std::optional<std::string> value_expression;
  KindText transfer;  // a DataFlowTransfer text
  Boxed<CallCallee> call_callee;  // the call's callee, where the transfer has one
  SourceSpan span;
};

// What the pass returns, in this order. The driver keeps the first five
// lists as they are and appends the type facts after those of its own
// assignment checks.
struct ResolutionOutput {
  std::vector<ProcedureSummary> procedure_summaries;
  std::vector<NameReference> references;
  std::vector<CallResolution> calls;
  std::vector<DataAccessCandidate> data_access_candidates;
  std::vector<DataFlowCandidate> data_flow_candidates;
  std::vector<TypeFact> type_facts;  // one per TypeOf...Is test
};

// ---------------------------------------------------------------------------
// Project tables
// ---------------------------------------------------------------------------

// A set of texts that is looked up by std::string_view without a copy.
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Every procedure of the project by identifier_key of its name, in module
// order and then procedure order.
using ProceduresByKey = TextMap<std::vector<ProcedureRef>>;

// The project-wide look-ups of the pass, built once from the parsed modules
// and never changed. All keys are identifier_key texts.
struct ProjectTables {
  // Module-level names that other modules see: the Public or Global
  // variables, constants, statics and WithEvents variables of standard
  // modules, and the members of the Public Enums of any module; project
  // order, then declaration order.
  TextMap<std::vector<DeclarationRef>> public_symbol_table;
  // Standard modules by name; a name shared by two of them is left out.
  TextMap<size_t> standard_module_index;
  TextSet module_name_keys;
  // Modules whose VB_PredeclaredId is True.
  TextSet predeclared_module_keys;
  // Public Declares of standard modules.
  TextSet public_declare_keys;
  // Per module: its variables, constants, statics, WithEvents variables
  // and Enum members, whatever their visibility.
  std::vector<TextSet> module_symbol_keys;
  // Per module: its Declares, whatever their visibility.
  std::vector<TextSet> module_declare_keys;
  // Per interface name key: the modules whose Implements lines name it, in
  // project order, each once.
  TextMap<Positions> implementing_modules;
};

ProjectTables build_project_tables(std::span<const Module> modules);

// The 126 VBA intrinsic function names (lower case, the call types vbget,
// vblet, vbmethod and vbset among them); one shared instance.
const TextSet& intrinsic_function_names();
// Whether the name's key is one of them (Len$ and LEN are).
bool is_intrinsic_function_name(std::string_view name);

// ---------------------------------------------------------------------------
// The pass
// ---------------------------------------------------------------------------

// What the pass reads of the project besides its modules.
struct ResolutionInputs {
  const ProjectIndex& project;  // views the modules, in project order
  const std::optional<std::string>& project_name;
  const ProceduresByKey& procedures;
  uint64_t max_tokens = 0;  // the token limit for lexing one module
  HostProfile host_profile = HostProfile::Unknown;
  // Each module's tokens as the front end lexed them, in project order:
  // tokenize(preprocessed_text, max_tokens), viewing the module's own text.
  // The pass takes each over when it reads the module; when the list does
  // not cover every module, the pass lexes each module itself.
  std::span<LexResult> module_tokens = {};
};

// Runs the pass over every module and appends its findings to `diagnostics`
// (never removing or editing one).
ResolutionOutput resolve_project_names(const ResolutionInputs& inputs,
                                       std::vector<Diagnostic>& diagnostics);
