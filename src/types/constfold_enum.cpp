// Enum members: which declarations belong to which Enum, the forward names
// an initializer must not use, and the syntactic tests of an initializer.

#include <algorithm>
#include <limits>

#include "base/identifier.h"
#include "syntax/lexer.h"
#include "types/constfold.h"

namespace {

// Whether `matches` holds for the expression or any expression inside it
// (operands, callee and arguments, member objects, named values, the
// operand of a type test, parenthesised expressions).
template <class Match>
bool any_node(const Expression& expression, const Match& matches) {
  // Depth-first walk with an explicit stack, stopping at the first node that matches. Children are
  // pushed in reverse so they pop in source order: left operand before right, callee before
  // arguments, first argument before later ones.
  std::vector<const Expression*> pending{&expression};
  while (!pending.empty()) {
    const Expression& e = *pending.back();
    pending.pop_back();
    if (matches(e)) return true;
    if (const auto* infix = e.get_if<Infix>()) {
      pending.push_back(infix->right.get());
      pending.push_back(infix->left.get());
    } else if (const auto* call = e.get_if<Call>()) {
      for (auto it = call->arguments.rbegin(); it != call->arguments.rend(); ++it) {
        pending.push_back(it->get());
      }
      pending.push_back(call->callee.get());
    } else if (const auto* prefix = e.get_if<Prefix>()) {
      pending.push_back(prefix->operand.get());
    } else if (const auto* member = e.get_if<Member>()) {
      pending.push_back(member->object.get());
    } else if (const auto* named = e.get_if<NamedArgument>()) {
      pending.push_back(named->value.get());
    } else if (const auto* test = e.get_if<TypeTest>()) {
      pending.push_back(test->operand.get());
    } else if (const auto* paren = e.get_if<Parenthesized>()) {
      pending.push_back(paren->inner.get());
    }
  }
  return false;
}

// Closed containment: a span equal to `outer`, or touching either end, counts as inside.
bool inside(const SourceSpan& inner, const SourceSpan& outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

bool is_enum(const Declaration& declaration) {
  return declaration.kind == DeclarationKind::kEnum;
}

bool is_enum_member(const Declaration& declaration) {
  return declaration.kind == DeclarationKind::kEnumMember;
}

// Builds the ordered form of the layout from the index's Enum spans; false,
// with nothing kept, when the Enums overlap or a member inside an Enum's
// span is not one of its members.
bool order_layout(const ProjectIndex& project, size_t module_index, EnumLayout& layout) {
  const ModuleNames& names = project.names[module_index];
  const std::vector<Declaration>& declarations = project.modules[module_index].declarations;
  // The index already knows whether any two Enum spans overlap. If they do, the ordered form is
  // abandoned before `layout` is touched.
  if (!names.enum_spans_disjoint) return false;
  // The layout's position of each "enum" declaration.
  std::vector<size_t> layout_enum(declarations.size(), kNoEnum);
  // Maps a declaration index to its position in `layout.enums`. Every other declaration keeps
  // kNoEnum.
  for (size_t e = 0; e < layout.enums.size(); ++e) layout_enum[layout.enums[e].declaration] = e;
  std::vector<std::vector<size_t>> members(layout.enums.size());
  for (size_t d = 0; d < declarations.size(); ++d) {
    const Declaration& member = declarations[d];
    if (!is_enum_member(member)) continue;
    // An empty or inverted member span abandons the whole ordered form. Nothing has been written
    // to `layout` yet, because members are only moved in after every check passes.
    if (member.span.start >= member.span.end) return false;
    const size_t parent = names.enclosing_enum[d];
    if (parent == kNoEnum) continue;
    // The member's type must name its enclosing Enum by key, so case and spelling variants compare
    // equal. Any mismatch abandons the ordered form instead of skipping the member.
    if (!member.type || identifier_key(*member.type) != identifier_key(declarations[parent].name)) {
      return false;
    }
    members[layout_enum[parent]].push_back(d);
  }
  // Positions run on across all Enums, not per Enum. For Enum E {A, B} followed by Enum F {X}, A
  // gets 0, B gets 1 and X gets 2.
  size_t position = 0;
  // Visiting Enums by start offset makes the running position follow source order, whatever order
  // the declarations are stored in.
  for (size_t head : names.enums_by_start) {
    const size_t e = layout_enum[head];
    EnumLayout::Enum& entry = layout.enums[e];
    entry.members = std::move(members[e]);
    entry.first_member = position;
    for (size_t d : entry.members) {
      std::string key = identifier_key(declarations[d].name);
      // When a name repeats, the later member overwrites the earlier one. With Enum E {A} then
      // Enum F {A}, key "a" ends at 1, so it counts as forward for every member of E.
      layout.last_position[key] = position++;
      // Records which names each Enum's span holds, keyed by the Enum's layout position.
      // resolve_enum_reference uses these pairs to check qualified references such as F.X.
      layout.members_in_span.emplace(e, std::move(key));
    }
  }
  return true;
}

// The layout without the ordered form: members and spans as written.
void fill_unordered_layout(const Module& module, EnumLayout& layout) {
  const std::vector<Declaration>& declarations = module.declarations;
  layout.last_position.clear();
  layout.members_in_span.clear();
  for (size_t e = 0; e < layout.enums.size(); ++e) {
    EnumLayout::Enum& entry = layout.enums[e];
    const Declaration& head = declarations[entry.declaration];
    // Members proper are those inside the span whose type names this Enum, in declaration order.
    // first_member and last_position stay unused in this form.
    entry.members = enum_members_of(declarations, head.name, head.span.start, head.span.end);
    entry.first_member = 0;
    // Unlike `members`, the span set takes every member whose span lies inside the Enum's,
    // whatever its type. With overlapping Enums, one member can therefore belong to the span sets
    // of both.
    for (const Declaration& member : declarations) {
      if (is_enum_member(member) && inside(member.span, head.span)) {
        layout.members_in_span.emplace(e, identifier_key(member.name));
      }
    }
  }
}

// The keys of the forward names of member `position` among `members`, as
// written: the member's own, the later members', and every member inside an
// Enum that starts after `enum_start`. Absent when a position is no
// declaration.
std::optional<std::set<std::string>> forward_name_set(const Module& module, uint64_t enum_start,
                                                      const std::vector<size_t>& members,
                                                      size_t position) {
  const std::vector<Declaration>& declarations = module.declarations;
  // Also rejects a member index that is not a declaration, so a stale or foreign index gives no
  // name set rather than a wrong one.
  if (position >= members.size() || members[position] >= declarations.size()) return std::nullopt;
  std::set<std::string> keys;
  // The member at `position` counts as forward too, so an initializer that names its own member is
  // caught.
  for (size_t k = position; k < members.size(); ++k) {
    if (members[k] >= declarations.size()) return std::nullopt;
    keys.insert(identifier_key(declarations[members[k]].name));
  }
  // Any Enum starting strictly after `enum_start` counts as later. Its members are taken by span,
  // not by type, so overlapping declarations still contribute. The scan is quadratic in the number
  // of declarations.
  for (const Declaration& later : declarations) {
    if (!is_enum(later) || later.span.start <= enum_start) continue;
    for (const Declaration& member : declarations) {
      if (is_enum_member(member) && inside(member.span, later.span)) {
        keys.insert(identifier_key(member.name));
      }
    }
  }
  return keys;
}

std::optional<std::string> find_forward_name(const EnumLayout& layout,
                                             std::string_view initializer,
                                             const ForwardEnumNames& names) {
  // When the text parses, only the structural search runs and its answer is final. Tokens are
  // searched only when parsing fails, such as for "1 +" or ") C (".
  if (std::optional<Expression> expression = parse_expression_text(initializer)) {
    return resolve_enum_reference(layout, *expression, names);
  }
  // The fallback returns the first identifier token whose key is forward, with its text as
  // written. It only sees what tokenize returns within the token budget.
  LexResult lexed = tokenize(initializer, kExpressionTextTokenBudget);
  for (const Token& token : lexed.tokens) {
    if (token.kind != TokenKind::Identifier) continue;
    if (names.contains(identifier_key(token.text))) return std::string(token.text);
  }
  return std::nullopt;
}

}  // namespace

std::vector<size_t> enum_members_of(const std::vector<Declaration>& declarations,
                                    std::string_view enum_name, uint64_t start, uint64_t end) {
  std::vector<size_t> members;
  const std::string key = identifier_key(enum_name);
  for (size_t d = 0; d < declarations.size(); ++d) {
    const Declaration& member = declarations[d];
    // Members without a type can never match, so they are skipped.
    if (!is_enum_member(member) || !member.type) continue;
    if (member.span.start < start || member.span.end > end) continue;
    if (identifier_key(*member.type) == key) members.push_back(d);
  }
  return members;
}

EnumLayout build_enum_layout(const ProjectIndex& project, size_t module_index) {
  const Module& module = project.modules[module_index];
  EnumLayout layout;
  for (size_t d = 0; d < module.declarations.size(); ++d) {
    if (!is_enum(module.declarations[d])) continue;
    // A key can list several positions when Enums share a name. resolve_enum_reference treats such
    // a name as ambiguous and then does not resolve qualified members through it.
    layout.enums_by_key[identifier_key(module.declarations[d].name)].push_back(layout.enums.size());
    layout.enums.push_back(EnumLayout::Enum{d, {}, 0});
  }
  layout.ordered = order_layout(project, module_index, layout);
  // The ordered form fails whenever spans overlap or a member's type disagrees with its enclosing
  // Enum. The unordered form is then built from spans and types as written.
  if (!layout.ordered) fill_unordered_layout(module, layout);
  return layout;
}

bool ForwardEnumNames::contains(const std::string& key) const {
  // An explicit key set takes precedence. Otherwise a name is forward when its last running
  // position is at or after `from`. With A=0, B=1, X=2 and from=1, "b" and "x" are forward and "a"
  // is not.
  if (keys != nullptr) return keys->count(key) != 0;
  if (last_position == nullptr) return false;
  auto it = last_position->find(key);
  return it != last_position->end() && it->second >= from;
}

std::optional<std::string> resolve_enum_reference(const EnumLayout& layout,
                                                  const Expression& expression,
                                                  const ForwardEnumNames& names) {
  // A plain name is reported as written, not by its key.
  if (const auto* id = expression.get_if<Identifier>()) {
    if (names.contains(identifier_key(id->name))) return id->name;
    return std::nullopt;
  }
  if (const auto* prefix = expression.get_if<Prefix>()) {
    return resolve_enum_reference(layout, *prefix->operand, names);
  }
  if (const auto* named = expression.get_if<NamedArgument>()) {
    return resolve_enum_reference(layout, *named->value, names);
  }
  if (const auto* test = expression.get_if<TypeTest>()) {
    return resolve_enum_reference(layout, *test->operand, names);
  }
  if (const auto* paren = expression.get_if<Parenthesized>()) {
    return resolve_enum_reference(layout, *paren->inner, names);
  }
  // The left operand is searched first, so "B + C" with both forward reports B.
  if (const auto* infix = expression.get_if<Infix>()) {
    if (auto found = resolve_enum_reference(layout, *infix->left, names)) return found;
    return resolve_enum_reference(layout, *infix->right, names);
  }
  // Only the arguments are searched, never the callee. So X(1) finds nothing, while Len(X) finds
  // X.
  if (const auto* call = expression.get_if<Call>()) {
    for (const ExpressionPtr& argument : call->arguments) {
      if (auto found = resolve_enum_reference(layout, *argument, names)) return found;
    }
    return std::nullopt;
  }
  if (const auto* member = expression.get_if<Member>()) {
    // A "!" access never counts as an Enum reference, not even through its object.
    if (member->is_bang) return std::nullopt;
    if (const auto* object = member->object->get_if<Identifier>()) {
      // Qualified lookup needs the object to name exactly one Enum in this module, and the member
      // name to lie inside that Enum's span. With F a later Enum holding X, "F.X" gives X.
      auto enums = layout.enums_by_key.find(identifier_key(object->name));
      if (enums != layout.enums_by_key.end() && enums->second.size() == 1) {
        std::string key = identifier_key(member->name);
        if (layout.members_in_span.count({enums->second.front(), key}) != 0 &&
            names.contains(key)) {
          return member->name;
        }
      }
    }
    // Otherwise only the object is searched, never the member name. "F.X.Y" reaches F.X and
    // reports X, while "G.X" checks G alone and finds nothing.
    return resolve_enum_reference(layout, *member->object, names);
  }
  return std::nullopt;
}

std::optional<std::string> find_forward_enum_reference(const EnumLayout& layout,
                                                       const Module& module, size_t enum_index,
                                                       size_t position,
                                                       std::string_view initializer) {
  if (enum_index >= layout.enums.size()) return std::nullopt;
  const EnumLayout::Enum& entry = layout.enums[enum_index];
  if (position >= entry.members.size()) return std::nullopt;
  // The ordered form answers from positions: member k of this Enum starts the forward range at its
  // running position, first_member + k.
  if (layout.ordered) {
    ForwardEnumNames names{nullptr, &layout.last_position, entry.first_member + position};
    return find_forward_name(layout, initializer, names);
  }
  // Without the ordered form, the name set is rebuilt from the declarations as written, starting
  // from this Enum's span start.
  auto keys = forward_name_set(module, module.declarations[entry.declaration].span.start,
                               entry.members, position);
  if (!keys) return std::nullopt;
  return find_forward_name(layout, initializer, ForwardEnumNames{&*keys, nullptr, 0});
}

std::optional<std::string> find_forward_enum_reference(const ProjectIndex& project,
                                                       size_t module_index, uint64_t enum_start,
                                                       const std::vector<size_t>& members,
                                                       size_t position,
                                                       std::string_view initializer) {
  // Takes the members as given rather than from a layout. A layout is still built on every call,
  // because only it holds the Enum keys and span sets that qualified references need.
  auto keys = forward_name_set(project.modules[module_index], enum_start, members, position);
  if (!keys) return std::nullopt;
  const EnumLayout layout = build_enum_layout(project, module_index);
  return find_forward_name(layout, initializer, ForwardEnumNames{&*keys, nullptr, 0});
}

std::optional<__int128> exact_integer_literal(const Expression& expression) {
  // Parentheses and "+" pass the value through, and "-" negates it. Any other prefix operator,
  // such as Not, gives nothing.
  if (const auto* paren = expression.get_if<Parenthesized>()) {
    return exact_integer_literal(*paren->inner);
  }
  if (const auto* prefix = expression.get_if<Prefix>()) {
    auto operand = exact_integer_literal(*prefix->operand);
    if (!operand) return std::nullopt;
    if (prefix->op == "+") return operand;
    if (prefix->op != "-") return std::nullopt;
    constexpr __int128 kMin = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
    // Negating -2^127 would overflow __int128, so that case gives nothing.
    if (*operand == kMin) return std::nullopt;
    return -*operand;
  }
  const auto* literal = expression.get_if<Literal>();
  if (literal == nullptr || literal->kind != LiteralKind::Number) return std::nullopt;
  std::string_view text = literal->text;
  // One trailing type-suffix character is dropped. Any other suffix, such as "@", then fails the
  // digit check below.
  if (!text.empty() && (text.back() == '!' || text.back() == '#' || text.back() == '%' ||
                        text.back() == '&' || text.back() == '^')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr __int128 kMax =
      static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
  __int128 value = 0;
  for (char c : text) {
    // Only decimal digits are accepted, so "1.5", "1E3" and "&H10" give nothing.
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // This is value * 10 + digit <= kMax, rearranged so it cannot overflow. On 2^127 - 1 it passes
    // for the last digit 7, but for 2^127 the last digit 8 fails.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string int128_decimal_text(__int128 value) {
  // The magnitude is taken in unsigned arithmetic, so -2^127 becomes 2^127 instead of overflowing.
  unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value)
                                          : static_cast<unsigned __int128>(value);
  std::string text;
  // Digits come out least significant first, and the sign goes last, before the string is
  // reversed. The do-while gives "0" for zero.
  do {
    text.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text.push_back('-');
  return std::string(text.rbegin(), text.rend());
}

bool contains_integer_division(const Expression& expression) {
  return any_node(expression, [](const Expression& e) {
    const auto* infix = e.get_if<Infix>();
    // The backslash operator and Mod, the latter matched without regard to case.
    return infix != nullptr && (infix->op == "\\" || ascii_iequals(infix->op, "mod"));
  });
}

bool contains_binary_or_type_test(const Expression& expression) {
  // Any binary operator counts, not only arithmetic ones.
  return any_node(expression,
                  [](const Expression& e) { return e.is<Infix>() || e.is<TypeTest>(); });
}

namespace {

bool is_module_variable_kind(std::string_view kind) {
  return kind == DeclarationKind::kVariable || kind == DeclarationKind::kStatic ||
         kind == DeclarationKind::kGlobal || kind == DeclarationKind::kWithEvents;
}

// What a name of the module stands for in an initializer: one of its
// variables, or one of its procedures (a call without parentheses).
std::optional<EnumValueResult> name_objection(const ProjectIndex& project, size_t module_index,
                                              const std::string& name) {
  const std::string key = identifier_key(name);
  const ModuleNames& names = project.names[module_index];
  const Module& module = project.modules[module_index];
  // A variable of the name takes precedence over a procedure of the same key.
  for (size_t d : index_lookup(names.declarations_by_unicode_key, key)) {
    if (is_module_variable_kind(module.declarations[d].kind)) {
      // The name is reported as written in the initializer.
      return ReferencesModuleVariable{name};
    }
  }
  if (!index_lookup(names.procedures_by_unicode_key, key).empty()) return ContainsProcedureCall{};
  return std::nullopt;
}

}  // namespace

std::optional<EnumValueResult> enum_initializer_objection(const ProjectIndex& project,
                                                          size_t module_index,
                                                          const Expression& expression) {
  if (const auto* id = expression.get_if<Identifier>()) {
    return name_objection(project, module_index, id->name);
  }
  if (const auto* prefix = expression.get_if<Prefix>()) {
    return enum_initializer_objection(project, module_index, *prefix->operand);
  }
  if (const auto* named = expression.get_if<NamedArgument>()) {
    return enum_initializer_objection(project, module_index, *named->value);
  }
  if (const auto* paren = expression.get_if<Parenthesized>()) {
    return enum_initializer_objection(project, module_index, *paren->inner);
  }
  if (const auto* infix = expression.get_if<Infix>()) {
    // Only the first objection found is reported, searching the left operand first.
    if (auto found = enum_initializer_objection(project, module_index, *infix->left)) return found;
    return enum_initializer_objection(project, module_index, *infix->right);
  }
  if (const auto* member = expression.get_if<Member>()) {
    // For a qualified name, only a plain-name object is checked. The member name is never looked
    // up.
    if (const auto* object = member->object->get_if<Identifier>()) {
      return name_objection(project, module_index, object->name);
    }
    return enum_initializer_objection(project, module_index, *member->object);
  }
  if (const auto* call = expression.get_if<Call>()) {
    if (const auto* callee = call->callee->get_if<Identifier>()) {
      auto found = name_objection(project, module_index, callee->name);
      // A call's arguments are never examined. Any call is an objection: a module variable used as
      // a callee is reported as such, and every other call, built-in or not, counts as a procedure
      // call.
      if (found && std::holds_alternative<ReferencesModuleVariable>(*found)) return found;
    }
    return ContainsProcedureCall{};
  }
  if (expression.is<TypeTest>()) return ContainsTypeOfTest{};
  return std::nullopt;
}

EnumValueResult evaluate_enum_member_value(const ProjectIndex& project, size_t module_index,
                                           std::string_view initializer,
                                           std::vector<DeclarationRef>* missing_enum_values) {
  // Initializers over 256 characters, and text that does not parse, give a default Evaluated{}
  // without attempting any value.
  if (initializer.size() > 256) return Evaluated{};
  std::optional<Expression> expression = parse_expression_text(initializer);
  if (!expression) return Evaluated{};
  if (auto objection = enum_initializer_objection(project, module_index, *expression)) {
    return *objection;
  }
  const TypeScope scope{project, module_index, empty_procedure()};
  const std::string type = identifier_key(infer_expression_type(scope, *expression, false));
  // A LongLong-typed expression is reported by type alone, before any literal or value check.
  if (type == "longlong") return LongLongValue{};
  // A literal outside the Long range is reported with its exact digits. For example, "3000000000"
  // gives IntegralOutOfRange{"3000000000"}. A literal in range falls through to evaluation.
  if (auto exact = exact_integer_literal(*expression)) {
    if (*exact < std::numeric_limits<int32_t>::min() ||
        *exact > std::numeric_limits<int32_t>::max()) {
      return IntegralOutOfRange{int128_decimal_text(*exact)};
    }
  }
  // Each attempt starts from a fresh state: its own budget and chain.
  auto fresh_state = [missing_enum_values] {
    ConstantResolutionState state;
    state.missing_enum_values = missing_enum_values;
    return state;
  };
  // With "\" or Mod present, a floating evaluation is tried first. A result that rounds outside
  // Long, or an evaluation that fails, falls through to the later attempts.
  if (contains_integer_division(*expression)) {
    ConstantResolutionState state = fresh_state();
    if (auto value = eval_float_constant(project, module_index, *expression, state)) {
      LongOrText rounded = round_to_long(*value);
      if (const auto* long_value = std::get_if<int32_t>(&rounded)) {
        return Evaluated{true, *long_value};
      }
    }
  }
  if (type == "single" || type == "double" || type == "currency") {
    ConstantResolutionState state = fresh_state();
    if (auto value = eval_float_constant(project, module_index, *expression, state)) {
      // For Single and Double, a result lying exactly on a rounding tie gives a default
      // Evaluated{} when the expression holds any binary operator or type test. Currency skips
      // this check.
      if (type != "currency" && contains_binary_or_type_test(*expression) &&
          is_rounding_tie(type, *value)) {
        return Evaluated{};
      }
      LongOrText rounded = round_to_long(*value);
      if (const auto* long_value = std::get_if<int32_t>(&rounded)) {
        return Evaluated{true, *long_value};
      }
      // A float result that does not round into Long is reported with the text round_to_long gives
      // for it. A failed float evaluation falls through to the integer path.
      return FloatingOutOfRange{std::get<std::string>(rounded)};
    }
  }
  ConstantResolutionState state = fresh_state();
  const ConstantEvaluationContext context{state, project, module_index, 0};
  if (auto value = eval_integer_constant_resolved(*expression, 0, context)) {
    // The resolved value is narrowed to int32_t by a plain cast.
    return Evaluated{true, static_cast<int32_t>(value->value)};
  }
  return Evaluated{};
}
