// The read walks of the resolution pass, the Excel word lists and the
// property setter cursor.

#include "resolve/resolve_reads.h"

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "container/source.h"
#include "resolve/resolve_tokens.h"
#include "syntax/lexer.h"
#include "types/typecheck.h"

namespace {

// The names read so far and their keys.
struct Reads {
  // Keys already added; a name whose key is present is dropped.
  TextSet seen;
  // The names as written, in first-seen order.
  std::vector<std::string> names;

  // The first spelling of a key wins: a later name with the same key is ignored, so the list never
  // holds two names with one key.
  void add(std::string_view name, std::string key) {
    if (seen.insert(std::move(key)).second) names.emplace_back(name);
  }
};

// ---------------------------------------------------------------------------
// The condition walk
// ---------------------------------------------------------------------------

struct ConditionWalk {
  // The caller's scope, tables and procedure; borrowed for the walk's lifetime.
  const ReadContext& context;
  // A Function's result variable is read under the procedure's own name.
  std::string procedure_key = identifier_key(context.procedure.name);

  // A name counts as a variable when it is in the procedure's read scope, a module-level symbol of
  // the current module, or a public symbol of the project.
  bool is_variable_in_scope(std::string_view key) const {
    return context.read_scope_keys.count(key) != 0 ||
           context.tables.module_symbol_keys[context.module_index].count(key) != 0 ||
           context.tables.public_symbol_table.count(key) != 0;
  }

  // Any procedure of the current module is visible; one elsewhere only if it sits in a standard
  // module, is Public or Global, and needs no qualification. References out of range of the module
  // or procedure lists are skipped.
  bool is_visible_procedure_name(std::string_view key) const {
    for (const ProcedureRef& ref : index_lookup(context.procedure_index, key)) {
      if (ref.module >= context.modules.size()) continue;
      const Module& module = context.modules[ref.module];
      if (ref.procedure >= module.procedures.size()) continue;
      if (ref.module == context.module_index) return true;
      const Procedure& procedure = module.procedures[ref.procedure];
      if (is_standard_module(module) && is_public_or_global(procedure.visibility) &&
          !procedure_requires_qualification(context.tables, context.project_name_key,
                                            procedure)) {
        return true;
      }
    }
    return false;
  }

  // Checks run in this order: reserved words are dropped; the procedure's own name is read as its
  // result; an in-scope variable is read before module names are tried, so it shadows a module; a
  // module name is read only if predeclared; intrinsic functions, intrinsic constants, Excel
  // constants (Excel host only) and Declare names are not reads; any other name is read unless it
  // is a visible procedure.
  void add_read_name(std::string_view name, Reads& reads) const {
    std::string key = identifier_key(name);
    if (is_vba_reserved_key(key)) return;
    const bool read = [&] {
      if (key == procedure_key) return true;  // a Function's result
      if (is_variable_in_scope(key)) return true;
      if (context.tables.module_name_keys.count(key) != 0) {
        return context.tables.predeclared_module_keys.count(key) != 0;
      }
      if (intrinsic_function_names().count(key) != 0) return false;
      if (is_intrinsic_constant_key(key)) return false;
      if (context.excel_host && is_excel_constant_name(name)) return false;
      if (context.tables.module_declare_keys[context.module_index].count(key) != 0 ||
          context.tables.public_declare_keys.count(key) != 0) {
        return false;
      }
      return !is_visible_procedure_name(key);
    }();
    if (read) reads.add(name, std::move(key));
  }

