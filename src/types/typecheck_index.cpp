// The project index, module kinds, the objectness of type texts and the
// modules that type texts and names stand for.

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "container/source.h"
#include "types/typecheck.h"

namespace {

// Linear search over the short list of texts; the comparison is exact, so case matters.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The kinds of declarations that name a value other modules can see.
bool is_variable_kind(std::string_view kind) {
  // Constants are left out here; index_module adds them to the project names separately.
  return is_one_of(kind, {DeclarationKind::kGlobal, DeclarationKind::kVariable,
                          DeclarationKind::kStatic, DeclarationKind::kWithEvents});
}

// Pushes `value` unless it is already the last entry (a module listed once).
void push_once(Positions& positions, size_t value) {
  // Checking only the last entry is enough because each module's pushes happen together while it
  // is indexed, with module indices rising. Every list therefore stays sorted and free of
  // duplicates, which the lower_bound in next_module_position relies on.
  if (positions.empty() || positions.back() != value) positions.push_back(value);
}

// Both bounds are inclusive, so a span equal to the outer span counts as inside.
bool span_inside(const SourceSpan& inner, const SourceSpan& outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

// The "enum" declarations of a module by the start of their spans, for the
// Enum that holds a member. The parser's Enum blocks never overlap, so at
// most one span holds a member and a binary search finds it; spans that do
// overlap (declarations made otherwise) are searched in declaration order.
struct EnumSpans {
  // Refers to the module's declarations and does not copy them, so an EnumSpans must not outlive
  // that vector.
  const std::vector<Declaration>& declarations;
  // in_order holds indices of "enum" declarations in declaration order; by_start holds the same
  // indices sorted by span start.
  std::vector<size_t> in_order;
  std::vector<size_t> by_start;
  bool disjoint = true;

  explicit EnumSpans(const std::vector<Declaration>& all) : declarations(all) {
    for (size_t d = 0; d < all.size(); ++d) {
      if (all[d].kind == DeclarationKind::kEnum) in_order.push_back(d);
    }
    by_start = in_order;
    // stable_sort keeps declaration order among Enums with equal starts.
    std::stable_sort(by_start.begin(), by_start.end(), [&](size_t a, size_t b) {
      return all[a].span.start < all[b].span.start;
    });
    for (size_t i = 1; i < by_start.size(); ++i) {
      // Neighbours in start order overlap when the earlier one ends after the later one starts;
      // spans that only touch (end equal to start) stay disjoint.
      if (all[by_start[i - 1]].span.end > all[by_start[i]].span.start) disjoint = false;
    }
  }

  // The first "enum" declaration whose span holds `span`; kNoEnum for none.
  size_t enclosing(const SourceSpan& span) const {
    // With overlapping spans no single candidate can be picked, so every Enum is tested in
    // declaration order.
    if (!disjoint) {
      for (size_t d : in_order) {
        if (span_inside(span, declarations[d].span)) return d;
      }
      return kNoEnum;
    }
    // upper_bound finds the first Enum that starts after the member, so the one before it is the
    // last to start at or before it. For example, with Enums at [10,50] and [60,90], a member at
    // [65,70] lands on [60,90] and is inside it. A member at [55,58] lands on [10,50] and gives
    // kNoEnum.
    auto after = std::upper_bound(by_start.begin(), by_start.end(), span.start,
                                  [&](uint64_t start, size_t d) {
                                    return start < declarations[d].span.start;
                                  });
    // The member starts before every Enum.
    if (after == by_start.begin()) return kNoEnum;
    const size_t d = *(after - 1);
    return span_inside(span, declarations[d].span) ? d : kNoEnum;
  }
};

// Fills the per-module name maps and adds the module's entries to the project-wide maps. It needs
// index.modules and index.names already sized, as build_project_index does before each call.
void index_module(ProjectIndex& index, size_t m) {
  const Module& module = index.modules[m];
  ModuleNames& names = index.names[m];
  const bool standard = is_standard_module(module);

  for (size_t p = 0; p < module.procedures.size(); ++p) {
    const Procedure& procedure = module.procedures[p];
    // Each name is filed under three keys: ASCII-lowercased, ascii_identifier_key and
    // identifier_key. Lookups must use the matching form.
    std::string key = ascii_identifier_key(procedure.name);
    names.procedures_by_name[ascii_lowercase(procedure.name)].push_back(p);
    // A function-like member with automation member id 0 becomes a default member, like Meter's
    // Reading in the tests.
    if (procedure.automation_member_id && *procedure.automation_member_id == 0 &&
        is_function_like_kind(procedure.kind)) {
      names.default_members.push_back(p);
    }
    if (standard && is_public_or_global(procedure.visibility)) {
      push_once(index.public_name_modules_by_key[key], m);
    }
    // Only "public" counts here, not "global", and only function-like procedures of standard
    // modules.
    if (standard && ascii_iequals(procedure.visibility, "public") &&
        is_function_like_kind(procedure.kind)) {
      index.public_functions_by_key[key].push_back(ProcedureRef{m, p});
    }
    names.procedures_by_key[std::move(key)].push_back(p);
    std::string unicode_key = identifier_key(procedure.name);
    push_once(index.modules_by_declared_unicode_key[unicode_key], m);
    names.procedures_by_unicode_key[std::move(unicode_key)].push_back(p);
  }

  const std::vector<Declaration>& declarations = module.declarations;
  // The keys of the module's Public or Global Enums, for the parents of
  // Enum members (an Enum is matched by key, wherever it stands).
  TextMap<bool> public_enum_keys;
  for (const Declaration& declaration : declarations) {
    if (declaration.kind == DeclarationKind::kEnum && is_public_or_global(declaration.visibility)) {
      public_enum_keys.emplace(ascii_identifier_key(declaration.name), true);
    }
  }

  // Both vectors cover every declaration; entries that are not Enum members keep kNoEnum and
  // false.
  names.enclosing_enum.assign(declarations.size(), kNoEnum);
  names.public_parent_enum.assign(declarations.size(), false);
  const EnumSpans enum_spans(declarations);
  // The sorted starts and the overlap flag are stored so later lookups can repeat the same search.
  names.enums_by_start = enum_spans.by_start;
  names.enum_spans_disjoint = enum_spans.disjoint;
  for (size_t d = 0; d < declarations.size(); ++d) {
    const Declaration& declaration = declarations[d];
    const std::string_view kind = declaration.kind;
    std::string key = ascii_identifier_key(declaration.name);
    const bool visible = is_public_or_global(declaration.visibility);
    const DeclarationRef ref{m, d};
    names.declarations_by_name[ascii_lowercase(declaration.name)].push_back(d);

    if (kind == DeclarationKind::kEnum) {
      index.enums_by_key[key].push_back(ref);
      index.type_declarations_by_unicode_key[identifier_key(declaration.name)].push_back(ref);
    } else if (kind == DeclarationKind::kUserType) {
      index.user_types_by_key[key].push_back(ref);
      index.type_declarations_by_unicode_key[identifier_key(declaration.name)].push_back(ref);
    } else if (kind == DeclarationKind::kEnumMember) {
      names.enclosing_enum[d] = enum_spans.enclosing(declaration.span);
      // The parent is found by the member's type text matching a public Enum key, not by its span.
      // Members of such Enums become project-wide names.
      const bool public_parent =
          declaration.type &&
          public_enum_keys.find(ascii_identifier_key(*declaration.type)) != public_enum_keys.end();
      names.public_parent_enum[d] = public_parent;
      if (public_parent) index.project_names_by_key[key].push_back(ref);
    }

    // Only Public or Global declarations of standard modules are exported: variables to
    // public_variables_by_key, and variables and constants to project_names_by_key. Every such
    // declaration, Types and Enums included, marks its module in public_name_modules_by_key.
    if (standard && visible) {
      if (is_variable_kind(kind)) index.public_variables_by_key[key].push_back(ref);
      if (is_variable_kind(kind) || kind == DeclarationKind::kConstant) {
        index.project_names_by_key[key].push_back(ref);
      }
      push_once(index.public_name_modules_by_key[key], m);
    }
    names.declarations_by_key[std::move(key)].push_back(d);
    std::string unicode_key = identifier_key(declaration.name);
    push_once(index.modules_by_declared_unicode_key[unicode_key], m);
    names.declarations_by_unicode_key[std::move(unicode_key)].push_back(d);
  }
}

constexpr std::array<std::string_view, 13> kScalarTypeKeys = {
    "byte",   "long",    "date",    "error",   "single",   "double",  "string",
    "boolean", "integer", "longptr", "decimal", "longlong", "currency"};

bool is_scalar_type_key(std::string_view key, bool error_included) {
  // "error" counts as scalar only when asked. classify_type_objectness includes it, while
  // declared_type_object_class leaves it out.
  if (key == "error") return error_included;
  return std::find(kScalarTypeKeys.begin(), kScalarTypeKeys.end(), key) != kScalarTypeKeys.end();
}

}  // namespace

bool is_object_module_kind(const std::optional<std::string>& kind) {
  return kind && is_one_of(*kind, {"form", "class", "workbook_document", "class_or_document",
                                   "document_or_class", "worksheet_document"});
}

bool is_standard_module(const Module& module) {
  // A module with no kind counts as standard.
  return !module.kind || *module.kind == "standard";
}

ProjectIndex build_project_index(std::span<const Module> modules) {
  ProjectIndex index;
  index.modules = modules;
  index.enums = build_enum_type_index(modules);
  index.names.resize(modules.size());
  size_t procedure_slots = 0;
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    std::string key = ascii_identifier_key(module.name);
    // Object-kind modules are also filed by key so class lookups skip standard modules.
    if (is_object_module_kind(module.kind)) index.class_like_modules_by_key[key].push_back(m);
    index.modules_by_key[std::move(key)].push_back(m);
    index.modules_by_unicode_key[identifier_key(module.name)].push_back(m);
    // Procedure slots are a running total across modules. For example, modules with 2 and 3
    // procedures get first slots 0 and 2, and local_declarations gets 5 entries.
    index.names[m].first_procedure_slot = procedure_slots;
    procedure_slots += module.procedures.size();
    index_module(index, m);
  }
  index.local_declarations.resize(procedure_slots);
  return index;
}

