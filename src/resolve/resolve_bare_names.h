#pragma once
// The first stage of the token pass for every identifier token of a module:
// it finds the procedure that holds the token, passes over the identifiers
// that are no references (declared names, keywords, named-argument names,
// Attribute, Option and DefType lines), records labels, TypeOf type names,
// module qualifiers, the Get file statement and function-result
// assignments, and then either hands the token on (to the call path or to
// member resolution) or classifies it as a bare name. It reports VBA2030
// (unresolved name under Option Explicit) and VBA2031 (ambiguous public
// symbol).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/diagnostic.h"
#include "base/options.h"
#include "resolve/resolve.h"
#include "resolve/resolve_tokens.h"
#include "resolve/resolve_typeof.h"

// Facts about names of the whole project that the token pass asks per
// token; built once per pass so that no token walks modules or procedures.
struct BareNameIndex {
  // Per name key, the first predeclared class-like module of that name.
  TextMap<size_t> predeclared_object_module;
  // Per module, the keys of its procedures.
  std::vector<TextSet> module_procedure_keys;
  // Per module, per procedure (by position): the key of its name.
  std::vector<std::vector<std::string>> procedure_name_keys;
  // Keys of the procedures of standard modules that are not Private.
  TextSet standard_non_private_procedure_keys;
};

BareNameIndex build_bare_name_index(std::span<const Module> modules);

// The procedure that holds each token, for tokens visited in source order.
struct ProcedureCursor {
  size_t next = 0;  // the first procedure not yet left behind
};
// The position of the procedure that holds `token` in `module`, or absent;
// moves the cursor past every procedure that ends before the token.
std::optional<size_t> current_procedure(ProcedureCursor& cursor, const Module& module,
                                        const Token& token);

// What the classification asks of a name wherever it stands in one module:
// one entry per distinct key of the module's tokens (ModuleTokens::key_id),
// built once per module so that each occurrence reads it by position
// instead of looking its key up in every table again. Only the two word
// flags are filled for keys that no identifier token has, the flags up to
// `visible_type_name` for keys whose identifiers are all members (after "."
// or "!"), and only up to `reserved` for reserved words: the
// classification hands those tokens on before it asks the rest.
struct BareNameKeyFacts {
  bool reserved = false;        // a reserved word of VBA
  bool declaring_word = false;  // a name after it is being declared
  bool label_word = false;      // GoTo, GoSub, Resume
  bool module_declared = false;  // ModuleTables::module_declared_keys
  bool standard_module = false;  // names one standard module
  bool predeclared_object_module = false;
  bool visible_type_name = false;  // an Enum or user type the module sees
  bool own_procedure = false;      // a procedure of the module
  bool procedure_visible = false;  // own, standard non-Private, or a visible Declare
  bool intrinsic_constant = false;
  bool vartype_constant = false;
  bool intrinsic_function = false;
  // The public symbols of other modules of the name, the first of each
  // module.
  std::vector<DeclarationRef> candidates;
};
using BareNameKeys = std::vector<BareNameKeyFacts>;

BareNameKeys build_bare_name_keys(const ProjectIndex& project, size_t module_index,
                                  const ModuleTokens& tokens, const ModuleTables& module_tables,
                                  const ProjectTables& tables, const BareNameIndex& index);

// Everything the classification of one module's tokens reads and writes.
struct BareNameContext {
  const ProjectIndex& project;
  size_t module_index = 0;
  const ModuleTokens& tokens;
  const ModuleTables& module_tables;
  const ProjectTables& tables;
  const BareNameIndex& index;
  const ProceduresByKey& procedure_index;
  HostProfile host_profile = HostProfile::Unknown;
  ResolutionOutput& output;
  std::vector<Diagnostic>& diagnostics;
  const BareNameKeys& keys;  // by ModuleTokens::key_id

  const Module& module() const { return project.modules[module_index]; }
};

// Where a token goes after the classification.
enum class BareNameOutcome : uint8_t {
  Done,              // nothing more to do for this token
  PassLine,          // the rest of the line is passed over
  ExcelEvaluation,   // a bracketed name: only the Excel evaluation step
  MemberResolution,  // a member name after "." or "!"
  CallPath,          // an unqualified call
  NameReference,     // a bare-name reference was recorded; the Excel range
                     // step and the IIf note follow
};

// Classifies identifier token `i`, which lies in procedure `procedure`
// (position in the module) or outside every procedure.
BareNameOutcome classify_bare_name(const BareNameContext& context, size_t i,
                                   std::optional<size_t> procedure);