  // Recurses through the expression tree; node kinds not listed, such as literals, add nothing.
  void walk(const Expression& e, Reads& reads) const {
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, Identifier>) {
            add_read_name(node.name, reads);
          } else if constexpr (std::is_same_v<T, Infix>) {
            walk(*node.left, reads);
            walk(*node.right, reads);
          } else if constexpr (std::is_same_v<T, Call>) {
            // A call on a bare name is read only when that name is a variable in scope, e.g. an
            // array element «a(1)»; a Function call «F(1)» adds nothing for F but still walks its
            // arguments.
            const Expression& callee = *node.callee;
            if (const Identifier* name = callee.get_if<Identifier>()) {
              // An array element or a variable is read; a procedure call is not.
              if (is_variable_in_scope(identifier_key(name->name))) add_read_name(name->name, reads);
            } else if (callee.is<Prefix>() || callee.is<Member>() || callee.is<Parenthesized>()) {
              // Other callee kinds, such as a bare identifier that is no variable, are not walked.
              walk(callee, reads);
            }
            for (const ExpressionPtr& argument : node.arguments) walk(*argument, reads);
          } else if constexpr (std::is_same_v<T, NamedArgument>) {
            walk(*node.value, reads);
          } else if constexpr (std::is_same_v<T, TypeTest> || std::is_same_v<T, Prefix>) {
            walk(*node.operand, reads);
          } else if constexpr (std::is_same_v<T, Parenthesized>) {
            walk(*node.inner, reads);
          } else if constexpr (std::is_same_v<T, Member>) {
            walk(*node.object, reads);  // the member name is never a read
          }
        },
        e.node);
  }

  // Records one read candidate per expression span; target and transfer both carry the
  // expression-read kind.
  void record(const Boxed<Expression>& slot, SpanPairSet& handled,
              std::vector<DataFlowCandidate>& out) const {
    // An absent expression (a For without Step, a clause without a range end) is skipped.
    if (!slot) return;
    const Expression& e = *slot;
    const SourceSpan& span = e.span();
    // The span set is shared with the caller, so an expression already recorded, here or by other
    // steps using the same set, is not recorded twice.
    if (!handled.emplace(span.start, span.end).second) return;
    Reads reads;
    walk(e, reads);
    // An expression without reads, such as «1 = 1», leaves no record.
    if (reads.names.empty()) return;
    DataFlowCandidate record;
    record.module = context.module.name;
    record.procedure = context.procedure.name;
    record.target = DataFlowTransfer::kExpressionReadCandidate;
    record.inputs = std::move(reads.names);
    record.transfer = DataFlowTransfer::kExpressionReadCandidate;
    record.span = span;
    push_data_flow_candidate(out, std::move(record));
  }
};

// ---------------------------------------------------------------------------
// The scoped walk
// ---------------------------------------------------------------------------

void add_scoped_read(std::string_view name, Reads& reads) {
  // Unlike the condition walk, only reserved words and intrinsic functions are filtered; no scope
  // test is made.
  std::string key = identifier_key(name);
  if (is_vba_reserved_key(key)) return;
  if (intrinsic_function_names().count(key) != 0) return;
  reads.add(name, std::move(key));
}

// The scope table decides module-qualified reads and whether a called name is a read.
void walk_scoped_reads(const Expression& e, const ProcedureScopeTable& table, Reads& reads) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Identifier>) {
          add_scoped_read(node.name, reads);
        } else if constexpr (std::is_same_v<T, Prefix>) {
          // The operand of AddressOf and New is no value read.
          if (ascii_iequals(node.op, "addressof") || ascii_iequals(node.op, "new")) return;
          walk_scoped_reads(*node.operand, table, reads);
        } else if constexpr (std::is_same_v<T, Infix>) {
          walk_scoped_reads(*node.left, table, reads);
          walk_scoped_reads(*node.right, table, reads);
        } else if constexpr (std::is_same_v<T, Member>) {
          // A "!" member or a member of anything but a bare name walks only its object.
          const Identifier* object = node.object->template get_if<Identifier>();
          if (!node.is_bang && object) {
            const std::string object_key = identifier_key(object->name);
            // A local named like a module hides it, so the name falls through to the plain walk
            // below.
            if (table.is_standard_module(object_key) && !table.is_local(object_key)) {
              // Module.Variable is a read of the module's variable.
              const std::string qualified = object->name + "." + node.name;
              // «Module1.Counter» adds the qualified text "Module1.Counter" only when it is
              // public; otherwise nothing is added, and in neither case is the module name itself
              // a read.
              if (table.is_qualified_public(identifier_key(qualified))) {
                add_scoped_read(qualified, reads);
              }
              return;
            }
          }
          walk_scoped_reads(*node.object, table, reads);
        } else if constexpr (std::is_same_v<T, Call>) {
          if (const Identifier* f = node.callee->template get_if<Identifier>()) {
            const std::string key = identifier_key(f->name);
            // A bare callee is read when it is a variable or nothing callable, so an unknown
            // «f(1)» reads f while a known Function does not.
            if (table.is_variable(key) || !table.is_callable(key)) add_scoped_read(f->name, reads);
          } else {
            walk_scoped_reads(*node.callee, table, reads);
          }
          for (const ExpressionPtr& argument : node.arguments) {
            walk_scoped_reads(*argument, table, reads);
          }
        } else if constexpr (std::is_same_v<T, NamedArgument>) {
          walk_scoped_reads(*node.value, table, reads);
        } else if constexpr (std::is_same_v<T, TypeTest>) {
          walk_scoped_reads(*node.operand, table, reads);
        } else if constexpr (std::is_same_v<T, Parenthesized>) {
          walk_scoped_reads(*node.inner, table, reads);
        }
      },
      e.node);
}

