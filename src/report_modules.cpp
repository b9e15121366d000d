// The "selected_compile_constants" and "modules" sections: every module with
// its options, DefType rules, procedures, parameters and declarations, the
// effective types of the full form and the identifiers of the redacted one.

#include "json.h"
#include "report.h"

namespace {

// Lines inside a module object: each key on its own line, six spaces in.
void module_key(std::string& out, std::string_view key, bool first = false) {
  // Only the first key of a module object skips the comma, and write_module passes first=true only
  // for "name". The newline plus six spaces puts each key one level inside the four-space module
  // braces that write_modules writes.
  if (!first) out += ',';
  out += "\n      \"";
  out += key;
  out += "\": ";
}

// kAttributeTrue and kAttributeFalse become JSON booleans, and any other byte value prints null.
// This lets a reader tell an unset attribute from a false one.
void write_tri_state(std::string& out, uint8_t value) {
  if (value == kAttributeTrue) {
    out += "true";
  } else if (value == kAttributeFalse) {
    out += "false";
  } else {
    out += "null";
  }
}

void write_type(std::string& out, const DeclaredType& type) {
  write_optional_json_string(out, type);
}

// Entries come out in std::map order, which is sorted by name. In the redacted form each name
// becomes "constant_{position}", counted from 0 in that sorted order, and each value becomes null.
// For example, {A:1, B:2} gives
// [{"name":"constant_0","value":null},{"name":"constant_1","value":null}].
void write_constant_map(std::string& out, const std::map<std::string, std::string>& constants,
                        bool include_source) {
  out += '[';
  size_t position = 0;
  for (const auto& [name, value] : constants) {
    // position is zero only for the first entry, so it also decides whether a comma goes before
    // the entry.
    if (position) out += ',';
    out += "{\"name\":";
    if (include_source) {
      write_json_string(out, name);
      out += ",\"value\":";
      write_json_string(out, value);
    } else {
      write_identifier_json(out, "constant", position);
      out += ",\"value\":null";
    }
    out += '}';
    ++position;
  }
  out += ']';
}

void write_options(std::string& out, const ModuleOptions& o) {
  out += "{\"explicit\":";
  append_bool(out, o.is_explicit);
  out += ",\"compare_mode\":";
  write_json_string(out, o.compare_mode);
  out += ",\"compare_explicit\":";
  append_bool(out, o.compare_explicit);
  out += ",\"compare_valid\":";
  append_bool(out, o.compare_valid);
  out += ",\"array_base\":";
  append_unsigned(out, o.array_base);
  out += ",\"array_base_explicit\":";
  append_bool(out, o.array_base_explicit);
  out += ",\"array_base_valid\":";
  append_bool(out, o.array_base_valid);
  out += ",\"private_module\":";
  append_bool(out, o.private_module);
  out += '}';
}

// "valid", "universal" (whether a universal rule exists) and "letter_count" (the number of
// per-initial entries) are printed in both forms. Only the mapping from initial to type is
// withheld. The early return closes the outer object itself with "null}".
void write_implicit_type_rules(std::string& out, const ImplicitTypeRules& rules,
                               bool include_source) {
  out += "{\"valid\":";
  append_bool(out, rules.valid);
  out += ",\"universal\":";
  append_bool(out, rules.universal.has_value());
  out += ",\"letter_count\":";
  append_unsigned(out, rules.by_initial.size());
  out += ",\"by_initial\":";
  if (!include_source) {
    out += "null}";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [initial, type] : rules.by_initial) {
    if (!first) out += ',';
    first = false;
    write_json_string(out, initial);
    out += ':';
    write_json_string(out, type);
  }
  out += "}}";
}

// Names replaced by "prefix_{position}" in the redacted form.
void write_name(std::string& out, std::string_view name, std::string_view prefix,
                size_t position, bool include_source) {
  if (include_source) {
    write_json_string(out, name);
  } else {
    write_identifier_json(out, prefix, position);
  }
}

// Names become "argument_{i}", where i is the index in this list, so the numbering restarts at 0
// for every procedure and declaration. The declared type and default value go through
// write_source_text with the form flag. The effective type is computed only in the full form.
void write_parameters(std::string& out, const std::vector<Parameter>& parameters,
                      const AnalysisDocumentContext& context, size_t module_index,
                      const Module& module) {
  const bool full = context.include_source;
  out += '[';
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    if (i) out += ',';
    out += "{\"name\":";
    write_name(out, p.name, "argument", i, full);
    out += ",\"type\":";
    write_source_text(out, p.type, full);
    out += ",\"effective_type\":";
    if (full) {
      write_type(out, effective_parameter_type(context.enums, module_index, module, p));
    } else {
      out += "null";
    }
    out += ",\"default_value\":";
    write_source_text(out, p.default_value, full);
    out += ",\"passing\":";
    write_json_string(out, p.passing);
    out += ",\"passing_explicit\":";
    append_bool(out, p.passing_explicit);
    out += ",\"array\":";
    append_bool(out, p.array);
    out += ",\"optional\":";
    append_bool(out, p.optional);
    out += ",\"param_array\":";
    append_bool(out, p.param_array);
    out += '}';
  }
  out += ']';
}

