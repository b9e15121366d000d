// Name scope lookups: what a bare name denotes in a procedure (its type, its
// array shape, whether it is declared at all), and the walks over the
// declarations of a procedure body.

#include <algorithm>

#include "base/identifier.h"
#include "types/typecheck.h"

namespace {

// The local index of a procedure of the project, built on its first use;
// null for a procedure that is not one of its module's own records.
const LocalDeclarations* local_index(const TypeScope& scope) {
  const std::vector<Procedure>& procedures = scope.module().procedures;
  const Procedure* procedure = &scope.procedure;
  if (procedures.empty() || procedure < procedures.data() ||
      procedure >= procedures.data() + procedures.size()) {
    return nullptr;
  }
  const size_t slot = scope.project.names[scope.module_index].first_procedure_slot +
                      static_cast<size_t>(procedure - procedures.data());
  std::unique_ptr<LocalDeclarations>& entry = scope.project.local_declarations[slot];
  if (!entry) {
    entry = std::make_unique<LocalDeclarations>();
    visit_declarations(procedure->statements, [&](const Declaration& declaration) {
      entry->by_name.emplace(ascii_lowercase(declaration.name), &declaration);
      if (is_variable_declaration_kind(declaration.kind)) {
        entry->variables_by_key.emplace(identifier_key(declaration.name), &declaration);
      }
      return false;
    });
    for (const Parameter& parameter : procedure->parameters) {
      entry->parameters_by_name.emplace(ascii_lowercase(parameter.name), &parameter);
      entry->parameters_by_key.emplace(ascii_identifier_key(parameter.name), &parameter);
      entry->parameters_by_identifier_key.emplace(identifier_key(parameter.name), &parameter);
    }
  }
  return entry.get();
}

// The first parameter of the scope's procedure under `key` in one of its
// local index's parameter maps; a scan with `matches` when the procedure has
// no index. A procedure may declare thousands of parameters, and every name
// of its body is looked up.
template <class Matches>
const Parameter* parameter_lookup(const TypeScope& scope,
                                  TextMap<const Parameter*> LocalDeclarations::*map,
                                  std::string_view key, Matches matches) {
  if (const LocalDeclarations* locals = local_index(scope)) {
    auto it = (locals->*map).find(key);
    return it == (locals->*map).end() ? nullptr : it->second;
  }
  for (const Parameter& parameter : scope.procedure.parameters) {
    if (matches(parameter.name)) return &parameter;
  }
  return nullptr;
}

// By name, A to Z case ignored.
const Parameter* find_parameter(const TypeScope& scope, std::string_view name) {
  return parameter_lookup(scope, &LocalDeclarations::parameters_by_name,
                          ascii_lowercase_view(name).view(),
                          [&](std::string_view declared) { return ascii_iequals(declared, name); });
}

// By ascii_identifier_key.
const Parameter* find_parameter_by_key(const TypeScope& scope, std::string_view key) {
  return parameter_lookup(scope, &LocalDeclarations::parameters_by_key, key,
                          [&](std::string_view declared) {
                            return ascii_identifier_key_equals(declared, key);
                          });
}

// A ReDim without As of a name declared outside the procedure resizes that
// variable: the ReDim says nothing of its type.
bool is_untyped_redim(const Declaration& declaration) {
  return (declaration.kind == DeclarationKind::kRedim ||
          declaration.kind == DeclarationKind::kRedimPreserve) &&
         !declaration.type && !suffix_type(declaration.name);
}

// The module and project steps of name_type_in_scope.
std::optional<TypeText> outer_name_type(const TypeScope& scope, std::string_view lowered,
                                        std::string_view key) {
  const ProjectIndex& project = scope.project;
  const Module& module = scope.module();
  // A module-level declaration that names a value.
  for (size_t d : index_lookup(project.names[scope.module_index].declarations_by_name, lowered)) {
    const Declaration& declaration = module.declarations[d];
    if (declaration.kind == DeclarationKind::kEnum || declaration.kind == DeclarationKind::kField ||
        declaration.kind == DeclarationKind::kUserType) {
      continue;
    }
    if (DeclaredType type = declaration_type_text(project, scope.module_index, declaration)) {
      return type;
    }
    break;
  }
  // The one name another module makes visible to the project.
  if (const std::optional<DeclarationRef> candidate =
          single_outside_module(index_lookup(project.project_names_by_key, key),
                                scope.module_index)) {
    if (DeclaredType type = declaration_type_text(
            project, candidate->module,
            project.modules[candidate->module].declarations[candidate->declaration])) {
      return type;
    }
  }
  return std::nullopt;
}

// The array declared outside the procedure under the key: the first
// module-level declaration other than a user type's member, else the one
// Public array variable of another standard module. Absent when that is no
// array.
std::optional<ArrayShape> outer_array_shape(const TypeScope& scope, std::string_view key) {
  const ProjectIndex& project = scope.project;
  // A member of a user type is reached only through a variable of the type,
  // never by its bare name.
  const Declaration* own = nullptr;
  for (size_t d : index_lookup(project.names[scope.module_index].declarations_by_key, key)) {
    const Declaration& declaration = scope.module().declarations[d];
    if (declaration.kind == DeclarationKind::kField) continue;
    own = &declaration;
    break;
  }
  if (own) {
    if (!own->array) return std::nullopt;
    return declaration_array_shape(project, scope.module_index, *own);
  }
  const std::optional<DeclarationRef> candidate =
      single_outside_module(index_lookup(project.public_variables_by_key, key), scope.module_index);
  if (!candidate) return std::nullopt;
  const Declaration& declaration =
      project.modules[candidate->module].declarations[candidate->declaration];
  if (!declaration.array) return std::nullopt;
  return declaration_array_shape(project, candidate->module, declaration);
}

ArrayShape parameter_shape(const TypeScope& scope, const Parameter& parameter) {
  ArrayShape shape;
  shape.rank_known = parameter.param_array;
  shape.rank = 1;
  shape.element_type = parameter_declared_type(scope.project.enums, scope.module_index,
                                               scope.module(), parameter)
                           .value_or("Variant");
  return shape;
}

}  // namespace