// Matches ignoring ASCII case.
bool in_word_list(std::string_view text, std::span<const std::string_view> words) {
  // The lists are short; the length test rejects most texts before a
  // comparison.
  for (std::string_view word : words) {
    if (word.size() == text.size() && ascii_iequals(word, text)) return true;
  }
  return false;
}

}  // namespace

namespace {

// Walks the statement tree depth-first, recording the controlling expressions of each statement
// and recursing into its children so nested blocks are covered; `handled` is shared across the
// whole walk.
void collect_condition_reads_with(const ConditionWalk& walk,
                                  const std::vector<Statement>& statements, SpanPairSet& handled,
                                  std::vector<DataFlowCandidate>& out) {
  for (const Statement& s : statements) {
    const std::string_view kind = s.kind;
    if (kind == StatementKind::kIf || kind == StatementKind::kWith ||
        kind == StatementKind::kWhile || kind == StatementKind::kDoPre ||
        kind == StatementKind::kForEach || kind == StatementKind::kSelectCase ||
        kind == StatementKind::kElseIfBranch) {
      // The head expression of these statements: the If or ElseIf condition, the With object, the
      // While or Do condition, the For Each collection, the Select Case subject.
      walk.record(s.parsed_expression, handled, out);
    } else if (kind == StatementKind::kDo) {
      // A Do ... Loop carries its condition at the end.
      walk.record(s.loop_parts().parsed_post_condition, handled, out);
    } else if (kind == StatementKind::kFor) {
      // The start, end and Step of a For are recorded separately, each as its own span.
      const LoopParts& loop = s.loop_parts();
      walk.record(loop.parsed_loop_start, handled, out);
      walk.record(loop.parsed_loop_end, handled, out);
      walk.record(loop.parsed_loop_step, handled, out);
    } else if (kind == StatementKind::kCase) {
      // Each Case clause contributes its value and, for a range, both bounds.
      for (const CaseClause& clause : s.case_clauses()) {
        walk.record(clause.parsed_expression, handled, out);
        walk.record(clause.parsed_start_value, handled, out);
        walk.record(clause.parsed_end_value, handled, out);
      }
    }
    collect_condition_reads_with(walk, s.children, handled, out);
  }
}

}  // namespace

// The condition walk is built once per call and used for the whole statement list.
void collect_condition_reads(const ReadContext& context, const std::vector<Statement>& statements,
                             SpanPairSet& handled, std::vector<DataFlowCandidate>& out) {
  collect_condition_reads_with(ConditionWalk{context}, statements, handled, out);
}

// Reads of an already parsed expression, deduplicated by key.
std::vector<std::string> collect_scoped_reads(const ProcedureScopeTable& table,
                                              const Expression& expression) {
  Reads reads;
  walk_scoped_reads(expression, table, reads);
  return std::move(reads.names);
}

// Reads of argument text. The text after the first ":=" is taken, then a leading ByVal is dropped:
// "Key:=ByVal x" is walked as "x". With a table and a successful parse the scoped walk is used;
// otherwise the token scan.
std::vector<std::string> collect_expression_reads(std::string_view text,
                                                  const ProcedureScopeTable* table) {
  if (const size_t named = text.find(":="); named != std::string_view::npos) {
    text.remove_prefix(named + 2);
  }
  text = trim_unicode_whitespace(text);
  // The size test guards the six-character prefix check.
  if (text.size() >= 6 && starts_with_ascii_ci(text, "byval ")) {
    text = trim_unicode_whitespace(text.substr(6));
  }
  if (table) {
    if (std::optional<Expression> e = parse_expression_text(text)) {
      return collect_scoped_reads(*table, *e);
    }
  }
  // Also reached when no table is given or the text does not parse.
  return collect_token_reads(tokenize(text, kExpressionTextTokenBudget).tokens, 0);
}