// position is the procedure's index in module.procedures and gives "procedure_{position}" when
// redacted. When a name is the first of its lowercase spelling in the module, this agrees with
// redacted_procedure_position, so references in other sections point at the same procedure.
void write_procedure(std::string& out, const Procedure& procedure, size_t position,
                     const AnalysisDocumentContext& context, size_t module_index,
                     const Module& module) {
  const bool full = context.include_source;
  out += "{\"name\":";
  write_name(out, procedure.name, "procedure", position, full);
  out += ",\"kind\":";
  write_json_string(out, procedure.kind);
  out += ",\"visibility\":";
  write_json_string(out, procedure.visibility);
  out += ",\"return_type\":";
  write_source_text(out, procedure.return_type, full);
  out += ",\"effective_return_type\":";
  if (full) {
    write_type(out, effective_return_type(context.enums, module_index, module, procedure));
  } else {
    out += "null";
  }
  out += ",\"automation_member_id\":";
  if (full && procedure.automation_member_id) {
    append_signed(out, *procedure.automation_member_id);
  } else {
    out += "null";
  }
  out += ",\"default_member_candidate\":";
  // This is printed in both forms, even though the id itself is hidden when redacted. It is true
  // only when an id is present and equals 0, so a procedure with no id and one with id 5 both give
  // false.
  append_bool(out, procedure.automation_member_id && *procedure.automation_member_id == 0);
  out += ",\"line\":";
  append_unsigned(out, procedure.span.line);
  out += ",\"parameters\":";
  write_parameters(out, procedure.parameters, context, module_index, module);
  // write_statement_json writes only the comma-separated statement objects, so the brackets of the
  // top-level list are written here.
  out += ",\"statements\":[";
  write_statement_json(out, procedure.statements, context.enums, module_index, module, full);
  out += "]}";
}

// Every kind except enum members gets "not_applicable". An enum member gets "computed" when its
// value is known and "unresolved" otherwise. The status is printed in both forms, while the value
// appears only in the full form.
std::string_view enum_value_status(const Declaration& declaration) {
  if (declaration.kind != DeclarationKind::kEnumMember) return "not_applicable";
  return declaration.enum_value ? "computed" : "unresolved";
}

void write_declaration(std::string& out, const Declaration& declaration, size_t position,
                       const AnalysisDocumentContext& context, size_t module_index,
                       const Module& module) {
  const bool full = context.include_source;
  out += "{\"name\":";
  write_name(out, declaration.name, "declaration", position, full);
  out += ",\"kind\":";
  write_json_string(out, declaration.kind);
  out += ",\"visibility\":";
  write_json_string(out, declaration.visibility);
  out += ",\"type\":";
  write_source_text(out, declaration.type, full);
  out += ",\"effective_type\":";
  if (full) {
    write_type(out,
               effective_declaration_type(context.enums, module_index, module, declaration));
  } else {
    out += "null";
  }
  out += ",\"enum_value_status\":";
  write_json_string(out, enum_value_status(declaration));
  out += ",\"enum_value\":";
  if (full && declaration.enum_value) {
    append_signed(out, *declaration.enum_value);
  } else {
    out += "null";
  }
  // The helper writes its own leading comma and "array" key, so no key is written before the call.
  write_declaration_array_json(out, declaration, module, full);
  out += ",\"ptr_safe\":";
  append_bool(out, declaration.ptr_safe);
  out += ",\"external_library\":";
  write_source_text(out, declaration.external_library, full);
  out += ",\"external_alias\":";
  write_source_text(out, declaration.external_alias, full);
  out += ",\"line\":";
  append_unsigned(out, declaration.span.line);
  out += ",\"parameters\":";
  write_parameters(out, declaration.parameters, context, module_index, module);
  out += '}';
}

