// Document event signatures, event handlers, RaiseEvent, property accessors
// and Set assignments to a predeclared instance.

#include <array>
#include <unordered_map>
#include <utility>

#include "base/identifier.h"
#include "container/source.h"
#include "types/declcheck.h"

namespace {

using Names = std::span<const std::string_view>;

// Type names as the event tables spell them. They are compared case-insensitively with the key of
// a parameter's declared type once an "excel." qualifier is removed.
constexpr std::string_view kObject = "Object";
constexpr std::string_view kRange = "Range";
constexpr std::string_view kBoolean = "Boolean";

// Parameter type lists shared by the table entries and compared by position. kNone is a present
// event with no parameters, which is distinct from an absent event.
constexpr std::array<std::string_view, 0> kNone{};
constexpr std::array<std::string_view, 1> kBool1{kBoolean};
constexpr std::array<std::string_view, 2> kBool2{kBoolean, kBoolean};
constexpr std::array<std::string_view, 1> kRange1{kRange};
constexpr std::array<std::string_view, 2> kRangeBool{kRange, kBoolean};
constexpr std::array<std::string_view, 2> kSheetRange{kObject, kRange};
constexpr std::array<std::string_view, 3> kSheetRangeBool{kObject, kRange, kBoolean};

// key is written as identifier_key produces it, so case and a trailing type character in a
// procedure name do not matter. types views one of the static arrays above, so it stays valid for
// the program's lifetime.
struct EventEntry {
  std::string_view key;
  Names types;
};

// Used only for modules that is_workbook_document_module accepts.
constexpr std::array<EventEntry, 9> kWorkbookEvents{{
    {"workbook_open", kNone},
    {"workbook_activate", kNone},
    {"workbook_deactivate", kNone},
    {"workbook_beforesave", kBool2},
    {"workbook_beforeclose", kBool1},
    {"workbook_sheetchange", kSheetRange},
    {"workbook_sheetselectionchange", kSheetRange},
    {"workbook_sheetbeforerightclick", kSheetRangeBool},
    {"workbook_sheetbeforedoubleclick", kSheetRangeBool},
}};

// Used only for modules that is_worksheet_document_module accepts; a workbook event name looked up
// here is absent.
constexpr std::array<EventEntry, 7> kWorksheetEvents{{
    {"worksheet_change", kRange1},
    {"worksheet_activate", kNone},
    {"worksheet_calculate", kNone},
    {"worksheet_deactivate", kNone},
    {"worksheet_selectionchange", kRange1},
    {"worksheet_beforerightclick", kRangeBool},
    {"worksheet_beforedoubleclick", kRangeBool},
}};

// Scans the table linearly and returns the first entry with an equal key. A found event with no
// parameters yields an empty span rather than nullopt.
template <size_t N>
EventParameterTypes find_event(const std::array<EventEntry, N>& table, std::string_view key) {
  for (const EventEntry& entry : table) {
    if (entry.key == key) return entry.types;
  }
  return std::nullopt;
}

// A Function or Property with an event's name therefore never matches an event or handler
// signature.
bool is_sub(const Procedure& procedure) { return ascii_iequals(procedure.kind, "sub"); }

// A declared type as the host's event tables name it: its key, with a
// leading "excel." qualifier dropped.
std::string_view without_excel_qualifier(std::string_view key) {
  // Example: "excel.range" becomes "range", which then equals kRange under ascii_iequals.
  if (key.size() > 5 && key.starts_with("excel.")) key.remove_prefix(6);
  return key;
}

// Attributes every finding to the module's source_name; the tests check that each finding's source
// equals the unit name.
void report(std::vector<Diagnostic>& diagnostics, KindText code, Severity severity,
            std::string message, const Module& module, const SourceSpan& span) {
  diagnostics.push_back(
      make_diagnostic(code, severity, std::move(message), module.source_name, span));
}

// The positions of the declarations of module `m` whose name has the
// identifier_key `key`, in declaration order.
const Positions& declarations_with_key(const ProjectIndex& project, size_t m,
                                       std::string_view key) {
  // Callers pass an identifier_key, so "DONE" and "done" find the same declarations. The result is
  // a reference into the index and must not outlive it.
  return index_lookup(project.names[m].declarations_by_unicode_key, key);
}

// ---------------------------------------------------------------------------
// Property accessors
// ---------------------------------------------------------------------------

enum class AccessorKind : uint8_t { Get, Let, Set, Other };

// The kind text is compared case-insensitively; any other kind, including a plain Sub, yields
// Other.
AccessorKind accessor_kind(std::string_view kind) {
  if (ascii_iequals(kind, "property get")) return AccessorKind::Get;
  if (ascii_iequals(kind, "property let")) return AccessorKind::Let;
  if (ascii_iequals(kind, "property set")) return AccessorKind::Set;
  return AccessorKind::Other;
}

bool is_property_procedure(const Procedure& procedure) {
  // Any kind that starts with "property " joins a property group, but only Get, Let and Set are
  // sorted into accessor lists later.
  return procedure.kind.size() > 8 && starts_with_ascii_ci(procedure.kind, "property ");
}

// Module declarations that a property of the same name collides with.
bool conflicts_with_property(std::string_view kind) {
  // Kinds left out do not conflict; for example, a Type of the same name as a property raises no
  // finding.
  return kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
         kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
         kind == DeclarationKind::kWithEvents || kind == DeclarationKind::kEnumMember ||
         kind == DeclarationKind::kExternalDeclare;
}

// Bundles the shared inputs of one module's group checks by reference, so it is valid only while
// check_property_accessors runs.
struct AccessorContext {
  const ProjectIndex& project;
  size_t module_index;
  const Module& module;
  std::vector<Diagnostic>& diagnostics;