const Procedure& empty_procedure() {
  // Built once on first use, with its visibility text cleared.
  static const Procedure procedure = [] {
    Procedure p;
    p.visibility.clear();
    return p;
  }();
  return procedure;
}

TypeObjectClass classify_type_objectness(const ProjectIndex& project, size_t module_index,
                                         std::string_view text) {
  // The key comes from the stripped text, so "New Foo()" is classified as Foo.
  const std::string key = identifier_key(stripped_type_name(text));
  if (is_scalar_type_key(key, true)) return TypeObjectClass::non_object;
  if (key == "object") return TypeObjectClass::object;
  if (key == "variant") return TypeObjectClass::undecided;
  if (module_index >= project.modules.size()) return TypeObjectClass::undecided;

  // Counts type declarations (Enums and user types) that the module can see: its own, or
  // Public/Global ones elsewhere. A second visible one makes the answer undecided at once.
  size_t types = 0;
  for (const DeclarationRef& ref :
       index_lookup(project.type_declarations_by_unicode_key, key)) {
    const Declaration& declaration = project.modules[ref.module].declarations[ref.declaration];
    if (ref.module == module_index || is_public_or_global(declaration.visibility)) {
      if (++types > 1) return TypeObjectClass::undecided;
    }
  }
  size_t classes = 0;
  // A second object module with this name makes the answer undecided at once.
  for (size_t m : index_lookup(project.modules_by_unicode_key, key)) {
    if (is_object_module_kind(project.modules[m].kind) && ++classes > 1) {
      return TypeObjectClass::undecided;
    }
  }
  // Exactly one visible type and no class gives non-object; exactly one class and no type gives
  // object. No match, or both kinds of match, stays undecided.
  if (types == 1 && classes == 0) return TypeObjectClass::non_object;
  if (types == 0 && classes == 1) return TypeObjectClass::object;
  return TypeObjectClass::undecided;
}

