// The constants an initializer names: the look-ups of Const declarations and
// Enum members across the project, the resolving integer evaluator of Enum
// initializers, and the fold of fixed-length String size constants.

#include <algorithm>
#include <limits>

#include "base/identifier.h"
#include "types/constfold.h"

namespace {

// Initializers longer than this are not folded.
constexpr size_t kMaxInitializerBytes = 256;
// Constants passed through on one chain (each adds 2 to the hop counter),
// and references followed by one size-constant fold.
constexpr uint64_t kMaxHops = 128;
// Depth starts at 0 for the declaration being sized and grows by one per referenced constant, so a
// chain C1 = C2 … C128 = 1 still folds (C128 sits at depth 127) while a chain of 129 does not.
constexpr uint64_t kMaxFoldDepth = 127;

// Callers pass a key already produced by identifier_key; the positions index the module's
// declarations vector and go to declaration_at with the same module index.
const Positions& declarations_keyed(const ProjectIndex& project, size_t module_index,
                                    std::string_view key) {
  return index_lookup(project.names[module_index].declarations_by_unicode_key, key);
}

// Used only to see whether a name is also a procedure, and in other modules whether that procedure
// is Public or Global.
const Positions& procedures_keyed(const ProjectIndex& project, size_t module_index,
                                  std::string_view key) {
  return index_lookup(project.names[module_index].procedures_by_unicode_key, key);
}

const Declaration& declaration_at(const ProjectIndex& project, size_t module_index, size_t d) {
  return project.modules[module_index].declarations[d];
}

bool is_constant(const Declaration& declaration) {
  return declaration.kind == DeclarationKind::kConstant;
}

bool is_enum_member(const Declaration& declaration) {
  return declaration.kind == DeclarationKind::kEnumMember;
}

// How many of the declarations at `positions` of a module are of a kind,
// and the last of them.
struct KindMatches {
  size_t count = 0;
  // Meaningful only when count > 0; every caller reads it only once count is exactly 1.
  size_t last = 0;
};
// Positions are visited in order, so `last` is the latest match: matches at positions 2 and 9 give
// count 2, last 9.
KindMatches matches_of_kind(const ProjectIndex& project, size_t module_index,
                            const Positions& positions, bool (*is_kind)(const Declaration&)) {
  KindMatches matches;
  for (size_t d : positions) {
    if (!is_kind(declaration_at(project, module_index, d))) continue;
    ++matches.count;
    matches.last = d;
  }
  return matches;
}

// Reach from other modules is decided by this for constants, Enums and any declaration that blocks
// a bare name.
bool is_visible_elsewhere(const Declaration& declaration) {
  return is_public_or_global(declaration.visibility);
}

// An "enum_member" inside the span of a Public or Global Enum of its module.
bool in_public_enum(const ProjectIndex& project, size_t module_index, size_t d) {
  // enclosing_enum maps a declaration index to its Enum's declaration index, or kNoEnum;
  // visibility is read from the Enum, not the member.
  const size_t parent = project.names[module_index].enclosing_enum[d];
  return parent != kNoEnum &&
         is_visible_elsewhere(declaration_at(project, module_index, parent));
}

// Inclusive at both ends; it narrows a member look-up to one Enum when two Enums of a module share
// a member name.
bool in_span(const SourceSpan& inner, const SourceSpan& outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

// The name split at its first ".": (qualifier, rest), or the whole name with
// an empty qualifier.
struct DottedName {
  std::string_view qualifier;
  std::string_view name;
  bool dotted = false;
};
// For example "Module1.K.X" gives qualifier "Module1" and name "K.X"; callers reject a name that
// still holds a dot.
DottedName split_dotted(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return DottedName{{}, text, false};
  return DottedName{text.substr(0, dot), text.substr(dot + 1), true};
}

// Entries are (module index, declaration span start), which identifies a declaration across
// modules.
bool on_chain(const std::vector<std::pair<size_t, uint64_t>>& chain, size_t module_index,
              uint64_t start) {
  return std::find(chain.begin(), chain.end(), std::make_pair(module_index, start)) != chain.end();
}

// An Enum member's stored value as a Long; a member without one is recorded
// as read while missing.
std::optional<IntegerConstant> stored_member_value(const ConstantEvaluationContext& context,
                                                   size_t module_index, size_t d) {
  const Declaration& member = declaration_at(context.project, module_index, d);
  // The record lets a caller learn which member stopped the fold; without a list the member just
  // yields no value.
  if (!member.enum_value) {
    if (context.state.missing_enum_values != nullptr) {
      context.state.missing_enum_values->push_back(DeclarationRef{module_index, d});
    }
    return std::nullopt;
  }
  return IntegerConstant{*member.enum_value, IntegerWidth::Long};
}

// The one "enum_member" of the key in a module, inside `span` when given;
// absent for none or several.
std::optional<size_t> single_member(const ProjectIndex& project, size_t module_index,
                                    std::string_view key, const SourceSpan* span) {
  std::optional<size_t> found;
  for (size_t d : declarations_keyed(project, module_index, key)) {
    const Declaration& declaration = declaration_at(project, module_index, d);
    if (!is_enum_member(declaration)) continue;
    if (span != nullptr && !in_span(declaration.span, *span)) continue;
    // A second match returns absent at once, so ambiguity never falls back to the first member
    // found.
    if (found) return std::nullopt;
    found = d;
  }
  return found;
}

// The member N of a module (of one Enum of it when `span` is given): the
// current module's own, another module's only inside a Public Enum.
std::optional<IntegerConstant> qualified_member_value(const ConstantEvaluationContext& context,
                                                      size_t module_index, std::string_view name,
                                                      const SourceSpan* span) {
  auto member = single_member(context.project, module_index, identifier_key(name), span);
  if (!member) return std::nullopt;
  // Any Enum of the current module is reachable, but a member in another module counts only when
  // its Enum is Public or Global.
  if (module_index != context.module_index &&
      !in_public_enum(context.project, module_index, *member)) {
    return std::nullopt;
  }
  return stored_member_value(context, module_index, *member);
}

// A bare name read as an Enum member: the current module's one member of
// that name; else, when nothing else of the name is in the way, the one
// member of a Public Enum of another module.
std::optional<IntegerConstant> bare_member_value(const ConstantEvaluationContext& context,
                                                 std::string_view name) {
  const ProjectIndex& project = context.project;
  const size_t current = context.module_index;
  const std::string key = identifier_key(name);
  // All declarations of the key in the current module, of any kind.
  const Positions& own = declarations_keyed(project, current, key);
  const KindMatches members = matches_of_kind(project, current, own, is_enum_member);
  // One own member wins even when other kinds of own declarations share its name.
  if (members.count == 1) return stored_member_value(context, current, members.last);
  if (members.count > 1) return std::nullopt;
  // With no own member, any own declaration or procedure of the name shadows members of other
  // modules.
  if (!own.empty() || !procedures_keyed(project, current, key).empty()) return std::nullopt;

  std::optional<DeclarationRef> candidate;
  bool several = false;
  for (size_t m : index_lookup(project.modules_by_declared_unicode_key, key)) {
    if (m == current) continue;
    for (size_t p : procedures_keyed(project, m, key)) {
      // A Public procedure of the name in another module makes the bare name ambiguous.
      if (is_public_or_global(project.modules[m].procedures[p].visibility)) return std::nullopt;
    }
    for (size_t d : declarations_keyed(project, m, key)) {
      const Declaration& declaration = declaration_at(project, m, d);
      if (!is_enum_member(declaration)) {
        // A visible non-member declaration elsewhere blocks too; Private ones are skipped.
        if (is_visible_elsewhere(declaration)) return std::nullopt;
        continue;
      }
      if (!in_public_enum(project, m, d)) continue;
      several = several || candidate.has_value();
      candidate = DeclarationRef{m, d};
    }
  }
  // Two members of Public Enums in different modules give no value, as does none.
  if (!candidate || several) return std::nullopt;
  return stored_member_value(context, candidate->module, candidate->declaration);
}

// 'Q.N' read as an Enum member: Q a module (its member N), else Q an Enum of
// the current module or a Public one of another module (its member N).
std::optional<IntegerConstant> dotted_member_value(const ConstantEvaluationContext& context,
                                                   std::string_view qualifier,
                                                   std::string_view name) {
  const ProjectIndex& project = context.project;
  // A rest still holding a dot, as in "E.X.Y", is not a member reference.
  if (name.find('.') != std::string_view::npos) return std::nullopt;
  const Positions& modules = modules_named(project, qualifier);
  if (modules.size() > 1) return std::nullopt;
  // A qualifier naming exactly one module is read as that module even if an Enum of that name
  // exists; two modules of the name give no value.
  if (modules.size() == 1) return qualified_member_value(context, modules.front(), name, nullptr);
  std::optional<DeclarationRef> found;
  for (const DeclarationRef& ref :
       index_lookup(project.type_declarations_by_unicode_key, identifier_key(qualifier))) {
    const Declaration& head = declaration_at(project, ref.module, ref.declaration);
    if (head.kind != DeclarationKind::kEnum) continue;
    // Only Enums of the current module, or visible ones elsewhere, count; two such Enums give no
    // value.
    if (ref.module != context.module_index && !is_visible_elsewhere(head)) continue;
    if (found) return std::nullopt;
    found = ref;
  }
  if (!found) return std::nullopt;
  // The Enum's span narrows the member search, so with Enums E (X = 7) and F (X = 9) "F.X" finds
  // 9.
  return qualified_member_value(context, found->module, name,
                                &declaration_at(project, found->module, found->declaration).span);
}

std::optional<ResolvedConstant> bare_constant(const ProjectIndex& project, size_t current,
                                              std::string_view name) {
  const std::string key = identifier_key(name);
  const Positions& own = declarations_keyed(project, current, key);
  const bool own_procedure = !procedures_keyed(project, current, key).empty();
  const KindMatches constants = matches_of_kind(project, current, own, is_constant);
  if (constants.count > 0) {
    // An own constant resolves only as the sole declaration of its name with no procedure of that
    // name: "Const A = 5" plus "Dim A" gives no value.
    if (constants.count > 1 || own.size() > 1 || own_procedure) return std::nullopt;
    return ResolvedConstant{current, &declaration_at(project, current, constants.last)};
  }
  // Any other own declaration or own procedure of the name hides constants of other modules.
  if (!own.empty() || own_procedure) return std::nullopt;

  std::optional<ResolvedConstant> found;
  bool several = false;
  for (size_t m : index_lookup(project.modules_by_declared_unicode_key, key)) {
    for (size_t d : declarations_keyed(project, m, key)) {
      const Declaration& declaration = declaration_at(project, m, d);
      if (declaration.kind == DeclarationKind::kEnum || is_enum_member(declaration)) {
        // An Enum or a member of the name anywhere makes the name no constant.
        return std::nullopt;
      }
      // Only visible constants of other standard modules are candidates; class modules are
      // skipped.
      if (m != current && is_constant(declaration) && is_visible_elsewhere(declaration) &&
          is_standard_module(project.modules[m])) {
        several = several || found.has_value();
        found = ResolvedConstant{m, &declaration};
      }
    }
  }
  // Two candidates give no value; no candidate leaves `found` empty.
  if (several) return std::nullopt;
  return found;
}

std::optional<IntegerConstant> constant_value(const ConstantEvaluationContext& context,
                                              const ResolvedConstant& constant) {
  const Declaration& declaration = *constant.declaration;
  // The counter grows by 2 per constant: entered with hops 0, d is 1 and the inner context gets 2.
  // Constant k of a chain gets d = 2k−1, and its initializer is evaluated only when d+1 < 128, so
  // k ≤ 63: a chain of 63 constants folds and one of 64 gives no value.
  const uint64_t d = context.hops + 1;
  if (d >= kMaxHops) return std::nullopt;
  if (!declaration.initializer || declaration.initializer->size() > kMaxInitializerBytes) {
    return std::nullopt;
  }
  auto& visited = context.state.visited;
  // Cycle guard: for "Const A = B" and "Const B = A" the second visit to A returns no value
  // instead of recursing.
  if (on_chain(visited, constant.module_index, declaration.span.start)) return std::nullopt;
  // The entry is popped after evaluation on every path, so the chain holds only constants being
  // evaluated now and "B + B" may visit B twice.
  visited.emplace_back(constant.module_index, declaration.span.start);
  std::optional<IntegerConstant> value;
  if (std::optional<Expression> initializer = parse_expression_text(*declaration.initializer)) {
    if (d + 1 < kMaxHops) {
      // The inner context switches to the constant's module, so names in its initializer resolve
      // from where it is declared.
      const ConstantEvaluationContext inner{context.state, context.project, constant.module_index,
                                            d + 1};
      value = eval_integer_constant_resolved(*initializer, d + 1, inner);
    }
  }
  visited.pop_back();
  if (!value) return std::nullopt;
  // A value that fails its declared type's range or kind gives no value rather than an unchecked
  // one.
  return coerce_constant_to_declared_type(context.project, constant.module_index, declaration,
                                          *value);
}

std::optional<IntegerConstant> in_width(int64_t value, IntegerWidth width, int64_t min,
                                        int64_t max) {
  // Inclusive bounds: Byte 255 is kept, 256 is not.
  if (value < min || value > max) return std::nullopt;
  return IntegerConstant{value, width};
}

}  // namespace

// Member chains are joined with dots, e.g. E.X.Y gives "E.X.Y"; bang access and any other
// expression kind give no name.
std::optional<std::string> constant_reference_name(const Expression& expression) {
  if (const auto* id = expression.get_if<Identifier>()) return id->name;
  if (const auto* member = expression.get_if<Member>()) {
    if (member->is_bang) return std::nullopt;
    auto object = constant_reference_name(*member->object);
    if (!object) return std::nullopt;
    return *object + "." + member->name;
  }
  return std::nullopt;
}

std::optional<IntegerConstant> coerce_constant_to_declared_type(const ProjectIndex& project,
                                                                size_t module_index,
                                                                const Declaration& declaration,
                                                                IntegerConstant constant) {
  const DeclaredType type =
      declaration_declared_type(project.modules[module_index], declaration);
  // With no declared type the value keeps the width the evaluator gave it.
  if (!type) return constant;
  // An Enum type name goes through normalize_enum_type before the lowercase compare.
  const std::string key = ascii_lowercase(normalize_enum_type(project.enums, module_index, *type));
  const int64_t v = constant.value;
  if (key == "integer") return in_width(v, IntegerWidth::Integer, -32768, 32767);
  // Any nonzero value becomes True as Integer -1, e.g. 7 gives -1.
  if (key == "boolean") return IntegerConstant{v != 0 ? -1 : 0, IntegerWidth::Integer};
  if (key == "variant") return constant;
  if (key == "byte") return in_width(v, IntegerWidth::Byte, 0, 255);
  if (key == "long") {
    return in_width(v, IntegerWidth::Long, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max());
  }
  // Any other type (String, Double and the like) gives no integer value.
  return std::nullopt;
}

std::optional<IntegerConstant> eval_integer_constant_resolved(
    const Expression& expression, uint64_t depth, const ConstantEvaluationContext& context) {
  // Each name of the expression is resolved with this same context, so the budget and visited
  // chain are shared across all its references.
  const IntegerNameRule names = [&context](const Expression& name) {
    return resolve_constant_reference(context, name);
  };
  return eval_integer_constant_with(expression, depth, names);
}

std::optional<IntegerConstant> resolve_constant_reference(const ConstantEvaluationContext& context,
                                                          const Expression& expression) {
  // One unit is spent on every reference attempt, even one that resolves to nothing; once the
  // budget is 0 each later reference gives no value, bounding the work of one evaluation.
  if (context.state.budget == 0) return std::nullopt;
  --context.state.budget;
  auto constant = resolve_qualified_constant(context.project, context.module_index, expression);
  // Constants take precedence: only a name that resolves to no constant is tried as an Enum
  // member.
  if (constant) return constant_value(context, *constant);
  auto name = constant_reference_name(expression);
  if (!name) return std::nullopt;
  const DottedName split = split_dotted(*name);
  if (!split.dotted) return bare_member_value(context, split.name);
  return dotted_member_value(context, split.qualifier, split.name);
}

std::optional<ResolvedConstant> resolve_qualified_constant(const ProjectIndex& project,
                                                           size_t module_index,
                                                           const Expression& expression) {
  auto text = constant_reference_name(expression);
  if (!text) return std::nullopt;
  const DottedName split = split_dotted(*text);
  if (!split.dotted) return bare_constant(project, module_index, split.name);
  if (split.name.find('.') != std::string_view::npos) return std::nullopt;
  const Positions& modules = modules_named(project, split.qualifier);
  if (modules.size() != 1) return std::nullopt;
  const size_t m = modules.front();
  // Another module must be a standard one; the current module's own Private constants are
  // reachable through its name, as "M.A".
  if (m != module_index && !is_standard_module(project.modules[m])) return std::nullopt;
  std::optional<size_t> found;
  for (size_t d : declarations_keyed(project, m, identifier_key(split.name))) {
    const Declaration& declaration = declaration_at(project, m, d);
    // An Enum of the same name in that module makes the reference resolve to nothing.
    if (declaration.kind == DeclarationKind::kEnum) return std::nullopt;
    if (!is_constant(declaration)) continue;
    if (m != module_index && !is_visible_elsewhere(declaration)) continue;
    if (found) return std::nullopt;
    found = d;
  }
  if (!found) return std::nullopt;
  return ResolvedConstant{m, &declaration_at(project, m, *found)};
}

// ---------------------------------------------------------------------------
// Fixed-length String size constants
// ---------------------------------------------------------------------------

std::vector<ResolvedConstant> public_constants_named(const ProjectIndex& project,
                                                     size_t module_index, std::string_view key) {
  std::vector<ResolvedConstant> found;
  // Every visible constant under the key is collected so the caller can detect duplicates across
  // modules.
  for (size_t d : declarations_keyed(project, module_index, key)) {
    const Declaration& declaration = declaration_at(project, module_index, d);
    if (is_constant(declaration) && is_visible_elsewhere(declaration)) {
      found.push_back(ResolvedConstant{module_index, &declaration});
    }
  }
  return found;
}

std::optional<ResolvedConstant> resolve_size_constant(const ProjectIndex& project,
                                                      size_t module_index,
                                                      const Procedure* procedure,
                                                      std::string_view name) {
  const DottedName split = split_dotted(name);
  // A dotted name takes the first constant of that name in the module that is local to the current
  // module or visible; neither uniqueness nor a standard module is required here.
  if (split.dotted) {
    const Positions& modules = modules_named(project, split.qualifier);
    if (modules.size() != 1) return std::nullopt;
    const size_t m = modules.front();
    for (size_t d : declarations_keyed(project, m, identifier_key(split.name))) {
      const Declaration& declaration = declaration_at(project, m, d);
      if (is_constant(declaration) && (m == module_index || is_visible_elsewhere(declaration))) {
        return ResolvedConstant{m, &declaration};
      }
    }
    return std::nullopt;
  }
  if (procedure != nullptr) {
    // A procedure's local declarations shadow the module: a local Dim N hides the module constant
    // N and gives no constant.
    if (const Declaration* local = find_local_declaration(procedure->statements, name)) {
      if (!is_constant(*local)) return std::nullopt;
      return ResolvedConstant{module_index, local};
    }
  }
  const std::string key = identifier_key(name);
  const Positions& own = declarations_keyed(project, module_index, key);
  // The first own declaration of the key decides; if it is not a constant the name resolves to
  // nothing even when a later one is.
  if (!own.empty()) {
    const Declaration& first = declaration_at(project, module_index, own.front());
    if (!is_constant(first)) return std::nullopt;
    return ResolvedConstant{module_index, &first};
  }
  std::optional<ResolvedConstant> found;
  for (size_t m : index_lookup(project.modules_by_declared_unicode_key, key)) {
    // Only other standard modules are searched; a Public constant of the name in two of them gives
    // no result.
    if (m == module_index || !is_standard_module(project.modules[m])) continue;
    for (const ResolvedConstant& constant : public_constants_named(project, m, key)) {
      if (found) return std::nullopt;
      found = constant;
    }
  }
  return found;
}

std::optional<int64_t> eval_size_constant(const ProjectIndex& project, size_t module_index,
                                          const Procedure* procedure,
                                          const Declaration& declaration) {
  // A fresh state per call, so cycle chain and budget start anew for each size.
  ConstantFoldState state;
  auto folded =
      eval_size_constant_declaration(project, module_index, procedure, declaration, 0, state);
  if (!folded) return std::nullopt;
  const int64_t value = folded->value;
  const bool in_long = value >= std::numeric_limits<int32_t>::min() &&
                       value <= std::numeric_limits<int32_t>::max();
  const DeclaredType type =
      declaration_declared_type(project.modules[module_index], declaration);
  // With no declared type any value in the Long range is kept.
  if (!type) return in_long ? std::optional<int64_t>(value) : std::nullopt;
  const std::string key = ascii_lowercase(normalize_enum_type(project.enums, module_index, *type));
  auto kept_if = [value](bool kept) { return kept ? std::optional<int64_t>(value) : std::nullopt; };
  if (key == "byte") return kept_if(value >= 0 && value <= 255);
  if (key == "integer") return kept_if(value >= -32768 && value <= 32767);
  if (key == "long" || key == "variant" || key == "double" || key == "string" ||
      key == "currency") {
    return kept_if(in_long);
  }
  if (key == "single") {
    // The value must survive a round trip through float: 16777216 is kept, 16777217 rounds to
    // 16777216 and is rejected.
    return kept_if(in_long && static_cast<int64_t>(static_cast<float>(value)) == value);
  }
  // Nonzero becomes -1, zero stays 0.
  if (key == "boolean") return value != 0 ? -1 : 0;
  // Any other declared type gives no size.
  return std::nullopt;
}

std::optional<IntegerConstant> eval_size_constant_declaration(const ProjectIndex& project,
                                                              size_t module_index,
                                                              const Procedure* procedure,
                                                              const Declaration& declaration,
                                                              uint64_t depth,
                                                              ConstantFoldState& state) {
  if (depth > kMaxFoldDepth) return std::nullopt;
  if (!declaration.initializer || declaration.initializer->size() > kMaxInitializerBytes) {
    return std::nullopt;
  }
  // Same cycle guard as the resolving evaluator, kept on state.folding.
  if (on_chain(state.folding, module_index, declaration.span.start)) return std::nullopt;
  state.folding.emplace_back(module_index, declaration.span.start);
  std::optional<IntegerConstant> value;
  if (std::optional<Expression> initializer = parse_expression_text(*declaration.initializer)) {
    // The context carries the procedure so names in a local constant's initializer can see the
    // procedure's locals.
    const FoldContext context{state, project, module_index, procedure, depth};
    value = eval_size_constant_expression(*initializer, context);
  }
  state.folding.pop_back();
  return value;
}

std::optional<IntegerConstant> eval_size_constant_expression(const Expression& expression,
                                                             const FoldContext& context) {
  const IntegerNameRule names = [&context](const Expression& name) {
    return eval_constant_reference(context, name);
  };
  return eval_integer_constant_with(expression, 0, names);
}

std::optional<IntegerConstant> eval_constant_reference(const FoldContext& context,
                                                       const Expression& expression) {
  // The budget is checked before the look-up but spent only once a constant is found, so
  // unresolved names cost nothing.
  if (context.state.budget == 0) return std::nullopt;
  auto name = constant_reference_name(expression);
  if (!name) return std::nullopt;
  auto found =
      resolve_size_constant(context.project, context.module_index, context.procedure, *name);
  if (!found) return std::nullopt;
  --context.state.budget;
  const Procedure* procedure = nullptr;
  // The procedure is passed on only when the found declaration is a local of this procedure
  // (pointer identity), so a module-level constant's initializer resolves at module scope without
  // the referencing procedure's locals.
  if (context.procedure != nullptr && found->module_index == context.module_index &&
      find_local_declaration(context.procedure->statements, found->declaration->name) ==
          found->declaration) {
    procedure = context.procedure;
  }
  auto value = eval_size_constant_declaration(context.project, found->module_index, procedure,
                                              *found->declaration, context.depth + 1,
                                              context.state);
  if (!value) return std::nullopt;
  // The referenced constant is coerced to its own declared type, so a Double-typed constant used
  // in a size fold yields no value even when integral.
  return coerce_constant_to_declared_type(context.project, found->module_index,
                                          *found->declaration, *value);
}
