// The pieces every workbook-code visitor shares: the procedures left out,
// the workbook receivers, the argument forms, the member tokens, and the
// walk over a procedure's statements and expression trees.

#include "workbook/workbook_code.h"

#include <algorithm>
#include <unordered_set>

#include "base/identifier.h"
#include "types/typecheck.h"

namespace {

constexpr std::string_view kThisWorkbook = "thisworkbook";

// Returns the Member only when it is a plain access, not one with the bang flag; any other node
// gives null.
const Member* plain_member(const Expression& expression) {
  const Member* member = expression.get_if<Member>();
  return member != nullptr && !member->is_bang ? member : nullptr;
}

// The name is compared case-insensitively in ASCII only.
bool is_identifier_named(const Expression& expression, std::string_view name) {
  const Identifier* identifier = expression.get_if<Identifier>();
  return identifier != nullptr && ascii_iequals(identifier->name, name);
}

bool declares_this_workbook(const Declaration& declaration) {
  return ascii_iequals(declaration.name, kThisWorkbook);
}

}  // namespace

std::string_view sheet_collection_text(SheetCollection collection) {
  return collection == SheetCollection::worksheets ? "worksheets" : "sheets";
}

// Only the listed declaration kinds count as redeclaring ThisWorkbook at module level;
// declarations of any other kind are ignored. A procedure named ThisWorkbook also counts.
bool module_declares_this_workbook(const Module& module) {
  for (const Declaration& declaration : module.declarations) {
    const std::string_view kind = declaration.kind;
    const bool counts = kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
                        kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
                        kind == DeclarationKind::kWithEvents ||
                        kind == DeclarationKind::kExternalDeclare;
    if (counts && declares_this_workbook(declaration)) return true;
  }
  return std::any_of(module.procedures.begin(), module.procedures.end(),
                     [](const Procedure& p) { return ascii_iequals(p.name, kThisWorkbook); });
}

// Parameters are checked first, then every body statement at any depth through
// scope_declares_name.
bool procedure_declares_this_workbook(const Procedure& procedure) {
  for (const Parameter& parameter : procedure.parameters) {
    if (ascii_iequals(parameter.name, kThisWorkbook)) return true;
  }
  return std::any_of(procedure.statements.begin(), procedure.statements.end(),
                     [](const Statement& s) { return scope_declares_name(s, kThisWorkbook); });
}

bool shadows_this_workbook(const Module& module, const Procedure& procedure) {
  return module_declares_this_workbook(module) || procedure_declares_this_workbook(procedure);
}

// Depth first: the statement's own declaration, then its children recursively, stopping at the
// first match. Case clauses hold no statements searched here.
bool scope_declares_name(const Statement& statement, std::string_view name) {
  if (statement.declaration && ascii_iequals(statement.declaration->name, name)) return true;
  return std::any_of(statement.children.begin(), statement.children.end(),
                     [&](const Statement& child) { return scope_declares_name(child, name); });
}

// Parentheses are stripped from the outer expression only. In Application.ThisWorkbook the object
// must be a bare identifier named Application, so a parenthesised Application is not accepted.
bool is_this_workbook_receiver(const Expression& expression) {
  const Expression& e = without_parentheses(expression);
  if (is_identifier_named(e, kThisWorkbook)) return true;
  const Member* member = plain_member(e);
  return member != nullptr && ascii_iequals(member->name, kThisWorkbook) &&
         is_identifier_named(*member->object, "application");
}

// Two forms are accepted. In ThisWorkbook.Worksheets.Item the callee is the item member, whose
// object is the plain member Worksheets on ThisWorkbook, giving "Worksheets". A bare
// ThisWorkbook.Item gives none, since the object of item there is an identifier, not a member.
std::optional<std::string_view> workbook_member_name(const Expression& callee) {
  const Member* member = plain_member(callee);
  if (member == nullptr) return std::nullopt;
  if (ascii_iequals(member->name, "item")) {
    const Member* inner = plain_member(*member->object);
    if (inner == nullptr || !is_this_workbook_receiver(*inner->object)) return std::nullopt;
    return std::string_view(inner->name);
  }
  if (!is_this_workbook_receiver(*member->object)) return std::nullopt;
  return std::string_view(member->name);
}

std::optional<SheetCollection> worksheet_collection_name(const Expression& callee) {
  const std::optional<std::string_view> name = workbook_member_name(callee);
  if (!name) return std::nullopt;
  if (ascii_iequals(*name, "worksheets")) return SheetCollection::worksheets;
  if (ascii_iequals(*name, "sheets")) return SheetCollection::sheets;
  return std::nullopt;
}