  // Resolves in the module's own scope, so an Enum name or a type character yields its resolved
  // type. An undetermined type comes back empty.
  DeclaredType parameter_type(const Parameter& parameter) const {
    return resolved_parameter_type(project.enums, module_index, module, parameter);
  }
};

// Whether two index parameter lists are equivalent, position by position;
// an undetermined type on either side ends the comparison as equivalent.
bool equivalent_index_lists(const AccessorContext& context, std::span<const Parameter> x,
                            std::span<const Parameter> y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    const Parameter& a = x[i];
    const Parameter& b = y[i];
    // Index names must agree by key: Get Item(i) against Let Item(j, v) is reported even though
    // both are Long.
    if (identifier_key(a.name) != identifier_key(b.name)) return false;
    if (a.optional != b.optional || a.param_array != b.param_array || a.array != b.array) {
      return false;
    }
    // The passing mode is compared as text: "ByVal i" against an unmarked "i" is not equivalent.
    if (!ascii_iequals(a.passing, b.passing)) return false;
    const DeclaredType ta = context.parameter_type(a);
    const DeclaredType tb = context.parameter_type(b);
    if (!ta || !tb) return true;
    // Example: Get Item(I&) and Let Item(i As Long, v) both resolve to Long, and "I" and "i" share
    // a key, so they are equivalent.
    if (identifier_key(*ta) != identifier_key(*tb)) return false;
  }
  return true;
}

// The key of a type text, with the "()" of an array type kept apart from
// its element type: 'String ()' and 'String()' are one type.
std::pair<std::string, bool> array_type_key(std::string_view type) {
  // Example: "String ()" ends with ")", "(" is found at 7, and the text between the parentheses is
  // empty, so the result is {key of "String", true}. "String(5)" has text inside and keeps its
  // whole key with false.
  type = trim_unicode_whitespace(type);
  if (type.ends_with(")")) {
    const size_t open = type.rfind('(');
    if (open != std::string_view::npos &&
        trim_unicode_whitespace(type.substr(open + 1, type.size() - open - 2)).empty()) {
      return {identifier_key(trim_unicode_whitespace(type.substr(0, open))), true};
    }
  }
  return {identifier_key(type), false};
}