// Scans identifiers from `from` on, skipping members after "." or "!": «a.b + c» reads a and c.
// The token at `from` is never treated as a member, whatever precedes it.
std::vector<std::string> collect_token_reads(TokenSlice tokens, size_t from) {
  Reads reads;
  for (size_t i = from; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind != TokenKind::Identifier) continue;
    if (i > from && (token_is_symbol(tokens[i - 1], "!") || token_is_symbol(tokens[i - 1], "."))) {
      continue;
    }
    std::string key = identifier_key(token.text);
    if (is_vba_reserved_key(key)) continue;
    if (intrinsic_function_names().count(key) != 0) continue;
    reads.add(token.text, std::move(key));
  }
  return std::move(reads.names);
}

// Items are deduplicated one by one only; a name read by two items appears twice.
std::vector<std::string> collect_item_reads(std::span<const TokenSlice> items) {
  std::vector<std::string> names;
  for (TokenSlice item : items) {
    std::vector<std::string> read = collect_expression_reads(tokens_to_text(item));
    names.insert(names.end(), std::make_move_iterator(read.begin()),
                 std::make_move_iterator(read.end()));
  }
  return names;
}

// Compared ignoring ASCII case, so "Value" and "VALUE" both match "value".
bool is_excel_object_model_member(std::string_view text) {
  static constexpr std::array<std::string_view, 46> kWords = {
      "end",          "add",           "rows",          "save",          "open",
      "copy",         "find",          "sort",          "font",          "range",
      "cells",        "value",         "names",         "close",         "paste",
      "value2",       "offset",        "resize",        "sheets",        "saveas",
      "delete",       "select",        "columns",       "formula",       "borders",
      "listrows",     "formula2",      "findnext",      "interior",      "activate",
      "usedrange",    "workbooks",     "calculate",     "worksheets",    "autofilter",
      "listobjects",  "listcolumns",   "formular1c1",   "formula2r1c1",  "clearformats",
      "specialcells", "databodyrange", "currentregion", "clearcontents", "headerrowrange",
      "totalsrowrange"};
  return in_word_list(text, kWords);
}

// A shorter list than the object-model one, with "referstorange", which that list lacks.
bool is_excel_range_property(std::string_view text) {
  static constexpr std::array<std::string_view, 27> kWords = {
      "add",          "rows",          "range",          "cells",          "names",
      "value",        "delete",        "resize",         "sheets",         "offset",
      "value2",       "columns",       "formula",        "listrows",       "formula2",
      "workbooks",    "usedrange",     "worksheets",     "listobjects",    "listcolumns",
      "formular1c1",  "formula2r1c1",  "databodyrange",  "referstorange",  "currentregion",
      "headerrowrange", "totalsrowrange"};
  return in_word_list(text, kWords);
}

// Resumable scan: each call continues at `position` and returns the next Property Let or Set named
// `member_key`, so repeated calls yield each match once in declaration order, then nullopt at the
// end.
std::optional<ProcedureRef> next_normalized_name(PropertySetterCursor& cursor) {
  while (cursor.position < cursor.procedures.size()) {
    // The position advances before the tests, so a skipped or returned procedure is never examined
    // again.
    const size_t p = cursor.position++;
    const Procedure& procedure = cursor.procedures[p];
    if (identifier_key(procedure.name) != cursor.member_key) continue;
    if (!ascii_iequals(procedure.kind, "property let") &&
        !ascii_iequals(procedure.kind, "property set")) {
      continue;
    }
    // From another module, only procedures whose visibility reads "public" are returned; in the
    // current module any visibility is.
    if (cursor.target_module != cursor.current_module &&
        !ascii_iequals(procedure.visibility, "public")) {
      continue;
    }
    return ProcedureRef{cursor.target_module, p};
  }
  return std::nullopt;
}