TypeObjectClass declared_type_object_class(const ProjectIndex& project, size_t module_index,
                                           std::string_view text, bool excel_host) {
  const TypeText type = normalize_enum_type(project.enums, module_index, text);
  const std::string key = identifier_key(type);
  // Unlike classify_type_objectness, Variant and Nothing count as object here.
  if (key == "variant" || key == "nothing" || key == "object") return TypeObjectClass::object;
  if (find_class_module(project, type)) return TypeObjectClass::object;
  if (excel_host && is_excel_object_type_name(type)) return TypeObjectClass::object;
  // Fixed-length strings are found by their "string *" key prefix; Error is not scalar here.
  if (is_scalar_type_key(key, false) || key.starts_with("string *")) {
    return TypeObjectClass::non_object;
  }
  if (resolve_user_type_module(project, module_index, type)) return TypeObjectClass::non_object;
  return TypeObjectClass::undecided;
}

std::string_view stripped_type_name(std::string_view text) {
  // Both loops repeat, so "New Foo()()" becomes "Foo"; the "New " prefix match is case-sensitive.
  text = trim_unicode_whitespace(text);
  while (text.starts_with("New ")) text.remove_prefix(4);
  while (text.ends_with("()")) text.remove_suffix(2);
  return text;
}

std::optional<size_t> find_class_module(const ProjectIndex& project, std::string_view text) {
  const Positions& found =
      class_like_modules_named(project, ascii_identifier_key_view(stripped_type_name(text)));
  // A missing name and a name shared by several class-like modules both give nullopt.
  if (found.size() == 1) return found.front();
  return std::nullopt;
}

