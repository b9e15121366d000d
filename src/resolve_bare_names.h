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

#include "diagnostic.h"
#include "options.h"
#include "resolve.h"
#include "resolve_tokens.h"
#include "resolve_typeof.h"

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