// A member whose name matches directly is accepted whether or not it has the bang flag. The Item
// form requires both members to be plain, and both forms require exactly one argument.
std::optional<MemberCallParts> single_argument_member_call(const Expression& expression,
                                                           std::string_view name) {
  const Call* call = expression.get_if<Call>();
  if (call == nullptr || call->arguments.size() != 1) return std::nullopt;
  const Member* member = call->callee->get_if<Member>();
  if (member == nullptr) return std::nullopt;
  const Expression* argument = call->arguments.front().get();
  if (ascii_iequals(member->name, name)) return MemberCallParts{member->object.get(), argument};
  if (member->is_bang || !ascii_iequals(member->name, "item")) return std::nullopt;
  const Member* inner = plain_member(*member->object);
  if (inner == nullptr || !ascii_iequals(inner->name, name)) return std::nullopt;
  return MemberCallParts{inner->object.get(), argument};
}

// Only one-argument calls whose callee names the Worksheets or Sheets member of ThisWorkbook
// qualify. The argument pointer refers into the call, which must outlive the result.
std::optional<SheetSelectorCall> sheet_selector_call(const Call& call) {
  if (call.arguments.size() != 1) return std::nullopt;
  const std::optional<SheetCollection> collection = worksheet_collection_name(*call.callee);
  if (!collection) return std::nullopt;
  return SheetSelectorCall{*collection, call.arguments.front().get()};
}

std::optional<SheetSelectorCall> sheet_selector_call(const Expression& expression) {
  const Call* call = expression.get_if<Call>();
  if (call == nullptr) return std::nullopt;
  return sheet_selector_call(*call);
}

std::optional<std::pair<std::string_view, SourceSpan>> string_literal_argument(
    const Expression& expression) {
  const Literal* literal = unwrap_argument_value(expression).get_if<Literal>();
  if (literal == nullptr || literal->kind != LiteralKind::String) return std::nullopt;
  return std::pair<std::string_view, SourceSpan>{literal->text, literal->span};
}

// Strips one trailing type character, then accepts only decimal digits. For example, "12&" gives
// 12, "007" gives 7, and "1.5" gives none.
std::optional<std::pair<uint64_t, SourceSpan>> constant_index_argument(const Expression& expression) {
  const Literal* literal = unwrap_argument_value(expression).get_if<Literal>();
  if (literal == nullptr || literal->kind != LiteralKind::Number) return std::nullopt;
  std::string_view digits = literal->text;
  if (!digits.empty() && (digits.back() == '%' || digits.back() == '&' || digits.back() == '^')) {
    digits.remove_suffix(1);
  }
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Rejects a value before value * 10 + digit could exceed UINT64_MAX. With value
    // 1844674407370955161 and digit 6, (UINT64_MAX - 6) / 10 is 1844674407370955160, which is
    // smaller, so the literal is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return std::pair<uint64_t, SourceSpan>{value, literal->span};
}

NameReference workbook_code_reference(const CodeWalkContext& context, std::string name,
                                      KindText resolution, const SourceSpan& literal) {
  NameReference reference;
  // The context holds views, so the module and procedure names are copied into owned strings for
  // the reference.
  reference.module = std::string(context.module);
  reference.procedure = std::string(context.procedure);
  reference.name = std::move(name);
  reference.resolution = resolution;
  reference.span = literal;
  return reference;
}

std::optional<SourceSpan> find_member_token(std::span<const Token> tokens, const Member& member) {
  // Tokens do not overlap, so their ends rise with their positions: the
  // tokens ending at the member's end are one run found by bisection.
  const uint64_t end = member.span.end;
  auto it = std::partition_point(tokens.begin(), tokens.end(),
                                 [end](const Token& t) { return t.end < end; });
  // Among the tokens ending at the member's end, the first one on the member's starting line whose
  // text equals the name case-insensitively wins. Ends at the same position on another line are
  // skipped.
  for (; it != tokens.end() && it->end == end; ++it) {
    if (it->line == member.span.line && ascii_iequals(it->text, member.name)) {
      return SourceSpan{it->start, it->end, it->line, it->column};
    }
  }
  return std::nullopt;
}

