#pragma once
// What a procedure sees by name: the variables, the procedures and Declares
// it may call, the standard modules and their qualified Public variables.
// The value reads of writes, of argument texts and of callee bodies are
// classified against this table.
//
// The project-wide parts are built once per pass (`ProjectScopeKeys`); a
// procedure's table adds only its module's names and its own, so building
// one costs the size of the procedure and its module, never of the project.
// Every question is a hash look-up by identifier_key.

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/resolve.h"
#include "syntax/parser_module.h"

// The six kinds of declarations that name a value another module can reach:
// variables, constants, statics, globals, WithEvents variables, Enum members.
bool is_variable_like_declaration_kind(std::string_view kind);

// The standard-module parts of every procedure's scope, by identifier_key.
struct ProjectScopeKeys {
  // Names of the standard modules.
  TextSet standard_module_keys;
  // Per key, the standard modules (ascending, each once) with a Public or
  // Global declaration of a variable-like kind of that name.
  TextMap<std::vector<size_t>> public_variable_modules;
  // Per key, the standard modules (ascending, each once) with a Public or
  // Global procedure or Declare of that name.
  TextMap<std::vector<size_t>> public_callable_modules;
  // Per key of "Module.Name", the standard modules that declare it with a
  // variable-like kind, and whether one of them declares it Public.
  struct Qualified {
    std::vector<size_t> modules;  // ascending, each once
    bool any_public = false;
  };
  TextMap<Qualified> qualified_variables;
  std::vector<uint8_t> standard;  // per module: 1 for a standard module
};

ProjectScopeKeys build_project_scope_keys(std::span<const Module> modules);

// The names of one module that every procedure of it sees, by key.
struct ModuleScopeKeys {
  // Declarations of the kinds of is_variable_declaration_kind.
  TextSet variable_keys;
  // Every procedure of the module and every Declare of it.
  TextSet callable_keys;
};

ModuleScopeKeys build_module_scope_keys(const Module& module);

// The names one procedure of module `module_index` sees. The sets named
// below are those the questions answer; `own_keys` holds only what the
// procedure adds itself.
struct ProcedureScopeTable {
  const ProjectScopeKeys* project = nullptr;
  const ModuleScopeKeys* module = nullptr;
  size_t module_index = 0;
  // Parameters, every name declared in the body, For control variables.
  TextSet own_keys;

  // local_keys: the procedure's own names and its module's variables.
  bool is_local(std::string_view key) const;
  // variable_keys: local_keys and the Public variable-like names of every
  // other standard module.
  bool is_variable(std::string_view key) const;
  // callable_keys: the procedures and Declares of the module, and the Public
  // procedures and Declares of every other standard module.
  bool is_callable(std::string_view key) const;
  // standard_module_keys.
  bool is_standard_module(std::string_view key) const;
  // qualified_public_keys: "Module.Name" (already a key) of a variable-like
  // declaration of a standard module: any of the procedure's own module, the
  // Public ones of the others.
  bool is_qualified_public(std::string_view qualified_key) const;
};

// The keys of the procedure's parameters, of every name declared in its
// body and of its For and For Each control variables.
TextSet procedure_own_keys(const Procedure& procedure);

// The table of `procedure`, which belongs to module `module_index`; the two
// key sets must outlive it.
ProcedureScopeTable build_procedure_scope_table(const ProjectScopeKeys& project,
                                                const ModuleScopeKeys& module,
                                                size_t module_index, const Procedure& procedure);

// Adds the keys of the For and For Each control variables of a statement
// tree (a control variable that is one plain name) to `keys`.
void collect_loop_control_keys(const std::vector<Statement>& statements, TextSet& keys);