const Positions& class_like_modules_named(const ProjectIndex& project, std::string_view key) {
  return index_lookup(project.class_like_modules_by_key, key);
}

const Positions& modules_named(const ProjectIndex& project, std::string_view name) {
  return index_lookup(project.modules_by_unicode_key, identifier_key(name));
}

std::optional<size_t> resolve_user_type_module(const ProjectIndex& project, size_t module_index,
                                               std::string_view type_text) {
  const std::vector<DeclarationRef>& user_types = index_lookup(
      project.user_types_by_key, ascii_identifier_key_view(stripped_type_name(type_text)));
  std::optional<size_t> found;
  for (const DeclarationRef& ref : user_types) {
    // A type declared in the asking module wins over any other.
    if (ref.module == module_index) return module_index;
  }
  for (const DeclarationRef& ref : user_types) {
    const Module& module = project.modules[ref.module];
    // Other modules count only when they are standard and the type is Public or Global. Matches in
    // two different modules are ambiguous and give nullopt, while several in one module still
    // resolve to it.
    if (ref.module == module_index || !is_standard_module(module) ||
        !is_public_or_global(module.declarations[ref.declaration].visibility)) {
      continue;
    }
    if (found && *found != ref.module) return std::nullopt;
    found = ref.module;
  }
  return found;
}

bool is_excel_object_type_name(std::string_view text) {
  static constexpr std::array<std::string_view, 23> kNames = {
      "name",       "range",      "names",       "chart",      "shape",       "shapes",
      "slicer",     "listrow",    "workbook",    "worksheet",  "workbooks",   "worksheets",
      "listobject", "listcolumn", "pivottable",  "pivotcache", "querytable",  "connection",
      "sliceritem", "application", "chartobject", "chartobjects", "referstorange"};
  // The 23 names are compared after ASCII lowercasing, so "Range" and "RANGE" both match.
  return std::find(kNames.begin(), kNames.end(), ascii_lowercase_view(text).view()) !=
         kNames.end();
}

std::optional<size_t> next_module_position(const ProjectIndex& project, ModuleCursor& cursor,
                                           const Positions& positions) {
  // Positions must be sorted. The cursor moves past each result, so repeated calls walk the
  // matching modules in order. At the end it is set to the module count, so every later call also
  // gives nullopt.
  auto it = std::lower_bound(positions.begin(), positions.end(), cursor.position);
  if (it == positions.end()) {
    cursor.position = project.modules.size();
    return std::nullopt;
  }
  cursor.position = *it + 1;
  return *it;
}

std::optional<size_t> find_declaration_by_key(const ProjectIndex& project, ModuleCursor& cursor,
                                              std::string_view key) {
  // The result is the next module that declares something with this key, not the declaration
  // itself.
  return next_module_position(project, cursor, index_lookup(project.modules_by_unicode_key, key));
}