std::optional<ArrayShape> declaration_array_shape(const ProjectIndex& project, size_t module_index,
                                                  const Declaration& declaration) {
  DeclaredType element = declaration_type_text(project, module_index, declaration);
  if (!element) return std::nullopt;
  ArrayShape shape;
  shape.rank = declaration.array_dimensions.size();
  shape.rank_known = shape.rank > 0;
  shape.fixed_size = shape.rank > 0 && declaration.kind != DeclarationKind::kRedim &&
                     declaration.kind != DeclarationKind::kRedimPreserve;
  shape.element_type = std::move(*element);
  return shape;
}

void collect_declared_names(const std::vector<Statement>& statements,
                            std::set<std::string>& names) {
  visit_declarations(statements, [&](const Declaration& declaration) {
    names.insert(identifier_key(declaration.name));
    return false;
  });
}

DeclaredType declaration_type_text(const ProjectIndex& project, size_t module_index,
                                   const Declaration& declaration) {
  return effective_declaration_type(project.enums, module_index, project.modules[module_index],
                                    declaration);
}

const Declaration* find_local_declaration_node(const std::vector<Statement>& statements,
                                               std::string_view name) {
  const Declaration* found = nullptr;
  visit_declarations(statements, [&](const Declaration& declaration) {
    if (!ascii_iequals(declaration.name, name)) return false;
    found = &declaration;
    return true;
  });
  return found;
}

bool is_variable_declaration_kind(std::string_view kind) {
  return kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
         kind == DeclarationKind::kStatic || kind == DeclarationKind::kGlobal ||
         kind == DeclarationKind::kWithEvents;
}

const Declaration* find_local_declaration(const std::vector<Statement>& statements,
                                          std::string_view name) {
  const std::string key = identifier_key(name);
  const Declaration* found = nullptr;
  visit_declarations(statements, [&](const Declaration& declaration) {
    if (!is_variable_declaration_kind(declaration.kind)) return false;
    if (identifier_key(declaration.name) != key) return false;
    found = &declaration;
    return true;
  });
  return found;
}

namespace {

// The entry `key` of one of the procedure's local maps; the walk's answer
// when the procedure has no index.
template <class Walk>
const Declaration* local_lookup(const TypeScope& scope,
                                TextMap<const Declaration*> LocalDeclarations::*map,
                                std::string_view key, Walk walk) {
  if (scope.procedure.statements.empty()) return nullptr;
  const LocalDeclarations* locals = local_index(scope);
  if (!locals) return walk(scope.procedure.statements);
  auto it = (locals->*map).find(key);
  return it == (locals->*map).end() ? nullptr : it->second;
}

}  // namespace

const Parameter* find_parameter_by_identifier_key(const TypeScope& scope, std::string_view key) {
  return parameter_lookup(scope, &LocalDeclarations::parameters_by_identifier_key, key,
                          [&](std::string_view declared) { return identifier_key(declared) == key; });
}

const Declaration* find_local_variable_declaration(const TypeScope& scope, std::string_view name) {
  return local_lookup(scope, &LocalDeclarations::variables_by_key, identifier_key(name),
                      [&](const std::vector<Statement>& body) {
                        return find_local_declaration(body, name);
                      });
}