// group holds indices into module.procedures that share one name key, in procedure order. Findings
// come in four passes: name conflicts, setter value parameters, index lists, then the Get/Let type
// pairing.
void check_property_group(const AccessorContext& context, const std::vector<size_t>& group) {
  const Module& module = context.module;
  std::vector<Diagnostic>& diagnostics = context.diagnostics;

  // Conflicts with module declarations of the same name.
  for (size_t p : group) {
    const Procedure& procedure = module.procedures[p];
    // The break after the first conflicting declaration limits each accessor to one VBA2136, but
    // each accessor of the group is reported on its own.
    for (size_t d : declarations_with_key(context.project, context.module_index,
                                          identifier_key(procedure.name))) {
      const Declaration& declaration = module.declarations[d];
      if (!conflicts_with_property(declaration.kind)) continue;
      report(diagnostics, "VBA2136", Severity::Error,
             "property '" + procedure.name + "' conflicts with module declaration '" +
                 declaration.name + "'",
             module, procedure.span);
      break;
    }
  }

  // Accessors are partitioned by kind, keeping source order within each kind.
  std::vector<const Procedure*> getters;
  std::vector<const Procedure*> lets;
  std::vector<const Procedure*> sets;
  for (size_t p : group) {
    const Procedure& procedure = module.procedures[p];
    switch (accessor_kind(procedure.kind)) {
      case AccessorKind::Get: getters.push_back(&procedure); break;
      case AccessorKind::Let: lets.push_back(&procedure); break;
      case AccessorKind::Set: sets.push_back(&procedure); break;
      case AccessorKind::Other: break;
    }
  }

  // Value parameters of the setters, Lets before Sets.
  auto check_setter = [&](const Procedure& setter, bool is_set) {
    // Without any parameter there is no value to check, so the rest of this setter's checks are
    // skipped.
    if (setter.parameters.empty()) {
      report(diagnostics, "VBA2079", Severity::Error,
             "property setter '" + setter.name + "' requires a final value parameter", module,
             setter.span);
      return;
    }
    const Parameter& value = setter.parameters.back();
    // VBA compiles a Property Let whose value parameter is an array
    // («Property Let Items(v() As String)»); a Set's value is one object.
    if (value.optional || value.param_array || (is_set && value.array)) {
      report(diagnostics, "VBA2079", Severity::Error,
             "property setter '" + setter.name +
                 "' value parameter cannot be Optional, ParamArray, or an array",
             module, value.span);
    }
    // A Let stops here, and so does a Set whose array value was just reported; only a Set's single
    // value gets the object check.
    if (!is_set || value.array) return;
    const DeclaredType type = context.parameter_type(value);
    // Only a type classified as non_object is reported. Variant, Object, a named class or an
    // undetermined type pass.
    if (type && classify_type_objectness(context.project, context.module_index, *type) ==
                    TypeObjectClass::non_object) {
      report(diagnostics, "VBA2078", Severity::Error,
             "Property Set '" + setter.name +
                 "' value parameter must be Object, Variant, or a named class",
             module, value.span);
    }
  };
  // Lets are checked before Sets regardless of their order in the source.
  for (const Procedure* let : lets) check_setter(*let, false);
  for (const Procedure* set : sets) check_setter(*set, true);

  // Two accessors of one kind: which pair belongs together is unknown.
  if (getters.size() > 1 || lets.size() > 1 || sets.size() > 1) return;

  // After the early return there is at most one accessor of each kind, so up to three pairs are
  // compared: Get with Let, Get with Set, and Let with Set.
  std::vector<const Procedure*> accessors;
  for (const auto* list : {&getters, &lets, &sets}) {
    if (!list->empty()) accessors.push_back(list->front());
  }
  for (size_t i = 0; i < accessors.size(); ++i) {
    for (size_t j = i + 1; j < accessors.size(); ++j) {
      const auto x = accessor_index_parameters(*accessors[i]);
      const auto y = accessor_index_parameters(*accessors[j]);
      // A setter without parameters yields nullopt and is skipped, since VBA2079 already reported
      // it. A mismatch is reported at the later accessor's span.
      if (!x || !y || equivalent_index_lists(context, *x, *y)) continue;
      report(diagnostics, "VBA2077", Severity::Error,
             "property accessors '" + accessors[i]->name + "' and '" + accessors[j]->name +
                 "' must have equivalent index parameter lists",
             module, accessors[j]->span);
    }
  }

  // The pairing needs exactly one Get and one Let that has a value parameter. Example: Get Total()
  // As Long with Let Total(v As Integer) compares "long" with "integer" and reports VBA2078.
  if (getters.size() == 1 && lets.size() == 1 && !lets.front()->parameters.empty()) {
    const Procedure& let = *lets.front();
    const DeclaredType returned = procedure_return_type(context.project.enums,
                                                        context.module_index, module,
                                                        *getters.front());
    const Parameter& value_parameter = let.parameters.back();
    DeclaredType value = context.parameter_type(value_parameter);
    // An array value ('v() As String') pairs with a getter 'As String()':
    // the element types and the array shapes must both agree.
    if (value && value_parameter.array) *value += "()";
    if (returned && value && array_type_key(*returned) != array_type_key(*value)) {
      report(diagnostics, "VBA2078", Severity::Error,
             "Property Let '" + let.name + "' value type '" + *value +
                 "' differs from its Property Get return type '" + *returned + "'",
             module, let.span);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Document events
// ---------------------------------------------------------------------------

bool is_workbook_document_module(const Module& module) {
  // The mapped kind is tried first, but the name "ThisWorkbook" is a workbook even when the map
  // gives another kind.
  return module.kind == "workbook_document" || identifier_key(module.name) == "thisworkbook";
}

bool is_worksheet_document_module(const Module& module) {
  // Workbook detection wins, so a workbook module never reads as a worksheet.
  if (is_workbook_document_module(module)) return false;
  if (module.kind == "worksheet_document") return true;
  const std::string key = identifier_key(module.name);
  // The name test is a prefix on the key: "Sheet", "Sheet1" and "SheetData" qualify, while "Shee"
  // is too short.
  return key.size() >= 5 && key.starts_with("sheet");
}

EventParameterTypes document_event_parameter_types(const Module& module,
                                                   std::string_view procedure_name) {
  // Keying the name folds case and drops a type character before the table lookup. The result is
  // nullopt when the module is neither kind or the name is not in its table.
  const std::string key = identifier_key(procedure_name);
  if (is_workbook_document_module(module)) return find_event(kWorkbookEvents, key);
  if (is_worksheet_document_module(module)) return find_event(kWorksheetEvents, key);
  return std::nullopt;
}

bool matches_document_event_signature(const ProjectIndex& project, size_t module_index,
                                      const Procedure& procedure,
                                      std::span<const std::string_view> expected) {
  // The handler must be a Sub whose parameter count equals the event's.
  if (!is_sub(procedure) || procedure.parameters.size() != expected.size()) return false;
  const Module& module = project.modules[module_index];
  for (size_t i = 0; i < expected.size(); ++i) {
    const Parameter& parameter = procedure.parameters[i];
    // Passing mode is not compared here: both "ByVal Target" and "C As Boolean" match.
    if (parameter.array || parameter.optional || parameter.param_array) return false;
    const DeclaredType type =
        parameter_declared_type(project.enums, module_index, module, parameter);
    // Uses the written type, not a resolved one. An untyped parameter such as "Cancel" has none
    // and fails even when its slot is Boolean.
    if (!type) return false;
    const std::string key = identifier_key(*type);
    // Example: "Excel.Range" keys to "excel.range", drops to "range", and equals "Range".
    if (!ascii_iequals(without_excel_qualifier(key), expected[i])) return false;
  }
  return true;
}

bool event_handler_parameters_match(const ProjectIndex& project, size_t event_module_index,
                                    size_t handler_module_index,
                                    std::span<const Parameter> event_parameters,
                                    const Procedure& handler) {
  // Only a Sub with the event's parameter count can handle it.
  if (!is_sub(handler) || handler.parameters.size() != event_parameters.size()) return false;
  const Module& event_module = project.modules[event_module_index];
  const Module& handler_module = project.modules[handler_module_index];
  for (size_t i = 0; i < event_parameters.size(); ++i) {
    const Parameter& e = event_parameters[i];
    const Parameter& h = handler.parameters[i];
    // Each side is resolved in its own module, so an Enum in the event's class and a Long in the
    // handler both read as Long, and "n&" reads as Long.
    const DeclaredType event_type =
        resolved_parameter_type(project.enums, event_module_index, event_module, e);
    const DeclaredType handler_type =
        resolved_parameter_type(project.enums, handler_module_index, handler_module, h);
    // A typed parameter never matches an untyped one.
    if (event_type.has_value() != handler_type.has_value()) return false;
    if (event_type && !ascii_iequals(*event_type, *handler_type)) return false;
    // The tests show that an explicit ByRef matches an unmarked parameter, while ByVal does not.
    if (!ascii_iequals(e.passing, h.passing)) return false;
    if (e.array != h.array || e.optional != h.optional || e.param_array != h.param_array) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// WithEvents, RaiseEvent, properties, predeclared instances
// ---------------------------------------------------------------------------

void collect_with_events_declarations(const Statement& statement,
                                      std::vector<const Declaration*>& out) {
  // Walks the tree in pre-order, so declarations come in source order at any depth. The pointers
  // refer into the statement tree and are valid only while it lives.
  if (statement.declaration && statement.declaration->kind == DeclarationKind::kWithEvents) {
    out.push_back(&*statement.declaration);
  }
  for (const Statement& child : statement.children) collect_with_events_declarations(child, out);
}

// Each statement is checked before its children, so findings follow source order through nested
// blocks.
void check_raise_event_statements(const ProjectIndex& project, size_t module_index,
                                  const std::vector<Statement>& statements,
                                  std::vector<Diagnostic>& diagnostics) {
  const Module& module = project.modules[module_index];
  for (const Statement& statement : statements) {
    if (statement.kind == StatementKind::kRaiseEvent) {
      // The name stays empty unless the parsed expression is a Call with an Identifier callee;
      // VBA2097 then reports "<unresolved>".
      std::optional<std::string> event_name;
      const Call* call = statement.parsed_expression ? statement.parsed_expression->get_if<Call>()
                                                     : nullptr;
      if (call != nullptr) {
        if (const auto* callee = call->callee->get_if<Identifier>()) event_name = callee->name;
        // Only one VBA2098 is reported per statement, however many named arguments it has.
        for (const ExpressionPtr& argument : call->arguments) {
          if (!argument->is<NamedArgument>()) continue;
          report(diagnostics, "VBA2098", Severity::Error,
                 "RaiseEvent arguments must be positional expressions", module, statement.span);
          break;
        }
      }
      // A module with no kind at all gets a warning, and a known non-object kind gets an error;
      // the check still continues to the name lookup.
      if (!is_object_module_kind(module.kind)) {
        const bool unknown = !module.kind.has_value();
        report(diagnostics, "VBA2096", unknown ? Severity::Warning : Severity::Error,
               std::string("RaiseEvent requires a class or object module; this module's kind is ") +
                   (unknown ? "unknown" : "not an object module"),
               module, statement.span);
      }
      // Any declaration with the event's key counts only if its kind is Event. A public variable
      // of the same name, such as Count, does not.
      bool declared = false;
      if (event_name) {
        for (size_t d : declarations_with_key(project, module_index, identifier_key(*event_name))) {
          declared = declared || module.declarations[d].kind == DeclarationKind::kEvent;
        }
      }
      if (!declared) {
        report(diagnostics, "VBA2097", Severity::Error,
               "RaiseEvent target '" + event_name.value_or("<unresolved>") +
                   "' is not an event declared in the containing class module",
               module, statement.span);
      }
    }
    // Recurses even below a RaiseEvent statement.
    check_raise_event_statements(project, module_index, statement.children, diagnostics);
  }
}

// Returns every parameter of a Get and all but the last parameter of a Let or Set. A setter
// without parameters and any other kind yield nullopt.
std::optional<std::span<const Parameter>> accessor_index_parameters(const Procedure& procedure) {
  const std::span<const Parameter> parameters = procedure.parameters;
  switch (accessor_kind(procedure.kind)) {
    case AccessorKind::Get: return parameters;
    case AccessorKind::Let:
    case AccessorKind::Set:
      if (parameters.empty()) return std::nullopt;
      return parameters.first(parameters.size() - 1);
    case AccessorKind::Other: break;
  }
  return std::nullopt;
}

// Each property group is checked on its own, and only accessors of the same name are compared.
void check_property_accessors(const ProjectIndex& project, size_t module_index,
                              std::vector<Diagnostic>& diagnostics) {
  const Module& module = project.modules[module_index];
  // Groups by name key, in the order of each group's first procedure.
  std::vector<std::vector<size_t>> groups;
  std::unordered_map<std::string, size_t> group_of;
  for (size_t p = 0; p < module.procedures.size(); ++p) {
    if (!is_property_procedure(module.procedures[p])) continue;
    // A new key takes the next group index, and only then is its vector created. Groups therefore
    // follow first appearance: Beta, Item, Alpha in that order.
    auto [it, added] =
        group_of.try_emplace(identifier_key(module.procedures[p].name), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(p);
  }
  const AccessorContext context{project, module_index, module, diagnostics};
  for (const std::vector<size_t>& group : groups) check_property_group(context, group);
}

// Flags Set statements whose whole target is the module's own name, matched by key. The check
// recurses into nested statements.
void check_predeclared_set_targets(const Module& module, const std::vector<Statement>& statements,
                                   std::vector<Diagnostic>& diagnostics) {
  const std::string module_key = identifier_key(module.name);
  for (const Statement& statement : statements) {
    if (statement.kind == StatementKind::kAssignment && statement.expression &&
        statement.parsed_target) {
      const std::string_view text = *statement.expression;
      // The first word is read from the raw statement text. When no blank follows it,
      // find_first_of returns npos and substr runs to the end of the text.
      const size_t start = text.find_first_not_of(" \t");
      const std::string_view word =
          start == std::string_view::npos
              ? std::string_view()
              : text.substr(start, text.find_first_of(" \t", start) - start);
      // A member target such as "Me.Child" is not an Identifier and is never flagged, and a
      // statement starting with "Let" fails the word test.
      const auto* target = statement.parsed_target->get_if<Identifier>();
      if (ascii_iequals(word, "set") && target != nullptr &&
          identifier_key(target->name) == module_key) {
        report(diagnostics, "VBA2120", Severity::Error,
               "predeclared instance '" + module.name +
                   "' cannot be the target of a Set assignment",
               module, statement.span);
      }
    }
    check_predeclared_set_targets(module, statement.children, diagnostics);
  }
}
