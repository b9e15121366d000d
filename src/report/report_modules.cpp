// The "selected_compile_constants" and "modules" sections: every module with
// its options, DefType rules, procedures, parameters and declarations, the
// effective types of the full form and the identifiers of the redacted one.

#include "report/report.h"

namespace {

using Layout = JsonWriter::Layout;

// Only the two attribute constants map to true and false; any other byte value prints as null, so
// the JSON keeps three states.
void write_tri_state(JsonWriter& w, uint8_t value) {
  if (value == kAttributeTrue) {
    w.boolean(true);
  } else if (value == kAttributeFalse) {
    w.boolean(false);
  } else {
    w.null();
  }
}

// Entries come out in the std::map's key order, and `position` is each entry's rank in that order,
// counted from 0 for every map; for constants {"A","B"}, A's name is written with position 0 and
// B's with 1.
void write_constant_map(JsonWriter& w, const std::map<std::string, std::string>& constants) {
  w.begin_array();
  size_t position = 0;
  for (const auto& [name, value] : constants) {
    w.object([&] {
      w.key("name").name(name, "constant", position);
      w.key("value").source_string(value);
    });
    ++position;
  }
  w.end_array();
}

// Every option is printed in both forms; nothing here checks the source flag, so the redacted
// document keeps all module options.
void write_options(JsonWriter& w, const ModuleOptions& o) {
  w.object([&] {
    w.key("explicit").boolean(o.is_explicit);
    w.key("compare_mode").string(o.compare_mode);
    w.key("compare_explicit").boolean(o.compare_explicit);
    w.key("compare_valid").boolean(o.compare_valid);
    w.key("array_base").number(o.array_base);
    w.key("array_base_explicit").boolean(o.array_base_explicit);
    w.key("array_base_valid").boolean(o.array_base_valid);
    w.key("private_module").boolean(o.private_module);
  });
}

// Only whether a universal rule exists and how many letter rules there are are printed in both
// forms; the per-letter map needs the full form.
void write_implicit_type_rules(JsonWriter& w, const ImplicitTypeRules& rules) {
  w.object([&] {
    w.key("valid").boolean(rules.valid);
    w.key("universal").boolean(rules.universal.has_value());
    w.key("letter_count").number(rules.by_initial.size());
    // The key is written before the form check so that "by_initial" exists in both forms, holding
    // null when redacted.
    w.key("by_initial");
    if (!w.include_source()) {
      w.null();
      // This return leaves only the lambda; `object` still closes the surrounding object.
      return;
    }
    w.object([&] {
      for (const auto& [initial, type] : rules.by_initial) w.data_key(initial).string(type);
    });
  });
}

// Each parameter's name position is its index in this list, so the numbering starts again at 0 for
// every procedure or declaration.
void write_parameters(JsonWriter& w, const std::vector<Parameter>& parameters,
                      const AnalysisDocumentContext& context, size_t module_index,
                      const Module& module) {
  const bool full = context.include_source;
  w.begin_array();
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    w.object([&] {
      w.key("name").name(p.name, "argument", i);
      w.key("type").source_text(p.type);
      // The effective type is only looked up in the full form; the redacted form passes a
      // default-constructed DeclaredType and skips the lookup.
      w.key("effective_type")
          .optional_string(full ? effective_parameter_type(context.enums, module_index, module, p)
                                : DeclaredType());
      w.key("default_value").source_text(p.default_value);
      w.key("passing").string(p.passing);
      w.key("passing_explicit").boolean(p.passing_explicit);
      w.key("array").boolean(p.array);
      w.key("optional").boolean(p.optional);
      w.key("param_array").boolean(p.param_array);
    });
  }
  w.end_array();
}