void visit_code_expression(const Expression& expression, const CodeExpressionChecks& checks,
                           const CodeWalkContext& context) {
  // Trees are at most kMaxExpressionDepth deep, so the recursion is bounded.
  auto visit = [&](const ExpressionPtr& child) {
    // Deduplication applies only to subtrees with more than one owner, and only when a walker has
    // supplied the set. Without a set every shared subtree is visited each time it is reached.
    if (!child) return;
    if (child.use_count() > 1 && context.visited_shared != nullptr &&
        !context.visited_shared->insert(child.get()).second) {
      return;
    }
    visit_code_expression(*child, checks, context);
  };
  if (const Call* call = expression.get_if<Call>()) {
    if (checks.at_call) checks.at_call(*call);
    visit(call->callee);
    for (const ExpressionPtr& argument : call->arguments) visit(argument);
  } else if (const Member* member = expression.get_if<Member>()) {
    // A bang member's own check is never run; only its object may be entered.
    if (member->is_bang) {
      if (checks.enter_bang_members) visit(member->object);
      return;
    }
    if (checks.member_after_object) {
      visit(member->object);
      if (checks.at_member) checks.at_member(*member);
    } else {
      if (checks.at_member) checks.at_member(*member);
      visit(member->object);
    }
  } else if (const Prefix* prefix = expression.get_if<Prefix>()) {
    // The remaining kinds just descend into their operands; any kind not listed here, such as a
    // literal or identifier, is a leaf with nothing to visit.
    visit(prefix->operand);
  } else if (const Infix* infix = expression.get_if<Infix>()) {
    visit(infix->left);
    visit(infix->right);
  } else if (const NamedArgument* named = expression.get_if<NamedArgument>()) {
    visit(named->value);
  } else if (const TypeTest* test = expression.get_if<TypeTest>()) {
    visit(test->operand);
  } else if (const Parenthesized* parenthesized = expression.get_if<Parenthesized>()) {
    visit(parenthesized->inner);
  }
}

namespace {

// Applies `visitor` to every expression slot of the statements in walk
// order, with a memory of the shared subtrees visited in this walk.
template <class Visit>
void walk_statements(const std::vector<Statement>& statements, const CodeWalkContext& context,
                     const Visit& visitor) {
  // The set is fresh for each walk_statements call, so a subtree shared within one procedure is
  // visited once, but separate walkers each visit it again.
  std::unordered_set<const Expression*> visited_shared;
  CodeWalkContext walk_context = context;
  walk_context.visited_shared = &visited_shared;
  // Block nesting is bounded by the parser, so the recursion is too.
  auto walk = [&](auto& self, const std::vector<Statement>& list) -> void {
    for (const Statement& s : list) {
      const LoopParts& loop = s.loop_parts();
      // Absent slots are skipped, so a statement without a loop contributes only its filled
      // expression and target.
      for (const Boxed<Expression>* slot :
           {&s.parsed_expression, &s.parsed_target, &loop.parsed_loop_start, &loop.parsed_loop_end,
            &loop.parsed_loop_step, &loop.parsed_post_condition}) {
        if (*slot) visitor(**slot, walk_context);
      }
      // Case clause slots come after the statement's own six slots and before its nested
      // statements, which fixes the order of appended records.
      for (const CaseClause& clause : s.case_clauses()) {
        for (const Boxed<Expression>* slot :
             {&clause.parsed_expression, &clause.parsed_start_value, &clause.parsed_end_value}) {
          if (*slot) visitor(**slot, walk_context);
        }
      }
      // Nested statements are walked after all of this statement's slots, giving a depth-first
      // order.
      self(self, s.children);
    }
  };
  walk(walk, statements);
}

// The same with a visitor that appends to `out`.
template <class Out>
void walk_statements(const std::vector<Statement>& statements, const CodeWalkContext& context,
                     void (*visitor)(const Expression&, const CodeWalkContext&, Out&), Out& out) {
  // Adapts a function that appends to `out` into the two-argument visitor form; `out` must outlive
  // the walk.
  walk_statements(statements, context,
                  [&](const Expression& e, const CodeWalkContext& c) { visitor(e, c, out); });
}

}  // namespace

void walk_worksheet_selectors(const std::vector<Statement>& statements,
                              const CodeWalkContext& context, std::vector<NameReference>& out) {
  walk_statements(statements, context, &resolve_worksheet_references, out);
}

void walk_range_accesses(const std::vector<Statement>& statements, const CodeWalkContext& context,
                         std::vector<ExcelWorksheetAccessCandidate>& out) {
  walk_statements(statements, context, &resolve_range_references, out);
}

void walk_defined_name_targets(const std::vector<Statement>& statements,
                               const CodeWalkContext& context,
                               std::vector<ExcelWorksheetAccessCandidate>& out) {
  walk_statements(statements, context, &resolve_defined_name_targets, out);
}

void walk_table_accesses(const std::vector<Statement>& statements, const CodeWalkContext& context,
                         std::vector<ExcelWorksheetAccessCandidate>& out) {
  walk_statements(statements, context, &resolve_listobject_references, out);
}

void walk_names_collection(const std::vector<Statement>& statements,
                           const CodeWalkContext& context, std::vector<NameReference>& out) {
  walk_statements(statements, context, &resolve_names_references, out);
}

void walk_cell_value_accesses(const std::vector<Statement>& statements,
                              const CodeWalkContext& context, const CellValueIndexes& indexes,
                              std::vector<CellValuePair>& out) {
  // The cell-value visitor needs the span indexes as well, so it is wrapped in a lambda instead of
  // going through the function-pointer overload.
  walk_statements(statements, context, [&](const Expression& e, const CodeWalkContext& c) {
    find_cell_value_accesses(e, c, indexes, out);
  });
}
