// The scope tables of the resolution pass: the project-wide keys built once,
// a module's keys once per module, a procedure's own names per procedure.

#include "resolve/resolve_scope.h"

#include <algorithm>

#include "base/identifier.h"
#include "types/typecheck.h"

namespace {

void add_module(std::vector<size_t>& modules, size_t m) {
  // Modules are visited in ascending order, so a repeat is the last entry.
  if (modules.empty() || modules.back() != m) modules.push_back(m);
}

// Whether `modules` (ascending) holds a module other than `own`.
bool has_other_module(const std::vector<size_t>& modules, size_t own) {
  // For example, {own} gives false, {other} gives true, and {own, other} gives true because a
  // second entry must differ from own.
  return modules.size() > 1 || (modules.size() == 1 && modules.front() != own);
}

}  // namespace

bool is_variable_like_declaration_kind(std::string_view kind) {
  return kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
         kind == DeclarationKind::kWithEvents || kind == DeclarationKind::kEnumMember ||
         kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant;
}

ProjectScopeKeys build_project_scope_keys(std::span<const Module> modules) {
  ProjectScopeKeys keys;
  keys.standard.assign(modules.size(), 0);
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    // Only modules for which is_standard_module holds add keys; the others keep standard[m] at 0.
    if (!is_standard_module(module)) continue;
    keys.standard[m] = 1;
    keys.standard_module_keys.insert(identifier_key(module.name));
    for (const Declaration& d : module.declarations) {
      const bool is_public = is_public_or_global(d.visibility);
      if (is_variable_like_declaration_kind(d.kind)) {
        if (is_public) add_module(keys.public_variable_modules[identifier_key(d.name)], m);
        // Every variable-like declaration is recorded here, Private ones too, so
        // is_qualified_public can still let the declaring module reach its own Private names.
        ProjectScopeKeys::Qualified& q =
            keys.qualified_variables[identifier_key(module.name + "." + d.name)];
        add_module(q.modules, m);
        q.any_public = q.any_public || is_public;
      } else if (d.kind == DeclarationKind::kExternalDeclare && is_public) {
        // Only Public Declares enter the project callables. A Private Declare is seen only through
        // its own module's callable_keys.
        add_module(keys.public_callable_modules[identifier_key(d.name)], m);
      }
    }
    for (const Procedure& p : module.procedures) {
      if (is_public_or_global(p.visibility)) {
        add_module(keys.public_callable_modules[identifier_key(p.name)], m);
      }
    }
  }
  // Procedures were added after the Declares of the same module; keep the
  // lists ascending with each module once.
  for (auto& [key, list] : keys.public_callable_modules) {
    // Sorting and unique leave each list ascending with every module once; binary look-ups and
    // has_other_module rely on this.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return keys;
}

// Uses is_variable_declaration_kind, not the variable-like test. As the tests show, an own Enum
// member is not a module variable, although a constant is. Procedures and Declares enter
// callable_keys whatever their visibility.
ModuleScopeKeys build_module_scope_keys(const Module& module) {
  ModuleScopeKeys keys;
  for (const Declaration& d : module.declarations) {
    if (is_variable_declaration_kind(d.kind)) keys.variable_keys.insert(identifier_key(d.name));
    if (d.kind == DeclarationKind::kExternalDeclare) {
      keys.callable_keys.insert(identifier_key(d.name));
    }
  }
  for (const Procedure& p : module.procedures) keys.callable_keys.insert(identifier_key(p.name));
  return keys;
}

bool ProcedureScopeTable::is_local(std::string_view key) const {
  return own_keys.count(key) != 0 || module->variable_keys.count(key) != 0;
}

// Public names of the own module are not counted through the project map. For the own module, only
// its module variable_keys count, so its own Enum member is no variable.
bool ProcedureScopeTable::is_variable(std::string_view key) const {
  return is_local(key) ||
         has_other_module(index_lookup(project->public_variable_modules, key), module_index);
}

// The own module's procedures and Declares count even when Private. Other standard modules count
// only through their Public ones.
bool ProcedureScopeTable::is_callable(std::string_view key) const {
  return module->callable_keys.count(key) != 0 ||
         has_other_module(index_lookup(project->public_callable_modules, key), module_index);
}

bool ProcedureScopeTable::is_standard_module(std::string_view key) const {
  return project->standard_module_keys.count(key) != 0;
}

// A Private name passes only for a procedure of a module that declares it. binary_search needs
// modules ascending, which add_module keeps.
bool ProcedureScopeTable::is_qualified_public(std::string_view qualified_key) const {
  auto it = project->qualified_variables.find(qualified_key);
  if (it == project->qualified_variables.end()) return false;
  const ProjectScopeKeys::Qualified& q = it->second;
  return q.any_public ||
         std::binary_search(q.modules.begin(), q.modules.end(), module_index);
}

TextSet procedure_own_keys(const Procedure& procedure) {
  TextSet keys;
  for (const Parameter& p : procedure.parameters) keys.insert(identifier_key(p.name));
  std::set<std::string> declared;
  // Declared names come back as keys in a separate set, then merge with the parameter keys. Loop
  // control keys are added last.
  collect_declared_names(procedure.statements, declared);
  for (const std::string& key : declared) keys.insert(key);
  collect_loop_control_keys(procedure.statements, keys);
  return keys;
}

ProcedureScopeTable build_procedure_scope_table(const ProjectScopeKeys& project,
                                                const ModuleScopeKeys& module,
                                                size_t module_index, const Procedure& procedure) {
  // Only own_keys is built here, so the cost is the size of the procedure. The two key sets are
  // only pointed at.
  return ProcedureScopeTable{&project, &module, module_index, procedure_own_keys(procedure)};
}

// Recurses into children, so control variables of nested loops count too. The variable text is
// parsed again, and text that fails to parse or is not a single Identifier, such as "arr(1)", adds
// nothing.
void collect_loop_control_keys(const std::vector<Statement>& statements, TextSet& keys) {
  for (const Statement& s : statements) {
    if (const Boxed<std::string>& variable = s.loop_parts().loop_control_variable) {
      std::optional<Expression> e = parse_expression_text(*variable);
      if (e) {
        if (const Identifier* name = e->get_if<Identifier>()) keys.insert(identifier_key(name->name));
      }
    }
    collect_loop_control_keys(s.children, keys);
  }
}