const Declaration* find_local_declaration(const TypeScope& scope, std::string_view name) {
  return local_lookup(scope, &LocalDeclarations::by_name, ascii_lowercase_view(name),
                      [&](const std::vector<Statement>& body) {
                        return find_local_declaration_node(body, name);
                      });
}

std::optional<TypeText> name_type_in_scope(const TypeScope& scope, std::string_view name) {
  const ProjectIndex& project = scope.project;
  const Module& module = scope.module();
  const ModuleNames& names = project.names[scope.module_index];
  const FoldedName lowered = ascii_lowercase_view(name);

  // 1. A parameter; a bare `s` names the parameter `s$` too (a name with a
  // type character must be written as declared).
  const FoldedName key = ascii_identifier_key_view(name);
  const bool bare = !name.empty() && !is_type_declaration_character(name.back());
  const Parameter* parameter = find_parameter(scope, name);
  if (parameter == nullptr && bare) parameter = find_parameter_by_key(scope, key);
  if (parameter != nullptr) {
    if (parameter->type) {
      return normalize_enum_type(project.enums, scope.module_index, *parameter->type);
    }
    return implicit_name_type(module, parameter->name);
  }
  // 2. A local declaration decides, typed or not (a bare `s` names the
  // variable `Dim s$` too); an untyped ReDim of a variable declared outside
  // the procedure keeps that variable's type.
  const Declaration* local = find_local_declaration(scope, name);
  if (local == nullptr && bare) local = find_local_variable_declaration(scope, name);
  if (local != nullptr) {
    if (is_untyped_redim(*local)) {
      if (std::optional<TypeText> outer = outer_name_type(scope, lowered, key)) return outer;
    }
    return declaration_type_text(project, scope.module_index, *local);
  }
  // 3. A procedure of the module (inside a Function, its own result). It
  // comes after the procedure's own names, which hide it: «Dim SimpleCallback
  // As String» in a module that also has a Sub SimpleCallback is a String.
  // A Function's own name cannot be a parameter or local of it.
  const Positions& procedures = index_lookup(names.procedures_by_name, lowered);
  if (!procedures.empty()) {
    const Procedure& procedure = module.procedures[procedures.front()];
    if (procedure.return_type) {
      return normalize_enum_type(project.enums, scope.module_index, *procedure.return_type);
    }
    return implicit_name_type(module, name);
  }
  // 4 and 5. A module-level declaration that names a value; the one name
  // another module makes visible to the project.
  if (std::optional<TypeText> outer = outer_name_type(scope, lowered, key)) return outer;
  // 6. The default instance of the one predeclared class-like module.
  std::optional<size_t> predeclared;
  for (size_t m : index_lookup(project.modules_by_key, key)) {
    const Module& named = project.modules[m];
    if (named.predeclared_id != kAttributeTrue || !is_object_module_kind(named.kind)) continue;
    if (predeclared) return std::nullopt;
    predeclared = m;
  }
  if (predeclared) return project.modules[*predeclared].name;
  return std::nullopt;
}

std::optional<ArrayShape> procedure_array_shape(const TypeScope& scope, std::string_view name) {
  const ProjectIndex& project = scope.project;
  const FoldedName key = ascii_identifier_key_view(name);
  if (const Parameter* parameter = find_parameter_by_key(scope, key)) {
    if (parameter->array || parameter->param_array) return parameter_shape(scope, *parameter);
    return std::nullopt;
  }
  if (const Declaration* local = find_local_declaration(scope, name)) {
    if (!local->array) return std::nullopt;
    std::optional<ArrayShape> shape =
        declaration_array_shape(project, scope.module_index, *local);
    // The ReDim gives the rank; the array it resizes, the element type.
    if (shape && is_untyped_redim(*local)) {
      if (std::optional<ArrayShape> outer = outer_array_shape(scope, key)) {
        shape->element_type = std::move(outer->element_type);
      }
    }
    return shape;
  }
  return outer_array_shape(scope, key);
}

bool is_declared_name(const TypeScope& scope, std::string_view key) {
  const ProjectIndex& project = scope.project;
  const ModuleNames& names = project.names[scope.module_index];
  if (ascii_iequals(scope.procedure.name, key)) return true;
  if (find_parameter_by_key(scope, key)) return true;
  if (find_local_declaration(scope, key)) return true;
  if (!index_lookup(names.procedures_by_key, key).empty()) return true;
  if (!index_lookup(names.declarations_by_key, key).empty()) return true;
  const Positions& modules = index_lookup(project.public_name_modules_by_key, key);
  return std::any_of(modules.begin(), modules.end(),
                     [&](size_t m) { return m != scope.module_index; });
}
