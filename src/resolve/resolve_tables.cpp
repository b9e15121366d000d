// The project tables of name resolution and the intrinsic function names:
// each table is built in one walk over the modules in project order.

#include "base/identifier.h"
#include "resolve/resolve.h"

namespace {

// The kinds the symbol tables treat as values rather than procedures, types or Declares. Enum
// members are among them, so a member's name is looked up like a variable's.
bool is_variable_like_kind(std::string_view kind) {
  return kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
         kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
         kind == DeclarationKind::kWithEvents || kind == DeclarationKind::kEnumMember;
}

// The keys of the names of the module's Public Enums.
TextSet public_enum_keys(const Module& module) {
  TextSet keys;
  for (const Declaration& d : module.declarations) {
    // Private Enums are skipped, so the members of a Private Enum can never pass the check at the
    // end of is_public_symbol.
    if (d.kind == DeclarationKind::kEnum && is_public_or_global(d.visibility)) {
      keys.insert(identifier_key(d.name));
    }
  }
  return keys;
}

// Whether other modules see the declaration without a qualifier: in a
// standard module a Public variable-like name (an Enum member only of a
// Public Enum); elsewhere only the members of Public Enums.
bool is_public_symbol(const Declaration& d, bool standard, const TextSet& public_enums) {
  if (!is_variable_like_kind(d.kind) || !is_public_or_global(d.visibility)) return false;
  const bool enum_member = d.kind == DeclarationKind::kEnumMember;
  if (!standard && !enum_member) return false;
  // An enum member's `type` is read as the name of its Enum and looked up among this module's
  // Public Enum keys. A member without a type is never public, and Blue of a Private Enum Secret
  // is never listed.
  return !enum_member || (d.type && public_enums.count(identifier_key(*d.type)) != 0);
}

}  // namespace

// The tables hold positions m and d into `modules`, so they are valid only for this same span in
// this same order. Each table is filled by its own pass because each reads a different subset of
// modules and declarations.
ProjectTables build_project_tables(std::span<const Module> modules) {
  ProjectTables tables;

  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    const TextSet public_enums = public_enum_keys(module);
    const bool standard = is_standard_module(module);
    for (size_t d = 0; d < module.declarations.size(); ++d) {
      const Declaration& declaration = module.declarations[d];
      if (is_public_symbol(declaration, standard, public_enums)) {
        // Refs for one key keep project order, then declaration order. A name declared in two
        // modules keeps both refs, and resolution has to settle the clash.
        tables.public_symbol_table[identifier_key(declaration.name)].push_back(
            DeclarationRef{m, d});
      }
    }
  }

  // A name shared by two standard modules names neither.
  TextMap<size_t> standard_counts;
  // Example with standard modules "utils", "utils", "tools": the first utils has count 1 and is
  // added at 0, the second has count 2 and is erased, and tools is added at 2. A third utils
  // reaches count 3 and erases again, so the name never comes back.
  for (size_t m = 0; m < modules.size(); ++m) {
    if (!is_standard_module(modules[m])) continue;
    std::string key = identifier_key(modules[m].name);
    if (++standard_counts[key] == 1) {
      tables.standard_module_index.emplace(std::move(key), m);
    } else {
      tables.standard_module_index.erase(key);
    }
  }

  // Modules of every kind go in, and duplicate names collapse to one key.
  for (const Module& module : modules) tables.module_name_keys.insert(identifier_key(module.name));

  for (const Module& module : modules) {
    // Only an explicit true attribute counts. A module with the attribute False, or without it,
    // stays out.
    if (module.predeclared_id == kAttributeTrue) {
      tables.predeclared_module_keys.insert(identifier_key(module.name));
    }
  }

  for (const Module& module : modules) {
    if (!is_standard_module(module)) continue;
    for (const Declaration& d : module.declarations) {
      // Only Public or Global Declares of standard modules are visible project-wide. The
      // per-module set below takes every Declare, whatever its visibility or module kind.
      if (d.kind == DeclarationKind::kExternalDeclare && is_public_or_global(d.visibility)) {
        tables.public_declare_keys.insert(identifier_key(d.name));
      }
    }
  }

  // Both vectors are sized to the module count, so index m always matches modules[m], even for a
  // module with no declarations.
  tables.module_symbol_keys.resize(modules.size());
  tables.module_declare_keys.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    for (const Declaration& d : modules[m].declarations) {
      // Every visibility counts here, so Private and Dim names are in the module's own set.
      if (is_variable_like_kind(d.kind)) {
        tables.module_symbol_keys[m].insert(identifier_key(d.name));
      } else if (d.kind == DeclarationKind::kExternalDeclare) {
        tables.module_declare_keys[m].insert(identifier_key(d.name));
      }
    }
  }

  for (size_t m = 0; m < modules.size(); ++m) {
    for (const std::string& interface_name : modules[m].implemented_interfaces) {
      Positions& implementers = tables.implementing_modules[identifier_key(interface_name)];
      // Because m only grows, a repeat from the same module would be at the back. This check keeps
      // one entry per module and keeps the list in ascending module order.
      if (implementers.empty() || implementers.back() != m) implementers.push_back(m);
    }
  }
  return tables;
}

const TextSet& intrinsic_function_names() {
  // This function-local static is built on the first call and shared after that. Entries must
  // already be in identifier_key form, since only the query is folded.
  static const TextSet names = {
      "abs", "array", "asc", "ascw", "atn", "callbyname", "vbget", "vblet", "vbmethod", "vbset",
      "cbool", "cbyte", "ccur", "cdate", "cverr", "cdbl", "cdec", "choose", "chr", "chrw", "cint",
      "clng", "clngptr", "cos", "createobject", "csng", "cstr", "cvar", "date", "dateadd",
      "datediff", "datepart", "dateserial", "datevalue", "day", "dir", "doevents", "environ",
      "eof", "err", "error", "eval", "exp", "fileattr", "filedatetime", "filelen", "filter",
      "format", "freefile", "getallsettings", "getattr", "hex", "hour", "iif", "input", "instr",
      "instrrev", "int", "ipmt", "irr", "isarray", "isdate", "isempty", "iserror", "ismissing",
      "isnull", "isnumeric", "isobject", "join", "lbound", "lcase", "left", "len", "lenb", "loc",
      "lof", "log", "ltrim", "mid", "minute", "month", "msgbox", "now", "nper", "npv", "oct",
      "partition", "pmt", "ppmt", "pv", "qbcolor", "randomize", "rate", "replace", "rgb", "right",
      "rnd", "round", "rtrim", "second", "seek", "sgn", "sin", "space", "split", "sqr", "str",
      "strcomp", "string", "strreverse", "switch", "tan", "time", "timeserial", "timevalue",
      "trim", "typename", "ubound", "ucase", "val", "vartype", "weekday", "year", "shell",
      "loadpicture", "getobject",
  };
  return names;
}

bool is_intrinsic_function_name(std::string_view name) {
  // The query is folded with identifier_key before the lookup, so "CreateObject" finds
  // "createobject".
  return intrinsic_function_names().count(identifier_key(name)) != 0;
}