// `position` is the procedure's index in its module and becomes the position of its name.
void write_procedure(JsonWriter& w, const Procedure& procedure, size_t position,
                     const AnalysisDocumentContext& context, size_t module_index,
                     const Module& module) {
  const bool full = context.include_source;
  const std::optional<int32_t> member_id = procedure.automation_member_id;
  w.object([&] {
    w.key("name").name(procedure.name, "procedure", position);
    w.key("kind").string(procedure.kind);
    w.key("visibility").string(procedure.visibility);
    w.key("return_type").source_text(procedure.return_type);
    w.key("effective_return_type")
        .optional_string(full ? effective_return_type(context.enums, module_index, module, procedure)
                              : DeclaredType());
    // The member id itself is printed only in the full form, yet the default-member flag below is
    // derived from it in both: an id of 0 gives true, while no id or any other id, such as 5,
    // gives false.
    w.key("automation_member_id").optional_number(full ? member_id : std::nullopt);
    w.key("default_member_candidate").boolean(member_id && *member_id == 0);
    w.key("line").number(procedure.span.line);
    w.key("parameters");
    write_parameters(w, procedure.parameters, context, module_index, module);
    // Statements are written into the array with the same enum table and module context used for
    // the effective types.
    w.key("statements").array([&] {
      write_statement_json(w, procedure.statements, context.enums, module_index, module);
    });
  });
}

// Gives the status a redacted reader still sees: "not_applicable" for any kind but an enum member,
// otherwise "computed" or "unresolved" depending on whether the member holds a value, while the
// value itself is printed only in the full form.
std::string_view enum_value_status(const Declaration& declaration) {
  if (declaration.kind != DeclarationKind::kEnumMember) return "not_applicable";
  return declaration.enum_value ? "computed" : "unresolved";
}

// `user_type_position` is the position of the Type block a field belongs to.
void write_declaration(JsonWriter& w, const Declaration& declaration, size_t position,
                       std::optional<size_t> user_type_position,
                       const AnalysisDocumentContext& context, size_t module_index,
                       const Module& module) {
  const bool full = context.include_source;
  w.object([&] {
    w.key("name").name(declaration.name, "declaration", position);
    w.key("kind").string(declaration.kind);
    w.key("visibility");
    if (declaration.kind == DeclarationKind::kField) {
      // A field's visibility is the name of its Type, which the redacted
      // form prints as that Type's own identifier.
      if (full) {
        w.string(declaration.visibility);
      } else if (user_type_position) {
        // The Type's own declaration was written with its list index as its name position, so this
        // identifier matches that Type's redacted name.
        w.identifier("declaration", *user_type_position);
      } else {
        // Null when no Type block comes before this field in the declaration list.
        w.null();
      }
    } else {
      w.string(declaration.visibility);
    }
    w.key("type").source_text(declaration.type);
    w.key("effective_type")
        .optional_string(
            full ? effective_declaration_type(context.enums, module_index, module, declaration)
                 : DeclaredType());
    w.key("enum_value_status").string(enum_value_status(declaration));
    w.key("enum_value").optional_number(full ? declaration.enum_value : std::nullopt);
    // Adds the "array", "array_dimensions_status" and "array_dimensions" keys to this same object,
    // so it has to stay inside the object lambda.
    write_declaration_array_json(w, declaration, module);
    w.key("ptr_safe").boolean(declaration.ptr_safe);
    w.key("external_library").source_text(declaration.external_library);
    w.key("external_alias").source_text(declaration.external_alias);
    w.key("line").number(declaration.span.line);
    w.key("parameters");
    write_parameters(w, declaration.parameters, context, module_index, module);
  });
}