// Writes only the keys of a module object; write_modules supplies the braces around it. "source"
// is the last key and appears only in the full form, so the redacted object has one key fewer.
void write_module(std::string& out, const Module& module, size_t module_index,
                  const AnalysisDocumentContext& context) {
  const bool full = context.include_source;
  module_key(out, "name", true);
  write_name(out, module.name, "module", module_index, full);
  module_key(out, "source_name");
  write_source_string(out, module.source_name, full);
  module_key(out, "predeclared_id");
  write_tri_state(out, module.predeclared_id);
  module_key(out, "global_namespace");
  write_tri_state(out, module.global_namespace);
  module_key(out, "options");
  write_options(out, module.options);
  module_key(out, "implicit_type_rules");
  write_implicit_type_rules(out, module.implicit_type_rules, full);
  module_key(out, "implemented_interfaces");
  out += '[';
  for (size_t i = 0; i < module.implemented_interfaces.size(); ++i) {
    if (i) out += ',';
    // Interfaces are numbered "interface_{i}" by their index in this module's list.
    write_name(out, module.implemented_interfaces[i], "interface", i, full);
  }
  out += ']';
  module_key(out, "module_compile_constants");
  write_constant_map(out, module.module_compile_constants, full);
  module_key(out, "procedures");
  out += '[';
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    if (i) out += ',';
    write_procedure(out, module.procedures[i], i, context, module_index, module);
  }
  out += ']';
  module_key(out, "declarations");
  out += '[';
  for (size_t i = 0; i < module.declarations.size(); ++i) {
    if (i) out += ',';
    write_declaration(out, module.declarations[i], i, context, module_index, module);
  }
  out += ']';
  if (full) {
    module_key(out, "source");
    write_json_string(out, module.source);
  }
}

}  // namespace

// The analysis-wide selection uses the same writer as the per-module constants, so it is also
// sorted by name and numbered "constant_{n}" when redacted.
void write_selected_compile_constants(std::string& out, const AnalysisDocumentContext& context) {
  write_constant_map(out, context.result.selected_compile_constants, context.include_source);
}

// The module index i becomes both the "module_{i}" name and the index passed to every
// effective-type lookup for that module. The closing bracket sits at two spaces, under an
// enclosing top-level key.
void write_modules(std::string& out, const AnalysisDocumentContext& context) {
  const auto& modules = context.result.modules;
  out += '[';
  for (size_t i = 0; i < modules.size(); ++i) {
    if (i) out += ',';
    out += "\n    {";
    write_module(out, modules[i], i, context);
    out += "\n    }";
  }
  out += "\n  ]";
}

// An explicit lower bound is repeated as the effective expression. Without one, a valid module
// base is printed as a quoted string: array_base 1 gives "1", even when redacted. An invalid base
// option gives "invalid_module_option" and null. The "_present" flags are printed in both forms.
void write_array_bounds_json(std::string& out, const ArrayDimension& dimension,
                             uint8_t array_base, bool array_base_valid, bool include_source) {
  out += "{\"lower_bound\":";
  write_source_text(out, dimension.lower, include_source);
  out += ",\"upper_bound\":";
  write_source_text(out, dimension.upper, include_source);
  out += ",\"lower_bound_present\":";
  append_bool(out, dimension.lower.has_value());
  out += ",\"upper_bound_present\":";
  append_bool(out, dimension.upper.has_value());
  out += ",\"lower_bound_source\":";
  if (dimension.lower) {
    out += "\"explicit_expression\",\"effective_lower_bound_expression\":";
    write_source_text(out, dimension.lower, include_source);
  } else if (array_base_valid) {
    out += "\"module_option_base\",\"effective_lower_bound_expression\":\"";
    append_unsigned(out, array_base);
    out += '"';
  } else {
    out += "\"invalid_module_option\",\"effective_lower_bound_expression\":null";
  }
  out += '}';
}

// Called both for module declarations and for declarations inside statements. The status is
// "not_array" for non-arrays, "array_bounds_not_declared" for an array with an empty dimension
// list, and "dimension_bounds_parsed" otherwise.
void write_declaration_array_json(std::string& out, const Declaration& declaration,
                                  const Module& module, bool include_source) {
  out += ",\"array\":";
  append_bool(out, declaration.array);
  out += ",\"array_dimensions_status\":";
  if (!declaration.array) {
    out += "\"not_array\"";
  } else if (declaration.array_dimensions.empty()) {
    out += "\"array_bounds_not_declared\"";
  } else {
    out += "\"dimension_bounds_parsed\"";
  }
  out += ",\"array_dimensions\":[";
  for (size_t i = 0; i < declaration.array_dimensions.size(); ++i) {
    if (i) out += ',';
    // Every dimension is given the module's own array_base option and its validity flag, so an
    // omitted lower bound is resolved per module.
    write_array_bounds_json(out, declaration.array_dimensions[i], module.options.array_base,
                            module.options.array_base_valid, include_source);
  }
  out += ']';
}