// The key order below is fixed, and the module's index in the result serves both as its name
// position and as the index for the effective-type lookups.
void write_module(JsonWriter& w, const Module& module, size_t module_index,
                  const AnalysisDocumentContext& context) {
  w.begin_object(Layout::kLines);
  w.key("name").name(module.name, "module", module_index);
  w.key("source_name").source_string(module.source_name);
  w.key("predeclared_id");
  write_tri_state(w, module.predeclared_id);
  w.key("global_namespace");
  write_tri_state(w, module.global_namespace);
  w.key("options");
  write_options(w, module.options);
  w.key("implicit_type_rules");
  write_implicit_type_rules(w, module.implicit_type_rules);
  w.key("implemented_interfaces").array([&] {
    for (size_t i = 0; i < module.implemented_interfaces.size(); ++i) {
      w.name(module.implemented_interfaces[i], "interface", i);
    }
  });
  w.key("module_compile_constants");
  write_constant_map(w, module.module_compile_constants);
  w.key("procedures").array([&] {
    for (size_t i = 0; i < module.procedures.size(); ++i) {
      write_procedure(w, module.procedures[i], i, context, module_index, module);
    }
  });
  w.key("declarations").array([&] {
    // The fields of a Type block follow its head declaration.
    std::optional<size_t> user_type_position;
    for (size_t i = 0; i < module.declarations.size(); ++i) {
      const Declaration& declaration = module.declarations[i];
      // The position is updated at each Type head and never cleared, so every later declaration
      // carries the most recent one; for [Type T, field a, field b] both fields get position 0,
      // and the head itself gets its own index.
      if (declaration.kind == DeclarationKind::kUserType) user_type_position = i;
      write_declaration(w, declaration, i, user_type_position, context, module_index, module);
    }
  });
  // The module source is added only in the full form; when redacted the key is left out rather
  // than set to null.
  if (w.include_source()) w.key("source").string(module.source);
  w.end_object();
}

}  // namespace

// Uses the same name/value format as the per-module compile constants.
void write_selected_compile_constants(JsonWriter& w, const AnalysisDocumentContext& context) {
  write_constant_map(w, context.result.selected_compile_constants);
}

void write_modules(JsonWriter& w, const AnalysisDocumentContext& context) {
  const auto& modules = context.result.modules;
  w.begin_array(Layout::kLines);
  // Each module's array index is its module position throughout the document.
  for (size_t i = 0; i < modules.size(); ++i) write_module(w, modules[i], i, context);
  w.end_array();
}

// Reports where a dimension's lower bound comes from, in three cases: an explicit expression, the
// module's Option Base when that option is valid, or an invalid option with a null effective
// expression.
void write_array_bounds_json(JsonWriter& w, const ArrayDimension& dimension, uint8_t array_base,
                             bool array_base_valid) {
  w.object([&] {
    w.key("lower_bound").source_text(dimension.lower);
    w.key("upper_bound").source_text(dimension.upper);
    w.key("lower_bound_present").boolean(dimension.lower.has_value());
    w.key("upper_bound_present").boolean(dimension.upper.has_value());
    if (dimension.lower) {
      w.key("lower_bound_source").string("explicit_expression");
      w.key("effective_lower_bound_expression").source_text(dimension.lower);
    } else if (array_base_valid) {
      // The Option Base value is the program's own, printed in either form.
      std::string base;
      // The base is written as a decimal string so the effective expression is text in every case;
      // with Option Base 1 and no explicit lower bound, lower_bound_present is false, the source
      // is "module_option_base" and the expression is "1".
      append_unsigned(base, array_base);
      w.key("lower_bound_source").string("module_option_base");
      w.key("effective_lower_bound_expression").string(base);
    } else {
      w.key("lower_bound_source").string("invalid_module_option");
      w.key("effective_lower_bound_expression").null();
    }
  });
}

// The status starts as parsed and is then overridden: a non-array is "not_array" regardless of its
// dimensions, and an array without dimensions is "array_bounds_not_declared".
void write_declaration_array_json(JsonWriter& w, const Declaration& declaration,
                                  const Module& module) {
  w.key("array").boolean(declaration.array);
  std::string_view status = "dimension_bounds_parsed";
  if (!declaration.array) {
    status = "not_array";
  } else if (declaration.array_dimensions.empty()) {
    status = "array_bounds_not_declared";
  }
  w.key("array_dimensions_status").string(status);
  w.key("array_dimensions").array([&] {
    for (const ArrayDimension& dimension : declaration.array_dimensions) {
      // Every dimension gets the module's Option Base, which is used only when that dimension has
      // no explicit lower bound.
      write_array_bounds_json(w, dimension, module.options.array_base,
                              module.options.array_base_valid);
    }
  });
}
